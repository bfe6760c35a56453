// The widescreen engine's view model: the target aspect and mode, the cull
// margin that every cull-site hook widens by, the native-wide margin and
// widened display geometry handed to the renderer, and the netplay
// split-screen local viewport (one player's half of a vertically split
// screen shown as a full wide view).
//
// Modes (`ws_mode`): 0 off; 1 squash, the GTE squeezes X around the screen
// centre and presentation stretches the 320-class picture to the target
// aspect; 2 native-wide, the renderer draws a framebuffer wider than the
// display by a margin on each side. Emulation thread only.
#pragma once

#include "core/types.h"

// ---- configuration ----
// Target aspect num:den (<= 0 gives 4 and 3) and mode. In mode 1 the squash
// ratio becomes 3*num : 4*den reduced, else 1:1; stores the sprite anchor
// and HUD sprite squash values; then pushes the present geometry.
void ws_configure(i32 num, i32 den, u32 sprite_anchor_addr, int hud_sprt_squash, i32 mode);
// v >= 0 forces the cull margin; any negative value returns to automatic.
void ws_set_margin_override(i32 v);
i32 ws_margin_override();
// With activation required the cull margin is 0 until activated (render
// passes activate around their re-run of guest code).
void ws_set_activation_required(int on);
void ws_set_activated(int on);
int ws_activation_required();
int ws_activation_pending();
// The split-screen local viewport: enabled, and the right half when side 1.
void ws_set_local_viewport(int enabled, int side);

// ---- queries ----
i32 ws_mode();
// The target aspect and the squash ratio num':den' (1:1 outside squash).
void ws_aspect(i32* num, i32* den);
void ws_squash_ratio(i32* n, i32* d);
u32 ws_sprite_anchor_addr();
int ws_hud_sprt_squash();
// The cull margin in guest x pixels (0: every cull patch inactive).
i32 ws_cull_margin();
// Extra pixels per side in native-wide mode (0 in other modes or at 4:3).
i32 ws_native_wide_margin();
i32 ws_native_wide_margin_export();
// Mode 2 and not suspended this frame.
int ws_native_wide_in_effect();
// 2 * the native-wide margin while native-wide is in effect, else 0.
i32 ws_native_wide_extra_width();
// The displayed width (320 when the GPU reports 0), or the local viewport's
// half width while it is active.
i32 ws_display_width();
// The displayed width plus both native-wide margins while in effect; the
// local viewport's present width while it is active.
i32 ws_widened_display_width();

// ---- local viewport ----
// Nonzero when the local viewport is active; fills any non-null output: x
// origin in VRAM, half width, present width and per-side margin.
int ws_local_viewport_query(i32* x, i32* half_width, i32* present_width, i32* side_margin);
i32 ws_local_viewport_x();
i32 ws_local_viewport_x_present();
i32 ws_local_viewport_present_width();
int ws_local_viewport_enabled();
// Both half-screen areas recent and the split-screen state word (if any)
// holding one of its values.
int ws_local_viewport_state_ok();
int ws_local_viewport_state_ok_frame();
int ws_is_local_viewport_width_site(u32 addr);
// At a load from a width site in projection mode: the half width widened to
// the squash ratio (rounded up); any other value unchanged.
i32 ws_widen_local_viewport_width(i32 value);

// Pushes the widened-display geometry through the renderer's native-wide
// operations (after configuration and drawing-area changes, state loads).
void ws_apply_present_geometry();

// The margin-doubling mode has no setter: always 0.
int ws_margin_doubling_configured();

// Everything back to the process-start values (tests): this module, and
// ws_engine_reset for every widescreen module (configuration, site lists,
// local viewport, suspension, tags, backdrop ring,
// aspect cone, fresh-fix pass).
void ws_margin_reset();
void ws_engine_reset();
