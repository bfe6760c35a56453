// Presentation services offered to mod code: the widescreen margins and
// packet tags, and the displayed picture's size. Each forwards to the
// widescreen or GPU service of the same name with the same arguments.
#pragma once

#include "core/types.h"

i32 mod_ws_cull_margin();
i32 mod_ws_native_wide_margin();
void mod_ws_set_packet_anchor(u32 packet_address, i32 side);
int mod_ws_tag_hud_packet(u32 packet_address, i32 side);
int mod_ws_tag_backdrop_quad(u32 packet_address);
int mod_ws_tag_backdrop_stretch(u32 packet_address, float factor);
void mod_ws_set_packet_flag(u32 packet_address, int flag);
void mod_ws_set_backdrop_auto(int on);
// The displayed picture's width and height in pixels.
i32 mod_display_width();
i32 mod_display_height();
