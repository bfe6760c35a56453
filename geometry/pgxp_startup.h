// The precision settings start-up hands the geometry code.
//
// Stand-in header: the geometry precision module replaces it with its own.
#pragma once

#include "core/types.h"

struct pgxp_settings {
  i32 geometry;      // geometry correction
  i32 perspective;   // perspective-correct texturing
  i32 cpu_tracking;  // CPU-side precision tracking
  i32 culling;       // precise culling
  i32 netplay;       // a netplay run
};
struct pgxp_result {
  i32 geometry, perspective, cpu_tracking, culling;  // effective values
  i32 from_mod;                                      // a mod chose the precision
  i32 geometry_override, perspective_override, cpu_tracking_override;  // >= 0 replaces
};

void pgxp_configure(const pgxp_settings* in, pgxp_result* out);
