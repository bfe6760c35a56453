/*
 * Gathers each port's input from gamepad, keyboard, developer gamepads or a mod source, settles
 * analog or digital presentation, and writes the result to the pad model. The per-frame route
 * hands a table of callbacks to the pad transform, which fills a frame that is then stored. Button
 * words are active-low throughout, so devices are merged with AND and 0xFFFF adds nothing. A
 * registered controller policy is asked for the mode before the final word is built, because the
 * mode decides whether stick directions also press the D-pad. The held-pad override writes
 * straight to the model and must therefore run after the route.
 */
#include "frontend/pad_route.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "devices/sio.h"
#include "frontend/controller_policy.h"
#include "frontend/keybinds.h"
#include "frontend/mouse_policy.h"
#include "frontend/pad_buttons.h"
#include "modrt/mod_pad_hooks.h"
#include "platform/host_gamepad.h"
#include "platform/host_input.h"
#include "state/start_diagnostics.h"
#include "state/state_services.h"
#include "state/ui_services.h"
#include "platform/env_switches.h"

namespace {

i32 s_ports = 1;
u32 s_reserved = 0;

// The parsed PSX_HOLD_PADS value; read stays true once the switch has been looked up, even if it
// was not set.
struct held_pads {
  bool read;
  i32 count;
  u16 word[2];
};
held_pads s_hold = {false, 0, {0xFFFF, 0xFFFF}};

i32 keyboard_mask(i32 player) {
  i32 m = keybinds_button_mask(host_keyboard_state(), host_mouse_buttons(), player);
  // A negative mask counts as nothing pressed, which keeps it neutral when ANDed into another
  // word.
  return m < 0 ? 0xFFFF : m;
}

bool has_gamepad(const host_pad& pad) { return pad.kind == HOST_PAD_GAMEPAD && pad.gamepad != nullptr; }

i32 pad_deadzone(const host_pad& pad) { return pad.deadzone > 0 ? pad.deadzone : input_global_deadzone(); }

// The word of the pad's own gamepad through its mapping.
u16 own_gamepad_word(const host_pad& pad, bool analog, u32 excluded) {
  input_gamepad_reading r;
  // A missing gamepad and a failed read both give the neutral word, so callers need no separate
  // error path.
  if (!has_gamepad(pad) || !input_gamepad_read(pad.gamepad, &r)) return 0xFFFF;
  return pad_buttons_from_mapping(&input_mapping_for_pad(pad), &r, analog, pad.deadzone, excluded);
}

// Calls `fn` (reading, guid) for every connected gamepad (developer input).
template <typename F>
void each_gamepad(F fn) {
  for (i32 i = 0; i < host_joystick_count(); ++i) {
    if (!host_joystick_is_gamepad(i)) continue;
    host_gamepad* g = input_dev_gamepad(i);
    input_gamepad_reading r;
    if (input_gamepad_read(g, &r)) fn(r, host_gamepad_guid(g));
  }
}

// Measures how far the left stick is from its centre as a circle, not per axis: 6000 and 8000 give
// 10000. The squares are summed as doubles because two full negative axes add up to 2^31, one more
// than an i32 holds.
bool stick_out(const input_gamepad_reading& r, i32 dz) {
  return std::sqrt(static_cast<double>(r.axes[0]) * r.axes[0] + static_cast<double>(r.axes[1]) * r.axes[1]) > dz;
}

// The policy's answer for `query`, or `mode` (with the log line) when it is
// not 1 or 2.
i32 ask_policy(const controller_policy& policy, const controller_policy_query& query, i32 mode) {
  const u32 answer = policy.callback(&query);
  if (answer == 1 || answer == 2) return static_cast<i32>(answer);
  std::fprintf(stderr, "tarnwick: mod controller policy returned invalid mode %u (player %u)\n", answer,
               query.player);
  return mode;
}

void write_frame(i32 slot, const pad_frame& f) {
  const u32 s = static_cast<u32>(slot);
  pad_set_buttons(s, f.buttons);
  pad_set_sticks(s, f.sticks[0], f.sticks[1], f.sticks[2], f.sticks[3]);
  pad_request_type(s, f.type);
}

bool (*s_holdoff)() = nullptr;

bool holdoff_active() { return s_holdoff != nullptr && s_holdoff(); }

bool host_pad_frame_op(void*, i32 slot, pad_frame* frame, bool neutral) {
  return input_pad_frame(slot, frame, neutral, false);
}

bool mod_source_op(void*, i32 slot, mod_controller_state* state, u8* neutral) {
  return mod_controller_source_read(slot, state, neutral);
}

// Builds a released, centred frame without reading any device. The mode comes from the policy's
// stored field instead of its callback, and the connection and config flags are still refreshed in
// the pad model. A slot above 1 gets the frame but leaves the model alone.
void neutral_frame_op(void*, i32 slot, pad_frame* frame) {
  *frame = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
  if (slot != 0 && slot != 1) return;
  const host_pad& pad = host_pads[slot];
  const controller_policy* policy = controller_policy_get(slot);
  const i32 presented = policy != nullptr ? policy->mode : pad.mode;
  const bool dev = slot == 0 && input_dev_enabled() != 0;
  pad_set_connected(static_cast<u32>(slot), dev || pad.kind != HOST_PAD_NONE);
  pad_set_config_capable(static_cast<u32>(slot),
                         policy != nullptr ? policy->config_capable : (pad.mode != 2 || pad.steering_wheel != 0));
  frame->type = presented == 1 ? 1 : 0;
}

// Builds a frame from a mod's controller state instead of a host device. The policy is asked with
// the source's real buttons and sticks, and only afterwards are they neutralised, so a neutral
// frame has the same type as a live one.
void source_frame_op(void*, i32 slot, const mod_controller_state* state, bool neutral, pad_frame* frame) {
  *frame = {static_cast<u16>(state->buttons),
            {static_cast<u8>(state->sticks[0]), static_cast<u8>(state->sticks[1]), static_cast<u8>(state->sticks[2]),
             static_cast<u8>(state->sticks[3])},
            0,
            1};
  if (slot != 0 && slot != 1) return;
  const host_pad& pad = host_pads[slot];
  const i32 over = controller_mode_override(slot);
  const i32 mode = over >= 0 ? over : pad.mode;
  // A source without analog data always asks for digital, whatever the override or the pad's own
  // mode says.
  const i32 asked = state->analog != 0 ? mode : 2;
  const input_device_flags flags = {static_cast<u8>(pad.kind != HOST_PAD_NONE), 1,
                                    static_cast<u8>(slot == 0 && input_dev_enabled() != 0)};
  const i32 m = input_policy_mode(slot, slot + 1, asked, flags, pad, frame->buttons, frame->sticks);
  // Both must agree: a policy that answers 1 cannot make a digital source analog.
  const bool analog = state->analog != 0 && m == 1;
  frame->type = analog ? 1 : 0;
  if (!analog || neutral) frame->sticks[0] = frame->sticks[1] = frame->sticks[2] = frame->sticks[3] = 0x80;
  if (neutral) frame->buttons = 0xFFFF;
  const controller_policy* policy = controller_policy_get(slot);
  // The source stands in for a device, so the port counts as connected even when the slot has no
  // host pad.
  pad_set_connected(static_cast<u32>(slot), true);
  pad_set_config_capable(static_cast<u32>(slot), policy != nullptr ? policy->config_capable : asked != 2);
}

void mouse_stick_op(void*, bool frame_valid, bool analog_pad, u32 buttons, u8* x, u8* y) {
  mouse_stick_update(frame_valid, analog_pad, buttons, x, y);
}

void triggers_op(void*, i32 slot, u32* flags, u8* left, u8* right) { input_gamepad_triggers(slot, flags, left, right); }

bool frame_validate_op(void*, i32 slot, pad_frame* frame) { return mod_pad_transform_frame(slot, frame); }

// Asks for the sticks regardless of mode, which also makes the word an analog one: stick
// directions do not appear as D-pad bits. On false the outputs are left untouched.
bool host_buttons_sticks_op(void*, i32 slot, u16* buttons, u8 sticks[4]) {
  pad_frame f;
  if (!input_pad_frame(slot, &f, false, true)) return false;
  *buttons = f.buttons;
  for (int i = 0; i < 4; ++i) sticks[i] = f.sticks[i];
  return true;
}

}  // namespace

pad_provider_table input_pad_providers() {
  // The initialiser is positional, so the entries must follow the field order of
  // pad_provider_table.
  return pad_provider_table{nullptr,         holdoff_active,    host_pad_frame_op, mod_source_op,
                            neutral_frame_op, source_frame_op,  mouse_release,     mouse_stick_op,
                            triggers_op,     frame_validate_op, host_buttons_sticks_op};
}

void input_route_set_holdoff_query(bool (*query)()) { s_holdoff = query; }

void input_pad_ports_set(i32 ports) { s_ports = ports >= 2 ? 2 : 1; }

bool input_pad_frame(i32 slot, pad_frame* frame, bool neutral, bool want_sticks) {
  *frame = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};
  if (slot != 0 && slot != 1) return false;
  const host_pad& pad = host_pads[slot];
  const i32 player = slot + 1;
  const bool dev = input_dev_enabled() != 0 && slot == 0;
  if (pad.kind == HOST_PAD_NONE && !dev) return false;
  const bool wheel = pad.steering_wheel != 0;
  const u32 excluded = slot == 0 ? s_reserved : 0;
  u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};
  // A policy needs the stick bytes for its query even if the pad ends up digital; they are centred
  // again further down in that case.
  if (pad.mode == 1 || wheel || want_sticks || controller_policy_get(slot) != nullptr)
    input_pad_stick_bytes(pad, player, sticks);
  // The word shown to the policy is always read in analog fashion, so a pushed stick is not
  // mistaken for a D-pad press before the mode is known.
  u16 policy_buttons = 0xFFFF;
  if (pad.kind == HOST_PAD_GAMEPAD)
    policy_buttons = own_gamepad_word(pad, true, excluded);
  else if (pad.kind == HOST_PAD_KEYBOARD)
    policy_buttons = static_cast<u16>(keyboard_mask(player));
  const input_device_flags flags = {static_cast<u8>(pad.kind != HOST_PAD_NONE), 1, static_cast<u8>(dev)};
  const i32 m = input_policy_mode(slot, player, pad.mode, flags, pad, policy_buttons, sticks);
  const u8 type = wheel ? 2 : m == 1 ? 1 : 0;
  // Tested after the policy was asked, so holding input back does not change the presented type.
  if (neutral) {
    *frame = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, type, 1};
    return true;
  }
  // A wheel and a caller that wants sticks use the analog reading even in mode 2; otherwise one
  // stick push would show up both as a stick and as a D-pad press.
  const bool analog = wheel || want_sticks || m == 1;
  u16 buttons = 0xFFFF;
  if (pad.kind == HOST_PAD_GAMEPAD)
    buttons = own_gamepad_word(pad, analog, excluded);
  else if (pad.kind == HOST_PAD_KEYBOARD)
    buttons = static_cast<u16>(keyboard_mask(player));
  // The player's keyboard bindings always add to the pad.
  buttons &= static_cast<u16>(keyboard_mask(player));
  // Developer input lets every connected gamepad press buttons on this slot. Each goes through the
  // mapping for its own GUID, with no excluded buttons.
  if (dev) {
    each_gamepad([&](const input_gamepad_reading& r, const std::string& guid) {
      buttons &= pad_buttons_from_mapping(&input_mapping_for_guid(guid), &r, analog, input_global_deadzone(), 0);
    });
  }
  // Keyboard and developer sticks are laid over the pad's own bytes here, after the policy query,
  // which therefore saw the host pad's sticks alone. A wheel outside mode 1 skips this step and
  // keeps its own bytes.
  if (want_sticks || m == 1) {
    keybinds_stick_bytes(host_keyboard_state(), host_mouse_buttons(), player, sticks);
    if (dev) input_all_gamepads_sticks(sticks);
  }
  // Removes stick bytes that were computed only for the policy.
  if (m != 1 && !want_sticks && !wheel) sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
  *frame = {buttons, {sticks[0], sticks[1], sticks[2], sticks[3]}, type, 1};
  return true;
}

// Works out whether the left stick or a direction is in use, then puts that to the policy. The
// slot's own gamepad is looked at first, then the developer gamepads, then the keyboard, and later
// sources are consulted only while something is still undecided. Without a policy it returns
// before any device is read.
i32 input_policy_mode(i32 slot, i32 player, i32 mode, input_device_flags flags, const host_pad& pad,
                      u16 buttons, const u8 sticks[4]) {
  const controller_policy* policy = controller_policy_get(slot);
  if (policy == nullptr) return mode;
  bool stick_active = false;
  bool dpad_active = false;
  input_gamepad_reading own;
  if (flags.connected != 0 && has_gamepad(pad) && input_gamepad_read(pad.gamepad, &own)) {
    stick_active = stick_out(own, pad_deadzone(pad));
    // Bits 4 to 7 are the directions, and a cleared one means pressed: with up held, 0xFFEF &
    // 0x00F0 is 0x00E0, which differs from 0x00F0.
    dpad_active = (own_gamepad_word(pad, true, 0) & 0x00F0) != 0x00F0;
  }
  if (flags.developer != 0 && (!stick_active || !dpad_active)) {
    each_gamepad([&](const input_gamepad_reading& r, const std::string& guid) {
      stick_active = stick_active || stick_out(r, input_global_deadzone());
      const u16 w = pad_buttons_from_mapping(&input_mapping_for_guid(guid), &r, true, input_global_deadzone(), 0);
      dpad_active = dpad_active || (w & 0x00F0) != 0x00F0;
    });
  }
  if (!dpad_active && flags.keyboard != 0)
    dpad_active = keybinds_any_direction_held(host_keyboard_state(), host_mouse_buttons(), player);
  // Any mode other than 2 is put to the policy as analog, but an invalid answer returns the
  // caller's mode unchanged.
  const u32 asked = mode == 2 ? 2u : 1u;
  controller_policy_query q = {48,
                               static_cast<u32>(player),
                               static_cast<u32>(slot),
                               asked,
                               asked,
                               stick_active ? 1u : 0u,
                               dpad_active ? 1u : 0u,
                               buttons,
                               {sticks[0], sticks[1], sticks[2], sticks[3]}};
  return ask_policy(*policy, q, mode);
}

u8 input_trigger_level(i32 raw) {
  if (raw <= 0) return 0;
  if (raw >= 32767) return 255;
  // Adding 16383, half the divisor, rounds to the nearest level: a raw value of 64 still gives 0,
  // 65 gives 1 and 16384 gives 128. The largest product is about 8.4 million, well inside an i32.
  return static_cast<u8>((raw * 255 + 16383) / 32767);
}

void input_gamepad_triggers(i32 slot, u32* flags, u8* left, u8* right) {
  *flags = 0;
  *left = *right = 0;
  // The outputs are already zeroed, so an early return reports no gamepad and no triggers.
  if ((slot != 0 && slot != 1) || !has_gamepad(host_pads[slot])) return;
  host_gamepad* g = host_pads[slot].gamepad;
  *flags |= 1;
  if (host_gamepad_has_axis(g, 4)) {
    *flags |= 2;
    *left = input_trigger_level(host_gamepad_axis(g, 4));
  }
  if (host_gamepad_has_axis(g, 5)) {
    *flags |= 4;
    *right = input_trigger_level(host_gamepad_axis(g, 5));
  }
}

namespace {

// Start (bit 3 of the active-low word) is pressed.
i32 start_pressed(u16 buttons) { return (buttons & 0x0008) == 0 ? 1 : 0; }

// Start on a slot's own host device: the keyboard binding of its player,
// or the gamepad's Start button (6); never for a slot above 1.
i32 host_start_held(i32 slot) {
  // Guards the host_pads index, since the bisect cap passes its caller's slot straight through.
  if (slot != 0 && slot != 1) return 0;
  const host_pad& pad = host_pads[slot];
  if (pad.kind == HOST_PAD_KEYBOARD) return start_pressed(static_cast<u16>(keyboard_mask(slot + 1)));
  if (has_gamepad(pad)) return (host_gamepad_buttons(pad.gamepad) >> 6) & 1u;
  return 0;
}

}  // namespace

void input_route_offline() {
  const pad_provider_table table = input_pad_providers();
  mod_controller_source_new_frame();  // each source runs once per host frame
  const bool consumer = start_consumer_enabled() != 0;
  const u32 sim = consumer ? start_consumer_next_seq() : 0;
  for (i32 slot = 0; slot < s_ports; ++slot) {
    pad_frame f;
    // Nothing is written or noted for a slot without a frame.
    if (!mod_pad_transform_apply(&table, slot, &f)) continue;
    write_frame(slot, f);
    if (consumer) start_consumer_note(static_cast<u32>(slot), sim, f.buttons);
    if (slot == 0 && start_bisect_enabled() != 0) {
      const i32 start = start_pressed(f.buttons);
      // Compares Start at several stages: on the host device, in the finished frame, and read back
      // from the pad model. The read-back is meaningful only after write_frame has stored this
      // frame.
      start_bisect_sample("offline", sim, host_start_held(0), start, start, start_pressed(pad_buttons_get(0)), 1, 0,
                          0);
    }
  }
}

i32 input_start_bisect_cap(u16 buttons, i32 slot) {
  if (start_bisect_enabled() == 0) return 0;
  start_bisect_sample("cap", net_sim_tick(), host_start_held(slot), start_pressed(buttons), -1, -1, 0,
                      rb_catchup_active(), net_is_resimulating() ? 1 : 0);
  return 1;
}

bool input_sample_local_pad(i32 slot, pad_frame* frame) {
  *frame = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};
  if (slot != 0 && slot != 1) return false;
  const host_pad& pad = host_pads[slot];
  if (pad.kind == HOST_PAD_NONE) return false;
  const i32 player = slot + 1;
  const bool wheel = pad.steering_wheel != 0;
  const u32 excluded = slot == 0 ? s_reserved : 0;
  u8 sticks[4];
  input_pad_stick_bytes(pad, player, sticks);
  const u16 policy_buttons = pad.kind == HOST_PAD_GAMEPAD ? own_gamepad_word(pad, true, excluded)
                                                          : static_cast<u16>(keyboard_mask(player));
  // The keyboard flag is set even for a gamepad slot, so held keyboard directions can sway the
  // policy although they are not merged into the word.
  const i32 m = input_policy_mode(slot, player, pad.mode, {1, 1, 0}, pad, policy_buttons, sticks);
  // A gamepad is read a second time because the first word was for the policy only; in digital
  // mode this one lets stick directions press the D-pad.
  const u16 buttons = pad.kind == HOST_PAD_GAMEPAD ? own_gamepad_word(pad, m == 1 || wheel, excluded)
                                                   : static_cast<u16>(keyboard_mask(player));
  *frame = {buttons, {sticks[0], sticks[1], sticks[2], sticks[3]}, static_cast<u8>(wheel ? 2 : m == 1 ? 1 : 0), 1};
  return true;
}

void input_route_mashed(u16 buttons) {
  pad_set_buttons(0, buttons);
  const host_pad& pad = host_pads[0];
  // With no host pad but developer input on, the port is treated as analog instead of using the
  // empty slot's mode.
  i32 mode = pad.kind == HOST_PAD_NONE && input_dev_enabled() != 0 ? 1 : pad.mode;
  if (const controller_policy* policy = controller_policy_get(0)) {
    // The query reports no stick activity and centred sticks, since the mashed word is the only
    // input here.
    controller_policy_query q = {48, 1, 0, mode == 2 ? 2u : 1u, mode == 2 ? 2u : 1u, 0,
                                 (buttons & 0x00F0) != 0x00F0 ? 1u : 0u, buttons, {0x80, 0x80, 0x80, 0x80}};
    mode = ask_policy(*policy, q, mode);
  }
  u8 x = 0x80, y = 0x80;
  if (mode == 1) {
    // Right wins over left and, below, down over up when both are pressed. The word 0xFFDF, right
    // alone, gives x 0xFF and y 0x80.
    x = (buttons & 0x0020) == 0 ? 0xFF : (buttons & 0x0080) == 0 ? 0x00 : 0x80;
    y = (buttons & 0x0040) == 0 ? 0xFF : (buttons & 0x0010) == 0 ? 0x00 : 0x80;
  }
  pad_set_sticks(0, x, y, 0x80, 0x80);
  pad_request_type(0, pad.steering_wheel != 0 ? 2u : mode == 1 ? 1u : 0u);
}

void input_hold_pads() {
  if (!s_hold.read) {
    s_hold.read = true;
    if (const char* v = env_switch_value("PSX_HOLD_PADS")) {
      // A port the switch does not mention keeps 0xFFFF, nothing pressed.
      unsigned a = 0xFFFF, b = 0xFFFF;
      const int n = std::sscanf(v, "%x,%x", &a, &b);
      // sscanf returns a negative count for an empty value, which is folded to 0, no override.
      // "BFFF" gives 1 and holds cross on port 0; "BFFF,FFF7" gives 2 and also holds start on port
      // 1.
      s_hold.count = n > 0 ? n : 0;
      s_hold.word[0] = static_cast<u16>(a);
      s_hold.word[1] = static_cast<u16>(b);
      if (s_hold.count > 0) {
        std::printf("tarnwick: PSX_HOLD_PADS %d port(s)\n", s_hold.count);
        std::fflush(stdout);
      }
    }
  }
  if (s_hold.count <= 0) return;
  // Written again on each call, because the route stores a fresh word every frame.
  pad_set_buttons(0, s_hold.word[0]);
  if (s_hold.count == 2) {
    // Port 1 may have no host device, so it is marked connected along with its word.
    pad_set_connected(1, true);
    pad_set_buttons(1, s_hold.word[1]);
  }
}

void input_hold_pads_reset() { s_hold = {false, 0, {0xFFFF, 0xFFFF}}; }
