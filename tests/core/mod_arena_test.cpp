// Mod memory arenas: allocation and alignment, mapping through the bus, the
// save-state section, the hash and the large-arena address helpers.
#include <vector>

#include "memory_fixture.h"

namespace {

using mod_arena_test = memory_test;

// One allocation in order and its expected result.
struct alloc_step {
  bool small;
  u32 length;
  u32 alignment;
  u32 expect;     // guest address, 0 = refused
  u32 used_after; // used length of that arena afterwards
};

TEST_F(mod_arena_test, allocation_sequence) {
  const alloc_step steps[] = {
      {true, 10, 16, 0x9F000000, 10},
      {true, 4, 16, 0x9F000010, 0x14},
      {true, 4, 3, 0, 0x14},           // not a power of two
      {true, 4, 8192, 0, 0x14},        // above 4,096
      {true, 0, 4, 0, 0x14},           // zero length
      {true, 3, 0, 0x9F000014, 0x17},  // alignment 0 packs
      {true, 1, 4096, 0x9F001000, 0x1001},
      {true, 0x100000 - 0x1001, 1, 0x9F001001, 0x100000},  // exactly the rest
      {true, 1, 0, 0, 0x100000},       // one byte more
      {false, 16, 0, 0x80800000, 16},
      {false, 0x800000 - 16 + 1, 1, 0, 16},
      {false, 0x800000 - 16, 1, 0x80800010, 0x800000},
  };
  for (const auto& s : steps) {
    const u32 got = s.small ? bus_arena_alloc_small(s.length, s.alignment)
                            : bus_arena_alloc_large(s.length, s.alignment);
    EXPECT_EQ(got, s.expect) << s.length << " / " << s.alignment;
    EXPECT_EQ(s.small ? bus_arena_small_len : bus_arena_large_len, s.used_after);
  }
}

TEST_F(mod_arena_test, allocation_zeroes_and_maps_only_used_part) {
  bus_arena_large[0] = 0xFF;  // left over from an earlier use
  ASSERT_EQ(bus_arena_alloc_large(16, 0), 0x80800000u);
  EXPECT_EQ(bus_read32(0x80800000), 0u);
  bus_write32(0x00800000, 0xAABBCCDD);
  EXPECT_EQ(bus_read32(0xA0800000), 0xAABBCCDDu);
  bus_write32(0x80800010, 0x1234);  // outside the used part: dropped
  EXPECT_EQ(bus_read32(0x80800010), 0u);
  EXPECT_EQ(bus_arena_large[16], 0u);
  EXPECT_EQ(bus_read16(0x8080000E), 0u);  // halfword inside
  EXPECT_EQ(bus_read32(0x8080000E), 0u);  // word straddling the end: unmapped
  bus_write8(0x8080000F, 0x5A);
  EXPECT_EQ(bus_read8(0x8080000F), 0x5Au);
  EXPECT_EQ(bus_read32(0x8080000E), 0u);
}

TEST_F(mod_arena_test, empty_arenas_have_no_section) {
  EXPECT_EQ(bus_arena_state_size(), 0u);
  EXPECT_EQ(bus_arena_state_tag(), 0u);
  u8 out[4] = {9, 9, 9, 9};
  bus_arena_state_save(out);
  EXPECT_EQ(out[0], 9);
}

TEST_F(mod_arena_test, section_round_trip_and_refusals) {
  bus_arena_alloc_small(16, 0);
  bus_arena_alloc_large(8, 0);
  bus_write32(0x9F000004, 0x01020304);
  bus_write32(0x80800004, 0x05060708);
  ASSERT_EQ(bus_arena_state_size(), 16u + 16 + 8);
  EXPECT_EQ(bus_arena_state_tag(), 8u ^ (16u * 16777619u) ^ 0x4D4F4402u);
  std::vector<u8> sec(bus_arena_state_size());
  bus_arena_state_save(sec.data());
  EXPECT_EQ(sec[0], 1);
  EXPECT_EQ(sec[6], 0x80);  // 0x00800000
  EXPECT_EQ(sec[8], 16);
  EXPECT_EQ(sec[12], 8);
  EXPECT_EQ(sec[16 + 4], 0x04);
  EXPECT_EQ(sec[32 + 4], 0x08);
  const u64 hash = bus_arena_hash();
  bus_write32(0x9F000004, 0);
  bus_write32(0x80800004, 0);
  EXPECT_NE(bus_arena_hash(), hash);
  EXPECT_EQ(bus_arena_state_load(sec.data(), static_cast<u32>(sec.size())), 1);
  EXPECT_EQ(bus_read32(0x9F000004), 0x01020304u);
  EXPECT_EQ(bus_read32(0x80800004), 0x05060708u);
  EXPECT_EQ(bus_arena_hash(), hash);
  EXPECT_EQ(bus_arena_state_check(sec.data(), static_cast<u32>(sec.size()) - 1), 0);
  EXPECT_EQ(bus_arena_state_check(sec.data(), 15), 0);
  sec[0] = 2;
  EXPECT_EQ(bus_arena_state_check(sec.data(), static_cast<u32>(sec.size())), 0);
}

TEST_F(mod_arena_test, section_from_other_layout_is_refused) {
  bus_arena_alloc_small(16, 0);
  std::vector<u8> sec(bus_arena_state_size());
  bus_arena_state_save(sec.data());
  bus_arena_alloc_small(16, 0);  // S becomes 32
  EXPECT_EQ(bus_arena_state_load(sec.data(), static_cast<u32>(sec.size())), 0);
  // Same size, other header lengths.
  std::vector<u8> forged(16 + 32, 0);
  forged[0] = 1;
  forged[6] = 0x80;
  forged[8] = 16;
  forged[12] = 16;
  EXPECT_EQ(bus_arena_state_check(forged.data(), 48), 0);
}

TEST_F(mod_arena_test, sandboxed_load_journals_and_undoes) {
  bus_arena_alloc_small(16, 0);
  bus_write32(0x9F000000, 0x77);
  std::vector<u8> sec(bus_arena_state_size());
  bus_arena_state_save(sec.data());
  sec[16] = 0x99;
  exec_sandbox_active = 1;
  bus_journal_set_limit(0);
  EXPECT_EQ(bus_arena_state_load(sec.data(), static_cast<u32>(sec.size())), 1);
  exec_sandbox_active = 0;
  EXPECT_EQ(bus_read32(0x9F000000), 0x99u);
  bus_journal_undo();
  EXPECT_EQ(bus_read32(0x9F000000), 0x77u);
  // A journal that cannot grow refuses the load with nothing copied.
  bus_journal_set_limit(1);
  bus_arena_alloc_large(4, 0);
  std::vector<u8> sec2(bus_arena_state_size(), 0);
  bus_arena_state_save(sec2.data());
  sec2[16] = 0x55;
  exec_sandbox_active = 1;
  EXPECT_EQ(bus_arena_state_load(sec2.data(), static_cast<u32>(sec2.size())), 0);
  exec_sandbox_active = 0;
  EXPECT_EQ(bus_read32(0x9F000000), 0x77u);
  bus_journal_undo();
  bus_journal_set_limit(0);
}

TEST_F(mod_arena_test, word_offset_helpers) {
  bus_arena_alloc_large(16, 0);
  EXPECT_EQ(bus_word_offset(0x8080000C), 0x80000Cu);
  EXPECT_EQ(bus_word_offset(0x80800010), 0x000010u);  // past the used part: RAM
  EXPECT_EQ(bus_word_offset(0x80200013), 0x000010u);  // 2 MiB fold
  EXPECT_EQ(bus_dma_word_offset(0x80000Cu), 0x80000Cu);
  EXPECT_EQ(bus_dma_word_offset(0x800010u), 0x000010u);
  EXPECT_EQ(bus_arena_range_ok(0x80800000, 16), 1);
  EXPECT_EQ(bus_arena_range_ok(0x80800001, 16), 0);
  EXPECT_EQ(bus_arena_range_ok(0x80800000, 0), 0);
  EXPECT_EQ(bus_arena_range_ok(0x80000000, 4), 0);
  EXPECT_EQ(bus_arena_range_ok(0x80800004, 0xFFFFFFFF), 0);
  // The offsets read back through the bus reach the arena word.
  bus_write32(0x8080000C, 0xFEEDFACE);
  EXPECT_EQ(bus_read32(bus_word_offset(0x8080000C)), 0xFEEDFACEu);
}

}  // namespace
