/*
 * Settles the start-up video settings and hands them to the renderer, GPU, OpenGL and presentation
 * code. Values enter through startup_video_from_frontend, and startup_video_options then layers
 * the environment switches over them. Its order matters: choose_renderer fixes the backend,
 * compute_scale needs that backend for its cap, the PGXP decisions replace the configured wishes,
 * and summary_lines reports what resulted. The settings object is shared by these steps, so a
 * field may hold a wish early on and the effective value later.
 */
#include "app/startup_video.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend_values.h"
#include "frontend/settings_pages.h"
#include "config/port_ini.h"
#include "config/startup_flags.h"
#include "config/resolution.h"
#include "gte/pgxp.h"
#include "gl/gl_startup.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vblank.h"
#include "gpu/renderer.h"
#include "gl/present/present_startup.h"
#include "platform/env_switches.h"

startup_video_settings startup_video;

// Has to run before the caller's own overrides: startup_run_guest sets the renderer afterwards,
// and a later call would undo that. Fields without a front-end value, such as env_lines, mod_lines
// and present_slots, keep what `v` already held.
void startup_video_from_frontend(startup_video_settings* v) {
  v->renderer = fe.renderer;
  v->fullscreen = fe.fullscreen;
  v->requested_lines = fe.internal_resolution;
  v->reference_lines = fe.resolution_reference_lines;
  v->supersample = fe.supersample_milli;
  v->post_aa = fe.antialiasing_mode;
  v->antialiasing = fe.antialiasing;
  v->dynres = fe.dynamic_resolution;
  v->dynres_min = fe.dynamic_resolution_min;
  v->texture_filter = fe.texture_filter;
  v->geometry = fe.geometry_correction;
  v->perspective = fe.perspective_texturing;
  v->cpu_tracking = fe.pgxp_cpu_mode;
  v->pgxp_depth = fe.pgxp_depth_buffer;
  v->pgxp_color = fe.pgxp_color_correction;
  v->pgxp_seam = fe.pgxp_seam;
  v->fmv_chroma = fe.fmv_chroma_smoothing;
  v->texture_lod = fe.texture_lod;
  v->anisotropy = fe.anisotropy;
  v->accurate_blending = fe.accurate_blending;
  v->dithering = fe.dithering;
  v->depth_threshold = fe.pgxp_depth_threshold;
  v->render_thread = fe.render_thread;
  v->present_thread = fe.present_thread;
  v->frame_gen = fe.frame_generation;
  v->frame_gen_method = fe.frame_generation_method;
  v->scanlines = fe.scanlines;
  v->scanline_strength = fe.scanline_strength;
  v->aspect_w = fe.aspect_width;
  v->aspect_h = fe.aspect_height;
  v->native_wide = fe.native_wide;
  v->sprite_tags = fe.sprite_anchor_addr != 0;
  v->hud_squash = fe.hud_sprt_squash;
  v->color_model = fe.screen_colour_model;
  v->window_width = fe.window_width;
}

void startup_env_flag(const char* name, bool* value) {
  // Only the first character decides, so "1", "on" and even "off" switch the flag on, while "0"
  // and an empty text switch it off.
  const char* v = env_switch_value(name);
  if (v == nullptr) return;
  *value = v[0] != '\0' && v[0] != '0';
}

// An integer switch by the atoi rule; unset leaves the value.
static void env_int(const char* name, i32* value) {
  // Text without a leading number makes atoi return 0, so a set but unreadable switch stores 0 and
  // does not keep the old value.
  if (const char* v = env_switch_value(name)) *value = std::atoi(v);
}

static const char* backend_name(i32 kind) {
  return kind == 1 ? "opengl" : kind == 2 ? "vulkan" : "software";
}

i32 startup_parse_supersample(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  i64 whole = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    whole = whole * 10 + (*p - '0');
    // Leaving as soon as the value passes 100 keeps a long run of digits from overflowing; the
    // final range test would refuse such a value anyway.
    if (whole > 100) return 0;
    ++p;
    ++digits;
  }
  if (digits == 0) return 0;
  i64 frac = 0;
  if (*p == '.') {
    ++p;
    // n counts every fraction digit, but just the first three enter frac. "2.5x" pads 5 to 500 and
    // gives 2500; "1.2349" keeps 234 and gives 1234.
    int n = 0;
    while (*p >= '0' && *p <= '9') {
      if (n < 3) frac = frac * 10 + (*p - '0');
      ++n;
      ++p;
    }
    for (; n < 3; ++n) frac *= 10;
  }
  if (*p == 'x' || *p == 'X') ++p;
  if (*p != '\0') return 0;
  i64 v = whole * 1000 + frac;
  // The range is tested after the cut to thousandths: "4.0009" becomes 4000 and passes, "4.001" is
  // refused, and so is "0.5" with 500.
  return v >= 1000 && v <= 4000 ? static_cast<i32>(v) : 0;
}

static void lines_env(const char* name, i32* value, std::FILE* out) {
  const char* v = env_switch_value(name);
  if (v == nullptr) return;
  // Parsed into a local, so a text that is not understood leaves `*value` as it was.
  i32 lines = 0;
  if (res_parse_lines(v, &lines))
    *value = lines;
  else
    std::fprintf(out,
                 "tarnwick: %s=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                 "or lines)\n",
                 name, v);
}

static void choose_renderer(startup_video_settings* v, bool netplay, std::FILE* out) {
  // The hidden OpenGL context overrides any configured or chosen renderer, so this comes before
  // the other decisions.
  if (startup_headless_opengl) v->renderer = 1;
  if (v->renderer == 2) {
    std::fprintf(out,
                 "tarnwick: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); "
                 "using OpenGL instead.\n");
    v->renderer = 1;
  }
  // Cleared first, so that dual mode is on only after the netplay OpenGL branch. compute_scale
  // reads it back to decide which picture gets the scale.
  set_cpu_auth_dual(0);
  if (netplay) {
    // The netplay raster paths: the software raster at 1x is the picture
    // the simulation sees; OpenGL only presents it.
    if (v->renderer == 1) {
      set_cpu_auth_dual(1);
      v->backend = 1;
      renderer_select(1);
      std::fprintf(out,
                   "tarnwick: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no "
                   "FBO readback)\n");
      std::fprintf(out, "tarnwick: renderer backend requested: opengl (netplay dual-raster)\n");
    } else {
      v->backend = 0;
      renderer_select(0);
      std::fprintf(out, "tarnwick: renderer backend requested: software (netplay sim)\n");
    }
    return;
  }
  v->backend = v->renderer;
  // Headless without the hidden context selects the software backend but leaves v->renderer alone;
  // the "(headless)" suffix below depends on that difference.
  if (startup_headless && !startup_headless_opengl) v->backend = 0;
  renderer_select(v->backend);
  const char* suffix = startup_headless_opengl                 ? " (hidden context)"
                       : startup_headless && v->renderer != 0 ? " (headless)"
                                                               : "";
  std::fprintf(out, "tarnwick: renderer backend requested: %s%s\n", backend_name(v->backend),
               suffix);
}

static void compute_scale(startup_video_settings* v, bool netplay, std::FILE* out) {
  if (v->supersample != 1000)
    std::fprintf(out, "tarnwick: supersample %.3gx on the internal-resolution target\n",
                 v->supersample / 1000.0);
  // The calculation works through the shared res_settings: the inputs are stored here, and the
  // result is read from internal_scale after the call. A mod's line count replaces the configured
  // one, while the environment's goes in separately.
  res_settings.env_lines = v->env_lines;
  res_settings.config_lines = v->mod_lines != 0 ? v->mod_lines : v->requested_lines;
  res_settings.supersample = v->supersample;
  res_settings.reference_lines = v->reference_lines;
  res_settings.renderer_kind = 1;  // the widest cap; the backend's own cap is applied below
  res_settings.internal_scale = v->scale;
  res_compute_internal_scale(0);
  i32 scale = std::max<i32>(1, res_settings.internal_scale);
  startup_env_flag("PSX_DYNRES", &v->dynres);
  lines_env("PSX_DYNRES_MIN", &v->dynres_min, out);
  // The cap follows the selected backend, not the wished renderer: a scale of 6 stays 6 with
  // OpenGL and becomes 4 with software.
  const i32 cap = v->backend == 1 ? 32 : 4;
  if (scale > cap) {
    std::fprintf(out, "tarnwick: supersampling %dx clamped to %dx (%s maximum)\n", scale, cap,
                 v->backend == 1 ? "opengl" : "software");
    scale = cap;
  }
  // Taken after the backend cap but before the netplay reduction: software netplay with a scale of
  // 3 keeps 3 here while the renderer is given 1.
  v->requested_scale = scale;
  if (netplay) {
    const bool dual = cpu_auth_dual_get() != 0;
    if (dual && scale > 1)
      std::fprintf(out, "tarnwick: netplay GL present supersampling %dx (SW authority stays 1x)\n",
                   scale);
    else if (!dual && scale > 1)
      std::fprintf(out,
                   "tarnwick: netplay sim supersampling clamped to 1x (settings %dx kept for "
                   "offline)\n",
                   scale);
    // In dual mode the scale affects the presented OpenGL picture and the software raster stays at
    // 1x. Without it the software picture is the simulation's own, so the scale has to be 1.
    v->gl_scale = dual;
    renderer_set_scale(dual ? scale : 1);
  } else {
    renderer_set_scale(scale);
  }
  // Read back from the renderer, so the summary reports the scale in effect rather than the one
  // asked for.
  v->scale = renderer_get_scale();
}

// Does more than print: it also hands over the display aspect and the colour model and sets
// v->widescreen, so it must run even if the text is not wanted.
static void summary_lines(startup_video_settings* v, std::FILE* out) {
  if (v->geometry || v->perspective)
    std::fprintf(out, "tarnwick: geometry correction %s, perspective texturing %s%s%s%s\n",
                 v->geometry ? "on" : "off", v->perspective ? "on" : "off",
                 v->culling ? ", precise culling" : "", v->pgxp_from_mod ? " (PGXP mod)" : "",
                 v->geometry && v->scale < 2 ? " (needs [video] supersampling >= 2 to be visible)"
                                             : "");
  set_display_aspect(v->aspect_w, v->aspect_h);
  // A height of 0 is passed on as an aspect of 0 to avoid the division.
  vk_set_display_aspect(v->aspect_h != 0 ? static_cast<float>(v->aspect_w) / v->aspect_h : 0.0f);
  // Cross-multiplying compares the ratios without rounding: 16:9 gives 48 against 36 and is wide,
  // 8:6 gives 24 against 24 and is not.
  if (v->aspect_w * 3 != v->aspect_h * 4) {
    v->widescreen = true;
    std::fprintf(out, "tarnwick: widescreen %d:%d (%s%s%s; engages at game entry)\n", v->aspect_w,
                 v->aspect_h,
                 v->native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                 v->sprite_tags ? " + sprite tags" : "", v->hud_squash ? " + HUD squash" : "");
  }
  gpu_set_screen_dump_mode(v->color_model);
  // The environment comes first, then a mod, then the configured value; 0 means not given.
  const i32 lines = v->env_lines != 0 ? v->env_lines
                    : v->mod_lines != 0 ? v->mod_lines
                                        : v->requested_lines;
  if (lines != 0) {
    // Declared outside the inner block because `name` may point into it until the line is printed.
    char own[32];
    const char* name = res_lines_label(lines);
    if (name == nullptr) {
      std::snprintf(own, sizeof own, "%d lines", lines);
      name = own;
    }
    // With -1 the size is measured only when the game window opens, so a scale below 2 is not
    // announced as the requested one.
    if (v->scale < 2 && lines == -1)
      std::fprintf(out,
                   "tarnwick: internal resolution %s (reference %d lines): measured when the game "
                   "window opens\n",
                   name, v->reference_lines);
    else
      std::fprintf(out, "tarnwick: internal resolution %s (reference %d lines): %dx requested\n",
                   name, v->reference_lines, v->scale);
  }
  if (v->scale > 1 || v->texture_filter != 0)
    std::fprintf(out, "tarnwick: supersampling %dx (antialiasing %s, texture filter %s)\n",
                 v->scale, v->antialiasing ? "on" : "off",
                 v->texture_filter != 0 ? "bilinear" : "nearest");
  if (v->color_model != 0)
    std::fprintf(out, "tarnwick: screen-colour model %s\n",
                 v->color_model == 1   ? "crt"
                 : v->color_model == 2 ? "composite"
                                       : "trinitron");
}

void startup_video_options(startup_video_settings* v, bool netplay, std::FILE* out,
                           std::FILE* err) {
  choose_renderer(v, netplay, out);
  // Printed after choose_renderer because the line names the backend the run really uses.
  if (v->renderer_refused != nullptr)
    std::fprintf(err, "tarnwick: --renderer %s not understood (software, opengl, vulkan); the run uses %s\n",
                 v->renderer_refused, backend_name(v->backend));
  // A stored port setting wins over the configured mode, and the clamp turns a stored 5 into 2.
  v->fullscreen = std::clamp(port_ini_get_int(&port_ini, "fullscreen", v->fullscreen), 0, 2);
  // The Fullscreen hotkey goes to the stored screen mode (windowed: borderless).
  menu_fullscreen_mode = v->fullscreen;
  gpu_init();

  // The line count and the supersample factor have to be read before compute_scale, which uses
  // both.
  lines_env("PSX_INTERNAL_RESOLUTION", &v->env_lines, out);
  if (const char* s = env_switch_value("PSX_SUPERSAMPLE")) {
    // 0 can stand for "not understood" because accepted factors start at 1000.
    if (i32 f = startup_parse_supersample(s))
      v->supersample = f;
    else
      std::fprintf(out, "tarnwick: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", s);
  }
  if (const char* s = env_switch_value("PSX_AA_MODE")) {
    if (std::strcmp(s, "off") == 0)
      v->post_aa = 0;
    else if (std::strcmp(s, "fxaa") == 0)
      v->post_aa = 1;
    else if (std::strcmp(s, "fxaa_hq") == 0)
      v->post_aa = 2;
    else
      std::fprintf(out, "tarnwick: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", s);
  }
  compute_scale(v, netplay, out);

  env_int("PSX_TEXTURE_FILTER", &v->texture_filter);
  // A mod's filter wins even over PSX_TEXTURE_FILTER, which changes v->texture_filter alone.
  renderer_set_texture_filter(v->mod_texture_filter >= 0 ? v->mod_texture_filter
                                                         : v->texture_filter);

  // Filled by position, so the values must stay in the order of the fields of pgxp_config_input.
  pgxp_config_input ps{v->geometry, v->perspective, v->cpu_tracking, fe.pgxp_tolerance,
                       fe.pgxp_tolerance_set, fe.pgxp_position_fallback, fe.pgxp_position_fallback_set,
                       fe.pgxp_preserve_projection, fe.pgxp_mod_only, netplay};
  pgxp_config_decisions pr{};
  pgxp_config_report report{};
  pgxp_configure(&ps, &pr, &report);
  // The decisions replace the wishes, so the report below and summary_lines show what is in
  // effect.
  v->geometry = pr.geometry_correction != 0;
  v->perspective = pr.perspective_texturing != 0;
  v->cpu_tracking = pr.cpu_mode != 0;
  v->culling = pr.culling != 0;
  v->pgxp_from_mod = report.mod_enable != 0;
  std::fprintf(out, "VELDCRAFT_PRECISION geometry=%d perspective=%d cpu_tracking=%d culling=%d\n",
               v->geometry, v->perspective, v->cpu_tracking, v->culling);
  std::fflush(out);

  // In this run of switches each one is read before its setter is called, so the setter receives
  // the final value.
  startup_env_flag("PSX_PGXP_DEPTH", &v->pgxp_depth);
  set_pgxp_depth(v->pgxp_depth);
  startup_env_flag("PSX_PGXP_COLOR", &v->pgxp_color);
  set_pgxp_color_perspective(v->pgxp_color);
  env_int("PSX_PGXP_SEAM", &v->pgxp_seam);
  set_pgxp_seam(v->pgxp_seam);
  startup_env_flag("PSX_FMV_CHROMA", &v->fmv_chroma);
  gl_fmv_chroma(v->fmv_chroma);
  env_int("PSX_TEXTURE_LOD", &v->texture_lod);
  env_int("PSX_ANISO", &v->anisotropy);
  // Takes both values in one call, so both switches are read first.
  gl_texture_lod(v->texture_lod, v->anisotropy);
  startup_env_flag("PSX_ACCURATE_BLENDING", &v->accurate_blending);
  gl_accurate_blending(v->accurate_blending);
  env_int("PSX_DITHERING", &v->dithering);
  gl_dithering(v->dithering);
  if (const char* s = env_switch_value("PSX_PGXP_DEPTH_THRESHOLD"))
    v->depth_threshold = static_cast<float>(std::atof(s));
  set_pgxp_depth_threshold(v->depth_threshold);
  // The setter is called only when the switch is set; otherwise batching stays as it already was.
  if (env_switch_value("PSX_GL_TEXWIN_BATCH") != nullptr) {
    bool on = false;
    startup_env_flag("PSX_GL_TEXWIN_BATCH", &on);
    set_texture_window_batching(on);
  }
  startup_env_flag("PSX_RENDER_THREAD", &v->render_thread);
  startup_env_flag("PSX_PRESENT_THREAD", &v->present_thread);
  if (const char* s = env_switch_value("PSX_PRESENT_THREAD_SLOTS")) {
    i32 n = std::atoi(s);
    // Anything below 1, including unreadable text that atoi turns into 0, gives 3 slots.
    v->present_slots = n < 1 ? 3 : n;
  }
  startup_env_flag("PSX_FRAME_GEN", &v->frame_gen);
  if (const char* s = env_switch_value("PSX_FRAME_GEN_METHOD")) {
    if (std::strcmp(s, "redraw") == 0)
      v->frame_gen_method = 0;
    else if (std::strcmp(s, "reprojection") == 0)
      v->frame_gen_method = 1;
    else if (s[0] != '\0')
      std::fprintf(err, "tarnwick: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", s);
  }
  if (const char* s = env_switch_value("PSX_RENDER_THREAD_FRAMES")) {
    i32 n = std::atoi(s);
    v->render_thread_frames = n < 1 ? 2 : n;
  }
  startup_env_flag("PSX_SCANLINES", &v->scanlines);
  if (const char* s = env_switch_value("PSX_SCANLINE_STRENGTH")) {
    float f = static_cast<float>(std::atof(s));
    // A value outside 0..1 is ignored and not clamped: 1.5 leaves the configured strength, and NaN
    // fails both comparisons.
    if (f >= 0.0f && f <= 1.0f) v->scanline_strength = f;
  }
  frontend_set_scanlines(v->scanlines ? 1 : 0, static_cast<float>(v->scanline_strength));

  summary_lines(v, out);
}
