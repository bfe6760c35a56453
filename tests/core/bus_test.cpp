// Memory map and bus: address classes, mirrors, cache isolation, write
// rules, peek, the BIOS load and its fatal lines, the console capture.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/game_rules.h"
#include "memory_fixture.h"

namespace {

using bus_test = memory_test;

// One row: optional store before the read, then one read and the counters.
struct map_case {
  // Becomes the test's name suffix, so it must be unique and hold just letters, digits and
  // underscores, as gtest requires.
  const char* name;
  bool expanded;       // 8 MiB mode
  // Because 0 means no store, a row can't test a store to address 0 in this form; use a mirror
  // such as 0x80000000.
  u32 store_addr;      // 0 = no store
  u32 store_value;
  u32 read_addr;
  u32 width;           // 4, 2 or 1
  // Half and byte reads are widened to 32 bits with zeros, so the upper bits here must be 0 for
  // them.
  u32 expect;
  u64 kseg2_reads;     // bus_kseg2_read_count after the read
  u64 kseg2_writes;    // bus_kseg2_write_count after the read
};

// Worked row, mirror_2m_half: 0x00600006 folds with the 2 MiB mask 0x1FFFFF to offset 6, the upper
// half of the little-endian word stored at 4, so 0x11223344 reads as 0x1122. The cache-control
// rows show that just the word access reaches the register: the half and byte reads at the same
// address give 0 and count as kseg2 reads.
const map_case k_map_cases[] = {
    {"mirror_2m_kseg0", false, 0x80000004, 0x11223344, 0x80200004, 4, 0x11223344, 0, 0},
    {"mirror_2m_kseg1", false, 0x80000004, 0x11223344, 0xA0600004, 4, 0x11223344, 0, 0},
    {"mirror_2m_half", false, 0x80000004, 0x11223344, 0x00600006, 2, 0x1122, 0, 0},
    {"mirror_8m_separate", true, 0x80000004, 0x11223344, 0x80200004, 4, 0, 0, 0},
    {"mirror_8m_upper", true, 0x80200004, 0x55667788, 0xA0200004, 4, 0x55667788, 0, 0},
    {"cache_control_word", false, 0xFFFE0130, 0x00000804, 0xFFFE0130, 4, 0x804, 0, 0},
    {"cache_control_half_is_kseg2", false, 0xFFFE0130, 0x00000804, 0xFFFE0130, 2, 0, 1, 0},
    {"cache_control_byte_is_kseg2", false, 0, 0, 0xFFFE0130, 1, 0, 1, 0},
    {"kseg2_read", false, 0, 0, 0xC0000000, 4, 0, 1, 0},
    {"kseg2_write_dropped", false, 0xFFFF0000, 0x1234, 0xFFFF0000, 4, 0, 1, 1},
    {"exp1_word_all_ones", false, 0, 0, 0x1F000000, 4, 0xFFFFFFFF, 0, 0},
    {"exp1_half_all_ones", false, 0x1F000002, 0x1234, 0x1F000002, 2, 0xFFFF, 0, 0},
    {"exp1_byte_all_ones", false, 0, 0, 0x9F7FFFFF, 1, 0xFF, 0, 0},
    {"above_ram_window_zero", false, 0x00800000, 0x1234, 0x80800000, 4, 0, 0, 0},
    {"scratchpad_kseg0", false, 0x1F800010, 0xCAFEF00D, 0x9F800010, 4, 0xCAFEF00D, 0, 0},
    {"scratchpad_byte", false, 0x1F8003FF, 0xAB, 0x1F8003FF, 1, 0xAB, 0, 0},
    {"bios_write_dropped", false, 0xBFC00000, 0x12345678, 0xBFC00000, 4, 0, 0, 0},
    {"unmapped_zero", false, 0x1F900000, 0x1234, 0x1F900000, 4, 0, 0, 0},
};

class bus_map_test : public memory_test, public ::testing::WithParamInterface<map_case> {};

TEST_P(bus_map_test, read_after_store) {
  const map_case& c = GetParam();
  // The size is only a request until memory is next set up, so it has to come before the reset. In
  // the other order mirror_8m_separate would still run with 2 MiB and read the mirrored word
  // instead of 0.
  bus_set_expanded_ram(c.expanded ? 1 : 0);
  bus_reset_memory();
  // The store is a full word whatever the row's width is; width selects the read alone.
  if (c.store_addr != 0) bus_write32(c.store_addr, c.store_value);
  u32 got = 0;
  if (c.width == 4) got = bus_read32(c.read_addr);
  else if (c.width == 2) got = bus_read16(c.read_addr);
  else got = bus_read8(c.read_addr);
  EXPECT_EQ(got, c.expect);
  EXPECT_EQ(bus_kseg2_read_count, c.kseg2_reads);
  EXPECT_EQ(bus_kseg2_write_count, c.kseg2_writes);
}

INSTANTIATE_TEST_SUITE_P(cases, bus_map_test, ::testing::ValuesIn(k_map_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(bus_test, raw_write_count_and_bios_image_unchanged) {
  // Set through the host array, since a bus store to this region is dropped and could not plant
  // the value.
  bus_bios_rom[0] = 0x5A;
  bus_write32(0xBFC00000, 0xFFFFFFFF);
  bus_write8(0x9FC00001, 0xFF);
  EXPECT_EQ(bus_read32(0xBFC00000), 0x5Au);
  // Dropped stores still count as raw writes: one word and one byte, through two different mirrors
  // of the image, make 2.
  EXPECT_EQ(bus_raw_write_count, 2u);
  EXPECT_EQ(bus_kseg2_write_count, 0u);
}

TEST_F(bus_test, small_arena_shadows_expansion_region) {
  EXPECT_EQ(bus_read32(0x1F000000), 0xFFFFFFFFu);
  // An ASSERT, because the addresses below rely on the first allocation starting exactly at the
  // region's base. The 16 bytes end at 0x1F000010, which therefore still reads as all ones.
  ASSERT_EQ(bus_arena_alloc_small(16, 0), 0x9F000000u);
  bus_write32(0x9F000000, 0xDEADBEEF);
  EXPECT_EQ(bus_read32(0x1F000000), 0xDEADBEEFu);
  EXPECT_EQ(bus_read32(0x1F000010), 0xFFFFFFFFu);  // past the used part
}

struct peek_case {
  u32 address;
  // 1 means the word was read and stored through the pointer; 0 means the peek was refused, and
  // then the row's value field is not used.
  int result;
  u32 value;
};

// A peek must not act like a read: RAM, scratchpad and BIOS words are given, while misaligned,
// kseg2, I/O and expansion addresses are refused instead of being accessed. 0x1F800400 is the
// first address past the 1 KiB scratchpad, and 0x801FFFFC is the last word of 2 MiB RAM.
TEST_F(bus_test, peek32_cases_without_side_effects) {
  bus_write32(0x80000010, 0x01020304);
  bus_write32(0x1F8003FC, 0xA5A5A5A5);
  bus_bios_rom[0x7FFFC] = 0x77;
  irq_status = 0x5;
  // Taken after the two setup stores, which count too, so that the check at the end measures the
  // peeks alone.
  const u64 writes = bus_raw_write_count;
  const peek_case cases[] = {
      {0x80000010, 1, 0x01020304}, {0x80200010, 1, 0x01020304},  // mirror
      {0x80000002, 0, 0},          {0x1F8003FC, 1, 0xA5A5A5A5},
      {0x1F800400, 0, 0},          {0xBFC7FFFC, 1, 0x77},
      {0xC0000000, 0, 0},          {0xFFFE0130, 0, 0},
      {0x1F801070, 0, 0},          {0x1F000000, 0, 0},
      {0x801FFFFC, 1, 0},
  };
  for (const auto& c : cases) {
    // A marker no row expects: if a refused peek wrote anything, even 0, the comparison below
    // would show it.
    u32 v = 0xEEEEEEEE;
    EXPECT_EQ(bus_peek32(c.address, &v), c.result) << std::hex << c.address;
    if (c.result) EXPECT_EQ(v, c.value) << std::hex << c.address;
    else EXPECT_EQ(v, 0xEEEEEEEEu) << std::hex << c.address;
  }
  // A null pointer is allowed and just asks whether the address can be peeked.
  EXPECT_EQ(bus_peek32(0x80000010, nullptr), 1);
  EXPECT_EQ(bus_raw_write_count, writes);
  EXPECT_EQ(bus_kseg2_read_count, 0u);
  EXPECT_EQ(bus_io_access_count, 0u);
  EXPECT_EQ(irq_status, 0x5u);
}

TEST_F(bus_test, cache_isolation_keeps_ram_and_mirrors_scratchpad) {
  u32 sr = 0x10000;
  bus_write32(0x80001000, 0x11111111);
  // The bus reads the status register through this pointer, so the later assignment to sr changes
  // its behaviour without another call. Bit 16, 0x10000, is the isolate-cache bit.
  bus_set_status_reg_ptr(&sr);
  EXPECT_EQ(bus_status_reg(), 0x10000u);

  bus_cache_control = 0x80;
  bus_write32(0x80001404, 0xAABBCCDD);
  EXPECT_EQ(bus_read32(0x80001404 & ~0u), 0u);  // RAM word untouched
  EXPECT_EQ(bus_read32(0x1F800004), 0xAABBCCDDu);  // 0x1404 & 0x3FF = 4

  bus_write16(0x80001000, 0x2222);
  EXPECT_EQ(bus_read32(0x80001000), 0x11111111u);
  EXPECT_EQ(bus_read16(0x1F800000), 0x2222u);

  bus_cache_control = 0x81;  // bit 0 set: no scratchpad mirror
  bus_write8(0x80001008, 0x99);
  // Offset 8 was not touched by the earlier mirrored stores, which went to offsets 4 and 0, so 0
  // proves that this one was not mirrored.
  EXPECT_EQ(bus_read8(0x1F800008), 0u);

  // An isolated word store to the cache-control address goes to the cache.
  bus_write32(0xFFFE0130, 0x0);
  // Had the store reached the register, it would now hold 0.
  EXPECT_EQ(bus_cache_control, 0x81u);

  bus_host_write32(0x80001000, 0x33333333);  // host writes pass isolation
  EXPECT_EQ(bus_read32(0x80001000), 0x33333333u);
  EXPECT_EQ(bus_host_write_depth, 0);

  dma_access_depth = 1;  // device accesses pass isolation
  bus_write32(0x80001004, 0x44444444);
  // Must go back to 0 before the last step. Left at 1, the final store would pass as a device
  // access and say nothing about the cleared status bit.
  dma_access_depth = 0;
  EXPECT_EQ(bus_read32(0x80001004), 0x44444444u);

  sr = 0;
  bus_write32(0x80001000, 0x55555555);
  EXPECT_EQ(bus_read32(0x80001000), 0x55555555u);
}

// The game's store rules and watched word, in a run of that game.
class bus_game_rules_test : public memory_test {
 protected:
  // The base fixture is set up first and the rules are selected on top of it; TearDown undoes this
  // in reverse, so that the selection does not carry over into later tests.
  void SetUp() override {
    memory_test::SetUp();
    game_rules_select(GAME_RULES_ID);
  }
  void TearDown() override {
    game_rules_select(nullptr);
    memory_test::TearDown();
  }
};

// After the game has started, word stores to RAM word 0 are dropped when they come from one of two
// exact store addresses. The second case writes through 0x00000000, so the rule has to match the
// folded address and not one spelling of it. A store from 4 bytes further on, 0x80012438, goes
// through.
TEST_F(bus_game_rules_test, game_store_rule_drops_word_zero) {
  bus_write32(0x80000000, 0xABCD0000);
  exec_set_game_started(1);
  exec_store_pc = 0x80012434;
  bus_write32(0x80000000, 0x12345678);
  EXPECT_EQ(bus_read32(0x80000000), 0xABCD0000u);
  exec_store_pc = 0xBFC05164;
  bus_write32(0x00000000, 0x12345678);
  EXPECT_EQ(bus_read32(0x80000000), 0xABCD0000u);
  bus_write16(0x80000000, 0x5678);  // only word stores follow the rules
  // The low half was replaced and the high half kept, so the halfword store did land.
  EXPECT_EQ(bus_read32(0x80000000), 0xABCD5678u);
  exec_store_pc = 0x80012438;
  bus_write32(0x80000000, 0x1);
  EXPECT_EQ(bus_read32(0x80000000), 0x1u);
}

TEST_F(bus_game_rules_test, game_store_rules_wait_for_game_start) {
  exec_store_pc = 0x80012434;
  bus_write32(0x80000000, 0x12345678);
  EXPECT_EQ(bus_read32(0x80000000), 0x12345678u);
}

TEST_F(bus_game_rules_test, watched_word_store_is_noted) {
  bus_write32(0x80079D44, 0x100);
  EXPECT_EQ(bus_note_write_seq, 0u);  // game not started
  exec_set_game_started(1);
  exec_store_pc = 0x80040000;
  bus_write32(0x80079D44, 0x200);
  ASSERT_EQ(bus_note_write_seq, 1u);
  const bus_note_write_entry& e = bus_note_write_ring[0];
  // The store made before the game started went unnoted but still reached RAM, which is why it
  // shows up as the old value.
  EXPECT_EQ(e.old_value, 0x100u);
  EXPECT_EQ(e.new_value, 0x200u);
  EXPECT_EQ(e.store_pc, 0x80040000u);
  // All ones is what a store made outside any DMA transfer records as its channel.
  EXPECT_EQ(e.dma_channel, 0xFFFFFFFFu);
  EXPECT_EQ(bus_read32(0x80079D44), 0x200u);
}

// A run of another game (or of no configured game) keeps every store and
// notes none: the rules are data of the one game.
TEST_F(bus_test, game_rules_off_for_other_games) {
  // The id must match exactly: a change of case or a trailing space is enough to select no rules.
  for (const char* id : {static_cast<const char*>(nullptr), "", "TARNWICK_DEMO", "sles-99173", "SLES-99173 "}) {
    EXPECT_EQ(game_rules_select(id), 0) << (id ? id : "(none)");
    // Both words are seeded again on each pass while the game is not started; the reset of that
    // flag at the end of the loop body keeps this true for the next id.
    bus_write32(0x80000000, 0xABCD0000);
    bus_write32(0x80079D44, 0x100);
    exec_set_game_started(1);
    exec_store_pc = 0x80012434;
    bus_write32(0x80000000, 0x12345678);
    EXPECT_EQ(bus_read32(0x80000000), 0x12345678u);
    bus_write32(0x80079D44, 0x200);
    EXPECT_EQ(bus_note_write_seq, 0u);
    EXPECT_FALSE(game_rules_netplay_hold_pc(0x8006CD54u));
    exec_set_game_started(0);
  }
  EXPECT_EQ(game_rules_select(GAME_RULES_ID), 1);
  EXPECT_TRUE(game_rules_netplay_hold_pc(0x8006CD54u));
  EXPECT_TRUE(game_rules_netplay_hold_pc(0x800768C8u));
  EXPECT_FALSE(game_rules_netplay_hold_pc(0x8006CD58u));
  game_rules_select(nullptr);
}

// The notes get sequence numbers 0 to 32. Number 32 goes to slot 32 % 32 = 0 and replaces the
// oldest, while slot 1 still holds number 1.
TEST_F(bus_test, note_write_ring_wraps_at_32) {
  for (u32 i = 0; i < 33; ++i) bus_note_write(i, i + 1);
  EXPECT_EQ(bus_note_write_seq, 33u);
  EXPECT_EQ(bus_note_write_ring[0].sequence, 32u);
  EXPECT_EQ(bus_note_write_ring[0].old_value, 32u);
  EXPECT_EQ(bus_note_write_ring[1].sequence, 1u);
}

// A misaligned access at the last byte of the RAM window stays inside the
// host buffer; in bounds the bytes come from consecutive offsets.
TEST_F(bus_test, misaligned_access_at_ram_end_stays_in_buffer) {
  // A word access at the last byte reaches 3 bytes further, so a smaller pad would let it leave
  // the buffer.
  static_assert(BUS_BUFFER_PAD >= 3);
  bus_set_expanded_ram(1);
  bus_reset_memory();
  bus_write8(0x807FFFFF, 0xDD);
  EXPECT_EQ(bus_read32(0x807FFFFF), 0xDDu);
  EXPECT_EQ(bus_read16(0x807FFFFF), 0xDDu);
  bus_write32(0x807FFFFF, 0x44332211);
  EXPECT_EQ(bus_read8(0x807FFFFF), 0x11u);
  EXPECT_EQ(bus_read32(0x807FFFFF), 0x44332211u);
  EXPECT_EQ(bus_read32(0x80000000), 0u);  // no wrap into RAM start
  // 2 MiB: the expected result, bytes at consecutive folded offsets.
  bus_set_expanded_ram(0);
  bus_reset_memory();
  bus_write8(0x801FFFFE, 0x01);
  bus_write8(0x801FFFFF, 0x02);
  EXPECT_EQ(bus_read16(0x801FFFFE), 0x0201u);
  EXPECT_EQ(bus_read32(0x801FFFFE), 0x0201u);
  // Scratchpad's last byte.
  bus_write32(0x1F8003FF, 0xA1B2C3D4);
  EXPECT_EQ(bus_read32(0x1F8003FF), 0xA1B2C3D4u);
  // The low byte, 0xD4, is the one that lies inside the scratchpad; the other three fall in the
  // padding.
  EXPECT_EQ(bus_read8(0x1F8003FF), 0xD4u);
}

TEST_F(bus_test, hooked_write_calls_observer_first) {
  static u32 seen_addr, seen_value, ram_at_call;
  // Statics keep their values when the test is repeated in one process, so they are cleared on
  // each run. The observer captures nothing and reports through them.
  seen_addr = seen_value = ram_at_call = 0;
  bus_write_observer = [](u32 a, u32 v) {
    seen_addr = a;
    seen_value = v;
    ram_at_call = bus_read32(0x80000100);
  };
  bus_write32(0x80000100, 0x77);
  bus_write_observer = nullptr;
  EXPECT_EQ(seen_addr, 0x80000100u);
  EXPECT_EQ(seen_value, 0x77u);
  // The observer read the target word and still saw the old 0, so it runs before the store lands.
  EXPECT_EQ(ram_at_call, 0u);
  EXPECT_EQ(bus_read32(0x80000100), 0x77u);
}

TEST_F(bus_test, clear_low_words_and_ram_size) {
  for (u32 a = 0; a < 20; a += 4) bus_write32(a, 0xFFFFFFFF);
  bus_clear_low_words();
  EXPECT_EQ(bus_read32(0xC), 0u);
  // The clear covers the words at 0x0 to 0xC and stops before 0x10, the fifth word filled above.
  EXPECT_EQ(bus_read32(0x10), 0xFFFFFFFFu);
  EXPECT_EQ(bus_ram_size(), 0x200000u);
  EXPECT_EQ(bus_ram_is_expanded(), 0);
  EXPECT_EQ(bus_set_expanded_ram(1), 1);
  EXPECT_EQ(bus_ram_size(), 0x200000u);  // only at the next load
  bus_apply_ram_size();
  EXPECT_EQ(bus_ram_size(), 0x800000u);
  // The mask is the size minus one, which works for folding addresses because both sizes are
  // powers of two.
  EXPECT_EQ(bus_ram_mask, 0x7FFFFFu);
  EXPECT_EQ(bus_ram_is_expanded(), 1);
  bus_clear_expanded_ram();
  bus_apply_ram_size();
  EXPECT_EQ(bus_ram_mask, 0x1FFFFFu);
}

TEST_F(bus_test, tty_read_returns_last_characters) {
  for (u32 i = 0; i < 70000; ++i) bus_tty_putc(static_cast<char>('a' + i % 26));
  u8 buf[16] = {};
  u64 total = 0;
  EXPECT_EQ(bus_tty_read(buf, 10, &total), 10u);
  EXPECT_EQ(total, 70000u);
  // The newest characters come back oldest first: buf[0] is character 69990, and 69990 % 26 = 24
  // gives 'y'.
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(buf[i], 'a' + (69990 + i) % 26);
  // A null buffer returns how many characters could be read: the log keeps the last 65536 of the
  // 70000, though the total counts them all.
  EXPECT_EQ(bus_tty_read(nullptr, 100000, nullptr), 65536u);
  bus_tty_clear();
  EXPECT_EQ(bus_tty_read(buf, 10, &total), 0u);
}

// ---- BIOS load ----

std::string temp_path(const char* stem) {
  // The process id keeps test processes running at the same time from sharing a file.
  return (std::filesystem::temp_directory_path() /
          (std::string("tw_memory_") + stem + "_" + std::to_string(getpid())))
      .string();
}

std::string write_file(const char* stem, std::size_t size) {
  const std::string path = temp_path(stem);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<u8> bytes(size);
  // Byte i is i * 7 + 1 cut to 8 bits. long_file_loads_first_image_bytes computes the same formula
  // again, so the two must change together.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(i * 7 + 1);
  std::fwrite(bytes.data(), 1, size, f);
  std::fclose(f);
  return path;
}

TEST(bus_bios_death, short_file_reports_its_size) {
  // One byte short of the 512 KiB image, the closest size that must be refused. EXPECT_EXIT runs
  // the load in a child process, so its exit does not end the test run.
  const std::string path = write_file("short", 524287);
  EXPECT_EXIT(bus_load_bios(path.c_str()), ::testing::ExitedWithCode(1),
              "^FATAL: BIOS file .*tw_memory_short_[0-9]+ is 524287 bytes \\(expected 524288\\)\n$");
  std::remove(path.c_str());
}

TEST(bus_bios_death, missing_file_cannot_open) {
  EXPECT_EXIT(bus_load_bios("/nonexistent/tw_bios.bin"), ::testing::ExitedWithCode(1),
              "^FATAL: cannot open BIOS file: /nonexistent/tw_bios.bin\n$");
}

// On Linux, opening a directory for reading can succeed and fail only at the first read, so this
// case checks that it still ends with the cannot-open message.
TEST(bus_bios_death, directory_cannot_open) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  EXPECT_EXIT(bus_load_bios(dir.c_str()), ::testing::ExitedWithCode(1),
              "^FATAL: cannot open BIOS file: ");
}

TEST_F(bus_test, long_file_loads_first_image_bytes) {
  const std::string path = write_file("long", 524289);
  // Leaves old values in RAM, the scratchpad and two registers, so the checks after the load can
  // tell what it clears from what it keeps.
  bus_write32(0x80000040, 0x1234);
  bus_write32(0x1F800000, 0x1234);
  irq_mask = 0x7FF;
  bus_cache_control = 0x80;
  bus_load_bios(path.c_str());
  std::remove(path.c_str());
  u32 sum = 0;
  for (u32 i = 0; i < 524288; i += 4) {
    u32 w = 0;
    // Builds each word little-endian: the first four bytes 1, 8, 15, 22 give 0x160F0801. The sum
    // wraps at 32 bits.
    for (u32 k = 0; k < 4; ++k) w |= static_cast<u32>(static_cast<u8>((i + k) * 7 + 1)) << (8 * k);
    sum += w;
  }
  EXPECT_EQ(bus_bios_word_sum(), sum);
  EXPECT_EQ(bus_read8(0xBFC7FFFF), static_cast<u8>(524287 * 7 + 1));
  // The extra byte in the file is 1 by the formula, so 0 here shows it was not copied.
  EXPECT_EQ(bus_bios_rom[524288], 0u);  // the 524,289th byte is ignored
  EXPECT_EQ(bus_read32(0x80000040), 0u);
  EXPECT_EQ(bus_read32(0x1F800000), 0u);
  EXPECT_EQ(irq_mask, 0u);
  EXPECT_EQ(bus_cache_control, 0x80u);  // not reset by the load
}

}  // namespace
