// The pad input route: once per host frame, for each console port in use,
// one pad frame built from the slot's host devices (the gamepad through its
// mapping, the player's keyboard bindings, developer input) and written into
// the console's pad model, which answers the game's serial-port polls. Also
// the presentation policy query, the trigger levels, the self-check's mashed
// input and the PSX_HOLD_PADS override.
//
// The frame body calls, in this order each host frame: input_route_offline
// (or, headless, input_route_mashed with the self-check's word), then
// input_hold_pads. Main thread only; SDL's events are pumped earlier in the
// same frame.
#pragma once

#include "core/types.h"
#include "frontend/host_pads.h"
#include "modrt/mod_pad_hooks.h"

// Device flags handed along with a host pad.
struct input_device_flags {
  u8 connected;     // the host pad's kind is not none
  u8 keyboard;      // keyboard directions may count
  u8 developer;     // developer input on slot 0
};

// The table the route hands to the pad transform.
pad_provider_table input_pad_providers();
// The frame body's "menu input hold-off" query (null: never held off).
void input_route_set_holdoff_query(bool (*query)());

// ---- the route ----
// The number of ports the route feeds (1 or 2; start-up sets it from the
// player count). 1 at start.
void input_pad_ports_set(i32 ports);
// SDL buttons slot 0's gamepad never presses because the frame body's
// shortcuts use them (bit n for button n). 0 at start.
// The per-frame route: each port in use gets its frame from the pad
// transform (mod_pad_transform_apply over input_pad_providers) and, when one
// was produced, its buttons, sticks and type go into the pad model (a slot
// without a frame keeps its pad state).
void input_route_offline();
// The route for a button word supplied by the self-check's input mashing,
// port 0 only: the word, a left stick that follows the D-pad in analog mode,
// and the type.
void input_route_mashed(u16 buttons);
// Applies PSX_HOLD_PADS ("<hex>[,<hex>]", read once; prints
// "tarnwick: PSX_HOLD_PADS %d port(s)" when it holds any): port 0's word
// (and with two numbers port 1's, connected) replaced after the route.
void input_hold_pads();
// Forgets the cached PSX_HOLD_PADS so the next call reads it again: tests.
void input_hold_pads_reset();

// ---- a slot's frame ----
// The frame of slot 0/1 from its host devices; false when the slot has no
// device (and developer input does not apply). `neutral` gives nothing
// pressed and centred sticks with the presented type; `want_sticks` always
// computes the sticks.
bool input_pad_frame(i32 slot, pad_frame* frame, bool neutral, bool want_sticks);
// The mode (1 analog, 2 digital) to present: `mode` unless a policy is
// registered for the slot, else the policy's answer; an answer other than 1
// or 2 writes "tarnwick: mod controller policy returned invalid mode %u
// (player %u)" to standard error and keeps `mode`.
i32 input_policy_mode(i32 slot, i32 player, i32 mode, input_device_flags flags, const host_pad& pad,
                      u16 buttons, const u8 sticks[4]);
// The local frame netplay captures: like input_pad_frame but false for a
// slot without a device (no developer input), the keyboard not merged into
// a gamepad pad, the sticks from the host pad alone.
bool input_sample_local_pad(i32 slot, pad_frame* frame);
// The "cap" Start sample of a captured word (PSX_START_BISECT): the slot's
// host device, the word's Start bit, the session's tick and catch-up
// state. 1 when the sample was logged, 0 with the switch off.
i32 input_start_bisect_cap(u16 buttons, i32 slot);
// The level 0..255 of a raw trigger value: 0 at or below 0, 255 at 32767,
// else (v * 255 + 16383) / 32767.
u8 input_trigger_level(i32 raw);
// Trigger levels of slot 0/1's gamepad: flags bit 0 a gamepad is open,
// bit 1 / bit 2 it has a left / right trigger (then `left` / `right` set).
void input_gamepad_triggers(i32 slot, u32* flags, u8* left, u8* right);
