// What the pad route asks of the mod runtime: the pad transform that builds
// each port's final frame from the route's input providers (and may rewrite
// it), the pad type a registered transform presents, and a mod's own
// controller source.
//
// Stand-in header: the mod runtime replaces it with its own.
#pragma once

#include "core/types.h"

struct pad_frame;
struct pad_provider_table;

// A mod controller source's state (28 bytes).
struct mod_controller_state {
  u32 struct_size;  // 28
  u32 buttons;      // active-low pad word in the low 16 bits
  u32 sticks[4];    // 0..255 each
  u32 analog;       // 1: the sticks count
};
static_assert(sizeof(mod_controller_state) == 28);

// Builds slot's final frame through the providers; false when the slot gets
// no frame this time (its pad state then stays).
bool mod_pad_transform_apply(const pad_provider_table* table, i32 slot, pad_frame* frame);
// The type a registered transform presents for the slot, -1 when none.
i32 mod_pad_transform_type(i32 slot);
// Validates a transform's frame; false (and a neutral frame) on failure.
bool mod_pad_transform_frame(i32 slot, pad_frame* frame);
// A mod's controller source for the slot: true with `state` filled when one
// is active; `*overrides` set when it replaces the host devices.
bool mod_controller_source_read(i32 slot, mod_controller_state* state, u8* overrides);
