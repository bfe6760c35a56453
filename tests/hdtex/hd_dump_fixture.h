// Test packs for the dump engine, cache and candidates: a scratch pack
// folder with an optional config.yaml and replacement files, opened with
// texture_pack_scan and freed with config_yaml_pack_free; a VRAM image with
// helpers to fill it; draw requests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hdtex/hd_dump_emit.h"
#include "hdtex/hd_pack_handover.h"
#include "hdtex/hd_yaml_pack.h"
#include "tests/support/scratch_dir.h"

namespace hd_fixture {

namespace fs = std::filesystem;

// A unique_ptr skips its deleter when it holds null, so a pack that failed to open needs no extra
// check.
struct pack_free {
  void operator()(config_yaml_pack* p) const { config_yaml_pack_free(p); }
};
using pack_ptr = std::unique_ptr<config_yaml_pack, pack_free>;

// Parent folders come first because ofstream does not create them. The temporary stream closes the
// file before the function returns.
inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The config is written before the scan so that its options take effect; an empty string writes no
// file. ASSERT cannot be used in a function that returns a value, so after a failed scan the
// caller may get a null pointer.
inline pack_ptr open_pack(const fs::path& root, const std::string& config = "") {
  if (!config.empty()) write_file(root / "config.yaml", config);
  fs::create_directories(root);
  config_yaml_pack* p = nullptr;
  char why[256] = "";
  EXPECT_EQ(texture_pack_scan(root.string().c_str(), &p, why, sizeof why), 1) << why;
  return pack_ptr(p);
}

// 0x80000 words are 1024 by 512. at() does not wrap: x = 1024 lands on the first word of the next
// row.
struct vram_image {
  std::vector<u16> words = std::vector<u16>(0x80000, 0);
  u16& at(u32 x, u32 y) { return words[static_cast<std::size_t>(y) * 1024 + x]; }
  void fill(u32 x, u32 y, u32 w, u32 h, u16 seed) {
    for (u32 j = 0; j < h; ++j)
      for (u32 i = 0; i < w; ++i) at(x + i, y + j) = static_cast<u16>(seed + j * 131 + i * 7);
  }
  const u16* data() const { return words.data(); }
  std::size_t size() const { return words.size(); }
};

// The request points into the words of v without copying them, so v must outlive it.
inline hd_draw_request request(const vram_image& v, u16 page_x, u16 page_y, u8 depth, u8 u0,
                               u8 u1, u8 v0, u8 v1, u16 clut_x = 0, u16 clut_y = 480) {
  hd_draw_request q;
  q.page_x = page_x;
  q.page_y = page_y;
  q.depth = depth;
  q.u_min = u0;
  q.u_max = u1;
  q.v_min = v0;
  q.v_max = v1;
  q.clut_x = clut_x;
  q.clut_y = clut_y;
  q.vram = v.data();
  q.vram_words = v.size();
  return q;
}

// The error_code overloads turn a missing folder into an empty list instead of an exception.
// Sorting is needed because directory order is unspecified.
inline std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace hd_fixture
