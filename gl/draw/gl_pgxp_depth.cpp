/*
 * Manages the depth buffer used with PGXP vertex depths, widens triangles to close seams, and logs
 * triangles on request. Settings and invalidations only mark the depth as stale; the change check,
 * run with the current triangle's depths in gl_pgxp, then flushes the batches and draws a reset
 * quad. Around a batch draw, the state call sets up the depth mode and the pass-end call undoes
 * it. The seam functions move vertices outward and express the new positions as weights of the old
 * ones, with which texture coordinates, colours and depths are recomputed.
 */
#include "gl/draw/gl_pgxp_depth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>
#include <filesystem>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/gl_renderer.h"
#include "gl/gl_services.h"
#include "platform/env_switches.h"

gl_pgxp_inputs gl_pgxp;
gl_pgxp_settings gl_pgxp_cfg;

void set_pgxp_depth(i32 on) {
  gl_pgxp_cfg.depth = on ? 1 : 0;
  // Marks the depth as stale, so the next change check draws the reset quad.
  gl_pgxp_cfg.depth_valid = 0;
}
void set_pgxp_color_perspective(i32 on) { gl_pgxp_cfg.color_perspective = on ? 1 : 0; }
void set_pgxp_seam(i32 mode) { gl_pgxp_cfg.seam = std::clamp(mode, 0, 2); }
// Negative values and NaN become 0, which turns the depth-jump test off.
void set_pgxp_depth_threshold(float t) { gl_pgxp_cfg.threshold = t > 0 ? t : 0.0f; }

void pgxp_depth_clear_reasons(u64 out[3]) {
  // Slot 0 is left out: out[0] is the count of reason 1.
  for (int i = 0; i < 3; ++i) out[i] = gl_pgxp_cfg.reason_counts[i + 1];
}

void gl_pgxp_depth_invalidate(i32 reason) {
  // Before the first reset quad no depth has been used, so there is nothing to invalidate.
  if (!gl_pgxp_cfg.depth_used) return;
  gl_pgxp_cfg.depth_valid = 0;
  gl_pgxp_cfg.reason = reason;
}

static float env_float_once(const char* name, float fallback) {
  const char* v = env_switch_value(name);
  // Text that is not a number gives 0 from atof, not the fallback.
  return v != nullptr && *v != '\0' ? static_cast<float>(std::atof(v)) : fallback;
}

float gl_pgxp_depth_near() {
  // Read once; later changes of the switch have no effect.
  static const float near = env_float_once("PSX_PGXP_DEPTH_NEAR", 1024.0f);
  return near;
}

float gl_pgxp_depth_tolerance() {
  static const float tol = std::clamp(env_float_once("PSX_PGXP_DEPTH_TOL", 0.02f), 0.0f, 0.5f);
  return tol;
}

static void set_zbias(bool textured, float bias) {
  const u32 p = textured ? gl_rs.prog_textured.id : gl_rs.prog_untextured.id;
  const i32 loc = textured ? gl_rs.uni_textured.u_zbias : gl_rs.uni_untextured.u_zbias;
  // glUniform acts on the current program. The program stays in use, which gl_pgxp_depth_pass_end
  // needs for its own uniform and draw.
  glUseProgram(p);
  glUniform1f(loc, bias);
}

void gl_pgxp_depth_state(u8 mode, bool textured) {
  if (mode == GL_BATCH_DEPTH_TEST) {
    glEnable(GL_DEPTH_TEST);
    // Depth is tested but not written here, so triangles of one batch do not hide each other;
    // gl_pgxp_depth_pass_end stores their depth afterwards.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    set_zbias(textured, gl_pgxp_depth_tolerance());
  } else if (mode == GL_BATCH_DEPTH_WRITE_ONLY) {
    // GL writes depth only while the depth test is enabled, hence a test that passes everywhere
    // instead of no test.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  }
}

void gl_pgxp_depth_pass_end(u8 mode, bool textured, i32 count) {
  if (mode == GL_BATCH_DEPTH_NONE) return;
  if (mode == GL_BATCH_DEPTH_TEST) {
    // The same vertices are drawn a second time for depth alone, without the tolerance, so that
    // their true depths are stored.
    set_zbias(textured, 0.0f);
    // Blending and stencil state are read before being switched off, so that they can be put back
    // after the depth draw.
    GLboolean blend = glIsEnabled(GL_BLEND), stencil = glIsEnabled(GL_STENCIL_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    if (textured) glUniform1i(gl_rs.uni_textured.u_semipass, 0);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (blend) glEnable(GL_BLEND);
  } else {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
}

void gl_pgxp_depth_change_check() {
  const float mean = (gl_pgxp.z[0] + gl_pgxp.z[1] + gl_pgxp.z[2]) / 3.0f;
  // Only a jump to a greater mean depth counts: with a threshold of 500, going from 1000 to 1500
  // resets, going back does not. The comparison is with the triangle of the previous call, not
  // with the last reset.
  if (gl_pgxp_cfg.depth_used && gl_pgxp_cfg.threshold > 0 &&
      mean - gl_pgxp_cfg.last_mean >= gl_pgxp_cfg.threshold) {
    gl_pgxp_cfg.reason = 3;
    gl_pgxp_cfg.depth_valid = 0;
  }
  gl_pgxp_cfg.last_mean = mean;
  if (gl_pgxp_cfg.depth_valid) return;
  // Queued triangles still need the old depth, and the quad below overwrites the untextured
  // batch's vertices, so both batches must be drawn first.
  gl_flush_batches(GL_FLUSH_DEPTH_RESET_UNTEXTURED, GL_FLUSH_DEPTH_RESET_TEXTURED);
  // A clear quad over the drawing area (and far past it sideways, for the
  // native-wide copy), at depth 0.9999, written without colour.
  const float l = static_cast<float>(gl_rs.draw_area_left - 1 - 1024);
  const float r = static_cast<float>(gl_rs.draw_area_right + 1 + 1024);
  const float t = static_cast<float>(gl_rs.draw_area_top);
  const float b = static_cast<float>(gl_rs.draw_area_bottom + 1);
  gl_untextured_batch& ub = gl_ub;
  const gl_untextured_vertex q[6] = {{l, t, 0, 0, 0, -1}, {r, t, 0, 0, 0, -1},
                                     {l, b, 0, 0, 0, -1}, {r, t, 0, 0, 0, -1},
                                     {r, b, 0, 0, 0, -1}, {l, b, 0, 0, 0, -1}};
  std::memcpy(ub.v, q, sizeof q);
  ub.count = 6;
  ub.lines = 0;
  ub.cls = -1;
  ub.set_mask = 0;
  ub.stretch = 0;
  ub.depth_mode = GL_BATCH_DEPTH_WRITE_ONLY;
  ub.is_3d = 0;
  gl_flush_untextured_batch(GL_FLUSH_DEPTH_RESET_QUAD);
  // The reason is checked against the range 0 to 3 before it is used as an index.
  if (gl_pgxp_cfg.reason >= 0 && gl_pgxp_cfg.reason < 4) ++gl_pgxp_cfg.reason_counts[gl_pgxp_cfg.reason];
  gl_pgxp_cfg.reason = 0;
  gl_pgxp_tri_log_clear();
  // Set only once the quad has been drawn; depth_used then lets invalidations and depth jumps take
  // effect.
  gl_pgxp_cfg.depth_valid = 1;
  gl_pgxp_cfg.depth_used = 1;
}

// ---- seam dilation ----

float gl_pgxp_seam_distance(i32 seam_mode, i32 effective_scale) {
  // Mode 2 gives a fixed half unit. Mode 1 divides the pixel width by the scale: 1.0 at scale 4 is
  // 0.25. Below scale 2 there is no widening.
  if (effective_scale < 2 || (seam_mode != 1 && seam_mode != 2)) return 0.0f;
  if (seam_mode == 2) return 0.5f;
  static const float px = std::max(env_float_once("PSX_PGXP_SEAM_PX", 1.0f), 0.0f);
  return px / static_cast<float>(effective_scale);
}

// Moves the three edges outward by d and puts the corners where the moved edges meet. The outputs
// must not overlap the inputs, since the last loop writes new vertices while still reading old
// ones. On a return of 0 nothing has been written.
int gl_pgxp_seam_dilate(const float* xs, const float* ys, float d, float* out_x, float* out_y,
                        float* bary) {
  // Written this way round so that a NaN distance is refused too.
  if (!(d > 0)) return 0;
  // Twice the signed area: (0,0), (4,0), (0,4) gives 16.
  const double area = (static_cast<double>(xs[1]) - xs[0]) * (static_cast<double>(ys[2]) - ys[0]) -
                      (static_cast<double>(xs[2]) - xs[0]) * (static_cast<double>(ys[1]) - ys[0]);
  if (!(std::fabs(area) >= 0.0001)) return 0;  // degenerate, or a position not finite
  // Unit outward normals of the edges i -> i+1.
  double nx[3], ny[3];
  const double orient = area > 0 ? 1.0 : -1.0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const double ex = xs[j] - xs[i], ey = ys[j] - ys[i];
    const double len = std::sqrt(ex * ex + ey * ey);
    if (len < 0.00001) return 0;
    // For a counter-clockwise triangle (positive area, y down) (ey, -ex) points out.
    nx[i] = orient * ey / len;
    ny[i] = orient * -ex / len;
  }
  double px[3], py[3];
  for (int i = 0; i < 3; ++i) {
    const int prev = (i + 2) % 3;  // edges prev (prev -> i) and i (i -> next)
    // The sum of two unit normals points along the corner's bisector and has length 2 cos(half
    // angle). In the triangle above, the corner at (0,0) has the normals (-1,0) and (0,-1), so it
    // moves by 1.414 d to (-d,-d).
    double sx = nx[prev] + nx[i], sy = ny[prev] + ny[i];
    const double dot = nx[prev] * nx[i] + ny[prev] * ny[i];
    double len = std::sqrt(sx * sx + sy * sy);
    double move;
    // True for a dot product below -0.75, a corner sharper than about 41 degrees, where the exact
    // mitre would shoot far out.
    if (dot + 1.0 < 0.25 || len < 1e-9) {
      // Nearly opposite normals: a mitre limited to twice the distance.
      if (len < 1e-9) {
        // The normals cancel and leave no direction, so one of them is used alone.
        sx = nx[i], sy = ny[i], len = 1.0;
      }
      move = 2.0 * d;
    } else {
      // Mitre length d / cos(half angle) keeps both edges d away.
      move = std::min(static_cast<double>(d) * 2.0 / len, 4.0 * d);
    }
    px[i] = xs[i] + sx / len * move;
    py[i] = ys[i] + sy / len * move;
  }
  // Barycentric coordinates of the new vertices in the old triangle.
  for (int i = 0; i < 3; ++i) {
    // The new vertices lie outside the old triangle, so weights may be negative: with d = 1 the
    // corner at (-1,-1) gets 1.5, -0.25, -0.25. They still sum to 1.
    const double l1 = ((px[i] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (py[i] - ys[0])) / area;
    const double l2 = ((xs[1] - xs[0]) * (py[i] - ys[0]) - (px[i] - xs[0]) * (ys[1] - ys[0])) / area;
    bary[3 * i + 0] = static_cast<float>(1.0 - l1 - l2);
    bary[3 * i + 1] = static_cast<float>(l1);
    bary[3 * i + 2] = static_cast<float>(l2);
    out_x[i] = static_cast<float>(px[i]);
    out_y[i] = static_cast<float>(py[i]);
  }
  return 1;
}

float gl_pgxp_reinterpolate(const float* bary, i32 i, const float* attr, const float* w) {
  const float* b = bary + 3 * i;
  if (w != nullptr) {
    // Mixes attr / w and 1 / w separately, then divides. Weights 0.5, 0.5, 0 with attributes 0 and
    // 10 and w of 1 and 3 give 2.5 instead of the linear 5. A denominator near zero falls back to
    // the linear mix.
    double num = 0, den = 0;
    for (int j = 0; j < 3; ++j) {
      const double k = b[j] / static_cast<double>(w[j]);
      num += k * attr[j];
      den += k;
    }
    if (std::fabs(den) >= 1e-12) return static_cast<float>(num / den);
  }
  return b[0] * attr[0] + b[1] * attr[1] + b[2] * attr[2];
}

float gl_pgxp_dilated_depth(const float* bary, i32 i, const float* z) {
  const float* b = bary + 3 * i;
  double inv = 0;
  // Depth is mixed as 1 / z, and the floor on z prevents a division by zero. Extrapolation can
  // make the sum zero or negative; the vertex then keeps its own z.
  for (int j = 0; j < 3; ++j) inv += b[j] / static_cast<double>(std::max(z[j], 1e-6f));
  double depth = inv > 1e-9 ? 1.0 / inv : z[i];
  return static_cast<float>(std::clamp(depth, 1.0, 65535.0));
}

// ---- textured seam growth ----

int gl_pgxp_seam_expand(float x[3], float y[3], float width, float weights[9]) {
  // Works on copies, so x, y and weights stay unchanged when the triangle cannot be widened.
  const float xs[3] = {x[0], x[1], x[2]}, ys[3] = {y[0], y[1], y[2]};
  float nx[3], ny[3], w[9];
  if (!gl_pgxp_seam_dilate(xs, ys, width, nx, ny, w)) return 0;
  for (int i = 0; i < 3; ++i) x[i] = nx[i], y[i] = ny[i];
  std::memcpy(weights, w, sizeof w);
  return 1;
}

// per_vertex multiplies here, so it must hold reciprocals such as q or 1 / z, whereas
// gl_pgxp_reinterpolate divides by its w.
void gl_pgxp_seam_interpolate(const float weights[9], float* base, i32 stride, i32 components,
                              const float* per_vertex) {
  // Read all three vertices before writing any.
  float old[3][4];
  // Four is the room per vertex in old.
  components = std::clamp(components, 0, 4);
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < components; ++c) old[j][c] = base[j * stride + c];
  for (int i = 0; i < 3; ++i) {
    const float* w = weights + 3 * i;
    double den = 0;
    if (per_vertex != nullptr)
      for (int j = 0; j < 3; ++j) den += static_cast<double>(w[j]) * per_vertex[j];
    // Decided for each moved vertex separately; one with an unusable denominator is mixed
    // linearly.
    const bool perspective = per_vertex != nullptr && den > 1e-12 && std::isfinite(den);
    for (int c = 0; c < components; ++c) {
      double num = 0;
      for (int j = 0; j < 3; ++j)
        num += static_cast<double>(w[j]) * (perspective ? per_vertex[j] : 1.0) * old[j][c];
      base[i * stride + c] = static_cast<float>(perspective ? num / den : num);
    }
  }
}

// Offsets of the fields of a textured vertex record, in floats.
constexpr i32 TV_STRIDE = sizeof(gl_textured_vertex) / sizeof(float);
constexpr i32 TV_X = offsetof(gl_textured_vertex, x) / sizeof(float);
constexpr i32 TV_Y = offsetof(gl_textured_vertex, y) / sizeof(float);
// Two floats are mixed starting here and three starting at TV_R, so v must directly follow u in
// the record.
constexpr i32 TV_U = offsetof(gl_textured_vertex, u) / sizeof(float);
constexpr i32 TV_R = offsetof(gl_textured_vertex, r) / sizeof(float);
constexpr i32 TV_Q = offsetof(gl_textured_vertex, q) / sizeof(float);
// Stops the build when a record is no longer 27 floats, the step used to get from vertex to vertex
// below.
static_assert(TV_STRIDE == 27);

// The weighted mix of three per-vertex values at moved vertex i.
static double seam_mix(const float* weights, i32 i, const double v[3]) {
  const float* w = weights + 3 * i;
  return w[0] * v[0] + w[1] * v[1] + w[2] * v[2];
}

int gl_pgxp_seam_grow(float* vertices, float z[3], float width, bool cp) {
  float* v = vertices;
  float x[3], y[3], weights[9];
  for (int i = 0; i < 3; ++i) x[i] = v[i * TV_STRIDE + TV_X], y[i] = v[i * TV_STRIDE + TV_Y];
  if (!gl_pgxp_seam_expand(x, y, width, weights)) return 0;
  float q[3];
  double old_q[3], inv_z[3];
  bool perspective = true;
  for (int j = 0; j < 3; ++j) {
    q[j] = v[j * TV_STRIDE + TV_Q];
    // Old values are kept aside because the last loop overwrites q and z in place, and vertex 1
    // still needs vertex 0's old ones.
    old_q[j] = q[j];
    // One q that is not positive makes the texture coordinates of the whole triangle linear.
    perspective = perspective && q[j] > 0.0f;
    inv_z[j] = 1.0 / static_cast<double>(z[j]);
  }
  gl_pgxp_seam_interpolate(weights, v + TV_U, TV_STRIDE, 2, perspective ? q : nullptr);
  if (cp) {
    float colour_weights[3];
    for (int j = 0; j < 3; ++j)
      colour_weights[j] = perspective ? q[j] : static_cast<float>(inv_z[j]);
    gl_pgxp_seam_interpolate(weights, v + TV_R, TV_STRIDE, 3, colour_weights);
  }
  for (int i = 0; i < 3; ++i) {
    if (perspective) {
      const double mix = seam_mix(weights, i, old_q);
      // A mix that is not positive or not finite leaves the vertex's old q in place.
      if (mix > 1e-9 && std::isfinite(mix)) v[i * TV_STRIDE + TV_Q] = static_cast<float>(mix);
    }
    const double mix = seam_mix(weights, i, inv_z);
    double depth = (mix > 1e-9 && std::isfinite(mix)) ? 1.0 / mix : static_cast<double>(z[i]);
    if (depth < 1.0) depth = 1.0;
    if (depth > 65535.0) depth = 65535.0;  // a NaN depth stays NaN: no depth code
    z[i] = static_cast<float>(depth);
    v[i * TV_STRIDE + TV_X] = x[i];
    v[i * TV_STRIDE + TV_Y] = y[i];
  }
  return 1;
}

// ---- triangle log ----

namespace {
struct tri_log {
  bool read = false;
  std::string path;
  std::FILE* file = nullptr;
};
tri_log s_log;
}  // namespace

// The open log while its ".on" switch file exists, else null (closing it).
static std::FILE* log_now() {
  if (!s_log.read) {
    s_log.read = true;
    const char* p = env_switch_value("PSX_PGXP_TRI_LOG");
    // A path longer than 399 characters is ignored, which leaves logging off.
    if (p != nullptr && std::strlen(p) <= 399) s_log.path = p;
  }
  if (s_log.path.empty()) return nullptr;
  const std::string on = s_log.path + ".on";
  std::error_code ec;
  // Tested on each call, so creating or deleting the switch file turns logging on or off while
  // running. With the error code the test does not throw; an error counts as a missing file.
  if (!std::filesystem::exists(on, ec)) {
    if (s_log.file != nullptr) std::fclose(s_log.file);
    s_log.file = nullptr;
    return nullptr;
  }
  // Append mode keeps earlier lines when logging is switched on again. A failed open is retried at
  // the next call.
  if (s_log.file == nullptr) s_log.file = std::fopen(s_log.path.c_str(), "a");
  return s_log.file;
}

// When depth_valid is false, zs is not read and the depths are logged as 0.
void gl_pgxp_tri_log_write(char kind, i32 depth_mode, i32 cls, const float* xs, const float* ys,
                           const float* zs, bool depth_valid) {
  std::FILE* f = log_now();
  if (f == nullptr) return;
  std::fprintf(f, "%c %d %d %d", kind, depth_mode, cls, depth_valid ? 1 : 0);
  for (int i = 0; i < 3; ++i)
    std::fprintf(f, " %.3f %.3f %.1f", xs[i], ys[i], depth_valid ? zs[i] : 0.0f);
  std::fprintf(f, " area %d %d %d %d\n", gl_rs.draw_area_left, gl_rs.draw_area_top,
               gl_rs.draw_area_right, gl_rs.draw_area_bottom);
  std::fflush(f);
}

// Writes a "C" line wherever the depth was reset, which divides the log into stretches sharing one
// depth buffer.
void gl_pgxp_tri_log_clear() {
  std::FILE* f = log_now();
  if (f == nullptr) return;
  std::fprintf(f, "C\n");
  std::fflush(f);
}

// Does not look at the switch file, so it can return a log that the next write will close.
std::FILE* gl_pgxp_tri_log_file() { return s_log.file; }

void gl_pgxp_tri_log_reset() {
  if (s_log.file != nullptr) std::fclose(s_log.file);
  // Also clears the read flag, so the path is taken from the environment again at the next use.
  s_log = tri_log{};
}
