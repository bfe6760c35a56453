// Per-primitive widescreen placement, culling and precision hooks.
//
// Shorthands: W = the local viewport width when the viewport is active, else
// the displayed width, else 320; V = the viewport x, else 0; H = the
// displayed height, else 240. A table entry is fresh when the host frame is
// at most 2 frames past its stamp.
#include "gpu/gpu_prim_ws.h"

#include <algorithm>
#include <cmath>

#include "core/mod_arena.h"
#include "diag/recorders.h"
#include "gpu/gpu.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_tags.h"
#include "gpu/gpu_ui_groups.h"
#include "gpu/gpu_vblank.h"
#include "gpu/gpu_oversize.h"
#include "gpu/gpu_present_port.h"
#include "gpu/renderer.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"

// Adapts the primitive held in the GP0 command buffer to a wide picture, changing the caller's
// coordinate arrays in place. One group of functions squashes x towards an anchor by the ratio n /
// d; another, active in mode 2, shifts primitives by a side margin, stretches backdrops and widens
// the bounds used for culling. Anchors come from HUD tags, UI items and the hashed tables below,
// which are looked up by the command's source address and only read here, apart from the reset.
// These functions therefore have to run while the command's words and source address are still in
// `gpu`. The last group hands precise vertices and triangle provenance to the renderer and to
// frame generation.
ws_sprite_tag_entry gpu_ws_sprite_tags[WS_SPRITE_TAG_SLOTS];
ws_backdrop_stretch_entry gpu_ws_backdrop_stretch_tags[WS_BACKDROP_STRETCH_SLOTS];
ws_packet_anchor_entry gpu_ws_packet_anchors[WS_PACKET_ANCHOR_SLOTS];
gpu_ws_counters_record gpu_ws_counters;

namespace {

struct view {
  i32 V, W, H;
};

// The local viewport replaces V and W only when its query succeeds with a positive width; H always
// comes from the display. The fallbacks of 320 and 240 keep W and H from being zero while no
// display size is set.
view view_now() {
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  view v{0, d.width ? d.width : 320, d.height ? d.height : 240};
  i32 x = 0, w = 0;
  if (gpu_geometry.ws_local_viewport_query(&x, &w, nullptr, nullptr) && w > 0) {
    v.V = x;
    v.W = w;
  }
  return v;
}

u32 frame_now() { return (u32)host_frame_count; }
// The unsigned subtraction survives a wrap of the frame counter and makes a stamp from the future
// stale. At frame 100 a stamp of 98 is fresh (2), 97 is not (3), and 101 gives 0xFFFFFFFF, which
// is not either.
bool fresh(u32 stamp) { return frame_now() - stamp <= 2; }

// A ratio with n equal to d would leave coordinates as they are, so the squash functions stop here
// before any table lookup.
bool squash_active() {
  i32 n, d;
  gpu_ws_ratio(&n, &d);
  return n != d && !gpu_geometry.ws_suppressed();
}

bool address_known() { return gpu.gp0_cmd_source_addr != 0xFFFFFFFFu; }
// Keys on the word just before the command, which is the packet's header when the command comes
// first in its linked-list packet. command_key uses the command word itself. Both mean something
// only when address_known() holds.
u32 packet_key() { return bus_word_offset(gpu.gp0_cmd_source_addr - 4); }
u32 command_key() { return bus_word_offset(gpu.gp0_cmd_source_addr); }

u64 fifo_digest() {
  // Digests at most the first 16 words, so longer commands that differ only after that compare
  // equal here.
  const u32 n = gpu.gp0_words_needed > 16 ? 16 : gpu.gp0_words_needed;
  return n ? gpu_packet_digest(gpu.gp0_cmd_buf, n) : UI_EMPTY_DIGEST;
}

// The value is returned apart from the result because 0 is a valid tag: negative means the left
// side, 0 the centre and positive the right side.
bool has_hud_tag(i32* value) {
  i32 v = 0;
  if (!gpu_packet_tag_lookup(&v)) return false;
  if (value) *value = v;
  return true;
}

i32 sign(i32 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Placement of one vertex about a UI item's anchors.
void item_place(const ui_item& it, double f, i32* x, i32* y) {
  // x is squashed by n / d and then shrunk by f, while y is only shrunk. With a ratio of 9/16, f =
  // 0.866, an anchor of 160 and x = 300, the distance 140 becomes 78.75, then 68, so x ends at 228
  // plus the split-pass offset.
  i32 n, d;
  gpu_ws_ratio(&n, &d);
  const i32 A = it.anchor, B = it.anchor_y;
  const i32 dx = f >= 1.0 ? gpu_ws_squash(*x, A) - A
                          : (i32)std::lround((double)n * (*x - A) / d * f);
  *x = A + dx + gpu_ws_split_pass_offset();
  if (f < 1.0) *y = B + (i32)std::lround((*y - B) * f);
}

void bbox(const i32* xs, const i32* ys, int count, i32* x0, i32* x1, i32* y0, i32* y1) {
  *x0 = *x1 = xs[0];
  *y0 = *y1 = ys[0];
  // The box starts from element 0, so count must be at least 1.
  for (int i = 1; i < count; i++) {
    *x0 = std::min(*x0, xs[i]);
    *x1 = std::max(*x1, xs[i]);
    *y0 = std::min(*y0, ys[i]);
    *y1 = std::max(*y1, ys[i]);
  }
}

// The sprite-tag entry matching `key` by the rules of the group anchor;
// `checked_ok` lets checked entries with matching words and digest count.
const ws_sprite_tag_entry* sprite_tag_probe(u32 key, bool checked_ok) {
  const u32 words = gpu.gp0_words_needed;
  const u64 digest = fifo_digest();
  // Entries may sit in any of eight consecutive slots from the key's home slot. The scan does not
  // stop at a foreign or stale entry, since the match may lie behind it. The mask wraps the index
  // and needs a power-of-two table size.
  for (u32 i = 0; i < 8; i++) {
    const ws_sprite_tag_entry& e = gpu_ws_sprite_tags[((key >> 2) + i) & (WS_SPRITE_TAG_SLOTS - 1)];
    if (e.key != key || !fresh(e.frame)) continue;
    if (!e.checked) return &e;
    // A checked entry must also match the command's length and digest, so packet memory reused for
    // another primitive does not inherit the old anchor.
    if (checked_ok && e.words == words && e.digest == digest) return &e;
  }
  return nullptr;
}

}  // namespace

void gpu_ws_ratio(i32* n, i32* d) { gpu_geometry.ws_squash_ratio(n, d); }
int gpu_native_wide_active() { return gpu_geometry.ws_mode() == 2 && !gpu_geometry.ws_suppressed(); }

// ---- arithmetic ----

i32 gpu_ws_squash(i32 v, i32 a) {
  i32 n, d;
  gpu_ws_ratio(&n, &d);
  if (d <= 0) return v;
  // The rounding term takes the sign of the distance, so points on both sides of the anchor move
  // alike. With 3/4 and anchor 160, x = 300 gives 160 + 422 / 4 = 265 and x = 20 gives 160 - 105 =
  // 55. The 64-bit product avoids overflow.
  const i64 s = v >= a ? d / 2 : -(d / 2);
  return (i32)(a + (s + (i64)(v - a) * n) / d);
}

i32 gpu_ws_scaled_width(i32 w) {
  i32 n, d;
  gpu_ws_ratio(&n, &d);
  if (d <= 0) return w;
  const i32 r = (i32)((d / 2 + (i64)w * n) / d);
  // Never returns less than 1, so a narrow sprite does not vanish. With 3/4 a width of 10 becomes
  // 32 / 4 = 8.
  return r < 2 ? 1 : r;
}

double gpu_ws_shrink_factor() {
  i32 n, d;
  gpu_ws_ratio(&n, &d);
  if (d <= 0 || gpu_geometry.ws_mode() == 2 || !gpu_geometry.ws_auto_ui_size_proportional()) return 1.0;
  // Compares the ratio with 3/4: at 3/4 or above, x reaches 1 and nothing shrinks further. A ratio
  // of 9/16 gives x = 0.75 and a factor of about 0.866. Callers treat 1.0 as the signal to use the
  // integer squash and leave y alone.
  const double x = n * 1.3333333333333333 / d;
  return x >= 1.0 ? 1.0 : std::sqrt(x);
}

i32 gpu_ws_squash_coord(i32 v, i32 a, double f) {
  if (f >= 1.0) return gpu_ws_squash(v, a);
  i32 n, d;
  gpu_ws_ratio(&n, &d);
  return a + (i32)std::lround(f * ((double)n * (v - a) / d));
}

i32 gpu_ws_split_pass_offset() {
  // A negative pass means no split. For W = 320, pass 1 moves items by 240 - 160 = 80 and pass 0
  // by 80 - 160 = -80, from the view's centre to the centre of one half.
  if (gpu_split_pass < 0) return 0;
  const i32 W = view_now().W;
  return (gpu_split_pass == 1 ? 3 * W : W) / 4 - W / 2;
}

i32 gpu_ws_thirds_anchor(i32 x, i32 w, i32 c) {
  // t is six times the item's centre, which avoids fractions when comparing it with c / 3 and 2c /
  // 3. For c = 320, x = 20 and w = 100, t = 420 is below 640, so the item is anchored at the left
  // edge.
  const i64 t = 6ll * x + 3ll * w;
  if (t < 2ll * c) return 0;
  if (t > 4ll * c) return c;
  return c / 2;
}

// ---- squash-mode placement ----

int gpu_ws_hud_anchor(i32* anchor) {
  if (!squash_active()) return 0;
  i32 v = 0;
  if (!has_hud_tag(&v)) return 0;
  if (anchor) {
    const view w = view_now();
    *anchor = w.V + (v < 0 ? 0 : (v == 0 ? w.W / 2 : w.W));
  }
  return 1;
}

// Returns 1 when the vertices were placed, else 0 with the arrays unchanged. Sprite-tagged
// primitives are refused because they are placed through their own tag, and using both would
// squash them twice.
int gpu_prim_ws_rescale(i32* xs, i32* ys, int count) {
  if (!squash_active()) return 0;
  i32 a;
  if (gpu_ws_hud_anchor(&a)) {
    for (int i = 0; i < count; i++) xs[i] = gpu_ws_squash(xs[i], a);
    return 1;
  }
  if (gpu_native_wide_active() && has_hud_tag(nullptr)) return 0;
  if (gpu_geometry.ws_primitive_sprite_tag()) return 0;
  const ui_item* it = gpu_dma_packet_lookup();
  if (!it) return 0;
  const double f = gpu_ws_shrink_factor();
  for (int i = 0; i < count; i++) item_place(*it, f, &xs[i], &ys[i]);
  gpu_ws_counters.transforms++;
  ui_stats.transforms++;
  return 1;
}

void gpu_ws_quad_squash(i32* xs, i32* ys) {
  if (!squash_active()) return;
  i32 a;
  if (gpu_ws_hud_anchor(&a)) {
    for (int i = 0; i < 4; i++) xs[i] = gpu_ws_squash(xs[i], a);
    return;
  }
  if ((gpu_native_wide_active() && has_hud_tag(nullptr)) || gpu_geometry.ws_primitive_sprite_tag()) return;
  // A zero corner mask sends the quad down the general path, which skips the size tests below.
  if (!gpu_quad_corner_mask(xs, ys)) {
    gpu_prim_ws_rescale(xs, ys, 4);
    return;
  }
  const view v = view_now();
  i32 x0, x1, y0, y1;
  bbox(xs, ys, 4, &x0, &x1, &y0, &y1);
  // Quads that cover the whole view keep their size, or the squash would uncover the sides of the
  // screen.
  if (x0 <= v.V && x1 >= v.V + v.W && y0 <= 0 && y1 >= v.H) return;
  // Large panels are left alone too: in a 320 x 240 view, anything both wider than 160 and taller
  // than 60.
  if (x1 - x0 > v.W / 2 && y1 - y0 > v.H / 4) return;
  const ui_item* it = gpu_dma_packet_lookup();
  if (!it) return;
  const double f = gpu_ws_shrink_factor();
  for (int i = 0; i < 4; i++) item_place(*it, f, &xs[i], &ys[i]);
  gpu_ws_counters.transforms++;
  ui_stats.transforms++;
}

// Takes a rectangle as position and size. Returns 0 with all four values unchanged when no
// placement applies; a non-positive width is refused at once.
int gpu_ws_sprite_anchor_squash(i32* x, i32* y, i32* w, i32* h) {
  if (!squash_active() || *w <= 0) return 0;
  i32 a;
  if (gpu_ws_hud_anchor(&a)) {
    *x = gpu_ws_squash(*x, a);
    *w = gpu_ws_scaled_width(*w);
    return 1;
  }
  if ((gpu_native_wide_active() && has_hud_tag(nullptr)) || gpu_geometry.ws_primitive_sprite_tag()) return 0;
  const view v = view_now();
  if (*x <= v.V && *x + *w >= v.V + v.W && *y <= 0 && *y + *h >= v.H) return 0;
  if (*w > v.W / 2 && *h > v.H / 4) return 0;
  const ui_item* it = gpu_dma_packet_lookup();
  if (!it) return 0;
  const double f = gpu_ws_shrink_factor();
  const i32 A = it->anchor, B = it->anchor_y;
  if (f >= 1.0) {
    *x = gpu_ws_squash(*x, A) + gpu_ws_split_pass_offset();
    *w = gpu_ws_scaled_width(*w);
  } else {
    // Both edges are transformed and the width is their difference, so sprites sharing an edge
    // still meet after rounding. Rounding the width on its own could open gaps or overlaps. The
    // height follows the same scheme, and neither may fall below 1.
    const i32 x0 = gpu_ws_squash_coord(*x, A, f), x1 = gpu_ws_squash_coord(*x + *w, A, f);
    *x = x0 + gpu_ws_split_pass_offset();
    *w = std::max(1, x1 - x0);
    const i32 top = (i32)std::lround((*y - B) * f);
    const i32 bottom = (i32)std::lround((*y + *h - B) * f);
    *y = B + top;
    *h = std::max(1, bottom - top);
  }
  gpu_ws_counters.transforms++;
  ui_stats.transforms++;
  return 1;
}

// Returns the new width, or 0 when the sprite stays as it is. The group anchor comes first, then
// the UI item, and last, only with HUD squashing on, an anchor guessed from the third of the view
// the sprite lies in. A null h means a square sprite, whose new height is then not reported.
i32 gpu_ws_sprite_squash(i32* x, i32* y, i32 size, i32* h) {
  if (!squash_active()) return 0;
  i32 anchor;
  if (!gpu_ws_group_anchor(&anchor)) {
    // Works on copies because the height must not be written through a null h.
    i32 ax = *x, ay = *y, aw = size, ah = h ? *h : size;
    if (gpu_ws_sprite_anchor_squash(&ax, &ay, &aw, &ah)) {
      *x = ax;
      *y = ay;
      if (h) *h = ah;
      return aw;
    }
    if (!gpu_geometry.ws_hud_squash_on()) return 0;
    const view v = view_now();
    anchor = v.V + gpu_ws_thirds_anchor(*x - v.V, size, v.W);
  }
  *x = gpu_ws_squash(*x, anchor);
  return gpu_ws_scaled_width(size);
}

// Finds only checked entries and only in mode 1; unchecked ones are served by gpu_ws_group_anchor.
const ws_sprite_tag_entry* gpu_sprite_tag_find() {
  if (gpu_geometry.ws_mode() != 1 || !address_known()) return nullptr;
  const u32 key = packet_key();
  const u32 words = gpu.gp0_words_needed;
  const u64 digest = fifo_digest();
  for (u32 i = 0; i < 8; i++) {
    const ws_sprite_tag_entry& e = gpu_ws_sprite_tags[((key >> 2) + i) & (WS_SPRITE_TAG_SLOTS - 1)];
    if (e.key != key || !e.checked || !fresh(e.frame)) continue;
    if (e.words == words && e.digest == digest) return &e;
  }
  return nullptr;
}

int gpu_ws_group_anchor(i32* anchor) {
  if (!squash_active() || !address_known()) return 0;
  if (has_hud_tag(nullptr)) return 0;
  // The packet key is tried before the command key. Under the command key only unchecked entries
  // count, while checked ones need the packet key, mode 1 and matching contents.
  const ws_sprite_tag_entry* e = sprite_tag_probe(packet_key(), gpu_geometry.ws_mode() == 1);
  if (!e) e = sprite_tag_probe(command_key(), false);
  if (!e) return 0;
  if (anchor) *anchor = e->anchor_x;
  return 1;
}

void gpu_ws_sprite_tag_remap(i32* xs) {
  if (!squash_active()) return;
  const ws_sprite_tag_entry* e = gpu_sprite_tag_find();
  if (!e) return;
  if (e->span_x0 < e->span_x1) {
    // Squashes the two ends of the span about their own pins and maps the vertices linearly
    // between them, so the pieces of one group stay joined. With 3/4, a span of 100 to 200 and
    // both pins at 0, L = 75 and R = 150, so x = 140 becomes 75 + 30 = 105. An empty span would
    // divide by zero and uses the single anchor instead.
    const i32 L = gpu_ws_squash(e->span_x0, e->span_pin0);
    const i32 R = gpu_ws_squash(e->span_x1, e->span_pin1);
    for (int i = 0; i < 4; i++)
      xs[i] = L + (i32)std::lround((double)(xs[i] - e->span_x0) * (R - L) / (e->span_x1 - e->span_x0));
  } else {
    for (int i = 0; i < 4; i++) xs[i] = gpu_ws_squash(xs[i], e->anchor_x);
  }
}

// ---- native-wide placement ----

i32 gpu_ws_prim_x_shift(i32 x, i32 w) {
  // Returns the distance to add to x, or 0 to stay. The sources are tried from most to least
  // specific: a packet anchor, a HUD tag, and finally the third of the display the primitive lies
  // in.
  if (!gpu_native_wide_active()) return 0;
  const i32 m = gpu_geometry.ws_native_wide_margin();
  if (m <= 0) return 0;
  if (gpu_sprite_region_configured() && gpu_geometry.ws_current_packet_tag() != 0) return 0;
  if (address_known()) {
    const u32 key = packet_key();
    for (u32 i = 0; i < 4; i++) {
      const ws_packet_anchor_entry& e =
          gpu_ws_packet_anchors[((key >> 2) + i) & (WS_PACKET_ANCHOR_SLOTS - 1)];
      // An entry with side 0 does not end the search, so a later slot or the HUD tag can still
      // decide.
      if (e.key == key && fresh(e.frame) && e.side != 0) return e.side * m;
    }
  }
  i32 tag = 0;
  if (has_hud_tag(&tag)) return sign(tag) * m;
  u32 lo = 0, hi = 0;
  gpu_geometry.ws_nw_left_hud_packet_range(&lo, &hi);
  // Drops the segment bits so that mirrors of one RAM address compare equal with the range, whose
  // upper end is exclusive.
  const u32 a = gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
  const bool in_range = lo < hi && address_known() && a >= lo && a < hi;
  if (!in_range && !gpu_geometry.ws_nw_hud_corners()) return 0;
  if (gpu_geometry.ws_sprite_tags_on() && !gpu_geometry.ws_tag_rects() && gpu_geometry.ws_primitive_sprite_tag()) return 0;
  // The same six-fold centre test as gpu_ws_thirds_anchor, but it yields a shift: items in the
  // outer thirds move outwards by the margin and those in the middle stay.
  const i64 t = 6ll * (x - gpu_geometry.ws_local_viewport_x_present()) + 3ll * w;
  const i64 c = gpu_geometry.ws_display_width();
  if (t < 2 * c) return -m;
  if (t > 4 * c) return m;
  return 0;
}

// Adds one shift to every vertex, chosen from the bounding box, so the shape is kept. Deciding per
// vertex could tear apart a primitive that straddles two thirds.
void gpu_prim_native_wide_shift(i32* xs, int count) {
  i32 shift = 0;
  i32 tag = 0;
  if (has_hud_tag(&tag)) {
    if (!gpu_native_wide_active()) return;
    const i32 m = gpu_geometry.ws_native_wide_margin();
    if (m <= 0 || tag == 0) return;
    shift = sign(tag) * m;
  } else {
    if (gpu_geometry.ws_sprite_tags_on()) return;
    i32 x0 = xs[0], x1 = xs[0];
    for (int i = 1; i < count; i++) {
      x0 = std::min(x0, xs[i]);
      x1 = std::max(x1, xs[i]);
    }
    shift = gpu_ws_prim_x_shift(x0, x1 - x0);
  }
  for (int i = 0; i < count; i++) xs[i] += shift;
}

// Gives the margin only when the drawing area appears to belong to the visible picture: it
// overlaps the local viewport or the displayed area, or starts at an x in the display history.
// Other areas, such as off-screen targets, get 0 and keep their exact bounds.
i32 gpu_ws_draw_area_margin() {
  if (!gpu_native_wide_active()) return 0;
  const i32 m = gpu_geometry.ws_native_wide_margin();
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  i32 vx = 0, vw = 0;
  if (gpu_geometry.ws_local_viewport_query(&vx, &vw, nullptr, nullptr) && vw > 0 && d.height > 0 &&
      gpu.draw_area_right >= vx && gpu.draw_area_left < vx + vw &&
      gpu.draw_area_bottom >= gpu.draw_area_top)
    return m;
  if (!d.disabled && !d.depth24 && d.width > 0 && d.height > 0 &&
      gpu.draw_area_right >= d.display_x && gpu.draw_area_left < d.display_x + d.width &&
      gpu.draw_area_bottom >= d.display_y && gpu.draw_area_top < d.display_y + d.height)
    return m;
  if (gpu.draw_area_left >= 0 && gpu_display_x_history_has((u32)gpu.draw_area_left)) return m;
  return 0;
}

// Horizontal bounds of the drawing area widened by the native-wide margin.
static void widened_bounds(i32* left, i32* right) {
  *left = gpu.draw_area_left;
  *right = gpu.draw_area_right;
  // The right bound is measured from the left edge plus W, so an area narrower than the view also
  // reaches the far margin. With left 0, right 319, W = 320, m = 53 and s = 0 the bounds become
  // -53 and 372; s = -20 moves the right one to 392. min and max ensure the area never shrinks.
  const i32 m = gpu_ws_draw_area_margin();
  if (m <= 0) return;
  i32 sides[5];
  gpu_packet_native_wide_sides(sides);
  const i32 s = sides[0];
  const i32 W = view_now().W;
  *left = std::min(gpu.draw_area_left, gpu.draw_area_left - m - std::max(s, 0));
  *right = std::max(gpu.draw_area_right, gpu.draw_area_left + W + m - 1 - std::min(s, 0));
}

int gpu_prim_outside_draw_area(const i32* xs, const i32* ys, int count) {
  i32 x0, x1, y0, y1;
  bbox(xs, ys, count, &x0, &x1, &y0, &y1);
  i32 left, right;
  widened_bounds(&left, &right);
  // Bounds are inclusive, so a polygon that only touches an edge is kept.
  return gpu.draw_area_bottom < y0 || right < x0 || y1 < gpu.draw_area_top || x1 < left;
}

int gpu_rect_outside_draw_area(i32 x, i32 y, i32 w, i32 h) {
  i32 left, right;
  widened_bounds(&left, &right);
  // x + w and y + h lie one past the last pixel, hence >= on those sides and a plain < on the
  // others.
  return left >= x + w || right < x || gpu.draw_area_top >= y + h || gpu.draw_area_bottom < y;
}

void gpu_ws_widen_backdrop(i32* x, i32* y, i32* w, i32* h) {
  if (!gpu_native_wide_active()) return;
  const view v = view_now();
  // Only a rectangle covering the whole view is widened. With a margin of 53, x = 0 and w = 320
  // become -53 and 426.
  if (*x <= v.V && *y <= 0 && *x + *w >= v.V + v.W && *y + *h >= v.H) {
    const i32 m = gpu_geometry.ws_native_wide_margin();
    *x -= m;
    *w += 2 * m;
  }
}

void gpu_ws_quad_edge_extend(i32* xs, const i32* ys) {
  if (!gpu_geometry.ws_nw_backdrop() || !gpu_native_wide_active() || has_hud_tag(nullptr)) return;
  const i32 m = gpu_geometry.ws_native_wide_margin();
  if (m <= 0) return;
  const view v = view_now();
  i32 x0, x1, y0, y1;
  bbox(xs, ys, 4, &x0, &x1, &y0, &y1);
  // Accepts a quad that comes within 24 pixels of both view edges and is at least 64 high, which
  // leaves out thin bars.
  if (!(x0 <= v.V + 24 && x1 >= v.V + v.W - 24 && y1 - y0 >= 64)) return;
  for (int i = 0; i < 4; i++) {
    // Each vertex must lie near a side of the box on both axes, so only nearly upright rectangles
    // are stretched.
    if (!(std::abs(xs[i] - x0) <= 24 || std::abs(xs[i] - x1) <= 24)) return;
    if (!(std::abs(ys[i] - y0) <= 24 || std::abs(ys[i] - y1) <= 24)) return;
  }
  const i32 C = v.V + v.W / 2;
  for (int i = 0; i < 4; i++) {
    // Scales x about the view's centre by (W + 2m) / W, rounding away from the centre. With W =
    // 320 and m = 53, x = 320 becomes 160 + 213 = 373 and x = 0 becomes -53.
    const i64 num = (i64)(xs[i] - C) * (v.W + 2 * m) + (xs[i] >= C ? v.W / 2 : -(v.W / 2));
    xs[i] = C + (i32)(num / v.W);
  }
}

int gpu_ws_backdrop_stretch(i32* xs, i32* ys) {
  if (gpu_geometry.ws_mode() != 2 || gpu_geometry.ws_suppressed() || !address_known()) return 0;
  // The cull margin: the widescreen engine's native-wide margin.
  if (gpu_geometry.ws_native_wide_margin() <= 0) return 0;
  const u32 key = command_key();
  const u64 digest = fifo_digest();
  for (u32 i = 0; i < 8; i++) {
    const ws_backdrop_stretch_entry& e =
        gpu_ws_backdrop_stretch_tags[((key >> 2) + i) & (WS_BACKDROP_STRETCH_SLOTS - 1)];
    if (!e.valid) continue;
    // Length and digest are checked besides the key, so an entry does not stretch another command
    // later built at the same address.
    if (e.key != key || !fresh(e.frame) || e.words != gpu.gp0_words_needed || e.digest != digest)
      continue;
    gpu_display_state d;
    gpu_display_state_snapshot(&d);
    const view v = view_now();
    const double f = e.factor;
    // A factor that is not finite or lies outside 1 to 64 leaves the coordinates alone, though the
    // result is still 1. With f = 1.25 and W = 320, x = 0 moves to -40.
    if (v.W > 0 && v.H > 0 && std::isfinite(f) && f >= 1.0 && f <= 64.0)
      for (int k = 0; k < 4; k++) {
        xs[k] = (i32)std::llround((xs[k] - v.W / 2.0) * f + v.W / 2.0);
        ys[k] = (i32)std::llround((ys[k] - v.H / 2.0) * f + v.H / 2.0);
      }
    return 1;
  }
  return 0;
}

// Tests the triangle a, 1, b; vertex 1 is fixed because both halves of a quad contain it. A width
// of 1023 and a height of 511 still pass, while 1024 or 512 is too large.
int gpu_prim_too_large(const i32* xs, const i32* ys, int a, int b) {
  const i32 x0 = std::min({xs[a], xs[1], xs[b]}), x1 = std::max({xs[a], xs[1], xs[b]});
  const i32 y0 = std::min({ys[a], ys[1], ys[b]}), y1 = std::max({ys[a], ys[1], ys[b]});
  if (x1 - x0 < 1024 && y1 - y0 < 512) return 0;
  // The precise-geometry exception needs the OpenGL backend and confirmed
  // precise vertices; the precise shadow lookup is not available here, so
  // no vertex is ever confirmed.
  return 1;
}

// Returns 1 when the polygon was drawn here, else 0 so the caller draws it the usual way. Every
// test that can fail comes before the first change to `gpu` and the first triangle, so a refusal
// leaves nothing half done.
int gpu_poly_projected_oversize(u8 op) {
  if (!gpu_geometry.pgxp_perspective_texturing_on() || !gpu_native_wide_stats(nullptr) ||
      !gpu_native_wide_active() || gpu_geometry.ws_native_wide_margin() <= 0 ||
      renderer_kind() != RENDERER_OPENGL || !gpu_present_calls().projected_oversize_enabled() || !address_known())
    return 0;
  const bool quad = op & 0x08, shaded = op & 0x10;
  // Words per vertex: XY and UV, plus a colour when shaded. The first colour shares the command
  // word, so vertex k has its XY at 1 + stride * k.
  const int n = quad ? 4 : 3, stride = shaded ? 3 : 2;
  const u32* w = gpu.gp0_cmd_buf;
  oversize_vertex v[4];
  bool oversized = false;
  for (int k = 0; k < n; k++) {
    const int xy = 1 + stride * k;  // the vertex's XY word; its UV word follows
    float h[4];
    if (!gpu_geometry.pgxp_gpu_vertex_lookup(gpu.gp0_cmd_source_addr + 4u * static_cast<u32>(xy), w[xy], h))
      return 0;
    const double hw = h[2];
    const u32 c = w[shaded ? stride * k : 0];
    // The drawing offset is multiplied by w because the position is divided by w later: (x + w *
    // offset) / w = x / w + offset.
    v[k] = oversize_vertex{h[0] + hw * gpu.draw_offset_x, h[1] + hw * gpu.draw_offset_y, hw,
                           static_cast<double>(w[xy + 1] & 0xFF),
                           static_cast<double>((w[xy + 1] >> 8) & 0xFF), (c & 0xFF) / 255.0,
                           ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0};
    i32 x, y;
    gpu_vertex_unpack(w[xy], &x, &y);
    // 1023 and -1024 are the ends of the signed 11-bit vertex range, where a projected coordinate
    // ends up when it is clamped.
    if (x == 1023 || x == -1024 || y == 1023 || y == -1024 || h[3] > h[2]) oversized = true;
  }
  if (!oversized) return 0;
  const u32 page = w[2 + stride] >> 16;  // the second UV word's attribute
  // Latches the page attributes as drawing state for later commands. This has to come before
  // `semi` is formed, which reads the new blend mode.
  gpu.texpage_x = page & 15;
  gpu.texpage_y = (page >> 4) & 1;
  gpu.semi_transparency = (page >> 5) & 3;
  gpu.texpage_colors = (page >> 7) & 3;
  const u16 texpage = static_cast<u16>(page & 0x1FF);
  // The CLUT attribute is the upper half of the first UV word: six bits of x in units of 16, then
  // nine bits of y. 0x7801 gives x = 16 and y = 480.
  const u16 clut_x = static_cast<u16>((w[2] >> 12) & 0x3F0);
  const u16 clut_y = static_cast<u16>((w[2] >> 22) & 0x1FF);
  const i32 raw = (w[0] >> 24) & 1;
  const i32 semi = ((w[0] >> 25) & 1) ? static_cast<i32>(gpu.semi_transparency) : -1;
  const i32 persp = gpu_geometry_correction_enabled() ? 1 : 0;
  projected_oversize_record r{};
  r.v[0] = v[0], r.v[1] = v[1], r.v[2] = v[2];
  const gpu_present_port& present = gpu_present_calls();
  present.projected_oversize(&r, texpage, clut_x, clut_y, raw, semi, persp);
  if (quad) {
    // Vertices 2, 1, 3 share the edge 1-2 with the first triangle and keep its winding.
    r.v[0] = v[2], r.v[1] = v[1], r.v[2] = v[3];
    present.projected_oversize(&r, texpage, clut_x, clut_y, raw, semi, persp);
  }
  return 1;
}

// ---- precision hooks ----

// Frame generation's provenance of one triangle, handed on while frame
// generation is on (the projection capture follows the switch).
static void framegen_provenance(const int* idx, const i32* xs, const i32* ys) {
  const gpu_present_port& present = gpu_present_calls();
  const int on = present.framegen_enabled();
  // The follow call comes first so that the capture also learns when frame generation is switched
  // off.
  if (!gpu_geometry.geom_projection_capture_follow(on) || !on) return;
  const u32 words[3] = {gpu.gp0_cmd_buf[idx[0]], gpu.gp0_cmd_buf[idx[1]], gpu.gp0_cmd_buf[idx[2]]};
  u32 ids[3];
  i32 pos[9], h[3];
  if (gpu_geometry.geom_triangle_provenance(words, ids, pos, h)) present.framegen_capture(ids, pos, h, xs, ys);
}

void gpu_vertex_precision_hook(const int* idx, const i32* xs, const i32* ys) {
  // Clears the depths left by the previous triangle before anything else, so they cannot leak into
  // this one.
  renderer_set_vertex_w(0, 0.f, 0.f, 0.f);
  framegen_provenance(idx, xs, ys);
  if (!gpu_geometry.geom_correction_enabled()) {
    renderer_set_vertex_subpixel(0, 0, 0, 0, 0, 0, 0);
    return;
  }
  gpu_tri_record rec{};
  rec.frame = static_cast<u32>(host_frame_count);
  rec.address = gpu.gp0_cmd_source_addr;
  rec.opcode = static_cast<u8>(gpu.gp0_cmd_buf[0] >> 24);
  i32 sent[6];
  bool changed = false;
  for (int k = 0; k < 3; k++) {
    gpu_tri_vertex& v = rec.v[k];
    const u32 word = gpu.gp0_cmd_buf[idx[k]];
    i32 wx, wy, px, py;
    i16 z = 0;
    gpu_vertex_unpack(word, &wx, &wy);
    const u32 address = address_known() ? gpu.gp0_cmd_source_addr + 4u * static_cast<u32>(idx[k]) : 0xFFFFFFFFu;
    const int kind = gpu_geometry.pgxp_gpu_vertex_precise(address, word, wx, wy, &px, &py, &z);
    changed |= kind != GPU_VERTEX_NATIVE;
    rec.precise = static_cast<u8>(rec.precise + (kind != GPU_VERTEX_NATIVE));
    // Adds the whole-pixel move between the packet's vertex and its final place to the 16.16
    // position, keeping the fraction. If the vertex moved from 100 to 110, 10 << 16 is added.
    // Unsigned arithmetic keeps negative moves and overflow well defined.
    sent[2 * k] = static_cast<i32>(static_cast<u32>(px) + (static_cast<u32>(xs[k] - wx) << 16));
    sent[2 * k + 1] = static_cast<i32>(static_cast<u32>(py) + (static_cast<u32>(ys[k] - wy) << 16));
    v = gpu_tri_vertex{static_cast<u8>(idx[k]), static_cast<u8>(kind), z, static_cast<i16>(wx),
                       static_cast<i16>(wy), word, sent[2 * k], sent[2 * k + 1]};
  }
  gpu_geometry.pgxp_triangle_quality(rec.precise);
  gpu_geometry.pgxp_tri_ring_push(&rec);
  // One precise vertex is enough to send all three, so the triangle has a single coordinate
  // source. The software renderer is never given subpixel positions, yet its triangles are still
  // recorded above.
  if (changed && renderer_kind() != RENDERER_SOFTWARE)
    renderer_set_vertex_subpixel(1, sent[0], sent[1], sent[2], sent[3], sent[4], sent[5]);
  else
    renderer_set_vertex_subpixel(0, 0, 0, 0, 0, 0, 0);
}

// Leaves the depths cleared on every path. Each call adds to w_calls and to exactly one of the
// three reason counters, so those sum to w_calls.
void gpu_vertex_w_hook(const int*) {
  renderer_set_vertex_w(0, 0.f, 0.f, 0.f);
  gpu_ws_counters.w_calls++;
  if (!gpu_geometry_correction_enabled()) {
    gpu_ws_counters.w_switch_off++;
    return;
  }
  if (!address_known()) {
    gpu_ws_counters.w_no_address++;
    return;
  }
  // The precise depth lookup is not available: every lookup fails.
  gpu_ws_counters.w_lookup_failed++;
}

// host_frame_count and ui_stats are not reset, so new entries must still be stamped with the
// running frame number.
void gpu_ws_test_reset() {
  for (auto& e : gpu_ws_sprite_tags) e = {};
  for (auto& e : gpu_ws_backdrop_stretch_tags) e = {};
  for (auto& e : gpu_ws_packet_anchors) e = {};
  gpu_ws_counters = {};
}
