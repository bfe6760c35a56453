// Projection capture: every vertex RTPS/RTPT puts on screen is kept in a
// ring with its view-space position, and a screen index remembers per pixel
// the one or two records that landed there this frame, so that the renderer
// can find the 3D vertex behind a 2D one. A pixel that two different
// vertices hit (beyond a 2-unit tolerance) becomes ambiguous.
//
// The tables (3.5 MiB ring, 48 MiB index) exist only while capture is on;
// calloc'ed, so untouched pages cost nothing.
#include <cstdlib>

#include "diag/recorders.h"
#include "gte/gte.h"
#include "gte/gte_words.h"

namespace {

// One screen position's entry.
struct capture_cell {
  u32 first;   // sequence of the first record, 0 = none
  u32 second;  // sequence of the second record, 0 = none
  u32 stamp;   // 2 * frame stamp, + 1 when ambiguous
};
static_assert(sizeof(capture_cell) == 12);

geom_projection_record* s_ring = nullptr;
capture_cell* s_index = nullptr;
u32 s_sequence = 0;

constexpr u32 kRingMask = GEOM_CAPTURE_RING - 1;

inline u32 frame_number() { return static_cast<u32>(host_frame_count); }

u32 fnv1a(u32 key, const i32* v) {
  u32 h = 0x811C9DC5u;
  auto word = [&h](u32 w) {
    for (int i = 0; i < 4; ++i) {
      h ^= (w >> (8 * i)) & 0xFFu;
      h *= 0x01000193u;
    }
  };
  word(key);
  for (int i = 0; i < 3; ++i) word(static_cast<u16>(v[i]));
  return h == 0 ? 1u : h;
}

// The cell of a screen position; null outside -1024..1023.
capture_cell* cell_of(u32 sxy) {
  const i32 x = static_cast<i16>(sxy), y = static_cast<i16>(sxy >> 16);
  if (x < -1024 || x > 1023 || y < -1024 || y > 1023) return nullptr;
  return &s_index[static_cast<u32>(y + 1024) * GEOM_CAPTURE_SIDE + static_cast<u32>(x + 1024)];
}

// The record of a sequence while the ring still holds it.
const geom_projection_record* live(u32 sequence) {
  if (sequence == 0) return nullptr;
  const geom_projection_record* r = &s_ring[sequence & kRingMask];
  return r->sequence == sequence ? r : nullptr;
}

bool near(const geom_projection_record* a, const geom_projection_record* b) {
  auto close = [](i32 p, i32 q) {
    const i64 d = static_cast<i64>(p) - q;
    return d >= -2 && d <= 2;
  };
  return close(a->view_x, b->view_x) && close(a->view_y, b->view_y) && close(a->view_z, b->view_z);
}

}  // namespace

bool geom_projection_capture_enable(int on) {
  if (on == 0) {
    std::free(s_ring);
    std::free(s_index);
    s_ring = nullptr;
    s_index = nullptr;
    return true;
  }
  if (s_ring != nullptr && s_index != nullptr) return true;
  s_ring = static_cast<geom_projection_record*>(std::calloc(GEOM_CAPTURE_RING, sizeof *s_ring));
  s_index = static_cast<capture_cell*>(
      std::calloc(static_cast<size_t>(GEOM_CAPTURE_SIDE) * GEOM_CAPTURE_SIDE, sizeof *s_index));
  if (s_ring == nullptr || s_index == nullptr) {
    geom_projection_capture_enable(0);
    return false;
  }
  return true;
}

bool geom_projection_capture_on() { return s_ring != nullptr; }

void gte_capture_projection(const cpu_state* ctx, u32 sxy, u32 key, int vertex) {
  if (s_ring == nullptr) return;
  capture_cell* c = cell_of(sxy);
  if (c == nullptr) return;
  const gte_words::vec3 vx = gte_words::load_vertex(ctx->gte_data, vertex);
  const i32 v[3] = {vx.x, vx.y, vx.z};
  const gte_words::matrix rt = gte_words::load_matrix(ctx->gte_ctrl, GTE_R11R12);
  if (++s_sequence == 0) s_sequence = 1;
  const u32 seq = s_sequence;
  geom_projection_record* r = &s_ring[seq & kRingMask];
  r->sequence = seq;
  r->hash = fnv1a(key, v);
  r->key = key;
  i32* view[3] = {&r->view_x, &r->view_y, &r->view_z};
  for (int row = 0; row < 3; ++row) {
    const i32* m = rt.m + 3 * row;
    const i64 p = static_cast<i64>(static_cast<i32>(ctx->gte_ctrl[GTE_TRX + row])) * 0x1000 +
                  static_cast<i64>(m[0]) * v[0] + static_cast<i64>(m[1]) * v[1] +
                  static_cast<i64>(m[2]) * v[2];
    *view[row] = static_cast<i32>(p >> 12);
  }
  r->h = gte_fov_h(ctx->gte_ctrl[GTE_H] & 0xFFFFu);

  const u32 g = (frame_number() + 1u) & 0x7FFFFFFFu;
  if (c->stamp / 2 != g) {
    c->stamp = 2 * g;
    c->first = seq;
    c->second = 0;
    return;
  }
  if (const geom_projection_record* f = live(c->first); f != nullptr && near(f, r)) {
    if (r->hash < f->hash) c->first = seq;
    return;
  }
  if (c->second == 0) {
    c->second = seq;
    return;
  }
  if (const geom_projection_record* s2 = live(c->second); s2 != nullptr && near(s2, r)) {
    if (r->hash < s2->hash) c->second = seq;
    return;
  }
  c->stamp |= 1u;
}

int geom_lookup_projected_vertex(u32 sxy, geom_projection_record out[2]) {
  if (s_ring == nullptr) return 0;
  const capture_cell* c = cell_of(sxy);
  if (c == nullptr || c->first == 0 || (c->stamp & 1u) != 0) return 0;
  if (((frame_number() - c->stamp / 2 + 1u) & 0x7FFFFFFFu) > 4) return 0;
  int n = 0;
  if (const geom_projection_record* f = live(c->first)) out[n++] = *f;
  if (const geom_projection_record* s2 = live(c->second)) out[n++] = *s2;
  return n;
}

bool geom_projection_capture_follow(int on) {
  static bool failed = false;
  if (on == 0) {
    if (geom_projection_capture_on()) geom_projection_capture_enable(0);
    failed = false;
    return true;
  }
  if (geom_projection_capture_on()) return true;
  if (failed) return false;
  failed = !geom_projection_capture_enable(1);
  return !failed;
}

int geom_triangle_provenance(const u32 words[3], u32 ids[3], i32 pos[9], i32 h[3]) {
  geom_projection_record found[3][2];
  int n[3];
  u32 key = 0;
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    n[k] = geom_lookup_projected_vertex(words[k], found[k]);
    any |= n[k] > 0;
    if (n[k] == 1 && key == 0) key = found[k][0].key;
  }
  if (!any) return 0;
  for (int k = 0; k < 3; ++k) {
    if (n[k] == 0) {
      ids[k] = 0;
      pos[3 * k] = pos[3 * k + 1] = pos[3 * k + 2] = 0;
      h[k] = 0;
      continue;
    }
    const bool second = n[k] == 2 && found[k][1].key == key && found[k][0].key != key;
    const geom_projection_record& r = found[k][second ? 1 : 0];
    ids[k] = r.hash;
    pos[3 * k] = r.view_x;
    pos[3 * k + 1] = r.view_y;
    pos[3 * k + 2] = r.view_z;
    h[k] = static_cast<i32>(r.h);
  }
  return 1;
}
