/*
 * Turns the selected picture shape into settings for the GTE and the widescreen engine, and stores
 * what mods pick for presentation and pacing. The setters check their input and write globals;
 * display_apply_aspect combines these with the frame state into a mode and a ratio, and hands them
 * on only when they differ from display_aspect_applied. Setting that record's mode to -1 forces
 * the next hand-over. A rejected mod value is reported on stderr and leaves the globals as they
 * were.
 */
#include "frontend/display_aspect.h"

#include <cstdio>
#include <numeric>

#include "frontend/frontend_values.h"
#include "core/fn_entry_hook.h"
#include "frontend/frame_state.h"
#include "gte/gte.h"
#include "widescreen/ws_margin.h"
#include "gpu/gpu_display.h"
#include "gl/present/present_startup.h"
#include "state/state_services.h"

display_ratio display_aspect = {4, 3};
u8 display_aspect_adaptive = 0;
display_ratio display_aspect_max = {16, 9};
u32 display_native_wide = 1;
double display_fov_scale = 1.0;
u8 display_aspect_boot_lock = 0;
// The computed modes are 0, 1 and 2, so -1 matches none of them and the first application after
// the boot lock goes through.
display_applied_record display_aspect_applied = {-1, 4, 3};
u32 display_ws_sprite_anchor_addr = 0;
u8 display_ws_hud_sprt_squash = 0;
presentation_options_record presentation_options;

// Restores the stored values only: the GTE and the engine keep their settings until the next
// application, and display_ws_configure_calls goes on counting.
void display_aspect_reset() {
  display_aspect = {4, 3};
  display_aspect_adaptive = 0;
  display_aspect_max = {16, 9};
  display_native_wide = 1;
  display_fov_scale = 1.0;
  display_aspect_boot_lock = 0;
  display_aspect_applied = {-1, 4, 3};
  display_ws_sprite_anchor_addr = 0;
  display_ws_hud_sprt_squash = 0;
  presentation_options = presentation_options_record{};
}

u32 display_ws_configure_calls = 0;

// Hands the target to the widescreen engine (counted for tests).
static void configure_engine(i32 num, i32 den, u8 hud_sprt_squash, i32 mode) {
  ++display_ws_configure_calls;
  ws_configure(num, den, display_ws_sprite_anchor_addr, hud_sprt_squash, mode);
}

// Can be called repeatedly: the field of view is set on each call, while the aspect goes out only
// when the mode or ratio has changed.
void display_apply_aspect() {
  // Boot lock: 4:3 in mode 0 until the game's entry point.
  if (!display_aspect_boot_lock && !exec_game_started()) {
    // Taking the lock also voids the applied record, so the real aspect is handed over once the
    // lock is gone, even if it equals the last one.
    display_aspect_boot_lock = 1;
    display_aspect_applied.mode = -1;
    gte_set_squash_aspect(4, 3);
    configure_engine(4, 3, 0, 0);
  }
  // Field of view.
  if (display_fov_scale > 0.0 && display_fov_scale != 1.0) {
    // The scale becomes a ratio in thousandths, rounded to nearest: 1.25 gives 1000:1250. Tiny
    // scales are held at 1, so the second term cannot be 0.
    i32 n = static_cast<i32>(display_fov_scale * 1000.0 + 0.5);
    if (n < 2) n = 1;
    gte_set_fov_ratio(1000, n);
  } else {
    gte_set_fov_ratio(1, 1);
  }
  // The frame body lifts the lock at game entry.
  if (display_aspect_boot_lock) return;
  // Native-wide: a vertical split drawn by the projection renderer is
  // squashed; drawn natively, it is wide in a session once the guest shows
  // the split (its state word holds a configured value).
  i32 num = static_cast<i32>(display_aspect.num), den = static_cast<i32>(display_aspect.den);
  // Outside a split, or in a natively drawn split without a session, the native-wide setting
  // stands as selected.
  const bool split = fe.local_viewport_vertical_split;
  const bool session = net_session_active() != 0;
  bool nw = display_native_wide != 0;
  if (split && fe.local_viewport_projection)
    nw = false;
  else if (split && session)
    nw = ws_local_viewport_state_ok_frame() != 0;
  // Mode.
  i32 mode;
  // The ratio is compared by cross-multiplication, so 4:3 and 8:6 both count as 4:3. That shape
  // gets mode 0 whatever the native-wide setting is. A wide shape that is not native-wide gets
  // mode 1 only when ws_activation_required() returns 0.
  if (num * 3 == den * 4 || nw)
    mode = num * 3 == den * 4 ? 0 : 2;
  else
    mode = ws_activation_required() ? 0 : 1;
  // A squashed split screen: each half of a visible 15-bit picture
  // shows the aspect, so the whole picture is twice as wide.
  if (mode == 1 && session && split && ws_local_viewport_state_ok_frame() && num * 3 > den * 4) {
    gpu_display_state d{};
    gpu_display_state_snapshot(&d);
    // A disabled, 24-bit or empty display keeps the plain aspect. The display is read afresh on
    // each call, so the ratio can change between calls with no new selection.
    if (den > 0 && d.disabled == 0 && d.depth24 == 0 && d.width >= 2 && d.height != 0) {
      // Doubling the width and reducing keeps the terms small: 16:9 becomes 32:9, and 16:10
      // becomes 32:10, reduced to 16:5.
      const i32 g = std::gcd(2 * num, den);
      if (g > 0 && 2 * num / g > 0 && den / g > 0) {
        num = 2 * num / g;
        den = den / g;
      }
    }
  }
  // Apply when changed.
  if (display_aspect_applied.mode == mode && display_aspect_applied.num == num &&
      display_aspect_applied.den == den)
    return;
  // The record holds the ratio after any doubling, because the comparison above is made with the
  // doubled one.
  display_aspect_applied = {mode, num, den};
  // The GTE squashes in mode 1 only. In the other modes it is put back to 4:3, which also clears a
  // squash left by an earlier mode 1, while the engine still receives the true ratio.
  if (mode == 1)
    gte_set_squash_aspect(num, den);
  else
    gte_set_squash_aspect(4, 3);
  configure_engine(num, den, display_ws_hud_sprt_squash, mode);
}

void display_set_native_wide(u32 on) {
  display_native_wide = on != 0 ? 1u : 0u;
  // Forces a hand-over even if the setting is unchanged. Under the boot lock the -1 stays in place
  // and takes effect after the lock is lifted.
  display_aspect_applied.mode = -1;
  display_apply_aspect();
}
u32 display_native_wide_get() { return display_native_wide; }

// Accepts ratios from 4:3 upwards with terms of 1 to 99: 16:9 passes (48 >= 36), 5:4 does not (15
// < 16). The bounds are tested first, so the products cannot overflow.
static bool fixed_aspect_ok(u32 num, u32 den) {
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

bool display_set_aspect(u32 num, u32 den, bool adaptive) {
  // The adaptive path stores only the range; the current aspect stays and nothing is applied here.
  if (adaptive) return mod_set_adaptive_aspect(num, den);
  if (!mod_set_fixed_aspect(num, den)) return false;
  display_aspect_applied.mode = -1;
  display_apply_aspect();
  return true;
}

void display_apply_split_viewport(bool netplay_requested, int local_player) {
  const i32 a = fe.local_viewport_aspect;  // 1 16:9, 2 21:9, 3 adaptive, 4 fixed
  // Switching the viewport off leaves the selected aspect and its adaptive flag alone.
  if (!netplay_requested || !fe.local_viewport_vertical_split || a < 1 || a > 4) {
    ws_set_local_viewport(0, 0);
    return;
  }
  ws_set_local_viewport(1, local_player);
  // Writes the globals directly, without applying them; display_apply_aspect picks the new ratio
  // up on its next run.
  auto fixed = [](u32 num, u32 den) {
    display_aspect = {num, den};
    display_aspect_adaptive = 0;
    std::printf("tarnwick: mod selected fixed display aspect %u:%u\n", num, den);
  };
  if (a == 1) {
    fixed(16, 9);
  } else if (a == 2) {
    fixed(21, 9);
  } else if (a == 3) {
    fixed(16, 9);
    // Must follow fixed(), which clears the adaptive flag.
    display_aspect_adaptive = 1;
    display_aspect_max = {21, 9};
    std::printf("tarnwick: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n", 16, 9,
                21u, 9u);
  } else {
    // Cross-multiplied in 64 bits, so equal shapes match whatever their terms: 7:3 gives 63 on
    // both sides and becomes 21:9.
    const bool wide21 = static_cast<u64>(display_aspect.num) * 9 == static_cast<u64>(display_aspect.den) * 21;
    fixed(wide21 ? 21 : 16, 9);
  }
}

// Leaves *out untouched when it returns false.
bool display_aspect_for_window(i32 width, i32 height, display_ratio* out) {
  if (width <= 0 || height <= 0) return false;
  const i64 w = width, h = height;
  // The w - 1 lets a window one pixel too wide still count as 4:3: 641x480 gives 1920 >= 1920,
  // while 642x480 gives 1920 < 1923 and goes on.
  if (4 * h >= 3 * (w - 1)) {
    *out = {4, 3};
    return true;
  }
  const display_ratio mx = display_aspect_max;
  // A 0:0 maximum skips this cap. With 16:9, 1920x1080 reaches it exactly (17280 on both sides),
  // while 1600x1000 stays below and is reduced by 200 to 8:5.
  if (mx.num > 0 && mx.den > 0 && w * mx.den >= h * mx.num) {
    *out = mx;
    return true;
  }
  const i64 g = std::gcd(w, h);
  *out = {static_cast<u32>(w / g), static_cast<u32>(h / g)};
  return true;
}

bool mod_set_fixed_aspect(u32 num, u32 den) {
  if (!fixed_aspect_ok(num, den)) {
    std::fprintf(stderr, "tarnwick: mod rejected invalid display aspect %u:%u\n", num, den);
    return false;
  }
  display_aspect = {num, den};
  display_aspect_adaptive = 0;
  std::printf("tarnwick: mod selected fixed display aspect %u:%u\n", num, den);
  set_display_aspect(static_cast<i32>(num), static_cast<i32>(den));
  return true;
}

bool mod_set_adaptive_aspect(u32 num, u32 den) {
  // Only 0:0 means no limit; a single zero term fails the check below.
  const bool unlimited = num == 0 && den == 0;
  if (!unlimited && !fixed_aspect_ok(num, den)) {
    std::fprintf(stderr, "tarnwick: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
    return false;
  }
  display_aspect_adaptive = 1;
  // The current aspect is kept as the initial one; only the upper end of the range changes.
  display_aspect_max = {num, den};
  if (unlimited)
    std::printf("tarnwick: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect limit)\n",
                static_cast<int>(display_aspect.num), static_cast<int>(display_aspect.den));
  else
    std::printf("tarnwick: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                static_cast<int>(display_aspect.num), static_cast<int>(display_aspect.den), num, den);
  return true;
}

bool mod_set_vblank_rate(u32 fps) {
  // 0 selects uncapped pacing; other rates must lie in 60 to 1000, which also keeps the division
  // below away from zero.
  if (fps != 0 && (fps < 60 || fps > 1000)) {
    std::fprintf(stderr, "tarnwick: mod rejected invalid native VBlank rate %u FPS\n", fps);
    return false;
  }
  presentation_options.vblank_override = 1;
  mod_pacing_lock = true;
  const double period = fps == 0 ? 0.0 : 1000.0 / fps;
  // Both period entries get the same value, so the rate holds whichever one is read: 120 FPS gives
  // 8.3333 ms, uncapped gives 0.
  present_frame_period_ms[0] = period;
  present_frame_period_ms[1] = period;
  // Vsync is turned off for rates above 60 and for uncapped pacing; exactly 60 leaves the vsync
  // mode as it was.
  if (fps == 0 || fps > 60) present_pacing.vsync_mode = 0;
  if (fps == 0)
    std::printf("tarnwick: mod selected uncapped native guest VBlank pacing\n");
  else
    std::printf("tarnwick: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
  return true;
}

bool mod_set_interpolation_rate(u32 rate) {
  if (rate != 0 && (rate < 60 || rate > 1000)) {
    std::fprintf(stderr, "tarnwick: mod rejected invalid interpolated frame rate %u FPS\n", rate);
    return false;
  }
  // Selecting a rate also requests the OpenGL renderer, turns vsync off and enables interpolation.
  // Rate 0 does not disable it but follows the display refresh.
  presentation_options.renderer_request = 1;
  present_pacing.vsync_mode = 0;
  presentation_options.interpolation_enabled = 1;
  presentation_options.interpolation_rate = rate;
  if (rate > 0)
    std::printf("tarnwick: mod selected presentation-only temporal blending at %u presents/s; guest timing remains stock (no motion vectors)\n",
                rate);
  else
    std::printf("tarnwick: mod selected display-refresh presentation-only temporal blending; guest timing remains stock (no motion vectors)\n");
  return true;
}

bool mod_set_interpolation_blend(u32 blend) {
  static const char* const names[] = {"linear crossfade", "motion-adaptive clarity",
                                      "hold (render passes supply in-between frames)"};
  // This bound also guards the index into names, so a new blend needs both a name and a higher
  // limit.
  if (blend > 2) {
    std::fprintf(stderr, "tarnwick: mod rejected invalid frame-interpolation blend %u\n", blend);
    return false;
  }
  presentation_options.interpolation_blend = blend;
  std::printf("tarnwick: frame-interpolation blend = %s\n", names[blend]);
  return true;
}

bool mod_set_interpolation_source(u32 source) {
  if (source > 1) {
    std::fprintf(stderr, "tarnwick: mod rejected invalid frame-interpolation source %u\n", source);
    return false;
  }
  presentation_options.interpolation_source = source;
  std::printf("tarnwick: frame-interpolation source = %s\n",
              source == 0 ? "every guest VBlank" : "guest frame flips");
  return true;
}

bool mod_set_auto_skip_fmv(i32 on) {
  if (on != 0 && on != 1) {
    std::fprintf(stderr, "tarnwick: mod rejected invalid auto-skip-FMV value %d\n", on);
    return false;
  }
  presentation_options.auto_skip_fmv = static_cast<u32>(on);
  std::printf("tarnwick: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
  return true;
}

bool mod_set_bezel_artwork(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    std::fprintf(stderr, "tarnwick: mod rejected empty bezel artwork path\n");
    return false;
  }
  // The path is copied into a std::string, so the caller's buffer need not outlive the call.
  // Whether the file exists is not checked here.
  presentation_options.bezel_artwork_path = path;
  presentation_options.renderer_request = 1;
  std::printf("tarnwick: mod selected bezel artwork %s\n", path);
  return true;
}

bool mod_set_load_acceleration(u32 multiplier, u32 release_frames) {
  // Zero is accepted for both values and differs from the default of -1, which marks an option
  // nobody selected. The limits also keep the casts to i32 exact.
  if (multiplier > 1024 || release_frames > 60) {
    std::fprintf(stderr, "tarnwick: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                 multiplier, release_frames);
    return false;
  }
  presentation_options.load_accel_multiplier = static_cast<i32>(multiplier);
  presentation_options.load_accel_release_frames = static_cast<i32>(release_frames);
  return true;
}

bool mod_set_disc_speed(u32 divisor, u32 instant_budget) {
  // Two exclusive forms. A divisor of 1 to 1024 ignores the budget argument and stores -1 for it;
  // a divisor of 0 needs a budget of 1 to 256. So (4, 99) stores 4 and -1, (0, 8) stores 0 and 8,
  // and (0, 0) is rejected.
  if (divisor >= 1 && divisor <= 1024) {
    presentation_options.disc_speed_divisor = static_cast<i32>(divisor);
    presentation_options.disc_instant_budget = -1;
    return true;
  }
  if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
    presentation_options.disc_speed_divisor = 0;
    presentation_options.disc_instant_budget = static_cast<i32>(instant_budget);
    return true;
  }
  std::fprintf(stderr, "tarnwick: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
               instant_budget);
  return false;
}

bool mod_set_controller_mode(u32 player, u32 mode) {
  // The player is 0-based here and indexes a two-entry array, so this check must come before the
  // store.
  if (player > 1 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "tarnwick: mod rejected controller-mode override (player %u, mode %u)\n", player,
                 mode);
    return false;
  }
  presentation_options.controller_mode_override[player] = static_cast<i32>(mode);
  return true;
}

bool mod_set_controller_policy(u32 player, void (*callback)(), u32 initial_mode, i32 flag) {
  if (callback == nullptr || player > 1 || (initial_mode != 1 && initial_mode != 2)) {
    std::fprintf(stderr,
                 "tarnwick: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                 player, initial_mode);
    return false;
  }
  // The callback is held as a plain void() pointer and has to be cast back to its real type before
  // it is called. As null is rejected above, this function cannot remove a policy.
  presentation_options.controller_policy[player] = {callback, static_cast<i32>(initial_mode), flag != 0};
  return true;
}
