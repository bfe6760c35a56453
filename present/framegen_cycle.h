// The decisions of frame generation's cycle that the render thread makes
// at each guest flip, as pure functions of what it measured: the late and
// backed-up checks that trip the back-off, whether the two newest capture
// slots can be paired (and the text saying why not), how many in-between
// images to plan and, when none, why, and the match of the two lists that
// chooses the list to redraw and checks the motion at the first image.
#pragma once

#include "core/types.h"
#include "present/framegen_capture.h"
#include "present/framegen_pacing.h"
#include "present/framegen_solver.h"

// What a capture slot recorded of its frame.
struct framegen_slot_shape {
  i32 valid;
  i32 x, y, width, height;  // display rectangle
  i32 wide_width;           // native-wide width (0 none)
  i32 scale;                // internal scale of the frame
};

// Whether older and newer can be paired; why (empty when nothing to say)
// goes to `why` (at most size - 1 characters). newer_elsewhere: the newer
// slot belongs to another display origin than the flip.
int framegen_pair_usable(const framegen_slot_shape* older, const framegen_slot_shape* newer, int newer_elsewhere,
                         char* why, int size);

// Why a flip planned no images (the "np" counters, in their order).
enum : i32 { FRAMEGEN_NP_BACKOFF = 0, FRAMEGEN_NP_BEHIND = 1, FRAMEGEN_NP_HELD = 2, FRAMEGEN_NP_ROOM = 3 };

struct framegen_plan_inputs {
  double now;               // seconds
  double hold_until;        // seconds; no planning before
  double interval;          // flip_vblanks / VBlank rate
  double refresh_hz;
  double real_cost;         // flip_vblanks x real-frame CPU estimate + swap
  double swap_s;
  i32 forced;
  i32 behind;               // the render thread is behind
};
// The number of images for one flip. Unless forced, asks the cost gate
// (its estimate goes to *estimate) and the ceiling; a result of 0 names
// its reason in *np (FRAMEGEN_NP_*, -1 when forced or planned).
int framegen_plan_images(const framegen_plan_inputs* in, const framegen_backoff* backoff,
                         framegen_cost_estimator* estimator, framegen_ceiling* ceiling, double* estimate, int* np);

// The late-guest and back-pressure checks at a flip.
struct framegen_flip_inputs {
  double now;
  double last_generated;    // time of the last generated image; < 0 none
  double last_gen_cpu_s;    // CPU time of that image
  double wait_growth_s;     // growth of the producer's ring waits since the last flip
  double vblank_hz;         // 59.94 used when not above 1
  i32 late;                 // the main thread's cadence flag (taken)
  i32 reproject;
  i32 flip_vblanks;
};
struct framegen_flip_outcome {
  const char* trips[2];     // reasons to trip the back-off with, null none
  i32 ignored_late;
  i32 ignored_bp;
};
framegen_flip_outcome framegen_flip_checks(const framegen_flip_inputs* in);

// Matches the two lists for a plan of n images. Fills result and the
// placements of the list to redraw (*redraw_older: 1 older, 0 newer);
// positions (three per primitive of the larger list) receive the check
// run at 1 / (n + 1). A wide frame (wide_margin > 0) widens every view
// spanning the display width. Returns the verdict; a clamped check run
// fails it with "camera passes through geometry".
int framegen_match_lists(const framegen_capture_list* older, const framegen_capture_list* newer, int reproject,
                         int n, i32 width, float wide_margin, framegen_solve_result* result,
                         framegen_vertex_placement* placement, float* xs, float* ys, int* redraw_older);

// The exponential average of the real-frame cost: 0.1 new + 0.9 old, the
// first sample (old <= 0) as it is.
double framegen_cost_average(double old, double sample);
