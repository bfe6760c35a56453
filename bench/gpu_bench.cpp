// Software rasteriser throughput at 1x: megapixels per second per primitive
// kind, and the ratio to the console's own rate (one pixel per GPU clock,
// 53.693175 MHz). Primitives go through GP0, so the figures include the
// command FIFO, the executor and the renderer dispatch. The whole-VRAM copy
// (1024 x 512, one row down, so every row moves) runs at 1x and at internal
// scale 3, where every pixel moves its 3 x 3 block of the scaled shadow too
// (its rate is still counted in VRAM pixels).
// With the argument "wide": per kind, the ratio with the 256-bit row loops
// off and on, from alternating short runs (both forms see the same load).
//
// "demo frame": one frame of the demo's own GP0 stream (a mixed scene). The
// bench runs the demo headless once (the harness of tests/demo) and, from
// the VBlank of its first picture to the next, records every GP0 word the
// CPU and the DMA send (by wrapping the two ports they go through) with
// VRAM, the GPU's state and the renderer's state at the start. Each replay
// puts those back and feeds the words (a run is as many replays as fill
// its time); the console's time for it is its
// pixels at one per clock: for each fill, polygon and rectangle the pixels
// it covers (counted by drawing it alone, flat and opaque, on black), for a
// line its points, for a transfer or a VRAM copy its area.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_ports.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "platform/host_clock.h"

#if defined(TW_DEMO_EXE)
#include "core/bus_io.h"
#include "demo_run.h"
#include "devices/dma_gpu_port.h"
#include "game_build.h"
#include "tests/support/scratch_dir.h"
#endif

static constexpr double CONSOLE_PIXELS_PER_SECOND = 53.693175e6;

static u32 vtx(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

struct kind {
  const char* name;
  std::vector<u32> words;  // one primitive
  double pixels;           // pixels it covers
  i32 scale = 1;           // the internal scale it runs at
};

static void feed(const std::vector<u32>& w) {
  for (u32 x : w) gpu_gp0_write(x);
}

// Pixels per second of one run of at least ns nanoseconds.
static double run_once(const kind& k, u64 ns) {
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

#if defined(TW_DEMO_EXE)
namespace demo_frame {

// The recorded frame: its GP0 words and what the GPU held when it began.
std::vector<u32> words;
std::vector<u16> vram;
gpu_core_state gpu_at;
soft_raster_state soft_at;
bool recording = false, recorded = false;

void (*bus_gp0)(u32) = nullptr;
void (*dma_gp0)(u32, u32) = nullptr;
dma_gpu_port port;
const dma_gpu_port* port_before = nullptr;

void bus_tap(u32 w) {
  words.push_back(w);
  bus_gp0(w);
}
void dma_tap(u32 a, u32 w) {
  words.push_back(w);
  dma_gp0(a, w);
}

// Each VBlank of the run: the recording starts at the first picture's
// VBlank and ends at the next.
void on_vblank() {
  const u64 v = demo_run::console_vblank();
  if (!recording && !recorded && v == demo_run::k_shots[0]) {
    vram.assign(&gpu_vram.px[0][0], &gpu_vram.px[0][0] + 1024 * 512);
    gpu_at = gpu;
    soft_at = soft_state;
    soft_at.wide_bound = nullptr;  // the demo runs without native-wide buffers
    soft_at.wide_width = 0;
    bus_gp0 = bus_io_devices.gpu_gp0_write;
    bus_io_devices.gpu_gp0_write = bus_tap;
    port_before = &dma_gpu();
    port = *port_before;
    dma_gp0 = port.gp0_write;
    port.gp0_write = dma_tap;
    dma_set_gpu_port(&port);
    recording = true;
  } else if (recording && v > demo_run::k_shots[0]) {
    bus_io_devices.gpu_gp0_write = bus_gp0;
    dma_set_gpu_port(port_before);
    recording = false;
    recorded = true;
  }
}

void restore() {
  std::copy(vram.begin(), vram.end(), &gpu_vram.px[0][0]);
  gpu = gpu_at;
  soft_state = soft_at;
}

u32 area_of(u32 wh) {
  return ((((wh & 0xFFFF) - 1) & 0x3FF) + 1u) * ((((wh >> 16) - 1) & 0x1FF) + 1u);
}

// Pixels of VRAM that are not 0.
double lit_pixels() {
  double n = 0;
  for (int y = 0; y < 512; y++)
    for (int x = 0; x < 1024; x++) n += gpu_vram.px[y][x] != 0;
  return n;
}

// The pixels the frame's commands cover (see the header comment).
double pixels() {
  restore();
  double total = 0;
  auto covered = [&](const std::vector<u32>& flat) {
    for (auto& row : gpu_vram.px) std::fill(std::begin(row), std::end(row), (u16)0);
    feed(flat);
    total += lit_pixels();
  };
  size_t i = 0;
  const size_t n = words.size();
  auto at = [&](size_t k) { return k < n ? words[k] : 0u; };
  while (i < n) {
    const u32 w = words[i], op = w >> 24;
    if (op == 0x02) {
      covered({0x02FFFFFFu, at(i + 1), at(i + 2)});
      i += 3;
    } else if (op >= 0x20 && op < 0x40) {
      const bool tex = op & 0x04, quad = op & 0x08, shaded = op & 0x10;
      std::vector<u32> flat{(quad ? 0x28FFFFFFu : 0x20FFFFFFu)};
      size_t k = i + 1;
      for (int v = 0; v < (quad ? 4 : 3); v++) {
        if (shaded && v > 0) k++;
        flat.push_back(at(k++));
        if (tex) k++;
      }
      covered(flat);
      i = k;
    } else if (op >= 0x40 && op < 0x60) {
      // Points of each segment: max(|dx|, |dy|). A polyline ends at the
      // end marker in a vertex slot (flat) or colour slot (shaded) after
      // its second vertex.
      const bool shaded = op & 0x10, poly = op & 0x08;
      auto vx = [](u32 v) { return (i32)((v & 0x7FF) ^ 0x400) - 0x400; };
      auto vy = [](u32 v) { return (i32)(((v >> 16) & 0x7FF) ^ 0x400) - 0x400; };
      size_t k = i + 1;
      u32 prev = at(k++);
      for (int count = 1; k < n; count++) {
        if (poly && count >= 2 && (at(k) & 0xF000F000u) == 0x50005000u) {
          k++;
          break;
        }
        if (shaded) k++;
        const u32 next = at(k++);
        const i32 dx = std::abs(vx(next) - vx(prev)), dy = std::abs(vy(next) - vy(prev));
        if (dx <= 1023 && dy <= 511) total += std::max(dx, dy);
        prev = next;
        if (!poly) break;
      }
      i = k;
    } else if (op >= 0x60 && op < 0x80) {
      const bool tex = op & 0x04;
      const u32 size = (op >> 3) & 3;
      const u32 fixed[4] = {0, 0x00010001u, 0x00080008u, 0x00100010u};
      size_t k = i + 2 + (tex ? 1 : 0);
      const u32 wh = size == 0 ? at(k++) : fixed[size];
      covered({0x60FFFFFFu, at(i + 1), wh});
      i = k;
    } else if (op >= 0x80 && op < 0xA0) {
      total += area_of(at(i + 3));
      i += 4;
    } else if (op >= 0xA0 && op < 0xC0) {
      const u32 area = area_of(at(i + 2));
      total += area;
      i += 3 + (area + 1) / 2;
    } else if (op == 0xE6) {
      gpu_gp0_write(0xE6000000u);  // no mask test while counting
      i++;
    } else if (op >= 0xE1 && op <= 0xE5) {
      gpu_gp0_write(w);
      i++;
    } else {
      const u32 c = gp0_command_word_count(op);
      i += c == 0 || c == GP0_POLYLINE_WORDS ? 1 : c;
    }
  }
  return total;
}

// Records the frame; false when the demo did not run.
bool record() {
  tw_test::scratch_dir cards("gpu_bench");
  demo_run::g_after_pump = on_vblank;
  const demo_run::result r =
      demo_run::run(TW_DEMO_EXE, game_build_table(), cards.path(), TW_DEMO_DISC_DIR "/demo.cue");
  demo_run::g_after_pump = nullptr;
  return r.finished && recorded && !words.empty();
}

// Replays of the frame per second, from replays until their drawing time
// (the restores between them not counted) reaches ns nanoseconds.
double run_once(u64 ns) {
  u64 spent = 0, replays = 0;
  while (spent < ns) {
    restore();
    const u64 t0 = plat_monotonic_ns();
    for (u32 w : words) gpu_gp0_write(w);
    spent += plat_monotonic_ns() - t0;
    replays++;
  }
  return (double)replays / ((double)spent * 1e-9);
}

}  // namespace demo_frame
#endif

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

// Each kind's runs are taken round by round: every round runs each kind
// once for RUN_NS, so that a stretch of other load on a shared machine
// falls on a few runs of every kind rather than on all the runs of one.
// A kind's figures are the median and the fastest of its runs (the fastest
// is the one least disturbed).
constexpr int ROUNDS = 15;
constexpr u64 RUN_NS = 50000000ull;

static void median_and_best(std::vector<double> r, double* median, double* best) {
  std::sort(r.begin(), r.end());
  *median = r[r.size() / 2];
  *best = r.back();
}

int main(int argc, char** argv) {
  // With the argument "only" and a text: the kinds whose name holds it.
  const char* only = argc > 2 && std::strcmp(argv[1], "only") == 0 ? argv[2] : nullptr;
#if defined(TW_DEMO_EXE)
  const bool frame = !(argc > 1 && std::strcmp(argv[1], "wide") == 0) && (!only || std::strstr("demo frame", only));
  const bool frame_recorded = frame && demo_frame::record();
#endif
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
      {"copy 1024x512", {0x80000000u, vtx(0, 0), vtx(0, 1), (512u << 16) | 1024u}, 1024 * 512},
      {"copy 1024x512 (3x)", {0x80000000u, vtx(0, 0), vtx(0, 1), (512u << 16) | 1024u}, 1024 * 512, 3},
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
    for (const kind& k : kinds)
      if (k.scale == 1) run_wide(k);
    return 0;
  }
  std::printf("%-28s %7s %10s %10s %10s %10s\n", "kind (1x unless named)", "pixels", "Mpx/s med",
              "x console", "Mpx/s best", "x console");
  std::vector<const kind*> chosen;
  for (const kind& k : kinds)
    if (!only || std::strstr(k.name, only)) chosen.push_back(&k);
#if defined(TW_DEMO_EXE)
  if (frame && !frame_recorded) {
    std::printf("%-28s not recorded (the demo did not run)\n", "demo frame");
    return 1;
  }
#endif
  // Every run starts from the state set up above (the GPU's and the
  // renderer's state and VRAM), not from what the kind before it left.
  const gpu_core_state gpu_base = gpu;
  const soft_raster_state soft_base = soft_state;
  const std::vector<u16> vram_base(&gpu_vram.px[0][0], &gpu_vram.px[0][0] + 1024 * 512);
  auto from_base = [&] {
    gpu = gpu_base;
    soft_state = soft_base;
    std::copy(vram_base.begin(), vram_base.end(), &gpu_vram.px[0][0]);
  };
  std::vector<std::vector<double>> runs(chosen.size());
  for (int round = 0; round < ROUNDS; round++) {
    for (size_t i = 0; i < chosen.size(); i++) {
      from_base();
      // A scaled kind gets a fresh shadow (the base state has none) and
      // gives it back before the next kind.
      const i32 scale = chosen[i]->scale;
      if (scale != 1) soft_set_scale(scale);
      for (int w = 0; w < 5; w++) feed(chosen[i]->words);
      runs[i].push_back(run_once(*chosen[i], RUN_NS));
      if (scale != 1) soft_set_scale(1);
    }
  }
#if defined(TW_DEMO_EXE)
  // The frame's runs come after the kinds' (counting its pixels and each
  // replay put the demo's state in place).
  const double frame_px = frame ? demo_frame::pixels() : 0;
  std::vector<double> frame_runs;
  for (int round = 0; frame && round < ROUNDS; round++) frame_runs.push_back(demo_frame::run_once(RUN_NS) * frame_px);
#endif
  for (size_t i = 0; i < chosen.size(); i++) {
    double median, best;
    median_and_best(runs[i], &median, &best);
    std::printf("%-28s %7.0f %10.1f %9.2fx %10.1f %9.2fx\n", chosen[i]->name, chosen[i]->pixels, median / 1e6,
                median / CONSOLE_PIXELS_PER_SECOND, best / 1e6, best / CONSOLE_PIXELS_PER_SECOND);
  }
#if defined(TW_DEMO_EXE)
  if (frame) {
    double median, best;
    median_and_best(frame_runs, &median, &best);
    std::printf("%-28s %7.0f %10.1f %9.2fx %10.1f %9.2fx  (%zu GP0 words)\n", "demo frame", frame_px, median / 1e6,
                median / CONSOLE_PIXELS_PER_SECOND, best / 1e6, best / CONSOLE_PIXELS_PER_SECOND,
                demo_frame::words.size());
  }
#endif
  return 0;
}
