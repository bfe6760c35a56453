// Render targets of the OpenGL renderer and the operations between them:
// creation of the full-VRAM target and of native-wide targets at a scale,
// plain and rescaling copies between framebuffers, the native-wide target
// lookup by display origin, the read-back of a render pass's area, the
// restamp of the mask-bit stencil from the colour alpha and its reseeding
// after the scale or the mask mode changed, and the upload of pending 1x
// rectangles. Context thread only.
#pragma once

#include "core/types.h"
#include "gl/gl_renderer.h"

// ---- native-wide targets (four, keyed by display origin) ----
struct gl_wide_target {
  gl_surface surface;
  i32 origin;               // display-origin key
  u8 used;
  i32 dx0, dy0, dx1, dy1;   // dirty rectangle in guest pixels (empty: x0 >= x1 or y0 >= y1)
};
// What the native-wide presentation is configured to and doing, as the
// widescreen model states it.
struct gl_wide_state {
  i32 configured;            // native-wide presentation configured
  i32 local_viewport_width;  // local viewport present width in effect (0 = none)
  i32 active;                // native-wide rendering active this frame
  i32 wide_rect;             // a wide rectangle is set
  i32 width;                 // native-wide width w in guest pixels
  i32 margin;                // side margin m
  gl_wide_target targets[4];
  i32 created;               // wide targets created (attempts)
};
extern gl_wide_state gl_wide;
// The native-wide width and margin as the renderer holds them (0 and 0 when
// off): what code running ring records reads, in the ring's order, rather
// than the emulation thread's front copies, which that thread may be
// changing at the same time.
inline i32 gl_wide_width_in_use() { return gl_wide.width > 0 ? gl_wide.width : 0; }
inline i32 gl_wide_margin_in_use() { return gl_wide.width > 0 ? gl_wide.margin : 0; }

// Creates the full-VRAM target at scale s: colour 1024s x 512s, depth-
// stencil of the same size and their framebuffer, depth cleared to 1 and
// stencil to 0. False with nothing left allocated (and "tarnwick: GL FBO
// incomplete (0x%X)" for an incomplete framebuffer).
bool gl_create_vram_target(i32 s, gl_surface* target);
// Creates a native-wide target of s*w x 512s (w = gl_wide.width), colour
// cleared to transparent black and stencil to 0; every allocation is
// checked the same way, and a failure prints one line and leaves nothing
// allocated. Counts the attempt.
bool gl_create_wide_target(i32 s, gl_surface* target);
// Releases the four native-wide targets.
void gl_wide_targets_release();

// Blits (sx, sy, w, h) of src_fbo to (dx, dy) of dst_fbo at the same size
// with the buffer mask and nearest filtering; scissor off; bindings reset.
void gl_blit_fbo(u32 src_fbo, u32 dst_fbo, i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h,
                 u32 mask);
// Redraws guest rectangle (x, y, w, h), held at old_scale in src_texture from
// texel (src_x, src_y), into dst_fbo at new_scale: destination pixel d takes
// texel src_off + b*old + (r*old)/new with b = (d - off)/new, r = (d - off)
// - b*new, so whole guest pixels stay whole at any pair of scales.
void gl_copy_texture_scaled(u32 src_texture, i32 src_x, i32 src_y, i32 old_scale, u32 dst_fbo,
                            i32 x, i32 y, i32 w, i32 h, i32 new_scale);
// The same mapping on the CPU: the source texel (one axis) of destination
// pixel d for a rectangle at offset off.
i32 gl_scaled_source_texel(i32 d, i32 off, i32 src_off, i32 old_scale, i32 new_scale);
// The framebuffer of the native-wide target keyed by origin, or 0 (also 0
// while the native-wide width is not positive).
u32 gl_wide_texture_for(i32 origin);
// Reads the active render pass's area of vram_target (RGBA bytes at the
// target scale) and of vram_raw_1x (16-bit words) into buffers grown to
// exactly the needed size; a failed allocation leaves its size 0 and skips
// the read.
void gl_pass_backup_reserve(u8** scaled, u64* scaled_size, u16** raw, u64* raw_size);
// Restamps stencil bit 0 of fbo over (0, 0, w, h) from its colour alpha
// (bit set where alpha >= 0.5), through copy_scratch (grown as needed).
void gl_copy_scratch_ensure(u32 fbo, i32 w, i32 h);
// Readies the copy program to draw copy_scratch (its texel 0 at VRAM (dx,
// dy)) into the VRAM rectangle (dx, dy, w, h) of the bound surface: the
// program in use with its offsets and mask-set flag, copy_scratch on unit
// 0, the rectangle's two triangles in the bound position buffer. Returns
// the program; the caller sets the passes and draws 6 vertices.
u32 gl_copy_scratch_quad(i32 dx, i32 dy, i32 w, i32 h, bool mask_set);
// Rebuilds the mask-bit stencil of vram_target, the high-resolution windows
// and the native-wide targets while it is out of step (stencil_mask_synced
// 0), then marks it in step.
void gl_wide_targets_reseed();
// Refreshes a native-wide target's stencil over its dirty rectangle and
// empties it; with margins_only (and 0 < m < w - m) only the parts in the
// side margins are rebuilt and the rectangle shrinks to its part inside the
// centre [m, w - m) (emptied when nothing is left).
void gl_wide_mask_refresh(gl_wide_target* t, bool margins_only);
