// The widescreen engine's target as presentation hands it over: the display
// aspect, the sprite anchor, the HUD sprite squash and the mode (0 off at
// 4:3, 1 GTE X-squash with a stretched picture, 2 native-wide picture).
//
// Stand-in header: the widescreen module of the geometry subsystem replaces
// it. Until then the last configuration is kept and counted, and the engine
// never asks for activation.
#pragma once

#include "core/types.h"

void ws_configure(i32 aspect_num, i32 aspect_den, u32 sprite_anchor_addr, u8 hud_sprt_squash,
                  i32 mode);
// Nonzero while the engine needs a game-specific activation before it may
// squash (the mode then stays 0).
int ws_activation_required();

struct ws_configure_call {
  i32 aspect_num, aspect_den;
  u32 sprite_anchor_addr;
  u8 hud_sprt_squash;
  i32 mode;
};
extern ws_configure_call ws_configure_last;
extern u32 ws_configure_calls;
