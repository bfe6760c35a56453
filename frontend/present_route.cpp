/*
 * Turns the GPU's current display state into one window picture per host frame. The frame is first
 * classed as blank, plain, native-wide or widescreen and logged in the ring. It then goes to the
 * OpenGL presenter, or is rendered into a shared CPU buffer, filtered, uploaded to a texture and
 * drawn into a fitted rectangle. Buffers, filter histories and the last drawn rectangles live in
 * one static state, so a step can depend on what earlier frames left there. The movie blank must
 * be updated before the 24-bit conversion, which uses up its countdown.
 */
#include "frontend/present_route.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "devices/mdec.h"
#include "diag/device_trace.h"
#include "diag/gpu_timeline.h"
#include "diag/recorders.h"
#include "config/port_ini.h"
#include "frontend/display_aspect.h"
#include "frontend/frame_state.h"
#include "frontend/frontend_values.h"
#include "frontend/sw_present.h"
#include "frontend/sw_present_backend.h"
#include "frontend/window_cadence.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_status.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_vblank.h"
#include "gpu/renderer.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"
#include "present/output_fit.h"
#include "present/scanline_rows.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_gl.h"
#include "state/state_services.h"
#include "platform/env_switches.h"

present_event present_ring[PRESENT_RING_SIZE];
u64 present_ring_seq = 0;
present_route_settings present_settings;

namespace {
struct route_state {
  std::vector<u32> pixels;       // the CPU image
  std::vector<u32> black_row;    // one row of opaque black
  bool blanked = false;
  bool invalidated = false;
  bool sdl_frame_presented = false;  // the keep-alive may re-present
  present_rect last_src{}, last_dst{};
  bool linear = false;           // texture filtering in use
  u32 slow_presents = 0;
  // 60 FPS smoothing history.
  std::vector<u32> smooth_prev;
  i32 smooth_w = 0, smooth_h = 0;
  u64 smooth_hash = 0;
  bool smooth_valid = false, smooth_repeat = false, smooth_logged = false;
  // Plain frame-blend history.
  std::vector<u32> blend_prev;
  // Movie start blank.
  i32 fmv_blank_countdown = 0;
  bool fmv_armed = true;
  bool fmv_last_active = false;
  present_observer_fn observer = nullptr;
};
route_state& rs() {
  static route_state s;
  return s;
}
// The frame blend works on the CPU for each pixel, so larger pictures skip it: 640x480 (307200) is
// within the limit, 640x576 (368640) is not.
constexpr u32 k_blend_max_pixels = 327680;
}  // namespace

// The observer survives the reset, as do present_settings and the old ring entries. Only the
// ring's sequence number returns to 0.
void present_route_reset() {
  route_state& s = rs();
  const present_observer_fn ob = s.observer;
  s = route_state{};
  s.observer = ob;
  present_ring_seq = 0;
}

void present_set_observer(present_observer_fn fn) { rs().observer = fn; }
// Only the blank path reads this flag: it makes an already blank window get cleared again. A frame
// with a picture just resets it, since it uploads anyway.
void present_invalidate() { rs().invalidated = true; }

void present_ring_push(u8 kind, i32 width, i32 height, i32 present_width) {
  ws_status w{};
  ws_status_snapshot(&w);
  auto sat16 = [](u64 v) { return static_cast<u16>(v > 0xFFFF ? 0xFFFF : v); };
  // Once the ring is full the oldest entry is overwritten. The slot is cleared first so that
  // nothing of the old entry remains.
  present_event& e = present_ring[present_ring_seq % PRESENT_RING_SIZE];
  e = present_event{};
  e.frame = static_cast<u32>(w.frame);
  e.width = static_cast<u16>(std::clamp(width, 0, 0xFFFF));
  e.present_height = static_cast<u16>(std::clamp(height, 0, 0xFFFF));
  e.present_width = static_cast<u16>(std::clamp(present_width, 0, 0xFFFF));
  e.margin = static_cast<u16>(std::clamp(w.cull_margin, 0, 0xFFFF));
  e.kind = kind;
  e.ws_state[0] = static_cast<u8>(w.active);
  e.ws_state[1] = static_cast<u8>(w.suspended);
  // If the last 3D frame is later than the current one, the unsigned difference wraps to a huge
  // value and ends at the cap below instead of turning negative.
  const u64 since_3d = static_cast<u32>(w.frame) - w.last_3d_frame;
  e.stamp_delta = static_cast<i32>(since_3d > 0x7FFFFFFF ? 0x7FFFFFFF : since_3d);
  e.ws_counts[0] = sat16(w.gte_verts);
  e.ws_counts[1] = sat16(w.ovh_prims);
  e.flag = static_cast<u8>(w.game_mode != 0);
  ++present_ring_seq;
}

// Growing may move the buffer, so a pointer into it must be taken after this call, as
// present_frame does. When the allocation fails the old buffer stays intact and the caller skips
// the frame.
bool present_buffer_reserve(u64 pixels) {
  route_state& s = rs();
  if (s.pixels.size() >= pixels) return true;
  try {
    s.pixels.resize(static_cast<size_t>(pixels));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tarnwick: failed to allocate %zu present pixels\n", static_cast<size_t>(pixels));
    return false;
  } catch (const std::length_error&) {
    std::fprintf(stderr, "tarnwick: failed to allocate %zu present pixels\n", static_cast<size_t>(pixels));
    return false;
  }
  return true;
}

i32 present_texture_ensure(i32 width, i32 height) {
  host_renderer* r = window_present_renderer();
  if (r == nullptr) return -1;
  if (!host_renderer_ensure_texture(r, width, height)) {
    std::fprintf(stderr, "tarnwick: SDL_CreateTexture %dx%d failed: %s\n", width, height, host_sdl_error());
    return -1;
  }
  return 0;
}

void fmv_start_blank_update(bool is_24bit) {
  route_state& s = rs();
  // Leaving 24-bit mode cancels a pending blank and arms the next one, so the first movie activity
  // after a return to 24-bit is blanked again.
  if (!is_24bit) {
    s.fmv_blank_countdown = 0;
    s.fmv_armed = true;
    s.fmv_last_active = false;
    return;
  }
  const bool active = mdec_active_within(3) != 0;
  if (active && !s.fmv_last_active && (s.fmv_armed || mdec_active_within(30) == 0)) {
    // present_convert_24bit takes one off per picture it converts, so two converted pictures come
    // out black.
    s.fmv_blank_countdown = 2;
    s.fmv_armed = false;
  }
  s.fmv_last_active = active;
}

void present_convert_24bit(const gpu_display_state* d, u32* pixels, i32 row_pixels) {
  const i32 fh = d->frame_height;
  if (fh <= 0 || row_pixels <= 0) return;
  // Everything starts black because the rows above and below the displayed lines are not written
  // again.
  std::fill(pixels, pixels + static_cast<size_t>(row_pixels) * fh, 0xFF000000u);
  const i32 top = d->frame_top;
  if (top >= fh) return;
  // Limits the copy to the rows left below the top offset: with 240 rows, a top of 16 and 240
  // displayed lines, 224 are converted.
  const i32 n = std::min(d->height, fh - top);
  for (i32 j = 0; j < n; ++j)
    gpu_display_line_24bit(d, d->skipped_top_lines + j, pixels + static_cast<size_t>(top + j) * row_pixels,
                           static_cast<u32>(row_pixels));
  if (n <= 0 || row_pixels < 8) return;
  route_state& s = rs();
  // Only the picture's own rows need blanking, as the others are black already. The return skips
  // the edge trim, which would change nothing.
  if (s.fmv_blank_countdown > 0) {
    --s.fmv_blank_countdown;
    std::fill(pixels + static_cast<size_t>(top) * row_pixels, pixels + static_cast<size_t>(top + n) * row_pixels,
              0xFF000000u);
    return;
  }
  const i32 t = present_settings.fmv_right_trim;
  if (t <= 0 || t >= row_pixels) return;
  // The trim starts at the configured column or at the reported span, whichever is further left.
  // With 320 pixels and a trim of 4 it starts at 316; a span of 312 moves it to 312, while 318 or
  // 0 leaves it at 316.
  const u32 edge = gpu_fmv_span(static_cast<u32>(d->display_x), static_cast<u32>(row_pixels));
  i32 from = row_pixels - t;
  if (edge != 0 && static_cast<i32>(edge) < from) from = static_cast<i32>(edge);
  for (i32 j = 0; j < n; ++j) {
    u32* row = pixels + static_cast<size_t>(top + j) * row_pixels;
    std::fill(row + from, row + row_pixels, 0xFF000000u);
  }
}

// FNV-style hash over a sample of the pixels: up to 8191 pixels each one is read, while 76800 give
// a step of 18 and 4267 reads. A change between samples goes unnoticed, so equal hashes must be
// confirmed by comparing the whole image.
static u64 frame_hash(const u32* p, size_t n) {
  const u64 prime = 0x100000001B3ull;
  u64 h = 0x14650FB0739D0383ull;
  const size_t step = n < 4096 ? 1 : n / 4096;
  for (size_t i = 0; i < n; i += step) {
    for (int b = 0; b < 4; ++b) {
      h ^= (p[i] >> (8 * b)) & 0xFFu;
      h *= prime;
    }
  }
  return (n ^ h) * prime;
}

// Halves each channel before adding, so no sum can carry into its neighbour; the mask removes the
// bit shifted in from the channel above. The lost low bits make the result slightly dark: two 0xFF
// channels give 0xFE. Alpha is forced opaque.
static u32 average(u32 a, u32 b) {
  return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

void present_smoothing_reset() {
  route_state& s = rs();
  s.smooth_valid = false;
  s.smooth_repeat = false;
}

// Smooths pictures that arrive in pairs. For the input A A B B C it shows A, A, the mix of A and
// B, B, then the mix of B and C. A new picture is blended only if the one before it was shown
// twice, so content that changes every frame passes through untouched.
void present_smoothing(u32* pixels, i32 w, i32 h, bool eligible) {
  route_state& s = rs();
  if (!present_settings.smooth60) return;
  if (!eligible || w <= 0 || h <= 0) {
    present_smoothing_reset();
    return;
  }
  const size_t n = static_cast<size_t>(w) * h;
  const u64 hash = frame_hash(pixels, n);
  auto store = [&]() {
    s.smooth_prev.assign(pixels, pixels + n);
    s.smooth_w = w;
    s.smooth_h = h;
    s.smooth_hash = hash;
    s.smooth_valid = true;
  };
  if (!s.smooth_valid || s.smooth_w != w || s.smooth_h != h) {
    store();
    s.smooth_repeat = false;
    return;
  }
  if (hash == s.smooth_hash && std::memcmp(s.smooth_prev.data(), pixels, n * 4) == 0) {
    s.smooth_repeat = true;
    return;
  }
  // Two changes in a row mean the guest already draws at full rate, so this picture only becomes
  // the new history.
  if (!s.smooth_repeat) {
    store();
    return;
  }
  // The last frame repeated its predecessor: blend unless this is a cut.
  const size_t step = n < 4096 ? 1 : n / 4096;
  size_t samples = 0, differing = 0;
  u64 total = 0;
  for (size_t i = 0; i < n; i += step) {
    const u32 a = pixels[i], b = s.smooth_prev[i];
    u32 d = 0;
    for (int k = 0; k < 3; ++k) {
      const i32 x = static_cast<i32>((a >> (8 * k)) & 0xFF) - static_cast<i32>((b >> (8 * k)) & 0xFF);
      d += static_cast<u32>(x < 0 ? -x : x);
    }
    ++samples;
    differing += d > 320;
    total += d;
  }
  s.smooth_repeat = false;
  // Counts as a cut when over three quarters of the samples differ by more than 320 (of 765
  // possible) and the mean difference is above 360. Black to a grey of 128 differs by 384 and is
  // shown as it is; black to a grey of 100 differs by 300 and is blended.
  if (differing * 4 > samples * 3 && total > 360ull * samples) {
    store();
    return;
  }
  if (!s.smooth_logged) {
    s.smooth_logged = true;
    std::printf("tarnwick: 60 FPS smoothing active (guest timing preserved)\n");
  }
  // The history must hold the unblended picture. If the mix were stored, the repeat of this
  // picture would not match it and the pairing would be lost.
  std::vector<u32> next(pixels, pixels + n);
  for (size_t i = 0; i < n; ++i) pixels[i] = average(pixels[i], s.smooth_prev[i]);
  s.smooth_prev.swap(next);
  s.smooth_hash = hash;
}

static bool frame_blend_on() {
  // The switch is read on first use and remembered, so a later change of the environment has no
  // effect.
  static int on = -1;
  if (on < 0) {
    const char* v = env_switch_value("PSX_FRAME_BLEND");
    on = v != nullptr && v[0] == '1';
  }
  return on != 0;
}

static void frame_blend_apply(u32* pixels, size_t n) {
  route_state& s = rs();
  // With no history of this size there is nothing to mix, so the first picture is shown unchanged.
  if (s.blend_prev.size() != n) {
    s.blend_prev.assign(pixels, pixels + n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const u32 now = pixels[i];
    pixels[i] = average(now, s.blend_prev[i]);
    // Keeping the unblended pixel limits the mix to two frames; storing the result would leave a
    // growing trail.
    s.blend_prev[i] = now;
  }
}

present_rect present_output_rect(i32 out_w, i32 out_h, bool plain, i32 lines) {
  const port_display_settings settings = port_display_now();
  i32 a = 0, b = 0;
  output_fit_aspect(settings, plain ? 4 : static_cast<i32>(display_aspect.num),
                    plain ? 3 : static_cast<i32>(display_aspect.den), &a, &b);
  const output_box fit = output_fit(out_w, out_h, a, b, settings.fill_screen);
  present_rect r{fit.x, fit.y, fit.w, fit.h};
  if (settings.fill_screen || a <= 0 || b <= 0) return r;
  const i32 h = r.h;
  // A short plain picture keeps its line height instead of being stretched to the full box. With a
  // box 960 high, 160 lines get 960 * 160 / 240 = 640 rows, moved down by 160 to stay centred.
  if (plain && lines >= 1 && lines <= 191) {
    const i32 sh = std::max(1, h * lines / 240);
    r.y += (h - sh) / 2;
    r.h = sh;
  }
  return r;
}

bool present_note_duration(u64 ms) {
  route_state& s = rs();
  if (ms < 251) return false;
  ++s.slow_presents;
  // The count is a running total that fast presents do not clear, so the three slow ones need not
  // be consecutive.
  if (s.slow_presents < 3 || present_pacing.vsync_dropped) return false;
  host_renderer* r = window_present_renderer();
  // If the renderer refuses, the dropped flag stays unset and the next slow present tries again.
  if (r != nullptr && !host_renderer_set_vsync(r, false)) return false;
  present_pacing.vsync_dropped = true;
  return true;
}
u32 present_slow_count() { return rs().slow_presents; }

// The 2D renderer's frame: clear, draw, then presentation's finish (probe,
// present shots, timed present).
static void sdl_show(host_renderer* r, i32 w, i32 h, const present_rect& dst) {
  host_renderer_clear(r);
  host_renderer_draw(r, 0, 0, w, h, dst.x, dst.y, dst.w, dst.h);
  float strength = 0.0f;
  if (frontend_scanlines_get(&strength) != 0 && dst.h > h && h > 0) {
    // One brightness factor per output row, scaled to 0..255: 0.5 becomes 128. Rows are shaded
    // only when the output is taller than the picture, since otherwise there are no spare rows to
    // darken.
    std::vector<u8> factors(static_cast<size_t>(dst.h));
    for (i32 i = 0; i < dst.h; ++i)
      factors[static_cast<size_t>(i)] = static_cast<u8>(std::lround(255.0f * scanline_row_factor(i, dst.h, h, strength)));
    host_renderer_shade_rows(r, dst.x, dst.y, dst.w, dst.h, factors.data());
  }
  route_state& s = rs();
  // present_menu_frame redraws the texture with these rectangles while no new frames arrive.
  s.last_src = {0, 0, w, h};
  s.last_dst = dst;
  s.sdl_frame_presented = true;
  present_software_done(w, h, present_box{dst.x, dst.y, dst.w, dst.h});
}

// The 2D renderer about to be presented through, with its texture: when
// either is missing the software present's resources are created first.
// Null when that fails; the frame is then not shown and the next one tries
// again.
static host_renderer* sw_present_renderer(bool dual) {
  host_renderer* r = window_present_renderer();
  i32 tw = 0, th = 0;
  if (r != nullptr) host_renderer_texture_size(r, &tw, &th);
  if (r != nullptr && tw > 0 && th > 0) return r;
  const sw_present_inputs in{std::max(1, renderer_get_scale()),
                             static_cast<i32>(display_aspect.num),
                             static_cast<i32>(display_aspect.den),
                             false,
                             dual,
                             false};
  const sw_present_vsync_inputs v{false,
                                  net_session_active() != 0,
                                  present_frame_period_ms[0] > 0.0 && !present_pacing.interpolation_on,
                                  present_pacing.vsync_mode,
                                  present_pacing.host_refresh_hz,
                                  present_frame_period_ms[0]};
  if (net_sw_present_prepare(in, sw_present_vsync_wanted(v)) != 0) return nullptr;
  // Asked for again because the preparation may have created the renderer after the first query.
  return window_present_renderer();
}

static bool present_blank(const gpu_display_state& d) {
  route_state& s = rs();
  // Dropping the history keeps the first picture after a blank from being mixed with one from
  // before it.
  present_smoothing_reset();
  present_ring_push(0, d.width, d.height, 0);
  // A window that is already blank is left alone, so later blank frames return false although each
  // is logged in the ring.
  if (s.blanked && !s.invalidated) return false;
  s.blanked = true;
  s.invalidated = false;
  if (present_gl_registered() && gl_renderer_created) return present_gl_image(nullptr, 0, 0, false);
  host_renderer* r = sw_present_renderer(net_dual_present_active() != 0);
  if (r == nullptr) return false;
  host_renderer_clear(r);
  host_renderer_present(r);
  return true;
}

bool present_frame() {
  route_state& s = rs();
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  const bool d24 = d.depth24 != 0;
  // Runs before the blank check so that movie tracking also follows frames whose display is off.
  fmv_start_blank_update(d24);
  if (d.width <= 0 || d.height <= 0 || d.disabled != 0) return present_blank(d);
  s.blanked = false;
  s.invalidated = false;
  // A 24-bit picture is presented at its full frame height, black rows included, when that height
  // is known.
  const i32 present_h = d24 ? (d.frame_height != 0 ? d.frame_height : d.height) : d.height;
  const bool plain = d24 || display_aspect_boot_lock != 0 || ws_suppressed() != 0;
  // Native-wide: the renderer drew the widened picture into its own wide
  // surface (the local viewport's width in a split screen, else the
  // display's width plus both side margins).
  const bool wide = !plain && ws_native_wide_in_effect() != 0 && renderer_has_wide_display() != 0;
  const i32 lv_w = wide ? ws_local_viewport_present_width() : 0;
  const i32 present_w = !wide ? d.width : lv_w > 0 ? lv_w : d.width + ws_native_wide_extra_width();
  const i32 k = std::clamp(renderer_get_scale(), 1, 4);
  // Sized for the largest image the paths below may write: 320x240 at scale 4 needs 1228800
  // pixels.
  if (!present_buffer_reserve(static_cast<u64>(present_w) * std::max(present_h, d.height) * k * k))
    return false;
  present_ring_push(plain ? 1 : wide ? 2 : 3, d.width, present_h, present_w);
  if (present_gl_registered() && gl_renderer_created && !d24 && present_gl_frame(&d, plain, present_settings.smooth))
    return true;

  // The CPU image, for the 2D renderer or (24-bit pictures) the OpenGL
  // presenter, which shows it at 1x.
  const bool gl_image = present_gl_registered() && gl_renderer_created;
  // Under the dual raster the software picture is the 1x truth.
  const bool dual = net_dual_present_active() != 0;
  host_renderer* r = gl_image ? window_present_renderer() : sw_present_renderer(dual);
  if (r == nullptr && !gl_image) return false;
  // The enlarged image is made only for 15-bit pictures on the 2D renderer without the dual
  // raster.
  const i32 scale = (!gl_image && !d24 && k >= 2 && !dual) ? k : 1;
  i32 w = 0, h = 0;
  u32* px = s.pixels.data();
  bool drawn = false;
  if (d24) {
    w = present_w;
    h = present_h;
    present_convert_24bit(&d, px, w);
    drawn = true;
  } else if (wide) {
    w = present_w * scale;
    h = d.height * scale;
    // When no wide picture comes back, the code below renders the normal display width instead.
    drawn = renderer_render_wide_display(px, w * 4, d.display_x, d.display_y, d.height) > 0;
  }
  if (!drawn && !d24) {
    w = d.width * scale;
    h = d.height * scale;
    if (scale >= 2)
      renderer_render_display_hires(px, w * 4, d.display_x, d.display_y, d.width, d.height);
    else
      renderer_render_display(px, w * 4, d.display_x, d.display_y, d.width, d.height);
  }
  // Called for ineligible pictures too, because that call is what clears the history.
  present_smoothing(px, w, h, !d24 && !plain && !gl_image);
  if (gl_image) {
    if (s.observer != nullptr) s.observer(px, w, h);
    return present_gl_image(px, w, h, plain);
  }
  // Off while 60 FPS smoothing is on, so that a picture is not averaged with its predecessor
  // twice.
  if (frame_blend_on() && !d24 && !wide && scale == 1 && !present_settings.smooth60 &&
      static_cast<u64>(w) * h <= k_blend_max_pixels)
    frame_blend_apply(px, static_cast<size_t>(w) * h);

  if (present_texture_ensure(std::max(1, w), std::max(1, h)) != 0) return false;
  host_renderer_upload(r, 0, 0, w, h, px, w * 4);
  gpu_timeline_push(GPU_TIMELINE_PRESENT, GPU_PRESENT_FRAME_BODY, gpu_timeline_pack(static_cast<u32>(d.display_x), static_cast<u32>(d.display_y)));
  i32 tw = 0, th = 0;
  host_renderer_texture_size(r, &tw, &th);
  // The texture does not shrink, so it can be taller than this picture and still hold rows of an
  // earlier one.
  if (h < scale * 576 && h < th) {
    // Filtering reads one row past the picture: keep it black, not stale.
    if (static_cast<i32>(s.black_row.size()) < w) s.black_row.assign(static_cast<size_t>(w), 0xFF000000u);
    host_renderer_upload(r, 0, h, w, 1, s.black_row.data(), w * 4);
  }
  if (s.observer != nullptr) s.observer(px, w, h);
  const bool linear = present_settings.smooth && !d24;
  if (linear != s.linear) {
    host_renderer_set_linear(r, linear);
    s.linear = linear;
  }
  i32 ow = 0, oh = 0;
  // If the output size is unknown, the picture is drawn unscaled at the top left. Otherwise the
  // fit gets the unscaled line count, as its short-picture rule counts guest lines.
  present_rect dst{0, 0, w, h};
  if (host_renderer_output_size(r, &ow, &oh) && ow > 0 && oh > 0)
    dst = present_output_rect(ow, oh, plain, d.height);
  sdl_show(r, w, h, dst);
  return true;
}

void present_menu_frame(void (*overlays)(host_renderer* renderer)) {
  route_state& s = rs();
  host_renderer* r = window_present_renderer();
  if (r == nullptr) return;
  host_renderer_clear(r);
  // The texture still holds the last upload, so the picture can be drawn again without rendering
  // it.
  if (s.sdl_frame_presented)
    host_renderer_draw(r, s.last_src.x, s.last_src.y, s.last_src.w, s.last_src.h, s.last_dst.x, s.last_dst.y,
                       s.last_dst.w, s.last_dst.h);
  if (overlays != nullptr) overlays(r);
  host_renderer_present(r);
}
