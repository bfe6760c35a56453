// The OpenGL renderer's and the presentation's run-time switches as the
// debug client sets them (post anti-aliasing, FMV chroma, texture LOD,
// accurate blending, texture filter, bloom, dithering, widescreen ablation,
// the wide fast path, texture-window batching), the temporal blending
// report, and the comparison of the GPU's VRAM surface with the CPU-side
// VRAM image. Nothing is written to the settings file.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "gl/gl_diag_rings.h"
#include "gl/draw/gl_direct.h"
#include "gl/gl_renderer.h"
#include "gl/gl_services.h"
#include "gl/gl_setting_commands.h"
#include "gl/gl_startup.h"
#include "gl/thread/gl_threads.h"
#include "gl/present/present_commands.h"
#include "gl/render_pass/render_pass_gl.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "present/interpolation.h"

using ull = unsigned long long;

void dbg_cmd_post_aa(i32 id, const char* line) {
  const i32 mode = dbg_arg_int(line, "mode", -1);
  gl_sync_named("post_aa");
  if (mode >= 0) gl_set_post_aa(mode);
  // Post-AA passes are neither counted nor timed.
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id, gl_post_aa_get(), 0ull,
                   0.0);
}

void dbg_cmd_fmv_chroma(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  if (on >= 0) gl_fmv_chroma(on);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_fmv_chroma_get(),
                   static_cast<ull>(fmv_chroma_stats()));
}

void dbg_cmd_texture_lod(i32 id, const char* line) {
  const i32 mode = dbg_arg_int(line, "mode", -1);
  const i32 aniso = dbg_arg_int(line, "aniso", -1);
  if (mode >= 0 || aniso >= 0)
    gl_texture_lod(mode >= 0 ? mode : gl_texture_lod_get(), aniso >= 0 ? aniso : gl_texture_aniso_get());
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_texture_lod_get(),
                   gl_texture_aniso_get());
}

void dbg_cmd_accurate_blending(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  if (on >= 0) gl_accurate_blending(on);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_accurate_blending_get());
}

void dbg_cmd_texture_filter(i32 id, const char* line) {
  const i32 mode = dbg_arg_int(line, "mode", -1);
  if (mode >= 0) renderer_set_texture_filter(mode);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, renderer_get_texture_filter());
}

// A decimal fraction after the key's colon, -1 when the key is absent.
static float fraction_arg(const char* line, const char* key) {
  char text[64];
  if (dbg_request_arg(line, key, text, sizeof text) == nullptr) return -1.0f;
  return std::strtof(text, nullptr);
}

void dbg_cmd_bloom(i32 id, const char* line) {
  bloom_debug_stats s{};
  bloom_debug(fraction_arg(line, "strength"), fraction_arg(line, "threshold"), dbg_arg_int(line, "time", -1), &s);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,\"us_mean\":%.1f,"
      "\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
      id, static_cast<double>(s.strength), static_cast<double>(s.threshold), static_cast<ull>(s.passes),
      static_cast<ull>(s.timed), s.us_mean, static_cast<ull>(s.gen_timed), s.gen_us_mean, static_cast<ull>(s.reused));
}

void dbg_cmd_dithering(i32 id, const char* line) {
  const i32 mode = dbg_arg_int(line, "mode", -1);
  if (mode >= 0) gl_dithering(mode);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_dithering_get());
}

void dbg_cmd_gl_ws_ablate(i32 id, const char* line) {
  const i32 mode = dbg_arg_int(line, "mode", -1);
  if (mode >= 0) set_ws_ablate(mode);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, ws_ablate_get());
}

void dbg_cmd_gl_interp(i32 id, const char*) {
  i32 on = 0, held = 0, captured = 0, flip_aware = 0, slots = 0;
  double host_hz = 0, present_hz = 0;
  u64 composed = 0, captures = 0, skipped = 0;
  interpolation_diag(&on, &held, &captured, &host_hz, &present_hz, &composed);
  interpolation_source_diag(&flip_aware, &slots, &captures, &skipped);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,\"target_hz\":%.3f,"
      "\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,\"duplicates\":%llu}",
      id, on, held, captured, host_hz, present_hz, static_cast<ull>(composed), flip_aware != 0 ? "flip" : "vblank",
      static_cast<u32>(slots), static_cast<ull>(captures), static_cast<ull>(skipped));
}

void dbg_cmd_gl_wide_fast(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  gl_sync_named("gl_wide_fast");
  if (on >= 0) set_wide_fast(on);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"on\":%d}", id, wide_fast());
}

void dbg_cmd_gl_texwin_batch(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  gl_sync_named("gl_texwin_batch");
  if (on >= 0) set_texture_window_batching(on);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"on\":%d}", id, texture_window_batching());
}

void dbg_cmd_synth_recurse(i32, const char*) {}

// The GPU side's whole 1x VRAM surface, read with the context held on this
// thread and noted in the coherence ring as `kind` over the rectangle
// looked at; null when the OpenGL pipeline is not active or memory is short.
static std::unique_ptr<u16[]> gl_vram_words(const char* reason, u8 kind, i32 x0, i32 y0, i32 x1, i32 y1) {
  if (renderer_kind() != 1) return nullptr;
  gl_sync_named(reason);
  if (gl_rs.gl_active == 0) return nullptr;
  std::unique_ptr<u16[]> words(new (std::nothrow) u16[VRAM_WIDTH * VRAM_HEIGHT]);
  if (words) gl_read_vram_words_noted(words.get(), kind, x0, y0, x1, y1);
  return words;
}

// The GPU side holds pixels the CPU image has not read back yet.
static int gpu_dirty() { return gl_rs.readback_needed != 0 || gl_rs.readback.valid != 0 ? 1 : 0; }

void dbg_cmd_gl_fbo_peek(i32 id, const char* line) {
  const i32 x = dbg_arg_int(line, "x", 0);
  const i32 y = dbg_arg_int(line, "y", 0);
  const i32 w = dbg_arg_count(line, "w", 8, 128);
  const i32 h = dbg_arg_count(line, "h", 1, 128);
  // In 64 bits: x + w may pass the 32-bit range.
  const bool inside = x >= 0 && y >= 0 && static_cast<i64>(x) + w <= 1024 && static_cast<i64>(y) + h <= 512;
  std::unique_ptr<u16[]> words = inside ? gl_vram_words("fbo_peek", GL_COH_PEEK, x, y, x + w - 1, y + h - 1) : nullptr;
  if (!words) {
    dbg_reply_error(id, "GL pipeline inactive or rect out of range");
    return;
  }
  std::string hex;
  if (!dbg_text_reserve(id, &hex, static_cast<std::size_t>(w) * h * 4 + 1, "alloc failed")) return;
  for (i32 row = y; row < y + h; ++row)
    for (i32 col = x; col < x + w; ++col) dbg_textf(&hex, "%04x", words[static_cast<std::size_t>(row) * 1024 + col]);
  const gl_rect& r = gl_rs.readback;
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
      "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
      id, x, y, w, h, gpu_dirty(), r.valid != 0 ? 1 : 0, r.x0, r.y0, r.x1, r.y1, 0, 0, 0, 0, 0, hex.c_str());
}

void dbg_cmd_gl_vram_diff(i32 id, const char*) {
  std::unique_ptr<u16[]> words = gl_vram_words("vram_diff", GL_COH_DIFF, 0, 0, 1023, 511);
  if (!words) {
    dbg_reply_error(id, "GL pipeline inactive");
    return;
  }
  // What the GPU drew since the last read-back is read back first (as every
  // screenshot does), so that a mismatch is a pixel the two sides disagree
  // on, not one still on its way; the flag shows the state found.
  const int dirty = gpu_dirty();
  sync_cpu();
  const vram_image* cpu = gpu_vram_image();
  u32 mismatches = 0;
  i32 x0 = 1024, y0 = 512, x1 = -1, y1 = -1;
  std::string samples;
  int taken = 0;
  for (i32 y = 0; y < 512; ++y)
    for (i32 x = 0; x < 1024; ++x) {
      const u16 fbo = words[static_cast<std::size_t>(y) * 1024 + x];
      const u16 mem = cpu->px[y][x];
      if (fbo == mem) continue;
      if (mismatches % 977 == 0 && taken < 8) {
        dbg_textf(&samples, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", dbg_sep(taken == 0), x, y, fbo, mem);
        ++taken;
      }
      ++mismatches;
      if (x < x0) x0 = x;
      if (y < y0) y0 = y;
      if (x > x1) x1 = x;
      if (y > y1) y1 = y;
    }
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[%s]}", id,
      mismatches, x0, y0, x1, y1, dirty, samples.c_str());
}
