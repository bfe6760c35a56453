// The native code caches' counters that the frame telemetry reports: native
// and interpreted overlay entries, loads, invalidations, the shadow checks,
// the overlay library load times and the capture counters.
#pragma once

#include "core/types.h"

struct ovl_telemetry_counters {
  u64 overlay_native;
  u64 overlay_interp;
  u32 overlay_loads;
  u32 overlay_invalidations;
  u32 overlay_unregistered;
  u64 overlay_stale;
  u32 overlay_revalidations;
  u32 hot_native_owner;
  u64 hot_native_activations;
  u64 shadow_checks;
  u64 shadow_divergences;
  u32 first_divergence;
  double load_total_ms, load_max_ms, load_last_ms;
  u32 capture_triggers;
  i32 capture_overlays;
  u64 capture_last_dispatch_delta;
};

// Fills every counter; null is ignored.
void ovl_telemetry_counters_read(ovl_telemetry_counters* out);
