// The BIOS's low-level CD calls and its card calls, each with a kit program
// booted from the reset vector through the translated BIOS backend and the
// console devices (programs/cd_calls_main.c, programs/card_calls_main.c):
// - CD: booted from a generated disc, CdGetLbn gives the first sectors the
//   host reads from the disc's directory, CdReadSector and the
//   asynchronous seek + read land the file's bytes (SHA-256 against the
//   file the disc was made from), a whole-sector read the drive's raw
//   sectors, and every asynchronous call ends with its complete event;
//   with no disc the calls fail and the asynchronous ones end with the
//   error event;
// - cards: _card_write/_card_read/_card_info return before their transfer,
//   which ends at a later VBlank with the done event; the card image on
//   the host holds the written frame (and the card file once flushed), the
//   frame the host filled is read, a new card is reported once, the empty
//   slot reports no card.
// Each program also runs with the kernel's code interpreted (its
// translated functions refused), which must give the same results.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bios_boot_support.h"
#include "kernel_boot.h"
#include "cdrom/cdrom.h"
#include "cdrom/disc_image.h"
#include "cdrom/iso9660.h"
#include "platform/hash.h"
#include "devices/devices.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "tests/support/scratch_dir.h"
#include "card_calls_params.h"
#include "cd_calls_params.h"

namespace {

constexpr u32 RESULT_WORDS = 40;

using run_result = kernel_run;

// Boots exe_path (from disc when given, else through the development
// entry); params go to 0x80100100; set_up runs after the devices' reset.
run_result boot(const char* exe_path, const std::vector<u32>& params, bool interpret,
                void (*set_up)(), const char* disc) {
  return kernel_boot(exe_path, 0, params, interpret, set_up, disc, RESULT_WORDS);
}

std::string sha256_hex(const u8* p, size_t n) {
  u8 d[32];
  util_sha256(p, n, d);
  char out[65];
  util_sha256_hex(d, out);
  return out;
}

const u8* at(const run_result& r, u32 kseg0) { return r.ram.data() + (kseg0 & 0x1FFFFFu); }

constexpr u32 END_COMPLETE = 1, END_ERROR = 2;
constexpr u32 FAIL = 0xFFFFFFFFu;

// ---- the CD calls ----

TEST(CdCallsBoot, LookupsReadsAndAsynchronousCallsMatchTheDisc) {
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, TW_SERVICES_CD_CALLS_ISO));
  iso_dir_entry data_e, inner_e;
  ASSERT_TRUE(disc_image_find_file(&img, "DATA.BIN", &data_e));
  ASSERT_TRUE(disc_image_find_file(&img, "SUB/INNER.BIN", &inner_e));
  ASSERT_NE(data_e.lba, inner_e.lba);
  disc_image_close(&img);
  const std::vector<u8> data = file_bytes(TW_SERVICES_CD_CALLS_DATA);
  ASSERT_GE(data.size(), (CD_WHOLE_FIRST + CD_WHOLE_COUNT) * 2048u);
  ASSERT_EQ(data.size(), data_e.size);
  const auto file_part = [&](u32 first, u32 count) {
    return sha256_hex(data.data() + first * 2048u, count * 2048u);
  };
  // The disc boots as raw Mode 2 sectors made from the ISO: in whole-sector
  // mode a sector is its 2340 bytes after the sync pattern (header,
  // subheader, data, EDC/ECC), straight from the BIN file.
  const std::vector<u8> bin = file_bytes(TW_SERVICES_CD_CALLS_BIN);
  ASSERT_GE(bin.size(), (data_e.lba + CD_WHOLE_FIRST + CD_WHOLE_COUNT) * 2352u);
  ASSERT_EQ(std::memcmp(bin.data() + data_e.lba * 2352u + 24, data.data(), 2048), 0)
      << "the BIN holds the file's first sector at its LBA";
  std::vector<u8> whole;
  for (u32 k = 0; k < CD_WHOLE_COUNT; ++k) {
    const u8* s = bin.data() + (data_e.lba + CD_WHOLE_FIRST + k) * 2352u + 12;
    whole.insert(whole.end(), s, s + CD_WHOLE_BYTES);
  }

  const run_result r = boot(TW_SERVICES_CD_CALLS_EXE, {0}, false, nullptr, TW_SERVICES_CD_CALLS_CUE);
  ASSERT_EQ(r.results[0], 0x444F4E45u) << "the program did not finish: 0x" << std::hex << r.results[0];
  const auto& v = r.results;
  EXPECT_EQ(v[1], 1u) << "_96_init";
  EXPECT_EQ(v[2], data_e.lba) << "CdGetLbn of DATA.BIN";
  EXPECT_EQ(v[3], inner_e.lba) << "CdGetLbn with the device name and a folder";
  EXPECT_EQ(v[4], FAIL) << "CdGetLbn of a missing file";
  EXPECT_EQ(v[5], CD_READ_COUNT) << "CdReadSector";
  EXPECT_EQ(sha256_hex(at(r, CD_BUF_SYNC), CD_READ_COUNT * 2048u), file_part(0, CD_READ_COUNT));
  EXPECT_EQ(v[6], CD_ODD_COUNT);
  EXPECT_EQ(sha256_hex(at(r, CD_BUF_ODD), CD_ODD_COUNT * 2048u), file_part(CD_ODD_FIRST, CD_ODD_COUNT))
      << "CdReadSector into an odd address";
  EXPECT_NE(v[7], FAIL) << "CdGetStatus";
  EXPECT_EQ(v[7] & 0x03u, 0x02u) << "motor on, no error";

  EXPECT_EQ(v[8], 1u) << "CdAsyncSeekL accepted";
  EXPECT_EQ(v[9], END_COMPLETE) << "the seek's complete event";
  EXPECT_EQ(v[10], 1u) << "CdAsyncReadSector accepted";
  EXPECT_EQ(v[12], 0u) << "CdAsyncGetStatus while the read runs";
  EXPECT_EQ(v[13], FAIL) << "CdReadSector while the read runs";
  EXPECT_EQ(v[14], FAIL) << "CdGetLbn while the read runs";
  EXPECT_EQ(v[15], END_COMPLETE) << "the read's complete event";
  EXPECT_GE(v[16], CD_ASYNC_COUNT) << "data-ready events during the read";
  EXPECT_EQ(sha256_hex(at(r, CD_BUF_ASYNC), CD_ASYNC_COUNT * 2048u),
            file_part(CD_SEEK_FIRST, CD_ASYNC_COUNT))
      << "the asynchronous read's sectors";
  // Nothing past the last sector was written.
  for (u32 i = 0; i < 64; ++i)
    EXPECT_EQ(at(r, CD_BUF_ASYNC + CD_ASYNC_COUNT * 2048u)[i], 0u) << "byte " << i << " past the read";
  EXPECT_EQ(v[17], END_COMPLETE);
  EXPECT_EQ(v[18], 1u);
  EXPECT_EQ(v[19], END_COMPLETE);
  EXPECT_EQ(sha256_hex(at(r, CD_BUF_WHOLE), whole.size()), sha256_hex(whole.data(), whole.size()))
      << "the whole-sector read";
  for (u32 i = 0; i < 64; ++i)
    EXPECT_EQ(at(r, CD_BUF_WHOLE + CD_WHOLE_COUNT * CD_WHOLE_BYTES)[i], 0u)
        << "byte " << i << " past the read";
  EXPECT_EQ(v[30], CD_AFTER_COUNT);
  EXPECT_EQ(sha256_hex(at(r, CD_BUF_AFTER), CD_AFTER_COUNT * 2048u),
            file_part(CD_AFTER_FIRST, CD_AFTER_COUNT))
      << "CdReadSector after a whole-sector read gives 2048-byte sectors again";
  EXPECT_EQ(v[20], 1u);
  EXPECT_EQ(v[21], END_COMPLETE) << "CdAsyncGetStatus's complete event";
  EXPECT_EQ(v[22] & 0x03u, 0x02u) << "the status byte it stored";
  EXPECT_EQ(v[23], 1u);
  EXPECT_EQ(v[24], END_COMPLETE) << "CdAsyncSetMode's complete event";
  EXPECT_EQ(v[25], 0u) << "a read of no sectors is refused";
  EXPECT_EQ(v[26], 0u) << "a read to a misaligned buffer is refused";
  EXPECT_EQ(v[27], 1u) << "AddCDROMDevice";
  EXPECT_EQ(v[31], FAIL) << "CdReadSector running past the end of RAM";
  EXPECT_EQ(v[32], 0u) << "CdAsyncReadSector running past the end of RAM";
  EXPECT_EQ(guest_ram32(manifest_variable("kernel_cd_sectors_moved")),
            CD_ASYNC_COUNT + CD_WHOLE_COUNT);
  EXPECT_EQ(guest_ram32(manifest_variable("kernel_cd_async_ends")), 6u);
  EXPECT_EQ(guest_ram32(manifest_variable("kernel_cd_async_errors")), 0u);
  EXPECT_EQ(guest_ram32(manifest_variable("kernel_cd_async_step")), 0u) << "no call left running";

  const run_result i = boot(TW_SERVICES_CD_CALLS_EXE, {0}, true, nullptr, TW_SERVICES_CD_CALLS_CUE);
  EXPECT_EQ(i.results, r.results) << "interpreted kernel differs";
  EXPECT_EQ(std::memcmp(at(i, CD_BUF_ASYNC), at(r, CD_BUF_ASYNC), CD_ASYNC_COUNT * 2048u), 0);
  EXPECT_GT(r.bless_hits, 0u);
  EXPECT_EQ(i.bless_hits, 0u) << "the kernel ran translated in the interpreted run";
}

TEST(CdCallsBoot, WithoutADiscTheCallsFailAndTheAsynchronousOnesEndWithTheErrorEvent) {
  const run_result r = boot(TW_SERVICES_CD_CALLS_EXE, {1}, false, nullptr, nullptr);
  ASSERT_EQ(r.results[0], 0x444F4E45u) << "the program did not finish: 0x" << std::hex << r.results[0];
  const auto& v = r.results;
  EXPECT_EQ(v[2], FAIL) << "CdGetLbn";
  EXPECT_EQ(v[3], FAIL);
  EXPECT_EQ(v[5], FAIL) << "CdReadSector";
  EXPECT_EQ(v[6], FAIL);
  EXPECT_EQ(v[8], 1u) << "CdAsyncSeekL is accepted";
  EXPECT_EQ(v[9], END_ERROR) << "and ends with the error event";
  EXPECT_EQ(v[10], 1u);
  EXPECT_EQ(v[15], END_ERROR) << "the read ends with the error event";
  EXPECT_EQ(v[16], 0u) << "no data-ready events";
  EXPECT_EQ(v[19], END_ERROR);
  EXPECT_EQ(v[21], END_COMPLETE) << "GetStat needs no disc";
  EXPECT_EQ(v[24], END_COMPLETE) << "nor does SetMode";
  EXPECT_EQ(v[28] & 0x01u, 0x01u) << "CdromGetInt5errCode: the error status byte";
  EXPECT_EQ(guest_ram32(manifest_variable("kernel_cd_sectors_moved")), 0u);
  // the two seeks and the two reads
  EXPECT_EQ(guest_ram32(manifest_variable("kernel_cd_async_errors")), 4u);
  EXPECT_EQ(guest_ram32(manifest_variable("kernel_cd_async_step")), 0u);
}

// ---- the card calls ----

std::string g_card_dir;
std::vector<u8> g_host_frame;

// Slot 1 holds a card with CARD_HOST_FRAME filled by the host; slot 2 is empty.
void card_set_up() {
  const card_config config = {nullptr, 1, nullptr, 0};
  card_init(g_card_dir.c_str(), &config);
  ASSERT_EQ(card_write_frame(0, CARD_HOST_FRAME, g_host_frame.data()), 0);
}

std::vector<u8> card_pattern(u32 seed) {
  std::vector<u8> out(128);
  for (u8& b : out) b = static_cast<u8>(card_pattern_next(&seed));
  return out;
}

constexpr u32 CARD_DONE = 1, CARD_NONE = 3, CARD_NEW = 4;

TEST(CardCallsBoot, TransfersEndAtALaterVBlankWithTheirEventsAndTheImageHoldsTheFrame) {
  constexpr u32 SEED = 0x2468ACE1u;
  const std::vector<u8> want = card_pattern(SEED);
  g_host_frame = card_pattern(SEED ^ 0x5A5A5A5Au);
  ASSERT_NE(want, g_host_frame);
  tw_test::scratch_dir cards("bios_cd_card");
  g_card_dir = cards.path().string();
  const run_result r = boot(TW_SERVICES_CARD_CALLS_EXE, {SEED}, false, card_set_up, nullptr);
  ASSERT_EQ(r.results[0], 0x444F4E45u) << "the program did not finish: 0x" << std::hex << r.results[0];
  const auto& v = r.results;
  EXPECT_EQ(v[1], 1u) << "_card_info accepted";
  EXPECT_EQ(v[2], 0u) << "the transfer ran inside the call";
  EXPECT_EQ(v[3], CARD_NEW) << "the first probe after insertion reports a new card";
  EXPECT_EQ(v[4], 1u) << "_card_write accepted";
  EXPECT_EQ(v[5], 0u) << "a second request while the first waits";
  EXPECT_EQ(v[6], CARD_DONE) << "the write's done event";
  EXPECT_EQ(v[7], 1u) << "the hardware-class done event";
  EXPECT_EQ(v[8], 1u);
  EXPECT_EQ(v[9], CARD_DONE) << "the read's done event";
  EXPECT_EQ(v[10], 1u) << "the frame read back";
  EXPECT_EQ(std::memcmp(at(r, CARD_BUF_BACK), want.data(), 128), 0);
  EXPECT_EQ(v[12], 1u);
  EXPECT_EQ(v[13], CARD_DONE);
  EXPECT_EQ(std::memcmp(at(r, CARD_BUF_HOST), g_host_frame.data(), 128), 0) << "the host's frame";
  EXPECT_EQ(v[14], CARD_DONE) << "after a write the card is no longer new";
  EXPECT_EQ(v[15], 1u) << "a read on the empty slot is accepted";
  EXPECT_EQ(v[16], CARD_NONE) << "and ends with the no-card event";
  EXPECT_EQ(v[17], CARD_NONE) << "_card_info on the empty slot";
  EXPECT_EQ(v[18], 0u) << "port 0x20";
  EXPECT_EQ(v[19], 0u) << "frame 1024";
  EXPECT_EQ(v[20], 0u) << "null buffer";
  EXPECT_EQ(v[21], 1u) << "format of bu00:";
  EXPECT_EQ(v[22], 1u) << "the waiting write ran before the file device's frames";
  EXPECT_EQ(guest_ram32(manifest_variable("rom_card_done_count")), 8u);

  // The card image holds the frame, and so does the card file once flushed.
  u8 frame[128];
  ASSERT_EQ(card_read_frame(0, CARD_WRITE_FRAME, frame), 0);
  EXPECT_EQ(std::memcmp(frame, want.data(), 128), 0);
  ASSERT_EQ(card_read_frame(0, CARD_ORDER_FRAME, frame), 0);
  EXPECT_EQ(std::memcmp(frame, card_pattern(SEED + 1).data(), 128), 0) << "the write before the format";
  ASSERT_EQ(card_read_frame(0, 0, frame), 0);
  EXPECT_EQ(frame[0], 'M') << "the format";
  EXPECT_EQ(frame[1], 'C');
  const char* path = nullptr;
  u8 magic[2];
  u32 loaded = 0, dirty = 0;
  ASSERT_EQ(card_status_get(0, &path, magic, &loaded, &dirty), 0);
  ASSERT_NE(path, nullptr);
  const std::string card_path = path;
  card_flush();
  const std::vector<u8> file = file_bytes(card_path.c_str());
  ASSERT_GE(file.size(), (CARD_WRITE_FRAME + 1) * 128u) << card_path;
  EXPECT_EQ(std::memcmp(file.data() + CARD_WRITE_FRAME * 128u, want.data(), 128), 0);
  sio_reset();

  tw_test::scratch_dir cards2("bios_cd_card_interp");
  g_card_dir = cards2.path().string();
  const run_result i = boot(TW_SERVICES_CARD_CALLS_EXE, {SEED}, true, card_set_up, nullptr);
  EXPECT_EQ(i.results, r.results) << "interpreted kernel differs";
  EXPECT_EQ(i.bless_hits, 0u);
  sio_reset();
}

}  // namespace
