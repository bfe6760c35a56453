// Stand-in for the widescreen engine's GPU-facing services, replaced by the
// widescreen module: widescreen is off, so every query gives the plain
// 4:3 answer.
#include "geometry/ws_gpu_services.h"

#include "gpu/gpu_display.h"

i32 ws_mode() { return 0; }
void ws_squash_ratio(i32* n, i32* d) {
  *n = 1;
  *d = 1;
}
i32 ws_native_wide_margin() { return 0; }
void ws_native_wide_sides(i32 sides[5]) {
  for (int i = 0; i < 5; i++) sides[i] = 0;
}
i32 ws_display_width() {
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  return d.width ? d.width : 320;
}
int ws_local_viewport_query(i32*, i32*, i32*, i32*) { return 0; }
int ws_local_viewport_enabled() { return 0; }
void ws_apply_present_geometry() {}
int ws_primitive_is_hud() { return 0; }
int ws_current_packet_tag() { return 0; }
int ws_primitive_sprite_tag() { return 0; }
int ws_clear_reveal() { return 0; }
int ws_margin_doubling_configured() { return 0; }
void ws_gpu_reset_state(u32) {}
int geom_correction_enabled() { return 0; }
