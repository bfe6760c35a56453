// The OpenGL performance counters: what the upload step adds shows in the
// snapshot and in the telemetry sources; times are kept in nanoseconds and
// read as milliseconds.
#include "gl/gl_perf_counters.h"

#include <gtest/gtest.h>

#include "frontend/telemetry_sources.h"

namespace {

TEST(GlPerfCounters, UploadsAndTimesReachTheSnapshotAndTheTelemetry) {
  gl_perf_counters_reset();
  gl_perf_counters c{};
  gl_perf_counters_snapshot(&c);
  EXPECT_EQ(c.upload_calls, 0u);
  EXPECT_EQ(c.cpu_ms, 0.0);
  gl_perf_counters_add_upload(3, 1024 * 2 + 16);
  gl_perf_counters_add_upload(1, 4);
  gl_perf_counters_add_times(2500000, 1000000, 500000);
  gl_perf_counters_snapshot(&c);
  EXPECT_EQ(c.upload_calls, 2u);
  EXPECT_EQ(c.upload_rects, 4u);
  EXPECT_EQ(c.upload_pixels, 2068u);
  EXPECT_DOUBLE_EQ(c.cpu_ms, 2.5);
  EXPECT_DOUBLE_EQ(c.tex_ms, 1.0);
  EXPECT_DOUBLE_EQ(c.draw_ms, 0.5);
  telemetry_sources t{};
  telemetry_sources_read(&t);
  EXPECT_EQ(t.gl_upload_calls, 2u);
  EXPECT_EQ(t.gl_upload_rects, 4u);
  EXPECT_EQ(t.gl_upload_pixels, 2068u);
  EXPECT_DOUBLE_EQ(t.gl_cpu_ms, 2.5);
  EXPECT_DOUBLE_EQ(t.gl_tex_ms, 1.0);
  EXPECT_DOUBLE_EQ(t.gl_draw_ms, 0.5);
  gl_perf_counters_reset();
}

TEST(GlPerfCounters, TheSwitchCanBeSetAndRead) {
  gl_perf_counters_set_enabled(true);
  EXPECT_TRUE(gl_perf_counters_enabled());
  gl_perf_counters_set_enabled(false);
  EXPECT_FALSE(gl_perf_counters_enabled());
}

}  // namespace
