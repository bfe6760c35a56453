// Eye view mathematics of stereo output: a tracked pose (unit quaternion and
// position) and a field of view turned into the camera record an eye pass
// installs (4.12 rotation, translation in game units, 16.16 projection), the
// relative pose of two tracked poses, and the freshness rule of a published
// pair. Pure functions, any thread.
#pragma once

#include "core/types.h"

// The camera view state an eye or local-view pass installs.
struct render_pass_view_state {
  u32 size;            // at least 76
  i32 rotation[9];     // 3x3, 4.12, each -4096..4096
  i32 translation[3];  // each -65536..65536
  u32 projection_mode; // 0 keep the game's, 1 the record's
  u32 projection_distance;  // at most 0xFFFF
  i32 focal_x, focal_y;     // 16.16; both > 0 in mode 1
  i32 centre_x, centre_y;   // 16.16
};
static_assert(sizeof(render_pass_view_state) == 76);

// 1 when the record is inside the ranges above.
int render_pass_view_state_valid(const render_pass_view_state* v);

// q = (x, y, z, w), w the scalar part; 0 unless finite with squared length
// within 0.5..1.5. r is row-major.
int vr_quat_to_matrix(const double q[4], double r[9]);

struct vr_fov {
  double left, right, up, down;  // radians
};
// The camera of an eye at (q_e, p_e) seen from the reference (q_r, p_r),
// world scale s, image w x h; 0 when an input is out of range.
int vr_eye_camera(const double q_e[4], const double p_e[3], const double q_r[4], const double p_r[3],
                  const vr_fov* fov, double s, u32 w, u32 h, render_pass_view_state* out);
// Pose a relative to pose b: unscaled rotation and scaled translation.
int vr_relative_pose(const double q_a[4], const double p_a[3], const double q_b[4], const double p_b[3],
                     double s, double rotation[9], double translation[3]);
// A pair made at `pair_clock` is fresh at `now`: not in the future and at
// most 24 frames of `cycles_per_frame` old.
int stereo_pair_fresh(u64 pair_clock, u64 now, u64 cycles_per_frame);
