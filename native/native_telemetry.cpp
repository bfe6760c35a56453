/*
 * Copies the dispatcher's, loader's and shadow checks' separate counters into one struct for the
 * telemetry.
 */
#include "native/native_telemetry.h"

#include "native/ovl_dispatch.h"
#include "native/ovl_loader.h"
#include "native/ovl_shadow.h"

void ovl_telemetry_counters_read(ovl_telemetry_counters* out) {
  if (out == nullptr) return;
  // Value-initialised, so fields with no source below, such as hot_native_owner and
  // capture_triggers, read 0 and not garbage.
  ovl_telemetry_counters c{};
  const ovl_dispatch_counters& d = ovl_dispatch_stats;
  const ovl_loader_counters& l = ovl_loader_stats;
  c.overlay_native = d.dispatch_native;
  c.overlay_interp = d.dispatch_interp_fallback;
  c.overlay_loads = static_cast<u32>(l.loads);
  c.overlay_invalidations = static_cast<u32>(d.invalidations);
  c.overlay_unregistered = static_cast<u32>(l.unregistered_funcs);
  c.overlay_stale = d.stale_blocked;
  c.overlay_revalidations = static_cast<u32>(d.revalidations);
  c.shadow_checks = ovl_shadow_stats.shadow_calls;
  c.shadow_divergences = ovl_shadow_stats.divergences;
  c.first_divergence = ovl_first_divergence().entry;
  // The loader counts microseconds; dividing by 1000.0 keeps the fraction, so 2500 becomes 2.5 ms.
  c.load_total_ms = static_cast<double>(l.load_us_total) / 1000.0;
  c.load_max_ms = static_cast<double>(l.load_us_max) / 1000.0;
  c.load_last_ms = static_cast<double>(l.load_us_last) / 1000.0;
  // No hot-owner tracking and no capture evidence in this build: those read 0.
  *out = c;
}
