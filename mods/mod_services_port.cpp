// The mod package manager's port upward and its defaults.
#include "mods/mod_services_port.h"

#include <cstdio>

namespace {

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
int untimed(u32, const char*, const char*, int (*body)(void*), void* ctx) { return body(ctx); }

const mod_services_port k_defaults = {no_option, no_own_option, no_resource, no_donor, refuse2,
                                      refuse2,   refuse_path,   refuse_pack, untimed};

mod_services_port s_calls = k_defaults;

template <typename F>
void take(F& into, F given, F fallback) {
  into = given != nullptr ? given : fallback;
}

}  // namespace

void mod_set_services_port(const mod_services_port* port) {
  if (port == nullptr) {
    s_calls = k_defaults;
    return;
  }
  take(s_calls.feature_option_get, port->feature_option_get, k_defaults.feature_option_get);
  take(s_calls.own_option_get, port->own_option_get, k_defaults.own_option_get);
  take(s_calls.selected_resource_path, port->selected_resource_path, k_defaults.selected_resource_path);
  take(s_calls.verify_donor_media, port->verify_donor_media, k_defaults.verify_donor_media);
  take(s_calls.set_load_acceleration, port->set_load_acceleration, k_defaults.set_load_acceleration);
  take(s_calls.set_disc_speed, port->set_disc_speed, k_defaults.set_disc_speed);
  take(s_calls.set_bezel_artwork, port->set_bezel_artwork, k_defaults.set_bezel_artwork);
  take(s_calls.hd_textures_apply, port->hd_textures_apply, k_defaults.hd_textures_apply);
  take(s_calls.timed_step, port->timed_step, k_defaults.timed_step);
}

const mod_services_port& mod_services() { return s_calls; }
