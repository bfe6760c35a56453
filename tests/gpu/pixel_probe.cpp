// Probe of the software rasteriser's pixel rules for the Python model
// (pixel_model_test.py): reads one case per line on standard input and
// prints one hex result per line.
//
//   V seed                     fill VRAM with the model's hash of the seed
//   T px py back texpage clut_x clut_y u v win semi mode setm checkm r g b raw
//   F px py back color semi mode setm checkm
//   S texpage clut_x clut_y win ubits vbits umin umax vmin vmax
//   B back front mode
#include <cstdio>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"

static u16 hash_pixel(u32 x, u32 y, u32 seed) {
  u32 h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (seed * 0xC2B2AE3Du);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  if (((h >> 16) & 7) == 0) return 0;
  return (u16)h;
}

int main() {
  soft_init(&gpu_vram);
  char line[512];
  u32 seed = 0;
  while (std::fgets(line, sizeof line, stdin)) {
    unsigned a[20] = {};
    if (line[0] == 'V' && std::sscanf(line + 1, "%u", &seed) == 1) {
      for (u32 y = 0; y < 512; y++)
        for (u32 x = 0; x < 1024; x++) gpu_vram.px[y][x] = hash_pixel(x, y, seed);
      continue;
    }
    if (line[0] == 'B' && std::sscanf(line + 1, "%x %x %u", &a[0], &a[1], &a[2]) == 3) {
      std::printf("%04x\n", soft_blend((u16)a[0], (u16)a[1], (i32)a[2]));
      continue;
    }
    if (line[0] == 'T' && std::sscanf(line + 1, "%u %u %x %x %u %u %u %u %x %u %u %u %u %u %u %u %u",
                                      &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7],
                                      &a[8], &a[9], &a[10], &a[11], &a[12], &a[13], &a[14],
                                      &a[15], &a[16]) == 17) {
      const u16 saved = gpu_vram.px[a[1]][a[0]];
      gpu_vram.px[a[1]][a[0]] = (u16)a[2];
      soft_set_draw_area(0, 0, 1023, 511);
      soft_set_texture_window(a[8]);
      soft_set_blend_mode((i32)a[9], (i32)a[10]);
      soft_set_mask_bits((i32)a[11], (i32)a[12]);
      soft_set_texture_modulation((i32)a[13], (i32)a[14], (i32)a[15], (i32)a[16]);
      soft_draw_textured_rect((i32)a[0], (i32)a[1], 1, 1, (i32)a[6], (i32)a[7], (i32)a[4],
                              (i32)a[5], (i32)a[3]);
      std::printf("%04x\n", gpu_vram.px[a[1]][a[0]]);
      gpu_vram.px[a[1]][a[0]] = saved;
      continue;
    }
    if (line[0] == 'F' && std::sscanf(line + 1, "%u %u %x %x %u %u %u %u", &a[0], &a[1], &a[2],
                                      &a[3], &a[4], &a[5], &a[6], &a[7]) == 8) {
      const u16 saved = gpu_vram.px[a[1]][a[0]];
      gpu_vram.px[a[1]][a[0]] = (u16)a[2];
      soft_set_draw_area(0, 0, 1023, 511);
      soft_set_blend_mode((i32)a[4], (i32)a[5]);
      soft_set_mask_bits((i32)a[6], (i32)a[7]);
      soft_draw_flat_rect((i32)a[0], (i32)a[1], 1, 1, (u16)a[3]);
      std::printf("%04x\n", gpu_vram.px[a[1]][a[0]]);
      gpu_vram.px[a[1]][a[0]] = saved;
      continue;
    }
    if (line[0] == 'S' && std::sscanf(line + 1, "%x %u %u %x %x %x %u %u %u %u", &a[0], &a[1],
                                      &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8],
                                      &a[9]) == 10) {
      float u, v;
      std::memcpy(&u, &a[4], 4);
      std::memcpy(&v, &a[5], 4);
      soft_set_texture_window(a[3]);
      soft_state.uv_min_u = (i32)a[6];
      soft_state.uv_max_u = (i32)a[7];
      soft_state.uv_min_v = (i32)a[8];
      soft_state.uv_max_v = (i32)a[9];
      std::printf("%04x\n", soft_sample_filtered(u, v, (i32)a[0], (i32)a[1], (i32)a[2]));
      continue;
    }
    std::printf("bad line\n");
  }
  return 0;
}
