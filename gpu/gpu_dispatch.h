// GP0 dispatch: command statistics, native-wide side clears, the primitive
// census, off-screen polygon statistics and the 2D-screen coverage grid that
// the widescreen engine reads, and their debug accessors.
#pragma once

#include <string>

#include "core/types.h"

struct gpu_class_counters {
  u64 nop;    // 00-01
  u64 fill;   // 02
  u64 draw;   // 20-7F, polylines included
  u64 env;    // E1-E6
  u64 other;  // 03-1F, 80-DF
};
extern gpu_class_counters gpu_command_classes;

extern u32 gpu_frame_has_shaded_poly;
extern u32 gpu_last_shaded_poly_frame;

struct gpu_offscreen_stats_record {
  u32 last_frame;          // frame of the last off-screen polygon
  u32 count;               // off-screen polygons in that frame
  u32 prev_count;          // the previous frame's count
  u32 last_over3_frame;    // last frame whose count passed 3
  u32 consecutive_frame;   // a frame that directly followed such a frame
};
extern gpu_offscreen_stats_record gpu_offscreen_stats;
// A primitive that reaches more than this many pixels past either side of
// the display counts as wide geometry (the off-screen statistics above).
inline constexpr i32 k_ws_overhang_pixels = 24;

struct gpu_coverage_record {
  // frame state
  i32 active, pending;
  u32 frame;
  i32 width, height, margin, origin, columns, band_height, bands;
  u32 rects;
  i32 min_x, max_x;
  u32 grid[1024];  // per 8-pixel column, a mask of covered bands
  // summary
  u32 summary_frame, summary_rects;
  i32 summary_min_x, summary_max_x, summary_margin;
  i32 centre_covered, reveal, percent, left_percent, right_percent;
  i32 seen, confirmed;
  u32 last_reveal_frame, confirmed_frame;
  u64 summaries, reveals;
};
extern gpu_coverage_record gpu_coverage;
extern i32 gpu_split_pass;

// Runs the current command (gp0_cmd_buf complete).
void gpu_gp0_dispatch();
void gpu_packet_native_wide_sides(i32 sides[5]);
void gpu_coverage_mark_rect(i32 x0, i32 y0, i32 x1, i32 y1);
void gpu_coverage_summarise();

// ---- debug accessors ----
u32 gpu_opcode_count(u32 opcode);
void gpu_state_counters(u64* nop, u64* fill, u64* draw, u64* env, u64* other);
struct gpu_draw_area_record {
  i32 left, top, right, bottom, offset_x, offset_y;
};
void gpu_state_draw_area(gpu_draw_area_record* out);
i32 gpu_census_enable(i32 on);
u64 gpu_census_count();
// Writes the entries of frames [first, last] as CSV to a file in the
// census folder inside the debug output folder (platform/output_folder.h),
// replacing it atomically. Returns the rows written, 0 when the census
// never ran, -1 when the path is refused (checked first: absolute, or with
// "." or ".." parts) or the file cannot be written (no output folder, a
// link on the way).
i32 gpu_census_write_csv(u32 first_frame, u32 last_frame, const char* path);
