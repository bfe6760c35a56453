// The geometry-correction table and the render-pass undo of the table and
// of the precision shadows.
#include <gtest/gtest.h>

#include "core/aot_abi.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"

namespace {

// The mask keeps the sign bits of a negative x out of the y half: sxy(-1, 5) is 0x0005FFFF.
u32 sxy(i32 x, i32 y) { return (static_cast<u32>(x) & 0xFFFFu) | static_cast<u32>(y) << 16; }

// Position i of a grid inside -1023..1022.
void position(int i, i32* x, i32* y) {
  *x = -1023 + i % 2046;
  *y = -1023 + i / 2046;
}

class geom_correction_test : public ::testing::Test {
 protected:
  // The resets come before the table is switched on, so each case starts without entries from an
  // earlier one.
  void SetUp() override {
    pgxp_test_reset();
    geom_correction_test_reset();
    pgxp_set_position_fallback(1);
    geom_set_correction(1);
    ASSERT_EQ(geom_correction_enabled(), 1);
  }
  void TearDown() override {
    geom_correction_test_reset();
    geom_set_correction(0);
    pgxp_set_tracking(0);
    pgxp_test_reset();
  }
};

TEST_F(geom_correction_test, two_values_for_one_position_make_it_ambiguous_until_the_next_bump) {
  // Values are 16.16 fixed point: 0xA8000 is 10.5 and 0x148000 is 20.5, stored under the integer
  // position (10, 20).
  geom_correction_record(10, 20, 0xA8000, 0x148000);
  i32 x = 0, y = 0;
  ASSERT_EQ(geom_correction_lookup(sxy(10, 20), &x, &y), 1);
  EXPECT_EQ(x, 0xA8000);
  geom_correction_record(10, 20, 0xA8000, 0x148000);  // the same value again: still fine
  EXPECT_EQ(geom_correction_lookup(sxy(10, 20), &x, &y), 1);
  // 10.25 contradicts the stored 10.5. The table cannot tell which vertex is meant, so the lookup
  // misses and is counted as ambiguous.
  geom_correction_record(10, 20, 0xA4000, 0x148000);
  EXPECT_EQ(geom_correction_lookup(sxy(10, 20), &x, &y), 0);
  u32 lookups, hits, stale, ambiguous;
  geom_correction_stats(&lookups, &hits, &stale, &ambiguous);
  EXPECT_EQ(lookups, 3u);
  EXPECT_EQ(hits, 2u);
  EXPECT_EQ(ambiguous, 1u);
  geom_correction_invalidate();
  geom_correction_record(10, 20, 0xA4000, 0x148000);
  EXPECT_EQ(geom_correction_lookup(sxy(10, 20), &x, &y), 1);
  EXPECT_EQ(x, 0xA4000);
}

TEST_F(geom_correction_test, clamped_positions_are_never_written) {
  // 1023 and -1024 are the ends of the range the GTE saturates screen coordinates to, so many
  // different precise positions can share them.
  geom_correction_record(1023, 5, 0x3FF8000, 0x58000);
  geom_correction_record(-1024, 5, -0x4000000, 0x58000);
  i32 x, y;
  EXPECT_EQ(geom_correction_peek(sxy(1023, 5), &x, &y), 0);
  EXPECT_EQ(geom_correction_peek(sxy(-1024, 5), &x, &y), 0);
  u32 lookups;
  geom_correction_stats(&lookups, nullptr, nullptr, nullptr);
  EXPECT_EQ(lookups, 0u);  // peeks are not counted
}

TEST_F(geom_correction_test, a_pass_writing_100000_entries_restores_all_of_them_and_the_generation) {
  // The pass overwrites the first 50000 positions and adds 50000 new ones. Undoing it must bring
  // back the old values of the first half and make the second half miss again.
  constexpr int before = 50000, during = 100000;
  for (int i = 0; i < before; ++i) {
    i32 x, y;
    position(i, &x, &y);
    // The fraction tells the writer apart: .25 (0x4000) before the pass, .75 (0xC000) during it.
    geom_correction_record(x, y, x * 65536 + 0x4000, y * 65536 + 0x4000);
  }
  const u32 g = geom_generation();
  geom_pass_begin();
  // The bump makes the earlier entries stale inside the pass, so the end has to restore the
  // generation as well as the entries for them to hit again.
  geom_correction_invalidate();
  for (int i = 0; i < during; ++i) {
    i32 x, y;
    position(i, &x, &y);
    geom_correction_record(x, y, x * 65536 + 0xC000, y * 65536 + 0xC000);
  }
  i32 px, py;
  position(7, &px, &py);
  i32 x, y;
  ASSERT_EQ(geom_correction_peek(sxy(px, py), &x, &y), 1);
  EXPECT_EQ(x, px * 65536 + 0xC000);
  geom_pass_end();
  EXPECT_EQ(geom_generation(), g);
  for (int i = 0; i < during; ++i) {
    position(i, &px, &py);
    const int hit = geom_correction_peek(sxy(px, py), &x, &y);
    ASSERT_EQ(hit, i < before ? 1 : 0) << i;
    if (hit) {
      ASSERT_EQ(x, px * 65536 + 0x4000) << i;
      ASSERT_EQ(y, py * 65536 + 0x4000) << i;
    }
  }
}

TEST_F(geom_correction_test, passes_nest_and_an_end_without_begin_changes_nothing) {
  const u32 g = geom_generation();
  geom_pass_end();
  EXPECT_EQ(geom_generation(), g);
  EXPECT_EQ(geom_pass_open(), 0);
  geom_correction_record(3, 4, 0x38000, 0x48000);
  geom_pass_begin();
  geom_pass_begin();
  geom_correction_invalidate();
  geom_correction_record(3, 4, 0x34000, 0x48000);
  // The inner end only lowers the nesting: the pass stays open and the value written inside it,
  // 3.25, is still found. The outermost end brings back 3.5.
  geom_pass_end();
  EXPECT_EQ(geom_pass_open(), 1);
  i32 x, y;
  ASSERT_EQ(geom_correction_peek(sxy(3, 4), &x, &y), 1);
  EXPECT_EQ(x, 0x34000);
  geom_pass_end();
  EXPECT_EQ(geom_pass_open(), 0);
  ASSERT_EQ(geom_correction_peek(sxy(3, 4), &x, &y), 1);
  EXPECT_EQ(x, 0x38000);
}

TEST_F(geom_correction_test, enabling_twice_bumps_twice_and_clears_the_counters) {
  geom_correction_record(1, 1, 0x18000, 0x18000);
  i32 x, y;
  geom_correction_lookup(sxy(1, 1), &x, &y);
  // Taken after SetUp has already enabled the table, so both calls below are repeats, and each
  // still bumps the generation.
  const u32 g = geom_generation();
  geom_set_correction(1);
  geom_set_correction(1);
  EXPECT_EQ(geom_generation(), g + 2);
  // Starting at 1 shows that the zeros were really written by the call.
  u32 lookups = 1, hits = 1;
  geom_correction_stats(&lookups, &hits, nullptr, nullptr);
  EXPECT_EQ(lookups, 0u);
  EXPECT_EQ(hits, 0u);
  // The entry was recorded under an older generation, so it misses although its position and value
  // are unchanged.
  EXPECT_EQ(geom_correction_lookup(sxy(1, 1), &x, &y), 0);
}

TEST_F(geom_correction_test, a_pass_restores_the_precision_shadows) {
  ASSERT_EQ(pgxp_set_tracking(1), 1);
  constexpr u32 a = 0x80002000u;
  pgxp_value* m = pgxp_shadow_at(a);
  *m = pgxp_value{};
  // The precise position (5.5, 6.5) belongs to the packed integer word 0x00060005, x 5 in the low
  // half and y 6 in the high half.
  m->x = 0x58000, m->y = 0x68000, m->flags = 0x33, m->value = 0x00060005u, m->generation = pgxp_generation;
  pgxp_regs.gpr[4] = *m;
  const u32 g = pgxp_generation;
  geom_pass_begin();
  // The store replaces the shadow of the memory word and the load that of r4, so the pass has both
  // a memory and a register shadow to undo.
  pgxp_on_store(nullptr, 0x2B << 26 | 5 << 16, a, 0x12345678u);  // SW from a plain r5
  pgxp_on_load(nullptr, 0x23 << 26 | 4 << 16, a, 0x12345678u);
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_shadow_at(a)->flags, 0);
  geom_pass_end();
  EXPECT_EQ(pgxp_generation, g);
  EXPECT_EQ(pgxp_shadow_at(a)->value, 0x00060005u);
  EXPECT_EQ(pgxp_shadow_at(a)->x, 0x58000);
  EXPECT_EQ(pgxp_shadow_at(a)->flags, 0x33);
  EXPECT_EQ(pgxp_regs.gpr[4].x, 0x58000);
  // A wrap-around inside a pass makes it end with a full invalidation.
  geom_pass_begin();
  // At the highest generation the next invalidation wraps. The end then leaves g + 1 instead of g,
  // so shadows stamped with g no longer match.
  pgxp_test_set_generation(0xFFFFFFFFu);
  pgxp_invalidate_all();
  geom_pass_end();
  EXPECT_EQ(pgxp_generation, g + 1);
}

}  // namespace
