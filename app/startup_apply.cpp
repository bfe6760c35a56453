/*
 * Carries configuration values into the global front-end record `fe`, the `startup_held` record
 * and the setters of the emulator's modules. startup_apply_game_config lays down the game's values
 * first. startup_apply_user_settings then overwrites just those that settings.toml gave, so it
 * relies on the discs, the player count and the Vulkan offer already being held. The pad lock, the
 * mod-owned resets, the environment overrides and the command line follow as further layers over
 * the same fields, where the last writer wins. Moving a layer therefore changes which source
 * decides a value.
 */
#include "app/startup_apply.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "app/cli.h"
#include "frontend/frontend_values.h"
#include "frontend/pacing.h"
#include "app/startup.h"
#include "app/startup_lookups.h"
#include "app/startup_widescreen.h"
#include "cdrom/cue_sheet.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/site_fingerprint.h"
#include "config/user_settings.h"
#include "core/bus.h"
#include "core/code_valid.h"
#include "core/idle_skip.h"
#include "core/precise_slice.h"
#include "core/sched.h"
#include "core/turbo.h"
#include "core/vsync_hle.h"
#include "devices/sio.h"
#include "gte/gte.h"
#include "frontend/display_aspect.h"
#include "widescreen/ws_local_viewport.h"
#include "gl/gl_services.h"
#include "modrt/mod_netplay_services.h"
#include "modrt/mod_runtime.h"
#include "platform/exe_path.h"
#include "platform/env_switches.h"

namespace fs = std::filesystem;

// The gamepad button names of the host input layer, by button number.
static const char* const k_gamepad_button_names[] = {
    "a",        "b",        "x",        "y",         "back",         "guide",         "start",
    "leftstick", "rightstick", "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft",
    "dpright",  "misc1",    "paddle1",  "paddle2",   "paddle3",      "paddle4",       "touchpad",
    "misc2",    "misc3",    "misc4",    "misc5",     "misc6"};

// Button number of a button name (letter case ignored), or -1.
static int gamepad_button_from_string(const std::string& text) {
  // The bound comes from the array itself, so a name added to the table is found here without
  // another edit. The upper limit of 26 in apply_direct_shortcut is a separate number and has to
  // be kept in step.
  for (int i = 0; i < static_cast<int>(sizeof k_gamepad_button_names / sizeof *k_gamepad_button_names); ++i)
    if (strcasecmp(text.c_str(), k_gamepad_button_names[i]) == 0) return i;
  // An empty text ends here too, since no table entry is empty.
  return -1;
}

// Maps an action number to its field in `fe`, so callers can write through the pointer. The
// numbering 0 to 3 is shared with the `actions` list in apply_direct_shortcut and with the `has`,
// `code` and `fallback` arrays in startup_apply_user_settings; reordering one without the others
// binds codes to the wrong action. Any number outside 0 to 2 lands on the toggle field.
static i32* hotkey_code(int action) {
  switch (action) {
    case 0: return &fe.hotkey_rewind_pad;
    case 1: return &fe.hotkey_save_state_menu_pad;
    case 2: return &fe.hotkey_fast_forward_pad;
    default: return &fe.hotkey_fast_forward_toggle_pad;
  }
}

// Binds one gamepad button to one hotkey action, encoded as 1000 plus a bit mask with the button's
// bit set. "start" is button 6, so its code is 1000 + 64 = 1064; "a" is button 0 and gives 1001. A
// pad code in settings.toml can replace the result later, because the user's layer runs
// afterwards.
static void apply_direct_shortcut(const pad_settings& p, std::FILE* err) {
  if (p.direct_shortcut.empty()) return;
  int action = -1;
  // Position in this list is the action number that hotkey_code expects. Unlike button names,
  // action names are compared with exact letter case.
  const char* const actions[] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
  for (int i = 0; i < 4; ++i)
    if (p.direct_shortcut == actions[i]) action = i;
  int button = gamepad_button_from_string(p.direct_shortcut_button);
  // Both names must be known before anything is written, so a half-valid pair leaves the existing
  // binding alone. The bound of 26 also keeps the shift inside a 32-bit signed value: the highest
  // code is 1000 + 2^25 = 33555432.
  if (action < 0 || button < 0 || button >= 26) {
    std::fprintf(err, "tarnwick: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                 p.direct_shortcut.c_str(), p.direct_shortcut_button.c_str());
    return;
  }
  *hotkey_code(action) = 1000 + (1 << button);
}

// Copies the game's picture values without conditions, so whatever `fe` held before is lost. It
// has to run before the user's values, which overwrite single fields such as the renderer, the
// resolution and the aspect.
static void apply_video(const video_settings& v) {
  fe.supersampling = static_cast<i32>(v.supersampling);
  fe.depth24_trailing_margin = static_cast<i32>(v.depth24_trailing_margin);
  fe.internal_resolution = v.internal_resolution;
  fe.resolution_reference_lines = static_cast<i32>(v.resolution_reference_lines);
  fe.dynamic_resolution = v.dynamic_resolution;
  fe.dynamic_resolution_min = v.dynamic_resolution_min;
  fe.window_width = static_cast<i32>(v.window_width);
  fe.antialiasing = v.antialiasing;
  fe.antialiasing_mode = static_cast<i32>(v.antialiasing_mode);
  fe.bloom = v.bloom;
  fe.post_shader = v.post_shader.string();
  fe.supersample_milli = v.supersample_milli;
  fe.texture_filter = static_cast<i32>(v.texture_filtering);
  fe.fmv_filter = static_cast<i32>(v.fmv_filter);
  fe.geometry_correction = v.geometry_correction;
  fe.perspective_texturing = v.perspective_texturing;
  fe.pgxp_cpu_mode = v.pgxp_cpu_mode;
  fe.pgxp_tolerance = static_cast<float>(v.pgxp_tolerance);
  // The `_set` flags travel with their values so that a reader of `fe` can tell a configured
  // tolerance or fallback from a default one.
  fe.pgxp_tolerance_set = v.pgxp_tolerance_set;
  fe.pgxp_position_fallback = v.pgxp_position_fallback;
  fe.pgxp_position_fallback_set = v.pgxp_position_fallback_set;
  fe.pgxp_preserve_projection = v.pgxp_preserve_projection;
  fe.pgxp_mod_only = v.pgxp_mod_only;
  fe.pgxp_depth_buffer = v.pgxp_depth_buffer;
  fe.fmv_chroma_smoothing = v.fmv_chroma_smoothing;
  fe.texture_lod = static_cast<i32>(v.texture_lod);
  fe.anisotropy = static_cast<i32>(v.anisotropic_filtering);
  fe.accurate_blending = v.accurate_blending;
  fe.dithering = static_cast<i32>(v.dithering);
  fe.pgxp_color_correction = v.pgxp_color_correction;
  fe.pgxp_seam = static_cast<i32>(v.pgxp_seam);
  fe.pgxp_depth_threshold = static_cast<float>(v.pgxp_depth_threshold);
  fe.renderer = static_cast<i32>(v.renderer);
  fe.screen_colour_model = v.crt_filter;
  fe.scanlines = v.scanlines;
  fe.scanline_strength = static_cast<float>(v.scanline_strength);
  fe.aspect_width = static_cast<i32>(v.aspect_width);
  fe.aspect_height = static_cast<i32>(v.aspect_height);
}

// Translates the text options of the split-screen view into numbers and flags, and passes the site
// and state lists on as pointer and length pairs.
static void apply_local_viewport(const netplay_settings& net) {
  fe.local_viewport_vertical_split = net.local_viewport == "vertical_split";
  const std::string& a = net.local_viewport_aspect;
  // An unknown or empty aspect text falls through to 0. The numbers do not follow the order of the
  // tests: "fixed" is 4 and "adaptive" is 3.
  fe.local_viewport_aspect = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "fixed" ? 4 : a == "adaptive" ? 3 : 0;
  ws_set_local_viewport_width_sites(net.local_viewport_width_sites.data(),
                                    static_cast<int>(net.local_viewport_width_sites.size()));
  fe.local_viewport_projection = net.local_viewport_renderer == "projection";
  // Reads the two flags assigned just above, so it must stay below both. Native wide is on only
  // for a vertical split that does not use the projection renderer.
  ws_set_local_viewport_native_wide(!fe.local_viewport_projection && fe.local_viewport_vertical_split);
  ws_set_local_viewport_state(net.local_viewport_state_addr, net.local_viewport_state_values.data(),
                              static_cast<int>(net.local_viewport_state_values.size()));
}

// Sets the guest cycle factor and the conditions that gate it, then lets the environment replace
// the factor alone; the conditions from the configuration stay in place.
static void apply_guest_speed(const game_runtime_settings& rt, std::FILE* err) {
  turbo_set_suspended(rt.guest_cycle_scale_gated ? 1 : 0);
  // Clearing comes before the loop adds conditions, so a second call does not stack a new gate on
  // top of the old one.
  turbo_clear_conditions();
  turbo_set_read_callback(turbo_guest_read);
  for (const cycle_scale_gate_predicate& p : rt.guest_cycle_scale_gate)
    turbo_add_condition(p.addr, p.size, p.mask, p.value);
  turbo_set_factor(rt.guest_cycle_scale);
  if (const char* v = env_switch_value("PSX_GUEST_CYCLE_SCALE")) {
    // Text that is not a number reads as 0, and zero or negative values are ignored, so a bad
    // override leaves the configured factor standing.
    int n = std::atoi(v);
    if (n > 0) turbo_set_factor(static_cast<u32>(n));
  }
  // The factor is read back from its owner instead of taken from the configuration, so the printed
  // line includes the environment override. A factor of 1 prints nothing.
  u32 factor = turbo_factor_setting();
  if (factor != 1)
    std::fprintf(err,
                 "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                 "VBlank/timers/CD/SPU/DMA unchanged)\n",
                 factor, rt.guest_cycle_scale_gate.empty() ? "" : ", RAM gate",
                 rt.guest_cycle_scale_gated ? ", mod gate" : "", factor);
}

// Stores the game's pad choices, mostly only where the configuration gave them, so the defaults in
// startup_config_held survive for the rest.
static void apply_pads(const pad_settings& p, startup_config_held* h) {
  if (p.pad_modes_set) {
    // The mode is stored twice on purpose. The user's settings may change `pad_mode`, while
    // `game_pad_mode` keeps the game's own choice for startup_apply_pad_lock to restore.
    h->pad_mode[0] = h->game_pad_mode[0] = p.p1_mode;
    h->pad_mode[1] = h->game_pad_mode[1] = p.p2_mode;
  }
  if (p.p1_device_set) h->pad_device[0] = p.p1_device;
  if (p.p2_device_set) h->pad_device[1] = p.p2_device;
  if (p.deadzone_set) {
    // One configured deadzone fills both ports and the common value. The user's layer treats these
    // as separate keys.
    h->pad_deadzone[0] = h->pad_deadzone[1] = static_cast<i32>(p.deadzone);
    h->common_deadzone = static_cast<i32>(p.deadzone);
  }
  if (p.anti_deadzone_set) fe.anti_deadzone = static_cast<i32>(p.anti_deadzone);
  h->pad_lock = p.lock_mode;
  // The configured port counts from 1 and the setter takes 0 or 1: port 2 becomes 1, and any other
  // number becomes 0.
  if (p.multitap_port_set) sio_set_multitap_port(p.multitap_port == 2 ? 1u : 0u);
  if (p.multitap_analog_set) {
    h->multitap_analog = p.multitap_analog;
    pad_set_multitap_analog(p.multitap_analog);
  }
  pad_set_legacy_config(p.legacy_pad_config);
}

// Works out where overlay code may begin in guest memory. The end of the game's text is the first
// guess, a configured floor replaces it, and an environment value replaces both.
static void apply_overlay_region(const game_config& cfg, std::FILE* out) {
  // The mask drops the top three address bits, which turns a cached or uncached segment address
  // into a physical one. For example, load address 0x80010000 with size 0x4C000 ends at
  // 0x8005C000, which becomes 0x5C000.
  u32 text_end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFFu;
  if (text_end > 0x10000) overlay_region_floor = text_end;
  u32 lo = cfg.load_address & 0x1FFFFFFFu;
  // The comparison uses the floor as it stands before the two overrides below. A text start of
  // exactly 0x10000 does not pass the test, so `text_image_lo` then keeps its present value.
  if (lo > 0x10000 && lo < overlay_region_floor) text_image_lo = lo;
  const game_runtime_settings& rt = cfg.runtime;
  if (rt.overlay_region_floor_set && (rt.overlay_region_floor & 0x1FFFFFFFu) >= 0x10000)
    overlay_region_floor = rt.overlay_region_floor & 0x1FFFFFFFu;
  if (const char* v = env_switch_value("PSX_OVERLAY_REGION_FLOOR")) {
    if (v[0] != '\0') {
      // Base 0 accepts hexadecimal with 0x, octal with a leading 0, and decimal. Text that does
      // not parse yields 0, which the limit on the next line rejects.
      u32 n = static_cast<u32>(std::strtoul(v, nullptr, 0)) & 0x1FFFFFFFu;
      if (n >= 0x10000) overlay_region_floor = n;
    }
  }
  std::fprintf(out, "tarnwick: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
               overlay_region_floor, text_image_lo);
}

// Applies the lowest configuration layer. `held->game_config_path` must already be filled in, as
// it is published to `fe` here and used again for the field of view. Most fields are overwritten
// outright, so a call made after startup_apply_user_settings would wipe out the user's choices.
void startup_apply_game_config(const game_config& cfg, startup_held* held, std::FILE* out, std::FILE* err) {
  startup_config_held* h = &held->config;
  const game_runtime_settings& rt = cfg.runtime;
  fe.game_config_path = held->game_config_path.string();
  // Identity, players, disc CRC, audio buffer.
  held->game_name = cfg.name;
  held->game_id = cfg.id;
  held->region = cfg.region;
  held->players = cfg.players;
  // The front end knows only one or two players: 0 and 1 give 1, and 4 gives 2. `held->players`
  // keeps the unreduced count.
  fe.player_count = cfg.players < 2 ? 1 : 2;
  h->disc_crc_given = cfg.has_disc_crc;
  h->disc_crc = cfg.disc_crc;
  h->audio_buffer_ms = rt.audio.audio_buffer_ms;
  h->debug_port_set = rt.debug_port_set;
  h->debug_port = rt.debug_port;
  // Netplay disc requirement, local viewport, content negotiation.
  const netplay_settings& net = cfg.netplay;
  cfg_disc_toc_default.full_cue_required = net.require_cue ? 1 : 0;
  cfg_disc_toc_default.required_tracks = net.required_tracks;
  // The flag tells whether the lead-out position below it counts, so the number alone does not
  // signal a requirement.
  cfg_disc_toc_default.leadout_required = net.has_required_leadout_lba ? 1 : 0;
  cfg_disc_toc_default.required_leadout_lba = static_cast<u32>(net.required_leadout_lba);
  cfg_disc_toc_default.required_fp = net.required_disc_fp;
  apply_local_viewport(net);
  display_apply_split_viewport(false, 0);  // no netplay session is requested in this program
  fe.content_negotiation = net.content_negotiation;
  mods_set_content_negotiation(fe.content_negotiation);
  mod_set_netplay_mods_allowed(fe.content_negotiation ? 1 : 0);
  // The disc list and its per-disc tables.
  held->discs.clear();
  // The list has to be complete before the disc tables are filled, because disc_table_fill is
  // handed these path strings together with the configured serials and fingerprints.
  for (const fs::path& d : cfg.disc_paths) held->discs.push_back(d.string());
  cfg_disc_serials.clear();
  cfg_disc_fps.clear();
  disc_table_fill(&cfg_disc_serials, held->discs, cfg.disc_serials);
  disc_table_fill(&cfg_disc_fps, held->discs, net.required_disc_fps);
  // The first listed disc is the starting choice, and an empty list gives an empty string.
  // apply_disc_settings may replace it.
  held->configured_disc = held->discs.empty() ? std::string() : held->discs.front();
  // Writable state, title, language, disc pacing.
  if (rt.memcard_dir_set) h->memcard_dir = rt.memcard_dir;
  if (rt.window_title_set) held->window_title = rt.window_title;
  xlate_init(cfg.project_root.string(), rt.language);
  h->language = rt.language;
  h->languages.clear();
  for (const language_entry& l : rt.languages) h->languages.push_back(l.code);
  if (rt.disc_speed_set) h->disc_speed = rt.disc_speed;
  h->instant_max_per_frame = rt.instant_max_per_frame_set ? rt.instant_max_per_frame : 0;
  h->warm_cd_routes = rt.warm_cd_routes;
  // Deprecated keys, the turbo audio sink.
  if (rt.turbo_loads_set || rt.offer_turbo_loads_set)
    std::fprintf(out,
                 "tarnwick: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off "
                 "unless the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from "
                 "game.toml.\n",
                 rt.turbo_loads_set ? "turbo_loads" : "",
                 rt.turbo_loads_set && rt.offer_turbo_loads_set ? " / " : "",
                 rt.offer_turbo_loads_set ? "offer_turbo_loads" : "");
  if (rt.turbo_audio_sink) {
    fe.turbo_audio_sink_optin = fe.turbo_audio_sink = true;
    std::fprintf(out, "tarnwick: turbo_audio_sink enabled (opt-in)\n");
  }
  // Idle skip, then the precise slices.
  const char* idle_env = env_switch_value("PSX_IDLE_SKIP");
  // Only the first character of the environment value counts: "1" enables, and anything else,
  // including "0" or "yes", disables. The configured value is used only when the variable is
  // absent.
  idle_skip_switch = idle_env != nullptr ? (idle_env[0] == '1' ? 1 : 0) : (rt.idle_skip ? 1 : 0);
  std::fprintf(out, "tarnwick: idle_skip %s%s\n", idle_skip_switch == 1 ? "enabled" : "disabled",
               idle_env != nullptr ? " (environment override)" : "");
  precise_slice_init();
  // Call sites where the VSync query may jump the event horizon.
  for (u32 site : cfg.vsync_query.event_horizon_sites) vsync_hle_add_horizon_site(site);
  for (u32 site : cfg.vsync_query.event_horizon_extra_sites) vsync_hle_add_extra_site(site);
  // Video values, field of view, threads.
  const video_settings& v = rt.video;
  apply_video(v);
  fe.fov_scale = gte_fov_scale_setting(held->game_config_path);
  fe.low_latency_input = v.low_latency_input;
  set_texture_window_batching(v.texture_window_batching ? 1 : 0);
  fe.render_thread = v.render_thread;
  fe.frame_generation = v.frame_generation;
  fe.frame_generation_method = static_cast<i32>(v.frame_generation_method);
  // Guest speed with its override and line.
  apply_guest_speed(rt, err);
  // Presentation pacing and the FMV skip values.
  fe.present_thread = v.present_thread;
  fe.vsync = v.vsync;
  fe.frame_interpolation_fps = v.frame_interpolation_fps;
  fe.frame_interpolation = v.frame_interpolation;
  fe.fmv_skip_total_table = v.fmv_skip_total_table;
  fe.fmv_skip_movie_id = v.fmv_skip_movie_id;
  fe.fmv_skip_end_total = v.fmv_skip_end_total;
  fe.fmv_skip_no_xa = v.fmv_skip_no_xa;
  fe.fmv_skip_no_xa_hold = v.fmv_skip_no_xa_hold;
  // Widescreen: the front end's values, the engine's setters, the
  // draw-distance clamps, the dome functions and the Vulkan offer.
  startup_apply_widescreen(cfg, h);
  // SPU quality, FMV skip, direct shortcut, pads, forced CPU present.
  fe.spu_hq = rt.audio.spu_hq;
  fe.auto_skip_fmv = v.auto_skip_fmv;
  apply_direct_shortcut(rt.pads, err);
  apply_pads(rt.pads, h);
  // This switch can only turn the forced path on. An empty value or one starting with "0" leaves
  // the flag as it was.
  if (const char* cpu = env_switch_value("PSX_GL_FORCE_CPU_PRESENT"); cpu != nullptr && cpu[0] != '\0' && cpu[0] != '0')
    fe.force_cpu_present = true;
  // BIOS and code layout.
  held->entry_pc = cfg.entry_pc;
  h->fast_boot = rt.fast_boot;
  h->bios_hle = rt.bios_hle;
  h->bios_hle_keep_intro = rt.bios_hle_keep_intro;
  fe.openbios = rt.openbios;
  held->shipped_bios = rt.openbios;
  held->exe_path = cfg.exe_path;
  held->load_address = cfg.load_address;
  sched_set_hle_default(rt.hle_scheduler ? 1 : 0);
  // Overlay region and cache.
  apply_overlay_region(cfg, out);
  h->overlay_cache = rt.overlay_cache;
  // With the cache off, the remaining overlay fields keep their defaults and the fingerprint is
  // not computed, so a reader should check `overlay_cache` before using them.
  if (rt.overlay_cache) {
    h->project_root = cfg.project_root;
    h->overlay_native_block = rt.overlay_native_block;
    h->overlay_backend = rt.overlay_backend;
    h->overlay_autocompile_cmd = rt.overlay_autocompile_cmd;
    h->overlay_autocompile = rt.overlay_autocompile;
    h->overlay_autocompile_cmd_tcc = rt.overlay_autocompile_cmd_tcc;
    h->overlay_autocompile_tcc = rt.overlay_autocompile_tcc;
    h->overlay_capture_persist_dir = rt.overlay_capture_persist_dir;
    h->overlay_capture_history = rt.overlay_capture_history;
    h->overlay_config_hash = cfg_site_catalog_fingerprint(cfg);
  }
}

// Codes above 1000 are the button masks that apply_direct_shortcut builds. Exactly 1000 is
// refused, since it would be a mask with no button in it; negative codes and the gaps 27 to 99 and
// 112 to 999 are refused as well.
bool startup_hotkey_code_valid(i32 code) {
  return code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
}

// How many numbered broken copies of settings.toml are kept beside the first.
static constexpr int k_settings_bad_copies = 999;

// Dropped values are reported before the syntax check, so those lines appear even when the whole
// file is then rejected.
user_settings startup_read_user_settings(const char* argv0, std::FILE* err) {
  fs::path path = path_next_to_exe(argv0) / "settings.toml";
  user_settings s = cfg_load_user_settings(path);
  for (const user_settings::dropped_value& d : s.dropped)
    std::fprintf(err, "tarnwick: %s line %u: %s\n", path.string().c_str(), d.line, d.what.c_str());
  if (!s.parse_failed) return s;
  // Every broken copy is kept: the first is "settings.toml.bad", later ones
  // "settings.toml.bad.1", "settings.toml.bad.2", ...
  std::error_code ec;
  fs::path bad;
  // The bound is inclusive: n = 0 is the plain ".bad" name and 1 to 999 are the numbered ones,
  // which makes 1000 names to try.
  for (int n = 0; n <= k_settings_bad_copies; ++n) {
    fs::path candidate = path;
    candidate += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
    std::error_code probe;
    // symlink_status does not follow links, so a dangling link counts as a taken name. A probe
    // that fails for another reason also counts as taken, as only a definite "not found" is
    // accepted.
    if (fs::symlink_status(candidate, probe).type() == fs::file_type::not_found) {
      bad = candidate;
      break;
    }
  }
  // With no free name the rename is skipped, and the error code is set by hand. From here on `ec`
  // alone decides whether the message says the file was left in place or moved.
  if (bad.empty()) ec = std::make_error_code(std::errc::file_exists);
  else fs::rename(path, bad, ec);
  std::string text = "settings.toml has a TOML syntax error (" + s.parse_error +
                     "), so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n";
  text += ec ? "The broken file was left at:\n" + path.string() : "The broken file was preserved as:\n" + bad.string();
  text += "\n\nFix the syntax error and ";
  text += ec ? "run again" : "rename the file back to settings.toml";
  text += ". Until then every setting takes its default: the program never writes settings.toml itself.";
  startup_show_error("Settings file ignored", text.c_str());
  // A fresh record is returned instead of `s`, so nothing that was read ahead of the syntax error
  // gets through.
  return user_settings{};
}

// Lets the environment replace the field of view under the same limits as the settings file. A
// rejected value prints a line and leaves the scale from the earlier layers.
static void apply_fov_env(std::FILE* err) {
  const char* v = env_switch_value("PSX_GTE_FOV_SCALE");
  if (v == nullptr) return;
  char* end = nullptr;
  // strtod reports overflow and underflow through errno but does not reset it on success, so a
  // stale ERANGE would otherwise reject a good number.
  errno = 0;
  double d = std::strtod(v, &end);
  bool ok = end != v && errno != ERANGE;
  // Only white space may follow the number: "1.5 " is accepted and "1.5x" is not.
  if (ok)
    for (const char* p = end; *p != '\0'; ++p)
      if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v') ok = false;
  // strtod also accepts "inf" and "nan", so the finite test is needed beside the range test.
  if (ok && std::isfinite(d) && d > 0.0 && d <= 8.0)
    fe.fov_scale = d;
  else
    std::fprintf(err, "tarnwick: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", v);
}

// Chooses the disc to mount and its number, counted from 1. A disc on the command line blocks
// changes to the mounted path, yet the number is still worked out from the settings.
static void apply_disc_settings(const user_settings& s, const startup_choices* c, startup_held* held,
                                const char* argv0) {
  if (s.has_disc_path && c->disc_path == nullptr) {
    // A key that is present but empty means no disc, which differs from an absent key: that one
    // keeps the game's first disc.
    if (s.disc_path.empty())
      held->configured_disc.clear();
    else
      held->configured_disc =
          disc_resolve_image_path(path_resolve_against(path_next_to_exe(argv0), s.disc_path.string()).string())
              .mount_path;
  }
  int number = 1;
  if (!held->discs.empty() && s.has_disc_selected) {
    // The number is clamped to the list: with three discs, 0 becomes 1 and 7 becomes 3.
    number = s.disc_selected < 1 ? 1 : s.disc_selected;
    if (number > static_cast<int>(held->discs.size())) number = static_cast<int>(held->discs.size());
  }
  if (c->disc_path == nullptr && held->discs.size() > 1) {
    if (s.has_disc_selected) {
      // The pick runs after the disc path was applied and receives it as an argument. A non-empty
      // pick replaces that path; an empty one keeps it.
      std::string pick = disc_list_pick(held->discs, number, held->configured_disc);
      if (!pick.empty()) held->configured_disc = disc_resolve_image_path(pick).mount_path;
    } else {
      // Without a selected number, the number follows from the mounted path: list index 1 becomes
      // disc 2. A path that is not in the list leaves the number at 1.
      int at = disc_list_index_of(held->discs, held->configured_disc);
      if (at >= 0) number = at + 1;
    }
  }
  held->selected_disc_number = number;
}

// Overwrites a value only when its `has_` flag says the file gave the key, with two exceptions:
// the card switches and the player count are always written.
void startup_apply_user_settings(const user_settings& s, const startup_choices* choices, startup_held* held,
                                 const char* argv0, std::FILE* out, std::FILE* err) {
  startup_config_held* h = &held->config;
  // Renderer, player name.
  if (s.has_renderer) {
    // Renderer 2 is Vulkan and 1 is OpenGL. The request is lowered when the game does not offer
    // Vulkan, so `offer_vulkan` must have been decided by the game's layer before this point.
    if (s.renderer == 2 && !h->offer_vulkan) {
      fe.renderer = 1;
      std::fprintf(out,
                   "tarnwick: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                   "using OpenGL.\n");
    } else {
      fe.renderer = s.renderer;
    }
  }
  if (s.has_player_name && !s.player_name.empty()) h->net_player_name = s.player_name;
  // Resolution and picture values.
  if (s.has_supersampling) {
    fe.supersampling = s.supersampling;
    // A user's supersampling clears the internal resolution that the game may have configured. The
    // explicit resolution key is handled on a later line, so it still wins when the file gives
    // both.
    fe.internal_resolution = 0;
  }
  if (s.has_internal_resolution) fe.internal_resolution = s.internal_resolution;
  if (s.has_dynamic_resolution) fe.dynamic_resolution = s.dynamic_resolution;
  if (s.has_dynamic_resolution_min) fe.dynamic_resolution_min = s.dynamic_resolution_min;
  if (s.has_window_width) fe.window_width = s.window_width;
  if (s.has_antialiasing) fe.antialiasing = s.antialiasing;
  if (s.has_texture_filtering) fe.texture_filter = s.texture_filtering;
  if (s.has_fmv_filter) fe.fmv_filter = s.fmv_filter;
  if (s.has_geometry_correction) fe.geometry_correction = s.geometry_correction;
  if (s.has_perspective_texturing) fe.perspective_texturing = s.perspective_texturing;
  if (s.has_crt_filter) fe.screen_colour_model = s.crt_filter;
  if (s.has_scanlines) fe.scanlines = s.scanlines;
  if (s.has_scanline_strength) fe.scanline_strength = static_cast<float>(s.scanline_strength);
  // Field of view, then its environment override.
  if (s.has_fov_scale) {
    if (std::isfinite(s.fov_scale) && s.fov_scale > 0.0 && s.fov_scale <= 8.0)
      fe.fov_scale = s.fov_scale;
    else
      std::fprintf(err, "tarnwick: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                   s.fov_scale);
  }
  // Called even when the file has no field of view, and placed after it, so the environment has
  // the last word of the two.
  apply_fov_env(err);
  // FMV skip, the deprecated key, boot choices.
  if (s.has_auto_skip_fmv) fe.auto_skip_fmv = s.auto_skip_fmv;
  if (s.has_turbo_loads && s.turbo_loads)
    std::fprintf(out,
                 "tarnwick: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
                 "\"Fast Loading (host pacing)\" mod instead. The stale key is dropped on the next settings "
                 "save.\n");
  if (s.has_fast_boot) h->fast_boot = s.fast_boot;
  if (s.has_bios_hle) h->bios_hle = s.bios_hle;
  // Display, audio, rewind.
  if (s.has_fullscreen) fe.fullscreen = s.fullscreen;
  if (s.has_aspect_ratio) {
    fe.aspect_width = s.aspect_width;
    fe.aspect_height = s.aspect_height;
  }
  if (s.has_frequency) fe.audio_frequency = s.frequency;
  if (s.has_spu_hq) fe.spu_hq = s.spu_hq;
  if (s.has_rewind) fe.rewind = s.rewind;
  if (s.has_rewind_depth) fe.rewind_depth = s.rewind_depth;
  if (s.has_rewind_interval) fe.rewind_interval = s.rewind_interval;
  // Hotkey pad codes: an unusable code takes the action's default.
  const bool has[4] = {s.has_rewind_pad, s.has_save_state_menu_pad, s.has_fast_forward_pad,
                       s.has_fast_forward_toggle_pad};
  const i32 code[4] = {s.rewind_pad, s.save_state_menu_pad, s.fast_forward_pad, s.fast_forward_toggle_pad};
  const i32 fallback[4] = {k_hotkey_rewind_pad_default, k_hotkey_save_state_menu_pad_default,
                          k_hotkey_fast_forward_pad_default, k_hotkey_fast_forward_toggle_pad_default};
  // An unusable code falls back to the built-in default for that action, not to the code the
  // game's direct shortcut may have set.
  for (int i = 0; i < 4; ++i)
    if (has[i]) *hotkey_code(i) = startup_hotkey_code_valid(code[i]) ? code[i] : fallback[i];
  // BIOS, disc, selected disc.
  if (s.has_bios_path && !choices->bios_chosen && !s.bios_path.empty())
    held->user_bios_path = exe_relative_path(argv0, s.bios_path.string()).string();
  apply_disc_settings(s, choices, held, argv0);
  // Memory cards.
  if (s.has_memcard_dir) h->memcard_dir = exe_relative_path(argv0, s.memcard_dir.string());
  if (s.has_memcard_card1) h->card_path[0] = exe_relative_path(argv0, s.memcard_card1.string());
  if (s.has_memcard_card2) h->card_path[1] = exe_relative_path(argv0, s.memcard_card2.string());
  // An absent key enables the card, so only an explicit false turns it off.
  h->card_enable[0] = !s.has_memcard_enable1 || s.memcard_enable1;
  h->card_enable[1] = !s.has_memcard_enable2 || s.memcard_enable2;
  // Pads and language.
  if (s.has_multitap_analog) {
    h->multitap_analog = s.multitap_analog;
    pad_set_multitap_analog(s.multitap_analog);
  }
  if (s.has_language) h->language = s.language;
  for (int p = 0; p < 2; ++p) {
    if (s.has_port_device[p]) h->pad_device[p] = s.port_device[p];
    if (s.has_port_mode[p]) h->pad_mode[p] = s.port_mode[p];
    if (s.has_port_deadzone[p]) h->pad_deadzone[p] = s.port_deadzone[p];
  }
  // Changes only the common value. The two per-port deadzones keep what the loop above or the game
  // gave them.
  if (s.has_deadzone) h->common_deadzone = s.deadzone;
  // Player count again from the game's players.
  fe.player_count = held->players < 2 ? 1 : 2;
  // Threads and pacing.
  if (s.has_low_latency_input) fe.low_latency_input = s.low_latency_input;
  if (s.has_render_thread) fe.render_thread = s.render_thread;
  if (s.has_present_thread) fe.present_thread = s.present_thread;
  if (s.has_frame_generation) fe.frame_generation = s.frame_generation;
  if (s.has_vsync) fe.vsync = s.vsync;
  if (s.has_frame_interpolation) fe.frame_interpolation = s.frame_interpolation;
  if (s.has_frame_interpolation_fps) fe.frame_interpolation_fps = s.frame_interpolation_fps;
}

// Puts the game's pad modes back over the user's, so it has no lasting effect unless it runs after
// startup_apply_user_settings. Devices and deadzones chosen by the user stay.
void startup_apply_pad_lock(startup_held* held) {
  startup_config_held* h = &held->config;
  if (!h->pad_lock) return;
  h->pad_mode[0] = h->game_pad_mode[0];
  h->pad_mode[1] = h->game_pad_mode[1];
  // Mode 2 is digital. When the game locks both ports to it, analog pads on the multitap are
  // switched off too, both in the held record and in the pad module.
  if (h->pad_mode[0] == 2 && h->pad_mode[1] == 2) {
    h->multitap_analog = false;
    pad_set_multitap_analog(false);
  }
}

// Resets values that may have come from the game or the settings file, and prints a line only
// where something changes. It has to run before startup_apply_env_overrides, or interpolation
// requested through the environment would be cleared again.
void startup_clear_mod_owned_values(std::FILE* out) {
  if (fe.auto_skip_fmv) {
    std::fprintf(out, "tarnwick: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    fe.auto_skip_fmv = false;
  }
  if (fe.frame_interpolation || fe.frame_interpolation_fps != 0) {
    std::fprintf(out, "tarnwick: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    fe.frame_interpolation = false;
    fe.frame_interpolation_fps = 0;
  }
  // The two numbers are compared, not their ratio, so 8:6 is also rewritten to 4:3.
  if (fe.aspect_width != 4 || fe.aspect_height != 3) {
    std::fprintf(out, "tarnwick: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                 fe.aspect_width, fe.aspect_height);
    fe.aspect_width = 4;
    fe.aspect_height = 3;
  }
}

// The switches are read with atoi, so text without a leading number counts as 0 and turns them
// off. An absent variable leaves the earlier layers' value alone.
void startup_apply_env_overrides() {
  if (const char* v = env_switch_value("PSX_LOW_LATENCY_INPUT")) fe.low_latency_input = std::atoi(v) != 0;
  if (const char* v = env_switch_value("PSX_VSYNC")) fe.vsync = std::atoi(v);
  if (const char* v = env_switch_value("PSX_SMOOTH_60FPS")) fe.smooth60 = std::atoi(v) != 0;
  if (const char* v = env_switch_value("PSX_FRAME_INTERPOLATION")) fe.frame_interpolation = std::atoi(v) != 0;
  if (const char* v = env_switch_value("PSX_FRAME_INTERPOLATION_FPS")) {
    int n = std::atoi(v);
    // Accepts 0 or at least 90. A value such as 60 is ignored and keeps the current rate, while
    // non-numeric text reads as 0 and is accepted.
    if (n == 0 || n >= 90) fe.frame_interpolation_fps = n;
  }
}

// Needs the game's identity in `held`, because the values file is located from the state folder
// and the game id. Each failure prints its reason and returns, so start-up goes on without
// persistent options.
void startup_arm_game_options(const startup_held* held, const fs::path& state_dir, std::FILE* out,
                              std::FILE* err) {
  if (!held->game_config_in_use) return;
  std::vector<game_option_decl> decls;
  try {
    decls = cfg_load_game_option_decls(held->game_config_path.parent_path() / "game_options.toml");
  } catch (const std::exception& e) {
    std::fprintf(err, "tarnwick: game_options.toml ignored: %s\n", e.what());
    return;
  }
  if (decls.empty()) return;
  fs::path values;
  std::string why;
  if (!game_options_values_path(state_dir, held->game_id, &values, &why)) {
    std::fprintf(err, "tarnwick: game options not armed: %s\n", why.c_str());
    return;
  }
  game_options_load_decls(values.string(), decls);
  std::fprintf(out, "tarnwick: game options persistence armed (%d field(s)) -> %s\n", game_options.count,
               values.string().c_str());
}

void startup_reapply_command_line(const startup_choices* choices, startup_held* held, const char* argv0,
                                  fs::path* state_dir) {
  // The translator was initialised with the game's language, before settings.toml could change the
  // held one. This call carries the final choice over to it.
  xlate_set_language(held->config.language);
  // A negative renderer means the option was not given, just as null does for the two text options
  // below.
  if (choices->renderer >= 0) fe.renderer = choices->renderer;
  if (choices->window_title != nullptr) held->window_title = choices->window_title;
  if (choices->memcard_dir != nullptr) {
    *state_dir = path_resolve_against(path_next_to_exe(argv0), choices->memcard_dir).lexically_normal();
    // Explicit card paths taken from settings.toml are dropped, so neither card stays tied to a
    // file outside the folder given on the command line.
    held->config.card_path[0].clear();
    held->config.card_path[1].clear();
  }
}
