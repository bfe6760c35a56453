// Screen-preset colour tables: each 5-bit component is linearised with the
// preset's gain and gamma, the vector carried from the preset's primaries
// to the output gamut (both with a D65 white, so no adaptation), lifted by
// the preset's black level and encoded with the sRGB transfer function.
#include "present/crt_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A CIE xy chromaticity; `y` is used as a divisor and must not be 0.
struct chroma {
  double x, y;
};
struct preset_constants {
  double gain, lift;
  double gamma_base;     // gamma without the strength term
  double gamma_per_s;    // 0: a fixed gamma
  double default_s;
  chroma red, green, blue;
};

// Indexed directly by preset number. Entry 0 is an empty placeholder, because crt_build_color_lut
// handles preset 0 before it reads this table.
const preset_constants k_presets[4] = {
    {},
    {0.92, 0.004, 2.4, 0.4, 0.0, {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}},
    {0.90, 0.012, 2.4, 0.4, 0.25, {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}},
    {0.95, 0.002, 2.35, 0.0, 0.0, {0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}},
};
const chroma k_white = {0.3127, 0.3290};

using mat3 = double[3][3];

// Divides the adjugate by the determinant. `out` must be a different array from `m`, whose
// elements are still read after the first results are written, and the determinant must not be 0.
void invert(const mat3 m, mat3 out) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// The RGB-to-XYZ matrix of three primaries whose (1, 1, 1) is the white
// with Y = 1.
void rgb_to_xyz(const chroma& r, const chroma& g, const chroma& b, mat3 m) {
  const chroma p[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    m[0][c] = p[c].x / p[c].y;
    m[1][c] = 1.0;
    m[2][c] = (1.0 - p[c].x - p[c].y) / p[c].y;
  }
  // The columns so far hold each primary at Y = 1. Solving m * s = w gives the scale for each
  // column that makes the three add up to the white.
  const double w[3] = {k_white.x / k_white.y, 1.0, (1.0 - k_white.x - k_white.y) / k_white.y};
  mat3 inv;
  invert(m, inv);
  double s[3];
  for (int i = 0; i < 3; ++i) s[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) m[i][c] *= s[c];
}

u8 encode(double v, double lift) {
  // Colours outside the output gamut arrive below 0 or above 1 and are clamped before the lift, so
  // black lands exactly on `lift` and white stays 1. With a lift of 0.004, black encodes to 13.
  v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
  v = v * (1.0 - lift) + lift;
  v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  if (v < 0.0) return 0;
  return static_cast<u8>(static_cast<int>((v < 1.0 ? v : 1.0) * 255.0 + 0.5));
}

}  // namespace

// Returns 1 when found; the position in `names` is the preset number and must match the order of
// k_presets. The match is case-sensitive, and `*out` is left alone on failure.
int crt_preset_by_name(const char* name, i32* out) {
  static const char* const names[4] = {"raw", "crt", "composite", "trinitron"};
  if (name == nullptr) return 0;
  for (i32 i = 0; i < 4; ++i)
    if (std::strcmp(name, names[i]) == 0) {
      if (out) *out = i;
      return 1;
    }
  return 0;
}

// The caller owns the table and releases it with crt_color_lut_free. One byte after the last entry
// marks an identity table; calloc leaves it 0 for the computed presets.
u8* crt_build_color_lut(const crt_lut_params* params) {
  u8* t = static_cast<u8*>(std::calloc(CRT_LUT_BYTES, 1));
  if (t == nullptr) return nullptr;
  const i32 preset = params ? params->preset : 0;
  // Null `params` counts as preset 0, and any number outside 1 to 3 ends here too, which keeps the
  // k_presets index in range.
  if (preset < 1 || preset > 3) {
    for (u32 i = 0; i < CRT_LUT_ENTRIES; ++i)
      for (u32 c = 0; c < 3; ++c) {
        const u32 v = (i >> (5 * c)) & 31;
        // Repeating the top bits in the low ones stretches 0..31 over 0..255: 31 gives 248 | 7 =
        // 255, and 16 gives 128 | 4 = 132.
        t[i * 3 + c] = static_cast<u8>((v << 3) | (v >> 2));
      }
    t[CRT_LUT_ENTRIES * 3] = 1;
    return t;
  }
  const preset_constants& k = k_presets[preset];
  // A negative strength asks for the preset's default. For preset 2 that is 0.25, so gamma is 2.4
  // + 0.4 * 0.25 = 2.5; strengths above 1 count as 1.
  const double s = params->strength < 0.0 ? k.default_s : params->strength;
  const double gamma = k.gamma_base + k.gamma_per_s * (s < 1.0 ? s : 1.0);
  mat3 src, dst, dst_inv, m;
  rgb_to_xyz(k.red, k.green, k.blue, src);
  if (params->gamut == 1)
    rgb_to_xyz({0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, dst);
  else
    rgb_to_xyz({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, dst);
  invert(dst, dst_inv);
  // Source RGB goes to XYZ first and then to output RGB, so the inverse stands on the left.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[i][j] = dst_inv[i][0] * src[0][j] + dst_inv[i][1] * src[1][j] + dst_inv[i][2] * src[2][j];
  double linear[32];
  for (int c = 0; c < 32; ++c) {
    const double v = k.gain * std::pow(c / 31.0, gamma);
    linear[c] = v < 1.0 ? v : 1.0;
  }
  for (u32 i = 0; i < CRT_LUT_ENTRIES; ++i) {
    // The entry index is the 15-bit colour itself, with red in the low five bits, as
    // crt_lut_lookup expects.
    const double in[3] = {linear[i & 31], linear[(i >> 5) & 31], linear[(i >> 10) & 31]};
    for (int c = 0; c < 3; ++c)
      t[i * 3 + c] = encode(m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2], k.lift);
  }
  return t;
}

int crt_lut_is_identity(const u8* table) { return table ? table[CRT_LUT_ENTRIES * 3] : 0; }

void crt_lut_lookup(const u8* table, u16 colour, u8* r, u8* g, u8* b) {
  // Bit 15 is masked off, so any 16-bit colour stays inside the table. `table` must not be null
  // here, unlike in crt_lut_is_identity.
  const u8* e = table + static_cast<size_t>(colour & 0x7FFF) * 3;
  *r = e[0];
  *g = e[1];
  *b = e[2];
}

void crt_color_lut_free(u8* table) { std::free(table); }
