// Renderer backend selection and the renderer_* dispatch layer.
#include "gpu/renderer.h"

#include <algorithm>
#include <cstdio>

#include "gpu/gpu_gl_port.h"
#include "gpu/gpu_hd_port.h"

// Starts on the software table, so the dispatch functions have a table to call before
// renderer_select runs. The pointer and gpu_backend_kind describe the same choice and have to
// change together.
const renderer_backend_ops* gpu_backend_ops = &soft_backend_ops;
i32 gpu_backend_kind = RENDERER_SOFTWARE;
// Values remembered on their way to the backend. note_texture_use reads the texture window and the
// semi-transparent flag back from here, so both must be set through the renderer_* setters before
// a textured draw.
renderer_dispatch_memory renderer_memory;
// Lives for one triangle: renderer_set_vertex_w sets it, note_triangle reads it and each triangle
// draw clears it.
i32 renderer_vertex_w_active = 0;

// ---- the texture-pack session's port ----
// Asked on every VRAM change, so the calls sit here, next to the reports, in
// a record that is set before any code runs.

static int hd_answer_no() { return 0; }
// Empty functions instead of null pointers, so the reporting code can call each entry of s_hd
// without testing it.
static void hd_reset_nothing(vram_image*) {}
static void hd_rect_nothing(i32, i32, i32, i32) {}
static void hd_copy_nothing(i32, i32, i32, i32, i32, i32) {}
static void hd_nothing() {}
static void hd_use_nothing(u16, u16, u16, const i32*, i32, i32) {}

// Filled by position, so the order must follow the fields of gpu_hd_port. The three rectangle
// entries share one function type, and the compiler would not notice if they changed places.
static constexpr gpu_hd_port k_hd_none = {hd_answer_no,    hd_answer_no,    hd_reset_nothing,
                                          hd_rect_nothing, hd_rect_nothing, hd_rect_nothing,
                                          hd_copy_nothing, hd_nothing,      hd_use_nothing};
static gpu_hd_port s_hd = k_hd_none;

// Null puts the do-nothing port back. The record is copied, so the caller need not keep it, and a
// port may leave entries null: they are filled in here before s_hd is replaced.
void gpu_set_hd_port(const gpu_hd_port* port) {
  gpu_hd_port p = port != nullptr ? *port : k_hd_none;
  if (!p.tracking_wanted) p.tracking_wanted = hd_answer_no;
  if (!p.dumping_active) p.dumping_active = hd_answer_no;
  if (!p.vram_reset) p.vram_reset = hd_reset_nothing;
  if (!p.write) p.write = hd_rect_nothing;
  if (!p.transfer) p.transfer = hd_rect_nothing;
  if (!p.upload) p.upload = hd_rect_nothing;
  if (!p.copy_begin) p.copy_begin = hd_copy_nothing;
  if (!p.copy_end) p.copy_end = hd_nothing;
  if (!p.texture_use) p.texture_use = hd_use_nothing;
  s_hd = p;
}

// ---- selection ----

void renderer_select(i32 kind) {
  // A kind other than these two, unknown numbers included, goes straight to the software table
  // without a message.
  if (kind == RENDERER_OPENGL || kind == RENDERER_VULKAN) {
    // vk_backend_ops gives null, so a Vulkan request always reaches the fallback below.
    const renderer_backend_ops* t = kind == RENDERER_OPENGL ? gpu_gl_calls().ops_table() : vk_backend_ops();
    const char* label = kind == RENDERER_OPENGL ? "opengl" : "vulkan";
    if (t) {
      // Only the pointer and the kind change. No init runs, and state sent to the earlier table
      // (blend mode, draw area, texture window) is not passed on to the new one.
      gpu_backend_ops = t;
      gpu_backend_kind = kind;
      std::printf("tarnwick: renderer = %s (%s)\n", label, t->name);
      return;
    }
    std::printf("tarnwick: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
                label);
  }
  gpu_backend_ops = &soft_backend_ops;
  gpu_backend_kind = RENDERER_SOFTWARE;
}

i32 renderer_kind() { return gpu_backend_kind; }

// Picks up a changed OpenGL table without a new selection. If no table is given now, the current
// one stays installed and the kind stays opengl.
void renderer_refresh_gl_ops() {
  if (gpu_backend_kind != RENDERER_OPENGL) return;
  if (const renderer_backend_ops* t = gpu_gl_calls().ops_table()) gpu_backend_ops = t;
}

// ---- Vulkan entry points ----
// The program has no Vulkan renderer, but start-up and the front end call
// its entry points (the display aspect, present invalidation), and the
// backend selection asks for its table: each answers as a renderer that
// never starts, so a "vulkan" request falls back to software.

const renderer_backend_ops* vk_backend_ops() { return nullptr; }
int vk_presenter_init() { return 0; }
int vk_present() { return 0; }
void vk_invalidate_present() {}
void vk_set_display_aspect(float) {}

// The result is the text length without the terminator, which is why 3 bytes are needed for a
// result of 2. On failure the buffer is left untouched.
int format_empty_list(char* buffer, int capacity) {
  if (!buffer || capacity < 3) return 0;
  buffer[0] = '[';
  buffer[1] = ']';
  buffer[2] = '\0';
  return 2;
}

// ---- VRAM-change reports ----

enum : int { REPORT_WRITE = 0, REPORT_UPLOAD = 1, REPORT_TRANSFER = 2, REPORT_COPY_BEGIN = 3,
             REPORT_COPY_END = 4 };

// The meaning of a to f depends on the kind: a rectangle in a to d, and for a copy also the source
// corner in e and f. A backend with notify_vram_change gets the report in place of the port, so
// the port's entries are then not called from here.
static void report(int kind, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f) {
  if (!s_hd.tracking_wanted()) return;
  if (gpu_backend_ops->notify_vram_change) {
    gpu_backend_ops->notify_vram_change(kind, a, b, c, d, e, f);
    return;
  }
  switch (kind) {
    case REPORT_WRITE: s_hd.write(a, b, c, d); break;
    case REPORT_UPLOAD: s_hd.upload(a, b, c, d); break;
    case REPORT_TRANSFER: s_hd.transfer(a, b, c, d); break;
    // The report carries the destination first, while the port takes the source first. A 64x32
    // copy from (0, 0) to (640, 0) arrives as 640, 0, 64, 32, 0, 0 and leaves as copy_begin(0, 0,
    // 640, 0, 64, 32).
    case REPORT_COPY_BEGIN: s_hd.copy_begin(e, f, a, b, c, d); break;
    default: s_hd.copy_end(); break;
  }
}

// The drawn coordinates already include the drawing offset, so the box is
// reported as drawn (adding the remembered offset again would mark rows the
// primitive never touched).
void renderer_report_drawn_rect(i32 x0, i32 y0, i32 x1, i32 y1) {
  // report asks this again; asking here first saves the clipping work when nobody tracks changes.
  if (!s_hd.tracking_wanted()) return;
  i32 left = 0, top = 0, right = 0, bottom = 0;
  // The clip rectangle comes from the active backend, as the dispatch layer keeps no copy of it.
  // This slot is called without a null test, so every table must fill it.
  gpu_backend_ops->get_draw_area(&left, &top, &right, &bottom);
  i32 l = std::max(x0, left), r = std::min(x1, right);
  i32 t = std::max(y0, top), b = std::min(y1, bottom);
  // Corners are inclusive, so a one-pixel overlap has r == l and is still reported; only a box
  // wholly outside the draw area is dropped.
  if (r < l || b < t) return;
  // Turns inclusive corners into a size: a box from x 300 to 330 with the draw area ending at 319
  // is reported as x 300, width 20.
  report(REPORT_WRITE, l, t, r - l + 1, b - t + 1, 0, 0);
}

// ---- texture-use boxes ----

static void finish_axis(i32* lo, i32* hi) {
  // For non-negative bounds, a result above 255 means they lie in different blocks of 256, so the
  // coordinates wrap and the whole axis is taken. 250 and 260 give 510, hence 0..255; 260 and 270
  // give 10, hence 4..14 after masking.
  if ((*lo ^ *hi) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo &= 255;
    *hi &= 255;
  }
}

// Takes the smallest and largest coordinate per axis, then drops the end texel that falls on the
// undrawn right or bottom edge. This is done only where the coordinate changes along a single
// screen axis; with an active W, no area or a slanted mapping, the full range stays.
void renderer_triangle_uv_box(const i32 x[3], const i32 y[3], const i32 u[3], const i32 v[3],
                              int w_active, i32 box[4]) {
  const i32* t[2] = {u, v};
  for (int axis = 0; axis < 2; axis++) {
    const i32* c = t[axis];
    i32 lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    if (!w_active) {
      // Twice the signed area; its sign gives the winding. Products are taken in 64 bits so that
      // they do not overflow.
      i64 area = (i64)(x[1] - x[0]) * (y[2] - y[0]) - (i64)(x[2] - x[0]) * (y[1] - y[0]);
      if (area != 0) {
        // gx and gy are the coordinate's slopes along x and y, each multiplied by area. For x
        // {0,16,0}, y {0,0,16} and u {0,16,0}, area is 256, gx 256 and gy 0.
        i64 gx = (i64)c[0] * (y[1] - y[2]) + (i64)c[1] * (y[2] - y[0]) + (i64)c[2] * (y[0] - y[1]);
        i64 gy = (i64)c[0] * (x[2] - x[1]) + (i64)c[1] * (x[0] - x[2]) + (i64)c[2] * (x[1] - x[0]);
        // Zero when both slopes are non-zero, which leaves the range untrimmed.
        i64 g = gx == 0 ? gy : (gy == 0 ? gx : 0);
        // Dividing by a negative area would flip the slope's sign, so flipping it here makes both
        // windings give the same box.
        if (area < 0) g = -g;
        // A rising coordinate has its maximum on the undrawn edge, so u 0..16 becomes 0..15. A
        // falling one has its minimum there, so 16..0 becomes 1..16.
        if (g > 0 && lo < hi) hi--;
        if (g < 0 && lo < hi) lo++;
      }
    }
    finish_axis(&lo, &hi);
    box[axis] = lo;
    box[axis + 2] = hi;
  }
}

// The second corner is exclusive: u0 0 and u1 16 give 0..15, and the mirrored 16 to 0 gives 1..16.
// Equal corners keep their single texel.
void renderer_rect_uv_box(i32 u0, i32 v0, i32 u1, i32 v1, i32 box[4]) {
  i32 t0[2] = {u0, v0}, t1[2] = {u1, v1};
  for (int axis = 0; axis < 2; axis++) {
    i32 lo = std::min(t0[axis], t1[axis]), hi = std::max(t0[axis], t1[axis]);
    if (t1[axis] > t0[axis]) hi--;
    if (t1[axis] < t0[axis] && lo < hi) lo++;
    finish_axis(&lo, &hi);
    box[axis] = lo;
    box[axis + 2] = hi;
  }
}

// With the OpenGL kind no note is made here, and dumping_active is not even asked.
static bool notes_wanted() { return gpu_backend_kind != RENDERER_OPENGL && s_hd.dumping_active(); }

static void note_texture_use(i32 texpage, i32 clut_x, i32 clut_y, const i32 box[4]) {
  s_hd.texture_use((u16)texpage, (u16)clut_x, (u16)clut_y, box,
                           renderer_memory.texture_window, renderer_memory.semi_transparent);
}

static void note_triangle(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1, i32 v1, i32 x2,
                          i32 y2, i32 u2, i32 v2, i32 clut_x, i32 clut_y, i32 texpage) {
  if (!notes_wanted()) return;
  const i32 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  i32 box[4];
  // Reads the W flag, so the note has to come before the draw function clears it.
  renderer_triangle_uv_box(x, y, u, v, renderer_vertex_w_active, box);
  note_texture_use(texpage, clut_x, clut_y, box);
}

static void note_rect(i32 u0, i32 v0, i32 u1, i32 v1, i32 clut_x, i32 clut_y, i32 texpage) {
  if (!notes_wanted()) return;
  i32 box[4];
  renderer_rect_uv_box(u0, v0, u1, v1, box);
  note_texture_use(texpage, clut_x, clut_y, box);
}

// ---- dispatch ----

#define OPS gpu_backend_ops

// The port is reset before the backend. The remembered values return to zero, so the texture
// window and blend mode must be sent again afterwards for later notes to carry them.
void renderer_init(vram_image* vram) {
  s_hd.vram_reset(vram);
  OPS->init(vram);
  renderer_memory = {};
  renderer_vertex_w_active = 0;
}
void renderer_set_scale(i32 n) { OPS->set_scale(n); }
i32 renderer_get_scale() { return OPS->get_scale(); }
i32 renderer_set_texture_filter(i32 mode) { return OPS->texture_filter(mode); }
i32 renderer_get_texture_filter() { return OPS->get_texture_filter(); }
void renderer_set_blend_mode(i32 semi, i32 mode) {
  renderer_memory.semi_transparent = semi;
  OPS->set_blend_mode(semi, mode);
}
void renderer_set_mask_bits(i32 set, i32 check) { OPS->set_mask_bits(set, check); }
void renderer_set_texture_window(u32 raw) {
  renderer_memory.texture_window = (i32)raw;
  OPS->set_texture_window(raw);
}
void renderer_set_texture_modulation(i32 r, i32 g, i32 b, i32 raw) {
  OPS->set_texture_modulation(r, g, b, raw);
}
void renderer_set_vertex_subpixel(i32 enable, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
  // Slots marked opt in the table may be null; the request is then dropped without a sign to the
  // caller.
  if (OPS->set_vertex_subpixel) OPS->set_vertex_subpixel(enable, x0, y0, x1, y1, x2, y2);
}
void renderer_set_vertex_w(i32 enable, float w0, float w1, float w2) {
  // One W of zero or below, or a NaN, turns the flag off for the whole triangle. The backend still
  // receives the caller's values unchanged, and the flag is set even if the table lacks the slot.
  renderer_vertex_w_active = enable != 0 && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
  if (OPS->set_vertex_w) OPS->set_vertex_w(enable, w0, w1, w2);
}
void renderer_set_dither(i32 mode) {
  if (OPS->set_dither) OPS->set_dither(mode);
}
void renderer_set_vertex_depth(i32 enable, float d0, float d1, float d2) {
  if (OPS->set_vertex_depth) OPS->set_vertex_depth(enable, d0, d1, d2);
}
void renderer_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 value) {
  OPS->fill(x, y, w, h, value);
  // Reported as given, without clipping to the draw area, unlike the drawn primitives.
  report(REPORT_WRITE, x, y, w, h, 0, 0);
}
void renderer_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
  // Sent before the backend copies, so the receiver hears of the copy while the destination still
  // holds its old contents. The end report must follow the copy.
  report(REPORT_COPY_BEGIN, dx, dy, w, h, sx, sy);
  OPS->copy(sx, sy, dx, dy, w, h);
  report(REPORT_COPY_END, 0, 0, 0, 0, 0, 0);
}
void renderer_poke(i32 x, i32 y, u16 value) {
  OPS->poke(x, y, value);
  report(REPORT_WRITE, x, y, 1, 1, 0, 0);
}
u16 renderer_vram_read(i32 x, i32 y) { return OPS->vram_read(x, y); }
void renderer_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
  OPS->upload(x, y, w, h, pixels);
  report(REPORT_UPLOAD, x, y, w, h, 0, 0);
}
void renderer_hd_upload(i32 flag) {
  if (OPS->hd_upload) OPS->hd_upload(flag ? 1 : 0);
}
// Opens a bracket that renderer_finish_cpu_upload closes. The rectangle is announced here, before
// its pixels are handed over.
void renderer_begin_cpu_upload(i32 x, i32 y, i32 w, i32 h) {
  renderer_hd_upload(1);
  report(REPORT_TRANSFER, x, y, w, h, 0, 0);
}
void renderer_finish_cpu_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
  OPS->upload(x, y, w, h, pixels);
  report(REPORT_UPLOAD, x, y, w, h, 0, 0);
  // Closed last, so that both the backend's upload and its report fall inside the bracket.
  renderer_hd_upload(0);
}
// Reading pixels out changes no VRAM, so no report follows.
void renderer_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
  OPS->vram_transfer_out(x, y, w, h, out);
}

void renderer_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 c) {
  OPS->draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
  renderer_report_drawn_rect(std::min({x0, x1, x2}), std::min({y0, y1, y2}),
                             std::max({x0, x1, x2}), std::max({y0, y1, y2}));
  // Cleared even though a flat triangle does not use it, so that a W set for this triangle cannot
  // reach the next textured one.
  renderer_vertex_w_active = 0;
}
void renderer_draw_shaded_triangle(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1, i32 x2,
                                   i32 y2, u32 c2) {
  OPS->draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  renderer_report_drawn_rect(std::min({x0, x1, x2}), std::min({y0, y1, y2}),
                             std::max({x0, x1, x2}), std::max({y0, y1, y2}));
  renderer_vertex_w_active = 0;
}
void renderer_draw_textured_triangle(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1,
                                     i32 v1, i32 x2, i32 y2, i32 u2, i32 v2, i32 clut_x,
                                     i32 clut_y, i32 texpage) {
  // Noted before the draw, while the W flag still belongs to this triangle.
  note_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  OPS->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                              texpage);
  renderer_report_drawn_rect(std::min({x0, x1, x2}), std::min({y0, y1, y2}),
                             std::max({x0, x1, x2}), std::max({y0, y1, y2}));
  renderer_vertex_w_active = 0;
}
void renderer_draw_textured_shaded_triangle(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1,
                                            i32 y1, i32 u1, i32 v1, u32 c1, i32 x2, i32 y2,
                                            i32 u2, i32 v2, u32 c2, i32 clut_x, i32 clut_y,
                                            i32 texpage, i32 raw) {
  note_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  OPS->draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                                     c2, clut_x, clut_y, texpage, raw);
  renderer_report_drawn_rect(std::min({x0, x1, x2}), std::min({y0, y1, y2}),
                             std::max({x0, x1, x2}), std::max({y0, y1, y2}));
  renderer_vertex_w_active = 0;
}
void renderer_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 c) {
  OPS->draw_flat_rect(x, y, w, h, c);
  // An empty rectangle has no inclusive far corner and is not reported. With x 10 and w 4 the box
  // runs from 10 to 13.
  if (w > 0 && h > 0) renderer_report_drawn_rect(x, y, x + w - 1, y + h - 1);
}
void renderer_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x,
                                 i32 clut_y, i32 texpage) {
  // One texel per pixel, so the far corner is u + w, exclusive. A width of 8 from u 250 ends at
  // 257, crosses 256 and is noted as the full 0..255.
  note_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
  OPS->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
  if (w > 0 && h > 0) renderer_report_drawn_rect(x, y, x + w - 1, y + h - 1);
}
void renderer_draw_textured_rect_scaled(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1,
                                        i32 v1, i32 clut_x, i32 clut_y, i32 texpage) {
  // Here the caller gives both texel corners, so u1 below u0 is possible and is noted as a
  // mirrored rectangle.
  note_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
  OPS->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  if (w > 0 && h > 0) renderer_report_drawn_rect(x, y, x + w - 1, y + h - 1);
}
void renderer_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 c) {
  OPS->draw_flat_line(x0, y0, x1, y1, c);
  // The box takes in both end points. The software line walk leaves one end out, so the report can
  // cover a pixel that was not drawn.
  renderer_report_drawn_rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                             std::max(y0, y1));
}
void renderer_draw_shaded_line(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1) {
  OPS->draw_shaded_line(x0, y0, c0, x1, y1, c1);
  renderer_report_drawn_rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                             std::max(y0, y1));
}
i32 renderer_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  return OPS->render_display(out, stride, x, y, w, h);
}
i32 renderer_render_display_hires(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  return OPS->render_display_hires(out, stride, x, y, w, h);
}
void renderer_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
  // Not remembered here: renderer_report_drawn_rect reads the area back through get_draw_area.
  OPS->set_draw_area(left, top, right, bottom);
}
void renderer_set_draw_offset(i32 x, i32 y) {
  renderer_memory.draw_offset_x = x;
  renderer_memory.draw_offset_y = y;
  OPS->set_draw_offset(x, y);
}
void renderer_set_native_wide(i32 width, i32 margin) {
  if (OPS->set_native_wide) OPS->set_native_wide(width, margin);
}
void renderer_set_wide_rect(i32 on, i32 shift, i32 left, i32 right) {
  if (OPS->set_wide_rect) OPS->set_wide_rect(on, shift, left, right);
}
void* renderer_note_display_origin(i32 origin) {
  // Null also stands for a backend without this slot.
  return OPS->note_display_origin ? OPS->note_display_origin(origin) : nullptr;
}
void renderer_end_wide_frame() {
  if (OPS->end_wide_frame) OPS->end_wide_frame();
}
void renderer_wide_fill(i32 origin, i32 y, i32 h, u16 value) {
  if (OPS->wide_fill) OPS->wide_fill(origin, y, h, value);
}
void renderer_wide_fill_flags(i32 origin, i32 y, i32 h, u16 value, i32 flags) {
  if (OPS->wide_fill_flags) OPS->wide_fill_flags(origin, y, h, value, flags);
}
i32 renderer_render_wide_display(u32* out, i32 stride, i32 origin, i32 y, i32 h) {
  return OPS->render_wide_display ? OPS->render_wide_display(out, stride, origin, y, h) : 0;
}
i32 renderer_wide_dump_full(u32* out, i32 capacity, i32* out_w, i32* out_h, i32 origin) {
  // Without the slot the result is 0 and out_w and out_h are not written, so check the result
  // before reading them.
  return OPS->wide_dump_full ? OPS->wide_dump_full(out, capacity, out_w, out_h, origin) : 0;
}
// Tells whether the active table has the slot, not whether a wide width is set.
i32 renderer_has_wide_display() { return OPS->render_wide_display != nullptr; }
