// The native code caches' telemetry counters read the runtime's own
// counters: dispatch, loader and shadow figures each land in their field.
#include <gtest/gtest.h>

#include "native/native_telemetry.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_loader.h"
#include "native/ovl_shadow.h"
#include "shard_kit.h"

namespace {

// Seeds the dispatch, loader and shadow statistics by hand, takes one telemetry snapshot and
// checks where each figure lands. The seeds within each group differ, so two crossed fields of a
// group would show up.
TEST(native_telemetry, counters_come_from_the_runtime) {
  shard_kit::reset_all();
  ovl_dispatch_stats.dispatch_native = 7;
  ovl_dispatch_stats.dispatch_interp_fallback = 11;
  ovl_dispatch_stats.invalidations = 3;
  ovl_dispatch_stats.stale_blocked = 5;
  ovl_dispatch_stats.revalidations = 2;
  ovl_loader_stats.loads = 4;
  ovl_loader_stats.unregistered_funcs = 1;
  // Load times are kept in microseconds and reported in milliseconds: 2500 becomes 2.5.
  ovl_loader_stats.load_us_total = 2500;
  ovl_loader_stats.load_us_max = 1500;
  ovl_loader_stats.load_us_last = 500;
  ovl_shadow_stats.shadow_calls = 9;
  ovl_shadow_stats.divergences = 1;
  ovl_telemetry_counters c;
  ovl_telemetry_counters_read(&c);
  EXPECT_EQ(c.overlay_native, 7u);
  EXPECT_EQ(c.overlay_interp, 11u);
  EXPECT_EQ(c.overlay_invalidations, 3u);
  EXPECT_EQ(c.overlay_stale, 5u);
  EXPECT_EQ(c.overlay_revalidations, 2u);
  EXPECT_EQ(c.overlay_loads, 4u);
  EXPECT_EQ(c.overlay_unregistered, 1u);
  EXPECT_DOUBLE_EQ(c.load_total_ms, 2.5);
  EXPECT_DOUBLE_EQ(c.load_max_ms, 1.5);
  EXPECT_DOUBLE_EQ(c.load_last_ms, 0.5);
  EXPECT_EQ(c.shadow_checks, 9u);
  EXPECT_EQ(c.shadow_divergences, 1u);
  // Nothing above seeds this one, so it must read as zero and not pick up a neighbour's value.
  EXPECT_EQ(c.capture_triggers, 0u);
  ovl_telemetry_counters_read(nullptr);  // ignored
  shard_kit::reset_all();
  ovl_loader_reset();
  // Reuses the struct that still holds 7 from the first snapshot, so the zero below proves that
  // the field is written again on each read.
  ovl_telemetry_counters_read(&c);
  EXPECT_EQ(c.overlay_native, 0u);
}

}  // namespace
