// Runs lines of commands from standard input against the dump engine and
// prints what it answers, for hd_dump_model_test.py to compare with its
// model:
//   pieces x y w h              -> "reset" or the pieces "x,y,w,h ..."
//   box px py depth u0 u1 v0 v1 -> "x y w h" or "-"
//   open splits cw ch           -> a fresh pack with those options
//   upload x y w h seed         -> 1 or 0 (the words come from the seed)
//   write x y w h               -> nothing
//   regions                     -> "x,y,w,h,depth,sx,sy,sw,sh ..." or "-"
//   image depth w h st force reduce seed
//                               -> "pmin pmax crc" of a Source drawn whole
//                                  with a seeded palette, or "-"
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hdtex/hd_dump_emit.h"
#include "hdtex/hd_dump_track.h"
#include "hdtex/hd_names.h"
#include "hdtex/hd_pack_handover.h"
#include "hdtex/hd_texture_use.h"
#include "hdtex/hd_yaml_pack.h"
#include "platform/hash.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

// The model's word generator: a 32-bit LCG, the top 16 bits of each step.
static std::vector<u16> seeded_words(std::size_t n, u32 seed) {
  std::vector<u16> p(n);
  u32 s = seed;
  for (u16& v : p) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<u16>(s >> 16);
  }
  return p;
}

int main() {
  tw_test::scratch_dir scratch{"dump_model"};
  if (scratch.path().empty()) return 1;
  const fs::path base = scratch.path();
  int packs = 0;
  config_yaml_pack* pack = nullptr;
  std::vector<u16> vram(0x80000, 0);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "pieces") {
      unsigned x, y, w, h;
      in >> x >> y >> w >> h;
      hd_vram_rect out[4];
      int n = 0;
      if (!hd_vram_write_pieces(x, y, w, h, out, &n)) {
        std::printf("reset\n");
        continue;
      }
      for (int i = 0; i < n; ++i)
        std::printf("%s%u,%u,%u,%u", i ? " " : "", out[i].x, out[i].y, out[i].w, out[i].h);
      std::printf("\n");
    } else if (op == "box") {
      unsigned px, py, depth, u0, u1, v0, v1;
      in >> px >> py >> depth >> u0 >> u1 >> v0 >> v1;
      hd_draw_request q;
      q.page_x = static_cast<u16>(px);
      q.page_y = static_cast<u16>(py);
      q.depth = static_cast<u8>(depth);
      q.u_min = static_cast<u8>(u0);
      q.u_max = static_cast<u8>(u1);
      q.v_min = static_cast<u8>(v0);
      q.v_max = static_cast<u8>(v1);
      q.vram = vram.data();
      q.vram_words = vram.size();
      hd_vram_rect b;
      if (hd_draw_vram_box(&q, &b))
        std::printf("%u %u %u %u\n", b.x, b.y, b.w, b.h);
      else
        std::printf("-\n");
    } else if (op == "open") {
      unsigned splits, cw, ch;
      in >> splits >> cw >> ch;
      config_yaml_pack_free(pack);
      pack = nullptr;
      const fs::path root = base / std::to_string(++packs);
      fs::create_directories(root);
      std::ofstream(root / "config.yaml")
          << "MaxVRAMWriteSplits: " << splits << "\nMaxVRAMWriteCoalesceWidth: " << cw
          << "\nMaxVRAMWriteCoalesceHeight: " << ch << "\n";
      char why[256] = "";
      if (!texture_pack_scan(root.string().c_str(), &pack, why, sizeof why)) {
        std::fprintf(stderr, "%s\n", why);
        return 1;
      }
    } else if (op == "upload") {
      unsigned x, y, w, h, seed;
      in >> x >> y >> w >> h >> seed;
      const std::vector<u16> words = seeded_words(std::size_t{w} * h, seed);
      for (unsigned j = 0; j < h; ++j)
        for (unsigned i = 0; i < w; ++i)
          vram[((y + j) & 511) * 1024 + ((x + i) & 1023)] = words[j * w + i];
      std::printf("%d\n", hd_dump_note_upload(pack, x, y, w, h, vram.data(), vram.size()));
    } else if (op == "write") {
      unsigned x, y, w, h;
      in >> x >> y >> w >> h;
      hd_dump_note_write(pack, x, y, w, h);
    } else if (op == "regions") {
      if (pack->dump.regions.empty()) std::printf("-");
      bool first = true;
      for (const dump_region& r : pack->dump.regions) {
        const Source& s = *r.source;
        std::printf("%s%u,%u,%u,%u,%u,%u,%u,%u,%u", first ? "" : " ", r.x, r.y, r.w, r.h,
                    r.split_depth, s.x, s.y, s.w, s.h);
        first = false;
      }
      std::printf("\n");
    } else if (op == "image") {
      unsigned depth, w, h, st, force, reduce, seed;
      in >> depth >> w >> h >> st >> force >> reduce >> seed;
      config_yaml_pack* p = pack;
      p->options.dump_c16_textures = 1;
      p->options.dump_texture_width_threshold = 1;
      p->options.dump_texture_height_threshold = 1;
      p->options.dump_texture_force_alpha_channel = static_cast<u8>(force);
      p->options.reduce_palette_range = static_cast<u8>(reduce);
      Source s;
      s.w = w;
      s.h = h;
      s.pixels = seeded_words(std::size_t{w} * h, seed);
      palette_record r;
      r.w = static_cast<i32>(w);
      r.h = static_cast<i32>(h);
      r.depth = static_cast<u8>(depth);
      r.semi_transparent = static_cast<u8>(st);
      r.entry_count = depth == 0 ? 16 : depth == 1 ? 256 : 0;
      const std::vector<u16> pal = seeded_words(r.entry_count, seed ^ 0x5A5A5A5Au);
      for (std::size_t i = 0; i < pal.size(); ++i) r.palette[i] = pal[i];
      std::string name;
      Image img;
      if (!hd_dump_record_image(p, s, r, &name, &img)) {
        std::printf("-\n");
        continue;
      }
      hd_texture_name n;
      hd_dump_name_parse(name.c_str(), &n);
      std::printf("%u %u %u\n", n.palette_min, n.palette_max,
                  util_crc32(img.rgba.data(), img.rgba.size()));
    }
  }
  config_yaml_pack_free(pack);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
