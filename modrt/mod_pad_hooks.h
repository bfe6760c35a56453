// Mods in the pad route: a controller source per player that produces the
// player's controller state itself, and a pad transform per player that sees
// the composed frame and the host's raw reading and returns the frame the
// guest receives. Every callback result is checked; a broken one is replaced
// by a neutral state, counted and reported on the first and every 600th
// failure. Removing a callback delivers one neutral state afterwards.
// Main thread only.
#pragma once

#include "core/types.h"

// One port's input for a frame (8 bytes).
struct pad_frame {
  u16 buttons;   // active-low word, 0xFFFF = nothing pressed
  u8 sticks[4];  // left X, left Y, right X, right Y; 0x80 centre
  u8 type;       // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
  u8 valid;      // 1 when the frame was produced
};
static_assert(sizeof(pad_frame) == 8);

// A controller source's state (28 bytes); neutral {28, 0xFFFF, 128 x4, 1}.
struct mod_controller_state {
  u32 struct_size;  // 28
  u32 buttons;      // active-low pad word, at most 0xFFFF
  u32 sticks[4];    // lx, ly, rx, ry: 0..255 each, 128 centre
  u32 analog;       // 0 or 1: the sticks count
};
static_assert(sizeof(mod_controller_state) == 28);

// Fills `state` (which arrives neutral); nonzero when it produced one.
using mod_controller_source_fn = i32 (*)(mod_controller_state* state);

// What a pad transform sees (44 bytes).
struct mod_pad_transform_input {
  u32 struct_size;  // 44
  u32 player;
  u32 buttons;
  u32 axes[4];
  u32 type;
  u32 trigger_flags;  // bit 0 a gamepad, bit 1 a left trigger, bit 2 a right one
  u32 left_trigger;   // 0..255
  u32 right_trigger;  // 0..255
};
static_assert(sizeof(mod_pad_transform_input) == 44);

// The frame a pad transform returns (40 bytes).
struct mod_pad_frame {
  u32 struct_size;  // 40
  u32 buttons;      // at most 0xFFFF, active-low
  u32 type;         // 0..3, allowed by the registration
  u32 axes[4];      // 0..255
  u32 aux[3];       // 0..255: the extra axes of type 3
};
static_assert(sizeof(mod_pad_frame) == 40);

using mod_pad_transform_fn = i32 (*)(const mod_pad_transform_input* input, mod_pad_frame* frame);

// A pad transform's registration (24 bytes on a 64-bit host).
struct mod_pad_transform {
  u32 struct_size;    // 24
  u32 allowed_types;  // bit n allows type n; 1..15
  u32 initial_type;   // 0..3, allowed
  u32 reserved;
  mod_pad_transform_fn callback;
};
static_assert(sizeof(mod_pad_transform) == 24);

// ---- controller sources ----
// Installs (or with null removes) player 0/1's source; 0 for another player.
i32 mod_controller_source_set(u32 player, mod_controller_source_fn callback);
// Removes both players' sources (each removal delivers one neutral state).
void mod_controller_source_reset();
// A new host frame: each source may run once again.
void mod_controller_source_new_frame();
// 1 when player 0/1 has a source installed.
i32 mod_controller_source_active(u32 player);
// The player's source state of this frame: true with `state` (and `*neutral`
// when it is the neutral state a removal delivers) when one was produced.
bool mod_controller_source_read(i32 player, mod_controller_state* state, u8* neutral);

// ---- pad transforms ----
// Installs (or with null removes) player 0/1's transform; 1 when done, 0 for
// a rejected registration (printed; the slot stays as it was).
i32 mod_pad_transform_set(u32 player, const mod_pad_transform* registration);
// Removes both players' transforms.
void mod_pad_transform_reset();
// The initial type of player's transform while one is installed, else -1.
i32 mod_pad_transform_type(i32 player);
// Runs player's transform on `input` (the template, when given, is the frame
// it starts from); true with `result` written.
bool mod_pad_transform_run(u32 player, const mod_pad_transform_input* input, const mod_pad_frame* templ,
                           mod_pad_frame* result);
// The transform step on a composed frame alone (no raw reading, no
// triggers): false when the frame passes untouched.
bool mod_pad_transform_frame(i32 player, pad_frame* frame);

// 1 when `words` is given and its ten words are all 0.
i32 mod_pad_state_is_neutral(const u32* words);

// The input providers the frame loop hands to the route
// (mod_pad_transform_apply), filled for each call.
struct pad_provider_table {
  void* user_data;  // always null here
  // Input must be held neutral (a menu just closed).
  bool (*menu_input_holdoff_active)();
  // input_pad_frame (slot, frame, neutral, false).
  bool (*host_pad_frame)(void* user, i32 slot, pad_frame* frame, bool neutral);
  // A mod controller source's state; `neutral` set for the one neutral state
  // a removed source delivers.
  bool (*mod_source)(void* user, i32 slot, mod_controller_state* state, u8* neutral);
  // Nothing pressed, the port connected and configured as presented.
  void (*neutral_frame)(void* user, i32 slot, pad_frame* frame);
  // The frame of a mod controller source (its analog flag and the policy).
  void (*source_frame)(void* user, i32 slot, const mod_controller_state* state, bool neutral, pad_frame* frame);
  // mouse_release.
  void (*mouse_release)();
  // mouse_stick_update: may replace the right stick.
  void (*mouse_stick)(void* user, bool frame_valid, bool analog_pad, u32 buttons, u8* x, u8* y);
  // input_gamepad_triggers.
  void (*gamepad_triggers)(void* user, i32 slot, u32* flags, u8* left, u8* right);
  // mod_pad_transform_frame.
  bool (*frame_validate)(void* user, i32 slot, pad_frame* frame);
  // input_pad_frame (slot, frame, false, true): the word and stick bytes.
  bool (*host_buttons_sticks)(void* user, i32 slot, u16* buttons, u8 sticks[4]);
};

// ---- the route ----
// Player's frame of this host frame through the table's providers, the
// player's source and transform; false when the player has no input.
bool mod_pad_transform_apply(const pad_provider_table* table, i32 player, pad_frame* frame);
