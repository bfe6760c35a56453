// [load_accel.vsync_query] of game.toml: the game's VSync query (the function
// that waits for or polls the vertical blank and the guest words it reads)
// and the call sites where the VSync-poll fast path may advance the guest
// clock to the next event. `cfg_load_accel_read` only validates and stores.
#pragma once

#include <string>
#include <vector>

#include <toml.hpp>

#include "core/types.h"

// Configured: all five addresses read; unconfigured: all zero, lists empty.
struct vsync_query_settings {
  u32 vsync_query_func = 0;                  // guest function of the query
  u32 vsync_query_counter_addr = 0;          // its frame counter
  u32 vsync_query_gpustat_ptr_addr = 0;      // word holding the GPU status register's address
  u32 vsync_query_timer1_ptr_addr = 0;       // word holding root counter 1's address
  u32 vsync_query_timer1_cache_addr = 0;     // its cached timer value
  std::vector<u32> event_horizon_sites;        // call sites allowed to jump, as written
  std::vector<u32> event_horizon_extra_sites;  // further such sites, as written
  bool event_horizon_any = false;              // any call site may jump
};

// Reads the table into `out`. `path_text` is the absolute path of the file.
// Refusal: "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr,
// timer1_ptr_addr, and timer1_cache_addr must be set together" (one to four
// of the five given); the site lists and event_horizon_any are read only
// when all five are.
void cfg_load_accel_read(vsync_query_settings* out, const toml::value& root, const std::string& path_text);
