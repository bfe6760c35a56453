// Frame generation's camera-pose solver: pairs the provenance vertices of
// two captured frames by their source identity, fits one rigid motion
// (rotation and translation) per view with a seeded random-sample consensus
// over closed-form absolute-orientation fits, checks it, and decides for
// every vertex of the second list how the motion model moves it. The solve
// maps the first list onto the second: a point p of the first frame lies at
// R p + t in the second frame's view space. Pure code; the render thread
// runs it between real frames and never shares a result while solving.
#pragma once

#include "core/types.h"
#include "present/framegen_capture.h"

// How one vertex of the moved list moves.
enum : u8 {
  FRAMEGEN_PLACE_UNCHANGED = 0,
  FRAMEGEN_PLACE_CAMERA = 1,     // with its view's camera
  FRAMEGEN_PLACE_OBJECT = 2,     // between its own two matched positions
  FRAMEGEN_PLACE_NEIGHBOUR = 3,  // with the motion of nearby vertices
};
constexpr u8 FRAMEGEN_NO_VIEW = 255;
constexpr int FRAMEGEN_MAX_VIEWS = 4;

// One per vertex of the moved list (three per primitive).
struct framegen_vertex_placement {
  u8 kind;          // FRAMEGEN_PLACE_*
  u8 view;          // view index, FRAMEGEN_NO_VIEW none
  u8 matched;       // the vertex is one of the solver's pairs
  float x, y, z;    // object vertices: view-space position in the other frame
};

struct framegen_solve_params {
  i32 iterations;          // random three-pair hypotheses per view (64)
  float inlier_pixels;     // inlier distance in screen pixels (1.0)
  float min_inlier_share;  // inliers needed as a share of the pairs (0.5)
  i32 min_pairs;           // pairs and inliers needed; failing views this big fail the solve (24)
  float max_turn;          // largest rotation angle, radians (0.35)
  float max_shift_share;   // largest translation as a share of the median depth (0.5)
  float object_share;      // a non-inlier pair closer than this x |z| + 1 moves by itself (0.25)
  i32 allow_partial;       // failed views leave the others usable (0)
  i32 freeze_small_views;  // copied into the result for the motion model (0)
};

struct framegen_view {
  u32 key;                 // view key of its primitives
  u32 vertices;            // unique provenance vertices of the second list
  u32 pairs;               // accepted vertex pairs
  u32 inliers;             // inliers of the final motion
  u32 ok;                  // the motion passed every check
  float rect[4];           // clip rectangle of its first primitive in the second list
  double rotation[4];      // unit quaternion w, x, y, z (w >= 0)
  double translation[3];   // view-space units
  const char* failure;     // why the view failed; null when ok
};

struct framegen_solve_result {
  i32 verdict;             // 1: the second list may be moved
  i32 freeze_small_views;  // from the parameters
  const char* reason;      // first failure that failed the solve; null none
  u32 views;               // 0..4
  u32 prims;               // primitives of the second list
  u32 place_camera, place_object, place_neighbour, place_unchanged;
  u32 clamped, guessed;    // written by the motion model
  framegen_view view[FRAMEGEN_MAX_VIEWS];
};

// One provenance vertex of a view.
struct framegen_view_vertex {
  u32 id;
  float x, y, z;           // view-space position
  float h;                 // projection distance
};

void framegen_solver_defaults(framegen_solve_params* p);
// Solves first -> second and writes three placements per primitive of
// second (the caller provides room for 3 x the larger list). Returns the
// verdict; the reasons are the texts listed in framegen_solver.cpp. Never
// prints.
int frame_gen_solve_camera(const framegen_capture_list* first, const framegen_capture_list* second,
                           const framegen_solve_params* params, framegen_solve_result* result,
                           framegen_vertex_placement* placement);
// The distinct provenance vertices of list's primitives with view key
// `key`, sorted by framegen_vertex_order (the first H of equal ones kept).
// out needs room for 3 x list->count + 1 records; returns the number kept.
u32 framegen_collect_view_vertices(const framegen_capture_list* list, u32 key, framegen_view_vertex* out);
// Identity (unsigned), then x, y, z: -1 when a's first differing value is
// smaller, 1 otherwise (also for a NaN), 0 when all are equal.
int framegen_vertex_order(const framegen_view_vertex* a, const framegen_view_vertex* b);
// Closed-form rigid fit of the `count` pairs index[] of the point arrays
// (three floats per point): out = quaternion w, x, y, z (w >= 0) and
// translation x, y, z with b ~ R a + t. 0 when no rotation can be formed.
int framegen_fit_rigid(const float* a3, const float* b3, const u32* index, u32 count, double* out);
// Rotation matrix (row-major) of a unit quaternion w, x, y, z.
void framegen_quat_matrix(const double q[4], double m[9]);
// 2 acos(min(|w|, 1)): the rotation angle of a unit quaternion, radians.
double framegen_quat_angle(const double q[4]);
