// The mod package manager's port upward and its defaults.
#include "mods/mod_services_port.h"

#include <cstdio>

#include "core/port_fill.h"

namespace {

// Holds one table of function pointers that callers reach through mod_services(). It starts as a
// copy of the defaults, so a call made before any installation still gets an answer.
// mod_set_services_port replaces the content of the table, not its address, so a reference
// obtained earlier sees the new calls.
int no_option(const char*, const char*, const char*, char* out, u32 size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  return 0;
}
int no_own_option(const char*, char* out, u32 size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  return 0;
}
int no_resource(const char*, char* out, u32 size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  return 0;
}
int no_donor(const char*, const char*, u64, const char*, void*, void (*)(void*, const u8*, u64), char* error,
             u32 error_size) {
  if (error != nullptr && error_size > 0) std::snprintf(error, error_size, "%s", "donor media cannot be verified");
  return 0;
}
int refuse2(u32, u32) { return 0; }
int refuse_path(const char*) { return 0; }
int refuse_pack(const char*, int, int) { return 0; }
// Runs the body even without a timer, since the work wrapped in a timed step must happen either
// way.
int untimed(u32, const char*, const char*, int (*body)(void*), void* ctx) { return body(ctx); }

const mod_services_port k_defaults = {no_option, no_own_option, no_resource, no_donor, refuse2,
                                      refuse2,   refuse_path,   refuse_pack, untimed};

mod_services_port s_calls = k_defaults;

}  // namespace

void mod_set_services_port(const mod_services_port* port) {
  // Gaps are filled in a local copy, so s_calls goes from one complete table to the next.
  mod_services_port p = port != nullptr ? *port : k_defaults;
  port_fill(p.feature_option_get, k_defaults.feature_option_get);
  port_fill(p.own_option_get, k_defaults.own_option_get);
  port_fill(p.selected_resource_path, k_defaults.selected_resource_path);
  port_fill(p.verify_donor_media, k_defaults.verify_donor_media);
  port_fill(p.set_load_acceleration, k_defaults.set_load_acceleration);
  port_fill(p.set_disc_speed, k_defaults.set_disc_speed);
  port_fill(p.set_bezel_artwork, k_defaults.set_bezel_artwork);
  port_fill(p.hd_textures_apply, k_defaults.hd_textures_apply);
  port_fill(p.timed_step, k_defaults.timed_step);
  s_calls = p;
}

const mod_services_port& mod_services() { return s_calls; }
