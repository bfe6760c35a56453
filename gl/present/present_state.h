// The presentation module's state: the present, skip and dirty-mark
// counters, the forced-redraw budget, the last path and rectangle, the
// last-present capture, the requested swap interval and the probe ring with
// its change log ("VELDCRAFT_PRESENT ..." lines). Touched only by the thread
// that holds the GL context (or the emulation thread for the software
// path); diagnostics read the counters without locks.
#pragma once

#include "core/types.h"
#include "gl/present/present_fit.h"

// Path numbers of the probe and the post effects.
enum present_path : i32 {
  PRESENT_PATH_NONE = -1,
  PRESENT_PATH_OVERSIZE = 0,
  PRESENT_PATH_WIDE = 1,
  PRESENT_PATH_CPU = 2,
  PRESENT_PATH_BLANK = 3,
  PRESENT_PATH_BLEND = 4,
  PRESENT_PATH_STEREO = 5,
};

// One probe entry (the ring holds the last 4096).
struct present_probe_record {
  u32 frame;        // low word of host_frame_count
  u32 ticks_ms;     // millisecond tick count, low word
  u8 path;
  u8 rgb[3];        // window pixel at the image centre (probing on, else 0)
  u16 gl_error;     // probing on, else 0
  i16 src_x, src_y; // VRAM source (0 for CPU images)
  i16 src_w, src_h;
  i16 img_x, img_y, img_w, img_h;  // image rectangle in the drawable
  u8 src_rgb[3];    // internal-resolution source pixel at the source centre
  u8 src_valid;     // 1 when src_rgb was read
};
constexpr u32 PRESENT_PROBE_RING = 4096;

// What last_present_kind says the capture holds.
enum present_capture_kind : i32 {
  PRESENT_CAPTURE_NONE = 0,
  PRESENT_CAPTURE_WINDOW = 1,  // a copy of the whole window image
  PRESENT_CAPTURE_SOURCE = 2,  // a fitted source image
};

struct present_state_record {
  u64 presents = 0;     // completed presents
  u64 skipped = 0;      // oversize / wide presents skipped as unchanged
  u64 dirty_marks = 0;  // upload rectangles that marked dirty tiles
  i32 forced_redraw = 0;  // presents that may not be skipped
  i32 last_path = PRESENT_PATH_NONE;
  i32 last_x = 0, last_y = 0, last_w = 0, last_h = 0;  // last oversize / wide source
  // Bit c of row r: the 16x16 VRAM tile (c, r) changed since last presented.
  u64 dirty_mask[32] = {};
  // Last-present capture.
  i32 last_present_kind = PRESENT_CAPTURE_NONE;
  i32 capture_w = 0, capture_h = 0;
  u8 capture_standard = 0;  // kind 2: presented with the standard-aspect flag
  u8 capture_linear = 0;    // kind 2: presented with linear filtering
  // Swap interval asked for (-1 adaptive, 0 immediate, 1 vsync) and the
  // number of changes the present thread has to apply.
  i32 swap_interval = 0;
  u32 swap_interval_changes = 0;
  // Probe: last logged (path, image rectangle) and the ring's sequence.
  bool logged = false;
  i32 logged_path = 0;
  present_box logged_rect{};
  i32 probe_env = -1;  // PSX_GL_PRESENT_PROBE read once (-1 unread)
  u64 probe_seq = 0;
};
extern present_state_record present_state;
extern present_probe_record present_probe_ring[PRESENT_PROBE_RING];

// Back to the initial values (renderer teardown, tests).
void present_state_reset();

// One completed present of `path`: presents + 1, forced_redraw - 1 while
// above 0, last path = path.
void present_count_drawn(i32 path);

// Logs the change line when the path or image rectangle differ from the
// last logged ones, runs the post effects for paths 0, 1 and 4, and appends
// a probe record. Source and image rectangles in pixels.
void present_probe_log(i32 path, i32 src_x, i32 src_y, i32 src_w, i32 src_h, i32 img_x, i32 img_y, i32 img_w,
                       i32 img_h);
// Zeroes the skipped, presents and dirty-mark counters.
void present_probe_reset();
// Gives and clears the three counters (any out pointer may be null); gives
// forced_redraw.
void present_probe_take(u64* skipped, u64* presents, u64* dirty_marks, i32* forced_redraw);
// Probe entries written so far, and entry n (false when n is not below the
// total or more than 4096 behind it).
u64 present_probe_total();
bool present_probe_get(u64 n, present_probe_record* out);
