// The host side of the two controller ports: which host device drives each
// port (none, the keyboard or a gamepad), in which mode and with which
// deadzone, the per-player choices read from the port settings, matching the
// connected gamepads to the ports by GUID and remembered instance, and the
// analog stick bytes of a host pad.
//
// Slots are 0 and 1 (player = slot + 1). Main thread only.
#pragma once

#include "core/types.h"
#include "frontend/input_mapping.h"
#include "frontend/pad_buttons.h"
#include "platform/host_input.h"

struct host_gamepad;

enum : i32 {
  HOST_PAD_NONE = 0,
  HOST_PAD_KEYBOARD = 1,
  HOST_PAD_GAMEPAD = 2,
};

struct host_pad {
  i32 kind;                // HOST_PAD_*
  char guid[40];           // GUID text of the wanted or opened gamepad; empty = any
  i32 mode;                // 1 analog, 2 digital
  i32 deadzone;            // 0..32767; 0 or less means the global deadzone
  host_gamepad* gamepad;   // the open gamepad, or null
  i32 instance_id;         // joystick instance of the open gamepad, -1 none
  i32 preferred_instance;  // instance this slot opened last, -1 none
  u8 rumble_small;         // small-motor value last sent
  u8 rumble_large;         // large-motor value last sent
  u8 rumble_active;        // rumble running
  u8 rumble_error_logged;  // a rumble failure was already logged
  u8 steering_wheel;       // the open gamepad is a steering wheel (a JogCon to the game)
};

// The two slots' records.
extern host_pad host_pads[2];

// ---- configuration ----
// The start-up player device of a slot (kind HOST_PAD_*, and for a gamepad
// the requested device's GUID or name, "" for any): the slot's kind before
// the port settings are read, so a run without player keys keeps the
// devices of its settings (the keyboard for player 1 by default). Closes
// nothing; slots above 1 are ignored.
void input_player_device_set(i32 slot, i32 kind, const char* device);
// Reads player0.* and player1.* (guid, kind, deadzone, mode) and the
// per-device mapping keys "map.<guid>.<input>" from the port settings table,
// then input_open_controllers. A slot whose kind key is present is closed
// and re-chosen; unusable numbers keep the current values.
void input_players_load();
// (Re)matches and opens the gamepads of both slots and configures both
// console pads (connected, configuration-capable, type). Logs
// "tarnwick runtime: opened controller for slot %d (instance %d): %s" for
// each newly opened gamepad and, for a wheel, "tarnwick runtime: steering
// wheel detected for slot %d; using JogCon SIO input". Call it again after
// a device arrival or removal: a removed gamepad is released (its port
// reports neutral input), a new one is taken by a slot that wants one.
// Returns 1.
i32 input_open_controllers();
// The frame's event handling passes every host event here: a gamepad
// arrival or removal reopens the controllers (true then).
bool input_device_event(const host_input_event& event);
// Closes the gamepads of both slots.
void input_gamepad_close();
// A game controller serves pad slot 0 or 1.
bool input_gamepad_present(u32 slot);
// Rumbles the slot's controller for `ms` milliseconds (low- and
// high-frequency motor strengths): 0, or -1 when it cannot rumble.
int input_gamepad_rumble(u32 slot, u16 low, u16 high, u32 ms);
// The developer switch PSX_DEV_INPUT ("1", "on", "yes", "true", trimmed, any
// case), read once: slot 0 produces input without a host device and collects
// every connected gamepad.
int input_dev_enabled();
// Makes the next input_dev_enabled read the variable again: for tests.
void input_dev_enabled_reread();
// Start-up's deadzones (each clamped to 0..32767): players 1 and 2 and the
// global deadzone.
void input_set_deadzones(i32 player1, i32 player2, i32 global);
// The anti-deadzone of the stick shaping (clamped to 0..32767; 0 at start).
void input_set_anti_deadzone(i32 anti_deadzone);

// ---- reading ----
// The mapping a host pad uses (by its GUID text).
const input_mapping& input_mapping_for_pad(const host_pad& pad);
// The live state of an open gamepad; false (and an idle reading) without one.
bool input_gamepad_read(host_gamepad* gamepad, input_gamepad_reading* out);
// The four stick bytes (left X, left Y, right X, right Y; 0x80 centre):
// keyboard pads from the stick keys; gamepad pads from the sticks (shaped,
// when the four directions keep a plain axis pair) or from the stick
// directions' sources; other pads centred.
void input_pad_stick_bytes(const host_pad& pad, i32 player, u8 out[4]);
// The open handle of joystick list entry `index`, opened (and left open)
// when none is (developer input reads every gamepad); null on failure.
host_gamepad* input_dev_gamepad(i32 index);
// Overrides stick pairs from every connected gamepad (developer input):
// each stick not at the centre replaces its pair; later gamepads win.
void input_all_gamepads_sticks(u8 out[4]);
// The stick bytes of slot 0 or 1; false for another slot or one without a
// device (developer input on slot 0 then uses the keyboard and all pads).
bool input_stick_bytes(i32 slot, u8 out[4]);
// True when up/down/left/right each have exactly one source: up kind 3 and
// down kind 2 on `y_axis`, left kind 3 and right kind 2 on `x_axis`.
bool input_mapping_axis_pair(const input_mapping& mapping, const char* up, const char* down,
                             const char* left, const char* right, i32 x_axis, i32 y_axis);
// Stick bytes from the four entries' sources: centred, left 0x00 then right
// 0xFF (right wins), up 0x00 then down 0xFF (down wins).
void input_mapping_stick_digital(const input_mapping& mapping, const host_pad& pad,
                                 const input_gamepad_reading& state, const char* up,
                                 const char* down, const char* left, const char* right, u8* out_x,
                                 u8* out_y);
// Back to the start state (both slots empty and closed): for tests.
void input_host_pads_reset();
