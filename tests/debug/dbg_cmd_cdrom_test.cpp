// The debug commands of the CD-ROM drive, the disc roster and the MDEC, as
// request line -> exact reply through dbg_exec_line, against the console of
// a guest program (guest/programs/debug_cdrom.c) run in the interpreter: it
// waits until the drive is ready, reads sector 16 with Setloc and ReadN and
// pauses. The discs are small scratch images whose every sector is filled
// with its disc's tag and its own number, so the guest's bytes tell which
// disc it read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frontend_values.h"
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/cdrom_state.h"
#include "config/psx_exe.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "debug/dbg_commands.h"
#include "devices/dma_diag.h"
#include "devices/irq.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "diag/capture.h"
#include "diag/recorders.h"
#include "frontend/audio_output.h"
#include "frontend/frame_body.h"
#include "frontend/frame_diag.h"
#include "frontend/frame_pacer.h"
#include "core/device_calls.h"
#include "core/fn_entry_hook.h"
#include "gpu/gpu.h"
#include "state/pst_format.h"
#include "tests/core/bios_fixture.h"
#include "tests/debug/dbg_test_support.h"
#include "tests/state/state_console.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace dbg_test;

// The same pair goes to pst_save_blob and to pst_load in disc_roster_select_and_reinsert, so the
// saved state is loaded under the identity it was saved with.
constexpr u32 kBios = 0x5EC70016u, kEntry = 0x80010000u;
// A disc image is 32 * 2048 = 65536 bytes. It has to stay above 16, the sector the guest reads.
constexpr u32 kSectors = 32;

// Sector n of disc `tag`: "TAG" n, then the tag's byte over and over.
std::vector<u8> sector_bytes(char tag, u32 n) {
  // Byte 1 and the filler from byte 8 on carry the tag, bytes 2 and 3 the sector number with the
  // low byte first. Sector 16 of disc 'A' starts 44 41 10 00 B4 B5 B6 B7 and goes on with 41.
  std::vector<u8> s(2048, static_cast<u8>(tag));
  s[0] = 'D';
  s[1] = static_cast<u8>(tag);
  s[2] = static_cast<u8>(n);
  s[3] = static_cast<u8>(n >> 8);
  // These four bytes depend on the sector number but not on the tag. For sector 16 they run from
  // 0xA0 + 4 + 16 = 0xB4 to 0xB7, on both discs.
  for (u32 i = 4; i < 8; ++i) s[i] = static_cast<u8>(0xA0 + i + n);
  return s;
}

// Sectors lie back to back as bare 2048-byte data without headers, so sector 16 starts at byte
// 32768. Binary mode matters where text streams translate line ends: sector 10 holds the byte
// 0x0A, and an inserted byte would shift what follows.
void write_disc(const std::filesystem::path& path, char tag) {
  std::ofstream out(path, std::ios::binary);
  for (u32 n = 0; n < kSectors; ++n) {
    const std::vector<u8> s = sector_bytes(tag, n);
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
}

// Puts four bytes together low byte first, the order in which the guest's CPU loads a word: 44 41
// 10 00 gives 0x00104144. The cast of the top byte keeps the shift by 24 out of the sign bit of an
// int.
u32 word_of(const std::vector<u8>& s, u32 at) {
  return s[at] | s[at + 1] << 8 | s[at + 2] << 16 | static_cast<u32>(s[at + 3]) << 24;
}

// Two lowercase digits per byte without separators, as the hex fields of the replies have them. A
// count of 0 gives an empty string, which the dump row at the end of the sector relies on.
std::string hex_of(const u8* bytes, u32 n) {
  std::string s;
  for (u32 i = 0; i < n; ++i) s += fmt("%02x", bytes[i]);
  return s;
}

// How often `needle` occurs in `text`.
int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes one character after a match, so overlapping matches would count too. The
  // tests mostly pass the opening text of an entry, {"seq":, which makes the result the number of
  // entries in a reply.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// SetUp ends with one full run of the guest program, so a test body starts with a drive that has
// already read sector 16 of disc 1 and with histories that describe that run. Tests that need
// another read call run() again on the same console.
class dbg_cmd_cdrom : public ::testing::Test {
 protected:
  cpu_state ctx{};
  tw_test::scratch_dir scratch{"dbg_cmd_cdrom"};
  std::string disc1, disc2;

  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    disc1 = (scratch.path() / "disc1.iso").string();
    // The file name holds a backslash and a double quote, both ordinary characters in a POSIX file
    // name. Replies that list the disc must escape them, which the roster test checks.
    disc2 = (scratch.path() / "disc\\two\".iso").string();
    write_disc(disc1, 'A');
    write_disc(disc2, 'B');
    guest_fixture_reset(&ctx);
    state_console_setup();
    gpu_install_io();
    vblank_set_gpu_port(gpu_vblank_port());  // VBlanks reach the GPU as in a run
    dma_set_gpu_port(gpu_dma_port());
    irq_set_gpu_port(gpu_irq_port());
    interp_test_reset();
    dispatch_slow_test_reset();
    sched_test_reset();
    bios_dispatch_set_table(k_no_rows, 0);
    ASSERT_EQ(bios_backend_select(&k_empty_backend), 1);
    // The order matters: the drive gets its disc first, then the three histories are emptied, and
    // the guest runs last. Sequence numbers therefore start at 0 with what the drive does for the
    // guest, and the tests can expect "oldest":0.
    cdrom_init(disc1.c_str());
    cdrom_sector_history_clear();
    cdrom_command_history_clear();
    cdrom_trace_clear();
    // The roster is global, so it is emptied here; the first disc_select row of the roster test
    // expects the error for a missing roster.
    disc_roster_set(nullptr, 0, 0);
    dbg_set_cpu_context(&ctx);
    std::string error;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test compares replies
    // against a console whose guest did not finish.
    ASSERT_TRUE(run(error)) << error;
  }
  void TearDown() override {
    // The debug commands hold a pointer to ctx, a member of this fixture. It has to be taken back
    // before the fixture is destroyed, or a later command would reach a dead object.
    dbg_set_cpu_context(nullptr);
    disc_roster_set(nullptr, 0, 0);
    cdrom_init(nullptr);
  }

  // Loads and runs the guest program, and may be called repeatedly in a test. The callback fills
  // mailbox words 1 to 7 (offsets 4 to 28) with a marker, so a result left over from an earlier
  // run cannot pass for one of this run. Word 0 is not touched.
  bool run(std::string& error) {
    return run_guest_program(&ctx, std::string(TW_GUEST_PROGRAM_DIR) + "/run_debug_cdrom.exe", error, [] {
      for (u32 w = 1; w < 8; ++w) guest_poke32(kMailbox + 4 * w, 0xDEADBEEFu);
    });
  }
  // The guest read sector 16 of the disc with `tag` whole.
  static void expect_guest_read(char tag) {
    // The guest reports a byte count at offset 12 and the sector's first two words at 16 and 20.
    // For disc 'A' these are 0x00104144 and 0xB7B6B5B4. Just the first one tells the discs apart,
    // since bytes 4 to 7 do not depend on the tag.
    const std::vector<u8> s = sector_bytes(tag, 16);
    EXPECT_EQ(guest_peek_ram32(kMailbox + 12), 2048u);
    EXPECT_EQ(guest_peek_ram32(kMailbox + 16), word_of(s, 0));
    EXPECT_EQ(guest_peek_ram32(kMailbox + 20), word_of(s, 4));
    EXPECT_EQ(guest_peek_ram32(kMailbox + 24), 1u);  // INT1 announced it
    EXPECT_EQ(guest_peek_ram32(kMailbox + 28), 2u);  // the Pause completed
  }
  static std::string empty_ring(int id) {
    // The shared reply of the sector, command and trace rings when they hold nothing. The tests
    // expect it after a clear command, which shows that clearing also sets the total back to 0.
    return fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n", id);
  }
};

TEST_F(dbg_cmd_cdrom, guest_read_sector_16) {
  // This is the case with the lid left shut. The roster test expects a poll count above 0 in the
  // word at offset 4 once the lid has been opened.
  expect_guest_read('A');
  EXPECT_EQ(guest_peek_ram32(kMailbox + 4), 0u);  // the drive was ready at once
}

TEST_F(dbg_cmd_cdrom, state_and_sector_dump) {
  // Values that the run decides, such as the frame and the mode, are taken from this snapshot and
  // put into the expected text. The sector number, its size and its bytes are fixed by the test
  // itself.
  cdrom_status s{};
  cdrom_status_snapshot(&s);
  EXPECT_EQ(s.last_sector_lba, 16);
  EXPECT_EQ(s.last_sector_size, 2048);
  const std::string state = dbg_exec_line("{\"cmd\":\"cdrom_state\",\"id\":1}");
  // rfind with position 0 can match at the very start alone, so a result of 0 means that the reply
  // begins with this text. The following two checks cover the end of the reply and a stretch of
  // its middle.
  EXPECT_EQ(state.rfind(fmt("{\"id\":1,\"ok\":true,\"seq\":%llu,\"has_disc\":1,\"index\":%u,\"stat\":\"0x%02X\",",
                            static_cast<unsigned long long>(s.seq), s.index, s.stat),
                        0),
            0u)
      << state;
  EXPECT_NE(state.find(fmt(",\"last_sector\":{\"lba\":16,\"size\":2048,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
                           "\"i_stat\":\"0x%08X\"}\n",
                           s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw, irq_status)),
            std::string::npos)
      << state;
  EXPECT_NE(state.find(fmt("\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,", s.seek_msf[0],
                           s.seek_msf[1], s.seek_msf[2], s.pending_cmd, s.pending)),
            std::string::npos);

  const std::vector<u8> sector = sector_bytes('A', 16);
  // The text opens with a brace of its own so that it reads as a complete object; dump skips that
  // character with head.c_str() + 1. "available" is 1 when the read position is still inside a
  // sector of nonzero size.
  const std::string head =
      fmt("{\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":16,\"size\":2048,\"frame\":%u,"
          "\"mode\":\"0x%02X\",\"have_raw\":%u}",
          s.sector_read_pos < s.sector_size && s.sector_size > 0 ? 1 : 0, s.sector_read_pos, s.sector_size,
          s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw);
  // The offset and length given here are the ones the command should report after clamping, not
  // the ones in the request.
  const auto dump = [&](int id, int offset, u32 len, const std::string& hex) {
    return fmt("{\"id\":%d,\"ok\":true,%s,\"offset\":%d,\"len\":%u,\"hex\":\"%s\"}\n", id, head.c_str() + 1, offset,
               len, hex.c_str());
  };
  // Rows for the limits of a 2048-byte sector. Offset 2044 with length 100 is cut to the 4 bytes
  // left; offset 2048 is accepted and yields length 0 with empty hex; offset -9 is raised to 0 and
  // length 0 to 1.
  expect_rows({
      {"{\"cmd\":\"cdrom_sector_dump\",\"id\":2,\"len\":8}", dump(2, 0, 8, hex_of(sector.data(), 8))},
      {"{\"cmd\":\"cdrom_sector_dump\",\"id\":3,\"offset\":2044,\"len\":100}",
       dump(3, 2044, 4, hex_of(sector.data() + 2044, 4))},
      {"{\"cmd\":\"cdrom_sector_dump\",\"id\":4,\"offset\":2048}", dump(4, 2048, 0, "")},
      {"{\"cmd\":\"cdrom_sector_dump\",\"id\":5,\"offset\":-9,\"len\":0}", dump(5, 0, 1, hex_of(sector.data(), 1))},
  });
  // A length of 99999 is cut to the whole sector, so the hex field has 4096 digits. This also
  // shows that the reply path carries a full sector without truncating it.
  const std::string whole = dbg_exec_line("{\"cmd\":\"cdrom_sector_dump\",\"id\":6,\"len\":99999}");
  EXPECT_EQ(whole, dump(6, 0, 2048, hex_of(sector.data(), 2048)));

  // Before any sector: nothing to copy.
  cdrom_init(disc1.c_str());
  // Just the end of the reply is compared, because head still describes the sector that was read
  // before the drive was set up anew.
  EXPECT_NE(dbg_exec_line("{\"cmd\":\"cdrom_sector_dump\",\"id\":7}").find("\"offset\":0,\"len\":0,\"hex\":\"\"}\n"),
            std::string::npos);
}

TEST_F(dbg_cmd_cdrom, sector_history) {
  std::vector<cdrom_sector_history_entry> ring(CDROM_SECTOR_RING);
  // The view copies the ring out and returns the total ever filed. The code below indexes the copy
  // by sequence number without a modulo and expects "oldest":0, which holds as long as the total
  // does not exceed CDROM_SECTOR_RING.
  const u64 total = cdrom_sector_history_view(ring.data());
  ASSERT_GE(total, 1u);
  // The guest's sector among those the drive filed.
  bool found = false;
  for (u64 q = 0; q < total; ++q) found = found || (ring[q].lba == 16 && ring[q].delivered == 1);
  EXPECT_TRUE(found);
  const auto entry = [&](u64 q) {
    const cdrom_sector_history_entry& e = ring[q];
    // The four XA values are read as raw bytes 23 to 26 of the entry, so the expected text depends
    // on the memory layout of cdrom_sector_history_entry. Adding or moving a field ahead of them
    // changes what is compared.
    const u8* sub = reinterpret_cast<const u8*>(&e) + 23;
    // Reply names and field names differ here: raw_mode is header_mode, data_delivered is
    // delivered, xa_audio_delivered is xa_decoded, and skip_reason is xa_audio. Exactly 128 bytes
    // of data are printed.
    return fmt("{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
               "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
               "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
               "\"bytes_len\":128,\"hex\":\"%s\"}",
               static_cast<unsigned long long>(q), e.lba, e.size, e.frame, e.mode, e.have_raw, e.header_mode, sub[0],
               sub[1], sub[2], sub[3], e.delivered, e.xa_decoded, e.xa_audio, hex_of(e.data, 128).c_str());
  };
  // Builds the expected reply by walking from the newest entry to the oldest. A negative lba means
  // no filter. With a filter, want limits the matches rather than the entries looked at, and the
  // total still counts the unfiltered ring.
  const auto reply = [&](int id, int want, int lba) {
    std::string s = fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":0,\"entries\":[", id,
                        static_cast<unsigned long long>(total));
    int n = 0;
    // q is lowered as part of the test, so the first entry visited is total - 1 and the unsigned
    // counter stops after entry 0 without being used past it.
    for (u64 q = total; q-- > 0 && n < want;) {
      if (lba >= 0 && ring[q].lba != lba) continue;
      s += (n++ == 0 ? "" : ",") + entry(q);
    }
    return s + fmt("],\"emitted\":%d}\n", n);
  };
  EXPECT_EQ(hex_of(ring[total - 1].data, 8).substr(0, 2), "44");  // "D" of a disc sector
  // Without a count the limit is 64, and a count of 0 is raised to 1. The filter for sector 26
  // gets a proper reply even if no entry matches: an empty list with the full total.
  expect_rows({
      {"{\"cmd\":\"cdrom_sector_history\",\"id\":1}", reply(1, 64, -1)},
      {"{\"cmd\":\"cdrom_sector_history\",\"id\":2,\"count\":0}", reply(2, 1, -1)},
      // A quoted value is hexadecimal, a bare one decimal: both name sector 16.
      {"{\"cmd\":\"cdrom_sector_history\",\"id\":3,\"lba\":\"10\"}", reply(3, 64, 16)},
      {"{\"cmd\":\"cdrom_sector_history\",\"id\":3,\"lba\":16}", reply(3, 64, 16)},
      {"{\"cmd\":\"cdrom_sector_history\",\"id\":4,\"lba\":\"1A\"}", reply(4, 64, 26)},
      {"{\"cmd\":\"cdrom_sector_history\",\"id\":4,\"lba\":26}", reply(4, 64, 26)},
      {"{\"cmd\":\"cdrom_sector_history_clear\",\"id\":5}", "{\"id\":5,\"ok\":true}\n"},
      {"{\"cmd\":\"cdrom_sector_history\",\"id\":6}", empty_ring(6)},
  });
}

TEST_F(dbg_cmd_cdrom, command_history) {
  // GetStat, Setloc 00:02:16, ReadN, Pause: newest first.
  const std::string all = dbg_exec_line("{\"cmd\":\"cdrom_command_history\",\"id\":1,\"count\":4}");
  const std::size_t pause = all.find("\"kind\":\"exec\",\"cmd\":\"0x09\",\"param_count\":0,\"params\":[]");
  const std::size_t readn = all.find("\"cmd\":\"0x06\",\"param_count\":0,\"params\":[]");
  // Setloc takes minute, second and frame as BCD, and disc time runs 150 frames (two seconds)
  // ahead of the sector number. Sector 16 is frame 166 = 2 * 75 + 16, hence 00:02:16 and the bytes
  // 0x00, 0x02, 0x16.
  const std::size_t setloc = all.find("\"cmd\":\"0x02\",\"param_count\":3,\"params\":[\"0x00\",\"0x02\",\"0x16\"]");
  ASSERT_NE(pause, std::string::npos) << all;
  ASSERT_NE(readn, std::string::npos) << all;
  ASSERT_NE(setloc, std::string::npos) << all;
  // The guest issued Setloc, ReadN and Pause in that order, so in a list with the newest first
  // their positions in the text must run the other way.
  EXPECT_LT(pause, readn);
  EXPECT_LT(readn, setloc);
  EXPECT_NE(all.find("],\"emitted\":4}\n"), std::string::npos);
  EXPECT_EQ(occurrences(all, "{\"seq\":"), 4);

  std::vector<cdrom_command_history_entry> ring(CDROM_COMMAND_RING);
  const u64 total = cdrom_command_history_view(ring.data());
  // The newest command has sequence number total - 1. As in the sector history, indexing without a
  // modulo needs a total that fits in the ring.
  const cdrom_command_history_entry& last = ring[total - 1];
  EXPECT_EQ(last.command, 0x09);
  // Anchored at the start of the reply: the first entry listed is the newest one, the Pause, with
  // sequence number total - 1.
  EXPECT_EQ(all.rfind(fmt("{\"id\":1,\"ok\":true,\"total\":%llu,\"oldest\":0,\"entries\":[{\"seq\":%llu,\"cycle\":%llu,"
                          "\"frame\":%u,\"kind\":\"exec\",\"cmd\":\"0x09\",",
                          static_cast<unsigned long long>(total), static_cast<unsigned long long>(total - 1),
                          static_cast<unsigned long long>(last.cycle), last.frame),
                      0),
            0u)
      << all;
  EXPECT_NE(all.find(fmt("\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[\"0x%02X\"]}",
                         last.key, last.store_pc, last.i_stat, last.response[0])),
            std::string::npos)
      << all;

  // Frame filters: the commands of a later frame only.
  host_frame_count = 500;
  // run() marks words 1 to 7 but leaves word 0 of the mailbox as the previous run left it, so this
  // second run clears it by hand.
  guest_poke32(kMailbox, 0);
  std::string error;
  ASSERT_TRUE(run(error)) << error;
  const std::string late = dbg_exec_line("{\"cmd\":\"cdrom_command_history\",\"id\":2,\"frame_lo\":500}");
  const std::string early = dbg_exec_line("{\"cmd\":\"cdrom_command_history\",\"id\":3,\"frame_hi\":499}");
  EXPECT_EQ(occurrences(late, "{\"seq\":"), 4) << late;  // GetStat, Setloc, ReadN, Pause
  // total was taken before the second run, so it is the number of commands from the first run.
  // Both limits are inclusive: frame_lo 500 keeps the four commands of frame 500, and frame_hi 499
  // keeps the earlier ones.
  EXPECT_EQ(occurrences(early, "{\"seq\":"), static_cast<int>(total)) << early;
  EXPECT_EQ(occurrences(late, "\"frame\":500,"), 4);
  // The frame counter is global and outlives the test, so it goes back to 0.
  host_frame_count = 0;
  expect_rows({
      {"{\"cmd\":\"cdrom_command_history_clear\",\"id\":4}", "{\"id\":4,\"ok\":true}\n"},
      {"{\"cmd\":\"cdrom_command_history\",\"id\":5}", empty_ring(5)},
  });
}

TEST_F(dbg_cmd_cdrom, trace_dump) {
  std::vector<cdrom_trace_entry> ring(CDROM_TRACE_RING);
  const u64 total = cdrom_trace_view(ring.data());
  // The test takes total - 10 as the sequence number of the oldest entry in the window; with a
  // smaller total the unsigned subtraction would wrap.
  ASSERT_GT(total, 10u);
  const std::string ten = dbg_exec_line("{\"cmd\":\"cdrom_trace_dump\",\"id\":1,\"count\":10}");
  EXPECT_EQ(occurrences(ten, "{\"seq\":"), 10);
  // Oldest first over the last ten.
  EXPECT_NE(ten.find(fmt("[{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\"", static_cast<unsigned long long>(total - 10),
                         cdrom_trace_kind_name(ring[(total - 10) % CDROM_TRACE_RING].kind),
                         ring[(total - 10) % CDROM_TRACE_RING].address)),
            std::string::npos)
      << ten;
  // Here the slot is the sequence number modulo the ring size, so the expectation also holds if
  // the trace has gone round the ring.
  const cdrom_trace_entry& e = ring[(total - 1) % CDROM_TRACE_RING];
  // The leading comma and the closing "emitted":10 pin this entry as the last of the ten. Several
  // reply names differ from the fields: func is key, pc is store_pc, param is param_count and
  // pending_delay is pending_left.
  EXPECT_NE(ten.find(fmt(",{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
                         "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
                         "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                         "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
                         "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,"
                         "\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}],\"emitted\":10}\n",
                         static_cast<unsigned long long>(total - 1), cdrom_trace_kind_name(e.kind), e.address, e.value,
                         e.width, e.key, e.store_pc, e.frame, e.i_stat, e.index, e.stat, e.request, e.irq_enable,
                         e.irq_flag, e.mode, e.param_count, e.response_read, e.response_count, e.sector_available,
                         e.read_pos, e.size, e.pending_cmd, e.pending, e.pending_left, e.reading, e.read_cmd,
                         e.read_delay)),
            std::string::npos)
      << ten;
  // A frame filter thins the window; it does not widen it.
  host_frame_count = 9;
  // The two entries made by hand get sequence numbers total and total + 1 and carry frame 9. The
  // window of the last ten then holds these two and eight of the guest's, and the filter for frame
  // 9 leaves two.
  cdrom_trace_record('R', 0x1F801800u, 0x18, 1);
  cdrom_trace_record('W', 0x1F801801u, 0x01, 1);
  host_frame_count = 0;
  const std::string framed =
      dbg_exec_line("{\"cmd\":\"cdrom_trace_dump\",\"id\":2,\"count\":10,\"frame_lo\":9,\"frame_hi\":9}");
  EXPECT_EQ(occurrences(framed, "{\"seq\":"), 2) << framed;
  // The kind 'W' is reported as "write", and the value 0x01 is printed with eight digits although
  // the access is one byte wide.
  EXPECT_NE(framed.find(fmt("{\"seq\":%llu,\"kind\":\"write\",\"addr\":\"0x1F801801\",\"val\":\"0x00000001\",\"w\":1,",
                            static_cast<unsigned long long>(total + 1))),
            std::string::npos);
  EXPECT_EQ(occurrences(dbg_exec_line("{\"cmd\":\"cdrom_trace_dump\",\"id\":3,\"count\":1,\"frame_lo\":9}"), "{\"seq\":"),
            1);
  expect_rows({
      {"{\"cmd\":\"cdrom_trace_clear\",\"id\":4}", "{\"id\":4,\"ok\":true}\n"},
      {"{\"cmd\":\"cdrom_trace_dump\",\"id\":5}", empty_ring(5)},
  });
}

TEST_F(dbg_cmd_cdrom, timing_dump) {
  const u64 total = cdrom_timing_record_count();
  ASSERT_GE(total, 1u);
  // The timing replies differ in form from the ring replies: a line break follows the opening
  // bracket, each entry ends its own line, and the reply closes with two line breaks. There is no
  // "oldest" or "emitted" field.
  std::string all = fmt("{\"id\":1,\"ok\":true,\"total\":%llu,\"entries\":[\n", static_cast<unsigned long long>(total));
  std::string sixteen = fmt("{\"id\":2,\"ok\":true,\"total\":%llu,\"entries\":[\n", static_cast<unsigned long long>(total));
  int n16 = 0;
  for (u64 q = 0; q < total; ++q) {
    cdrom_timing_entry e{};
    // The loop starts at record 0 and asserts each one, so the test needs the log to still hold
    // the run's first record.
    ASSERT_TRUE(cdrom_timing_record(q, &e));
    // The six flags are bits 0 to 5 of one field, printed in the order data, dma, pended, lost,
    // irq_armed, intc_seen. A flags value of 3, for example, prints data and dma as 1 and the rest
    // as 0.
    const auto bit = [&](int b) { return (e.flags >> b) & 1u; };
    const std::string text =
        fmt("{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
            "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}\n",
            static_cast<unsigned long long>(q), e.lba, e.frame, static_cast<unsigned long long>(e.scheduled),
            static_cast<unsigned long long>(e.actual), static_cast<unsigned long long>(e.raised),
            static_cast<unsigned long long>(e.signalled), bit(0), bit(1), bit(2), bit(3), bit(4), bit(5));
    all += (q == 0 ? "" : ",") + text;
    // The filtered list needs its own counter for the comma, because the first record of sector 16
    // need not be record 0 of the log.
    if (e.lba == 16) sixteen += (n16++ == 0 ? "" : ",") + text;
  }
  EXPECT_GE(n16, 1);
  // A filter changes the entries but not the total. With lba_lo 1000, far beyond the 32 sectors of
  // the disc, the list is empty and the total is still the full count.
  expect_rows({
      {"{\"cmd\":\"cdrom_timing_dump\",\"id\":1,\"tail\":4096}", all + "]}\n\n"},
      {"{\"cmd\":\"cdrom_timing_dump\",\"id\":2,\"lba_lo\":16,\"lba_hi\":16}", sixteen + "]}\n\n"},
      {"{\"cmd\":\"cdrom_timing_dump\",\"id\":3,\"lba_lo\":1000}",
       fmt("{\"id\":3,\"ok\":true,\"total\":%llu,\"entries\":[\n]}\n\n", static_cast<unsigned long long>(total))},
  });
}

TEST_F(dbg_cmd_cdrom, disc_roster_select_and_reinsert) {
  expect_rows({{"{\"cmd\":\"disc_select\",\"id\":1,\"n\":1}",
                "{\"id\":1,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n"}});
  // Disc numbers in the roster count from 1: the last argument selects disc 1, which is the image
  // that SetUp put in the drive.
  const char* paths[2] = {disc1.c_str(), disc2.c_str()};
  disc_roster_set(paths, 2, 1);
  // This is the JSON form of the second file name, with its backslash and quote escaped. The
  // scratch directory's own path is used as it is, so it must not hold characters that JSON
  // escapes.
  const std::string escaped2 = (scratch.path() / "disc\\\\two\\\".iso").string();
  // The sector count is read when the expected text is built, which is before the command runs.
  // That still fits the switch to disc 2, because both images have the same size.
  const auto roster = [&](int id, const char* ok, int selected, const char* has_disc = "true") {
    return fmt("{\"id\":%d,\"ok\":%s,\"count\":2,\"selected\":%d,\"discs\":[\"%s\",\"%s\"],\"has_disc\":%s,"
               "\"sectors\":%u,\"tracks\":1}\n",
               id, ok, selected, disc1.c_str(), escaped2.c_str(), has_disc, cdrom_disc_sector_count());
  };
  EXPECT_GE(cdrom_disc_sector_count(), kSectors);
  // A request without n just reports the roster. The numbers 5 and -1 lie outside 1 to 2: the
  // reply says ok false but still gives the full status, and the selection stays at 1.
  expect_rows({
      {"{\"cmd\":\"disc_select\",\"id\":2}", roster(2, "true", 1)},
      {"{\"cmd\":\"disc_select\",\"id\":3,\"n\":5}", roster(3, "false", 1)},
      {"{\"cmd\":\"disc_select\",\"id\":4,\"n\":-1}", roster(4, "false", 1)},
  });
  // Nothing changed: the guest still reads disc 1 at once.
  std::string error;
  ASSERT_TRUE(run(error)) << error;
  expect_guest_read('A');
  EXPECT_EQ(guest_peek_ram32(kMailbox + 4), 0u);

  // The lid is open now, so the drive reports no disc until it closes.
  expect_rows({{"{\"cmd\":\"disc_select\",\"id\":5,\"n\":2}", roster(5, "true", 2, "false")}});
  cdrom_status s{};
  cdrom_status_snapshot(&s);
  EXPECT_NE(s.stat & CDROM_STAT_SHELL, 0);  // the lid is open
  u8* blob = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(pst_save_blob(&ctx, kBios, kEntry, &blob, &length), 1);
  // The blob belongs to the caller and comes from malloc. It is copied and freed at once, so an
  // assertion that ends the test further down cannot leak it.
  std::vector<u8> saved(blob, blob + length);
  std::free(blob);

  // The guest waits for the lid, then reads disc 2.
  const u64 raised = vblank_paced_raises;
  ASSERT_TRUE(run(error)) << error;
  expect_guest_read('B');
  // The word at offset 4 counts how often the guest found the drive not ready. It was 0 with the
  // lid shut and must be above 0 now.
  const u32 polls = guest_peek_ram32(kMailbox + 4);
  EXPECT_GT(polls, 0u);
  // Two seconds of VBlanks went by; the drawing offsets of the frame that
  // had any are kept.
  EXPECT_GE(vblank_paced_raises - raised, 100u);
  // The line figures follow from the frame length: 564480 cycles over 263 lines is 2146.3,
  // reported as 2146. The running counters are read when the expected text is built, so nothing
  // that advances them may come between that and the command.
  expect_rows({{"{\"cmd\":\"vblank_rate\",\"id\":20}",
                fmt("{\"id\":20,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                    "\"doff_min\":-8,\"doff_max\":20,\"doff_cnt\":2,\"video_standard\":\"NTSC\",\"vblank_cycles\":564480,"
                    "\"hblank_cycles\":2146,\"lines_per_frame\":263,\"video_standard_changes\":%u}\n",
                    static_cast<unsigned long long>(vblank_paced_raises),
                    static_cast<unsigned long long>(vblank_delivered),
                    static_cast<unsigned long long>(gpu_pollhack_raises), cpu_video_standard_changes())}});
  cdrom_status_snapshot(&s);
  EXPECT_EQ(s.stat & CDROM_STAT_SHELL, 0);

  // The state saved with the lid open loads with it open again.
  ASSERT_EQ(pst_load(saved.data(), saved.size(), kBios, kEntry, &ctx), 1);
  cdrom_status_snapshot(&s);
  EXPECT_NE(s.stat & CDROM_STAT_SHELL, 0);
  // The guest again has to wait before it reads disc 2, which shows that the restored drive goes
  // on to close the lid by itself rather than staying open.
  ASSERT_TRUE(run(error)) << error;
  expect_guest_read('B');
  EXPECT_GT(guest_peek_ram32(kMailbox + 4), 0u);

  // The lid opened and closed with the same disc: the guest waits again.
  expect_rows({{"{\"cmd\":\"cd_reinsert\",\"id\":6}", "{\"id\":6,\"ok\":true,\"has_disc\":false}\n"}});
  ASSERT_TRUE(run(error)) << error;
  expect_guest_read('B');
  EXPECT_GT(guest_peek_ram32(kMailbox + 4), 0u);

  // A roster disc that cannot be opened leaves the drive empty.
  std::filesystem::remove(disc1);
  // In contrast to a number outside the roster, which leaves the selection alone, a listed disc
  // that fails to open sets it to 0 and reports no disc, sectors or tracks. The roster still lists
  // both paths.
  const std::string failed = dbg_exec_line("{\"cmd\":\"disc_select\",\"id\":7,\"n\":1}");
  EXPECT_EQ(failed, fmt("{\"id\":7,\"ok\":false,\"count\":2,\"selected\":0,\"discs\":[\"%s\",\"%s\"],\"has_disc\":false,"
                        "\"sectors\":0,\"tracks\":0}\n",
                        disc1.c_str(), escaped2.c_str()));
}

TEST_F(dbg_cmd_cdrom, rate_bursts_timing_and_overwrites) {
  // Gives the limit a known value for the first row, whatever an earlier test left in it.
  cdrom_set_instant_max_per_frame(32);
  // The rows build on each other, since the limit persists: 7 is taken, -4 is ignored so the reply
  // still shows 7, and 99999 is cut to 4096.
  expect_rows({
      {"{\"cmd\":\"cdrom_instant_rate\",\"id\":1}", "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":32}\n\n"},
      {"{\"cmd\":\"cdrom_instant_rate\",\"id\":2,\"n\":7}", "{\"id\":2,\"ok\":true,\"instant_max_per_frame\":7}\n\n"},
      {"{\"cmd\":\"cdrom_instant_rate\",\"id\":3,\"n\":-4}", "{\"id\":3,\"ok\":true,\"instant_max_per_frame\":7}\n\n"},
      {"{\"cmd\":\"cdrom_instant_rate\",\"id\":4,\"n\":99999}",
       "{\"id\":4,\"ok\":true,\"instant_max_per_frame\":4096}\n\n"},
      {"{\"cmd\":\"cd_overwrite\",\"id\":5}",
       "{\"id\":5,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
       "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n\n"},
  });
  EXPECT_EQ(cdrom_instant_max_per_frame(), 4096);
  // Back to 32 before the bursts are listed, because that reply repeats the limit, and so that the
  // cut value does not carry over into later tests.
  cdrom_set_instant_max_per_frame(32);

  // The command is asked for 500 bursts and must answer with the same list that an array of 128
  // receives. "total" is the count kept by the drive, which is separate from the number listed.
  cdrom_burst bursts[128];
  const u32 n = cdrom_bursts_list(bursts, 128);
  std::string want = fmt("{\"id\":6,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":32,\"bursts\":[\n",
                         cdrom_burst_count());
  // Both end frames belong to a burst, hence the + 1: one that starts and ends in frame 0 lasts 1
  // frame. The milliseconds are a plain difference and may be 0.
  for (u32 i = 0; i < n; ++i)
    want += fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
                "\"divisor\":%u}\n",
                i == 0 ? "" : ",", bursts[i].first_frame, bursts[i].last_frame,
                bursts[i].last_frame - bursts[i].first_frame + 1,
                static_cast<unsigned long long>(bursts[i].last_ms - bursts[i].first_ms), bursts[i].sectors,
                bursts[i].rate, bursts[i].divisor);
  expect_rows({{"{\"cmd\":\"cdrom_bursts\",\"id\":6,\"count\":500}", want + "]}\n\n"}});

  char json[2048];
  cdrom_timing_json(json, sizeof json);
  const u64 records = cdrom_timing_record_count();
  ASSERT_GE(records, 1u);
  // A reset value of 2 must not reset anything: the record count is compared afterwards. The JSON
  // text comes without outer braces, so it fits straight into the reply.
  expect_rows({{"{\"cmd\":\"cdrom_timing\",\"id\":7,\"reset\":2}", fmt("{\"id\":7,\"ok\":true,%s}\n\n", json)}});
  EXPECT_EQ(cdrom_timing_record_count(), records);
  // The expected text is taken after the command, so with reset 1 the reply has to show the
  // figures as they stand once the reset is done.
  const std::string after = dbg_exec_line("{\"cmd\":\"cdrom_timing\",\"id\":8,\"reset\":1}");
  cdrom_timing_json(json, sizeof json);
  EXPECT_EQ(after, fmt("{\"id\":8,\"ok\":true,%s}\n\n", json));
}

TEST_F(dbg_cmd_cdrom, cd_read_log) {
  // SetUp does not clear this log, so the test counts from whatever it already holds.
  const u32 before = dma_cd_read_log_count();
  // Sectors 90 to 200 in steps of 10 make 12 entries. The address follows from the sector, so a
  // mixed-up pair would show: sector 100 goes to 0x80100000 + 100 * 0x800 = 0x80132000.
  for (i32 lba = 90; lba < 210; lba += 10) dma_cd_read_log_add(lba, 0x80100000u + static_cast<u32>(lba) * 0x800, 2048);
  const u32 total = dma_cd_read_log_count();
  ASSERT_EQ(total, before + 12);
  // "count" is the size of the window searched, at most 256, and not the number of entries that
  // pass the filter.
  std::string window = fmt("{\"id\":1,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[\n", total,
                           total < 256 ? total : 256u);
  std::string last3 = fmt("{\"id\":3,\"ok\":true,\"total\":%u,\"count\":3,\"entries\":[\n", total);
  bool first = true;
  // Both sector limits are inclusive, which leaves 11 of the 12 entries; sector 90 falls out. They
  // appear in the order in which they were logged.
  for (i32 lba = 100; lba <= 200; lba += 10) {
    window += fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":2048}\n", first ? "" : ",", lba,
                  0x80100000u + static_cast<u32>(lba) * 0x800);
    first = false;
  }
  for (i32 lba = 180; lba <= 200; lba += 10)
    last3 += fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":2048}\n", lba == 180 ? "" : ",", lba,
                 0x80100000u + static_cast<u32>(lba) * 0x800);
  // max_entries 0 empties the list while total and count stay as they were. tail 3, by contrast,
  // narrows the window itself, so count becomes 3.
  expect_rows({
      {"{\"cmd\":\"cd_read_log\",\"id\":1,\"lba_lo\":100,\"lba_hi\":200}", window + "]}\n\n"},
      {"{\"cmd\":\"cd_read_log\",\"id\":2,\"max_entries\":0}",
       fmt("{\"id\":2,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[\n]}\n\n", total, total < 256 ? total : 256u)},
      {"{\"cmd\":\"cd_read_log\",\"id\":3,\"tail\":3}", last3 + "]}\n\n"},
  });
}

TEST_F(dbg_cmd_cdrom, mdec_and_fmv) {
  // One snapshot serves both the mdec_state row and the fmv_state rows below, which holds as long
  // as nothing in between makes the MDEC work.
  mdec_snapshot m{};
  mdec_state_snapshot(&m);
  // seq_hi is cut to the total, so 900 comes back as 0, while seq_lo stays at 5 and nothing lies
  // between them. seq_lo is given quoted and seq_hi bare, so both forms are read.
  expect_rows({
      {"{\"cmd\":\"mdec_state\",\"id\":1}",
       fmt("{\"id\":1,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
           "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,"
           "\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
           "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
           "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
           "\"trace_total\":0}\n",
           m.command, m.expected_halfwords, m.input_count, m.output_size, m.output_pos, m.output_depth, m.output_signed,
           m.output_bit15, m.busy, m.input_full, m.enable_dma_in, m.enable_dma_out, m.last_status,
           m.decode_macroblocks, m.decode_blocks, m.decode_stop_reason, m.decode_input_pos, m.decode_input_end,
           m.dma_in_words, m.dma_out_words, m.dma_read_underflows)},
      {"{\"cmd\":\"mdec_trace\",\"id\":2}",
       "{\"id\":2,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"mdec_trace\",\"id\":3,\"seq_lo\":\"5\",\"seq_hi\":900,\"count\":9999}",
       "{\"id\":3,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":5,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"mdec_trace_clear\",\"id\":4}", "{\"id\":4,\"ok\":true}\n"},
  });
  // fe holds the frontend's global settings, so the two fields changed here are saved and put back
  // at the end.
  const std::string saved_path = fe.game_config_path;
  const bool saved_skip = fe.auto_skip_fmv;
  fe.game_config_path = "C:\\games\\t\"w\x01.toml";
  fe.auto_skip_fmv = true;
  const auto fmv = [&](int id, const char* path) {
    return fmt("{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":1,\"fmv_skip_no_xa_hold\":%d,"
               "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
               "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
               "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}\n",
               id, path, fe.fmv_skip_no_xa_hold, static_cast<u32>(fe.fmv_skip_total_table),
               static_cast<u32>(fe.fmv_skip_movie_id), mdec_decode_count(), m.decode_macroblocks, m.dma_out_words,
               cdrom_xa_stream_active() ? 1 : 0, static_cast<unsigned long long>(cdrom_dataready_count()),
               static_cast<unsigned long long>(cd_irq_delivered), pad_buttons_slot0_get());
  };
  EXPECT_GE(cdrom_dataready_count(), 1u);  // the guest's sector
  expect_rows({{"{\"cmd\":\"fmv_state\",\"id\":5}", fmv(5, "C:\\\\games\\\\t\\\"w\\u0001.toml")}});
  fe.game_config_path.clear();
  // With the path cleared, the reply holds the quoted text (null), a string and not a JSON null.
  expect_rows({{"{\"cmd\":\"fmv_state\",\"id\":6}", fmv(6, "(null)")}});
  fe.game_config_path = saved_path;
  fe.auto_skip_fmv = saved_skip;
}

// A headless frame body with no host around it.
const frame_body_host_ops k_quiet_host = {
    [] { return false; },
    [] { return false; },
    [] {},
    [] {},
    [](u32, u8* small, u8* large) { *small = *large = 0; },
    [](u32) { return false; },
    [](u32, u16, u16, u32) { return 0; },
    [] { return false; },
    [](bool) {},
    [](const char*, u32) {},
};
// A clock that moves just when something sleeps: the wait function adds the requested nanoseconds
// and returns at once. The pacer sees time pass as it asked, and the test does not wait in real
// time.
u64 g_quiet_ns = 1000000000ull;
const frame_pacer_ops k_quiet_clock = {[] { return g_quiet_ns; }, [](u64 ns) { g_quiet_ns += ns; }};

TEST_F(dbg_cmd_cdrom, turbo_loads_and_load_transitions) {
  // The host, the clock and the frame settings are global and are replaced for this test; the
  // lines at its end put them back.
  frame_body_set_host_ops(&k_quiet_host);
  frame_pacer_set_ops(&k_quiet_clock);
  frame_body_reset();
  frame_settings = frame_body_settings{};
  frame_settings.headless = true;
  host_frame_count = 0;
  exec_set_game_started(1);
  // The guest's read is a burst of this frame: the drive counts as loading.
  ASSERT_EQ(cdrom_data_loading(), 1);
  // n 2 is neither on nor off, so the switch stays at 0 and the request acts as a query. No
  // transition has been filed yet, although the drive already counts as loading.
  expect_rows({
      {"{\"cmd\":\"load_transitions\",\"id\":1}", "{\"id\":1,\"ok\":true,\"total\":0,\"edges\":[\n]}\n\n"},
      {"{\"cmd\":\"turbo_loads\",\"id\":2,\"n\":2}",
       "{\"id\":2,\"ok\":true,\"enabled\":0,\"load_active\":1,\"game_started\":1,\"turbo_frames\":0}\n\n"},
      {"{\"cmd\":\"turbo_audio_sink\",\"id\":3}",
       fmt("{\"id\":3,\"ok\":true,\"enabled\":0,\"active\":0,\"discarded_spu_frames\":%llu}\n\n",
           static_cast<unsigned long long>(audio_drained_frames_get()))},
  });
  // Without the switch (and without a mod) loading frames run as they are.
  for (int f = 0; f < 6; ++f) {
    frame_body_result r;
    frame_body(&r);
  }
  // Six loading frames have passed by now, more than the switch needs further down, so the missing
  // acceleration is due to the switch being off.
  EXPECT_EQ(frame_fast, 0u);
  expect_rows({
      {"{\"cmd\":\"turbo_loads\",\"id\":4,\"n\":1}",
       "{\"id\":4,\"ok\":true,\"enabled\":1,\"load_active\":1,\"game_started\":1,\"turbo_frames\":0}\n\n"},
      {"{\"cmd\":\"turbo_audio_sink\",\"id\":5,\"n\":1}",
       fmt("{\"id\":5,\"ok\":true,\"enabled\":1,\"active\":0,\"discarded_spu_frames\":%llu}\n\n",
           static_cast<unsigned long long>(audio_drained_frames_get()))},
  });
  // The loading run starts counting with the switch: from its fourth frame
  // on the frames accelerate and the sink discards the sound.
  for (int f = 0; f < 5; ++f) {
    frame_body_result r;
    frame_body(&r);
  }
  EXPECT_EQ(frame_fast, 1u);
  // Of the five frames just run, the fourth and fifth were accelerated, hence turbo_frames 2. The
  // sink was enabled before them, and it reports itself active now that frames accelerate.
  expect_rows({
      {"{\"cmd\":\"turbo_loads\",\"id\":6}",
       "{\"id\":6,\"ok\":true,\"enabled\":1,\"load_active\":1,\"game_started\":1,\"turbo_frames\":2}\n\n"},
      {"{\"cmd\":\"turbo_audio_sink\",\"id\":7}",
       fmt("{\"id\":7,\"ok\":true,\"enabled\":1,\"active\":1,\"discarded_spu_frames\":%llu}\n\n",
           static_cast<unsigned long long>(audio_drained_frames_get()))},
  });
  const u64 total = load_transition_count();
  ASSERT_EQ(total, 2u);  // loading began; acceleration began
  std::string edges = "{\"id\":8,\"ok\":true,\"total\":2,\"edges\":[\n";
  std::string newest = "{\"id\":9,\"ok\":true,\"total\":2,\"edges\":[\n";
  for (u64 q = 0; q < total; ++q) {
    load_accel_entry e{};
    ASSERT_TRUE(load_transition_entry(q, &e));
    // "load" is a fixed 1 because both transitions fall in a loading stretch. What differs is
    // "turbo": 0 for the first entry, 1 for the second.
    const std::string text =
        fmt("{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":1,\"turbo\":%u,\"load_run\":%u}\n",
            static_cast<unsigned long long>(q), e.host_frame, e.ticks_ms, e.reading_data, e.accelerated,
            e.loading_frames);
    edges += (q == 0 ? "" : ",") + text;
    // The request with count 0 is treated as count 1, so its reply lists the newest transition
    // alone, while the total stays 2.
    if (q == 1) newest += text;
    EXPECT_EQ(e.accelerated, q == 1 ? 1u : 0u);
  }
  // Switching off does not reset what was counted: turbo_frames stays at 2. The sink still reads
  // active 1 with enabled 0, as no frame has run since the request.
  expect_rows({
      {"{\"cmd\":\"load_transitions\",\"id\":8}", edges + "]}\n\n"},
      {"{\"cmd\":\"load_transitions\",\"id\":9,\"count\":0}", newest + "]}\n\n"},
      {"{\"cmd\":\"turbo_loads\",\"id\":10,\"n\":0}",
       "{\"id\":10,\"ok\":true,\"enabled\":0,\"load_active\":1,\"game_started\":1,\"turbo_frames\":2}\n\n"},
      {"{\"cmd\":\"turbo_audio_sink\",\"id\":11,\"n\":0}",
       fmt("{\"id\":11,\"ok\":true,\"enabled\":0,\"active\":1,\"discarded_spu_frames\":%llu}\n\n",
           static_cast<unsigned long long>(audio_drained_frames_get()))},
  });
  // These globals outlive the test, and the stub host and clock would otherwise stay in place for
  // whatever test runs next in this process.
  frame_body_reset();
  frame_settings = frame_body_settings{};
  frame_body_set_host_ops(nullptr);
  frame_pacer_set_ops(nullptr);
  exec_set_game_started(0);
  host_frame_count = 0;
}

}  // namespace
