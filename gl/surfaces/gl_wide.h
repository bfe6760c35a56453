// Native-wide surfaces of the OpenGL renderer and the operations that
// configure and fill them. While widescreen renders native-wide, every
// displayed buffer has a wider target (wide width W by 512 native pixels,
// at effective_scale) into which each batch drawn while that buffer is
// current is drawn again without the 4:3 clipping, shifted so that the 4:3
// part sits between two margins of M pixels; 2D backdrops inside the 4:3
// part may be stretched to the whole width. The four slots themselves (with
// their dirty rectangles) are gl_wide.targets (gl/surfaces/gl_targets.h); this module
// makes them per display origin within the GPU limit, chooses a primitive's
// backdrop-stretch class and its copy parameters, binds the current target
// and keeps each slot's mask-bit stencil up to date. Context thread only.
#pragma once

#include "core/types.h"

// Backdrop-stretch classes of a primitive.
enum : i32 {
  GL_WIDE_CLASS_PLAIN = 0,    // drawn 1:1
  GL_WIDE_CLASS_STRETCH = 1,  // a 2D backdrop inside the 4:3 part: stretched
  GL_WIDE_CLASS_EDGE = 2,     // stretched outside the centre band only
};

// What the operations keep beside the slots.
struct gl_wide_ops_state {
  i32 rect_on;          // a wide rectangle is set
  i32 rect_shift;       // added to the x offset of wide copies
  i32 rect_left;        // scissor insets of wide copies
  i32 rect_right;
  i32 display_origin;   // display origin x of the buffer being drawn
  u32 current;          // framebuffer of the current wide target (0 = none)
  i32 slot_scale[4];    // effective_scale each slot was made at
  u8 limit_warned;      // the GPU-limit line was printed for this width
  i32 dynres_ceiling;   // dynamic resolution's allocation ceiling (0 = none)
  // Statistics.
  double width_ms, origin_ms, fill_ms;  // time spent in the three operations
  u64 width_calls, origin_calls, fill_calls;
  u64 stretched;        // copies whose x scale was not 1
};
extern gl_wide_ops_state gl_wide_ops;

// ---- operations of the direct table (slots 32-37) ----
void gl_set_native_wide(i32 width, i32 margin);
void gl_set_wide_rect(i32 enabled, i32 x_shift, i32 left_inset, i32 right_inset);
// The framebuffer of the new current target as the table's opaque result.
void* gl_note_display_origin(i32 x);
void gl_end_wide_frame();
void gl_wide_fill(i32 origin, i32 y, i32 h, u16 colour);
// flags bit 0 clears the left margin, bit 1 the right one.
void gl_wide_fill_flags(i32 origin, i32 y, i32 h, u16 colour, i32 flags);

// ---- internal operations ----
// Clears rows [y, y + h) of columns [x0, x1) (native pixels) of a
// native-wide framebuffer to a 15-bit colour, as the wide fills do.
void gl_wide_clear_rows(u32 fbo, i32 x0, i32 x1, i32 y, i32 h, u16 colour);
// The framebuffer of the native-wide target of a display origin, made in the
// first free slot when there is none; 0 with no native-wide width, no free
// slot, a target over the GPU limit (one line per width) or a failed
// creation.
u32 gl_native_wide_surface_ensure(i32 origin);
// Deletes every native-wide target (the deferred queue is replayed first).
void gl_native_wide_release();
// The slot index of a framebuffer (-1 when it is none of the four).
i32 gl_wide_slot_of(u32 fbo);

// The backdrop-stretch class of a primitive of `count` vertices whose x
// positions are vertices[k * stride] (floats, VRAM pixels).
i32 gl_prim_in_wide_view(const float* vertices, i32 count, i32 stride, bool ignore_override);

// The parameters a batch or primitive is copied into the current wide
// target with.
struct gl_wide_params {
  u32 target;        // wide framebuffer
  float x_offset;    // M + wide-rect shift - display origin
  float x_scale;     // u_xscale: 1 plain, > 1 stretched, < 0 edges only
  float x_centre;    // u_xcenter
  i32 scissor[4];    // x, y, w, h in native pixels within the target
};
// Offset, scale and centre of a class (counts a scale other than 1).
void gl_wide_copy_params(i32 cls, float* x_offset, float* x_scale, float* x_centre);
// A deferred-queue record's wide part: the current target, the copy
// parameters of the class and the scissor (area_top and area_bottom are the
// record's drawing-area rows, used in windowed mode).
void gl_batch_wide_params(gl_wide_params* out, i32 cls, i32 area_top, i32 area_bottom);
// Binds the current wide target for drawing (unless widescreen ablation 3
// keeps the binding): viewport over the whole target, scissor from the
// wide-rect insets and the drawing area (within the render pass), u_xoff =
// x_offset and u_xhalf = W / 2 at the given locations of the current
// program, and in windowed mode its u_shift at effective_scale.
void gl_bind_wide_target(float x_offset, i32 xoff_location, i32 xhalf_location);

// ---- mask-bit stencil of the slots ----
// Unites a rectangle (native pixels, half-open) clamped to [0, W] x [0, 512]
// with the slot's dirty rectangle.
void gl_wide_dirty_rect_add(i32 slot, i32 x0, i32 y0, i32 x1, i32 y1);
// Grows the target's dirty rectangle by a batch's vertices (x at
// vertices[k * stride], y after it) as the shader places them: stretched by
// the scale about the centre, then shifted by the offset. Nothing for a
// framebuffer that is not a slot, no vertices or a batch that checks the
// mask (it changes no mask bit).
void gl_wide_dirty_from_prim(u32 target, const float* vertices, i32 count, i32 stride,
                             float x_offset, float x_scale, float x_centre, bool check_mask);
// Before a batch is drawn into the current wide target with the mask
// checked: replays the deferred queue and rebuilds the slot's stencil over
// its dirty rectangle (see the conditions in the source).
void gl_wide_stencil_prepare();
// Forgets the cached PSX_GL_WIDE_STENCIL_FULL switch (tests).
void gl_wide_env_forget();
