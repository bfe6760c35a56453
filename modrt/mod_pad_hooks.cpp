// Mod controller sources, pad transforms and the per-player pad route.
#include "modrt/mod_pad_hooks.h"

#include <cstdio>


namespace {

// Lets mods stand in for a player's controller or rewrite the finished pad frame, for players 0
// and 1. Each player has one source slot and one transform slot in static arrays without locks, so
// calls must not overlap. mod_pad_transform_apply runs the whole route: a mod source or the host
// pad fills the frame, the transform may rewrite it, and for player 0 the mouse comes last. A
// source's answer is cached until mod_controller_source_new_frame, which therefore has to run once
// per frame. Values from callbacks are range-checked, and invalid ones are replaced by neutral
// input.
constexpr u32 k_report_every = 600;

struct source_slot {
  mod_controller_source_fn callback = nullptr;
  // Set when an active callback is removed: one neutral state is still owed, so that buttons held
  // by the mod do not stay pressed.
  bool was_set = false;
  // `cached` and `cached_neutral` hold this frame's answer, to be returned again to further
  // readers.
  bool produced = false;
  mod_controller_state cached{};
  u8 cached_neutral = 0;
  u32 invalid = 0;
};

struct transform_slot {
  mod_pad_transform reg{};
  bool installed = false;
  bool was_set = false;
  u32 invalid = 0;
};

source_slot s_sources[2];
transform_slot s_transforms[2];

// Buttons are active low, so 0xFFFF means none pressed; 128 is a centred stick, and 28 is the
// struct size that state_valid demands.
constexpr mod_controller_state k_neutral_state = {28, 0xFFFF, {128, 128, 128, 128}, 1};

bool state_valid(const mod_controller_state& s) {
  if (s.struct_size != 28 || s.buttons > 0xFFFF || s.analog > 1) return false;
  for (u32 v : s.sticks)
    if (v > 255) return false;
  return true;
}

mod_pad_frame neutral_frame(u32 type) { return {40, 0xFFFF, type, {128, 128, 128, 128}, {0, 0, 0}}; }

bool frame_valid(const mod_pad_frame& f, u32 allowed) {
  // `allowed` is a bit mask by type: 10 (binary 1010) admits types 1 and 3. The type is checked
  // against 3 first, which keeps the shift in range.
  if (f.struct_size != 40 || f.buttons > 0xFFFF || f.type > 3 || ((allowed >> f.type) & 1u) == 0) return false;
  for (u32 v : f.axes)
    if (v > 255) return false;
  for (u32 v : f.aux)
    if (v > 255) return false;
  return true;
}

}  // namespace

i32 mod_controller_source_set(u32 player, mod_controller_source_fn callback) {
  if (player > 1) return 0;
  source_slot& s = s_sources[player];
  // A new callback cancels an owed neutral state. Removing one owes it only if a callback was
  // there, and a second removal does not cancel it.
  if (callback != nullptr) s.was_set = false;
  else if (s.callback != nullptr) s.was_set = true;
  s.callback = callback;
  s.produced = false;
  s.invalid = 0;
  return 1;
}

void mod_controller_source_reset() {
  for (u32 p = 0; p < 2; ++p) mod_controller_source_set(p, nullptr);
}

void mod_controller_source_new_frame() {
  for (source_slot& s : s_sources) s.produced = false;
}

i32 mod_controller_source_active(u32 player) { return player <= 1 && s_sources[player].callback != nullptr ? 1 : 0; }

bool mod_controller_source_read(i32 player, mod_controller_state* state, u8* neutral) {
  if (neutral != nullptr) *neutral = 0;
  if (player < 0 || player > 1 || state == nullptr) return false;
  source_slot& s = s_sources[player];
  // `produced` matters after a removal: the neutral read clears `was_set`, yet later reads in the
  // same frame must still get that neutral state. From the next frame on the player has no source.
  if (s.callback == nullptr && !s.was_set && !s.produced) return false;
  if (s.produced) {
    *state = s.cached;
    if (neutral != nullptr) *neutral = s.cached_neutral;
    return true;
  }
  *state = k_neutral_state;
  u8 is_neutral = 0;
  // `was_set` is true only while no callback is installed, so this branch must come before the
  // call through the pointer. The states after it reset to neutral because a callback may have
  // half filled the state before declining.
  if (s.was_set) {
    s.was_set = false;
    is_neutral = 1;
  } else if (s.callback(state) == 0) {
    *state = k_neutral_state;
  } else if (!state_valid(*state)) {
    const u32 before = s.invalid++;
    // Reports the first bad state and then every 600th, so that a faulty callback does not flood
    // the log.
    if (before % k_report_every == 0)
      std::fprintf(stderr,
                   "tarnwick: mod controller source (player %u) returned an invalid state (struct_size %u, expected "
                   "%u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)\n",
                   u32(player), state->struct_size, 28u, state->buttons, state->sticks[0], state->sticks[1],
                   state->sticks[2], state->sticks[3], state->analog, s.invalid);
    *state = k_neutral_state;
  } else if (state->analog == 0) {
    // A digital state has no stick positions, so whatever the callback left there is centred.
    for (u32& v : state->sticks) v = 128;
  }
  s.cached = *state;
  s.cached_neutral = is_neutral;
  s.produced = true;
  if (neutral != nullptr) *neutral = is_neutral;
  return true;
}

i32 mod_pad_transform_set(u32 player, const mod_pad_transform* reg) {
  if (player > 1) return 0;
  transform_slot& t = s_transforms[player];
  if (reg == nullptr) {
    if (t.installed) t.was_set = true;
    t.installed = false;
    t.reg = mod_pad_transform{};
    return 1;
  }
  // allowed_types needs at least one of its four low bits, and initial_type must be among them:
  // mask 5 admits types 0 and 2, so an initial type of 1 is refused.
  if (reg->struct_size == 24 && reg->callback != nullptr && reg->allowed_types >= 1 && reg->allowed_types <= 15 &&
      reg->initial_type <= 3 && ((reg->allowed_types >> reg->initial_type) & 1u) != 0) {
    t.reg = *reg;
    t.installed = true;
    t.was_set = false;
    t.invalid = 0;
    return 1;
  }
  std::fprintf(stderr,
               "tarnwick: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
               "allowed_types 0x%x, initial_type %u\n",
               player, reg->struct_size, 24u, reg->callback != nullptr ? "set" : "NULL", reg->allowed_types,
               reg->initial_type);
  // A refused registration changes nothing; a transform installed earlier keeps running.
  return 0;
}

void mod_pad_transform_reset() {
  for (u32 p = 0; p < 2; ++p) {
    mod_pad_transform_set(p, nullptr);
    // Removing a transform leaves its error count alone, so the reset clears it separately.
    s_transforms[p].invalid = 0;
  }
}

i32 mod_pad_transform_type(i32 player) {
  if (player < 0 || player > 1 || !s_transforms[player].installed) return -1;
  return i32(s_transforms[player].reg.initial_type);
}

// False means there is nothing to do and `result` is untouched. Otherwise `result` is filled with
// the callback's frame, the unchanged template if the callback returned 0, or a neutral frame if
// the callback's was invalid or the transform has just been removed.
bool mod_pad_transform_run(u32 player, const mod_pad_transform_input* input, const mod_pad_frame* templ,
                           mod_pad_frame* result) {
  if (player > 1 || input == nullptr || result == nullptr) return false;
  transform_slot& t = s_transforms[player];
  if (!t.installed) {
    if (!t.was_set) return false;
    t.was_set = false;
    *result = neutral_frame(input->type);
    return true;
  }
  mod_pad_frame candidate =
      templ != nullptr ? *templ
                       : mod_pad_frame{40, input->buttons, input->type,
                                       {input->axes[0], input->axes[1], input->axes[2], input->axes[3]}, {0, 0, 0}};
  // Copied before the call, since a callback may write into the candidate and still return 0.
  const mod_pad_frame kept = candidate;
  if (t.reg.callback(input, &candidate) == 0) {
    *result = kept;
    return true;
  }
  if (frame_valid(candidate, t.reg.allowed_types)) {
    *result = candidate;
    return true;
  }
  const u32 before = t.invalid++;
  if (before % k_report_every == 0)
    std::fprintf(stderr,
                 "tarnwick: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, buttons "
                 "0x%x); delivering neutral (%u so far)\n",
                 player, candidate.struct_size, candidate.type, candidate.buttons, t.invalid);
  *result = neutral_frame(input->type);
  return true;
}

i32 mod_pad_state_is_neutral(const u32* words) {
  if (words == nullptr) return 0;
  for (int i = 0; i < 10; ++i)
    if (words[i] != 0) return 0;
  return 1;
}

// The transform step of the route on `frame`.
static bool transform_step(const pad_provider_table* table, i32 player, bool suppressed, bool source_used,
                           pad_frame* frame) {
  mod_pad_transform_input in = {44, u32(player), frame->buttons,
                                {frame->sticks[0], frame->sticks[1], frame->sticks[2], frame->sticks[3]},
                                frame->type, 0, 0, 0};
  const mod_pad_frame templ = {40, frame->buttons, frame->type,
                               {frame->sticks[0], frame->sticks[1], frame->sticks[2], frame->sticks[3]}, {0, 0, 0}};
  // A type 0 frame carries no useful stick positions, so the transform is given the host's buttons
  // and sticks instead. This is skipped when a mod source made the frame, as the host values would
  // then hide the source's.
  if (!source_used && frame->type == 0 && table != nullptr && table->host_buttons_sticks != nullptr) {
    u16 buttons = 0;
    u8 sticks[4] = {};
    if (table->host_buttons_sticks(table->user_data, player, &buttons, sticks)) {
      in.buttons = buttons;
      for (int i = 0; i < 4; ++i) in.axes[i] = sticks[i];
    }
  }
  if (table != nullptr && table->gamepad_triggers != nullptr) {
    u8 left = 0, right = 0;
    table->gamepad_triggers(table->user_data, player, &in.trigger_flags, &left, &right);
    in.left_trigger = suppressed ? 0 : left;
    in.right_trigger = suppressed ? 0 : right;
  }
  mod_pad_frame out{};
  // A negative player turns into a large unsigned number here and is refused by the range check in
  // mod_pad_transform_run.
  if (!mod_pad_transform_run(u32(player), &in, &templ, &out)) return false;
  // The transform has still run and its type is kept, but no press or stick movement gets through
  // while input is held off.
  if (suppressed) {
    out.buttons = 0xFFFF;
    for (u32& a : out.axes) a = 128;
    for (u32& a : out.aux) a = 0;
  }
  frame->buttons = u16(out.buttons);
  frame->type = u8(out.type);
  // The sticks are laid out by type: type 0 centres them, types 1 and 2 copy the axes, and type 3
  // mixes both arrays. With axes[0] = 10 and aux = {1, 2, 3}, type 3 gives sticks {10, 3, 1, 2}.
  if (out.type == 0) {
    for (u8& s : frame->sticks) s = 0x80;
  } else if (out.type == 3) {
    frame->sticks[0] = u8(out.axes[0]);
    frame->sticks[1] = u8(out.aux[2]);
    frame->sticks[2] = u8(out.aux[0]);
    frame->sticks[3] = u8(out.aux[1]);
  } else {
    for (int i = 0; i < 4; ++i) frame->sticks[i] = u8(out.axes[i]);
  }
  return true;
}

bool mod_pad_transform_frame(i32 player, pad_frame* frame) {
  if (frame == nullptr) return false;
  // Without a table, and with the source marked as used, the transform sees only the given frame,
  // with no host buttons or trigger values.
  return transform_step(nullptr, player, false, true, frame);
}

bool mod_pad_transform_apply(const pad_provider_table* table, i32 player, pad_frame* frame) {
  if (table == nullptr || frame == nullptr) return false;
  const bool s = table->menu_input_holdoff_active != nullptr && table->menu_input_holdoff_active();
  // `source_used` starts as the hold-off flag, so during a hold-off transform_step does not fetch
  // the raw host input again.
  bool result = false, source_neutral = false, source_used = s, composed = false;
  mod_controller_state state{};
  u8 neutral = 0;
  if (table->mod_source != nullptr && table->mod_source(table->user_data, player, &state, &neutral)) {
    // The neutral frame after a source's removal is final: `composed` stays false, so the
    // transform is not run on it.
    if (neutral != 0) {
      table->neutral_frame(table->user_data, player, frame);
      result = true;
      source_neutral = true;
    } else {
      pad_frame host{};
      // With active-low buttons, AND joins the presses of both: 0xFFFE and 0xFFFD give 0xFFFC, two
      // buttons down.
      if (table->host_pad_frame(table->user_data, player, &host, s)) state.buttons &= host.buttons;
      table->source_frame(table->user_data, player, &state, s, frame);
      source_used = true;
      composed = true;
    }
  } else {
    composed = table->host_pad_frame(table->user_data, player, frame, s);
    result = composed;
  }
  if (composed) {
    // The answer is ignored because false only means that the frame stays as it was composed,
    // which is still a valid result.
    if (table->frame_validate != nullptr) transform_step(table, player, s, source_used, frame);
    result = true;
  }
  // Comes after the transform because it depends on the type the transform chose. The mouse may
  // overwrite sticks 2 and 3, and it is released when there is no frame, during a hold-off, after
  // a neutral source or for type 3.
  if (player == 0) {
    if (!result || s || source_neutral || frame->type == 3) {
      if (table->mouse_release != nullptr) table->mouse_release();
    } else if (table->mouse_stick != nullptr) {
      table->mouse_stick(table->user_data, frame->valid != 0, frame->type == 1, frame->buttons, &frame->sticks[2],
                         &frame->sticks[3]);
    }
  }
  return result;
}
