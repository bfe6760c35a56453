// Precise-geometry depth in the OpenGL renderer: the per-vertex inputs of the
// next primitive (sub-pixel positions, w, GTE depth), the depth state of a
// batch (a tolerant depth test, then a depth-only pass), the lazy clearing of
// the depth buffer, the outward dilation of 3D triangles against seams at
// higher internal scales, and a text log of triangles for inspection.
// Context thread only.
#pragma once

#include <cstdio>

#include "core/types.h"

// Inputs of the next primitive (cleared after every triangle).
struct gl_pgxp_inputs {
  float sx[3], sy[3];
  u8 sub_valid;
  float w[3];
  u8 w_valid;
  float z[3];
  u8 z_valid;
};
extern gl_pgxp_inputs gl_pgxp;

// Settings and the depth buffer's state.
struct gl_pgxp_settings {
  i32 depth;            // depth-test 3D triangles
  i32 color_perspective;
  i32 seam;             // 0 off, 1 PSX_PGXP_SEAM_PX, 2 half a pixel
  float threshold;      // mean-depth jump that forces a clear (0 never)
  u8 depth_valid;
  i32 reason;           // pending clear reason: 0 none, 1 area, 2 fill, 3 jump
  u64 reason_counts[4];
  float last_mean;
  u8 depth_used;
};
extern gl_pgxp_settings gl_pgxp_cfg;

void set_pgxp_depth(i32 on);
void set_pgxp_color_perspective(i32 on);
void set_pgxp_seam(i32 mode);
void set_pgxp_depth_threshold(float t);
// Writes the clear counts per reason (1..3) into out[0..2].
void pgxp_depth_clear_reasons(u64 out[3]);
// Marks the depth buffer invalid with a reason while depth has been used.
void gl_pgxp_depth_invalidate(i32 reason);

// The near limit (PSX_PGXP_DEPTH_NEAR, default 1024) and the tolerance
// (PSX_PGXP_DEPTH_TOL, default 0.02, clamped to 0..0.5), read once.
float gl_pgxp_depth_near();
float gl_pgxp_depth_tolerance();

// Sets the depth state of a batch's colour pass (mode 1 or 2).
void gl_pgxp_depth_state(u8 mode, bool textured);
// Ends it: mode 1 draws the vertices again depth only; afterwards depth
// writes are on and the test off.
void gl_pgxp_depth_pass_end(u8 mode, bool textured, i32 count);
// Before a depth-tested triangle: notes a depth jump and clears the depth
// buffer when it is not valid.
void gl_pgxp_depth_change_check();

// The dilation distance in native pixels (0 when none applies).
float gl_pgxp_seam_distance(i32 seam_mode, i32 effective_scale);
// Moves each vertex outward by d along its edges' normals; bary[3 * i + j]
// is new vertex i's weight of old vertex j. 0 (nothing written) when the
// triangle is degenerate or d is 0.
int gl_pgxp_seam_dilate(const float* xs, const float* ys, float d, float* out_x, float* out_y,
                        float* bary);
// An attribute at dilated vertex i: linear, or perspective-correct with the
// per-vertex w (weight sums below 1e-12 fall back to linear).
float gl_pgxp_reinterpolate(const float* bary, i32 i, const float* attr, const float* w);
// The depth at dilated vertex i: reciprocal of the interpolated 1/z (kept
// when that is at most 1e-9), clamped to 1..65535.
float gl_pgxp_dilated_depth(const float* bary, i32 i, const float* z);

// The textured triangle's seam growth. gl_pgxp_seam_expand moves the three
// positions in place outward by the width along their two edges (the
// dilation above) and writes the 3 x 3 weights of the moved vertices in the
// old triangle; 0 (nothing touched) for a width of 0 or less or a
// degenerate triangle.
int gl_pgxp_seam_expand(float x[3], float y[3], float width, float weights[9]);
// Re-interpolates `components` consecutive floats of three vertex records
// `stride` floats apart (the first at base) with the weights: each new
// value is sum_j w_ij k_j a_j / sum_j w_ij k_j with the per-vertex weights
// k (perspective-correct), or the affine sum when k is null or that weighted
// sum is not above 1e-12 (or not finite).
void gl_pgxp_seam_interpolate(const float weights[9], float* base, i32 stride, i32 components,
                              const float* per_vertex);
// Grows three textured vertex records (27 floats each, the textured batch's
// layout) by the width: positions moved; u, v re-interpolated
// perspective-correctly with the q values when the triangle is perspective
// (all three q above 0), else affinely; r, g, b only when cp is on, weighted
// by q (perspective) or 1 / z; q the weighted mix of the old q, kept where
// that mix is not above 1e-9; z (in and out) 1 / the mix of 1 / z, kept
// where not above 1e-9, clamped to 1..65535. 1 when it grew the triangle.
int gl_pgxp_seam_grow(float* vertices, float z[3], float width, bool cp);

// Writes a triangle line ("G" or "T") while the log is on.
void gl_pgxp_tri_log_write(char kind, i32 depth_mode, i32 cls, const float* xs, const float* ys,
                           const float* zs, bool depth_valid);
// Writes the depth-clear line "C".
void gl_pgxp_tri_log_clear();
// The open log file (null while off).
std::FILE* gl_pgxp_tri_log_file();
// Forgets the log path read from the environment (tests).
void gl_pgxp_tri_log_reset();
