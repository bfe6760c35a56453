/*
 * Adapts the mod runtime and front end to the function table through which the mod package manager
 * calls them. The small forwarders turn bool results into the 1 or 0 the table's int signatures
 * carry. The timing wrapper runs a caller's step inside a launch timing record, labelled with two
 * names cut to fit.
 */
#include "app/mod_ports.h"

#include <cstring>

#include "frontend/display_aspect.h"
#include "frontend/frame_telemetry.h"
#include "hdtex/hd_session.h"
#include "modrt/mod_feature_options.h"
#include "mods/mod_services_port.h"

static int feature_option(const char* package, const char* feature, const char* option, char* out, u32 size) {
  return mod_feature_option_get(package, feature, option, out, size);
}
static int own_option(const char* option, char* out, u32 size) { return mod_own_option_get(option, out, size); }
static int resource_path(const char* resource, char* out, u32 size) {
  return mod_selected_resource_path(resource, out, size);
}
static int load_acceleration(u32 multiplier, u32 release_frames) {
  return mod_set_load_acceleration(multiplier, release_frames) ? 1 : 0;
}
static int disc_speed(u32 divisor, u32 budget) { return mod_set_disc_speed(divisor, budget) ? 1 : 0; }
static int bezel(const char* path) { return mod_set_bezel_artwork(path) ? 1 : 0; }

// Keeps at most 63 characters, so the last byte stays a terminator; a null text gives an empty
// label. Returns true only when something was cut: 70 characters keep 63 and return true.
static bool copy_label(char (&into)[64], const char* text) {
  const std::size_t n = text != nullptr ? std::strlen(text) : 0;
  const std::size_t kept = n < sizeof into ? n : sizeof into - 1;
  std::memset(into, 0, sizeof into);
  if (kept > 0) std::memcpy(into, text, kept);
  return kept < n;
}

// Runs body exactly once and returns its result unchanged, while the record's ok folds any nonzero
// result to 1.
static int timed(u32 kind, const char* a, const char* b, int (*body)(void*), void* ctx) {
  timing_scope scope;
  timing_scope_begin(&scope, launch_timing_ring(), kind);
  const bool cut_a = copy_label(scope.record.package, a);
  const bool cut_b = copy_label(scope.record.feature, b);
  scope.record.labels_truncated = (cut_a || cut_b) ? 1 : 0;
  const int r = body(ctx);
  scope.record.ok = r != 0 ? 1 : 0;
  timing_scope_end(&scope);
  return r;
}

void app_mod_services_fill(mod_services_port* p) {
  *p = {};
  p->feature_option_get = feature_option;
  p->own_option_get = own_option;
  p->selected_resource_path = resource_path;
  p->set_load_acceleration = load_acceleration;
  p->set_disc_speed = disc_speed;
  p->set_bezel_artwork = bezel;
  p->hd_textures_apply = mod_hd_textures_apply;
  p->timed_step = timed;
}
