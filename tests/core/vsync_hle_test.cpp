// VSync-poll fast path: gates, the horizon jump and the emulated routine.
#include "core/vsync_hle.h"

#include <gtest/gtest.h>

#include <string>

#include "bios_fixture.h"
#include "cdrom/cdrom_events.h"
#include "core/device_calls.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/timers.h"

// The CD-ROM controller, replaced: loading data, next event at g_cd_next.
static u32 g_cd_next = 0xFFFFFFFFu;
int cdrom_data_loading() { return 1; }
u32 cdrom_apply_speed_divisor() { return 1; }
// Bit 2 of the mask is the CD-ROM interrupt, as in I_MASK; without it, or with g_cd_next at all
// ones, no event is pending.
u32 cdrom_cycles_to_next_event(u32 mask) { return (mask & 4u) ? g_cd_next : 0xFFFFFFFFu; }

namespace {

constexpr u32 SITE = 0x80060000u;
constexpr u32 RA = 0x80070000u;

class VsyncHle : public ::testing::Test {
 protected:
  cpu_state ctx{};
  // Guest memory and registers as the polled routine expects them: two pointers, to GPUSTAT
  // (0x1F801814) and the timer 1 counter (0x1F801110), a word 0x50, the frame counter 0x77, and -1
  // in a0. The vblank is 40 cycles away, so it is the near event.
  void SetUp() override {
    guest_fixture_reset(&ctx);
    vsync_hle_test_reset();
    guest_poke32(0x90104, 0x1F801814u);
    guest_poke32(0x90108, 0x1F801110u);
    guest_poke32(0x9010C, 0x50u);
    guest_poke32(0x90100, 0x77u);
    ctx.gpr[4] = 0xFFFFFFFFu;
    ctx.gpr[31] = RA;
    ctx.gpr[16] = 0x1616;
    ctx.gpr[17] = 0x1717;
    irq_mask = 1;
    vblank_cycle_accum = video_timing.vblank_cycles - 40;
    g_cd_next = 200000;
  }
  void TearDown() override {
    vsync_hle_test_reset();
    vblank_cycle_accum = 0;
  }
  static void arm() { vsync_hle_arm(SITE, 0x80090100u, 0x80090104u, 0x80090108u, 0x8009010Cu); }
};

TEST_F(VsyncHle, NothingArmedTakesNothing) {
  for (u32 pc : {SITE, 0u, 0x80010000u}) EXPECT_EQ(vsync_hle_try(&ctx, pc), 0);
  EXPECT_EQ(vsync_hle_stats.calls, 0u);
}

TEST_F(VsyncHle, Refusals) {
  arm();
  EXPECT_EQ(vsync_hle_try(&ctx, SITE + 4), 0);
  EXPECT_EQ(vsync_hle_stats.calls, 0u);
  ctx.gpr[4] = 0;
  EXPECT_EQ(vsync_hle_try(&ctx, SITE), 0);
  EXPECT_EQ(vsync_hle_stats.fallback_mode, 1u);
  // a0 is put back first, because the mode is one of the gates: left at 0, the refusal could be
  // counted as a mode one and the changed GPUSTAT pointer would go untested.
  ctx.gpr[4] = 0xFFFFFFFFu;
  guest_poke32(0x90104, 0x1F801810u);
  EXPECT_EQ(vsync_hle_try(&ctx, SITE), 0);
  EXPECT_EQ(vsync_hle_stats.fallback_layout, 1u);
  EXPECT_EQ(vsync_hle_stats.calls, 2u);
  EXPECT_EQ(vsync_hle_stats.handled, 0u);
}

TEST_F(VsyncHle, HorizonJumpTakesTheCdromEventAfterANearOne) {
  arm();
  vsync_hle_add_horizon_site(RA);
  const u64 before = clock_now();
  const u32 sp = ctx.gpr[29];
  ASSERT_EQ(vsync_hle_try(&ctx, SITE), 1);
  EXPECT_EQ(vsync_hle_stats.horizon_hits, 1u);
  // The jump goes past the vblank 40 cycles away to the CD-ROM event at 200000, although irq_mask
  // has only bit 0 set.
  EXPECT_EQ(vsync_hle_stats.horizon_cycles, 200000u);
  EXPECT_GT(clock_now() - before, 200000u);  // plus the emulated instructions
  EXPECT_EQ(ctx.pc, RA);
  EXPECT_EQ(ctx.gpr[29], sp);
  // The emulated routine leaves its traces on the guest stack: a 32-byte frame with ra at offset
  // 24 and s1 at offset 20, sp itself being restored. The mask turns the address into an offset in
  // 2 MB of RAM.
  EXPECT_EQ(guest_peek_ram32((sp - 32 + 24) & 0x1FFFFF), RA);
  EXPECT_EQ(guest_peek_ram32((sp - 32 + 20) & 0x1FFFFF), 0x1717u);
  EXPECT_EQ(ctx.gpr[16], 0x1616u);
  EXPECT_EQ(ctx.gpr[17], 0x1717u);
  EXPECT_EQ(ctx.gpr[2], 0x77u);  // the frame counter of the second block
  EXPECT_EQ(ctx.gpr[3], 0x50u);
  u64 hits = 0, cycles = 0;
  vsync_hle_totals(&hits, &cycles);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(cycles, 200000u);
}

TEST_F(VsyncHle, HorizonJumpLimits) {
  struct row {
    const char* name;
    u32 mask;
    u32 cd;
    bool horizon_site;
    bool extra_site;
    u64 horizon_cycles, extra_cycles;
  } rows[] = {
      {"far event", 4, 2000000, true, false, 0, 0},
      {"not a site", 1, 200000, false, false, 0, 0},
      {"extra site", 4, 5000, false, true, 0, 5000},
      {"near event, no CD", 1, 0xFFFFFFFFu, true, false, 0, 0},
  };
  // The call is handled in each row; only the jump depends on it. An event 2000000 cycles away is
  // too far, RA must be a listed site, and an extra site takes the event at 5000 into its own
  // counter.
  for (const row& r : rows) {
    vsync_hle_test_reset();
    arm();
    if (r.horizon_site) vsync_hle_add_horizon_site(RA);
    if (r.extra_site) vsync_hle_add_extra_site(RA);
    irq_mask = r.mask;
    g_cd_next = r.cd;
    ctx.gpr[31] = RA;
    EXPECT_EQ(vsync_hle_try(&ctx, SITE), 1) << r.name;
    EXPECT_EQ(vsync_hle_stats.horizon_cycles, r.horizon_cycles) << r.name;
    EXPECT_EQ(vsync_hle_stats.extra_cycles, r.extra_cycles) << r.name;
  }
}

TEST_F(VsyncHle, SiteListsAndStats) {
  vsync_hle_add_horizon_site(RA);
  vsync_hle_add_horizon_site(RA);
  vsync_hle_add_horizon_site(0);
  EXPECT_EQ(vsync_hle_horizon_site_count(), 1u);
  // Repeats and 0 are not stored. The 59 further addresses would make 60, but the list stops at
  // 48.
  for (u32 i = 1; i < 60; ++i) vsync_hle_add_horizon_site(RA + i * 4);
  EXPECT_EQ(vsync_hle_horizon_site_count(), 48u);
  EXPECT_EQ(vsync_hle_set_enabled(5), 1);
  EXPECT_EQ(vsync_hle_set_horizon_any(0), 0);
  char buf[512];
  const std::string s(buf, vsync_hle_stats_json(buf, sizeof buf));
  EXPECT_EQ(s.rfind("\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,", 0), 0u);
  EXPECT_NE(s.find("\"horizon_sites\":48,"), std::string::npos);
  EXPECT_EQ(s.back(), '0');  // no closing brace
}

}  // namespace
