// Frame generation's refusal model: the back-off after the generator was
// refused a frame, the ceiling of in-between frames that a refusal lowers
// and that recovers with time, the depth counts of the two present
// pipelines and the generation method.
//
// Stand-in header: the presentation subsystem's frame generation replaces
// it.
#pragma once

#include "core/types.h"

struct framegen_backoff {
  double initial, cap, window;  // seconds
  double value;                 // current back-off
  double last_note;             // time of the last refusal (< 0 none)
};
void framegen_backoff_init(framegen_backoff* b, double initial, double cap, double window);
// Doubles the back-off (up to the cap) when this refusal comes within the
// window of the last one, else sets it to the initial value.
void framegen_backoff_note(framegen_backoff* b, double now, const char* reason);
// 1 once the back-off since the last refusal has passed.
int framegen_backoff_ready(const framegen_backoff* b, double now);

struct framegen_ceiling {
  i32 initial;       // highest count (15)
  double recovery;   // seconds per step back up (2)
  i32 value;         // count at `since`
  double since;
};
void framegen_ceiling_init(framegen_ceiling* c, i32 initial, double recovery);
// Lowers the ceiling to one below count (at least 1).
void framegen_ceiling_lower(framegen_ceiling* c, i32 count, double now);
// The ceiling now: one higher per recovery period since the last lowering.
i32 framegen_ceiling_get(const framegen_ceiling* c, double now);
extern framegen_ceiling framegen_depth_limit;
// Frames in flight of the direct pipeline (0) and of the one behind a held
// image (1).
extern i32 framegen_depth_count[2];

// 0 camera solve, non-zero reprojection without a solve.
void frame_generation_method(i32 method);
i32 framegen_method();
