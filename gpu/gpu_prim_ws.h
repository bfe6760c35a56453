// Per-primitive widescreen and precision helpers that the GP0 executor
// calls on every primitive: size and drawing-area tests, the placement
// steps of the squash and native-wide modes, and the precision hooks. They
// never draw.
#pragma once

#include "core/types.h"

// ---- tag tables the widescreen services fill and these helpers read ----
struct ws_sprite_tag_entry {
  u32 key;    // packet key
  u32 frame;  // stamp
  i32 anchor_x;
  u32 checked;  // words and digest must match
  u32 words;
  u64 digest;
  i32 span_x0, span_x1, span_pin0, span_pin1;
};
struct ws_backdrop_stretch_entry {
  u32 key;  // command key
  u32 frame;
  u8 valid;
  u32 words;
  u64 digest;
  float factor;
};
struct ws_packet_anchor_entry {
  u32 key;  // packet key
  u32 frame;
  i8 side;
  u8 flag;
};
constexpr u32 WS_SPRITE_TAG_SLOTS = 4096;
constexpr u32 WS_BACKDROP_STRETCH_SLOTS = 256;
constexpr u32 WS_PACKET_ANCHOR_SLOTS = 4096;
extern ws_sprite_tag_entry gpu_ws_sprite_tags[WS_SPRITE_TAG_SLOTS];
extern ws_backdrop_stretch_entry gpu_ws_backdrop_stretch_tags[WS_BACKDROP_STRETCH_SLOTS];
extern ws_packet_anchor_entry gpu_ws_packet_anchors[WS_PACKET_ANCHOR_SLOTS];

// Counters of the placement and precision steps.
struct gpu_ws_counters_record {
  u64 transforms;       // primitives moved by a UI-group placement
  u64 nw_recoveries;    // clamped X replaced by a precise X
  u64 w_calls, w_sent, w_switch_off, w_no_address, w_lookup_failed;
};
extern gpu_ws_counters_record gpu_ws_counters;

// ---- common arithmetic (squash ratio n:d of the widescreen services) ----
// a + (s + (v - a) * n) / d with s = d/2 toward v's side; divisions truncate.
i32 gpu_ws_squash(i32 v, i32 a);
// (d/2 + w * n) / d, and 1 when that is below 2.
i32 gpu_ws_scaled_width(i32 w);
double gpu_ws_shrink_factor();
i32 gpu_ws_squash_coord(i32 v, i32 a, double f);
i32 gpu_ws_split_pass_offset();
// Left edge (0), middle (c/2) or right edge (c) by the span's centre.
i32 gpu_ws_thirds_anchor(i32 x, i32 w, i32 c);

// ---- squash-mode placement ----
int gpu_ws_hud_anchor(i32* anchor);
int gpu_prim_ws_rescale(i32* xs, i32* ys, int count);
void gpu_ws_quad_squash(i32* xs, i32* ys);
int gpu_ws_sprite_anchor_squash(i32* x, i32* y, i32* w, i32* h);
// The width of a fixed-size sprite (0 = unchanged); may change the height.
i32 gpu_ws_sprite_squash(i32* x, i32* y, i32 size, i32* h);
// 1 with the anchor when the packet has a sprite-tag anchor.
int gpu_ws_group_anchor(i32* anchor);
const ws_sprite_tag_entry* gpu_sprite_tag_find();
void gpu_ws_sprite_tag_remap(i32* xs);

// ---- native-wide placement and culling ----
i32 gpu_ws_prim_x_shift(i32 x, i32 w);
void gpu_prim_native_wide_shift(i32* xs, int count);
i32 gpu_ws_draw_area_margin();
// 1 when the bounding box of the count vertices (offset applied) lies
// wholly outside the drawing area widened by the native-wide margin.
int gpu_prim_outside_draw_area(const i32* xs, const i32* ys, int count);
// The widened drawing-area test of rectangles (x, y with the offset).
int gpu_rect_outside_draw_area(i32 x, i32 y, i32 w, i32 h);
void gpu_ws_widen_backdrop(i32* x, i32* y, i32* w, i32* h);
void gpu_ws_quad_edge_extend(i32* xs, const i32* ys);
// 1 when the quad is a tagged backdrop (scaled when its factor is sane).
int gpu_ws_backdrop_stretch(i32* xs, i32* ys);
// Triangle of vertices a, 1 and b: 1 when it is not to be drawn.
int gpu_prim_too_large(const i32* xs, const i32* ys, int a, int b);
// 1 when the textured polygon went to the projected-oversize path.
int gpu_poly_projected_oversize(u8 opcode);

// ---- precision hooks ----
// The per-triangle record of the precision triangle ring (80 bytes).
struct gpu_tri_vertex {
  u8 word_index;    // index of the vertex word in the command
  u8 kind;          // PGXP_NATIVE, PGXP_FALLBACK or PGXP_PRECISE
  i16 depth;
  i16 x, y;         // the word's X (11-bit rule) and Y
  u32 word;         // the packed vertex word
  i32 sent_x;       // the sub-pixel position sent, 16.16
  i32 sent_y;
};
struct gpu_tri_record {
  u64 index;        // the ring's write index (set by the ring)
  u32 frame;        // low word of host_frame_count
  u32 address;      // guest address of the command (0xFFFFFFFF unknown)
  u8 opcode;
  u8 in_pass;       // set by the ring while a render pass is open
  u8 precise;       // vertices with a precise or fallback position
  u8 pad;
  gpu_tri_vertex v[3];
};
static_assert(sizeof(gpu_tri_record) == 80);
// With geometry correction on: each vertex's precise position from the
// precision lookups, the triangle's quality and its ring record; the
// positions go to a renderer that draws sub-pixel (the software renderer
// keeps drawing at integer precision).
void gpu_vertex_precision_hook(const int idx[3], const i32* xs, const i32* ys);
void gpu_vertex_w_hook(const int idx[3]);

// The squash ratio n:d in force (n = d when none) and native-wide active.
void gpu_ws_ratio(i32* n, i32* d);
int gpu_native_wide_active();

// For tests: tables and counters back to start.
void gpu_ws_test_reset();
