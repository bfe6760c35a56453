// The background-layer fresh-fix pass, for 2D games that stream background
// tile columns into ring buffers in guest RAM: when the widened screen shows
// columns the game never streamed, they are refilled from the level map (or
// cleared left of the map). Where the layers, rings and map live and how a
// layer record is laid out is the game's configuration (ws_object_table);
// with no layers configured and the switch off (the defaults) nothing runs.
// Emulation thread only.
#pragma once

#include "core/types.h"

inline constexpr u32 k_ws_bg2d_layers_max = 8;

struct ws_freshfix_record {
  i32 on;                 // the fresh-fix switch
  i32 relative_to_parent; // layer positions add their parent's
  u32 fixed_columns;      // columns refilled by the last pass
  // Columns the game shows per layer (set by the layer operations).
  u32 visible_columns[k_ws_bg2d_layers_max];
};
extern ws_freshfix_record ws_freshfix;

int ws_set_fresh_fix(int on);
int ws_fresh_fix_enabled();
u32 ws_fresh_fix_count();
void ws_set_fresh_fix_relative(int on);
void ws_set_fresh_fix_visible_columns(u32 layer, u32 columns);
// Refills (write 1) or compares (write 0) the ring column of one layer at
// map position (px, py): 1 done (every compared tile counted in *total,
// each differing one in *bad), 2 nothing to do (a column before the
// layer's first map block, or as far from layer_x as the layer is wide or
// farther), 0 map unavailable.
int ws_fresh_fix_object(u32 layer, i32 px, i32 py, i32 layer_x, int write, u32* total, u32* bad);
// The per-frame pass (switch on, native-wide in effect, display <= 384 wide,
// a native-wide margin).
void ws_fresh_fix_apply();
// Compares each layer's visible columns with the map; returns the tiles
// compared and stores the differing ones in *bad.
u32 ws_fresh_fix_validate(u32* bad);

void ws_freshfix_reset();
