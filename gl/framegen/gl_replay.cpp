/*
 * Draws a captured frame again from its recorded commands, with the triangles moved to where they
 * belong at a fraction between two captured frames. gl_replay_generated_frame checks the slot and
 * target, solves the motion between the two lists, saves the renderer's state, swaps the VRAM
 * target for the generation target and puts everything back afterwards. Between those steps
 * gl_replay_captured_list walks the records in order, applying state records and drawing
 * primitives. Positions are computed for the whole list first, and each triangle record then finds
 * its own by a running index. The scratch arrays and the solved motion are shared by the whole
 * file, so replays must run one after another.
 */
#include "gl/framegen/gl_replay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_draw_inputs.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/framegen/gl_framegen_planner.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gl/gl_renderer.h"
#include "gl/framegen/gl_reproject_rules.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/draw/gl_vram_track.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/renderer.h"
#include "present/framegen_capture.h"
#include "present/framegen_motion.h"
#include "present/framegen_solver.h"

namespace {

const renderer_backend_ops& direct() { return *gl_direct_ops(); }

template <typename P>
P rec(const u8* payload) {
  // Payload bytes may lie at any alignment, so they are copied out rather than read through a cast
  // pointer. The caller must already have checked that the payload holds at least sizeof(P) bytes;
  // the replay loop does so with min_payload.
  P p;
  std::memcpy(&p, payload, sizeof p);
  return p;
}

// The payload each replayed kind needs at least; a shorter record is skipped
// (the executor did not run it either).
u32 min_payload(i32 kind) {
  // Kinds not listed give 0, so they pass the length check whatever their size and end in the
  // default case of the replay loop, which reads nothing from them. A kind that the loop starts to
  // read needs its size here too.
  switch (kind) {
    case GL_REC_BLEND_MODE: case GL_REC_MASK_BITS: return 8;
    case GL_REC_TEXTURE_WINDOW: case GL_REC_DISPLAY_ORIGIN: case GL_REC_END_WIDE_FRAME:
    case GL_REC_DITHER: return 4;
    case GL_REC_TEXTURE_MODULATION: case GL_REC_VERTEX_W: case GL_REC_DRAW_AREA:
    case GL_REC_WIDE_RECT: case GL_REC_WIDE_FILL: case GL_REC_VERTEX_DEPTH: return 16;
    case GL_REC_FILL: return sizeof(gl_rec_fill);
    case GL_REC_FLAT_TRIANGLE: return sizeof(gl_rec_flat_triangle);
    case GL_REC_SHADED_TRIANGLE: return sizeof(gl_rec_shaded_triangle);
    case GL_REC_TEXTURED_TRIANGLE: return sizeof(gl_rec_textured_triangle);
    case GL_REC_TEXTURED_SHADED_TRIANGLE: return sizeof(gl_rec_textured_shaded_triangle);
    case GL_REC_FLAT_RECT: return sizeof(gl_rec_flat_rect);
    case GL_REC_TEXTURED_RECT: return sizeof(gl_rec_textured_rect);
    case GL_REC_TEXTURED_RECT_SCALED: return sizeof(gl_rec_textured_rect_scaled);
    case GL_REC_FLAT_LINE: return sizeof(gl_rec_flat_line);
    case GL_REC_SHADED_LINE: return sizeof(gl_rec_shaded_line);
    case GL_REC_DRAW_OFFSET: return 8;
    case GL_REC_WIDE_FILL_FLAGS: return sizeof(gl_rec_wide_fill_flags);
    case GL_REC_PROJECTED_OVERSIZE: return GL_REC_PROJECTED_OVERSIZE_BYTES;
    case GL_REC_PRESENT_STATE: return sizeof(gl_rec_present_state);
    default: return 0;
  }
}

void clear_precision() {
  // The precision values belong to one triangle. Clearing them after it keeps the next triangle
  // from being drawn with the sub-pixel positions, W or depth of the one before. The three setters
  // are optional entries of the backend table, hence the null tests.
  const renderer_backend_ops& d = direct();
  if (d.set_vertex_subpixel) d.set_vertex_subpixel(0, 0, 0, 0, 0, 0, 0);
  if (d.set_vertex_w) d.set_vertex_w(0, 0, 0, 0);
  if (d.set_vertex_depth) d.set_vertex_depth(0, 0, 0, 0);
  gl_exec_prim.widescreen = gl_exec_prim.sprite_tag = gl_exec_prim.hud = 0;
}

// Inclusive rectangles [x0, x1] x [y0, y1] overlap.
bool overlaps(i32 ax0, i32 ay0, i32 ax1, i32 ay1, i32 bx0, i32 by0, i32 bx1, i32 by1) {
  // Touching counts as overlapping because both ends are inclusive: columns 0 to 319 overlap a
  // rectangle that starts at 319, but not one that starts at 320.
  return ax0 <= bx1 && bx0 <= ax1 && ay0 <= by1 && by0 <= ay1;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Row clear of a native-wide target, as the wide fills do it.
void wide_fill_into(u32 fbo, i32 y, i32 h, u16 colour, i32 flags, bool with_flags) {
  const i32 w = gl_wide.width, m = gl_wide.margin;
  if (fbo == 0 || w <= 0) return;
  // Primitives batched before the fill have to reach the target before the clear; flushed later,
  // they would be drawn over it.
  gl_batch_flush_both(GL_FLUSH_WIDE_FILL_FLAGS_UNTEXTURED, GL_FLUSH_WIDE_FILL_FLAGS_TEXTURED);
  gl_batch_replay_deferred();
  if (!with_flags) {
    gl_wide_clear_rows(fbo, 0, w, y, h, colour);
    return;
  }
  // The two margins must leave a middle between them. With w 426 and m 53, bit 0 clears from 0 to
  // 53 and bit 1 from 373 to 426, and the 320 columns between stay as they are. With neither bit
  // set nothing is cleared.
  if (m < 1 || 2 * m >= w) return;
  if (flags & 1) gl_wide_clear_rows(fbo, 0, m, y, h, colour);
  if (flags & 2) gl_wide_clear_rows(fbo, w - m, w, y, h, colour);
}

// The replay's working arrays, kept from frame to frame.
struct replay_scratch {
  std::vector<float> xs, ys;        // positions of every primitive (3 each)
  std::vector<float> sprite_xs, sprite_ys;
  std::vector<u8> sprite_flags;
  std::vector<framegen_vertex_placement> placement;
  framegen_capture_list entries{}, other_entries{};
  // The motion of the last generated frame, kept while its two lists are
  // the same (the in-between frames of one real frame share it).
  u8 motion_valid = 0;
  // The slots, serials, counts and display origin the kept motion was solved for. It means
  // something only while motion_valid is 1.
  u64 motion_key[8] = {};
  framegen_solve_result result{};
};
// The one instance for the file. Its vectors keep their capacity from frame to frame, and pointers
// into them hold only until the next resize.
replay_scratch s_scratch;

// Turns a failed allocation into false. Some vectors may then have the new size and others the
// old, so the caller must give up without reading them. A count of 0 is fine and leaves them
// empty.
bool resize_all(u32 count) {
  try {
    s_scratch.xs.resize(3 * static_cast<size_t>(count));
    s_scratch.ys.resize(3 * static_cast<size_t>(count));
    s_scratch.sprite_xs.resize(3 * static_cast<size_t>(count));
    s_scratch.sprite_ys.resize(3 * static_cast<size_t>(count));
    s_scratch.sprite_flags.resize(count);
  } catch (...) {
    return false;
  }
  return true;
}

// The first part of a replay: every captured primitive's positions at `fraction`
// into the scratch arrays (captured ones when there is no motion), the
// moving-sprite flags and positions after a reprojection (returns whether
// they exist), and whether the motion model gave the positions.
bool replay_positions(const gl_exec_capture& c, i32 ox, i32 oy, const gl_replay_motion& m, double fraction,
                      u8* motion) {
  const framegen_capture_list* entries = m.entries;
  float* xs = s_scratch.xs.data();
  float* ys = s_scratch.ys.data();
  *motion = 0;
  // Starts from the captured positions, which stand wherever no motion is applied later. List
  // entries are already relative to the display origin, while capture records hold VRAM positions:
  // x 330 with ox 320 becomes 10.
  for (u32 p = 0; p < c.prim_count; ++p)
    for (int v = 0; v < 3; ++v) {
      xs[3 * p + v] = entries != nullptr ? entries->items[p].sx[v] : c.prims[p].x[v] - static_cast<float>(ox);
      ys[3 * p + v] = entries != nullptr ? entries->items[p].sy[v] : c.prims[p].y[v] - static_cast<float>(oy);
    }
  bool sprites = false;
  if (m.reprojected) {
    if (entries != nullptr && m.other_entries != nullptr) {
      // After a reprojection the flat primitives get positions of their own, kept apart from xs
      // and ys. The flags choose, per primitive, whether triangle_positions uses them.
      framegen_place_objects(entries, m.other_entries, 24.0f, s_scratch.sprite_flags.data());
      std::copy(s_scratch.xs.begin(), s_scratch.xs.end(), s_scratch.sprite_xs.begin());
      std::copy(s_scratch.ys.begin(), s_scratch.ys.end(), s_scratch.sprite_ys.begin());
      // The matching takes the complement of the fraction: a replay at 0.25 passes 0.75. It works
      // on the copies made just above, so these must be filled first.
      framegen_match_flat_primitives(entries, m.other_entries, 1.0 - fraction, s_scratch.sprite_xs.data(),
                                     s_scratch.sprite_ys.data(), 24.0f);
      sprites = true;
    }
  } else if (entries != nullptr && m.result != nullptr && m.placement != nullptr &&
             m.result->prims == entries->count) {
    *motion = static_cast<u8>(gl_replay_positions_at(entries, m.other_entries, m.result, m.placement, fraction,
                                                      xs, ys, m.gaps));
  }
  return sprites;
}

// Where the triangle of capture entry `index` is drawn (relative to the
// display origin); false when it is not drawn. After a reprojection only a
// moving sprite (at its in-between place) or an object triangle that moves
// by itself is; otherwise every triangle is, at its motion position, unless
// that is not a number.
bool triangle_positions(const gl_replay_motion& m, bool sprites, u32 index, i32 kind, double fraction,
                        u8* marked, float tx[3], float ty[3]) {
  if (m.reprojected) {
    // The sprite test comes first, so a flagged primitive takes its matched place even if it could
    // also be drawn as an object moving by itself.
    if (sprites && s_scratch.sprite_flags[index]) {
      std::copy_n(&s_scratch.sprite_xs[3 * index], 3, tx);
      std::copy_n(&s_scratch.sprite_ys[3 * index], 3, ty);
      return true;
    }
    // Without entries, placement or a result nothing says how the triangle moves, so it is not
    // drawn. `marked` is passed through from the caller, which keeps one byte for the whole list.
    return m.entries != nullptr && m.placement != nullptr && m.result != nullptr &&
           gl_replay_after_warp(m.entries, m.placement, m.result, index, kind, fraction, marked, tx, ty);
  }
  std::copy_n(&s_scratch.xs[3 * index], 3, tx);
  std::copy_n(&s_scratch.ys[3 * index], 3, ty);
  // The positions are rounded to integers next, and converting a NaN or an infinity to an integer
  // is undefined in C++. Such a triangle is left out instead.
  return finite3(tx) && finite3(ty);
}

// Draws one triangle record at the positions xy (rounded) with the exact
// positions as 16.16 sub-pixel positions when sub is set.
void draw_triangle(i32 kind, const u8* p, const i32 xy[6], const i32* sub, const float xs[3],
                   const float ys[3]) {
  const renderer_backend_ops& d = direct();
  // Set right before the draw it belongs to; the replay loop clears it again afterwards. The
  // oversize primitive is excluded because it receives its exact positions as doubles inside its
  // description.
  if (sub != nullptr && d.set_vertex_subpixel != nullptr && kind != GL_REC_PROJECTED_OVERSIZE)
    d.set_vertex_subpixel(1, sub[0], sub[1], sub[2], sub[3], sub[4], sub[5]);
  switch (kind) {
    case GL_REC_FLAT_TRIANGLE: {
      const auto r = rec<gl_rec_flat_triangle>(p);
      d.draw_flat_triangle(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], static_cast<u32>(r.colour));
      break;
    }
    case GL_REC_SHADED_TRIANGLE: {
      const auto r = rec<gl_rec_shaded_triangle>(p);
      d.draw_shaded_triangle(xy[0], xy[1], static_cast<u16>(r.v[0].colour), xy[2], xy[3],
                             static_cast<u16>(r.v[1].colour), xy[4], xy[5], static_cast<u16>(r.v[2].colour));
      break;
    }
    case GL_REC_TEXTURED_TRIANGLE: {
      const auto r = rec<gl_rec_textured_triangle>(p);
      d.draw_textured_triangle(xy[0], xy[1], r.v[0].u, r.v[0].v, xy[2], xy[3], r.v[1].u, r.v[1].v, xy[4], xy[5],
                               r.v[2].u, r.v[2].v, static_cast<u16>(r.clut_x), static_cast<u16>(r.clut_y),
                               static_cast<u16>(r.texpage));
      break;
    }
    case GL_REC_TEXTURED_SHADED_TRIANGLE: {
      const auto r = rec<gl_rec_textured_shaded_triangle>(p);
      d.draw_textured_shaded_triangle(xy[0], xy[1], r.v[0].u, r.v[0].v, r.v[0].colour, xy[2], xy[3], r.v[1].u,
                                      r.v[1].v, r.v[1].colour, xy[4], xy[5], r.v[2].u, r.v[2].v, r.v[2].colour,
                                      static_cast<u16>(r.clut_x), static_cast<u16>(r.clut_y),
                                      static_cast<u16>(r.texpage), r.raw);
      break;
    }
    default: {  // the projected oversize primitive with its three positions replaced
      if (gl_exec_svc.projected_oversize == nullptr) break;
      // Works on a copy, because the captured payload must stay as recorded for the next generated
      // frame that replays the same list.
      u8 description[192];
      std::memcpy(description, p, sizeof description);
      // The description holds three vertices of 64 bytes, each starting with x and y as doubles.
      // Vertex 1 has x at byte 64 and y at byte 72. The other 48 bytes of each vertex stay as
      // recorded.
      for (int k = 0; k < 3; ++k) {
        const double x = xs[k], y = ys[k];
        std::memcpy(description + 64 * k, &x, 8);
        std::memcpy(description + 64 * k + 8, &y, 8);
      }
      // Six words follow the 192 bytes of the description, so this kind reads 216 bytes of payload
      // in all.
      u32 w[6];
      std::memcpy(w, p + 192, sizeof w);
      gl_exec_svc.projected_oversize(description, static_cast<u16>(w[0]), static_cast<u16>(w[1]),
                                     static_cast<u16>(w[2]), static_cast<i32>(w[3]), static_cast<i32>(w[4]),
                                     static_cast<i32>(w[5]));
      break;
    }
  }
}

// Draws a rectangle or line where it was recorded, since the motion covers triangles only. The
// default case reads the payload as a shaded line, so the caller must pass none but the five
// rectangle and line kinds.
void draw_unchanged(i32 kind, const u8* p) {
  const renderer_backend_ops& d = direct();
  switch (kind) {
    case GL_REC_FLAT_RECT: {
      const auto r = rec<gl_rec_flat_rect>(p);
      d.draw_flat_rect(r.x, r.y, r.w, r.h, static_cast<u16>(r.colour));
      break;
    }
    case GL_REC_TEXTURED_RECT: {
      const auto r = rec<gl_rec_textured_rect>(p);
      d.draw_textured_rect(r.x, r.y, r.w, r.h, r.u, r.v, static_cast<u16>(r.clut_x), static_cast<u16>(r.clut_y),
                           static_cast<u16>(r.texpage));
      break;
    }
    case GL_REC_TEXTURED_RECT_SCALED: {
      const auto r = rec<gl_rec_textured_rect_scaled>(p);
      d.draw_textured_rect_scaled(r.x, r.y, r.w, r.h, r.u0, r.v0, r.u1, r.v1, static_cast<u16>(r.clut_x),
                                  static_cast<u16>(r.clut_y), static_cast<u16>(r.texpage));
      break;
    }
    case GL_REC_FLAT_LINE: {
      const auto r = rec<gl_rec_flat_line>(p);
      d.draw_flat_line(r.x0, r.y0, r.x1, r.y1, static_cast<u16>(r.colour));
      break;
    }
    default: {
      const auto r = rec<gl_rec_shaded_line>(p);
      d.draw_shaded_line(r.x0, r.y0, static_cast<u16>(r.c0), r.x1, r.y1, static_cast<u16>(r.c1));
      break;
    }
  }
}

}  // namespace

// ---- draw state ----

void gl_draw_state_save(gl_saved_draw_state* out) {
  // Covers just what gl_draw_state_restore can set again. The precision inputs, the written and
  // read-back rectangles and the VRAM target are not included; gl_replay_generated_frame keeps
  // those itself. Nothing is flushed here, so batched primitives must be flushed first if they
  // belong to the state being left.
  gl_saved_draw_state s{};
  s.semi_transparent = gl_rs.semi_transparent;
  s.semi_mode = gl_rs.semi_mode;
  s.set_mask = gl_rs.set_mask_bit;
  s.check_mask = gl_rs.check_mask_bit;
  s.win_mask_x = gl_draw_in.win_mask_x;
  s.win_mask_y = gl_draw_in.win_mask_y;
  s.win_off_x = gl_draw_in.win_off_x;
  s.win_off_y = gl_draw_in.win_off_y;
  s.mod_r = gl_draw_in.mod_r;
  s.mod_g = gl_draw_in.mod_g;
  s.mod_b = gl_draw_in.mod_b;
  s.mod_raw = gl_draw_in.mod_raw;
  s.area_left = gl_rs.draw_area_left;
  s.area_top = gl_rs.draw_area_top;
  s.area_right = gl_rs.draw_area_right;
  s.area_bottom = gl_rs.draw_area_bottom;
  s.offset_x = gl_draw_in.offset_x;
  s.offset_y = gl_draw_in.offset_y;
  s.native_wide = gl_wide_ops.current;
  s.display_origin = gl_wide_ops.display_origin;
  s.wide_rect_on = gl_wide_ops.rect_on;
  s.wide_rect_shift = gl_wide_ops.rect_shift;
  s.wide_rect_left = gl_wide_ops.rect_left;
  s.wide_rect_right = gl_wide_ops.rect_right;
  s.flat_backdrop = gl_exec_prim.flat_backdrop;
  s.viewport_width = gl_exec_prim.viewport_width;
  s.wide_active = gl_exec_prim.wide_active;
  s.dither = gl_draw_in.dither;
  *out = s;
}

// The native-wide framebuffer is passed separately from the saved state because a replay starts
// from the list's state but draws into its own wide target, or none (0). When the caller's state
// is put back, the saved value itself is passed.
void gl_draw_state_restore(const gl_saved_draw_state* s, u32 native_wide_in_use) {
  const renderer_backend_ops& d = direct();
  d.set_blend_mode(s->semi_transparent, s->semi_mode);
  d.set_mask_bits(s->set_mask, s->check_mask);
  // Packs the four window fields, five bits each, back into the raw word the setter takes. Mask x
  // 1, mask y 2, offset x 3 and offset y 4 give 1 + 64 + 3072 + 131072 = 134209.
  const u32 window = static_cast<u32>(s->win_mask_x & 31) | static_cast<u32>(s->win_mask_y & 31) << 5 |
                     static_cast<u32>(s->win_off_x & 31) << 10 | static_cast<u32>(s->win_off_y & 31) << 15;
  d.set_texture_window(window);
  d.set_texture_modulation(s->mod_r, s->mod_g, s->mod_b, s->mod_raw);
  d.set_draw_area(s->area_left, s->area_top, s->area_right, s->area_bottom);
  d.set_draw_offset(s->offset_x, s->offset_y);
  // The wide rectangle's setter skips equal values and zeroes the three
  // values when off: set directly so that every word comes back as saved.
  if (gl_wide_ops.rect_on != s->wide_rect_on || gl_wide_ops.rect_shift != s->wide_rect_shift ||
      gl_wide_ops.rect_left != s->wide_rect_left || gl_wide_ops.rect_right != s->wide_rect_right) {
    // Primitives already batched were issued under the old rectangle, so they are flushed before
    // it changes. When all four words are equal the flush is spared.
    gl_batch_flush_both(GL_FLUSH_WIDE_RECT, GL_FLUSH_WIDE_RECT);
    gl_wide_ops.rect_on = s->wide_rect_on;
    gl_wide_ops.rect_shift = s->wide_rect_shift;
    gl_wide_ops.rect_left = s->wide_rect_left;
    gl_wide_ops.rect_right = s->wide_rect_right;
    gl_wide.wide_rect = s->wide_rect_on != 0 ? 1 : 0;
  }
  if (gl_wide_ops.current != native_wide_in_use || gl_wide_ops.display_origin != s->display_origin) {
    // Same rule for the wide target: what is batched belongs to the old one and must be drawn
    // before the switch.
    gl_batch_flush_both(GL_FLUSH_DISPLAY_ORIGIN_UNTEXTURED, GL_FLUSH_DISPLAY_ORIGIN_TEXTURED);
    gl_wide_ops.current = native_wide_in_use;
    gl_wide_ops.display_origin = s->display_origin;
  }
  gl_exec_prim.flat_backdrop = s->flat_backdrop;
  gl_exec_prim.viewport_width = s->viewport_width;
  gl_exec_prim.wide_active = s->wide_active;
  if (d.set_dither) d.set_dither(s->dither);
  // Precision values are not part of the saved state, so drawing resumes without any. A caller
  // that wants its own back must set them after this call.
  clear_precision();
}

// ---- the replay of one list ----

const char* gl_replay_result_text(i32 result) {
  // The texts are string literals, so the caller does not free them, and a value outside the list
  // still gives a printable text.
  switch (result) {
    case GL_REPLAY_DONE: return "done";
    case GL_REPLAY_NO_LIST: return "no list";
    case GL_REPLAY_ENTRIES: return "entries do not match the list";
    case GL_REPLAY_NO_RENDERER: return "renderer not drawing";
    case GL_REPLAY_MIRRORED: return "drawing reaches the CPU image";
    case GL_REPLAY_WINDOWED: return "high-resolution windows";
    case GL_REPLAY_RENDER_PASS: return "render pass active";
    case GL_REPLAY_TARGET: return "generation target does not match";
    case GL_REPLAY_NO_MEMORY: return "out of memory";
    case GL_REPLAY_NO_SLOT: return "no captured list";
    default: return "unknown";
  }
}

framegen_primitive gl_replay_entry_of(const gl_exec_primitive& p, i32 display_x, i32 display_y) {
  framegen_primitive e{};
  e.command = static_cast<u32>(p.entry);
  // Clip rectangles are made relative to the display, so the same primitive drawn into two
  // different buffers gets the same keys. A left edge of 320 in a buffer shown from 320 and one of
  // 0 in a buffer shown from 0 both become 0.
  const i32 clip[4] = {p.area_left - display_x, p.area_top - display_y, p.area_right - display_x,
                       p.area_bottom - display_y};
  for (int k = 0; k < 4; ++k) e.clip[k] = static_cast<float>(clip[k]);
  e.key = framegen_primitive_key(p.texture_hash, clip);
  e.view_key = framegen_view_key(clip);
  // Joins eight bytes of context_head and the four of context_word into one block, from whose
  // start the id is copied.
  u8 head[12];
  std::memcpy(head, p.context_head, 8);
  std::memcpy(head + 8, &p.context_word, 4);
  std::memcpy(e.id, head, sizeof e.id);
  for (int k = 0; k < 3; ++k) {
    e.sx[k] = p.x[k] - static_cast<float>(display_x);
    e.sy[k] = p.y[k] - static_cast<float>(display_y);
  }
  // Of the twelve context values, 0 to 8 go to pos and 9 to 11 to h.
  for (int k = 0; k < 9; ++k) e.pos[k] = p.context_values[k];
  for (int k = 0; k < 3; ++k) e.h[k] = p.context_values[9 + k];
  return e;
}

int gl_replay_entries_from_capture(const gl_exec_capture* records, i32 display_x, i32 display_y,
                                   framegen_capture_list* out) {
  framegen_capture_clear(out);
  // No records is not a failure: the list comes out empty and the result is 1.
  if (records == nullptr) return 1;
  for (u32 i = 0; i < records->prim_count; ++i) {
    const framegen_primitive e = gl_replay_entry_of(records->prims[i], display_x, display_y);
    if (!framegen_capture_push(out, &e)) {
      // A partial list would break the rule that entry i describes primitive i, so it is emptied
      // before reporting the failure.
      framegen_capture_clear(out);
      return 0;
    }
  }
  return 1;
}

i32 gl_replay_captured_list(const gl_replay_source* list, double fraction, u32 wide_fbo,
                            const gl_replay_motion* motion, gl_replay_counts* counts) {
  // Counts are gathered locally and handed over at the end, so a refused replay leaves the
  // caller's counts untouched.
  gl_replay_counts n{};
  if (list == nullptr || list->records == nullptr || list->start == nullptr || list->display_w < 1 ||
      list->display_h < 1)
    return GL_REPLAY_NO_LIST;
  const gl_exec_capture& c = *list->records;
  // A null motion is replaced by an empty one: no entries and no reprojection, so every triangle
  // is drawn at its captured position.
  const gl_replay_motion none{};
  const gl_replay_motion& m = motion != nullptr ? *motion : none;
  const framegen_capture_list* entries = m.entries;
  // Entries and captured primitives are read with the same index, so the two counts have to agree
  // before any array is touched.
  if (entries != nullptr && entries->count != c.prim_count) return GL_REPLAY_ENTRIES;
  if (!gl_rs.gl_active) return GL_REPLAY_NO_RENDERER;
  if (!resize_all(c.prim_count)) return GL_REPLAY_NO_MEMORY;
  const i32 ox = list->display_x, oy = list->display_y;

  // Positions, relative to the display origin.
  const bool sprites = replay_positions(c, ox, oy, m, fraction, &n.motion);
  n.sprites = sprites ? 1 : 0;

  // The replay's drawing never reaches the 1x image or the CPU's image:
  // the rectangles that would refresh or read them back are emptied before
  // every draw (so textures are sampled as the 1x image stands), and the
  // caller's are put back at the end.
  const gl_rect written = gl_rs.gpu_written, readback = gl_rs.readback;
  const u8 readback_needed = gl_rs.readback_needed;
  const auto forget_drawing = [] {
    gl_rs.gpu_written = gl_rect{};
    gl_rs.readback = gl_rect{};
    gl_rs.readback_needed = 0;
  };
  forget_drawing();

  // The list's start state; the native-wide target is in use when the
  // list began on its own display buffer while drawing native-wide.
  const gl_saved_draw_state& st = *list->start;
  const bool wide_start = st.display_origin == ox && st.native_wide != 0;
  // Passing 0 when the list did not start native-wide on its own buffer leaves the wide target off
  // until a display-origin record turns it on.
  gl_draw_state_restore(&st, wide_start ? wide_fbo : 0);

  // The records in order.
  const renderer_backend_ops& d = direct();
  // Last column and row of the display, inclusive: origin 0 and width 320 give 319.
  const i32 dx1 = ox + list->display_w - 1, dy1 = oy + list->display_h - 1;
  // Index of the next captured primitive still waiting for its record; it moves forward only.
  u32 prim = 0;
  bool drawn_any = false;
  u8 marked = 0;
  for (u32 i = 0; i < c.count; ++i) {
    gl_exec_capture_entry head;
    // A record must lie wholly within the used bytes, header first and then payload. The sums are
    // made in 64 bits so a large offset or length cannot wrap to a small number. A record that
    // does not fit ends the loop, and the flush and the restoring below still run.
    if (c.offsets[i] + static_cast<u64>(sizeof head) > c.used) break;
    std::memcpy(&head, c.bytes + c.offsets[i], sizeof head);
    if (c.offsets[i] + sizeof head + static_cast<u64>(head.payload_length) > c.used) break;
    const u8* p = c.bytes + c.offsets[i] + sizeof head;
    const i32 kind = head.kind;
    // A primitive names the record that produced it. With primitives from records 4 and 9, records
    // 0 to 3 have no entry, record 4 takes index 0, and index 1 then waits for record 9. This
    // relies on the primitives being in record order.
    const bool has_entry = prim < c.prim_count && c.prims[prim].entry == static_cast<i32>(i);
    const u32 index = prim;
    // Moves on before the length check below, so that skipping a short record does not leave every
    // later triangle without its entry.
    if (has_entry) ++prim;
    if (head.payload_length < min_payload(kind)) continue;
    gl_exec_prim.widescreen = gl_rec_class_widescreen(head.arg);
    gl_exec_prim.sprite_tag = gl_rec_class_sprite_tag(head.arg);
    gl_exec_prim.hud = gl_rec_class_hud(head.arg);
    // Uses the draw area as the records so far have set it, so it is worked out afresh for each
    // record.
    const bool area_in_range =
        overlaps(gl_rs.draw_area_left, gl_rs.draw_area_top, gl_rs.draw_area_right, gl_rs.draw_area_bottom, ox, oy,
                 dx1, dy1);
    switch (kind) {
      // State records are applied after a reprojection too, because the sprites and moving objects
      // still drawn then depend on them.
      case GL_REC_BLEND_MODE: d.set_blend_mode(rec<gl_rec_blend>(p).semi, rec<gl_rec_blend>(p).mode); break;
      case GL_REC_MASK_BITS: d.set_mask_bits(rec<gl_rec_mask>(p).set, rec<gl_rec_mask>(p).check); break;
      case GL_REC_TEXTURE_WINDOW: d.set_texture_window(rec<gl_rec_texture_window>(p).raw); break;
      case GL_REC_TEXTURE_MODULATION: {
        const auto r = rec<gl_rec_modulation>(p);
        d.set_texture_modulation(r.r, r.g, r.b, r.raw);
        break;
      }
      case GL_REC_VERTEX_W: {
        const auto r = rec<gl_rec_vertex_w>(p);
        if (d.set_vertex_w) d.set_vertex_w(r.enable, r.w0, r.w1, r.w2);
        break;
      }
      case GL_REC_VERTEX_DEPTH: {
        const auto r = rec<gl_rec_vertex_depth>(p);
        if (d.set_vertex_depth) d.set_vertex_depth(r.enable, r.d0, r.d1, r.d2);
        break;
      }
      case GL_REC_FILL: {
        const auto r = rec<gl_rec_fill>(p);
        // A fill is left out when nothing has been drawn before it, when it has no area, or when
        // it misses the display. With ox 0 and a width of 320, a fill at x 320 misses, since the
        // last column is 319.
        if (!m.reprojected && drawn_any && r.w > 0 && r.h > 0 &&
            overlaps(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, ox, oy, dx1, dy1)) {
          forget_drawing();
          d.fill(r.x, r.y, r.w, r.h, static_cast<u16>(r.colour));
          ++n.fills;
        }
        break;
      }
      case GL_REC_FLAT_TRIANGLE:
      case GL_REC_SHADED_TRIANGLE:
      case GL_REC_TEXTURED_TRIANGLE:
      case GL_REC_TEXTURED_SHADED_TRIANGLE:
      case GL_REC_PROJECTED_OVERSIZE: {
        float tx[3], ty[3];
        // The entry test must come first: without an entry, `index` belongs to a later triangle or
        // lies past the end. tx and ty hold values only when this is true.
        const bool draw = has_entry && triangle_positions(m, sprites, index, kind, fraction, &marked, tx, ty);
        if (draw) {
          i32 xy[6], sub[6];
          const bool with_sub = gl_replay_positions(tx, ty, ox, oy, gl_pgxp.z_valid, xy, sub) != 0;
          // The exact positions moved back into VRAM space, for the oversize primitive: 10.5 with
          // ox 320 becomes 330.5.
          float ax[3], ay[3];
          for (int v = 0; v < 3; ++v) {
            ax[v] = tx[v] + static_cast<float>(ox);
            ay[v] = ty[v] + static_cast<float>(oy);
          }
          forget_drawing();
          draw_triangle(kind, p, xy, with_sub ? sub : nullptr, ax, ay);
          drawn_any = true;
          ++n.triangles;
        } else {
          ++n.triangles_left;
        }
        // Done for triangles left out as well, as the W and depth records before them were meant
        // for them alone.
        clear_precision();
        break;
      }
      case GL_REC_FLAT_RECT:
      case GL_REC_TEXTURED_RECT:
      case GL_REC_TEXTURED_RECT_SCALED:
      case GL_REC_FLAT_LINE:
      case GL_REC_SHADED_LINE:
        // Rectangles and lines have no in-between place, so they are drawn as recorded, and not at
        // all after a reprojection. Those whose draw area lies outside the displayed buffer are
        // skipped.
        if (!m.reprojected && area_in_range) {
          forget_drawing();
          draw_unchanged(kind, p);
          drawn_any = true;
          ++n.rects_lines;
        }
        break;
      case GL_REC_DRAW_AREA: {
        const auto r = rec<gl_rec_draw_area>(p);
        d.set_draw_area(r.left, r.top, r.right, r.bottom);
        break;
      }
      case GL_REC_DRAW_OFFSET: d.set_draw_offset(rec<gl_rec_draw_offset>(p).x, rec<gl_rec_draw_offset>(p).y); break;
      case GL_REC_WIDE_RECT: {
        const auto r = rec<gl_rec_wide_rect>(p);
        if (d.set_wide_rect) d.set_wide_rect(r.on, r.shift, r.left, r.right);
        break;
      }
      case GL_REC_DISPLAY_ORIGIN: {
        const i32 origin = static_cast<i32>(rec<gl_rec_word>(p).value);
        // The flush comes before the switch, so primitives batched for the previous origin still
        // reach the target they were issued for. The wide target is then on only while the origin
        // equals the list's own display x.
        gl_batch_flush_both(GL_FLUSH_DISPLAY_ORIGIN_UNTEXTURED, GL_FLUSH_DISPLAY_ORIGIN_TEXTURED);
        gl_wide_ops.current = origin == ox ? wide_fbo : 0;
        gl_wide_ops.display_origin = origin;
        break;
      }
      case GL_REC_END_WIDE_FRAME:
        gl_batch_flush_both(GL_FLUSH_END_WIDE_FRAME, GL_FLUSH_END_WIDE_FRAME);
        gl_wide_ops.current = 0;
        break;
      case GL_REC_WIDE_FILL:
      case GL_REC_WIDE_FILL_FLAGS: {
        const auto r = rec<gl_rec_wide_fill_flags>(p);  // the first four words are the same
        const i32 flags = kind == GL_REC_WIDE_FILL_FLAGS ? r.flags : 0;
        // Wide fills for another buffer's origin are skipped, as are all of them when there is no
        // wide target. Unlike the plain fill, they do not wait for a first drawn primitive.
        if (!m.reprojected && wide_fbo != 0 && r.origin == ox) {
          wide_fill_into(wide_fbo, r.y, r.h, static_cast<u16>(r.colour), flags, kind == GL_REC_WIDE_FILL_FLAGS);
          ++n.fills;
        }
        break;
      }
      case GL_REC_PRESENT_STATE: {
        const auto r = rec<gl_rec_present_state>(p);
        gl_exec_prim.flat_backdrop = static_cast<i32>(r.flat_backdrop);
        gl_exec_prim.viewport_width = r.viewport_width;
        gl_exec_prim.wide_active = static_cast<i32>(r.wide_active);
        break;
      }
      case GL_REC_DITHER:
        if (d.set_dither) d.set_dither(rec<gl_rec_word>(p).value != 0 ? 1 : 0);
        break;
      default: break;  // sub-pixel positions (in the entries), copies, transfers and the rest
    }
    gl_exec_prim.widescreen = 0;
  }
  // Everything drawn reaches the targets.
  gl_flush_batches(GL_FLUSH_REPLAY_END_UNTEXTURED, GL_FLUSH_REPLAY_END_TEXTURED);
  gl_flush_hires_window_updates();
  // Put back after the flushes, because flushing draws and could enlarge these rectangles again.
  gl_rs.gpu_written = written;
  gl_rs.readback = readback;
  gl_rs.readback_needed = readback_needed;
  if (counts != nullptr) *counts = n;
  return GL_REPLAY_DONE;
}

// ---- one generated frame ----

const gl_saved_draw_state* gl_replay_slot_start(i32 slot) {
  // The pointer leads into the live capture slot, so its contents change when that slot is
  // recorded again. Whether the slot is valid is not checked here.
  if (slot < 0 || slot >= 4) return nullptr;
  return &gl_exec_captures[slot].start;
}

i32 gl_replay_generated_frame(const gl_replay_frame* f, gl_replay_counts* counts) {
  // Each early return in this method comes before it changes the renderer's state, so none of them
  // has anything to put back.
  if (f == nullptr || f->slot < 0 || f->slot >= 4) return GL_REPLAY_NO_SLOT;
  const gl_capture_slot& slot = gl_capture.slots[f->slot];
  const gl_exec_capture& records = gl_exec_captures[f->slot];
  if (!slot.valid || records.count == 0) return GL_REPLAY_NO_SLOT;
  if (!gl_rs.gl_active) return GL_REPLAY_NO_RENDERER;
  if (gl_software_mirrors()) return GL_REPLAY_MIRRORED;
  if (gl_rs.windowed) return GL_REPLAY_WINDOWED;
  if (gl_rs.pass_active) return GL_REPLAY_RENDER_PASS;
  const gl_surface* t = f->target;
  // Records hold VRAM positions, so the generation target must have the size of the real one. It
  // must also be a different framebuffer, or the replay would overwrite the guest's own picture.
  if (t == nullptr || t->fbo == 0 || t->width != gl_rs.vram_target.width ||
      t->height != gl_rs.vram_target.height || t->fbo == gl_rs.vram_target.fbo)
    return GL_REPLAY_TARGET;

  // The motion: both lists in the motion model's form, solved other -> list.
  replay_scratch& s = s_scratch;
  // Naming the same slot twice counts as having no other frame, and the list is then drawn at its
  // captured positions.
  const bool has_other = f->other_slot >= 0 && f->other_slot < 4 && f->other_slot != f->slot &&
                         gl_capture.slots[f->other_slot].valid;
  const gl_exec_capture* other = has_other ? &gl_exec_captures[f->other_slot] : nullptr;
  // The serials make a slot that was recorded again miss the kept motion. The fraction is left out
  // on purpose of sharing: frames at 1/3 and 2/3 of the same pair use one solve. With no other
  // slot the word is -1 as unsigned, which no slot index equals.
  const u64 key[8] = {static_cast<u64>(f->slot), records.serial, records.count, records.prim_count,
                      static_cast<u64>(has_other ? f->other_slot : -1), other != nullptr ? other->serial : 0,
                      other != nullptr ? other->prim_count : 0,
                      static_cast<u64>(static_cast<u32>(slot.display_x)) << 32 | static_cast<u32>(slot.display_y)};
  if (!s.motion_valid || std::memcmp(key, s.motion_key, sizeof key) != 0) {
    // Cleared before the lists are rebuilt, so a failure halfway cannot leave half-built lists
    // that pass for the old key.
    s.motion_valid = 0;
    if (!gl_replay_entries_from_capture(&records, slot.display_x, slot.display_y, &s.entries))
      return GL_REPLAY_NO_MEMORY;
    s.result = framegen_solve_result{};
    if (has_other) {
      const gl_capture_slot& o = gl_capture.slots[f->other_slot];
      if (!gl_replay_entries_from_capture(other, o.display_x, o.display_y, &s.other_entries))
        return GL_REPLAY_NO_MEMORY;
      try {
        // Three placements per primitive, sized for the longer list: 200 and 180 primitives give
        // 600.
        s.placement.assign(3 * static_cast<size_t>(std::max(s.entries.count, s.other_entries.count)),
                           framegen_vertex_placement{});
      } catch (...) {
        return GL_REPLAY_NO_MEMORY;
      }
      framegen_solve_params params;
      framegen_solver_defaults(&params);
      frame_gen_solve_camera(&s.other_entries, &s.entries, &params, &s.result, s.placement.data());
      // A native-wide frame's views run on into its margins.
      if (slot.wide_present) fg_wide_view_extents(&s.result, slot.display_w, slot.wide_margin);
    }
    // The key is stored once all steps have succeeded, and from here on the lists and placements
    // are reused.
    std::memcpy(s.motion_key, key, sizeof key);
    s.motion_valid = 1;
  }
  // The motion model writes its counts into the result: a copy per frame.
  framegen_solve_result result = s.result;
  gl_replay_motion motion{};
  motion.reprojected = f->reprojected;
  motion.entries = &s.entries;
  framegen_edge_gaps gaps{};
  // Without another frame the result and placement stay null, which makes the replay fall back to
  // the captured positions.
  if (has_other) {
    motion.other_entries = &s.other_entries;
    motion.result = &result;
    motion.placement = s.placement.data();
    motion.gaps = &gaps;
  }
  // Emptied before the replay, so a failed one does not leave the margins of an earlier frame.
  if (f->margins != nullptr) *f->margins = gl_replay_margins{};

  // What the replay changes beyond the target: saved to be put back.
  // CPU-side changes still waiting for upload go to the real target now:
  // an upload during the replay would land in the generation target only.
  if (gl_vram_dirty.count > 0) gl_upload_dirty_rects();
  gl_batch_flush_both(GL_FLUSH_REPLAY_BEFORE_UNTEXTURED, GL_FLUSH_REPLAY_BEFORE_TEXTURED);
  gl_flush_hires_window_updates();
  gl_pbo_upload_flush();  // the 1x image takes the real frame before the target changes
  // Saved after the flushes above, since those still draw the real frame and what they record has
  // to be part of the saved values.
  gl_saved_draw_state state;
  gl_draw_state_save(&state);
  const gl_pgxp_inputs precision = gl_pgxp;
  const gl_pgxp_settings depth = gl_pgxp_cfg;
  const gl_exec_prim_state prim = gl_exec_prim;
  const gl_rect written = gl_rs.gpu_written, hires_written = gl_rs.hires_written, readback = gl_rs.readback;
  const gl_rect displayed = gl_rs.displayed_area;
  const u8 readback_needed = gl_rs.readback_needed, stencil_synced = gl_rs.stencil_mask_synced;
  const gl_surface real = gl_rs.vram_target;
  const u16 history_start = gl_vram_history.next;
  const gl_tile_mask tiles = gl_vram_tiles;

  gl_rs.vram_target = *t;
  gl_replay_source src{&records, &records.start, slot.display_x, slot.display_y, slot.display_w,
                       slot.display_h};
  // The result is kept rather than returned at once, because the restoring below has to run for a
  // refused replay too.
  const i32 r = gl_replay_captured_list(&src, f->fraction, f->wide_fbo, &motion, counts);
  if (f->margins != nullptr && r == GL_REPLAY_DONE && has_other && result.verdict == 1) {
    // The number of views is capped so that copying the rectangles stays within the arrays.
    f->margins->views = std::min<u32>(result.views, FRAMEGEN_MAX_VIEWS);
    for (u32 k = 0; k < f->margins->views; ++k) std::memcpy(f->margins->rect[k], result.view[k].rect, sizeof(float) * 4);
    f->margins->gaps = gaps;
  }
  // Must happen while the generation target is still in place; a batch flushed after the next
  // switch would land in the real target.
  gl_batch_flush_both(GL_FLUSH_REPLAY_AFTER_UNTEXTURED, GL_FLUSH_REPLAY_AFTER_TEXTURED);
  gl_flush_hires_window_updates();
  gl_rs.vram_target = real;

  gl_draw_state_restore(&state, state.native_wide);
  gl_batch_flush_both(GL_FLUSH_REPLAY_RESTORED_UNTEXTURED, GL_FLUSH_REPLAY_RESTORED_TEXTURED);
  // These come after the state is restored and flushed: gl_draw_state_restore ends by clearing the
  // precision inputs, and the flushes may alter the rectangles and flags set below.
  gl_pgxp = precision;
  gl_pgxp_cfg = depth;
  gl_exec_prim = prim;
  gl_rs.hires_written = hires_written;
  gl_rs.readback = readback;
  gl_rs.readback_needed = readback_needed;
  gl_rs.stencil_mask_synced = stencil_synced;
  gl_rs.displayed_area = displayed;
  gl_rs.gpu_written = written;
  // The write history and the changed tiles read as if no replay had
  // happened (the replay's records fall where the oldest ones were).
  gl_vram_history.next = history_start;
  gl_vram_tiles = tiles;
  // Leaves the default framebuffer bound whatever the result, so a caller that goes on drawing
  // elsewhere must bind its own.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return r;
}
