// The software present's resources (the SDL renderer bound to the window,
// its streaming texture and the CPU pixel buffer) and their sizes, with the
// session present arrangement: a session computes the console picture on
// the software rasteriser at internal scale 1 on every peer and shows it
// through OpenGL (the dual raster) or the SDL renderer. No session ever
// starts, so nothing arranges and the dual present is never active.
// Main thread only.
#pragma once

#include "core/types.h"

// What the sizes depend on.
struct sw_present_inputs {
  i32 internal_scale;  // configured internal scale, 1 and up
  i32 aspect_width;    // fixed display aspect (4:3, 16:9, ...); not positive: 640 wide
  i32 aspect_height;
  bool arranged;       // a session arrangement is in force
  bool dual_raster;    // the dual raster is in force
  bool sim_scale1;     // the simulation is pinned to internal scale 1
};

// The sizes of the three resources.
struct sw_present_sizes {
  i32 logical_width;    // letterboxed logical presentation
  i32 logical_height;
  i32 texture_width;    // streaming texture, 640 x 576 per unit of scale
  i32 texture_height;
  u64 buffer_pixels;    // CPU pixel buffer: n x n x 368,640, n capped at 4
};

sw_present_sizes sw_present_size(const sw_present_inputs& in);

// Whether the SDL renderer should wait for vertical sync: no session and no
// session swap override, the wall-clock pacer usable, a vsync mode other than
// 0 (off) and 2, and a panel refresh within 2 % of the guest rate.
struct sw_present_vsync_inputs {
  bool session_swap_override;
  bool session_active;
  bool pacer_usable;
  i32 vsync_mode;
  double panel_hz;
  double guest_frame_ms;
};
bool sw_present_vsync_wanted(const sw_present_vsync_inputs& in);

// Creates whichever of renderer, texture and pixel buffer is missing; 0 when
// all three exist afterwards, -1 (with a line on standard error) otherwise.
// What was created stays; the next call tries again.
i32 net_sw_present_prepare(const sw_present_inputs& in, bool vsync);
// The arrangement flags: none set without a session.
i32 net_dual_present_active();
// The logical width last set (0 before any).
i32 sw_present_logical_width();
