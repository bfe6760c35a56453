// The telemetry reader fills each field from its owner: the render thread's
// waits and busy time, frame generation, the execution core's dirty-code
// counters; the native overlay counters read zero (nothing feeds them).
#include "frontend/telemetry_sources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/dispatch_slow.h"
#include "core/interp.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/framegen/framegen_control.h"

namespace {

// sleep_for waits at least the time asked, so each record adds a known minimum of 2 ms to the busy
// time.
void slow_execute(u64, const render_ring_record*, const u8*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
void no_context(u64, int) {}

// The counters are globals that keep their values between tests, so the test compares two reads
// instead of expecting absolute numbers.
TEST(TelemetrySources, DirtyCodeCountersComeFromTheCore) {
  telemetry_sources a{};
  telemetry_sources_read(&a);
  exec_dispatch_count += 7;  // seven interpreted instructions
  exec_interp_dispatch_count += 3;
  telemetry_sources b{};
  telemetry_sources_read(&b);
  EXPECT_EQ(b.dirty_insns - a.dirty_insns, 7u);
  EXPECT_EQ(b.dirty_dispatches - a.dirty_dispatches, 3u);
  // Compares addresses: both names must refer to one variable, or bumping one would leave readers
  // of the other behind.
  EXPECT_EQ(&exec_interp_insn_count, &exec_dispatch_count);
}

TEST(TelemetrySources, FrameGenerationCounters) {
  telemetry_sources a{};
  telemetry_sources_read(&a);
  framegen.generated += 5;
  framegen.real += 2;
  telemetry_sources b{};
  telemetry_sources_read(&b);
  EXPECT_EQ(b.gen_frames - a.gen_frames, 5u);
  EXPECT_EQ(b.real_frames - a.real_frames, 2u);
}

TEST(TelemetrySources, RenderThreadBusyAndWaits) {
  telemetry_sources idle{};
  telemetry_sources_read(&idle);
  EXPECT_FALSE(idle.render_active);

  render_thread_config cfg{};
  cfg.ring_size = RENDER_RING_MIN_SIZE;
  // A limit of one frame makes the producer outrun the 2 ms records and wait, which the
  // backpressure checks below depend on.
  cfg.max_frames = 1;
  cfg.execute = slow_execute;
  cfg.make_current = no_context;
  ASSERT_EQ(render_thread_start(&cfg), 1);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(render_ring_reserve(1, 0, 16), nullptr);
    render_ring_commit();
    render_ring_end_frame();  // one frame in flight: the front waits
  }
  // Draining first lets all four records finish, so the two snapshots that follow see the same
  // totals. Both are taken before the stop because render_active must still read true.
  render_ring_drain();
  telemetry_sources s{};
  telemetry_sources_read(&s);
  render_thread_stats st{};
  render_thread_stats_snapshot(&st);
  render_thread_stop();

  EXPECT_TRUE(s.render_active);
  EXPECT_GE(s.render_busy_ns, 8'000'000u);  // four records of 2 ms each
  EXPECT_EQ(s.render_busy_ns, st.render_busy_ns);
  EXPECT_EQ(s.render_wait_ns, st.backpressure_ns + st.ring_full_ns + st.acquire_ns);
  EXPECT_GT(st.backpressure_waits, 0u);
  EXPECT_GT(s.render_wait_ns, 0u);
}

TEST(TelemetrySources, NativeOverlayCountersReadZero) {
  telemetry_sources s{};
  // Non-zero values planted first prove that the reader writes these fields rather than leaving
  // them alone.
  s.overlay_native = 99;
  s.capture_overlays = -1;
  telemetry_sources_read(&s);
  EXPECT_EQ(s.overlay_native, 0u);
  EXPECT_EQ(s.overlay_loads, 0u);
  EXPECT_EQ(s.shadow_divergences, 0u);
  EXPECT_EQ(s.capture_overlays, 0);
  EXPECT_EQ(s.load_max_ms, 0.0);
}

}  // namespace
