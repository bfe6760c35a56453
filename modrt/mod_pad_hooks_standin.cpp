// Mod pad hooks.
//
// Stand-in until the mod runtime lands and replaces this file: no mod
// registers a transform or a controller source, so each port's frame is the
// host devices' frame (nothing pressed while a menu holds input off).
#include "frontend/pad_route.h"
#include "modrt/mod_pad_hooks.h"

bool mod_pad_transform_apply(const pad_provider_table* table, i32 slot, pad_frame* frame) {
  if (table == nullptr || frame == nullptr) return false;
  const bool neutral = table->menu_input_holdoff_active != nullptr && table->menu_input_holdoff_active();
  return table->host_pad_frame(table->user_data, slot, frame, neutral);
}

i32 mod_pad_transform_type(i32) { return -1; }

bool mod_pad_transform_frame(i32, pad_frame*) { return true; }

bool mod_controller_source_read(i32, mod_controller_state*, u8* overrides) {
  if (overrides != nullptr) *overrides = 0;
  return false;
}
