// Software rasteriser throughput at 1x: megapixels per second per primitive
// kind, and the ratio to the console's own rate (one pixel per GPU clock,
// 53.693175 MHz). Primitives go through GP0, so the figures include the
// command FIFO, the executor and the renderer dispatch.
// With the argument "wide": per kind, the ratio with the 256-bit row loops
// off and on, from alternating short runs (both forms see the same load).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_ports.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "platform/host_clock.h"

static constexpr double CONSOLE_PIXELS_PER_SECOND = 53.693175e6;

static u32 vtx(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

struct kind {
  const char* name;
  std::vector<u32> words;  // one primitive
  double pixels;           // pixels it covers
};

static void feed(const std::vector<u32>& w) {
  for (u32 x : w) gpu_gp0_write(x);
}

// Pixels per second of one run of at least ns nanoseconds.
static double run_once(const kind& k, u64 ns = 100000000ull) {
  u64 prims = 0;
  const u64 t0 = plat_monotonic_ns();
  u64 t1 = t0;
  while (t1 - t0 < ns) {
    for (int i = 0; i < 50; i++) feed(k.words);
    prims += 50;
    t1 = plat_monotonic_ns();
  }
  return k.pixels * (double)prims / ((double)(t1 - t0) * 1e-9);
}

// Median and fastest ratio to the console of each side of 25 alternating
// 20 ms runs with the 256-bit row loops off and on.
static void run_wide(const kind& k) {
  std::vector<double> side[2];
  for (int rep = 0; rep < 25; rep++)
    for (int on = 0; on < 2; on++) {
      soft_set_vector256(on);
      for (int i = 0; i < 5; i++) feed(k.words);
      side[on].push_back(run_once(k, 20000000ull) / CONSOLE_PIXELS_PER_SECOND);
    }
  for (auto& v : side) std::sort(v.begin(), v.end());
  std::printf("%-28s %9.2fx %9.2fx %9.2fx %9.2fx\n", k.name, side[0][12], side[0][24], side[1][12],
              side[1][24]);
}

// Median and fastest of seven runs (the fastest is the one least disturbed
// by other load on a shared machine).
static void run(const kind& k, double* median, double* best) {
  for (int i = 0; i < 20; i++) feed(k.words);
  double r[7];
  for (double& x : r) x = run_once(k);
  std::sort(r, r + 7);
  *median = r[3];
  *best = r[6];
}

int main(int argc, char** argv) {
  app_install_ports();  // the GPU reaches the widescreen engine as in a run
  renderer_select(RENDERER_SOFTWARE);
  soft_set_scale(1);
  gpu_test_reset();
  for (u32 w : {0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u}) gpu_gp0_write(w);
  // Textures: 4-bit at (64,0) with a palette at (0,480), 8-bit at (128,0)
  // with a palette at (0,481), 15-bit at (192,0); no texel is 0.
  for (int y = 0; y < 256; y++)
    for (int x = 64; x < 448; x++) gpu_vram.px[y][x] = (u16)(0x1111 + x * 7 + y * 13) | 0x0421;
  for (int i = 0; i < 256; i++) {
    gpu_vram.px[480][i] = (u16)(0x0421 + i * 3);
    gpu_vram.px[481][i] = (u16)(0x0842 + i * 5);
  }
  const u32 clut4 = 480u << 22, clut8 = 481u << 22;
  auto page = [](u32 depth) { return (u32)((depth == 0 ? 1 : depth == 1 ? 2 : 3) | (depth << 7)); };
  // 128 x 128 right triangles; the pixels each covers are counted below.
  // mode: the blend mode of semi-transparent commands.
  auto tex_tri = [&](u32 cmd, u32 depth, u32 clut, u32 mode = 0) {
    return std::vector<u32>{cmd, vtx(100, 100), clut | 0, vtx(228, 100),
                            ((page(depth) | (mode << 5)) << 16) | 127, vtx(100, 228), (127u << 8)};
  };
  auto tex_shaded_tri = [&](u32 depth, u32 clut) {
    return std::vector<u32>{0x34FF2020u, vtx(100, 100), clut | 0, 0x20FF20u, vtx(228, 100),
                            (page(depth) << 16) | 127, 0x2020FFu, vtx(100, 228), (127u << 8)};
  };
  // The primitive drawn with the check-mask bit on (no pixel has its mask
  // bit, so all are drawn).
  auto masked = [](std::vector<u32> w) {
    w.insert(w.begin(), 0xE6000002u);
    w.push_back(0xE6000000u);
    return w;
  };
  std::vector<kind> kinds = {
      {"flat triangle", {0x20808080u, vtx(100, 100), vtx(228, 100), vtx(100, 228)}, 0},
      {"shaded triangle",
       {0x30FF0000u, vtx(100, 100), 0x00FF00u, vtx(228, 100), 0x0000FFu, vtx(100, 228)}, 0},
      {"textured 4-bit raw", tex_tri(0x25000000u, 0, clut4), 0},
      {"textured 4-bit modulated", tex_tri(0x24606060u, 0, clut4), 0},
      {"textured 8-bit raw", tex_tri(0x25000000u, 1, clut8), 0},
      {"textured 8-bit modulated", tex_tri(0x24606060u, 1, clut8), 0},
      {"textured 15-bit raw", tex_tri(0x25000000u, 2, 0), 0},
      {"textured 15-bit modulated", tex_tri(0x24606060u, 2, 0), 0},
      {"textured 4-bit shaded", tex_shaded_tri(0, clut4), 0},
      {"textured 8-bit shaded", tex_shaded_tri(1, clut8), 0},
      {"textured 15-bit shaded", tex_shaded_tri(2, 0), 0},
      {"semi textured 8-bit mode 0", tex_tri(0x26606060u, 1, clut8, 0), 0},
      {"semi textured 8-bit mode 1", tex_tri(0x26606060u, 1, clut8, 1), 0},
      {"semi textured 8-bit mode 2", tex_tri(0x26606060u, 1, clut8, 2), 0},
      {"semi textured 8-bit mode 3", tex_tri(0x26606060u, 1, clut8, 3), 0},
      {"masked textured 15-bit", masked(tex_tri(0x24606060u, 2, 0)), 0},
      {"masked shaded triangle",
       masked({0x30FF0000u, vtx(100, 100), 0x00FF00u, vtx(228, 100), 0x0000FFu, vtx(100, 228)}), 0},
      {"shaded line 320", {0x50FF0000u, vtx(100, 400), 0x0000FFu, vtx(420, 460)}, 320},
      {"sprite 64x64 (8-bit)", {0x64808080u, vtx(300, 300), clut8, (64u << 16) | 64u}, 64 * 64},
      {"fill 256x128", {0x02404040u, vtx(512, 256), (128u << 16) | 256u}, 256 * 128},
  };
  // Count the covered pixels of each triangle once by drawing it on black.
  for (kind& k : kinds) {
    if (k.pixels) continue;
    std::vector<u16> before(&gpu_vram.px[100][0], &gpu_vram.px[100][0] + 1024 * 130);
    for (int y = 100; y < 230; y++)
      for (int x = 100; x < 230; x++) gpu_vram.px[y][x] = 0;
    feed(k.words);
    int n = 0;
    for (int y = 100; y < 230; y++)
      for (int x = 100; x < 230; x++) n += gpu_vram.px[y][x] != 0;
    k.pixels = n;
    std::copy(before.begin(), before.end(), &gpu_vram.px[100][0]);
  }
  gpu_gp0_write(0xE1000000u | page(1));  // sprites take the state's page
  if (argc > 1 && std::strcmp(argv[1], "wide") == 0) {
    if (!soft_set_vector256(1)) {
      std::printf("this host has no 256-bit vector instructions\n");
      return 0;
    }
    std::printf("%-28s %10s %10s %10s %10s\n", "kind (1x), x console", "128 med", "128 best", "256 med",
                "256 best");
    for (const kind& k : kinds) run_wide(k);
    return 0;
  }
  std::printf("%-28s %7s %10s %10s %10s %10s\n", "kind (1x)", "pixels", "Mpx/s med",
              "x console", "Mpx/s best", "x console");
  for (const kind& k : kinds) {
    double median, best;
    run(k, &median, &best);
    std::printf("%-28s %7.0f %10.1f %9.2fx %10.1f %9.2fx\n", k.name, k.pixels, median / 1e6,
                median / CONSOLE_PIXELS_PER_SECOND, best / 1e6, best / CONSOLE_PIXELS_PER_SECOND);
  }
  return 0;
}
