// Per-primitive widescreen and precision helpers that the GP0 executor
// calls on every primitive: size and drawing-area tests, the widescreen
// placement steps and the precision hooks.
#pragma once

#include "core/types.h"

// Triangle of vertices a, 1 and b: 1 when its X span reaches 1024 or its Y
// span 512 (the primitive is then not drawn).
int gpu_prim_too_large(const i32* xs, const i32* ys, int a, int b);
// 1 when the bounding box of the count vertices (offset applied) lies
// wholly outside the drawing area widened by the native-wide margin.
int gpu_prim_outside_draw_area(const i32* xs, const i32* ys, int count);
// The widened drawing-area test of rectangles (x, y with the offset).
int gpu_rect_outside_draw_area(i32 x, i32 y, i32 w, i32 h);
void gpu_prim_ws_rescale(i32* xs, int count);
void gpu_prim_native_wide_shift(i32* xs, int count);
void gpu_vertex_precision_hook(const int idx[3], const i32* xs, const i32* ys);
void gpu_vertex_w_hook(const int idx[3]);
// Nonzero when the textured polygon went to the projected-oversize path.
int gpu_poly_projected_oversize(u8 opcode);
// Bit 0 set when the quad was scaled as a stretched backdrop.
int gpu_ws_backdrop_stretch(i32* xs, i32* ys);
void gpu_ws_quad_squash(i32* xs, const i32* ys);
void gpu_ws_sprite_tag_remap(i32* xs);
void gpu_ws_quad_edge_extend(i32* xs);
// 1 with the anchor when the primitive belongs to an anchored group.
int gpu_ws_group_anchor(const i32* xs, int count, i32* anchor);
void gpu_ws_widen_backdrop(i32* x, i32* y, i32* w, i32* h);
// The width of a fixed-size sprite (0 or size = unchanged, negative drops
// it); may change the height.
i32 gpu_ws_sprite_squash(i32* x, i32* y, i32 size, i32* h);
int gpu_ws_sprite_anchor_squash(i32* x, i32* y, i32* w, i32* h);
i32 gpu_ws_prim_x_shift(i32 x, i32 w);
i32 gpu_ws_draw_area_margin();
// The squash ratio n:d in force (n = d when none) and native-wide active.
void gpu_ws_ratio(i32* n, i32* d);
int gpu_native_wide_active();
