// The commands' fields read straight from the stored register words of
// cpu_state (see gte.h): a command loads what it reads into locals, works
// on them and stores what it writes, with no copy of the register file in
// between. The casts give the field even when a word was left outside its
// stored form.
#pragma once

#include "core/cpu_state.h"
#include "gte/gte.h"

namespace gte_words {

inline i32 lo16(u32 w) { return static_cast<i16>(w); }
inline i32 hi16(u32 w) { return static_cast<i16>(w >> 16); }
inline u32 pair16(i32 lo, i32 hi) { return (static_cast<u32>(lo) & 0xFFFFu) | static_cast<u32>(hi) << 16; }
inline u32 sext16(i32 v) { return static_cast<u32>(static_cast<i32>(static_cast<i16>(v))); }

// A 3x3 matrix of the control registers (rotation at 0, light at 8, light
// colour at 16), row-major.
struct matrix {
  i32 m[9];
};
inline matrix load_matrix(const u32* c, u32 base) {
  matrix r;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    r.m[2 * k] = lo16(c[base + k]);
    r.m[2 * k + 1] = hi16(c[base + k]);
  }
  r.m[8] = lo16(c[base + 4]);
  return r;
}

// Vertex i (0..2): X, Y, Z.
struct vec3 {
  i32 x, y, z;
};
inline vec3 load_vertex(const u32* d, int i) {
  return {lo16(d[2 * i]), hi16(d[2 * i]), lo16(d[2 * i + 1])};
}

// The 5:5:5 packing of IR1-IR3 that IRGB and ORGB read.
inline u32 irgb_field(i32 ir) {
  const i32 f = ir >> 7;
  return ir <= 0 ? 0u : (f >= 31 ? 31u : static_cast<u32>(f));
}
inline u32 pack_irgb(i32 ir1, i32 ir2, i32 ir3) {
  return irgb_field(ir1) | irgb_field(ir2) << 5 | irgb_field(ir3) << 10;
}

// IR0-IR3 in their stored form, with IRGB and ORGB following IR1-IR3.
inline void store_ir(u32* d, i32 ir0, i32 ir1, i32 ir2, i32 ir3) {
  d[GTE_IR0] = sext16(ir0);
  d[GTE_IR1] = sext16(ir1);
  d[GTE_IR2] = sext16(ir2);
  d[GTE_IR3] = sext16(ir3);
  const u32 irgb = pack_irgb(ir1, ir2, ir3);
  d[GTE_IRGB] = irgb;
  d[GTE_ORGB] = irgb;
}

// FLAG with its summary bit.
inline u32 flag_with_summary(u32 f) {
  return f | ((f & GTE_FLAG_ERROR_MASK) != 0 ? GTE_FLAG_ERROR : 0u);
}

}  // namespace gte_words
