// Stand-in of the widescreen engine's target (geometry/ws_engine.h): the
// widescreen module replaces this file.
#include "geometry/ws_engine.h"

ws_configure_call ws_configure_last = {4, 3, 0, 0, 0};
u32 ws_configure_calls = 0;

void ws_configure(i32 aspect_num, i32 aspect_den, u32 sprite_anchor_addr, u8 hud_sprt_squash,
                  i32 mode) {
  ws_configure_last = {aspect_num, aspect_den, sprite_anchor_addr, hud_sprt_squash, mode};
  ++ws_configure_calls;
}
int ws_activation_required() { return 0; }
