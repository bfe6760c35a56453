// Comparing two pictures of the demo (W x H x 3 bytes, RGB): the PSNR, the
// bound a scaled picture box-filtered to 1x keeps against the 1x picture,
// and the expected, actual and difference PNGs written on a failure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/types.h"
#include "diag/png_writer.h"

namespace demo_picture {

// Edges of the cube's triangles fall between native pixels at higher
// scales, so they blend; everything else matches.
constexpr double k_scaled_psnr_db = 24.0;

// 99 dB for equal pictures.
inline double psnr(const std::vector<u8>& a, const std::vector<u8>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * static_cast<double>(a[i] - b[i]);
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

// A displayed picture (0x00RRGGBB words) as RGB bytes.
inline std::vector<u8> rgb_of(const std::vector<u32>& display) {
  std::vector<u8> out;
  out.reserve(display.size() * 3);
  for (u32 p : display) {
    out.push_back(static_cast<u8>(p >> 16));
    out.push_back(static_cast<u8>(p >> 8));
    out.push_back(static_cast<u8>(p));
  }
  return out;
}

// stem_expected.png, stem_actual.png and stem_difference.png (four times the
// difference).
inline void write_pngs(const std::string& stem, const std::vector<u8>& expected, const std::vector<u8>& actual,
                       i32 w, i32 h) {
  std::vector<u8> diff(expected.size());
  for (size_t i = 0; i < diff.size(); ++i)
    diff[i] = static_cast<u8>(std::min(255, 4 * std::abs(expected[i] - actual[i])));
  std::string why;
  png_save_rgb(stem + "_expected.png", expected.data(), w, h, &why);
  png_save_rgb(stem + "_actual.png", actual.data(), w, h, &why);
  png_save_rgb(stem + "_difference.png", diff.data(), w, h, &why);
  std::printf("  pictures written to %s_{expected,actual,difference}.png\n", stem.c_str());
}

}  // namespace demo_picture
