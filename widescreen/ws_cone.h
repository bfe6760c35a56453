// Aspect-cone culling: some games cull whole objects by comparing the
// cosine between the camera's forward vector and the direction to the
// object with a fixed limit (an SLT or SLTI on a dot product). At the
// configured compare sites the engine recomputes visibility against a cone
// widened by the cull margin, remembers per object whether it was kept (so
// objects at the edge do not flicker) and refuses an object whose type
// queue is nearly full, since admitting more objects can overflow the
// game's capacity-limited queues. Emulation thread only.
#pragma once

#include "core/types.h"

inline constexpr int k_ws_cone_sites_max = 256;
inline constexpr u32 k_ws_cone_memory_size = 512;
// An object unseen for more than this many frames gives up its slot.
inline constexpr u32 k_ws_cone_memory_frames = 120;

struct ws_cone_counters {
  u64 calls, inactive, vanilla_keeps, visible_keeps, guard_keeps, hysteresis_keeps,
      outside_rejects, queue_rejects;
};
struct ws_cone_site {
  u32 address, word;
  i32 cos_threshold;
  u8 object_reg, x_reg, z_reg, y_reg, queue_guard;
  ws_cone_counters counters;
};
struct ws_cone_memory_entry {
  u32 site, object, frame;
  u8 kept;
};
struct ws_cone_record {
  ws_cone_site sites[k_ws_cone_sites_max];
  int site_count;
  ws_cone_counters all;
  u32 queue_max[3];
  ws_cone_memory_entry memory[k_ws_cone_memory_size];
  u8 used;
};
extern ws_cone_record ws_cone;

// Takes the sites and parameters from ws_config (called by
// ws_set_aspect_cone): clears every counter, the object memory and its
// used flag.
void ws_cone_configure();
// 1 when the point (view-space x, z, y) lies in the cone around the forward
// vector (4096 = unit) with cosine cos_threshold / 1024, widened as the
// 320-pixel screen grows by margin pixels per side.
int ws_point_in_wide_fov(i32 x, i32 z, i32 y, i32 fx, i32 fz, i32 fy, i32 cos_threshold,
                         i32 margin);
// 0 keep, 1 reject, at the site at address (vanilla when no site matches).
u32 ws_aspect_cone_test(u32 address, u32 vanilla, u32 object, i32 x, i32 z, i32 y);
// The site's address | 0x80000000 and its eight counters; 0 when no site.
int ws_aspect_cone_site_stats(u32 address, u64 out[9]);
