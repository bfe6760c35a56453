// The render thread's deadline work of frame generation: while a plan of
// the planner is pending, one generated in-between frame per due time, and
// the end of the plan as soon as new guest work makes the remaining
// in-between frames pointless. The step itself is pure over the plan and a
// table of services, so its timing rules are testable without a context;
// present_deadline_callback runs it with the render thread's services.
#pragma once

#include "core/types.h"
#include "gl/framegen/gl_framegen_planner.h"

// Counters of the deadline work (names of the frame-generation statistics).
struct fg_deadline_counters {
  u64 generated, flushed, trips_behind, end_ahead, end_bp, end_phase;
  u64 last_generated_ns;  // present time of the last generated frame (0 none)
  u8 any_generated;       // a generated frame was presented at least once
};

// What one step needs of the render thread.
struct fg_deadline_services {
  u64 (*producer_waits)();
  u64 (*frames_in_flight)();
  bool (*forced)();
  // Pauses and resumes the guest frame the executor measures.
  void (*frame_pause)();
  void (*frame_resume)();
  // Draws and presents the in-between frame at fraction x of the plan's
  // period; 1 when a frame was presented.
  int (*draw_generated)(const fg_planner* plan, double x);
  // Presents the pending image; ends the plan.
  void (*flush_pending)(fg_planner* plan);
  // Lowers the frame-count ceiling below n at now_ns.
  void (*ceiling_lower)(i32 n, u64 now_ns);
  // Frame generation is still switched on (null: it is); switched off, the
  // plan ends at once and its pending image is presented.
  bool (*enabled)();
};

// One call of the deadline work at now_ns: the next deadline, or 0 for none.
// Every end of a plan presents its pending image (the real frame held back
// while the in-between frames were shown) through flush_pending.
u64 fg_deadline_step(fg_planner* plan, fg_deadline_counters* c, const fg_deadline_services& s,
                     u64 now_ns);

// The render thread's deadline callback (the planner's plan and counters).
u64 present_deadline_callback(u64 context, u64 now_ns);
// Its counters (render thread writes; a statistics snapshot reads).
extern fg_deadline_counters gl_deadline_counters;

// Render thread, for a display frame that flipped while generation is on
// (after its capture closed): plans in-between frames between the two
// latest captured frames. When a plan starts, the real frame is presented
// through present(kind, payload, length), the deadline work runs once and
// its result becomes the render thread's next deadline; 1 then, 0 when no
// plan was made (the frame goes to the stale rule).
int gl_framegen_plan_display_frame(i32 kind, const u8* payload, u32 length, bool stale,
                                   int (*present)(i32, const u8*, u32));
// Deletes the generation timer's queries (the renderer's objects are
// released); the next context decides the timer anew.
void gl_framegen_timer_release();
// The capture slots of the two latest closed frames (-1 none): the newer
// one becomes the older one.
void gl_framegen_note_closed_slot(i32 slot);
