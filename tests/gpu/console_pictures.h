// The console's own pictures of four opaque Gouraud-shaded primitives drawn
// with dither off (tests/gpu/console_data, each file's header says how it
// was drawn): an untextured triangle, a 304 x 24 bar drawn as a quad, a
// textured triangle and a textured quad. Each picture gives the GP0 words
// that draw its primitive from a reset GPU and compares every pixel the
// console recorded with the VRAM drawn. Two more give texel coordinates
// alone: a textured bar (the texel column at every pixel) and the first
// pixels along the slanted left edges of a textured cube's face.
//
// A textured picture names each pixel's texel, whose channels are 0 or 31.
// Its words draw over a 15-bit page of white texels (0x7FFF at (512, 0)),
// so a channel whose texel is 31 shows the modulation of 31 by the shade,
// which is what the console shows there, whatever texel is sampled; the
// texel coordinates themselves are compared by texel_words (a page whose
// texel (u, v) holds u and v, drawn raw) except where a coordinate is due
// exactly on a texel boundary by steps that fixed point does not hold
// exactly (due_on_boundary).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/types.h"

namespace console_pictures {

struct pixel {
  i32 x, y;
  i32 result[3];  // the console's 5-bit red, green, blue (bar: red only)
  i32 u, v;       // textured pictures: the pixel's texel coordinates (v -1: not known)
  i32 texel[3];   // and the texel's channels
  bool exact_uv;  // a coordinate is due on a boundary by inexact steps
};

struct picture {
  std::string name;
  bool textured = false, red_only = false;
  i32 x[4], y[4], u[4], v[4];
  u32 colour[4];
  i32 vertices = 3;
  std::vector<pixel> pixels;
};

inline u32 vtx(i32 x, i32 y) { return (static_cast<u32>(y) << 16) | static_cast<u32>(x); }

// The 15-bit page the textured pictures sample: at VRAM (512, 0).
constexpr u32 PAGE = 8u | (2u << 7);

inline std::string data_dir() { return std::string(TW_SOURCE_DIR) + "/tests/gpu/console_data/"; }

// The cells of the lines of a file that are neither comments nor the
// column header (which starts with a letter).
inline std::vector<std::vector<std::string>> csv_cells(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || std::isalpha(static_cast<unsigned char>(line[0]))) continue;
    std::vector<std::string> row;
    std::istringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) row.push_back(cell);
    out.push_back(row);
  }
  return out;
}

// The same, every cell a number.
inline std::vector<std::vector<i32>> csv_rows(const std::string& path) {
  std::vector<std::vector<i32>> out;
  for (const auto& cells : csv_cells(path)) {
    std::vector<i32> row;
    for (const auto& c : cells) row.push_back(std::stoi(c));
    out.push_back(row);
  }
  return out;
}

// Whether a texel coordinate of the plane through the picture's first three
// vertices is due exactly on a texel boundary at (x, y) while the plane's
// change per pixel or per row is not a multiple of 2^-16: there a stepped
// value may land just below the boundary, which the file cannot tell.
inline bool due_on_boundary(const picture& p, const i32* a, i32 x, i32 y) {
  const i64 ax = p.x[1] - p.x[0], ay = p.y[1] - p.y[0], bx = p.x[2] - p.x[0], by = p.y[2] - p.y[0];
  const i64 area = ax * by - bx * ay;
  const i64 gx = (a[1] - a[0]) * by - (a[2] - a[0]) * ay, gy = ax * (a[2] - a[0]) - bx * (a[1] - a[0]);
  const bool steps_exact = (gx * 65536) % area == 0 && (gy * 65536) % area == 0;
  return !steps_exact && (gx * (x - p.x[0]) + gy * (y - p.y[0])) % area == 0;
}

// A picture's primitive: n vertices with their colours and, when
// textured, texel coordinates.
inline picture primitive(const char* name, i32 n, const i32* x, const i32* y, const u32* colour,
                         const i32* u = nullptr, const i32* v = nullptr) {
  picture p;
  p.name = name;
  p.vertices = n;
  p.textured = u != nullptr;
  for (i32 i = 0; i < n; ++i) {
    p.x[i] = x[i], p.y[i] = y[i], p.colour[i] = colour[i];
    p.u[i] = u ? u[i] : 0, p.v[i] = v ? v[i] : 0;
  }
  return p;
}

inline std::vector<picture> load() {
  // The triangle (in both pictures of a triangle) and the quads.
  const i32 tx[3] = {64, 96, 32}, ty[3] = {148, 196, 196}, tu[3] = {88, 120, 56}, tv[3] = {0, 64, 64};
  const u32 rgb[4] = {0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFF00FFu};
  const i32 bx[4] = {8, 312, 8, 312}, by[4] = {8, 8, 32, 32};
  const u32 bc[4] = {0u, 0xFFu, 0u, 0xFFu};
  const i32 qx[4] = {224, 272, 224, 272}, qy[4] = {148, 148, 196, 196};
  const i32 qu[4] = {56, 120, 56, 120}, qv[4] = {0, 0, 64, 64};
  std::vector<picture> out = {primitive("shaded_triangle", 3, tx, ty, rgb), primitive("shaded_bar", 4, bx, by, bc),
                              primitive("textured_shaded_triangle", 3, tx, ty, rgb, tu, tv),
                              primitive("textured_shaded_quad", 4, qx, qy, rgb, qu, qv)};
  for (const auto& r : csv_rows(data_dir() + "shaded_triangle.csv"))
    out[0].pixels.push_back({r[0], r[1], {r[2], r[3], r[4]}, 0, 0, {0, 0, 0}, false});
  picture& bar = out[1];
  bar.red_only = true;
  std::ifstream in(data_dir() + "shaded_bar.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const i32 y = std::stoi(line.substr(0, colon));
    std::istringstream s(line.substr(colon + 1));
    i32 level, x = 8;
    while (s >> level) bar.pixels.push_back({x++, y, {level, 0, 0}, 0, 0, {0, 0, 0}, false});
  }
  for (picture* p : {&out[2], &out[3]}) {
    for (const auto& r : csv_rows(data_dir() + p->name + ".csv")) {
      pixel px{r[0], r[1], {r[7], r[8], r[9]}, r[2], r[3], {r[4], r[5], r[6]}, false};
      px.exact_uv = due_on_boundary(*p, p->u, px.x, px.y) || due_on_boundary(*p, p->v, px.x, px.y);
      p->pixels.push_back(px);
    }
  }
  return out;
}

// The words of an upload of w x h texels at (512, 0) from texel(u, v).
template <class Texel>
std::vector<u32> page_upload(i32 w, i32 h, Texel&& texel) {
  std::vector<u32> words = {0xA0000000u, 512u, (static_cast<u32>(h) << 16) | static_cast<u32>(w)};
  for (i32 v = 0; v < h; ++v)
    for (i32 u = 0; u < w; u += 2) words.push_back(texel(u, v) | (texel(u + 1, v) << 16));
  return words;
}

// The primitive's GP0 command (raw: textured pixels not modulated).
inline std::vector<u32> command(const picture& p, bool raw) {
  std::vector<u32> w;
  const u32 op = (p.textured ? 0x34u : 0x30u) | (p.vertices == 4 ? 0x08u : 0u) | (raw ? 0x01u : 0u);
  for (i32 i = 0; i < p.vertices; ++i) {
    w.push_back(i == 0 ? (op << 24) | p.colour[0] : p.colour[i]);
    w.push_back(vtx(p.x[i], p.y[i]));
    if (p.textured) {
      const u32 hi = i == 1 ? PAGE << 16 : 0u;  // the palette of vertex 0 is 0
      w.push_back(hi | (static_cast<u32>(p.v[i]) << 8) | static_cast<u32>(p.u[i]));
    }
  }
  return w;
}

inline std::vector<u32> full_area() { return {0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u}; }

// The words that draw the picture's primitive shaded (over white texels).
inline std::vector<u32> shade_words(const picture& p) {
  std::vector<u32> w = full_area();
  if (p.textured) {
    const auto up = page_upload(128, 128, [](i32, i32) { return 0x7FFFu; });
    w.insert(w.end(), up.begin(), up.end());
  }
  const auto c = command(p, false);
  w.insert(w.end(), c.begin(), c.end());
  return w;
}

// The words that draw a textured picture's primitive raw over a page whose
// texel (u, v) holds u in bits 0-6 and v in bits 7-13 (bit 15 set).
inline std::vector<u32> texel_words(const picture& p) {
  std::vector<u32> w = full_area();
  const auto up = page_upload(128, 128, [](i32 u, i32 v) { return 0x8000u | static_cast<u32>(u) | (static_cast<u32>(v) << 7); });
  w.insert(w.end(), up.begin(), up.end());
  const auto c = command(p, true);
  w.insert(w.end(), c.begin(), c.end());
  return w;
}

// The console's pixels that vram (1024 x 512 words, row-major) does not
// reproduce after shade_words: their count, and the first few in `where`.
inline int shade_misses(const picture& p, const u16* vram, std::string* where) {
  int n = 0;
  for (const pixel& q : p.pixels) {
    const u16 w = vram[q.y * 1024 + q.x];
    bool ok = true;
    for (int k = 0; k < (p.red_only ? 1 : 3); ++k) {
      const i32 got = (w >> (5 * k)) & 31;
      const i32 want = q.result[k];
      ok &= p.textured && q.texel[k] == 0 ? want == 0 : got == want;
    }
    if (ok) continue;
    if (++n <= 12) {
      char b[96];
      std::snprintf(b, sizeof b, " (%d,%d) %d/%d/%d not %d/%d/%d", q.x, q.y, w & 31, (w >> 5) & 31, (w >> 10) & 31,
                    q.result[0], q.result[1], q.result[2]);
      *where += b;
    }
  }
  return n;
}

// The same for the texel coordinates after texel_words, at the pixels whose
// coordinates are not due on a boundary (a pixel counted in `compared`).
inline int texel_misses(const picture& p, const u16* vram, int* compared, std::string* where) {
  int n = 0;
  *compared = 0;
  for (const pixel& q : p.pixels) {
    if (q.exact_uv) continue;
    ++*compared;
    const u16 w = vram[q.y * 1024 + q.x];
    const i32 u = w & 127, v = (w >> 7) & 127;
    if (u == q.u && (q.v < 0 || v == q.v)) continue;
    if (++n <= 12) {
      char b[64];
      std::snprintf(b, sizeof b, " (%d,%d) texel %d,%d not %d,%d", q.x, q.y, u, v, q.u, q.v);
      *where += b;
    }
  }
  return n;
}

// The console's textured bar (textured_bar.csv): the quad (8,8)-(312,32)
// spreading u 0..32 and v 0..8, drawn as its two triangles, with the
// console's texel column at every one of its pixels (v is not known). Its
// texel coordinates are compared by texel_words and texel_misses.
inline picture textured_bar() {
  const i32 x[4] = {8, 312, 8, 312}, y[4] = {8, 8, 32, 32}, u[4] = {0, 32, 0, 32}, v[4] = {0, 0, 8, 8};
  const u32 red[4] = {0x80u, 0x80u, 0x80u, 0x80u};
  picture p = primitive("textured_bar", 4, x, y, red, u, v);
  for (const auto& r : csv_cells(data_dir() + "textured_bar.csv"))
    p.pixels.push_back({std::stoi(r[0]), std::stoi(r[1]), {0, 0, 0}, std::stoi(r[2]), -1, {0, 0, 0}, false});
  return p;
}

// The console's cube face (cube_face_edges.csv): the shaded textured quad
// of 256 x 256 texels (vertex colours 1.0) whose u = 0 edge is its left
// edge on rows 85-127 and whose v = 255 edge is on rows 128-157, with the
// colours of the texture's edge lines, and per row the colour of the
// console's first pixel and the window of texels along the edge the row
// lies in. The vertices are the fitted ones (to about a pixel), so a row is
// checked by its first pixel's colour: one of the colours the edge's own
// texel line (column 0, row 255) holds within the row's window, as the
// console's is.
struct cube_row {
  i32 y;
  bool u0;    // on the u = 0 edge (else the v = 255 edge)
  i32 lo, hi;  // the window of texels along the edge
  i32 rgb[3];  // the console's first pixel, 5-bit
};

struct cube_face {
  picture quad;
  // The texture's named lines' colours (0x7FFF-style 15-bit words) by
  // texel index along them: column 0, column 255, row 254, row 255 and
  // column 1.
  std::map<std::string, std::vector<u16>> lines;
  std::vector<cube_row> rows;
};

inline u16 rgb15(i32 r, i32 g, i32 b) { return static_cast<u16>(r | (g << 5) | (b << 10)); }

inline cube_face load_cube_face() {
  cube_face f;
  const i32 x[4] = {134, 166, 118, 146}, y[4] = {84, 110, 128, 158};
  const i32 u[4] = {0, 255, 0, 255}, v[4] = {0, 0, 255, 255};
  const u32 grey[4] = {0x808080u, 0x808080u, 0x808080u, 0x808080u};
  f.quad = primitive("cube_face_edges", 4, x, y, grey, u, v);
  std::ifstream in(data_dir() + "cube_face_edges.csv");
  const std::regex line_re(R"(#\s+\(?(column|row) (\d+)[^:]*, by [uv]: (.*))");
  const std::regex colour_re(R"((\d+)(?:-(\d+))? \((\d+),(\d+),(\d+)\))");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, line_re)) continue;
    std::vector<u16> c(256, 0xFFFF);
    const std::string body = m[3];
    for (auto it = std::sregex_iterator(body.begin(), body.end(), colour_re); it != std::sregex_iterator(); ++it) {
      const auto& cm = *it;
      const i32 a = std::stoi(cm[1]), b = cm[2].matched ? std::stoi(cm[2]) : a;
      for (i32 i = a; i <= b && i < 256; ++i) c[i] = rgb15(std::stoi(cm[3]), std::stoi(cm[4]), std::stoi(cm[5]));
    }
    f.lines[std::string(m[1]) + " " + std::string(m[2])] = c;
  }
  for (const auto& r : csv_cells(data_dir() + "cube_face_edges.csv")) {
    cube_row row{};
    row.y = std::stoi(r[0]);
    row.u0 = r[1] == "u0";
    const size_t dash = r[9].find('-');
    row.lo = std::stoi(r[9].substr(0, dash)), row.hi = std::stoi(r[9].substr(dash + 1));
    for (int k = 0; k < 3; ++k) row.rgb[k] = std::stoi(r[3 + k]);
    f.rows.push_back(row);
  }
  return f;
}

// A texel of the cube's texture: a named line's colour, else a green none
// of them holds; bit 15 set on all, so a drawn pixel has it.
inline u32 cube_texel(const cube_face& f, i32 u, i32 v) {
  const auto at = [&](const char* name, i32 i) { return static_cast<u32>(f.lines.at(name)[static_cast<size_t>(i)]); };
  u32 c = rgb15(0, 31, 0);
  if (u == 0) c = at("column 0", v);
  else if (u == 255) c = at("column 255", v);
  else if (v == 255) c = at("row 255", u);
  else if (v == 254) c = at("row 254", u);
  else if (u == 1) c = at("column 1", v);
  return 0x8000u | c;
}

// The words that draw the cube face over its texture at (512, 0) as the
// console's were drawn (the command modulated by 1.0).
inline std::vector<u32> cube_words(const cube_face& f) {
  std::vector<u32> w = full_area();
  const auto up = page_upload(256, 256, [&](i32 u, i32 v) { return cube_texel(f, u, v); });
  w.insert(w.end(), up.begin(), up.end());
  const auto c = command(f.quad, false);
  w.insert(w.end(), c.begin(), c.end());
  return w;
}

// The rows whose first drawn pixel (bit 15 set, on a VRAM cleared to 0)
// does not have a colour of the edge's own texel line within the row's
// window: their count, and the first few in `where`.
inline int cube_misses(const cube_face& f, const u16* vram, std::string* where) {
  int n = 0;
  for (const cube_row& r : f.rows) {
    const std::vector<u16>& line = f.lines.at(r.u0 ? "column 0" : "row 255");
    std::set<u16> own;
    for (i32 i = std::max(r.lo, 0); i <= std::min(r.hi, 255); ++i) own.insert(line[static_cast<size_t>(i)]);
    i32 x = 0;
    while (x < 1024 && !(vram[r.y * 1024 + x] & 0x8000)) ++x;
    const u16 got = x < 1024 ? static_cast<u16>(vram[r.y * 1024 + x] & 0x7FFF) : 0xFFFF;
    if (own.count(got)) continue;
    if (++n <= 12) {
      char b[96];
      std::snprintf(b, sizeof b, " row %d x %d %d/%d/%d not of %s", r.y, x, got & 31, (got >> 5) & 31, (got >> 10) & 31,
                    r.u0 ? "column 0" : "row 255");
      *where += b;
    }
  }
  return n;
}

}  // namespace console_pictures
