/*
 * Brings up the host through one of two routes, headless or windowed, chosen by startup_headless.
 * Both record what they create in startup_host_state as they go, so a failure part way can hand
 * the same record to startup_host_shutdown, which releases whatever is there. The video settings
 * are input and output: the scale, backend and fullscreen values are rewritten to what was really
 * obtained, and later steps such as the staging buffer depend on the corrected values. The
 * windowed route falls back from OpenGL to software, while the hidden OpenGL run fails instead.
 */
#include "app/startup_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/frontend_values.h"
#include "config/port_ini.h"
#include "config/startup_flags.h"
#include "app/startup_video.h"
#include "devices/irq.h"
#include "devices/spu.h"
#include "diag/frame_latency.h"
#include "frontend/frame_diag.h"
#include "frontend/audio_output.h"
#include "frontend/frame_body.h"
#include "frontend/frame_callback.h"
#include "frontend/frame_events.h"
#include "frontend/host_services.h"
#include "frontend/host_pads.h"
#include "frontend/input_mapping.h"
#include "frontend/pad_route.h"
#include "gl/gl_startup.h"
#include "gl/present/gl_present_slots.h"
#include "gl/thread/gl_threads.h"
#include "gpu/renderer.h"
#include "hdtex/hd_session.h"
#include "platform/host_sdl.h"
#include "frontend/dynres_run.h"
#include "gl/present/present_gl.h"
#include "gl/present/present_startup.h"

namespace fs = std::filesystem;

// Both the folder and the file are resolved to canonical form before they are compared, so a link
// or ".." inside the path cannot hide where the file really lies. The tests run from cheap to
// specific, and the first that fails sets the reason and returns an empty string.
std::string startup_bezel_path_check(const std::string& path, const std::string& mod_dir,
                                     u64 max_bytes, std::string* why) {
  std::error_code ec;
  if (path.empty() || mod_dir.empty()) {
    *why = "no bezel path or mod folder";
    return {};
  }
  fs::path root = fs::weakly_canonical(fs::absolute(mod_dir, ec), ec);
  if (ec) {
    *why = "mod folder not found";
    return {};
  }
  fs::path p = fs::path(path);
  // A relative path is taken from the mod's folder, not from the working directory; an absolute
  // one is kept and must still pass the containment test.
  if (p.is_relative()) p = root / p;
  fs::path real = fs::weakly_canonical(p, ec);
  if (ec) {
    *why = "not found";
    return {};
  }
  auto rel = real.lexically_relative(root);
  // The test is by whole path components, not by text prefix. With root /mods/a, the file
  // /mods/ab/x.png gives "../ab/x.png" and is refused, though its text starts with /mods/a. The
  // folder itself gives ".", which passes here and is stopped by the regular file test.
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") {
    *why = "outside the mod's folder";
    return {};
  }
  if (!fs::is_regular_file(real, ec)) {
    *why = "not a regular file";
    return {};
  }
  u64 size = fs::file_size(real, ec);
  if (ec || size > max_bytes) {
    *why = "file too large";
    return {};
  }
  return real.string();
}

// Zero and negative sides are refused as well; a side of exactly 8192 still fits.
bool startup_bezel_size_ok(i32 width, i32 height) {
  return width > 0 && height > 0 && width <= k_bezel_max_side && height <= k_bezel_max_side;
}

// The configured bloom strength and post-effect preset (PSX_BLOOM and
// PSX_POST_SHADER override them inside the setters), applied wherever the
// OpenGL renderer starts; a preset that does not load says why.
static void post_effects_apply() {
  // Both routes call this before gl_renderer_create, so the values are already set when the
  // renderer starts.
  set_bloom(fe.bloom);
  post_shader(fe.post_shader.c_str());
}

// Without startup_headless_opengl this ends successfully after the audio set-up, with SDL's video
// side untouched. With it, a hidden window and a real OpenGL renderer are required, and each later
// failure returns 1.
static int headless(startup_video_settings* v, const startup_host_inputs& in,
                    startup_host_state* st, std::FILE* out, std::FILE* err) {
  // No device: the pumps only drain the SPU's output ring.
  frame_settings.headless = true;
  // A headless run opens no texture pack: its software renderer keeps the
  // console's texels. A pack asked for is named, not ignored silently.
  if (const char* root = std::getenv("PS1_VELDCRAFT_HD_TEXTURE_ROOT"); root != nullptr && root[0] != 0)
    std::fprintf(err,
                 "VELDCRAFT_TEXTURES not opened: a headless run draws with the software renderer, which "
                 "keeps the console's texels (PS1_VELDCRAFT_HD_TEXTURE_ROOT=%s)\n",
                 root);
  audio_taps_reset();
  audio_output_open(in.audio_rate, in.audio_buffer, false, err);
  if (!startup_headless_opengl) {
    std::fprintf(out, "tarnwick: headless frontend enabled\n");
    return 0;
  }
  if (!host_sdl_init_video(false)) {
    std::fprintf(err, "tarnwick: hidden OpenGL SDL init failed: %s\n", host_sdl_error());
    return 1;
  }
  // Set only once SDL is up; from here on startup_host_shutdown is what quits it, so the error
  // paths below call that function.
  st->sdl_started = true;
  // SDL applies OpenGL attributes when a window is created, so they have to be requested before
  // it.
  host_gl_request_attributes();
  st->hidden_window = host_window_create("tarnwick hidden OpenGL validation", 640, 480,
                                         HOST_WINDOW_OPENGL | HOST_WINDOW_HIDDEN);
  if (st->hidden_window == nullptr) {
    std::fprintf(err, "tarnwick: hidden OpenGL window failed: %s\n", host_sdl_error());
    startup_host_shutdown(st);
    return 1;
  }
  set_swap_interval(0);
  gl_set_post_aa(v->post_aa);
  post_effects_apply();
  st->gl_active = gl_renderer_create(st->hidden_window) != 0;
  // All three must hold: a renderer was created, the kind in use is 1, and the window is still
  // hidden. Otherwise the run stops, so a software picture cannot pass for an OpenGL result.
  if (st->gl_active && renderer_kind() == 1 && host_window_is_hidden(st->hidden_window)) {
    v->scale = renderer_get_scale();
    set_interpolation(0, 59.94, 0, 59.94, 0);
    frame_stats_set_backend("opengl");
    frame_stats_set_present_mode(0);
    std::fprintf(out,
                 "tarnwick: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 "
                 "controllers=0)\n");
    return 0;
  }
  std::fprintf(err, "tarnwick: hidden OpenGL validation unavailable; refusing fallback\n");
  startup_host_shutdown(st);
  return 1;
}

static bool bezel_load(const startup_host_inputs& in, std::FILE* out) {
  // The artwork decoder joins with the OpenGL renderer; until then the path
  // is checked (confined to the mod's folder, size capped) and reported.
  std::string why;
  std::string real = startup_bezel_path_check(in.bezel_path, in.bezel_mod_dir,
                                              k_bezel_max_file_bytes, &why);
  (void)real;
  std::fprintf(out, "tarnwick: bezel artwork not loaded: %s\n", in.bezel_path.c_str());
  return false;
}

// The reasons are tried in a fixed order: a requested driver first, then the X display, then the
// Wayland one. For driver "offscreen", no request and DISPLAY=":5", the answer is: the display
// ":5" could not be opened. With both displays named, only the X one is mentioned.
std::string startup_unseen_window_reason(const char* driver, const char* requested, const char* x_display,
                                         const char* wayland_display) {
  // A variable that is set but empty counts as not set.
  const auto set = [](const char* v) { return v != nullptr && v[0] != '\0'; };
  if (driver == nullptr || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return "";
  if (set(requested)) return std::string("SDL_VIDEODRIVER=") + requested + " draws off screen";
  if (set(x_display)) return std::string("the display \"") + x_display + "\" could not be opened";
  if (set(wayland_display)) return std::string("the Wayland display \"") + wayland_display + "\" could not be opened";
  return "DISPLAY is not set";
}

// The order matters throughout: hints before SDL starts, window flags before the window, the
// window before the renderer, and the renderer's real scale before the staging buffer. A missing
// audio device, fullscreen mode or texture pack does not stop the run; a missing window, present
// renderer or staging memory does.
static int windowed(startup_video_settings* v, const startup_host_inputs& in,
                    startup_host_state* st, std::FILE* out, std::FILE* err) {
  // Hints.
  host_sdl_set_hint("SDL_RENDER_SCALE_QUALITY", v->antialiasing ? "1" : "0", false);
  host_sdl_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", false);
  host_sdl_set_hint("SDL_JOYSTICK_HIDAPI", "1", false);
  host_sdl_set_hint("SDL_JOYSTICK_RAWINPUT", "0", false);
  host_sdl_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1", true);
  host_sdl_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1", false);
  // Video and gamepads.
  if (!host_sdl_init_video(true)) {
    std::fprintf(err, "SDL_Init failed: %s\n", host_sdl_error());
    // sdl_started is still false here, so startup_host_shutdown would skip the quit; SDL is shut
    // down directly instead.
    host_sdl_quit();
    return 1;
  }
  st->sdl_started = true;
  // Without a display SDL draws off screen: the run goes on, but says so.
  if (!startup_hidden_window) {
    const std::string unseen = startup_unseen_window_reason(host_sdl_video_driver(), std::getenv("SDL_VIDEODRIVER"),
                                                            std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (!unseen.empty())
      std::fprintf(err, "tarnwick: no window can be shown (%s): the run goes on unseen; --headless runs without a window\n",
                   unseen.c_str());
  }
  // Input.
  input_ini_load(in.exe_path.c_str());
  // Only a negative value falls through to the next source; 0 is a real setting and is kept. With
  // the game at -1 and the players at {-1, 40000}, game_dz is 3277 and the result is {3277,
  // 32767}.
  i32 game_dz = in.game_deadzone < 0 ? 3277 : std::min(in.game_deadzone, 32767);
  i32 dz[2];
  for (int p = 0; p < 2; ++p)
    dz[p] = std::min(in.player_deadzone[p] < 0 ? game_dz : in.player_deadzone[p], 32767);
  input_set_deadzones(dz[0], dz[1], dz[0]);
  input_set_anti_deadzone(in.anti_deadzone);
  input_pad_ports_set(in.player_count >= 2 ? 2 : 1);
  input_players_load();
  input_route_set_holdoff_query(menu_input_holdoff_active);  // pads held neutral after a menu
  frame_body_set_menu_blocks_mouse(menu_blocks_mouse);  // no mouse capture while a menu is open
  // Audio output and its hooks (without a device the run goes on
  // silently).
  audio_taps_reset();
  st->audio_device = audio_output_open(in.audio_rate, in.audio_buffer, true, err);
  // Window flags and size.
  u32 flags = HOST_WINDOW_RESIZABLE;
  if (v->backend == 1) {
    flags |= HOST_WINDOW_OPENGL;
    if (v->gl_scale && (v->requested_scale >= 2 || v->requested_lines == -1 || v->env_lines == -1))
      flags |= HOST_WINDOW_HIGH_DENSITY;
  }
  // Hidden wins over fullscreen: clearing the setting here also skips the display mode change
  // after the window is made.
  if (startup_hidden_window) {
    flags |= HOST_WINDOW_HIDDEN;
    v->fullscreen = 0;
  }
  i32 w = v->window_width, h = 0;
  window_default_size(&w, &h, v->aspect_w, v->aspect_h);
  const port_display_settings port = port_display_now();  // "width" and "height" of the port settings
  // The port settings replace the default size only as a pair. A width of 1920 with a height of
  // 300 fails the range test, and both default values stay.
  if (port.window_width >= 640 && port.window_width <= 7680 && port.window_height >= 480 &&
      port.window_height <= 4320) {
    w = port.window_width;
    h = port.window_height;
  }
  // Window.
  if (v->backend == 1) gl_request_context_attributes();
  st->window = host_window_create(in.window_title.c_str(), w, h, flags);
  if (st->window == nullptr) {
    std::fprintf(err, "SDL_CreateWindow failed: %s\n", host_sdl_error());
    startup_host_shutdown(st);
    return 1;
  }
  window_set_icon(st->window, nullptr);  // no icon file: the platform's default
  frame_settings.headless = false;
  present_pacing.vsync_mode = fe.vsync;
  present_settings.smooth = v->antialiasing;
  present_settings.smooth60 = fe.smooth60;
  // Attached without a present renderer for now; the software path attaches the window again once
  // it has one.
  window_attach(st->window, nullptr);
  if (v->fullscreen != 0 && window_set_display_mode(st->window, v->fullscreen) != 0)
    std::fprintf(err, "Fullscreen setup failed: %s\n", host_sdl_error());
  present_sync_host_refresh(1, 0);
  // OpenGL renderer.
  if (v->backend == 1) {
    set_swap_interval(present_vsync_effective());
    set_dynamic_resolution(v->dynres && v->gl_scale);
    gl_set_post_aa(v->post_aa);
    post_effects_apply();
    st->gl_active = gl_renderer_create(st->window) != 0;
    if (st->gl_active) present_gl_register();
    // Dynamic resolution starts only after the renderer exists, and only together with gl_scale,
    // the same condition given to set_dynamic_resolution above.
    if (st->gl_active && v->dynres && v->gl_scale) dynres_run_start(v->dynres_min);
    if (st->gl_active) {
      present_thread_configure(v->present_thread ? 1 : 0, v->present_slots);
      frame_callback_set_render_thread_start([](i32 frames) { return gl_threads_start(frames) == 1; });
      frame_callback_set_render_thread_handover(gl_threading_ineligible);
    }
    if (st->gl_active && !in.bezel_path.empty()) bezel_load(in, out);
    // The fallback to software. The backend value is rewritten too, so the display line reports
    // the renderer in use and not the one asked for.
    if (!st->gl_active) {
      renderer_select(0);
      set_cpu_auth_dual(0);
      v->backend = 0;
    }
    // Read back after either outcome, since the staging size below is worked out from this value.
    v->scale = renderer_get_scale();
  }
  // Frame statistics.
  frame_stats_set_backend(st->gl_active ? "opengl" : "software");
  frame_stats_set_present_mode(present_vsync_effective());
  // Software presentation.
  if (!st->gl_active) {
    st->present = present_renderer_create(st->window, present_vsync_effective() != 0 ? 3 : 1);
    if (st->present == nullptr) {
      std::fprintf(err, "SDL_CreateRenderer failed: %s\n", host_sdl_error());
      startup_host_shutdown(st);
      return 1;
    }
    window_attach(st->window, st->present);
  }
  // Display line.
  if (st->gl_active) {
    gl_scale_info_record g{};
    gl_scale_info(&g);
    std::fprintf(out,
                 "VELDCRAFT_DISPLAY renderer=opengl requested_scale=%d effective_scale=%d "
                 "drawable=%dx%d max_scale=%d clamp_reason=%d\n",
                 g.requested_scale, g.effective_scale, g.drawable_w, g.drawable_h, g.gl_max_scale,
                 g.gl_clamp_reason);
  } else {
    std::fprintf(out, "VELDCRAFT_DISPLAY renderer=%d requested_scale=%d\n", v->backend, v->scale);
  }
  std::fflush(out);
  // HD textures.
  if (const char* root = std::getenv("PS1_VELDCRAFT_HD_TEXTURE_ROOT")) {
    const char* r = std::getenv("PS1_VELDCRAFT_HD_REPLACEMENTS");
    const char* d = std::getenv("PS1_VELDCRAFT_HD_DUMP");
    char error[512] = {0};
    // A pack that does not open is reported and the run continues. The two switches look at the
    // first character only, so unset or "0" is off and "1" is on.
    if (!texture_pack_open(root, r != nullptr && r[0] == '1', d != nullptr && d[0] == '1', error,
                           sizeof error))
      std::fprintf(err, "VELDCRAFT_TEXTURES failed: %s\n", error);
  }
  // Renderer line.
  hd_diag_info hd{};
  // Queried after the attempt to open a pack, so the line shows its outcome; without one, the line
  // is still printed.
  hd_diag(&hd);
  std::fprintf(out,
               "VELDCRAFT_RENDERER geometry=%d perspective=%d cpu_tracking=%d color=%d lod=%d "
               "aniso=%d hd_active=%d replacements=%d dump=%d replacement_count=%zu\n",
               v->geometry, v->perspective, v->cpu_tracking, v->pgxp_color, v->texture_lod,
               v->anisotropy, hd.active, hd.replacements, hd.dump,
               static_cast<std::size_t>(hd.replacement_count));
  std::fflush(out);
  // Staging.
  const i32 s = std::min(std::max(1, v->scale), 4);
  // 368640 is 640 x 576, the base size of the present texture below. A scale of 6 is held to s =
  // 4, which reserves 4 x 4 x 368640 = 5,898,240 units, matching a 2560 x 2304 texture. The cast
  // comes first so the product is computed in 64 bits.
  if (!present_buffer_reserve(static_cast<u64>(s) * s * 368640u)) {
    std::fprintf(err, "failed to allocate %dx staging buffer\n", s);
    startup_host_shutdown(st);
    return 1;
  }
  // With OpenGL active there is no present renderer, so no texture is made.
  if (st->present != nullptr && present_texture_ensure(640 * s, 576 * s) != 0) {
    std::fprintf(err, "SDL_CreateTexture failed: %s\n", host_sdl_error());
    startup_host_shutdown(st);
    return 1;
  }
  // Cadence.
  present_cadence_select();
  return 0;
}

int startup_host_bring_up(startup_video_settings* v, const startup_host_inputs& in,
                          startup_host_state* st, std::FILE* out, std::FILE* err) {
  if (startup_headless) return headless(v, in, st, out, err);
  return windowed(v, in, st, out, err);
}

// Works on a partly filled state, as the failure paths call it at different stages. The window is
// detached before anything is destroyed, renderers go before the windows they draw to, and SDL
// goes last. Fields are reset along the way so that no stale handle remains in the state.
void startup_host_shutdown(startup_host_state* st) {
  window_attach(nullptr, nullptr);
  if (st->gl_active) {
    // Reached whenever the OpenGL renderer exists, including the hidden run, which never calls
    // dynres_run_start or present_gl_register; both calls here must accept that.
    dynres_run_stop();
    present_gl_unregister();
    gl_renderer_destroy();
  }
  st->gl_active = false;
  audio_output_shutdown();
  st->audio_device = 0;
  // The handles may be null here: the OpenGL path has no present renderer, and a run has at most
  // one of the two windows.
  host_renderer_destroy(st->present);
  st->present = nullptr;
  host_window_destroy(st->window);
  st->window = nullptr;
  host_window_destroy(st->hidden_window);
  st->hidden_window = nullptr;
  if (st->sdl_started) host_sdl_quit();
  st->sdl_started = false;
}
