// Present shots: PNG pictures of exactly what a present shows, overlays
// included, taken at the end of the present. A request (a debug command, a
// hotkey, or PSX_PRESENT_SHOT_AT) leaves a path with the screenshot hand-off;
// the next present that may take it reads the shown image and writes it.
// With PSX_PRESENT_SHOT_BURST = n (1..240) a request starts a burst of n
// consecutive presents written as "<path>_<slot>_<r|g>_f<frame>.png"; with
// PSX_PRESENT_SHOT_GENERATED on, single shots wait for a generated frame.
// Files go through a temporary file renamed into place; a burst never
// replaces an existing file. Runs on the thread that presents.
#pragma once

#include <string>

#include "core/types.h"

constexpr i32 PRESENT_SHOT_BURST_MAX = 240;

struct present_shot_settings {
  bool generated_only;  // PSX_PRESENT_SHOT_GENERATED
  i32 burst;            // PSX_PRESENT_SHOT_BURST, 0..240
};
// The settings, read once (present_shots_reset reads them again).
const present_shot_settings& present_shot_config();
// Drops a running burst and forgets the cached settings and schedule.
void present_shots_reset();

// The shot step of a present's finish: `generated` says this present shows
// a generated (in-between) frame.
void present_shots_capture(bool generated);

// Frames named by PSX_PRESENT_SHOT_AT (comma-separated host frame numbers,
// read once): at the first present at or after each, a shot named
// "frame_<N>.png" (burst base "frame_<N>") is requested. Called once per
// present with the host frame.
void present_shots_schedule_poll(u64 frame);

// Frames captured by the running burst (0 when none runs).
i32 present_shot_burst_captured();

// The burst file name of a slot: "%s_%02d_%c_f%llu.png".
std::string present_shot_burst_name(const std::string& base, i32 slot, char kind, u64 frame);
// Writes rgb (top row first) to path through a temporary file; with
// no_replace an existing file is kept and "-2", "-3", ... is added before
// ".png" instead. The path written, or empty with a reason on failure.
std::string present_shot_write(const std::string& path, const u8* rgb, i32 width, i32 height, bool no_replace,
                               std::string* error);
