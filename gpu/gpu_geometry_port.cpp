// The GPU's port to the widescreen engine and the precision tracker, with
// the defaults of a run without them. The installed calls sit in one record
// that the drawing paths read directly (gpu/gpu_internal.h), so a call
// through the port costs what a call into another file did.
#include "gpu/gpu_geometry_port.h"

#include "core/port_fill.h"
#include "gpu/gpu_internal.h"

namespace {

// Shared by the int queries without arguments, for which 0 means off, absent or plain world
// geometry.
int zero() { return 0; }
i32 zero_i32() { return 0; }
i32 screen_width() { return 320; }
void no_sides(i32 sides[5]) {
  for (int k = 0; k < 5; k++) sides[k] = 0;
}
// Gives 1:1, not zeros, because callers divide by d; squash_in_force also recognises n == d as no
// squash.
void plain_ratio(i32* n, i32* d) {
  if (n != nullptr) *n = 1;
  if (d != nullptr) *d = 1;
}
void nothing() {}
void reset_nothing(u32) {}
// Leaves the outputs untouched, so a caller has to test the result before using them, as
// gpu_fill_rect_cmd does.
int no_viewport(i32*, i32*, i32*, i32*) { return 0; }
int no_state_word(u32* addr, const u32** values, int* count) {
  if (addr != nullptr) *addr = 0;
  if (values != nullptr) *values = nullptr;
  if (count != nullptr) *count = 0;
  return 0;
}
void no_range(u32* lo, u32* hi) {
  if (lo != nullptr) *lo = 0;
  if (hi != nullptr) *hi = 0;
}
// Answers 0 even when asked to switch tracking on, which tells the caller that it stayed off.
int no_tracking(int) { return 0; }
// Puts the whole-pixel position into 16.16 form. The shift goes through u32 because shifting a
// negative signed value left is undefined before C++20: -1 becomes FFFF0000h, which is -1.0.
int native_vertex(u32, u32, i32 gx, i32 gy, i32* x, i32* y, i16* z) {
  if (x != nullptr) *x = static_cast<i32>(static_cast<u32>(gx) << 16);
  if (y != nullptr) *y = static_cast<i32>(static_cast<u32>(gy) << 16);
  if (z != nullptr) *z = 0;
  return GPU_VERTEX_NATIVE;
}
int no_lookup(u32, u32, float*) { return 0; }
void no_quality(int) {}
void no_push(const void*) {}
bool no_capture(int) { return false; }
int no_provenance(const u32*, u32*, i32*, i32*) { return 0; }

// Filled by position, so the entries have to follow the member order of gpu_geometry_port. Many
// neighbours share the same function, so the compiler may accept a list whose entries have slipped
// by one place.
constexpr gpu_geometry_port k_none = {
    zero_i32,      zero,          screen_width,  zero_i32,    no_sides,     plain_ratio,
    zero,          zero,          nothing,       reset_nothing, no_viewport, zero_i32,
    zero,          zero,          zero,          no_state_word, zero,        zero,
    zero,          zero,          zero,          zero,          zero,         zero,
    zero,          zero,          zero,          zero,          no_range,     zero,
    no_tracking,   zero,          native_vertex, no_lookup,     no_quality,   no_push,
    no_capture,    no_provenance,
};

}  // namespace

// Starts from a constant, so the calls are usable before anything is installed, even during the
// start-up of other static objects.
gpu_geometry_port gpu_geometry = k_none;

// Builds the new record in a local copy, fills its gaps and only then publishes it, so that
// drawing code can call through the port without null checks. The caller's struct need not outlive
// the call. Installing again replaces the whole record: a member left null returns to its default
// instead of keeping the previously installed call.
void gpu_set_geometry_port(const gpu_geometry_port* port) {
  gpu_geometry_port p = port != nullptr ? *port : k_none;
  // One line per member: a member added to the struct needs its line here as well as its entry in
  // k_none, or a null from the caller would reach the drawing code.
  port_fill(p.ws_mode, k_none.ws_mode);
  port_fill(p.ws_suppressed, k_none.ws_suppressed);
  port_fill(p.ws_display_width, k_none.ws_display_width);
  port_fill(p.ws_native_wide_margin, k_none.ws_native_wide_margin);
  port_fill(p.ws_native_wide_sides, k_none.ws_native_wide_sides);
  port_fill(p.ws_squash_ratio, k_none.ws_squash_ratio);
  port_fill(p.ws_margin_doubling_configured, k_none.ws_margin_doubling_configured);
  port_fill(p.ws_clear_reveal, k_none.ws_clear_reveal);
  port_fill(p.ws_apply_present_geometry, k_none.ws_apply_present_geometry);
  port_fill(p.ws_gpu_reset_state, k_none.ws_gpu_reset_state);
  port_fill(p.ws_local_viewport_query, k_none.ws_local_viewport_query);
  port_fill(p.ws_local_viewport_x_present, k_none.ws_local_viewport_x_present);
  port_fill(p.ws_local_viewport_enabled, k_none.ws_local_viewport_enabled);
  port_fill(p.ws_local_viewport_native_wide, k_none.ws_local_viewport_native_wide);
  port_fill(p.ws_local_viewport_state_ok, k_none.ws_local_viewport_state_ok);
  port_fill(p.ws_local_viewport_state_config, k_none.ws_local_viewport_state_config);
  port_fill(p.ws_primitive_is_hud, k_none.ws_primitive_is_hud);
  port_fill(p.ws_primitive_sprite_tag, k_none.ws_primitive_sprite_tag);
  port_fill(p.ws_current_packet_tag, k_none.ws_current_packet_tag);
  port_fill(p.ws_auto_ui_squash, k_none.ws_auto_ui_squash);
  port_fill(p.ws_auto_ui_anchor_in_place, k_none.ws_auto_ui_anchor_in_place);
  port_fill(p.ws_auto_ui_size_proportional, k_none.ws_auto_ui_size_proportional);
  port_fill(p.ws_gte_game_mode, k_none.ws_gte_game_mode);
  port_fill(p.ws_sprite_tags_on, k_none.ws_sprite_tags_on);
  port_fill(p.ws_hud_squash_on, k_none.ws_hud_squash_on);
  port_fill(p.ws_nw_hud_corners, k_none.ws_nw_hud_corners);
  port_fill(p.ws_tag_rects, k_none.ws_tag_rects);
  port_fill(p.ws_nw_backdrop, k_none.ws_nw_backdrop);
  port_fill(p.ws_nw_left_hud_packet_range, k_none.ws_nw_left_hud_packet_range);
  port_fill(p.geom_correction_enabled, k_none.geom_correction_enabled);
  port_fill(p.pgxp_set_tracking, k_none.pgxp_set_tracking);
  port_fill(p.pgxp_perspective_texturing_on, k_none.pgxp_perspective_texturing_on);
  port_fill(p.pgxp_gpu_vertex_precise, k_none.pgxp_gpu_vertex_precise);
  port_fill(p.pgxp_gpu_vertex_lookup, k_none.pgxp_gpu_vertex_lookup);
  port_fill(p.pgxp_triangle_quality, k_none.pgxp_triangle_quality);
  port_fill(p.pgxp_tri_ring_push, k_none.pgxp_tri_ring_push);
  port_fill(p.geom_projection_capture_follow, k_none.geom_projection_capture_follow);
  port_fill(p.geom_triangle_provenance, k_none.geom_triangle_provenance);
  // With a null port, p is a plain copy of k_none, so this restores the defaults.
  gpu_geometry = p;
}
