// The local viewport of a split-screen netplay session: the load sites the
// projection renderer widens, whether the view uses the native-wide
// renderer, and the guest word that tells when the split is on. Start-up
// sets them from game.toml's [netplay] keys; the view model
// (widescreen/ws_margin.h) reads them.
#pragma once

#include "core/types.h"

inline constexpr int k_ws_local_viewport_max = 16;

struct ws_local_viewport_record {
  u32 width_sites[k_ws_local_viewport_max] = {};  // masked with 0x1FFFFFFF
  int width_site_count = 0;
  bool native_wide = false;
  u32 state_addr = 0;
  u32 state_values[k_ws_local_viewport_max] = {};
  int state_value_count = 0;
};
extern ws_local_viewport_record ws_local_viewport;

// Stores up to 16 addresses, masked with 0x1FFFFFFF.
void ws_set_local_viewport_width_sites(const u32* sites, int count);
void ws_set_local_viewport_native_wide(int on);
// Stores up to 16 values, and the address only when values are given.
void ws_set_local_viewport_state(u32 addr, const u32* values, int count);
