// One generated in-between frame of frame generation, built on the render
// thread from what the GPU already drew for the two latest real frames:
// the generation target it is drawn into (a full-VRAM target at the VRAM
// target's scale), the snapshots of the real frames' displayed areas that
// reprojection warps from, the drawing of the frame (the newer real
// frame's picture, or its reprojection toward the predicted camera pose
// with the fill where nothing maps) and the generated present that shows
// it in the window like a real frame, host overlays included. Render
// thread (or the thread holding the context) only.
#pragma once

#include "core/types.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/framegen/gl_replay.h"
#include "gl/gl_resources.h"
#include "present/framegen_solver.h"

// A real frame's displayed area at scale: row 0 is the area's top row. A
// frame presented native-wide keeps its native-wide picture's rows, the
// whole native-wide width.
struct gl_frame_snapshot {
  gl_surface surface;
  i32 slot;         // the capture slot whose frame it holds (-1 none)
  i32 w, h, scale;  // guest pixels and pixels per guest pixel
  u8 wide;          // rows of the native-wide picture (w is its width)
};

struct gl_generation_state {
  gl_surface target;  // full-VRAM generation target (colour and depth)
  i32 target_scale;   // the scale it was made for (0 none)
  gl_surface wide_target;  // native-wide generation target (native-wide frames)
  i32 wide_scale, wide_width;  // the scale and native-wide width it was made for
  gl_frame_snapshot snapshots[2];
  i32 newest;         // the snapshot taken last (-1 none)
  u64 drawn, reprojected, copied;
  u64 replayed;       // frames whose captured list was redrawn over the base
  u64 margin_strips;  // border strips filled from the source frame
};
extern gl_generation_state gl_gen;

// 1 when the generation target exists at the VRAM target's current scale
// (made anew and cleared when the scale changed) and, with wide, the
// native-wide generation target at the native-wide targets' scale and the
// renderer's native-wide width; 0 when one could not be made.
int gl_reproject_targets_ensure(bool wide);
// Deletes the generation target and the snapshots.
void gl_generation_release();

// Copies the displayed rows of capture slot `slot` from the VRAM target
// (a frame presented native-wide: from its display buffer's native-wide
// buffer, after the 4:3 centre was copied in as its present does) into the
// older snapshot, which becomes the newest; 1 when copied.
int gl_framegen_snapshot_take(i32 slot);
// The snapshot that holds capture slot `slot`; null none.
const gl_frame_snapshot* gl_framegen_snapshot_of(i32 slot);

// What one in-between frame is made from.
struct gl_generated_frame {
  i32 older, newer;             // capture slots of the two real frames
  bool source_older;            // the solve moves the older list
  double fraction;              // x of the plan: 0 the newer frame's time
  const framegen_solve_result* solve;            // null or no views: no reprojection
  const framegen_vertex_placement* placement;    // three per primitive of the moved list
  bool reproject;               // the reprojection method is on
  bool linear, fit_43;          // the real present's filter and 4:3 base
};
// Whether a frame presented native-wide can be generated: the renderer
// draws native-wide at the slot's width and keeps a native-wide buffer for
// its display origin (a frame presented 4:3 always can).
bool gl_framegen_wide_ready(const gl_capture_slot& newer);
// Draws the in-between frame into the generation target (a native-wide
// frame also into the native-wide generation target, which stands in for
// its display buffer's native-wide buffer meanwhile) and presents it; 1
// when presented, 0 when the slots do not allow it (invalid, of another
// display position or size, native-wide without gl_framegen_wide_ready,
// high-resolution window mode) or there is no window. A native-wide frame
// is reprojected across its whole native-wide picture, the margins
// included.
int gl_framegen_draw_generated(const gl_generated_frame& f);

// Fills the borders the moved views of a replay leave uncovered: for each
// view the strips of gl_margin_strips (display w x h) are blitted, nearest,
// from src_fbo, where the display's top-left guest pixel lies at (src_x,
// src_y), to the same place of dst_fbo's display at (dst_x, dst_y); guest
// pixels at `scale`. Returns the strips blitted.
i32 gl_framegen_fill_margins(const gl_replay_margins& m, u32 src_fbo, i32 src_x, i32 src_y, u32 dst_fbo,
                             i32 dst_x, i32 dst_y, i32 w, i32 h, i32 scale);

// The same borders of a native-wide picture (wide_w guest pixels wide,
// rows y .. y + h of both framebuffers, whole width) whose display-relative
// positions lie x_offset (the margin) further right. Returns the strips
// blitted.
i32 gl_framegen_fill_wide_margins(const gl_replay_margins& m, float x_offset, u32 src_fbo, i32 src_y, u32 dst_fbo,
                                  i32 dst_y, i32 wide_w, i32 h, i32 scale);

// The displayed area (x, y, w, h in guest pixels) of a full-VRAM texture
// at `scale` (VRAM row y at texture row y x scale), drawn into the window
// by the output rectangle rule and sampled as the real present samples, black around it and the bezel behind it
// when it does not cover the window; then the post effects of a generated
// frame, the host overlays, the present shots of a generated frame and the
// swap. 1 when presented.
int gl_present_generated(u32 texture, i32 scale, i32 x, i32 y, i32 w, i32 h, bool linear, bool fit_43);
// The same for a native-wide frame: rows y .. y + h of a native-wide texture
// (wide_width x 512 guest pixels at `scale`) across its whole width, by the
// output rectangle rule of the display aspect, black around it.
int gl_present_generated_wide(u32 wide_texture, i32 scale, i32 wide_width, i32 y, i32 h, bool linear);
