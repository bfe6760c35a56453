// The threaded OpenGL front: the "opengl" backend table the GPU calls while
// the render thread runs. Each slot encodes its call as a ring record, or
// synchronises (drain and hold) and calls the direct operation, or answers
// from the front copies of renderer state that the emulation thread keeps
// while the render thread owns OpenGL. Emulation thread only; a slot
// reached on the render thread acts directly.
#pragma once

#include "core/types.h"

struct renderer_backend_ops;

// Renderer state the front answers from, refreshed at start and at every
// hand-over.
struct gl_front_copies {
  i32 scale;            // the renderer's current scale
  i32 wide_width;       // native-wide widened width (0 = off)
  i32 wide_margin;      // margin per side
  i32 wide_frame_open;  // a native-wide frame is open
  i32 origins[4];       // display origins of the native-wide buffers, -1 free
  i32 area_left, area_top, area_right, area_bottom;
  // Present state last sent (flat backdrop, local viewport present width,
  // native-wide active); -1 after start so that the first queued call with
  // native-wide on sends one.
  i32 present_state[3];
  // What the front's own checks (and whether threading may go on) read of
  // the renderer while the render thread owns it: the pipeline is ready, a
  // context exists, the dual raster or a render pass is on, the full-VRAM
  // surface's scale and the GPU size limit.
  u8 gl_active, has_context, cpu_authoritative, pass_active;
  i32 hr_scale, max_dim;
};
extern gl_front_copies gl_front;

// The front table (name "opengl", 43 slots).
const renderer_backend_ops* gl_front_ops();
// 1 when the calling slot must encode a record, 0 when it acts directly (off,
// on the render thread, held, or a 24-bit display, which synchronises with
// "depth24" first).
int gl_front_should_queue();
// The widescreen class (arg of primitive records): 0 plain; else bit 0 set,
// bit 1 sprite tag, bits 2-3 HUD class.
i32 gl_front_widescreen_class();
// Seeds the copies from the renderer; `at_start` also resets the present
// state to -1. Called where the emulation thread owns the renderer (at the
// start and when a hold ends).
void gl_front_copies_refresh(bool at_start);
// The render thread hands the full-VRAM surface's scale over after each
// scale switch it ran; the front takes it into its copy at the end of its
// frame (nothing when no switch was published since).
void gl_front_publish_hr_scale(i32 hr_scale);
void gl_front_take_published();

// The HD texture hooks of a VRAM change by type (0 write, 1 upload, 2
// transfer, 3 copy begin from (sx, sy), 4 copy end).
void gl_notify_vram_change(i32 type, i32 x, i32 y, i32 w, i32 h, i32 sx, i32 sy);

// One recovered wide triangle (value non-zero): queued while threaded,
// else counted when a native-wide frame is open.
void gl_note_wide_triangle_recovery(i32 value);
u64 wide_triangle_recovery_count();

// The HD upload in progress flag (slot hd_upload) and the HD texture mode.
int gl_front_hd_upload_in_progress();
int gl_front_hd_mode_on();

// Reads a rectangle of the internal-resolution picture into `destination`
// through `gl_fbo_peek` (null: none here). While threaded it is queued and
// the call waits until the render thread has written the data; a
// rectangle outside 1024 x 512 or no renderer is refused (0). 1 accepted.
int gl_fbo_peek_routed(i32 x, i32 y, i32 w, i32 h, void* destination);
extern void (*gl_fbo_peek)(i32 x, i32 y, i32 w, i32 h, void* destination);
