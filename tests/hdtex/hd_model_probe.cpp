// Runs lines of commands from standard input against the texture-pack code
// and prints what it answers, for hd_model_test.py to compare with its model:
//   upload x y w h seed   -> "ok <crc>" or "refused"  (pixels from the seed)
//   write x y w h         -> nothing
//   dump                  -> the store's "HDT1" bytes in hex
//   digest k...           -> the pack digest of the keys
//   name kind mode st texture palette sw sh x y w h pmin pmax -> name or "-"
//   parse text            -> the canonical key or "-"
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hdtex/hd_names.h"
#include "hdtex/hd_pack.h"
#include "hdtex/hd_store.h"

// The model's pixel generator: a 32-bit LCG, the top 16 bits of each step.
static std::vector<u16> seeded_pixels(std::size_t n, u32 seed) {
  std::vector<u16> p(n);
  u32 s = seed;
  for (u16& v : p) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<u16>(s >> 16);
  }
  return p;
}

int main() {
  hd_upload_store store;
  hd_store_init(&store);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "upload") {
      unsigned x, y, w, h, seed;
      in >> x >> y >> w >> h >> seed;
      const std::vector<u16> px = seeded_pixels(std::size_t{w} * h, seed);
      u32 crc = 0;
      if (hd_store_note_upload(&store, static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(w),
                               static_cast<u16>(h), px.data(), px.size(), &crc))
        std::printf("ok %u\n", crc);
      else
        std::printf("refused\n");
    } else if (op == "write") {
      unsigned x, y, w, h;
      in >> x >> y >> w >> h;
      hd_store_note_write(&store, static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(w),
                          static_cast<u16>(h));
    } else if (op == "dump") {
      u8* data = nullptr;
      std::size_t size = 0;
      if (!hd_store_serialize(&store, &data, &size)) {
        std::printf("-\n");
        continue;
      }
      for (std::size_t i = 0; i < size; ++i) std::printf("%02x", data[i]);
      std::printf("\n");
      std::free(data);
    } else if (op == "digest") {
      std::vector<u64> keys;
      unsigned long long k;
      while (in >> k) keys.push_back(k);
      std::printf("%u\n", hd_pack_digest_of(keys));
    } else if (op == "name") {
      unsigned long long v[13];
      for (auto& x : v) in >> x;
      hd_texture_name n;
      n.kind = static_cast<u8>(v[0]);
      n.mode = static_cast<u8>(v[1]);
      n.semi_transparent = static_cast<u8>(v[2]);
      n.texture_hash = v[3];
      n.palette_hash = v[4];
      n.source_width = static_cast<u16>(v[5]);
      n.source_height = static_cast<u16>(v[6]);
      n.x = static_cast<u16>(v[7]);
      n.y = static_cast<u16>(v[8]);
      n.width = static_cast<u16>(v[9]);
      n.height = static_cast<u16>(v[10]);
      n.palette_min = static_cast<u8>(v[11]);
      n.palette_max = static_cast<u8>(v[12]);
      char buffer[HD_NAME_CAPACITY];
      std::printf("%s\n", texture_dump_name(&n, buffer, sizeof buffer) ? buffer : "-");
    } else if (op == "parse") {
      std::string text;
      in >> text;
      hd_texture_name n;
      std::printf("%s\n", hd_dump_name_parse(text.c_str(), &n) ? hd_texture_name_key(&n).c_str() : "-");
    }
    std::fflush(stdout);
  }
  return 0;
}
