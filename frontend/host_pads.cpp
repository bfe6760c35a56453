/*
 * Matches the host's gamepads to two port slots and turns a slot's device into stick bytes. The
 * loaders fill host_pads with a kind, GUID, mode and deadzone; input_open_controllers then opens
 * or keeps one handle per slot and configures both console pads from the result. A device arrival
 * or removal runs the same path again, so opening must be repeatable without disturbing a gamepad
 * that still fits. Readers enter through input_stick_bytes, which picks keyboard, gamepad or
 * developer input; a gamepad's sticks are then either shaped from raw axes or built from on/off
 * directions. Both halves share host_pads and s_anti_deadzone without a lock.
 */
#include "frontend/host_pads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/port_ini.h"
#include "devices/sio.h"
#include "frontend/controller_policy.h"
#include "frontend/input_text.h"
#include "frontend/keybinds.h"
#include "frontend/mouse_policy.h"
#include "frontend/stick_shape.h"
#include "modrt/mod_pad_hooks.h"
#include "platform/host_gamepad.h"
#include "platform/host_input.h"
#include "platform/env_switches.h"

namespace {

i32 s_anti_deadzone = 0;
int s_dev_input = -1;  // PSX_DEV_INPUT once read (-1: not yet)

// Value-initialisation leaves the kind at HOST_PAD_NONE, the GUID empty and the handle null. The
// two instance fields need an explicit -1, because 0 would pass for a joystick instance. The
// deadzone 3277 is a tenth of the axis maximum 32767, rounded up.
host_pad start_pad() {
  host_pad p{};
  p.mode = 1;
  p.deadzone = 3277;
  p.instance_id = -1;
  p.preferred_instance = -1;
  return p;
}

}  // namespace

host_pad host_pads[2] = {start_pad(), start_pad()};

namespace {

// Call this after close_pad, not before: close_pad still reads the rumble bytes to decide whether
// the motors have to be stopped.
void clear_device_bytes(host_pad* p) {
  p->steering_wheel = 0;
  p->rumble_small = p->rumble_large = p->rumble_active = p->rumble_error_logged = 0;
}

// Does nothing harmful on a slot without a handle. The GUID and preferred_instance stay, so that
// choose_device can find the same gamepad again later.
void close_pad(host_pad* p) {
  if (p->gamepad != nullptr) {
    // The stop has to go out while the handle is still open.
    if (p->rumble_small != 0 || p->rumble_large != 0) host_gamepad_rumble_stop(p->gamepad);
    host_gamepad_close(p->gamepad);
  }
  p->gamepad = nullptr;
  p->instance_id = -1;
}

void set_guid(host_pad* p, const std::string& guid) {
  std::snprintf(p->guid, sizeof p->guid, "%s", guid.c_str());
}

i32 effective_deadzone(const host_pad& p) { return p.deadzone > 0 ? p.deadzone : input_global_deadzone(); }

// Picks the joystick list entry slot `s` should open, -1 for none.
i32 choose_device(i32 s) {
  const host_pad& me = host_pads[s];
  const host_pad& other = host_pads[1 - s];
  // A single pass looks for three grades of match. The preferred instance returns at once;
  // otherwise the first entry with the wanted GUID wins, and failing that the first free gamepad.
  // A wanted GUID that is not connected therefore still gets the slot some gamepad if one is free.
  i32 guid_match = -1, first_free = -1;
  for (i32 i = 0; i < host_joystick_count(); ++i) {
    if (!host_joystick_is_gamepad(i)) continue;
    const i32 instance = host_joystick_instance(i);
    // One gamepad never serves both slots.
    if (other.gamepad != nullptr && other.instance_id == instance) continue;
    // A gamepad the other slot opened last stays reserved for it even while that slot has no
    // handle. If slot 1 prefers instance 5 and slot 0 prefers 4, slot 0 passes over 5; if both
    // prefer 5, the reservation does not apply.
    if (other.kind == HOST_PAD_GAMEPAD && other.preferred_instance == instance &&
        me.preferred_instance != instance)
      continue;
    const std::string guid = host_joystick_guid(i);
    // The remembered instance counts only while it agrees with the wanted GUID, so a newly
    // requested device is not overruled by the one used before.
    if (instance == me.preferred_instance && (me.guid[0] == '\0' || guid == me.guid)) return i;
    if (guid_match < 0 && me.guid[0] != '\0' && guid == me.guid) guid_match = i;
    if (first_free < 0) first_free = i;
  }
  return guid_match >= 0 ? guid_match : first_free;
}

void open_slot(i32 s) {
  host_pad* p = &host_pads[s];
  if (p->gamepad != nullptr) {
    const std::string open_guid = host_gamepad_guid(p->gamepad);
    // An open gamepad is kept when it is connected, the slot still wants a gamepad and the GUIDs
    // do not contradict each other; an empty GUID on either side is no contradiction. This is also
    // where a kind or GUID changed by input_player_device_set takes effect on an open handle.
    const bool keep = host_gamepad_connected(p->gamepad) && p->kind == HOST_PAD_GAMEPAD &&
                      (p->guid[0] == '\0' || open_guid.empty() || open_guid == p->guid);
    if (keep) return;
    close_pad(p);
    clear_device_bytes(p);
  }
  // The test comes after the release above, so a slot switched to the keyboard or to none has
  // already let go of its gamepad.
  if (p->kind != HOST_PAD_GAMEPAD) return;
  const i32 index = choose_device(s);
  if (index < 0) return;
  host_gamepad* g = host_gamepad_open(index);
  if (g == nullptr) return;
  p->gamepad = g;
  // The slot remembers what it really opened. A slot that accepted any gamepad is tied to this
  // GUID from here on, and a device that returns under a new instance number can still be matched
  // by it.
  p->instance_id = p->preferred_instance = host_gamepad_instance(g);
  set_guid(p, host_gamepad_guid(g));
  const char* name = host_gamepad_name(g);
  p->steering_wheel = input_is_steering_wheel(name) ? 1 : 0;
  std::printf("tarnwick runtime: opened controller for slot %d (instance %d): %s\n", s + 1, p->instance_id,
              name != nullptr ? name : "(unnamed)");
  if (p->steering_wheel != 0)
    std::printf("tarnwick runtime: steering wheel detected for slot %d; using JogCon SIO input\n", s + 1);
  std::fflush(stdout);
  p->rumble_active = p->rumble_error_logged = 0;
}

void configure_slot(i32 s) {
  const host_pad& p = host_pads[s];
  // A policy, when there is one, replaces the slot's own mode and capability. Without one, only
  // digital mode without a wheel counts as not configuration-capable.
  const controller_policy* policy = controller_policy_get(s);
  const i32 mode = policy != nullptr ? policy->mode : p.mode;
  const bool flag = policy != nullptr ? policy->config_capable : (p.mode != 2 || p.steering_wheel != 0);
  // The port follows the chosen kind, not the open handle: a slot whose gamepad was unplugged
  // stays connected and reads centred sticks.
  pad_set_connected(static_cast<u32>(s), p.kind != HOST_PAD_NONE);
  pad_set_config_capable(static_cast<u32>(s), flag);
  // A type from the mod hook wins, then a wheel gives 2, then mode 1 gives 1, and the rest is 0.
  // The four 0x80 bytes passed with the type are sticks at rest.
  const i32 mod_type = mod_pad_transform_type(s);
  const u32 type = mod_type >= 0 ? static_cast<u32>(mod_type) : p.steering_wheel != 0 ? 2u : mode == 1 ? 1u : 0u;
  // Types 1 and 2 force the capability on, even over a policy: mode 1 with config_capable false
  // still ends up true.
  if (type == 1 || type == 2) pad_set_config_capable(static_cast<u32>(s), true);
  pad_set_type(static_cast<u32>(s), type, 0x80, 0x80, 0x80, 0x80);
}

// A settings number: usable when it is a whole decimal in -1..32767.
bool settings_number(const std::string& key, int* out) {
  // The default given to the lookup doubles as the failure mark. `out` is written only on success,
  // which is how callers keep their current value.
  constexpr int k_unusable = -1000000;
  int v = port_ini_get_int(&port_ini, key, k_unusable);
  if (v == k_unusable) return false;
  *out = v;
  return true;
}

// Sources are alternatives: one active source is enough, and a name without an entry is inactive.
bool entry_active(const input_mapping& m, const char* name, const input_gamepad_reading& r, i32 dz) {
  const input_mapping_entry* e = input_mapping_find(&m, name);
  if (e == nullptr) return false;
  for (const input_source& s : e->sources)
    if (input_source_active(s, r, dz)) return true;
  return false;
}

std::vector<host_gamepad*> s_dev_opened;  // developer input's own handles, never closed

}  // namespace

void input_players_load() {
  for (i32 s = 0; s < 2; ++s) {
    host_pad* p = &host_pads[s];
    const std::string prefix = "player" + std::to_string(s) + ".";
    const std::string guid = port_ini_get(&port_ini, prefix + "guid", "");
    const std::string kind_text = port_ini_get(&port_ini, prefix + "kind", "");
    // The presence of the kind key decides, not its value: with an unusable number the slot is
    // still closed and takes the new GUID, but keeps its kind. A guid key without a kind key has
    // no effect.
    if (!kind_text.empty()) {
      close_pad(p);
      clear_device_bytes(p);
      int kind = 0;
      if (settings_number(prefix + "kind", &kind)) p->kind = std::clamp(kind, 0, 2);
      set_guid(p, guid);
      p->preferred_instance = -1;
    }
    int v = 0;
    // A setting of -1 is clamped to 0, which makes effective_deadzone use the global value.
    if (settings_number(prefix + "deadzone", &v)) p->deadzone = std::clamp(v, 0, 32767);
    if (settings_number(prefix + "mode", &v)) p->mode = v == 2 ? 2 : 1;
  }
  for (const auto& [key, value] : port_ini.entries) {
    if (key.compare(0, 4, "map.") != 0) continue;
    // The GUID ends at the first dot after "map.". In "map.0300ab.ls_up" that dot is at index 10,
    // so 6 characters from index 4 form the GUID and "ls_up" is the input.
    const size_t dot = key.find('.', 4);
    if (dot == std::string::npos) continue;
    input_mapping* m = input_device_mapping_get(key.substr(4, dot - 4));
    input_mapping_set_sources(m, key.substr(dot + 1).c_str(), value);
  }
  input_open_controllers();
}

i32 input_open_controllers() {
  mouse_release();  // a controller change takes the mouse back
  // Slot 0 chooses first and slot 1 then skips what it holds. Configuration follows opening
  // because it depends on the wheel flag open_slot sets.
  for (i32 s = 0; s < 2; ++s) open_slot(s);
  for (i32 s = 0; s < 2; ++s) configure_slot(s);
  return 1;
}

bool input_device_event(const host_input_event& event) {
  if (event.type != HOST_EVENT_GAMEPAD_ADDED && event.type != HOST_EVENT_GAMEPAD_REMOVED) return false;
  // The event's device is not looked at; the whole matching runs again and keeps the handles that
  // still fit.
  input_open_controllers();
  return true;
}

void input_player_device_set(i32 slot, i32 kind, const char* device) {
  if (slot < 0 || slot > 1) return;
  host_pad& p = host_pads[slot];
  p.kind = std::clamp(kind, static_cast<i32>(HOST_PAD_NONE), static_cast<i32>(HOST_PAD_GAMEPAD));
  std::snprintf(p.guid, sizeof p.guid, "%s", device != nullptr ? device : "");
}

bool input_gamepad_present(u32 slot) {
  if (slot > 1) return false;
  host_gamepad* pad = host_pads[slot].gamepad;
  // A handle can outlive its device until the next reopening, so a non-null pointer alone proves
  // nothing.
  return pad != nullptr && host_gamepad_connected(pad);
}

int input_gamepad_rumble(u32 slot, u16 low, u16 high, u32 ms) {
  if (!input_gamepad_present(slot)) return -1;
  return host_gamepad_rumble(host_pads[slot].gamepad, low, high, ms) ? 0 : -1;
}

void input_gamepad_close() {
  for (host_pad& p : host_pads) {
    close_pad(&p);
    clear_device_bytes(&p);
  }
}

int input_dev_enabled() {
  if (s_dev_input < 0) {
    const char* v = env_switch_value("PSX_DEV_INPUT");
    const std::string t = v != nullptr ? input_text_lower(input_text_trim(v)) : "";
    s_dev_input = t == "1" || t == "on" || t == "yes" || t == "true" ? 1 : 0;
  }
  return s_dev_input;
}

void input_dev_enabled_reread() { s_dev_input = -1; }

void input_set_deadzones(i32 player1, i32 player2, i32 global) {
  host_pads[0].deadzone = std::clamp(player1, 0, 32767);
  host_pads[1].deadzone = std::clamp(player2, 0, 32767);
  input_global_deadzone_set(global);
}

void input_set_anti_deadzone(i32 anti_deadzone) { s_anti_deadzone = std::clamp(anti_deadzone, 0, 32767); }

const input_mapping& input_mapping_for_pad(const host_pad& pad) { return input_mapping_for_guid(pad.guid); }

bool input_gamepad_read(host_gamepad* gamepad, input_gamepad_reading* out) {
  *out = input_gamepad_reading{};
  if (gamepad == nullptr) return false;
  out->buttons = host_gamepad_buttons(gamepad);
  for (i32 a = 0; a < INPUT_GAMEPAD_AXES; ++a) out->axes[a] = host_gamepad_axis(gamepad, a);
  return true;
}

bool input_mapping_axis_pair(const input_mapping& mapping, const char* up, const char* down,
                             const char* left, const char* right, i32 x_axis, i32 y_axis) {
  struct want {
    const char* name;
    u32 kind;
    i32 axis;
  };
  // The Y axis grows downward, so up wants its negative half and down its positive half.
  const want wants[4] = {{up, INPUT_SOURCE_AXIS_NEG, y_axis},
                         {down, INPUT_SOURCE_AXIS_POS, y_axis},
                         {left, INPUT_SOURCE_AXIS_NEG, x_axis},
                         {right, INPUT_SOURCE_AXIS_POS, x_axis}};
  for (const want& w : wants) {
    const input_mapping_entry* e = input_mapping_find(&mapping, w.name);
    // Shaping reads the raw axes and would ignore any further source. One button added to "ls_up"
    // therefore moves that whole stick to the digital path.
    if (e == nullptr || e->sources.size() != 1 || e->sources[0].kind != w.kind || e->sources[0].index != w.axis)
      return false;
  }
  return true;
}

void input_mapping_stick_digital(const input_mapping& mapping, const host_pad& pad,
                                 const input_gamepad_reading& state, const char* up,
                                 const char* down, const char* left, const char* right, u8* out_x,
                                 u8* out_y) {
  // Directions are fully on or off here; the deadzone only serves as the threshold for the source
  // test.
  const i32 dz = effective_deadzone(pad);
  *out_x = *out_y = 0x80;
  if (entry_active(mapping, left, state, dz)) *out_x = 0x00;
  if (entry_active(mapping, right, state, dz)) *out_x = 0xFF;
  if (entry_active(mapping, up, state, dz)) *out_y = 0x00;
  if (entry_active(mapping, down, state, dz)) *out_y = 0xFF;
}

void input_pad_stick_bytes(const host_pad& pad, i32 player, u8 out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0x80;
  if (pad.kind == HOST_PAD_KEYBOARD) {
    keybinds_stick_bytes(host_keyboard_state(), host_mouse_buttons(), player, out);
    return;
  }
  if (pad.kind != HOST_PAD_GAMEPAD || pad.gamepad == nullptr) return;
  const input_mapping& m = input_mapping_for_pad(pad);
  input_gamepad_reading r;
  input_gamepad_read(pad.gamepad, &r);
  const i32 dz = effective_deadzone(pad);
  // Each stick is decided separately, so a remapped right stick leaves the left one shaped.
  if (input_mapping_axis_pair(m, "ls_up", "ls_down", "ls_left", "ls_right", 0, 1))
    stick_shape(r.axes[0], r.axes[1], dz, s_anti_deadzone, &out[0], &out[1]);
  else
    input_mapping_stick_digital(m, pad, r, "ls_up", "ls_down", "ls_left", "ls_right", &out[0], &out[1]);
  if (input_mapping_axis_pair(m, "rs_up", "rs_down", "rs_left", "rs_right", 2, 3))
    stick_shape(r.axes[2], r.axes[3], dz, s_anti_deadzone, &out[2], &out[3]);
  else
    input_mapping_stick_digital(m, pad, r, "rs_up", "rs_down", "rs_left", "rs_right", &out[2], &out[3]);
}

host_gamepad* input_dev_gamepad(i32 index) {
  // Asking by instance first reuses a handle that a slot already holds; only handles opened here
  // go into s_dev_opened.
  host_gamepad* g = host_gamepad_from_instance(host_joystick_instance(index));
  if (g == nullptr) {
    g = host_gamepad_open(index);
    if (g != nullptr) s_dev_opened.push_back(g);
  }
  return g;
}

void input_all_gamepads_sticks(u8 out[4]) {
  for (i32 i = 0; i < host_joystick_count(); ++i) {
    if (!host_joystick_is_gamepad(i)) continue;
    input_gamepad_reading r;
    if (!input_gamepad_read(input_dev_gamepad(i), &r)) continue;
    for (i32 stick = 0; stick < 2; ++stick) {
      u8 x, y;
      stick_shape(r.axes[stick * 2], r.axes[stick * 2 + 1], input_global_deadzone(), s_anti_deadzone, &x, &y);
      // The caller must have filled `out`, since a centred stick writes nothing. If the keyboard
      // holds the left stick at 0x00, 0x80 and a gamepad moves only its right stick, the left pair
      // survives and the right pair is replaced whole.
      if (x != 0x80 || y != 0x80) {
        out[stick * 2] = x;
        out[stick * 2 + 1] = y;
      }
    }
  }
}

bool input_stick_bytes(i32 slot, u8 out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0x80;
  if (slot != 0 && slot != 1) return false;
  const host_pad& p = host_pads[slot];
  if (p.kind == HOST_PAD_KEYBOARD || (p.kind == HOST_PAD_GAMEPAD && p.gamepad != nullptr)) {
    input_pad_stick_bytes(p, slot + 1, out);
    return true;
  }
  // Reached when slot 0 has no usable device, including a wanted gamepad that is not open. The
  // keyboard goes first so that a moved gamepad stick can override it.
  if (input_dev_enabled() != 0 && slot == 0) {
    keybinds_stick_bytes(host_keyboard_state(), host_mouse_buttons(), 1, out);
    input_all_gamepads_sticks(out);
    return true;
  }
  return false;
}

void input_host_pads_reset() {
  // Close first: the assignment below overwrites the handles with null, and open gamepads would be
  // lost.
  input_gamepad_close();
  host_pads[0] = host_pads[1] = start_pad();
  s_anti_deadzone = 0;
}
