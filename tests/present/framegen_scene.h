// Small captured scenes for the frame-generation tests: triangles with
// provenance whose view-space vertices a rigid motion carries from one
// frame to the next, projected with a fixed H onto a 320 x 240 view.
#pragma once

#include <cmath>
#include <vector>

#include "present/framegen_capture.h"

namespace fg_test {

struct vec3 {
  double x, y, z;
};

// A rigid motion: quaternion w, x, y, z and translation.
struct motion {
  double q[4] = {1, 0, 0, 0};
  double t[3] = {0, 0, 0};
  vec3 apply(const vec3& p) const {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + t[0], m[3] * p.x + m[4] * p.y + m[5] * p.z + t[1],
            m[6] * p.x + m[7] * p.y + m[8] * p.z + t[2]};
  }
};

// A rotation of `angle` radians about the unit axis (ax, ay, az).
inline motion turn(double angle, double ax, double ay, double az) {
  motion m;
  const double s = std::sin(angle / 2);
  m.q[0] = std::cos(angle / 2);
  m.q[1] = ax * s;
  m.q[2] = ay * s;
  m.q[3] = az * s;
  return m;
}

constexpr float k_h = 256.0f;

// A primitive with provenance: identities and view-space vertices, screen
// positions projected around (160, 120), clip rectangle `clip`.
inline framegen_primitive triangle(const u32 ids[3], const vec3 v[3], const i32 clip[4] = nullptr) {
  static const i32 full[4] = {0, 0, 319, 239};
  if (clip == nullptr) clip = full;
  framegen_primitive p{};
  for (int k = 0; k < 4; ++k) p.clip[k] = static_cast<float>(clip[k]);
  p.key = framegen_primitive_key(0x1234u, clip);
  p.view_key = framegen_view_key(clip);
  for (int i = 0; i < 3; ++i) {
    p.id[i] = ids[i];
    p.pos[3 * i] = static_cast<float>(v[i].x);
    p.pos[3 * i + 1] = static_cast<float>(v[i].y);
    p.pos[3 * i + 2] = static_cast<float>(v[i].z);
    p.h[i] = k_h;
    p.sx[i] = static_cast<float>(160.0 + v[i].x * k_h / v[i].z);
    p.sy[i] = static_cast<float>(120.0 + v[i].y * k_h / v[i].z);
  }
  return p;
}

// A flat (no provenance) primitive with the given screen corners.
inline framegen_primitive flat(const float xs[3], const float ys[3], u32 appearance, const i32 clip[4]) {
  framegen_primitive p{};
  for (int k = 0; k < 4; ++k) p.clip[k] = static_cast<float>(clip[k]);
  p.key = framegen_primitive_key(appearance, clip);
  p.view_key = framegen_view_key(clip);
  for (int i = 0; i < 3; ++i) {
    p.sx[i] = xs[i];
    p.sy[i] = ys[i];
  }
  return p;
}

// Owns a capture list.
struct list {
  framegen_capture_list l{};
  list() = default;
  list(const list&) = delete;
  ~list() { framegen_capture_free(&l); }
  void push(const framegen_primitive& p) { framegen_capture_push(&l, &p); }
};

// Fills `first` with n triangles on a sheet in front of the camera and
// `second` with the same vertices moved by m. Vertex identities start at
// base; every triangle has three vertices of its own.
inline void sheet(list* first, list* second, int n, const motion& m, u32 base = 1,
                  const i32* clip = nullptr) {
  for (int i = 0; i < n; ++i) {
    const double cx = -80.0 + 160.0 * ((i * 37) % 29) / 28.0;
    const double cy = -60.0 + 120.0 * ((i * 11) % 17) / 16.0;
    const double cz = 150.0 + 60.0 * ((i * 7) % 13) / 12.0;
    const vec3 a[3] = {{cx, cy, cz}, {cx + 6, cy, cz + 2}, {cx, cy + 6, cz - 2}};
    const vec3 b[3] = {m.apply(a[0]), m.apply(a[1]), m.apply(a[2])};
    const u32 ids[3] = {base + 3 * i, base + 3 * i + 1, base + 3 * i + 2};
    if (first) first->push(triangle(ids, a, clip));
    if (second) second->push(triangle(ids, b, clip));
  }
}

}  // namespace fg_test
