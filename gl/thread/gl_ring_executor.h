// The render thread's executor: runs each ring record through the direct
// OpenGL operations, measures the render cost of every guest frame (CPU time
// on the render thread, GPU time with timer queries) for dynamic
// resolution, captures each guest frame's drawing for frame generation, and
// at each display frame presents it, drops it as stale, or lets the
// frame-generation planner take it. Render thread only, except where noted.
#pragma once

#include "core/types.h"
#include "gl/framegen/gl_framegen_planner.h"
#include "gl/framegen/gl_replay.h"

struct render_ring_record;

// The execute callback of the render thread.
void render_thread_execute(u64 context, const render_ring_record* header, const u8* payload);

// Primitive state of the record being executed, from its header arg: read by
// the direct primitive operations on the render thread in place of the
// GPU-side widescreen queries, which belong to the emulation thread.
struct gl_exec_prim_state {
  i32 widescreen;  // bit 0 (cleared after each dispatched record)
  i32 sprite_tag;  // bit 1
  i32 hud;         // bits 2-3
  // Present state of the last kind 33 (-1 none yet).
  i32 flat_backdrop, viewport_width, wide_active;
};
extern gl_exec_prim_state gl_exec_prim;

// What the executor needs of the rest of the system; null entries do
// nothing (or answer off).
struct gl_exec_services {
  int (*framegen_enabled)();
  // Presents a display-frame record (kinds 31 and 32).
  int (*present_display_frame)(i32 kind, const u8* record, u32 size);
  // Draws an oversize primitive (kind 28): the 192-byte description, three
  // 16-bit values and three integers.
  void (*projected_oversize)(const u8* description, u16 a, u16 b, u16 c, i32 d, i32 e, i32 f);
  void (*dynres_switch_scale)(i32 scale);
  void (*fbo_peek)(i32 x, i32 y, i32 w, i32 h, void* destination);
  u64 (*swap_wait_ns)();  // the present's swap-wait total
  u64 (*now_ns)();        // the clock (host_now_ns when null)
};
extern gl_exec_services gl_exec_svc;

// A scale switch asked for through the ring (kind 36): marked in progress
// while the dynamic-resolution switch runs, with the display it was asked
// for.
struct gl_exec_scale_switch {
  i32 in_progress;
  i32 x, y, w, h;        // the display rectangle of the request
  i32 display_disabled;
};
extern gl_exec_scale_switch gl_exec_switch;

// The executor's frame cost figures with their averages, read from the
// emulation thread while they change (the six counters are kept once, as
// frame generation's cost counters that the render-cost controller reads).
struct render_cost_figures {
  u64 frames;      // frames measured
  u64 cost_ns;     // sum of max(CPU, GPU) per frame
  u64 cpu_ns;
  u64 gpu_ns;
  u64 gpu_frames;  // frames with GPU time
  u64 disturbed;   // frames whose timing was dropped
  double cpu_avg_s, gpu_avg_s;  // exponential averages
};
void render_cost_snapshot(render_cost_figures* out);

// Back to the start of a threaded run (emulation thread, before the render
// thread starts).
void gl_exec_reset();
// The hand-over queues frame marks while the threaded mode is noted for
// dynamic resolution (gl_note_threaded_mode, frame generation's control) or
// frame generation is on.
int gl_exec_threaded_noted();
int gl_exec_framegen_on();
// The deadline work pauses the open frame while it draws an in-between
// frame and resumes it before it returns.
void gl_exec_frame_pause();
void gl_exec_frame_resume();
// The render thread gives the context up: an open GPU-timed frame is
// disturbed; with frame generation on, a pending in-between image is shown
// and the planner's flip history is reset.
void gl_exec_context_released();
// Display frames dropped as stale; display-frame records queued.
u64 gl_exec_presents_stale();
u64 gl_exec_presents_queued();
void gl_exec_note_present_queued();
// The planner of frame generation (render thread).
extern fg_planner gl_exec_planner;

// ---- frame-generation capture ----
// One captured record in a capture slot's record list.
struct gl_exec_capture_entry {
  u16 kind, arg;
  u32 payload_length;  // then the payload padded to 4 bytes
};
// A captured primitive (108 bytes).
struct gl_exec_primitive {
  i32 entry;                // index in the record list
  u32 texture_hash;
  u8 context_head[8];       // first 12 bytes of a matching capture context
  i32 context_word;
  float x[3], y[3];         // screen positions
  float context_values[12];
  i32 area_left, area_top, area_right, area_bottom;
};
static_assert(sizeof(gl_exec_primitive) == 108);
struct gl_exec_capture {
  u8* bytes;                // the record list
  u64 used, capacity;
  u32* offsets;             // entry offsets
  u32 count, offset_capacity;
  gl_exec_primitive* prims;
  u32 prim_count, prim_capacity;
  gl_saved_draw_state start;  // the draw state when the capture started
  u64 serial;                 // which capture the lists hold (a new one for every start)
};
// The capture slot the current frame captures into and its lists.
extern gl_exec_capture gl_exec_captures[4];
i32 gl_exec_capture_slot();
i32 gl_exec_capture_buffer();  // displayed-buffer index routed to (-1 none)
