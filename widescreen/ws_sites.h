// The widescreen cull-site hooks beyond the ones the interpreter calls
// (widescreen/widescreen_services.h): the operations native overlay code
// reaches through its host-API table, the cull-angle widening and its
// counters, and the upkeep of the interpreter's live flag.
//
// Every hook evaluates the cull margin m (ws_cull_margin); a hook whose
// margin is <= 0 returns the game's own value or decision. Emulation thread.
#pragma once

#include "core/types.h"

// Recomputes ws_interp_sites_live from the configured lists: nonzero while
// any list, table or detection switch can change an interpreted result.
void ws_sites_refresh_live();

// The angle a (4096ths of a turn) of a view cone widened by w extra pixels
// on a 320-wide screen: atan(tan(a) * (w + 160) / 160), rounded, 1..1023;
// a when w <= 0, 0 for 0, 1023 for anything above 1023.
i32 ws_widen_angle(i32 a, i32 w);
// A cull-angle immediate: counted, and widened by the margin when m > 0.
i32 ws_widen_width_imm(i32 imm);
struct ws_angle_stats_record {
  u64 uses;       // ws_widen_width_imm calls
  u64 skipped;    // calls with the margin inactive
  i32 max_in;     // largest widened input
  i32 max_out;    // largest widened output
};
extern ws_angle_stats_record ws_angle_stats;

// m > 0: keep != 0; else the vanilla result.
int ws_keep_flag_select(int vanilla, int keep);
// m > 0: (vanilla & mask) != 0; else vanilla != 0.
int ws_masked_reject_keep(u32 vanilla, u32 mask);
// extent > 0 and m > 0: v * (extent + m) / extent, clamped to 32 bits.
i32 ws_widen_screen_extent(i32 v, i32 extent);
