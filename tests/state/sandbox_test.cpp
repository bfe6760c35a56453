// The render-pass sandbox: the bus refusal table, device-read refusal,
// argument and status refusals, the watchdog switch, and guest code run
// through the interpreter under a pass: an endless loop is stopped by the
// watchdog, a CD-ROM read aborts the pass, and in every case the console
// hashes equal before and after; the eighth fault turns passes off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../core/bios_fixture.h"
#include "../core/unwind_depths_check.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/nested_clock.h"
#include "devices/irq.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gpu/gpu.h"
#include "gl/render_pass/render_pass.h"
#include "state/sandbox.h"
#include "tests/support/env_switch_set.h"

namespace {

constexpr u32 kCode = 0x80100000u;  // above the overlay floor: interpreted

// A renderer that opens every rectangle and counts what it is asked.
struct fake_renderer {
  int unavailable = 0;
  u32 leaks = 0;
  int opens = 0, closes = 0, kept = 0;
  int published = 0;
};
fake_renderer g_fake;
render_pass_renderer_ops fake_ops() {
  render_pass_renderer_ops o{};
  o.unavailable = [](i32) { return g_fake.unavailable; };
  o.begin = [](i32, i32, i32, i32, i32, int, u32, int) {
    ++g_fake.opens;
    return 1;
  };
  o.end = [](i32, u32, int keep) {
    ++g_fake.closes;
    g_fake.kept += keep;
    return 1;
  };
  o.leaks = [] { return g_fake.leaks; };
  o.verify_vram = [] { return 1; };
  o.stereo_publish = [](u64, u64, const u64*, const u32*) { return ++g_fake.published, 1; };
  return o;
}
const render_pass_renderer_ops g_ops = fake_ops();

struct span {
  u32 start, end;
};
int run_span(cpu_state* ctx, void* user, u32) {
  const span* s = static_cast<const span*>(user);
  return render_pass_run_guest_span(ctx, s->start, s->end);
}
int draw_nothing(cpu_state*, void*, u32) { return 1; }

// VRAM and SPU RAM, which a pass must leave alone (the renderer restores
// VRAM; SPU stores are refused).
u64 memories_hash() {
  return render_pass_fold(render_pass_fold(0x14650FB0739D0383ull, &gpu_vram, sizeof gpu_vram), spu_ram_base(),
                          SPU_RAM_SIZE);
}

class RenderPass : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    dispatch_slow_test_reset();
    g_fake = fake_renderer{};
    render_pass_renderer_set(&g_ops);
    core_set_render_pass_port(render_pass_bus_port());
    gl_set_sandbox_port(sandbox_port());
    render_pass_reset();
    switch_setenv("PSX_RENDER_PASS_WATCHDOG", "20000", 1);
    switch_unsetenv("PSX_RENDER_PASS_VERIFY");
    ::testing::internal::CaptureStderr();
    render_pass_switches_reset();
    render_pass_watchdog_cycles();
    ::testing::internal::GetCapturedStderr();
    // One pass first: the checkpoint's buffers exist from then on, so the
    // state hash covers the same blocks before and after the passes below.
    render_pass_request r = rect(0x8000);
    render_pass_run_phase(&ctx, &r, draw_nothing, nullptr);
    render_pass_reset();
    g_fake = fake_renderer{};
  }
  void TearDown() override {
    render_pass_renderer_set(nullptr);
    render_pass_reset();
    switch_unsetenv("PSX_RENDER_PASS_WATCHDOG");
    render_pass_switches_reset();
  }
  void put(u32 pc, std::initializer_list<u32> words) {
    u32 a = pc & 0x1FFFFFFFu;
    for (u32 w : words) {
      guest_poke32(a, w);
      a += 4;
    }
  }
  render_pass_request rect(u32 phase) { return {16, phase, 0, 0, 320, 240}; }
};

TEST(RenderPassBus, WritesAreAdmittedOrRefusedByDeviceClass) {
  static u8 ram[0x200000], pad[1024];
  static u32 forwarded;
  render_pass_ram_map map{ram, 0x200000, pad, 1024, 0, [](u32 a, u32, int) { forwarded = a; }};
  const struct {
    u32 address, value, size;
    int cls;
  } cases[] = {
      {0x1F801814u, 0x05000000u, 4, 4},  // GP1 0x05: display area, refused
      {0x1F801814u, 0x04000001u, 4, -1}, // GP1 0x04: DMA direction, forwarded
      {0x1F801814u, 0x10000007u, 2, 4},  // GP1 info as a halfword
      {0x1F801810u, 0xE1000000u, 4, -1}, // GP0 word
      {0x1F8010F0u, 0x07654321u, 4, -1}, // DPCR
      {0x1F8010A8u, 0x01000201u, 4, -1}, // DMA 2 control
      {0x1F801088u, 0, 4, 3},            // DMA 0 control
      {0x1F801C00u, 0, 2, 0},            // SPU
      {0x1F801801u, 0, 1, 1},            // CD-ROM
      {0x1F801104u, 0, 2, 2},            // root counter
      {0x1F801074u, 0, 4, -1},           // I_MASK
      {0x1F802041u, 0, 1, 5},            // expansion 2
      {0xFFFE0130u, 0, 4, 5},            // cache control
  };
  for (const auto& c : cases) {
    forwarded = 0;
    EXPECT_EQ(render_pass_bus_write(&map, c.address, c.value, c.size), c.cls) << std::hex << c.address;
    if (c.cls < 0) EXPECT_EQ(forwarded, c.address & 0x1FFFFFFFu) << std::hex << c.address;
  }
  // RAM mirrors fold onto the active RAM; isolated stores are dropped.
  EXPECT_EQ(render_pass_bus_write(&map, 0x80600010u, 0xAABBCCDDu, 4), -1);
  EXPECT_EQ(ram[0x10], 0xDD);
  EXPECT_EQ(ram[0x13], 0xAA);
  EXPECT_EQ(render_pass_bus_write(&map, 0x1F800003u, 0x77, 1), -1);
  EXPECT_EQ(pad[3], 0x77);
  map.isolated = 1;
  EXPECT_EQ(render_pass_bus_write(&map, 0x80000020u, 0x11, 1), -1);
  EXPECT_EQ(ram[0x20], 0);
}

TEST(RenderPassBus, DeviceReadsAreRefusedOnlyInTheSandbox) {
  render_pass_reset();
  EXPECT_EQ(render_pass_device_read(0x1F801800u, 1), 1);
  exec_sandbox_active = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(render_pass_device_read(0x1F801800u, 1), 0);
  EXPECT_EQ(render_pass_device_read(0x1F801C08u, 2), 0);
  EXPECT_EQ(render_pass_device_read(0x1F801044u, 2), 0);
  EXPECT_EQ(render_pass_device_read(0x1F801824u, 4), 0);
  EXPECT_EQ(render_pass_device_read(0x1F801814u, 4), 1);  // GPU status
  EXPECT_EQ(render_pass_device_read(0x1F801070u, 4), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // no pass context: no line
  exec_sandbox_active = 0;
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_EQ(st.device_read_faults, 4u);
  EXPECT_EQ(st.refused_address, 0x1F801824u);
  EXPECT_STREQ(st.last_failure.reason, "device_read");
  render_pass_reset();
}

TEST_F(RenderPass, ArgumentsAndStatusAreRefusedWithoutTouchingTheConsole) {
  for (u32 phase : {0u, 0x10000u}) {
    render_pass_request r = rect(phase);
    EXPECT_EQ(render_pass_run_phase(&ctx, &r, draw_nothing, nullptr), 0);
    render_pass_stats st{};
    render_pass_stats_copy(&st);
    EXPECT_STREQ(st.last_failure.reason, "arguments");
  }
  render_pass_request lv = {16, 0, 0, 272, 320, 241};  // y + height = 513
  EXPECT_EQ(render_pass_run_local_view(&ctx, &lv, draw_nothing, nullptr), 0);
  render_pass_request pair = rect(9);  // frame allowance 9
  EXPECT_EQ(render_pass_run_stereo_pair(&ctx, &pair, [](cpu_state*, void*, u32) { return 1; }, nullptr), 0);
  stereo_pair_stats ps{};
  stereo_pair_stats_copy(&ps);
  EXPECT_STREQ(ps.reason, "arguments");
  g_fake.unavailable = RENDER_PASS_REFUSED;
  render_pass_request r = rect(0x8000);
  EXPECT_EQ(render_pass_run_phase(&ctx, &r, draw_nothing, nullptr), 0);
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_STREQ(st.last_failure.reason, "status");
  EXPECT_EQ(st.last_failure.status, RENDER_PASS_REFUSED);
  EXPECT_EQ(st.argument_refusals, 3u);
  EXPECT_EQ(st.status_refusals, 1u);
  EXPECT_EQ(g_fake.opens, 0);
  render_pass_renderer_set(nullptr);
  EXPECT_EQ(render_pass_available(), RENDER_PASS_CANNOT_RUN);
}

TEST_F(RenderPass, WatchdogSwitch) {
  const struct {
    const char* value;
    u64 cycles;
    bool logs;
  } cases[] = {{"999", 8000000, false}, {"5000", 5000, true}, {"8000000", 8000000, false}, {"5k", 8000000, false}};
  for (const auto& c : cases) {
    switch_setenv("PSX_RENDER_PASS_WATCHDOG", c.value, 1);
    render_pass_switches_reset();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(render_pass_watchdog_cycles(), c.cycles) << c.value;
    EXPECT_EQ(render_pass_watchdog_cycles(), c.cycles) << c.value;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), !c.logs) << err;
    if (c.logs)
      EXPECT_EQ(err, "tarnwick: render pass watchdog lowered to 5000 guest cycles (PSX_RENDER_PASS_WATCHDOG)\n");
  }
}

TEST_F(RenderPass, WellBehavedPassKeepsItsPictureAndRestoresTheConsole) {
  switch_setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
  ::testing::internal::CaptureStderr();
  render_pass_switches_reset();
  render_pass_watchdog_cycles();
  ::testing::internal::GetCapturedStderr();
  // addiu t2, zero, 0x55; lui t3, 0x8002; sw t2, 0x10(t3); GP1 0x05 write;
  // ori t1, zero, 0x1234; SPU transfer address and FIFO stores.
  put(kCode, {0x240A0055u, 0x3C0B8002u, 0xAD6A0010u, 0x3C081F80u, 0x3C090500u, 0xAD091814u, 0x34091234u,
              0xA5091DA6u, 0xA5091DA8u, 0});
  const u64 before = sandbox_state_hash(&ctx);
  const u64 memories = memories_hash();
  const u64 refused_gpu = render_pass_refusals[4], refused_spu = render_pass_refusals[0];
  span sp{kCode, kCode + 10 * 4};
  render_pass_request r = rect(0x8000);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(render_pass_run_phase(&ctx, &r, run_span, &sp), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sandbox_state_hash(&ctx), before);
  EXPECT_EQ(guest_peek_ram32(0x20010), 0u);
  EXPECT_EQ(render_pass_refusals[4], refused_gpu + 1);
  EXPECT_EQ(render_pass_refusals[0], refused_spu + 2);
  EXPECT_EQ(memories_hash(), memories);
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_EQ(st.succeeded, 1u);
  EXPECT_EQ(st.spans_run, 1u);
  EXPECT_EQ(st.verify_checks, 1u);
  EXPECT_EQ(st.verify_mismatches, 0u);
  EXPECT_EQ(st.refused_writes[4], 1u);
  EXPECT_EQ(g_fake.kept, 1);
  EXPECT_EQ(exec_sandbox_active, 0);
  switch_unsetenv("PSX_RENDER_PASS_VERIFY");
  render_pass_switches_reset();
}

TEST_F(RenderPass, EndlessGuestLoopIsStoppedAndTheConsoleRestored) {
  // A store into RAM, then b . forever.
  put(kCode, {0x240A0055u, 0x3C0B8002u, 0xAD6A0010u, 0x1000FFFFu, 0, 0, 0, 0});
  const u64 before = sandbox_state_hash(&ctx);
  const u64 memories = memories_hash();
  const u64 clock_before = clock_cycles;
  const u32 pc_before = ctx.pc;
  span sp{kCode, kCode + 0x20};
  render_pass_request r = rect(0x4000);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(render_pass_run_phase(&ctx, &r, run_span, &sp), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tarnwick: render pass watchdog pc=0x"), std::string::npos) << err;
  EXPECT_NE(err.find("tarnwick: render pass rolled back (guest-cycle watchdog"), std::string::npos) << err;
  EXPECT_EQ(sandbox_state_hash(&ctx), before);
  EXPECT_EQ(memories_hash(), memories);
  EXPECT_EQ(clock_cycles, clock_before);
  EXPECT_EQ(ctx.pc, pc_before);
  EXPECT_EQ(guest_peek_ram32(0x20010), 0u);
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_EQ(st.watchdog_faults, 1u);
  EXPECT_EQ(st.rollbacks, 1u);
  EXPECT_GT(st.last_routine_cycles, 20000u);
  EXPECT_EQ(g_fake.kept, 0);
  EXPECT_EQ(g_fake.closes, 1);
  EXPECT_EQ(exec_sandbox_active, 0);
  EXPECT_EQ(clock_nested_active, 0);
  u32 s0 = 1, s1 = 1;
  dispatch_span_bounds(&s0, &s1);
  EXPECT_EQ(s0, 0u);
  EXPECT_EQ(s1, 0u);
  // The console runs on normally: the same code outside a pass stores.
  EXPECT_EQ(render_pass_available(), RENDER_PASS_AVAILABLE);
}

TEST_F(RenderPass, CdromReadAbortsAndTheEighthFaultDisablesPasses) {
  // lui t0, 0x1F80; lw t1, 0x1800(t0); then a RAM store that must not run.
  put(kCode, {0x3C081F80u, 0x8D091800u, 0, 0x240A0055u, 0x3C0B8002u, 0xAD6A0010u, 0});
  const u64 before = sandbox_state_hash(&ctx);
  span sp{kCode, kCode + 7 * 4};
  render_pass_request r = rect(0x8000);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(render_pass_run_phase(&ctx, &r, run_span, &sp), 0) << i;
  EXPECT_EQ(render_pass_run_phase(&ctx, &r, run_span, &sp), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sandbox_state_hash(&ctx), before);
  EXPECT_EQ(guest_peek_ram32(0x20010), 0u);
  size_t lines = 0;
  for (size_t p = err.find("render passes disabled"); p != std::string::npos; p = err.find("render passes disabled", p + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_NE(err.find("tarnwick: render passes disabled for this session after 8 faults\n"), std::string::npos);
  EXPECT_NE(err.find("tarnwick: render pass device read=0x1F801800 pc=0x"), std::string::npos) << err;
  EXPECT_NE(err.find("(read from an uncheckpointed device"), std::string::npos) << err;
  // Four lines each at most.
  size_t reads = 0;
  for (size_t p = err.find("device read="); p != std::string::npos; p = err.find("device read=", p + 1)) ++reads;
  EXPECT_EQ(reads, 4u);
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_EQ(st.device_read_faults, 8u);
  EXPECT_EQ(st.disabled, 1u);
  EXPECT_STREQ(st.last_failure.reason, "status");
  for (i32 type : {0, 1, 2}) EXPECT_EQ(render_pass_status(type), RENDER_PASS_DISABLED) << type;
}

// A refused device read ends the pass from inside the register access: the
// rollback closes that access with every other depth, so the reads and
// deadlines that wait for no access to be open work again after it.
TEST_F(RenderPass, RefusedDeviceReadLeavesNoDepthRaised) {
  // lui t0, 0x1F80; lw t1, 0x1800(t0)
  put(kCode, {0x3C081F80u, 0x8D091800u, 0, 0});
  expect_unwind_depths_outermost("before the pass");
  span sp{kCode, kCode + 4 * 4};
  render_pass_request r = rect(0x8000);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(render_pass_run_phase(&ctx, &r, run_span, &sp), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tarnwick: render pass device read=0x1F801800 pc=0x"), std::string::npos) << err;
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_EQ(st.device_read_faults, 1u);
  expect_unwind_depths_outermost("after the refused read");
}

TEST_F(RenderPass, LeakedVramWriteIsAFaultAndStereoPairsPublish) {
  // A routine whose drawing the renderer reports as an outside write.
  render_pass_request r = rect(0x8000);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(render_pass_run_phase(&ctx, &r, [](cpu_state*, void*, u32) { return ++g_fake.leaks, 1; }, nullptr), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("(VRAM write outside the pass rect)"), std::string::npos);
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  EXPECT_EQ(st.vram_leaks, 1u);
  render_pass_request pair = rect(2);
  EXPECT_EQ(render_pass_run_stereo_pair(&ctx, &pair, [](cpu_state*, void*, u32) { return 1; }, nullptr), 1);
  stereo_pair_stats ps{};
  stereo_pair_stats_copy(&ps);
  EXPECT_EQ(ps.published, 1u);
  EXPECT_EQ(g_fake.published, 1);
  EXPECT_EQ(ps.eye_clock[0], ps.eye_clock[1]);
}

// The sandbox on its own: what a routine changes in the blocks it
// checkpoints (the interrupt and timer blocks save states use, the
// scratchpad, the instruction cache, the CPU record) is put back, and a
// routine ended by a refused read has the depth it left raised named in the
// report and lowered again.
TEST_F(RenderPass, SandboxPutsBackEveryBlockAndNamesWhatAFaultLeftRaised) {
  const u64 before = sandbox_state_hash(&ctx);
  const u32 istat = irq_status, imask = irq_mask, vblank = vblank_accum_get();
  const u32 tag = icache_tags[5];
  const u8 pad = bus_scratchpad_base()[9];
  sandbox_policy policy{};
  policy.watchdog_cycles = 20000;
  policy.verify = 1;
  sandbox_outcome out{};
  ASSERT_EQ(sandbox_run(&ctx,
                        [](cpu_state* c, void*) {
                          irq_status ^= 0x3;
                          irq_mask ^= 0x10;
                          vblank_accum_set(vblank_accum_get() + 77);
                          const u16 n[3] = {1, 2, 3};
                          const u32 z[3] = {};
                          timers_state_set(n, z, n, z, z);
                          icache_tags[5] ^= 0xFFu;
                          bus_scratchpad_base()[9] ^= 0x5Au;
                          c->gpr[8] ^= 0x1234u;
                          return 1;
                        },
                        nullptr, &policy, &out),
            1);
  EXPECT_EQ(out.refusal, nullptr);
  EXPECT_EQ(out.returned, 1);
  EXPECT_EQ(out.ok, 1);
  EXPECT_EQ(out.nesting_mismatch, 0);
  EXPECT_EQ(out.hash_after, out.hash_before);
  EXPECT_EQ(sandbox_state_hash(&ctx), before);
  EXPECT_EQ(irq_status, istat);
  EXPECT_EQ(irq_mask, imask);
  EXPECT_EQ(vblank_accum_get(), vblank);
  EXPECT_EQ(icache_tags[5], tag);
  EXPECT_EQ(bus_scratchpad_base()[9], pad);

  // A refused CD-ROM read with a host store depth open.
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(sandbox_run(&ctx,
                        [](cpu_state*, void*) {
                          ++bus_host_write_depth;
                          render_pass_device_read(0x1F801800u, 1);
                          return 1;  // not reached
                        },
                        nullptr, &policy, &out),
            1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.returned, 0);
  EXPECT_EQ(out.report_items, 1);
  EXPECT_STREQ(out.report, "host store depth +1");
  EXPECT_EQ(bus_host_write_depth, 0);
  EXPECT_EQ(sandbox_state_hash(&ctx), before);
  expect_unwind_depths_outermost("after the refused read");
}

}  // namespace
