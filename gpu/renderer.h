// The renderer backend interface: one table of 43 operations that every
// drawing, state and transfer request of the GPU model goes through, the
// choice of the active table, and the thin renderer_* dispatch layer that
// adds VRAM-change reports for HD textures, texture-use notes, the CPU
// upload bracket and a few remembered values.
//
// Coordinates are VRAM pixels as i32; those of the drawing slots 14-22
// already include the drawing offset. c15 is a 15-bit colour, c24 0x00BBGGRR.
// texpage: bits 0-3 page x / 64, bit 4 page y / 256, bits 5-6 blend mode,
// bits 7-8 depth (0 4-bit, 1 8-bit, 2/3 15-bit).
#pragma once

#include "core/types.h"

struct vram_image;

// ORDER SLOT: the fields below are the 43 slots in slot order.
struct renderer_backend_ops {
  const char* name;  // "software" or "opengl"
  void (*init)(vram_image* vram);                                            // 0
  void (*set_scale)(i32 n);                                                  // 1
  i32 (*get_scale)();                                                        // 2
  i32 (*texture_filter)(i32 mode);                                           // 3
  i32 (*get_texture_filter)();                                               // 4
  void (*set_blend_mode)(i32 semi, i32 mode);                                // 5
  void (*set_mask_bits)(i32 set, i32 check);                                 // 6
  void (*set_texture_window)(u32 raw);                                       // 7
  void (*set_texture_modulation)(i32 r, i32 g, i32 b, i32 raw);              // 8
  void (*set_vertex_subpixel)(i32 enable, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2,
                              i32 y2);                                       // 9 opt
  void (*set_vertex_w)(i32 enable, float w0, float w1, float w2);            // 10 opt
  void (*set_dither)(i32 mode);                                              // 11 opt
  void (*fill)(i32 x, i32 y, i32 w, i32 h, u16 value);                       // 12
  void (*copy)(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);                // 13
  void (*draw_flat_triangle)(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2,
                             u16 c);                                         // 14
  void (*draw_shaded_triangle)(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1, i32 x2,
                               i32 y2, u32 c2);                              // 15
  void (*draw_textured_triangle)(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1,
                                 i32 v1, i32 x2, i32 y2, i32 u2, i32 v2, i32 clut_x,
                                 i32 clut_y, i32 texpage);                   // 16
  void (*draw_textured_shaded_triangle)(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1,
                                        i32 y1, i32 u1, i32 v1, u32 c1, i32 x2, i32 y2,
                                        i32 u2, i32 v2, u32 c2, i32 clut_x, i32 clut_y,
                                        i32 texpage, i32 raw);               // 17
  void (*draw_flat_rect)(i32 x, i32 y, i32 w, i32 h, u16 c);                 // 18
  void (*draw_textured_rect)(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x,
                             i32 clut_y, i32 texpage);                       // 19
  void (*draw_textured_rect_scaled)(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1,
                                    i32 v1, i32 clut_x, i32 clut_y, i32 texpage);  // 20
  void (*draw_flat_line)(i32 x0, i32 y0, i32 x1, i32 y1, u16 c);             // 21
  void (*draw_shaded_line)(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1);  // 22
  i32 (*render_display)(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);   // 23
  i32 (*render_display_hires)(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);  // 24
  void (*poke)(i32 x, i32 y, u16 value);                                     // 25
  u16 (*vram_read)(i32 x, i32 y);                                            // 26
  void (*upload)(i32 x, i32 y, i32 w, i32 h, const u16* pixels);             // 27
  void (*vram_transfer_out)(i32 x, i32 y, i32 w, i32 h, u16* out);           // 28
  void (*set_draw_area)(i32 left, i32 top, i32 right, i32 bottom);           // 29
  void (*get_draw_area)(i32* left, i32* top, i32* right, i32* bottom);       // 30
  void (*set_draw_offset)(i32 x, i32 y);                                     // 31
  void (*set_native_wide)(i32 width, i32 margin);                            // 32 opt
  void (*set_wide_rect)(i32 on, i32 shift, i32 left, i32 right);             // 33 opt
  void* (*note_display_origin)(i32 origin);                                  // 34 opt
  void (*end_wide_frame)();                                                  // 35 opt
  void (*wide_fill)(i32 origin, i32 y, i32 h, u16 value);                    // 36 opt
  void (*wide_fill_flags)(i32 origin, i32 y, i32 h, u16 value, i32 flags);   // 37 opt
  i32 (*render_wide_display)(u32* out, i32 stride, i32 origin, i32 y, i32 h);  // 38 opt
  i32 (*wide_dump_full)(u32* out, i32 capacity, i32* out_w, i32* out_h,
                        i32 origin);                                         // 39 opt
  void (*set_vertex_depth)(i32 enable, float d0, float d1, float d2);        // 40 opt
  void (*notify_vram_change)(i32 kind, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f);  // 41 opt
  void (*hd_upload)(i32 start);                                              // 42 opt
};
constexpr int RENDERER_SLOT_COUNT = 43;
static_assert(sizeof(renderer_backend_ops) == sizeof(void*) * (1 + RENDERER_SLOT_COUNT));

// Backend kinds.
enum : i32 { RENDERER_SOFTWARE = 0, RENDERER_OPENGL = 1, RENDERER_VULKAN = 2 };

extern const renderer_backend_ops soft_backend_ops;  // the software table
extern const renderer_backend_ops* gpu_backend_ops;  // the active table
extern i32 gpu_backend_kind;

// ---- selection ----
// Installs the table of the kind; opengl and vulkan fall back to software
// with a line on standard output when their table is missing.
void renderer_select(i32 kind);
i32 renderer_kind();
// While the kind is opengl, installs the table gl_ops_table gives now.
void renderer_refresh_gl_ops();

// ---- Vulkan entry points (no Vulkan backend exists) ----
const renderer_backend_ops* vk_backend_ops();
int vk_presenter_init();
int vk_present();
void vk_invalidate_present();
void vk_set_display_aspect(float aspect);
// Writes "[]" when capacity >= 3 and returns 2, else 0.
int format_empty_list(char* buffer, int capacity);

// ---- dispatch memory ----
struct renderer_dispatch_memory {
  i32 draw_offset_x;
  i32 draw_offset_y;
  i32 texture_window;
  i32 semi_transparent;
};
extern renderer_dispatch_memory renderer_memory;
extern i32 renderer_vertex_w_active;

// ---- dispatch layer ----
void renderer_init(vram_image* vram);
void renderer_set_scale(i32 n);
i32 renderer_get_scale();
i32 renderer_set_texture_filter(i32 mode);
i32 renderer_get_texture_filter();
void renderer_set_blend_mode(i32 semi, i32 mode);
void renderer_set_mask_bits(i32 set, i32 check);
void renderer_set_texture_window(u32 raw);
void renderer_set_texture_modulation(i32 r, i32 g, i32 b, i32 raw);
void renderer_set_vertex_subpixel(i32 enable, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
void renderer_set_vertex_w(i32 enable, float w0, float w1, float w2);
void renderer_set_dither(i32 mode);
void renderer_set_vertex_depth(i32 enable, float d0, float d1, float d2);
void renderer_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 value);
void renderer_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
void renderer_poke(i32 x, i32 y, u16 value);
u16 renderer_vram_read(i32 x, i32 y);
void renderer_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
void renderer_begin_cpu_upload(i32 x, i32 y, i32 w, i32 h);
void renderer_finish_cpu_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
void renderer_hd_upload(i32 flag);
void renderer_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out);
void renderer_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 c);
void renderer_draw_shaded_triangle(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1, i32 x2,
                                   i32 y2, u32 c2);
void renderer_draw_textured_triangle(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1,
                                     i32 v1, i32 x2, i32 y2, i32 u2, i32 v2, i32 clut_x,
                                     i32 clut_y, i32 texpage);
void renderer_draw_textured_shaded_triangle(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1,
                                            i32 y1, i32 u1, i32 v1, u32 c1, i32 x2, i32 y2,
                                            i32 u2, i32 v2, u32 c2, i32 clut_x, i32 clut_y,
                                            i32 texpage, i32 raw);
void renderer_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 c);
void renderer_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x,
                                 i32 clut_y, i32 texpage);
void renderer_draw_textured_rect_scaled(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1,
                                        i32 v1, i32 clut_x, i32 clut_y, i32 texpage);
void renderer_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 c);
void renderer_draw_shaded_line(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1);
i32 renderer_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
i32 renderer_render_display_hires(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
void renderer_set_draw_area(i32 left, i32 top, i32 right, i32 bottom);
void renderer_set_draw_offset(i32 x, i32 y);
void renderer_set_native_wide(i32 width, i32 margin);
void renderer_set_wide_rect(i32 on, i32 shift, i32 left, i32 right);
void* renderer_note_display_origin(i32 origin);
void renderer_end_wide_frame();
void renderer_wide_fill(i32 origin, i32 y, i32 h, u16 value);
void renderer_wide_fill_flags(i32 origin, i32 y, i32 h, u16 value, i32 flags);
i32 renderer_render_wide_display(u32* out, i32 stride, i32 origin, i32 y, i32 h);
i32 renderer_wide_dump_full(u32* out, i32 capacity, i32* out_w, i32* out_h, i32 origin);
i32 renderer_has_wide_display();
// The drawn-rectangle report (inclusive corners, offset already included).
void renderer_report_drawn_rect(i32 x0, i32 y0, i32 x1, i32 y1);

// Texture-use boxes {u_min, v_min, u_max, v_max} (also used by the software
// rasteriser's UV clamp bounds).
void renderer_triangle_uv_box(const i32 x[3], const i32 y[3], const i32 u[3], const i32 v[3],
                              int w_active, i32 box[4]);
void renderer_rect_uv_box(i32 u0, i32 v0, i32 u1, i32 v1, i32 box[4]);
