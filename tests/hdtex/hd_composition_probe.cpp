// Builds compositions from lines of standard input and prints each one's
// size and the CRC-32 of its pixels, for hd_composition_model_test.py:
//   compose seed depth page_x page_y u0 u1 v0 v1 clut_x clut_y linear n
// followed by n lines
//   key origin_u origin_v size_u size_v rect_u rect_v rect_w rect_h semi iw ih ready
// VRAM words and image bytes come from the formulas the model shares.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hdtex/hd_composition.h"
#include "hdtex/hd_hash.h"

static u16 vram_word(u32 i, u32 seed) { return static_cast<u16>(((i * 40503u + seed * 2654435761u) >> 7) & 0xFFFF); }

static u8 image_byte(u32 j, u32 k) {
  static const u8 alphas[6] = {0, 100, 128, 242, 243, 255};
  const u32 h = (k / 4) * 2246822519u + j * 97u + 13u;
  if (k % 4 == 3) return alphas[(h >> 11) % 6];
  if ((h >> 5) % 7 == 0) return 0;
  return static_cast<u8>((h >> 9) & 0xFF);
}

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    u32 seed, depth, px, py, u0, u1, v0, v1, cx, cy, linear, n;
    in >> op >> seed >> depth >> px >> py >> u0 >> u1 >> v0 >> v1 >> cx >> cy >> linear >> n;
    std::vector<u16> vram(HD_VRAM_WORDS);
    for (u32 i = 0; i < vram.size(); ++i) vram[i] = vram_word(i, seed);
    hd_draw_request r;
    r.depth = static_cast<u8>(depth);
    r.page_x = static_cast<u16>(px), r.page_y = static_cast<u16>(py);
    r.u_min = static_cast<u8>(u0), r.u_max = static_cast<u8>(u1);
    r.v_min = static_cast<u8>(v0), r.v_max = static_cast<u8>(v1);
    r.clut_x = static_cast<u16>(cx), r.clut_y = static_cast<u16>(cy);
    r.vram = vram.data();
    r.vram_words = vram.size();
    std::vector<replacement_candidate> cands(n);
    std::vector<std::vector<u8>> pixels(n);
    std::vector<replacement_view> images(n);
    for (u32 j = 0; j < n; ++j) {
      std::getline(std::cin, line);
      std::istringstream c(line);
      replacement_candidate& k = cands[j];
      u32 su, sv, rw, rh, semi, iw, ih, ready;
      c >> k.key >> k.origin_u >> k.origin_v >> su >> sv >> k.rect_u >> k.rect_v >> rw >> rh >> semi >> iw >> ih >> ready;
      k.size_u = static_cast<u16>(su), k.size_v = static_cast<u16>(sv);
      k.rect_w = static_cast<u16>(rw), k.rect_h = static_cast<u16>(rh);
      k.name.semi_transparent = static_cast<u8>(semi);
      pixels[j].resize(std::size_t{iw} * ih * 4);
      for (u32 b = 0; b < pixels[j].size(); ++b) pixels[j][b] = image_byte(j, b);
      if (ready) images[j].pixels = pixels[j].data(), images[j].width = iw, images[j].height = ih, images[j].stride = iw * 4;
    }
    hd_composition_cache cache;
    u16 pal[256];
    std::vector<u64> key = hd_composition_key(r, cands.data(), n, linear != 0, pal);
    auto comp = hd_composition_build(&cache, r, cands.data(), images.data(), n, key, pal, linear != 0);
    if (!comp) {
      std::printf("none\n");
      continue;
    }
    const u32 crc = hd_crc32_u16(reinterpret_cast<const u16*>(comp->pixels.data()), comp->pixels.size() / 2);
    std::printf("%u %u %08x %llx\n", comp->width, comp->height, crc,
                static_cast<unsigned long long>(comp->ready_mask));
  }
  return 0;
}
