// Start-up configuration of the precision feature: the environment
// switches over the mod request over the [video] settings.
#include <cstdlib>
#include <initializer_list>

#include "gte/geom_correction.h"
#include "gte/gte_upper.h"
#include "gte/pgxp_state.h"
#include "platform/env_switches.h"

namespace {

// -1 unset; else 1 unless the value is empty or begins with "0".
int env_switch(const char* name) {
  const char* v = env_switch_value(name);
  if (v == nullptr) return -1;
  // The first character alone decides: "1" and "off" both give 1, while "0", "01" and an empty
  // value give 0.
  return v[0] != '\0' && v[0] != '0' ? 1 : 0;
}

}  // namespace

void pgxp_configure(const pgxp_config_input* in, pgxp_config_decisions* out, pgxp_config_report* report) {
  const int e_geom = env_switch("PSX_GEOMETRY_CORRECTION");
  const int e_persp = env_switch("PSX_PERSPECTIVE_TEXTURING");
  const int e_cpu = env_switch("PSX_PGXP_CPU_MODE");
  const int e_cull = env_switch("PSX_PGXP_CULLING");
  // The request is copied before the next line clears it, because both the decisions and the
  // report below still need it.
  const int mod = pgxp_opt.mod_enable, mod_cpu = pgxp_opt.mod_cpu_mode, mod_cull = pgxp_opt.mod_culling;
  pgxp_clear_mod_request();
  const int mod_only = in->pgxp_mod_only != 0;

  pgxp_config_decisions d{};
  // With mod_only set the user's setting is ignored: setting 1, no mod request and no environment
  // switch gives 0.
  d.geometry_correction = e_geom >= 0 ? e_geom : (mod || (!mod_only && in->geometry_correction));
  d.perspective_texturing = e_persp >= 0 ? e_persp : mod_only ? mod : (in->perspective_texturing || mod);
  d.cpu_mode = e_cpu >= 0 ? e_cpu : ((mod && mod_cpu) || (!mod_only && in->pgxp_cpu_mode));
  // Netplay, or geometry correction decided as off, forces culling to 0 even over its environment
  // switch, so this line must follow the geometry decision.
  d.culling = in->netplay || !d.geometry_correction ? 0 : e_cull >= 0 ? e_cull : (mod && mod_cull);
  // The mod fields and settings may hold nonzero values other than 1, and in the mod_only case mod
  // is passed through as it stands, so every decision is reduced to 0 or 1 before use.
  for (int* v : {&d.geometry_correction, &d.perspective_texturing, &d.cpu_mode, &d.culling}) *v = *v != 0;

  // A tolerance that was not given becomes -1, which switches the tolerance test off.
  pgxp_set_tolerance(in->pgxp_tolerance_given ? in->pgxp_tolerance : -1.0f);
  pgxp_set_position_fallback(in->pgxp_position_fallback_given ? in->pgxp_position_fallback : 0);
  pgxp_set_preserve_projection(in->pgxp_preserve_projection);
  pgxp_set_culling(d.culling);
  geom_set_correction(d.geometry_correction);
  gte_upper_calls.gpu_set_geometry_correction(static_cast<u32>(d.perspective_texturing));
  pgxp_set_perspective_texturing(d.perspective_texturing);
  pgxp_set_cpu_mode(d.cpu_mode);

  if (out != nullptr) *out = d;
  if (report != nullptr) {
    *report = pgxp_config_report{in->geometry_correction != 0, in->perspective_texturing != 0, in->pgxp_cpu_mode != 0,
                                 e_geom, e_persp, e_cpu, e_cull, mod, mod_cpu, mod_cull, mod_only, in->netplay != 0};
  }
}
