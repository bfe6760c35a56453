// The VRAM dirty-line bitmap.
#include <cstdlib>

#include "gpu/vram_dirty.h"
#include "gpu_fixture.h"
#include "tests/support/env_switch_set.h"

using vram_dirty = gpu_test;

// Each bitmap word holds 64 rows, so rows 510 and 511 are bits 62 and 63 of word 7. The other two
// of the four rows, 512 and 513, wrap to rows 0 and 1, the low bits of word 0.
TEST_F(vram_dirty, marks_wrap_at_row_511) {
  vram_dirty_enable(1);
  vram_dirty_clear();
  vram_dirty_mark_lines(510, 4);
  const u64* b = vram_dirty_bitmap();
  EXPECT_EQ(vram_dirty_count(), 4u);
  EXPECT_EQ(b[7] >> 62, 3u);
  EXPECT_EQ(b[0] & 3u, 3u);
}

TEST_F(vram_dirty, enable_saturates_until_cleared) {
  vram_dirty_enable(1);
  // Enabling marks all 512 rows, so a case that counts its own marks has to clear first.
  EXPECT_EQ(vram_dirty_count(), 512u);
  EXPECT_EQ(vram_dirty_any(), 1);
  vram_dirty_clear();
  EXPECT_EQ(vram_dirty_any(), 0);
  vram_dirty_mark_line(7);
  EXPECT_EQ(vram_dirty_count(), 1u);
  vram_dirty_mark_rect(5, 600, 10, 512);  // h >= 512 saturates
  EXPECT_EQ(vram_dirty_count(), 512u);
}

TEST_F(vram_dirty, off_reports_everything) {
  // Marking was not enabled here, so the two marked rows don't narrow the answer: all 512 count as
  // dirty.
  vram_dirty_mark_lines(3, 2);
  EXPECT_EQ(vram_dirty_count(), 512u);
  EXPECT_EQ(vram_dirty_any(), 1);
}

TEST_F(vram_dirty, drawing_and_transfers_mark_their_rows) {
  vram_dirty_enable(1);
  vram_dirty_clear();
  gp0({0x02000000u, (100u << 16) | 0u, (2u << 16) | 16u});   // fill rows 100-101
  gp0({0xA0000000u, (300u << 16) | 0u, (1u << 16) | 2u, 0x00010001u});  // upload row 300
  gp0({0x80000000u, (100u << 16), (400u << 16), (1u << 16) | 1u});      // copy to row 400
  // Two filled rows, one uploaded and one copied make 4; the copy's source, row 100, adds nothing
  // new.
  EXPECT_EQ(vram_dirty_count(), 4u);
  const u64* b = vram_dirty_bitmap();
  EXPECT_TRUE(b[100 >> 6] >> (100 & 63) & 1);
  EXPECT_TRUE(b[300 >> 6] >> (300 & 63) & 1);
  EXPECT_TRUE(b[400 >> 6] >> (400 & 63) & 1);
}

TEST_F(vram_dirty, verify_switch) {
  struct row { const char* value; i32 on; } rows[] = {
      {nullptr, 0}, {"", 0}, {"0", 0}, {"0x", 0}, {"1", 1}, {"yes", 1}};
  for (const row& r : rows) {
    if (r.value)
      switch_setenv("PSX_NET_VRAM_DIRTY_VERIFY", r.value, 1);
    else
      switch_unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
    // The switch is read once and kept, so the reset must come after the variable is set and
    // before the first query.
    vram_dirty_test_reset();
    EXPECT_EQ(net_vram_dirty_verify_enabled(), r.on) << (r.value ? r.value : "(unset)");
    switch_setenv("PSX_NET_VRAM_DIRTY_VERIFY", r.on ? "0" : "1", 1);  // not seen any more
    EXPECT_EQ(net_vram_dirty_verify_enabled(), r.on);
  }
  switch_unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
  vram_dirty_test_reset();
}
