// The OpenGL renderer's home: its context, the internal-scale state, the
// VRAM surfaces at that scale, the built-in programs with their uniform
// locations, and the draw state and consistency bookkeeping shared by the
// drawing code. One instance for the process; every field is read and
// written on the thread that holds the context.
#pragma once

#include "core/types.h"
#include "gl/gl_resources.h"

struct host_window;
struct host_gl_context;

// An inclusive VRAM rectangle with a valid flag; a new rectangle replaces
// an invalid one and is united with a valid one.
struct gl_rect {
  i32 x0, y0, x1, y1;
  u8 valid;
};

// Uniform locations of a primitive program (-1 where the program has none).
struct gl_primitive_uniforms {
  i32 u_shift, u_xoff, u_xhalf, u_xscale, u_xcenter, u_zbias, u_dither, u_accurate, u_bcls;
  i32 u_badd;                                                    // untextured only
  i32 u_vram, u_palette, u_hd_texture, u_semipass, u_semimode, u_maskset, u_aniso;  // textured
};

struct gl_renderer_state {
  host_window* window;
  host_gl_context* context;
  // ---- internal scale ----
  i32 requested_scale;   // 1..32, from the backend's set-scale operation
  i32 effective_scale;   // the scale the picture is produced at
  i32 hr_scale;          // the full-VRAM surface's scale (1 when windowed)
  i32 gl_max_dim;        // GPU size limit (0 = none known)
  i32 gl_clamp_reason;   // GL_CLAMP_* bits
  i32 gl_alloc_retries;  // full-VRAM surface retries one scale lower
  u64 budget_bytes;      // memory budget (0 = none)
  u8 windowed;           // VRAM at 1x, displayed areas in high-resolution windows
  i32 gl_swap_interval;  // swap interval in force
  u8 gl_active;          // the pipeline is ready
  float shift_target;    // u_shift of the VRAM surface: 0.5 / hr_scale - 1/64
  float shift_effective; // u_shift at effective_scale (window copies)
  // ---- surfaces ----
  u32 vram_color_1x;          // RGBA8 1024 x 512, the 1x image as colour
  u32 vram_raw_1x;            // R16UI 1024 x 512, the 1x image as raw words
  u32 vram_raw_fbo;           // framebuffer of vram_raw_1x (15-bit pack target)
  gl_surface vram_target;     // RGBA8 + DEPTH24_STENCIL8 at hr_scale
  gl_surface copy_scratch;    // RGBA8 scratch for copies and stencil rebuilds
  gl_surface hires_scratch;   // windowed mode only; 64 x 64 at first
  u32 present_texture;        // the present path's picture
  u32 blend_ring[3];          // temporal-blend ring textures
  u8* staging;                // 2 MiB (1024 x 512 RGBA8) for 1x conversions
  // ---- vertex arrays ----
  u32 vao_untextured, vbo_untextured;  // 24-byte vertices
  u32 vao_textured, vbo_textured;      // 108-byte vertices
  u32 vao_position, vbo_position;      // 8-byte vertices
  u32 vao_empty;                       // full-screen triangles
  u32 vao_empty2;                      // the rescale copy's own empty array
  // ---- programs ----
  gl_program prog_untextured, prog_textured, prog_copy, prog_wide_copy, prog_pack,
      prog_mask_stencil, prog_present, prog_blend, prog_rescale;
  gl_program prog_present_plain;  // the present program with the plain filter only
  gl_primitive_uniforms uni_untextured, uni_textured;
  // ---- draw state ----
  i32 draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;  // inclusive
  i32 semi_transparent, semi_mode;
  i32 set_mask_bit, check_mask_bit;
  i32 accurate_blending;
  i32 dither_mode;
  i32 anisotropy;
  u8 pass_active;                      // a render pass clips drawing to its rectangle
  i32 pass_x, pass_y, pass_w, pass_h;  // its rectangle
  u8 stencil_mask_synced;              // stencil bit 0 matches the mask bits
  gl_rect displayed_area;              // last displayed area; valid = pending
  // ---- consistency bookkeeping ----
  gl_rect gpu_written;    // drawn, filled or copied on the GPU since the last sync
  gl_rect hires_written;  // drawn primitives, while effective_scale > 1
  gl_rect readback;       // drawn primitives, while the GPU is the authority
  u8 readback_needed;
  u8 cpu_authoritative;   // the CPU-authoritative dual raster is on
};
extern gl_renderer_state gl_rs;

// The scale the backend's set-scale operation asks for (clamped 1..32).
void gl_renderer_request_scale(i32 scale);
// Uploads every pending 1x rectangle of vram_image into vram_color_1x and
// vram_raw_1x and draws it into vram_target (the dirty list's flush).
void gl_upload_dirty_rects();
// Told of every rectangle the upload flush brought to the surfaces (the
// present side marks it present-dirty); null = nobody listens.
extern void (*gl_upload_observer)(i32 x, i32 y, i32 w, i32 h);
// The 1x VRAM image the renderer mirrors (the GPU's, given at init).
struct vram_image;
extern vram_image* gl_vram;

// Adds an inclusive rectangle to a bookkeeping rectangle.
void gl_rect_unite(gl_rect* r, i32 x0, i32 y0, i32 x1, i32 y1);
