// The overlay program under the bundled BIOS: guest/overlay_call/main.c,
// booted from its disc through SYSTEM.CNF, reads OVL.EXE by DMA so that its
// body lands at 0x80140000, calls the overlay's three functions through its
// entry table, rewrites entry 2 in RAM and calls it again. Its results are
// compared with the same functions computed on the host and with the
// overlay's bytes as the host reads them; two boots end on the same cycle.
#include <gtest/gtest.h>

#include "overlay_boot.h"

namespace {

u32 fnv1a(const u8* p, std::size_t n) {
  u32 h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The overlay's functions, as overlay.c defines them.
u32 host_mix(u32 a, u32 b) {
  u32 x = a;
  for (u32 i = 0; i < 16; i++) {
    x = x * 31u + (b ^ i);
    x = (x << 5) | (x >> 27);
  }
  return x;
}
u32 host_sum(const u32* w, u32 n) {
  u32 sum = 0, top = 0;
  for (u32 i = 0; i < n; i++) {
    u32 v = w[i] >> (i & 7u);
    sum += v;
    if (v > top) top = v;
  }
  return sum - top;
}
u32 host_scale(u32 a, u32 b) { return (a * b - (a >> 3)) / (b | 1u); }

const u32 k_table[12] = {
    0x00000001u, 0x80000000u, 0x12345678u, 0xFFFFFFFFu, 0x0000BEEFu, 0x7FFFFFFFu,
    0x00010000u, 0xDEADBEEFu, 0x00000300u, 0x55555555u, 0xAAAAAAAAu, 0x0F0F0F0Fu,
};

using run_result = overlay_run_result;
using OverlayCall = overlay_boot_fixture;

TEST_F(OverlayCall, ProgramLoadsTheOverlayByDmaAndCallsIt) {
  const std::vector<u8> ovl = file_bytes(TW_OVERLAY_OVL_EXE);
  ASSERT_GT(ovl.size(), 0x800u);
  const exe_text_range t = exe_text(ovl);
  ASSERT_EQ(t.addr, 0x80140000u);
  ASSERT_LE(t.size + 0x800u, ovl.size());

  const run_result a = boot();
  ASSERT_EQ(a.block.size(), 12u);
  ASSERT_EQ(a.block[0], 0x4F564C31u) << "the program did not start";
  ASSERT_EQ(a.block[10], 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(a.block[8], 0u) << "error code";
  EXPECT_EQ(a.block[2], ovl.size());
  EXPECT_EQ(a.block[3], 0x80140000u);
  EXPECT_EQ(a.block[9], fnv1a(ovl.data() + 0x800, t.size));
  EXPECT_EQ(a.block[4], host_mix(0x12345678u, 0x9E3779B9u));
  EXPECT_EQ(a.block[5], host_sum(k_table, 12));
  EXPECT_EQ(a.block[6], host_scale(1000003u, 77u));
  EXPECT_EQ(a.block[7], 1000003u - 77u) << "the rewritten entry did not run";
  EXPECT_EQ(a.block[11], 0u);
  // The rewritten words are in RAM.
  EXPECT_EQ(guest_ram32(0x140010u), 0x03E00008u);
  EXPECT_EQ(guest_ram32(0x140014u), 0x00851023u);
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  EXPECT_GT(a.cycle, 0u);

  // A second boot of the same disc gives the same block and final cycle.
  TearDown();
  const run_result b = boot();
  EXPECT_EQ(b.block, a.block);
  EXPECT_EQ(b.cycle, a.cycle);
}

}  // namespace
