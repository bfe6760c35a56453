/*
 * Turns requested rates and modes into the settings that decide whether a present is blended, and
 * drops blend state gathered under settings that no longer hold. The rate, flip and source setters
 * compare the new value with the stored one, reset the blend state on a difference, then store it.
 * interpolation_present_needed does the same for the XR state before it answers for a present.
 * Nothing here locks the shared globals, so calls must not overlap.
 */
#include "present/interpolation.h"
#include "platform/env_switches.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

interpolation_settings interpolation_state;
interpolation_blend_state interpolation_blend;
interpolation_call interpolation_last = {};
u32 interpolation_calls = 0;

static bool env_on(const char* name) {
  const char* v = env_switch_value(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// The reset count is carried across the wipe, since assigning a fresh state would zero it.
void interpolation_blend_reset() {
  interpolation_blend_state& b = interpolation_blend;
  const u32 resets = b.resets + 1;
  b = interpolation_blend_state{};
  present_cadence_init(&b.cadence);
  present_blend_slot_init(&b.slots);
  b.resets = resets;
}

void set_interpolation(i32 on, double host_hz, double present_hz, double guest_hz, i32 mode) {
  interpolation_last = {on, host_hz, present_hz, guest_hz, mode};
  ++interpolation_calls;
  interpolation_settings& s = interpolation_state;
  s.diag = env_on("PSX_GL_INTERP_DIAG");
  double present = present_hz > 0.0 ? present_hz : host_hz;
  // A present rate below the guest rate is raised to it: present 0, host 50 and guest 60 give 60.
  // A rate above 1000 or a NaN guest rate fails the test below and leaves blending off.
  present = std::max(present, guest_hz);
  const bool active = on != 0 && present <= 1000.0 && guest_hz >= 1.0 && guest_hz <= 1000.0 && guest_hz <= present;
  const double new_present = active ? present : 0.0;
  const double new_guest = active ? guest_hz : 0.0;
  // Must run before the new values are stored, or no difference would show. Repeating the same
  // rates keeps the blend state, and so does a change of mode alone.
  if (active != s.active || new_present != s.present_hz || new_guest != s.guest_hz) interpolation_blend_reset();
  s.active = active;
  s.host_hz = host_hz;
  s.present_hz = new_present;
  s.guest_hz = new_guest;
  s.mode = mode & (INTERP_CHANGE_ADAPTIVE | INTERP_HOLD);
  if (!active) {
    std::printf("tarnwick: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
  } else {
    const char* kind = (s.mode & INTERP_HOLD) != 0              ? "hold, in-between frames from render passes"
                       : (s.mode & INTERP_CHANGE_ADAPTIVE) != 0 ? "change-adaptive blend"
                                                                 : "linear blend";
    std::printf(
        "tarnwick: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render "
        "thread (%s; no motion vectors)\n",
        new_present, new_guest, kind);
  }
  std::fflush(stdout);
}

i32 set_interpolation_blend(i32 mode) {
  interpolation_state.mode = mode & (INTERP_CHANGE_ADAPTIVE | INTERP_HOLD);
  return mode == INTERP_HOLD ? 1 : 0;
}

bool interpolation_active() { return interpolation_state.active; }

void note_guest_frame_flip(i32 held) {
  const bool h = held != 0;
  // A repeated report ends here; otherwise each call would restart the blend.
  if (h == interpolation_state.flip_held) return;
  interpolation_blend_reset();
  interpolation_state.flip_held = h;
}

void set_interpolation_source(i32 source) {
  const bool aware = source == 1;
  if (aware != interpolation_state.flip_aware) interpolation_blend_reset();
  interpolation_state.flip_aware = aware;
  if (aware && interpolation_state.active) {
    std::printf("tarnwick: GL temporal blending follows guest frame flips (flip-aware source)\n");
    std::fflush(stdout);
  }
}

void interpolation_source_diag(i32* flip_aware, i32* slots, u64* captured, u64* skipped) {
  if (flip_aware != nullptr) *flip_aware = interpolation_state.flip_aware ? 1 : 0;
  if (slots != nullptr) *slots = interpolation_blend.slots.slots;
  if (captured != nullptr) *captured = interpolation_blend.captured;
  if (skipped != nullptr) *skipped = interpolation_blend.capture_skipped;
}

i32 interpolation_present_needed(bool xr_active) {
  if (!interpolation_state.active) return 0;
  // Not reached while blending is off, so an XR change in that time causes its reset at the first
  // call after blending is on again.
  if (xr_active != interpolation_state.xr_seen) {
    interpolation_blend_reset();
    interpolation_state.xr_seen = xr_active;
  }
  return !xr_active && !interpolation_state.flip_held ? 1 : 0;
}
