// Data shards: capture through the bus hooks (inputs only for bytes read
// before written, I/O poisons), replay chosen by a0..a3 and held to its
// inputs, the switch, the statistics text, the ".dss" layout against a
// model of the format, and every malformed file refused whole.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "native/datashard.h"
#include "platform/hash.h"
#include "shard_kit.h"
#include "tests/support/scratch_dir.h"

namespace {

// Drives the data shard recorder through small guest calls made by hand, then inspects what was
// stored or replayed. Most tests go through the fixture's call(): the first run finds no match,
// executes its body through the bus and closes a capture; a later run with the same arguments and
// input bytes is answered by the enter hook alone. Captures, counters and bus memory are shared
// global state, so the fixture resets them around every test. The file format tests compare the
// encoder and decoder with a fixed byte string, damage that string word by word, and reload shards
// from a scratch directory.
constexpr u32 k_key = 0x80012340u;
// The input and output words lie 0x100 apart, so they never overlap. In a shard they appear as
// offsets 0x10100 and 0x10000, without the 0x80000000 segment bits.
constexpr u32 k_in = 0x80010100u, k_out = 0x80010000u;

class datashard : public ::testing::Test {
 protected:
  // Kept across every call() of one test, so a0 stays as last set and a repeated call matches its
  // earlier capture; gtest builds a new fixture for each test.
  cpu_state ctx{};
  void SetUp() override {
    shard_kit::reset_all();
    datashard_reset();
    datashard_set_enabled(true);
    ctx.gpr[4] = 1;
    ctx.gpr[29] = 0x801FFF00u;
    ctx.gpr[31] = 0x80020008u;
  }
  void TearDown() override {
    datashard_reset();
    shard_kit::reset_all();
  }
  // The call under test: reads k_in, writes k_out = in + a0, reads k_out
  // back, v0 = the sum, 100 cycles.
  int call() {
    // A result of 1 means the call was already replayed, so the body must be skipped. 0 means the
    // body has to run, whether a capture was armed or the feature is off.
    if (datashard_enter(&ctx, k_key) == 1) return 1;
    const u32 in = bus_read32(k_in);
    bus_write32(k_out, in + ctx.gpr[4]);
    // v0 must be set before the capture closes, because the shard keeps the registers as they
    // stand at return.
    ctx.gpr[2] = bus_read32(k_out);
    clock_add(100);
    ctx.pc = ctx.gpr[31];
    datashard_capture_close(&ctx);
    return 0;
  }
};

// The raw write seeds the input before the capture opens. Inside the call k_out is written first
// and read afterwards, so its bytes depend on nothing outside the call and only k_in becomes a
// read range: 41 goes in, 41 + 1 = 42 comes out.
TEST_F(datashard, a_byte_read_after_its_write_is_only_an_output) {
  bus_write32_raw(k_in, 41);
  ASSERT_EQ(call(), 0);
  const auto shards = datashard_find(k_key);
  ASSERT_EQ(shards.size(), 1u);
  const datashard_shard& s = *shards[0];
  ASSERT_EQ(s.reads.size(), 1u);
  EXPECT_EQ(s.reads[0].offset, 0x10100u);
  EXPECT_EQ(s.reads[0].length, 4u);
  EXPECT_EQ(s.read_data, (std::vector<u8>{41, 0, 0, 0}));
  ASSERT_EQ(s.writes.size(), 1u);
  EXPECT_EQ(s.writes[0].offset, 0x10000u);
  EXPECT_EQ(s.write_data, (std::vector<u8>{42, 0, 0, 0}));
  EXPECT_EQ(s.state[1], 42u) << "v0 (r2) at return";
  EXPECT_EQ(s.cycles, 100u);
  EXPECT_EQ(s.read_crc, util_crc32(s.read_data.data(), 4));
  EXPECT_EQ(datashard_stats_read().captures_ok, 1u);
}

TEST_F(datashard, replay_restores_writes_registers_and_cycles) {
  bus_write32_raw(k_in, 41);
  ASSERT_EQ(call(), 0);
  // Clearing the output, v0 and pc makes the checks below prove something: since a replay skips
  // the body of call(), 42 and the return address can only come from the shard.
  bus_write32_raw(k_out, 0);
  ctx.gpr[2] = 0;
  ctx.pc = 0;
  const u64 before = clock_now();
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(bus_read32(k_out), 42u);
  EXPECT_EQ(ctx.gpr[2], 42u);
  EXPECT_EQ(ctx.pc, ctx.gpr[31]);
  EXPECT_GE(clock_now() - before, 100u);
  const datashard_stats& st = datashard_stats_read();
  EXPECT_EQ(st.replays, 1u);
  EXPECT_EQ(st.bytes_replayed, 4u);
  EXPECT_EQ(st.cycles_credited, 100u);
}

// The arguments still match, but the stored input is 41 and memory now holds 50. The body
// therefore runs, gives 50 + 1 = 51, and its capture is kept beside the first, leaving two shards
// for the key.
TEST_F(datashard, a_changed_input_is_not_replayed_and_counts_a_verification_failure) {
  bus_write32_raw(k_in, 41);
  ASSERT_EQ(call(), 0);
  bus_write32_raw(k_in, 50);
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(bus_read32(k_out), 51u);
  EXPECT_EQ(datashard_stats_read().verify_fail, 1u);
  EXPECT_EQ(datashard_find(k_key).size(), 2u);
}

// Both captures read the same input, 10, so only a0 tells them apart: the outputs are 11 and 15. A
// shard passed over because its a0 differs does not count as a verification failure.
TEST_F(datashard, two_shards_of_one_key_are_chosen_by_a0) {
  bus_write32_raw(k_in, 10);
  ctx.gpr[4] = 1;
  ASSERT_EQ(call(), 0);
  ctx.gpr[4] = 5;
  ASSERT_EQ(call(), 0);
  ASSERT_EQ(datashard_find(k_key).size(), 2u);
  for (u32 a0 : {1u, 5u}) {
    bus_write32_raw(k_out, 0);
    ctx.gpr[4] = a0;
    EXPECT_EQ(call(), 1) << a0;
    EXPECT_EQ(bus_read32(k_out), 10u + a0);
  }
  EXPECT_EQ(datashard_stats_read().verify_fail, 0u);
}

TEST_F(datashard, poisons_table) {
  // Each action runs between enter and close. The reset at the top of every turn brings the
  // counters back to zero, so each case expects exactly one poisoned capture under its own cause,
  // charged to the key that was being recorded.
  const struct {
    const char* name;
    void (*inside)(cpu_state*);
    datashard_poison_cause cause;
  } cases[] = {
      {"GPUSTAT read", [](cpu_state*) { (void)bus_read32(0x1F801814u); }, DATASHARD_POISON_MMIO},
      {"device write", [](cpu_state*) { datashard_poison_dma(); }, DATASHARD_POISON_DMA},
      {"thread switch", [](cpu_state*) { datashard_poison_thread(); }, DATASHARD_POISON_THREAD},
      {"recursion", [](cpu_state* c) { (void)datashard_enter(c, k_key); }, DATASHARD_POISON_STALE},
      {"another context",
       [](cpu_state*) {
         // A second register file entering while the first is being recorded spoils the capture
         // even though the key differs; the nested call from the same context further down does
         // not.
         cpu_state other{};
         (void)datashard_enter(&other, 0x80030000u);
       },
       DATASHARD_POISON_STALE},
  };
  for (const auto& c : cases) {
    datashard_reset();
    datashard_set_enabled(true);
    ASSERT_EQ(datashard_enter(&ctx, k_key), 0);
    (void)bus_read32(k_in);
    c.inside(&ctx);
    datashard_capture_close(&ctx);
    EXPECT_TRUE(datashard_find(k_key).empty()) << c.name;
    const datashard_stats& st = datashard_stats_read();
    EXPECT_EQ(st.captures_poisoned, 1u) << c.name;
    EXPECT_EQ(st.poison[c.cause], 1u) << c.name;
    EXPECT_EQ(st.last_poison_key, k_key) << c.name;
  }
  // A nested call of another function from the armed context runs as is.
  datashard_reset();
  datashard_set_enabled(true);
  // The inner enter returns 0, so the inner function would simply execute as part of the outer
  // capture, which still closes as one good shard.
  ASSERT_EQ(datashard_enter(&ctx, k_key), 0);
  EXPECT_EQ(datashard_enter(&ctx, 0x80030000u), 0);
  datashard_capture_close(&ctx);
  EXPECT_EQ(datashard_stats_read().captures_poisoned, 0u);
  EXPECT_EQ(datashard_find(k_key).size(), 1u);
}

// Scratchpad address 0x1F800010 maps to 0x800000 + 0x10. The write at 0x1F8003FE covers the last
// two bytes of the 1 KB scratchpad, ending exactly at 0x800400. The BIOS read neither adds a range
// nor poisons the capture.
TEST_F(datashard, scratchpad_bytes_use_the_index_above_ram_and_bios_reads_are_ignored) {
  ASSERT_EQ(datashard_enter(&ctx, k_key), 0);
  (void)bus_read16(0x1F800010u);
  (void)bus_read32(0xBFC00000u);
  bus_write16(0x1F8003FEu, 7);
  datashard_capture_close(&ctx);
  const auto shards = datashard_find(k_key);
  ASSERT_EQ(shards.size(), 1u);
  ASSERT_EQ(shards[0]->reads.size(), 1u);
  EXPECT_EQ(shards[0]->reads[0].offset, 0x800010u);
  EXPECT_EQ(shards[0]->reads[0].length, 2u);
  ASSERT_EQ(shards[0]->writes.size(), 1u);
  EXPECT_EQ(shards[0]->writes[0].offset, 0x8003FEu);
}

TEST_F(datashard, with_the_switch_off_nothing_happens) {
  datashard_set_enabled(false);
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(call(), 0);
  const datashard_stats& st = datashard_stats_read();
  EXPECT_EQ(st.enters, 0u);
  EXPECT_EQ(st.captures_armed, 0u);
  EXPECT_EQ(st.shards, 0u);
  // Calling the read hook directly with no capture open must leave nothing behind.
  datashard_note_read(k_in, 4);
  EXPECT_TRUE(datashard_find(k_key).empty());
  char buf[1024];
  datashard_stats_json(buf, sizeof buf);
  EXPECT_EQ(std::string(buf),
            "\"enabled\":0,\"enters\":0,\"replays\":0,\"captures_armed\":0,\"captures_ok\":0,"
            "\"captures_poisoned\":0,\"verify_fail\":0,\"shards\":0,\"bytes_replayed\":0,\"cyc_credited\":0,"
            "\"recording\":0,\"last_key\":\"0x00000000\",\"last_poison_key\":\"0x00000000\",\"poison_mmio\":0,"
            "\"poison_dma\":0,\"poison_thread\":0,\"poison_budget\":0,\"poison_stale\":0");
}

// The ".dss" bytes of one shard as a model of the format (Python's struct,
// little-endian, no padding) lays them out.
const char k_golden_hex[] =
    "50445331402301809a7856341200000002000000010000000600000003000000a0000000a1000000a2000000a3000000"
    "000100000101000002010000030100000401000005010000060100000701000008010000090100000a0100000b010000"
    "0c0100000d0100000e0100000f010000100100001101000012010000000101000400000010008000020000000102030405"
    "060000010003000000070809";

// Turns two hex digits at a time into one byte. The string needs an even number of digits, or the
// step of two would jump over its terminator.
std::vector<u8> golden() {
  std::vector<u8> b;
  for (std::size_t i = 0; k_golden_hex[i] != 0; i += 2)
    b.push_back(static_cast<u8>(std::stoi(std::string(k_golden_hex + i, 2), nullptr, 16)));
  return b;
}

datashard_shard golden_shard() {
  datashard_shard s;
  s.key = k_key;
  // Wider than 32 bits, so the upper half of the cycle field is exercised as well.
  s.cycles = 0x123456789Aull;
  s.id[0] = 0xA0;
  s.id[1] = 0xA1;
  s.id[2] = 0xA2;
  s.id[3] = 0xA3;
  // Every state word gets a different value, so a swapped or skipped word would change the encoded
  // bytes.
  for (u32 i = 0; i < DATASHARD_STATE_WORDS; ++i) s.state[i] = 0x100 + i;
  // The range lengths must add up to the size of the data that follows: 4 + 2 = 6 bytes read, 3
  // bytes written.
  s.reads = {{0x10100, 4}, {0x800010, 2}};
  s.read_data = {1, 2, 3, 4, 5, 6};
  s.writes = {{0x10000, 3}};
  s.write_data = {7, 8, 9};
  return s;
}

TEST_F(datashard, file_layout_matches_the_golden_bytes_and_reads_back) {
  const std::vector<u8> bytes = datashard_encode(golden_shard());
  EXPECT_EQ(bytes, golden());
  EXPECT_EQ(bytes.size(), 157u);
  datashard_shard back;
  std::string why;
  ASSERT_TRUE(datashard_decode(bytes.data(), bytes.size(), &back, &why)) << why;
  // Encoding the decoded shard again compares all stored fields at once.
  EXPECT_EQ(datashard_encode(back), bytes);
  EXPECT_EQ(datashard_file_name("/d", 0x80012340u, 0xDEADBEEFu), "/d/80012340_DEADBEEF.dss");
}

// Overwrites four bytes in little-endian order, so 0x8003FF becomes FF 03 80 00. The caller must
// keep at + 4 within the vector.
void put32(std::vector<u8>* b, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<u8>(v >> (8 * i));
}

TEST_F(datashard, malformed_files_are_refused_whole) {
  // The file is 157 bytes: a 124-byte header, two read ranges (16), read data (6), one write range
  // (8) and write data (3). The first read range thus starts at 124 and the write range at 146.
  const std::size_t r0 = DATASHARD_HEADER_BYTES, w0 = r0 + 16 + 6;
  // Each reason also pins the order of checks. A read data length of 5 leaves one byte over and is
  // reported as trailing bytes, not as a mismatch with the ranges. Two values probe 32-bit
  // overflow: offset 0xFFFFFFFC plus length 4 wraps to 0, and 0x20000000 ranges of 8 bytes each
  // also wrap to 0.
  const struct {
    const char* name;
    std::size_t at;  // word to replace (SIZE_MAX: cut the file to `value` bytes)
    u32 value;
    const char* reason;
  } cases[] = {
      {"magic", 0, 0x31534451u, "not a data shard (magic)"},
      {"read range past the scratchpad", r0 + 8, 0x8003FFu, "a read range lies outside RAM and scratchpad"},
      {"read range wraps", r0, 0xFFFFFFFCu, "a read range lies outside RAM and scratchpad"},
      {"read length beyond the index space", r0 + 4, 0x900000u, "a read range lies outside RAM and scratchpad"},
      {"empty read range", r0 + 12, 0, "a read range lies outside RAM and scratchpad"},
      {"write range beyond", w0, 0x800400u, "a write range lies outside RAM and scratchpad"},
      {"read data length too long", 24, 7, "counts or lengths run past the end of the file"},
      {"read data length short", 24, 5, "bytes after the last write range"},
      {"read count huge", 16, 0x20000000u, "counts or lengths run past the end of the file"},
      {"write data length vs ranges", 28, 4, "counts or lengths run past the end of the file"},
      {"short", SIZE_MAX, 100, "shorter than its header"},
      {"cut", SIZE_MAX, 150, "counts or lengths run past the end of the file"},
  };
  for (const auto& c : cases) {
    std::vector<u8> b = golden();
    if (c.at == SIZE_MAX)
      b.resize(c.value);
    else
      put32(&b, c.at, c.value);
    datashard_shard out = golden_shard();
    // A marker unlike the golden key, so a decoder that filled the output before finding the error
    // would be caught.
    out.key = 7;
    std::string why;
    EXPECT_FALSE(datashard_decode(b.data(), b.size(), &out, &why)) << c.name;
    EXPECT_EQ(why, c.reason) << c.name;
    EXPECT_EQ(out.key, 7u) << c.name << ": the output is untouched";
  }
  // A read length whose range sum disagrees with its data length.
  std::vector<u8> b = golden();
  // The file size still agrees with the header here, so only the comparison of 3 + 2 against 6 can
  // refuse it.
  put32(&b, r0 + 4, 3);  // first read range 3 bytes: ranges sum 5, data 6
  std::string why;
  datashard_shard out;
  EXPECT_FALSE(datashard_decode(b.data(), b.size(), &out, &why));
  EXPECT_EQ(why, "read data length differs from its ranges");
}

// Gives bare names in directory order, which is unspecified, and an empty list when the directory
// cannot be opened.
std::vector<std::string> dss_files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find(".dss") != std::string::npos) out.emplace_back(e->d_name);
    closedir(d);
  }
  return out;
}

TEST_F(datashard, shards_persist_as_files_and_a_bad_file_is_refused_with_a_line) {
  tw_test::scratch_dir root("datashard");
  datashard_dir_init(root.path().c_str(), "GAME");
  ASSERT_EQ(datashard_dir(), root.path().string() + "/GAME/datashards");
  bus_write32_raw(k_in, 41);
  // The shard must be on disk by the time the call returns, since the directory is listed straight
  // after.
  ASSERT_EQ(call(), 0);
  const auto files = dss_files(datashard_dir());
  ASSERT_EQ(files.size(), 1u);
  const u32 crc = util_crc32(std::vector<u8>{41, 0, 0, 0}.data(), 4);
  char want[32];
  std::snprintf(want, sizeof want, "%08X_%08X.dss", k_key, crc);
  EXPECT_EQ(files[0], want);
  // An out-of-range file of the same key beside it.
  std::vector<u8> bad = golden();
  // The key stays intact and the name starts with it, so the loader considers this file for the
  // same function and refuses it for its range alone.
  put32(&bad, DATASHARD_HEADER_BYTES, 0x7FFFFFF0u);
  const std::string bad_path = datashard_dir() + "/80012340_00000001.dss";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the loader opens it.
  std::ofstream(bad_path, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), bad.size());
  // A fresh process: nothing in memory, the files on disk.
  datashard_reset();
  datashard_dir_init(root.path().c_str(), "GAME");
  datashard_set_enabled(true);
  // The input word still holds 41 from before the reset, so the good file matches, and the 42
  // checked below has to come from its replay.
  bus_write32_raw(k_out, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(call(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tarnwick: data shard " + bad_path + " refused: a read range lies outside RAM and scratchpad\n");
  EXPECT_EQ(bus_read32(k_out), 42u);
  EXPECT_EQ(datashard_find(k_key).size(), 1u);
}

TEST_F(datashard, the_dir_is_left_unset_for_an_over_long_path) {
  datashard_dir_init(std::string(1100, 'a').c_str(), "G");
  EXPECT_TRUE(datashard_dir().empty());
  datashard_dir_init("", "G");
  EXPECT_TRUE(datashard_dir().empty());
}

}  // namespace
