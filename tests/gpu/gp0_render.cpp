// Feeds a GP0 word fixture through GP0 from a cleared VRAM (software
// backend, scale 1, no filtering, widescreen off) and writes the whole
// 1024x512x16 VRAM, little-endian, to a file.
//
// Fixture format: one hex word per line; '#' starts a comment; blank lines
// are ignored. A line "GP1 <hex>" writes the word to GP1 instead.
#include <cstdio>
#include <cstring>
#include <string>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gp0_render FIXTURE OUT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "r");
  if (!in) {
    std::fprintf(stderr, "gp0_render: cannot open %s\n", argv[1]);
    return 1;
  }
  renderer_select(RENDERER_SOFTWARE);
  soft_set_scale(1);
  soft_set_texture_filter(0);
  gpu_test_reset();
  char line[256];
  int line_no = 0;
  while (std::fgets(line, sizeof line, in)) {
    line_no++;
    if (char* hash = std::strchr(line, '#')) *hash = '\0';
    char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0' || *p == '\n' || *p == '\r') continue;
    bool gp1 = false;
    if (std::strncmp(p, "GP1", 3) == 0) {
      gp1 = true;
      p += 3;
    }
    char* end = nullptr;
    const unsigned long w = std::strtoul(p, &end, 16);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) end++;
    if (end == p || (end && *end != '\0')) {
      std::fprintf(stderr, "gp0_render: %s:%d: not a hex word\n", argv[1], line_no);
      std::fclose(in);
      return 1;
    }
    if (gp1)
      gpu_gp1_write((u32)w);
    else
      gpu_gp0_write((u32)w);
  }
  std::fclose(in);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(&gpu_vram, sizeof gpu_vram, 1, out) != 1) {
    std::fprintf(stderr, "gp0_render: cannot write %s\n", argv[2]);
    if (out) std::fclose(out);
    return 1;
  }
  std::fclose(out);
  return 0;
}
