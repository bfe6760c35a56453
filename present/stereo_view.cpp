/*
 * Turns tracked poses into camera records and relative poses by converting quaternions to
 * matrices, taking one pose in the frame of the other and flipping the y and z axes. Both pose
 * functions check their inputs first and write their outputs only on success, so a caller's
 * earlier result survives a failure. The validity test and the freshness test stand alone.
 */
#include "present/stereo_view.h"

#include <cmath>
#include <initializer_list>

#include "present/xform_track.h"

int render_pass_view_state_valid(const render_pass_view_state* v) {
  if (v == nullptr || v->size < 76) return 0;
  for (i32 r : v->rotation)
    if (r < -4096 || r > 4096) return 0;
  for (i32 t : v->translation)
    if (t < -65536 || t > 65536) return 0;
  if (v->projection_mode > 1 || v->projection_distance > 0xFFFFu) return 0;
  // Focal lengths matter only in mode 1, so a mode 0 record may leave them zero.
  if (v->projection_mode == 1 && (v->focal_x <= 0 || v->focal_y <= 0)) return 0;
  return 1;
}

int vr_quat_to_matrix(const double q[4], double r[9]) {
  if (q == nullptr || r == nullptr) return 0;
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(q[k])) return 0;
  const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // Quaternions a little off unit length are accepted and normalised below, so the matrix carries
  // no scale. The negated form also rejects a NaN.
  if (!(n2 >= 0.5 && n2 <= 1.5)) return 0;
  const double n = std::sqrt(n2);
  const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
  const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                       2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                       2 * (x * z - y * w),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
  for (int k = 0; k < 9; ++k) r[k] = m[k];
  return 1;
}

// S x (A^T x B) x S with S = diag(1, -1, -1).
static void flipped_relative(const double a[9], const double b[9], double out[9]) {
  static const double s[3] = {1, -1, -1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      // Indexing a by column gives its transpose, which for a rotation is its inverse.
      for (int k = 0; k < 3; ++k) v += a[k * 3 + i] * b[k * 3 + j];
      out[i * 3 + j] = s[i] * v * s[j];
    }
}

// S x A^T x (p - q) x scale; false when a component leaves +-65536.
static bool flipped_translation(const double a[9], const double p[3], const double q[3], double scale,
                                double out[3]) {
  static const double s[3] = {1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    for (int k = 0; k < 3; ++k) v += a[k * 3 + i] * (p[k] - q[k]);
    out[i] = s[i] * v * scale;
    // The bound matches the translation range that render_pass_view_state_valid accepts.
    if (!std::isfinite(out[i]) || std::fabs(out[i]) > 65536.0) return false;
  }
  return true;
}

static bool finite3(const double p[3]) {
  return p != nullptr && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

static bool fixed_16_16(double v, i32* out) {
  // 32767 x 65536 is 2147418112, which still fits an i32.
  if (!std::isfinite(v) || std::fabs(v) > 32767.0) return false;
  *out = xform_round(v * 65536.0);
  return true;
}

int vr_eye_camera(const double q_e[4], const double p_e[3], const double q_r[4], const double p_r[3],
                  const vr_fov* fov, double s, u32 w, u32 h, render_pass_view_state* out) {
  double re[9], rr[9];
  if (out == nullptr || fov == nullptr || !vr_quat_to_matrix(q_e, re) || !vr_quat_to_matrix(q_r, rr)) return 0;
  if (h < 1 || h > 512 || w < 1 || w > 1024 || !std::isfinite(s) || s < 1 || s > 65536) return 0;
  if (!finite3(p_e) || !finite3(p_r)) return 0;
  // The limit stays just under a quarter turn (about 1.5708), where the tangent grows without
  // bound.
  for (double a : {fov->left, fov->right, fov->up, fov->down})
    if (!std::isfinite(a) || std::fabs(a) >= 1.56) return 0;
  const double tl = std::tan(fov->left), tr = std::tan(fov->right), tu = std::tan(fov->up),
               td = std::tan(fov->down);
  // Also rejects swapped edges, whose span is negative.
  if (tr - tl <= 0.05 || tu - td <= 0.05) return 0;
  double rot[9], tra[3];
  // The eye is the base frame here: the result takes reference coordinates to eye coordinates,
  // with the reference origin as translation.
  flipped_relative(re, rr, rot);
  if (!flipped_translation(re, p_r, p_e, s, tra)) return 0;
  const double fx = w / (tr - tl), fy = h / (tu - td);
  // The centre is an offset from the image middle. With w = 640 and edge tangents -1 and 0.6, fx
  // is 400 and cx is 400 - 320 = 80; a symmetric view gives 0.
  const double cx = -tl * fx - w / 2.0, cy = tu * fy - h / 2.0;
  render_pass_view_state v{};
  if (!fixed_16_16(fx, &v.focal_x) || !fixed_16_16(fy, &v.focal_y) || !fixed_16_16(cx, &v.centre_x) ||
      !fixed_16_16(cy, &v.centre_y))
    return 0;
  v.size = 76;
  for (int k = 0; k < 9; ++k) v.rotation[k] = xform_round(rot[k] * 4096.0);
  for (int k = 0; k < 3; ++k) v.translation[k] = xform_round(tra[k]);
  v.projection_mode = 1;
  v.projection_distance = 0;
  *out = v;
  return 1;
}

int vr_relative_pose(const double q_a[4], const double p_a[3], const double q_b[4], const double p_b[3],
                     double s, double rotation[9], double translation[3]) {
  double ra[9], rb[9];
  if (rotation == nullptr || translation == nullptr || !vr_quat_to_matrix(q_a, ra) || !vr_quat_to_matrix(q_b, rb))
    return 0;
  if (!std::isfinite(s) || s < 1 || s > 65536 || !finite3(p_a) || !finite3(p_b)) return 0;
  double t[3];
  // Pose b is the base here, the reverse of the argument roles in vr_eye_camera.
  if (!flipped_translation(rb, p_a, p_b, s, t)) return 0;
  flipped_relative(rb, ra, rotation);
  for (int k = 0; k < 3; ++k) translation[k] = t[k];
  return 1;
}

// The order test comes first because the unsigned difference would wrap for a pair from the
// future. With c = 100, an age of 2400 is fresh and 2401 is not.
int stereo_pair_fresh(u64 a, u64 b, u64 c) { return b >= a && b - a <= 24 * c ? 1 : 0; }
