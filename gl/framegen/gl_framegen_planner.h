// The frame-generation planner's decisions for each display frame: which
// VRAM buffer the guest shows and when it flips, whether the queue backed
// up, whether the two captured frames can be matched, how many generated
// in-between frames fit the period, and the timing of the plan handed to
// the deadline work. Pure: no OpenGL, no clock, no globals; the executor
// feeds it the display frame, the timing figures and the services it needs
// and carries out what it answers.
#pragma once

#include "core/types.h"
#include "present/framegen_solver.h"

struct fg_rect {
  i32 x, y, w, h;
};

// Reasons a plan was not made for lack of frames (np counters).
enum fg_no_plan : i32 { FG_NP_BACKOFF = 0, FG_NP_STALE = 1, FG_NP_HELD = 2, FG_NP_BUDGET = 3 };

struct fg_planner {
  // Displayed-buffer list: the last up to 4 buffers the guest showed.
  fg_rect buffers[4];
  i32 buffer_count;
  i32 current_buffer;  // the buffer the capture routes to (-1 none)
  // Flip state.
  u8 last_flip_valid;
  i32 last_flip_x, last_flip_y;
  i32 since_flip;      // display frames since the last flip
  i32 flip_vblanks;    // display frames between flips, 1..4
  u8 history_reset;    // requested: forget the flip history at the next display frame
  // The plan shared with the deadline work.
  u8 plan_pending;
  i32 planned;         // in-between frames n
  i32 next;            // next one to show, 1..n
  u64 base_ns, period_ns, interval_ns, next_due_ns;
  u64 producer_waits_at_plan;
  // Statistics.
  u64 flips, dups, flushed, not_planned, ignored_late, ignored_bp, trips_behind, rejected;
  u64 np[4];
  i32 last_n;
  i32 slots;
  const char* noplan_why;
  const char* reject_why;
};

// A fresh planner (no flip seen, no plan, flip_vblanks 1).
void fg_planner_init(fg_planner* p);

// The display rectangle of a display-frame record: x, y from argument
// words 0 and 1; kind 31 takes width and height from words 2 and 3; kind 32
// takes the native-wide width less both margins (320 when that is below 1)
// and the height from word 2.
fg_rect fg_display_rect(i32 kind, const u32* args, i32 wide_width, i32 margin);

// Enters the display rectangle into the displayed-buffer list: a rectangle
// equal to it, then one with its origin (taking its size), else appended
// (with 4 entries the oldest is dropped first and the current buffer
// becomes -1). The index of the entry.
i32 fg_note_buffer(fg_planner* p, fg_rect r);

enum fg_flip_kind : i32 {
  FG_FLIP = 0,           // the guest flipped to another buffer
  FG_SAME_BUFFER = 1,    // the same buffer again: the stale rule decides
  FG_SAME_SKIPPED = 2,   // the same buffer while a plan runs: not presented
};
struct fg_flip_result {
  fg_flip_kind kind;
  u8 flush_pending;      // a pending plan ends: present its pending image
};
// Takes a requested history reset: clears the request and the last-flip
// state; 1 when one was taken (the caller then forgets the capture slots
// other than the current one).
int fg_take_history_reset(fg_planner* p);

// Counts the display frame and detects a flip of the display origin.
fg_flip_result fg_detect_flip(fg_planner* p, fg_rect r);

// The queue's back-pressure over the last display frame (seconds waited):
// 1 when the breaker should trip ("queue backed up"), i.e. the wait
// exceeds flip_vblanks x 0.25 / rate while generation is active; other
// positive waits count ignored_bp.
int fg_backpressure(fg_planner* p, double waited_s, double rate, bool generation_active);

// What the present of a display frame leaves in the newer captured frame:
// whether it is the native-wide present (kind 32) and the two argument
// words the generated present takes (kind 31: words 4 and 5, the linear
// and 4:3 flags; kind 32: word 3, the linear flag, and 0).
struct fg_present_words {
  u8 wide;
  i32 words[2];
};
// The newer captured frame may be planned from when it is not valid or its
// display origin (newer_x, newer_y) equals the present's R; `out` then gets
// the present's words. Otherwise 0 with the reason "newer list is another
// buffer" in `why` (capacity at least 32), which is empty when usable.
int fg_newer_present(u8 newer_valid, i32 newer_x, i32 newer_y, fg_rect r, i32 kind, const u32* args,
                     fg_present_words* out, char* why, int why_size);

// What a captured frame needs for matching.
struct fg_capture_info {
  u8 valid;
  i32 x, y, w, h;   // display rectangle
  i32 wide_width;   // native-wide width (0 = off)
  i32 scale;
};
// Step of the two latest captured frames: 1 when planning may go on (both
// valid, same height and native-wide width, scale at least 1). The reason
// text (noplan_why) is written to `why` (capacity at least 64), empty when
// none.
int fg_lists_match(const fg_capture_info& older, const fg_capture_info& newer, char* why,
                   int why_size);

struct fg_count_inputs {
  bool forced;            // the forced switch
  i32 slots;              // display refreshes in the period
  bool hold_passed;       // the hold after a resolution step is over
  bool stale;             // the frame counts as stale
  bool backoff_ready;     // the back-off record allows generation
  double period_s;        // P
  double refresh_for_p;   // refresh rate matched to P
  double real_cost_s;     // C
  double gen_cost_s;      // G (0 = no estimate)
  i32 ceiling;            // M
  // The count rule of the frame-generation maths (null: nothing fits).
  i32 (*decide)(double period, double refresh, double real_cost, double gen_cost,
                double fraction, i32 ceiling);
};
// The number of in-between frames; 0 is counted in not_planned and np.
// Sets last_n.
i32 fg_plan_count(fg_planner* p, const fg_count_inputs& in);

// Starts a plan of n frames for the real frame presented at t_ns: period
// and interval in ns, the next due time re-based to t when it lies before t
// or more than one interval after it.
void fg_plan_start(fg_planner* p, i32 n, u64 t_ns, u64 period_ns, u64 interval_ns,
                   u64 producer_waits);

// The solved views of a native-wide source frame: its picture runs on into
// the margins beside the display, so a view whose rectangle (display
// relative, inclusive) reaches the display's right edge (right >= w - 1)
// is taken to reach the picture's right edge, margin pixels further, and
// one that reaches the left edge (left <= 0) the picture's left edge.
// Nothing without views or with a margin of 0 or less. Returns the number
// of views changed.
i32 fg_wide_view_extents(framegen_solve_result* result, i32 display_w, i32 margin);
