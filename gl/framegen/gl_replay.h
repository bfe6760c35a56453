// Frame generation's redraw of a real frame from its captured record list:
// the draw state a list starts with (taken when the capture starts, written
// back word for word), the replay of the list through the direct drawing
// operations with every triangle moved to the in-between time by the motion
// model, and the whole generated frame: the renderer's VRAM target pointed
// at a generation target, the list replayed into it, and the target, the
// draw state and the 1x bookkeeping put back so that the next real frame
// draws as if no replay had happened. Render thread (context thread) only.
#pragma once

#include "core/types.h"
#include "present/framegen_motion.h"

struct gl_exec_capture;
struct gl_surface;
struct framegen_capture_list;
struct framegen_solve_result;
struct framegen_vertex_placement;

// The draw state of the direct operations: the 27 words a captured list
// holds for its start, in this order, then the dither flag. The dither flag
// is not one of the 27 but is restored with them: the replay of a list sets
// it (record kind 41) and the next real frame must not draw with the list's.
struct gl_saved_draw_state {
  i32 semi_transparent;   // semi-transparency on
  i32 semi_mode;          // blend mode 0..3
  i32 set_mask;           // mask bit set on draw
  i32 check_mask;         // mask bit checked on draw
  i32 win_mask_x, win_mask_y, win_off_x, win_off_y;  // texture window, 5 bits each
  i32 mod_r, mod_g, mod_b;  // modulation colour
  i32 mod_raw;            // raw-texture flag
  i32 area_left, area_top, area_right, area_bottom;  // drawing area, inclusive
  i32 offset_x, offset_y; // drawing offset
  u32 native_wide;        // the native-wide target in use (framebuffer, 0 none)
  i32 display_origin;     // display origin x of the buffer being drawn
  i32 wide_rect_on, wide_rect_shift, wide_rect_left, wide_rect_right;
  i32 flat_backdrop;      // present state: the flat-backdrop word (-1 none yet)
  i32 viewport_width;     // render-thread copy of the local viewport present width
  i32 wide_active;        // render-thread copy of the native-wide active flag
  i32 dither;             // the GPU's dither flag (beyond the 27 words)
};
static_assert(sizeof(gl_saved_draw_state) == 28 * 4);

// The current draw state.
void gl_draw_state_save(gl_saved_draw_state* out);
// Writes s back through the direct operations (so the software rasteriser's
// copy follows), except the native-wide word: native_wide_in_use becomes the
// native-wide target in use. Then clears the per-vertex precision states
// (sub-pixel positions, vertex w, vertex depth) and the record's widescreen
// class bits.
void gl_draw_state_restore(const gl_saved_draw_state* s, u32 native_wide_in_use);

// ---- the replay of one list ----

// A real frame's capture: its record list with its primitives, the draw
// state at its start and its displayed area in VRAM pixels.
struct gl_replay_source {
  const gl_exec_capture* records;
  const gl_saved_draw_state* start;
  i32 display_x, display_y, display_w, display_h;
};

// Where the triangles move. entries holds the list's capture entries in the
// motion model's form (one per captured primitive, positions relative to
// the display origin; gl_replay_entries_from_capture), other_entries those
// of the other real frame; result and placement are the camera-pose solve
// of other -> list (null without one). Every pointer may be null.
struct gl_replay_motion {
  u8 reprojected;  // the frame was reprojected first: only what moves by itself is redrawn
  const framegen_capture_list* entries;
  const framegen_capture_list* other_entries;
  framegen_solve_result* result;
  const framegen_vertex_placement* placement;
  framegen_edge_gaps* gaps;  // out (null: not wanted): the moved views' edge gaps
};

// What one replay did.
struct gl_replay_counts {
  u32 triangles;        // triangles drawn
  u32 triangles_left;   // triangles not drawn (no entry, not moving, bad positions)
  u32 rects_lines;      // rectangles and lines drawn unchanged
  u32 fills;            // fills and wide fills
  u8 motion;            // the motion model gave the positions
  u8 sprites;           // moving sprites were interpolated (after a reprojection)
};

// Why a replay was refused (nothing drawn, nothing changed).
enum gl_replay_result : i32 {
  GL_REPLAY_DONE = 0,
  GL_REPLAY_NO_LIST = 1,        // no records, no start state or no displayed area
  GL_REPLAY_ENTRIES = 2,        // the entries do not match the list's primitives
  GL_REPLAY_NO_RENDERER = 3,    // OpenGL is not drawing
  GL_REPLAY_MIRRORED = 4,       // draws would also reach the CPU's VRAM image
  GL_REPLAY_WINDOWED = 5,       // draws would reach the high-resolution windows
  GL_REPLAY_RENDER_PASS = 6,    // a render pass clips drawing
  GL_REPLAY_TARGET = 7,         // the generation target does not match the VRAM target
  GL_REPLAY_NO_MEMORY = 8,      // the position arrays could not grow
  GL_REPLAY_NO_SLOT = 9,        // the capture slot is not a valid closed list
};
// Text of a result ("done", "no list", ...).
const char* gl_replay_result_text(i32 result);

// Redraws list into the current VRAM target (and the native-wide target
// wide_fbo where the list drew native-wide) at `fraction` between the other
// real frame (0) and the list's own (1): the list's start state is written,
// every record is run as the replay rules say with the triangles at their
// moved positions, both batches are flushed and the deferred queue
// replayed. The replay's drawing never refreshes the 1x image nor reads
// back into the CPU's image (textures are sampled as the 1x image stands);
// the GPU-written and read-back rectangles are as before. The draw state
// is left as the list leaves it (the caller restores its own). counts may
// be null.
i32 gl_replay_captured_list(const gl_replay_source* list, double fraction, u32 wide_fbo,
                            const gl_replay_motion* motion, gl_replay_counts* counts);

// The motion model's capture entry of one captured primitive: positions
// and drawing area relative to the display origin, keys from the texture
// hash, provenance from the matched capture context.
struct gl_exec_primitive;
struct framegen_primitive;
framegen_primitive gl_replay_entry_of(const gl_exec_primitive& p, i32 display_x, i32 display_y);
// The motion model's capture entries of a record list: one per captured
// primitive, positions and drawing area relative to the display origin,
// keys from the texture hash, provenance from the matched capture context.
// 0 when the list cannot grow (out left empty).
int gl_replay_entries_from_capture(const gl_exec_capture* records, i32 display_x, i32 display_y,
                                   framegen_capture_list* out);

// ---- one generated frame ----

// A generated frame from capture slot `slot` (the newer real frame) and
// `other_slot` (the one before it, -1 none).
// The borders the moved views of a replay leave uncovered: per view of its
// solve the view's rectangle and its four edge gaps (left, top, right,
// bottom; display-relative guest pixels). No views when nothing moved.
struct gl_replay_margins {
  u32 views;
  float rect[FRAMEGEN_MAX_VIEWS][4];
  framegen_edge_gaps gaps;
};
struct gl_replay_frame {
  i32 slot, other_slot;
  double fraction;            // 0 the other frame .. 1 this one
  const gl_surface* target;   // same size as the VRAM target, with depth-stencil;
                              // holds the real frame's displayed area already
  u32 wide_fbo;               // native-wide generation target (0 none)
  u8 reprojected;             // target was reprojected first
  gl_replay_margins* margins; // out (null: not wanted)
};
// Replays the slot's list into target: batches flushed and the 1x image
// brought up to date with the real target first, the VRAM target pointed
// at target, the list replayed with the motion of the two slots' solve, and
// the real target, the draw state, the precision states, the 1x
// bookkeeping, the write history and the changed tiles put back.
// GL_REPLAY_DONE or why it was refused; on a refusal nothing was drawn and
// the caller keeps its plain copy (or its reprojection).
i32 gl_replay_generated_frame(const gl_replay_frame* frame, gl_replay_counts* counts);
// The start state of the list capture slot `slot` holds (null for none).
const gl_saved_draw_state* gl_replay_slot_start(i32 slot);
