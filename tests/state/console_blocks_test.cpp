// The interrupt and root-counter blocks that save states and the render-pass
// sandbox share: the bytes sit where the save-state sections put them, a
// block loads back to the values it was taken from, and the older 8-byte
// interrupt block starts the VBlank accumulator at 0.
#include <gtest/gtest.h>

#include "core/bus_io.h"
#include "devices/irq.h"
#include "devices/timers.h"
#include "state/console_blocks.h"

namespace {

u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
u16 le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

TEST(ConsoleBlocks, InterruptBlockRoundTripsAndTheShortFormClearsTheVblankCount) {
  irq_status = 0x405;
  irq_mask = 0x7FF;
  vblank_accum_set(123456);
  u8 block[CONSOLE_IRQ_BLOCK_SIZE];
  console_irq_block_save(block);
  EXPECT_EQ(le32(block), 0x405u);
  EXPECT_EQ(le32(block + 4), 0x7FFu);
  EXPECT_EQ(le32(block + 8), 123456u);
  irq_status = 0;
  irq_mask = 0;
  vblank_accum_set(7);
  console_irq_block_load(block, sizeof block);
  EXPECT_EQ(irq_status, 0x405u);
  EXPECT_EQ(irq_mask, 0x7FFu);
  EXPECT_EQ(vblank_accum_get(), 123456u);
  console_irq_block_load(block, 8);
  EXPECT_EQ(vblank_accum_get(), 0u);
  irq_status = irq_mask = 0;
  vblank_accum_set(0);
}

TEST(ConsoleBlocks, TimerBlockHoldsEachFieldAtItsOffsetAndLoadsBack) {
  const u16 counter[3] = {0x1111, 0x2222, 0x3333}, target[3] = {0x0100, 0x0200, 0x0300};
  const u32 mode[3] = {0x58, 0x159, 0x25A}, line[3] = {1, 2, 3}, frac[3] = {4, 0x1234, 7};
  timers_state_set(counter, mode, target, line, frac);
  u8 block[CONSOLE_TIMERS_BLOCK_SIZE];
  console_timers_block_save(block);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(le16(block + 2 * i), counter[i]) << i;
    EXPECT_EQ(le32(block + 6 + 4 * i), mode[i]) << i;
    EXPECT_EQ(le16(block + 18 + 2 * i), target[i]) << i;
    EXPECT_EQ(le32(block + 24 + 4 * i), line[i]) << i;
    EXPECT_EQ(le32(block + 36 + 4 * i), frac[i]) << i;
  }
  const u16 zero16[3] = {};
  const u32 zero32[3] = {};
  timers_state_set(zero16, zero32, zero16, zero32, zero32);
  console_timers_block_load(block);
  u16 c[3], t[3];
  u32 m[3], l[3], f[3];
  timers_state_get(c, m, t, l, f);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(c[i], counter[i]) << i;
    EXPECT_EQ(m[i], mode[i]) << i;
    EXPECT_EQ(t[i], target[i]) << i;
    EXPECT_EQ(l[i], line[i]) << i;
    EXPECT_EQ(f[i], frac[i]) << i;
  }
  timers_state_set(zero16, zero32, zero16, zero32, zero32);
}

}  // namespace
