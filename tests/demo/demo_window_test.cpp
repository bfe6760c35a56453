// The demo in a window, through the frame loop: under an X server
// (xvfb-run) the software renderer's pictures go through the present route
// to the 2D renderer. The run must end with every check passed; at the
// three golden VBlanks the picture the route hands to the window must equal
// the displayed picture the headless harness takes there; an X screenshot
// of the window (xwd) mid-run must show a presented picture scaled 2x into
// the 640 x 480 window, and so must the present shots (PNG) taken at the
// golden VBlanks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_run.h"
#include "picture_compare.h"
#include "diag/recorders.h"
#include "frontend/frame_body.h"
#include "frontend/frame_callback.h"
#include "gl/present/present_shot_handoff.h"
#include "frontend/frame_state.h"
#include "frontend/present_route.h"
#include "frontend/window_cadence.h"
#include "diag/png_writer.h"
#include "config/startup_flags.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_batch.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gl/gl_startup.h"
#include "gl/present/present_gl.h"
#include "gl/present/present_shots.h"
#include "gpu/gpu_vblank.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"
#include "tests/support/scratch_dir.h"
#include TW_DEMO_GAME_HEADER

namespace {

const char* const k_title = "tarnwick demo window test";
constexpr u32 k_xwd_vblank = 150;

struct presented {
  u64 vblank;
  std::vector<u32> pixels;
  i32 w, h;
};
std::vector<presented> g_golden_frames;  // at the golden VBlanks
std::vector<presented> g_recent;         // the last few presents
std::vector<presented> g_candidates;     // those before the X screenshot
std::string g_xwd_path;
bool g_xwd_taken = false;
int g_xwd_rc = -1;

void observe(const u32* px, i32 w, i32 h) {
  presented p{vblank_paced_raises, std::vector<u32>(px, px + static_cast<size_t>(w) * h), w, h};
  for (u32 v : demo_run::k_shots)
    if (p.vblank == v) {
      g_golden_frames.push_back(p);
      // This present's finish writes what the window then shows.
      present_shot_request(("golden_" + std::to_string(v) + ".png").c_str());
    }
  if (p.vblank == k_xwd_vblank && !g_xwd_taken) {
    // This frame is not shown yet: the window holds one of the last few.
    g_xwd_taken = true;
    const std::string cmd = std::string("xwd -silent -name '") + k_title + "' -out " + g_xwd_path;
    g_xwd_rc = std::system(cmd.c_str());
    g_candidates = g_recent;
  }
  g_recent.push_back(p);
  if (g_recent.size() > 4) g_recent.erase(g_recent.begin());
}

u32 be32(const std::vector<u8>& b, size_t at) {
  return static_cast<u32>(b[at]) << 24 | static_cast<u32>(b[at + 1]) << 16 | static_cast<u32>(b[at + 2]) << 8 | b[at + 3];
}

// The window's pixels from an XWD file (ZPixmap, 24 or 32 bits per pixel).
bool xwd_read(const std::string& path, i32* w, i32* h, std::vector<u32>* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<u8> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 100) return false;
  const u32 header = be32(b, 0), format = be32(b, 8), width = be32(b, 16), height = be32(b, 20);
  const u32 byte_order = be32(b, 28), bpp = be32(b, 44), line = be32(b, 48), ncolors = be32(b, 76);
  if (format != 2 || (bpp != 32 && bpp != 24)) return false;
  const size_t at = header + static_cast<size_t>(ncolors) * 12;
  if (b.size() < at + static_cast<size_t>(line) * height) return false;
  out->assign(static_cast<size_t>(width) * height, 0);
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const u8* p = b.data() + at + static_cast<size_t>(y) * line + x * (bpp / 8);
      const u32 v = byte_order == 0 ? (p[0] | p[1] << 8 | p[2] << 16) : (p[bpp / 8 - 1] | p[bpp / 8 - 2] << 8 | p[bpp / 8 - 3] << 16);
      (*out)[static_cast<size_t>(y) * width + x] = v & 0xFFFFFFu;
    }
  *w = static_cast<i32>(width);
  *h = static_cast<i32>(height);
  return true;
}

// The pixels (0xRRGGBB) of a PNG of the program's writer: stored deflate
// blocks, filter 0 on every row.
bool png_read_stored(const std::string& path, i32* w, i32* h, std::vector<u32>* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<u8> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 8) return false;
  std::vector<u8> z;
  for (size_t at = 8; at + 12 <= b.size();) {
    const u32 len = be32(b, at);
    if (at + 12 + len > b.size()) return false;
    if (std::memcmp(&b[at + 4], "IHDR", 4) == 0) {
      *w = static_cast<i32>(be32(b, at + 8));
      *h = static_cast<i32>(be32(b, at + 12));
    }
    if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) z.insert(z.end(), b.begin() + at + 8, b.begin() + at + 8 + len);
    at += 12 + len;
  }
  std::vector<u8> raw;
  for (size_t at = 2; at + 5 <= z.size();) {
    const size_t n = z[at + 1] | z[at + 2] << 8;
    raw.insert(raw.end(), z.begin() + at + 5, z.begin() + at + 5 + n);
    const bool last = (z[at] & 1) != 0;
    at += 5 + n;
    if (last) break;
  }
  const size_t row = static_cast<size_t>(*w) * 3 + 1;
  if (*w <= 0 || *h <= 0 || raw.size() != row * static_cast<size_t>(*h)) return false;
  out->assign(static_cast<size_t>(*w) * *h, 0);
  for (i32 y = 0; y < *h; ++y)
    for (i32 x = 0; x < *w; ++x) {
      const u8* p = raw.data() + y * row + 1 + x * 3;
      (*out)[static_cast<size_t>(y) * *w + x] = static_cast<u32>(p[0]) << 16 | p[1] << 8 | p[2];
    }
  return true;
}

// Count of window pixels that differ from the picture doubled.
size_t doubled_mismatches(const std::vector<u32>& win, const presented& p) {
  size_t bad = 0;
  for (i32 y = 0; y < 2 * p.h; ++y)
    for (i32 x = 0; x < 2 * p.w; ++x)
      bad += win[static_cast<size_t>(y) * 640 + x] != (p.pixels[static_cast<size_t>(y / 2) * p.w + x / 2] & 0xFFFFFFu);
  return bad;
}

TEST(demo_window, runs_windowed_to_its_end_and_shows_the_headless_pictures) {
  // ctest runs this case only under the X server xvfb-run starts for it.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
  tw_test::scratch_dir dir("demo_window");
  g_xwd_path = (dir.path() / "window.xwd").string();
  ASSERT_TRUE(host_sdl_init_video(false)) << host_sdl_error();
  host_window* window = host_window_create(k_title, 640, 480, 0);
  ASSERT_NE(window, nullptr) << host_sdl_error();
  host_renderer* renderer = present_renderer_create(window, 1);
  ASSERT_NE(renderer, nullptr) << host_sdl_error();
  window_attach(window, renderer);
  startup_headless = false;
  frame_settings.headless = false;
  present_settings.smooth = false;  // nearest: the window holds exact doubles
  present_sync_host_refresh(1, 1);
  present_shot_set_folder((dir.path() / "screenshots").string());
  present_set_observer(observe);
  gpu_set_frame_callback(frame_callback);

  const u64 t0 = plat_monotonic_ns();
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, &TW_DEMO_GAME_TABLE, dir.path(), TW_DEMO_DISC_DIR "/demo.cue");
  const double seconds = (plat_monotonic_ns() - t0) * 1e-9;
  gpu_set_frame_callback(nullptr);
  present_set_observer(nullptr);
  present_shot_set_folder("screenshots");
  window_attach(nullptr, nullptr);
  host_renderer_destroy(renderer);
  host_window_destroy(window);
  host_sdl_quit();

  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.block[2], demo_run::k_checks);
  EXPECT_EQ(r.block[3], (1u << demo_run::k_checks) - 1) << "every check passed";
  EXPECT_GT(seconds, r.vblanks / 59.94 * 0.9) << "the run is paced to the console's rate";

  // The pictures handed to the window at the golden VBlanks.
  ASSERT_EQ(g_golden_frames.size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    const presented& p = g_golden_frames[i];
    SCOPED_TRACE(testing::Message() << "VBlank " << p.vblank);
    ASSERT_EQ(p.w, static_cast<i32>(demo_run::k_width));
    ASSERT_EQ(p.h, static_cast<i32>(demo_run::k_height));
    EXPECT_EQ(p.pixels, r.shots[i].display);
  }

  // The present shots at the golden VBlanks: the headless picture doubled.
  for (u32 i = 0; i < 3; ++i) {
    const std::string png = (dir.path() / "screenshots" / ("golden_" + std::to_string(demo_run::k_shots[i]) + ".png")).string();
    SCOPED_TRACE(png);
    i32 sw = 0, sh = 0;
    std::vector<u32> shot;
    ASSERT_TRUE(png_read_stored(png, &sw, &sh, &shot));
    ASSERT_EQ(sw, 640);
    ASSERT_EQ(sh, 480);
    const presented headless{0, r.shots[i].display, static_cast<i32>(demo_run::k_width),
                             static_cast<i32>(demo_run::k_height)};
    EXPECT_EQ(doubled_mismatches(shot, headless), 0u);
  }

  // The X screenshot holds one of the pictures presented just before it.
  ASSERT_TRUE(g_xwd_taken);
  ASSERT_EQ(g_xwd_rc, 0) << "xwd failed";
  i32 w = 0, h = 0;
  std::vector<u32> win;
  ASSERT_TRUE(xwd_read(g_xwd_path, &w, &h, &win));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  size_t best = win.size();
  for (const presented& p : g_candidates) best = std::min(best, doubled_mismatches(win, p));
  EXPECT_EQ(best, 0u) << "the window does not show a presented picture doubled";
  size_t lit = 0;
  for (u32 v : win) lit += v != 0;
  EXPECT_GT(lit, win.size() / 10) << "the window is mostly black";
}

// ---- the OpenGL renderer in the window ----

std::vector<u8> rgb_of(const std::vector<u32>& px) {
  std::vector<u8> out(px.size() * 3);
  for (size_t i = 0; i < px.size(); ++i) {
    out[3 * i] = static_cast<u8>(px[i] >> 16);
    out[3 * i + 1] = static_cast<u8>(px[i] >> 8);
    out[3 * i + 2] = static_cast<u8>(px[i]);
  }
  return out;
}

// The w x h shot box-filtered by f in each direction.
std::vector<u8> box_down(const std::vector<u32>& shot, i32 w, i32 f) {
  const i32 ow = w / f, oh = static_cast<i32>(shot.size()) / w / f;
  std::vector<u8> out(static_cast<size_t>(ow) * oh * 3);
  for (i32 y = 0; y < oh; ++y)
    for (i32 x = 0; x < ow; ++x)
      for (i32 c = 0; c < 3; ++c) {
        double sum = 0;
        for (i32 dy = 0; dy < f; ++dy)
          for (i32 dx = 0; dx < f; ++dx)
            sum += (shot[static_cast<size_t>(y * f + dy) * w + x * f + dx] >> (16 - 8 * c)) & 0xFF;
        out[(static_cast<size_t>(y) * ow + x) * 3 + c] = static_cast<u8>(std::lround(sum / (f * f)));
      }
  return out;
}

void write_pngs(const std::string& stem, const std::vector<u8>& expected, const std::vector<u8>& actual) {
  demo_picture::write_pngs(stem, expected, actual, demo_run::k_width, demo_run::k_height);
}

// The OpenGL surface's display area at the golden VBlanks (1x only), each
// pixel as its three 5-bit levels.
std::vector<u8> g_surface[3];
void read_surface(u32 index) {
  if (gl_rs.hr_scale != 1) return;
  const i32 w = demo_run::k_width, h = demo_run::k_height;
  gl_flush_batches(0, 0);
  gl_upload_dirty_rects();
  std::vector<u8> rgba(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glReadPixels(static_cast<i32>(gpu.display_area_x), static_cast<i32>(gpu.display_area_y), w, h, GL_RGBA,
               GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  std::vector<u8>& out = g_surface[index];
  out.assign(static_cast<size_t>(w) * h * 3, 0);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    for (int c = 0; c < 3; ++c) out[3 * i + c] = static_cast<u8>(rgba[4 * i + c] >> 3);
}

// Pixels of the OpenGL picture outside the drawing's triangle bound against
// the software picture: more than one level off in a channel, away from an
// edge of the software picture (differing pixels are counted and printed).
size_t outside_triangle_bound(const std::vector<u8>& soft, const std::vector<u8>& gl, size_t* differing) {
  const i32 w = demo_run::k_width, h = demo_run::k_height;
  const auto px = [&](const std::vector<u8>& v, i32 x, i32 y) {
    const size_t i = (static_cast<size_t>(y) * w + x) * 3;
    return (v[i] >> 3) | (v[i + 1] >> 3) << 5 | (v[i + 2] >> 3) << 10;
  };
  size_t outside = 0;
  *differing = 0;
  std::string where;
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      const int a = px(soft, x, y), b = px(gl, x, y);
      if (a == b) continue;
      if (++*differing <= 8) where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
      bool near = true;
      for (int c = 0; c < 15 && near; c += 5) near = std::abs(((a >> c) & 31) - ((b >> c) & 31)) <= 1;
      if (near) continue;
      bool edge = false;
      for (i32 dy = -1; dy <= 1 && !edge; ++dy)
        for (i32 dx = -1; dx <= 1 && !edge; ++dx) {
          const i32 nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < w && ny < h && px(soft, nx, ny) != a) edge = true;
        }
      outside += !edge;
    }
  std::printf("  %zu pixels differ from the software picture%s%s\n", *differing, *differing ? " at" : "",
              where.c_str());
  return outside;
}

// The demo in a window drawn by the OpenGL renderer at `scale` (the window
// is the picture at that scale), the CPU-authoritative dual raster keeping
// the software picture of the same frames; present shots at the golden
// frames (PSX_PRESENT_SHOT_AT). False with the reason when no GL window.
bool run_opengl_window(i32 scale, bool dual, const std::filesystem::path& dir, demo_run::result* r,
                       std::string* why) {
  if (!host_sdl_init_video(false)) {
    *why = host_sdl_error();
    return false;
  }
  host_gl_request_attributes();
  const i32 ww = static_cast<i32>(demo_run::k_width) * scale, wh = static_cast<i32>(demo_run::k_height) * scale;
  host_window* window = host_window_create(k_title, ww, wh, HOST_WINDOW_OPENGL);
  if (window == nullptr) {
    *why = host_sdl_error();
    host_sdl_quit();
    return false;
  }
  std::string at;
  for (u32 v : demo_run::k_shots) at += (at.empty() ? "" : ",") + std::to_string(v);
  setenv("PSX_PRESENT_SHOT_AT", at.c_str(), 1);
  present_shots_reset();
  window_attach(window, nullptr);
  startup_headless = false;
  frame_settings.headless = false;
  present_settings.smooth = false;
  present_sync_host_refresh(1, 1);
  present_shot_set_folder((dir / "screenshots").string());
  gl_rs.cpu_authoritative = dual ? 1 : 0;
  gl_renderer_request_scale(scale);
  bool ok = gl_renderer_create(window) == 1;
  if (ok) {
    present_gl_register();
    host_frame_count = 0;
    frame_body_reset();
    demo_run::g_renderer = RENDERER_OPENGL;
    demo_run::g_on_shot = read_surface;
    gpu_set_frame_callback(frame_callback);
    *r = demo_run::run(TW_DEMO_EXE, &TW_DEMO_GAME_TABLE, dir, TW_DEMO_DISC_DIR "/demo.cue");
    gpu_set_frame_callback(nullptr);
    demo_run::g_on_shot = nullptr;
    demo_run::g_renderer = RENDERER_SOFTWARE;
    present_gl_unregister();
  } else {
    *why = "no OpenGL renderer on the window";
  }
  gl_renderer_teardown();
  gl_rs.cpu_authoritative = 0;
  gl_renderer_request_scale(1);
  renderer_select(RENDERER_SOFTWARE);
  unsetenv("PSX_PRESENT_SHOT_AT");
  present_shots_reset();
  present_shot_set_folder("screenshots");
  window_attach(nullptr, nullptr);
  host_window_destroy(window);
  host_sdl_quit();
  return ok;
}

TEST(demo_window, opengl_present_shots_show_the_software_picture) {
  // ctest runs this case only under the X server xvfb-run starts for it.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
  for (i32 scale : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "internal scale " << scale);
    tw_test::scratch_dir dir("demo_window_gl");
    demo_run::result r;
    std::string why;
    if (!run_opengl_window(scale, true, dir.path(), &r, &why)) GTEST_SKIP() << why;
    ASSERT_TRUE(r.finished);
    for (u32 i = 0; i < 3; ++i) {
      const u32 v = demo_run::k_shots[i];
      const std::string png = (dir.path() / "screenshots" / ("frame_" + std::to_string(v) + ".png")).string();
      SCOPED_TRACE(png);
      i32 sw = 0, sh = 0;
      std::vector<u32> shot;
      ASSERT_TRUE(png_read_stored(png, &sw, &sh, &shot));
      ASSERT_EQ(sw, static_cast<i32>(demo_run::k_width) * scale);
      ASSERT_EQ(sh, static_cast<i32>(demo_run::k_height) * scale);
      const std::vector<u8> expected = rgb_of(r.shots[i].display);
      const std::vector<u8> actual = box_down(shot, sw, scale);
      if (scale == 1) {
        // The window shows the surface exactly (its 5-bit levels, which it
        // keeps in its own 8-bit basis), and the surface is the software
        // picture within the drawing's triangle bound.
        std::printf("VBlank %u at 1x:\n", v);
        ASSERT_EQ(g_surface[i].size(), actual.size());
        size_t not_shown = 0, differing = 0;
        for (size_t k = 0; k < actual.size(); ++k) not_shown += (actual[k] >> 3) != g_surface[i][k];
        const size_t outside = outside_triangle_bound(expected, actual, &differing);
        std::printf("  PSNR %.2f dB\n", demo_picture::psnr(expected, actual));
        if (not_shown != 0 || outside != 0) write_pngs("demo_window_gl_1x_" + std::to_string(v), expected, actual);
        EXPECT_EQ(not_shown, 0u) << "levels of the shot that are not the surface's";
        EXPECT_EQ(outside, 0u) << "pixels outside the triangle bound";
      } else {
        const double db = demo_picture::psnr(expected, actual);
        std::printf("VBlank %u at %dx, box-filtered: PSNR %.2f dB against the 1x picture\n", v, scale, db);
        if (db < demo_picture::k_scaled_psnr_db)
          write_pngs("demo_window_gl_" + std::to_string(scale) + "x_" + std::to_string(v),
                     expected, actual);
        EXPECT_GE(db, demo_picture::k_scaled_psnr_db);
      }
    }
  }
}

// With the GPU as the authority the CPU's reads of VRAM (transfers out,
// display reads) are read back from the surface between presents: every
// check of the demo passes.
TEST(demo_window, opengl_with_the_gpu_as_authority_passes_every_check) {
  // ctest runs this case only under the X server xvfb-run starts for it.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
  tw_test::scratch_dir dir("demo_window_gl_gpu");
  demo_run::result r;
  std::string why;
  if (!run_opengl_window(1, false, dir.path(), &r, &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(r.finished);
  for (u32 k = 0; k < demo_run::k_checks; ++k) EXPECT_TRUE((r.block[3] >> k) & 1u) << "check " << k << " failed";
}

// The pacer's clock and sleep, counted: a run that is not paced asks the
// pacer for neither.
u64 s_pacer_clock_reads = 0, s_pacer_sleeps = 0;
u64 counted_now_ns() {
  ++s_pacer_clock_reads;
  return plat_monotonic_ns();
}
void counted_sleep_ns(u64) { ++s_pacer_sleeps; }

TEST(demo_window, headless_frame_loop_counts_one_host_frame_per_vblank) {
  tw_test::scratch_dir dir("demo_headless_loop");
  startup_headless = true;
  frame_settings.headless = true;
  host_frame_count = 0;
  frame_body_reset();
  gpu_set_frame_callback(frame_callback);
  static const frame_pacer_ops counted = {counted_now_ns, counted_sleep_ns};
  frame_pacer_set_ops(&counted);
  frame_pace_wait_ns = 0;
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, &TW_DEMO_GAME_TABLE, dir.path(), TW_DEMO_DISC_DIR "/demo.cue");
  frame_pacer_set_ops(nullptr);
  gpu_set_frame_callback(nullptr);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.block[3], (1u << demo_run::k_checks) - 1) << "every check passed";
  EXPECT_EQ(host_frame_count, r.vblanks);
  EXPECT_EQ(frame_body_skipped, r.vblanks) << "every headless frame skips the present";
  EXPECT_EQ(frame_body_presents, 0u);
  EXPECT_EQ(s_pacer_clock_reads, 0u) << "headless runs are not paced";
  EXPECT_EQ(s_pacer_sleeps, 0u);
  EXPECT_EQ(frame_pace_wait_ns, 0u);
}

}  // namespace
