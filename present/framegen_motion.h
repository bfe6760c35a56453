// Frame generation's motion model: where each vertex of a captured real
// frame lies at a fraction between it and the other real frame, from the
// camera-pose solve and its per-vertex placements; the matching of
// primitives without provenance (2D overlays) between the two lists in draw
// order; the flags of small moving ones; and a view's in-between camera
// transform for the reprojection warp. Fraction 0 is the other real frame,
// fraction 1 the list's own. Pure code, run by the render thread.
#pragma once

#include "core/types.h"
#include "present/framegen_capture.h"
#include "present/framegen_solver.h"

// Per view, how far a vertex on each edge of the view's rectangle moved
// inwards: the widest border the moved image leaves uncovered.
struct framegen_edge_gaps {
  float edge[FRAMEGEN_MAX_VIEWS][4];  // left, top, right, bottom
};

// Applied to a view-space point p of the real frame: m p + t is the point
// at the in-between pose.
struct framegen_view_transform {
  float m[9];  // row-major
  float t[3];
};

// Fills xs and ys (three per primitive) with the positions at `fraction`
// and, when gaps is not null, the edge gaps; writes result's clamped and
// guessed counts. A failed verdict or a fraction of 1 or more leaves the
// captured positions; a negative fraction counts as 0.
void framegen_build_frame(const framegen_capture_list* list, framegen_solve_result* result,
                          const framegen_vertex_placement* placement, double fraction, float* xs, float* ys,
                          framegen_edge_gaps* gaps);
// Moves the primitives of list without provenance that match one of other
// (same keys, within 8 candidates of the draw-order cursor) towards the
// match by `fraction`, when every coordinate moved by at most tolerance.
// Returns list's count; 0 (nothing done) when fraction is not inside (0, 1),
// a list is null or list is empty.
u32 framegen_match_flat_primitives(const framegen_capture_list* list, const framegen_capture_list* other,
                                   double fraction, float* xs, float* ys, float tolerance);
// flags[i] = 1 for a primitive of list at most 48 pixels wide and high
// without provenance that moves between the lists; else 0.
void framegen_place_objects(const framegen_capture_list* list, const framegen_capture_list* other, float tolerance,
                            u8* flags);
// View `view`'s transform at `fraction`; 0 when result is null or view is
// not one of its views.
int framegen_object_pose(const framegen_solve_result* result, int view, double fraction,
                         framegen_view_transform* out);
// The shortest-arc share `fraction` of the rotation q: out = q_f.
void framegen_quat_fraction(const double q[4], double fraction, double out[4]);
