// Entry points of the features the runtime leaves out, with the answers
// that make every caller run unchanged and never see the feature: rewind
// (a browser of recent snapshots), the rollback side of a netplay session
// (catch-up, replay presentation, restart requests) and the host's own
// on-screen overlays. Beside them, the master volume, a small working
// module. Also the netplay and self-check queries the host audio output asks
// (whether the guest is being re-run, so its sound is not heard twice).
// Main thread only.
#pragma once

#include "core/types.h"
#include "state/netplay_null.h"
#include "state/selfcheck.h"

struct cpu_state;

// ---- rewind: nothing is kept; only the title's ban is stored ----
void rewind_set_enabled(i32 on);
void rewind_set_depth(i32 depth);
void rewind_set_interval(i32 frames);
// Start-up's rewind settings (enable, depth, interval in frames) at once.
void rewind_configure(i32 enable, i32 depth, i32 interval);
// Stores the flag as 0 or 1 and returns it.
i32 rewind_set_title_blocked(i32 blocked);
i32 rewind_title_blocked();
i32 rewind_enabled();         // 0
i32 rewind_menu_open();       // 0
i32 rewind_snapshot_count();  // 0
i32 rewind_open_menu();       // 0: nothing opened
void rewind_block_boundary_hook(cpu_state* ctx, u32 resume_pc);
void rewind_shutdown();

// ---- the rollback side of a session (never active here) ----
i32 rb_catchup_active();
u32 rb_boot_mismatch_ms();
// 0 with `*pc` untouched: no restart requested.
int rb_restart_query(cpu_state* ctx, u32* pc);
u32 rb_sticky_resume_pc();
// Copies a CPU record and clears the copy's pc.
void rb_copy_cpu_record(cpu_state* dst, const cpu_state* src);
// A pad type 0..3 unchanged, any other as 0.
u32 savestate_pad_type_clamp(u32 type);

// ---- host overlays and notices (none drawn) ----
void ui_show_notice(const char* text, u32 ms);
void ui_set_perf_text(const char* text);
// 0 with null pixels and a 0x0 size: no image.
int ui_bottom_panel_image(const u32** pixels, i32* width, i32* height);
double ui_bottom_panel_slide();
int ui_osd_text_image(const u32** pixels, i32* width, i32* height);
int ui_overlay_image_2(const u32** pixels, i32* width, i32* height);
void ui_before_present_hook();
// The "rewind_status" debug reply for request `id`, one JSON line.
void rewind_status_json(i32 id, char* out, std::size_t size);

// ---- master volume, 0..100 (100 at start) ----
i32 master_volume_get();
void master_volume_set(i32 value);
// Adds `step` and clamps to 0..100 (the volume hotkeys step by 5).
void master_volume_adjust(i32 step);
