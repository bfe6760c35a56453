// Entry points of the features the runtime leaves out, with the answers
// that make every caller run unchanged and never see the feature: rewind
// (a browser of recent snapshots), the rollback side of a netplay session
// (catch-up, replay presentation, restart requests) and the host's own
// on-screen overlays. Beside them, the master volume, a small working
// module. Also the netplay and self-check queries the host audio output asks
// (whether the guest is being re-run, so its sound is not heard twice).
// Main thread only.
//
// Each fixed answer is one row of a list below, with why this build gives
// it (state/fixed_answers.h); a build that adds one of the features takes
// its rows out and defines them as code.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "state/fixed_answers.h"
#include "state/netplay_null.h"
#include "state/selfcheck.h"

struct cpu_state;

// Queries that answer a constant: X(type, name, (parameters), answer, why).
#define UI_FIXED_ANSWERS(X)                                                                   \
  /* rewind */                                                                                \
  X(i32, rewind_enabled, (), 0, "this build has no rewind")                                   \
  X(i32, rewind_menu_open, (), 0, "there is no rewind browser to be open")                    \
  X(i32, rewind_snapshot_count, (), 0, "no snapshots are kept")                               \
  X(i32, rewind_open_menu, (), 0, "the rewind key has no browser to open")                    \
  /* the rollback side of a session */                                                        \
  X(i32, rb_catchup_active, (), 0, "no session runs, so nothing is being caught up")          \
  X(u32, rb_boot_mismatch_ms, (), 0, "no peer, so no boot-digest mismatch is noted")          \
  X(int, rb_restart_query, (cpu_state*, u32*), 0,                                             \
    "no session asks for a restart; the pc is left as it is")                                 \
  X(u32, rb_sticky_resume_pc, (), 0, "no replay holds a resume pc")                           \
  /* host overlays */                                                                         \
  X(double, ui_bottom_panel_slide, (), 0.0, "no bottom panel slides in")

// Entry points that do nothing: X(name, (parameters), why).
#define UI_NO_EFFECT(X)                                                                       \
  X(rewind_set_enabled, (i32), "no snapshots are taken, so there is nothing to switch on")    \
  X(rewind_set_depth, (i32), "no snapshots are kept, so there is no depth to bound")          \
  X(rewind_set_interval, (i32), "no snapshots are taken, so there is no interval")            \
  X(rewind_block_boundary_hook, (cpu_state*, u32), "no snapshot is taken at a block boundary") \
  X(rewind_shutdown, (), "no snapshots to free")                                              \
  X(ui_show_notice, (const char*, u32), "the host draws no notices of its own")               \
  X(ui_set_perf_text, (const char*), "no performance overlay shows the text")                 \
  X(ui_before_present_hook, (), "no overlay is drawn before a present")

// Overlay images: X(name, why); each answers 0 with null pixels and a 0x0
// size (outputs given as null are skipped).
#define UI_NO_IMAGE(X)                                  \
  X(ui_bottom_panel_image, "no bottom panel is drawn")  \
  X(ui_osd_text_image, "no on-screen text is drawn")    \
  X(ui_overlay_image_2, "no second overlay is drawn")

#define UI_DECLARE_NO_IMAGE(name, why) int name(const u32** pixels, i32* width, i32* height);
UI_FIXED_ANSWERS(FIXED_ANSWER_DECLARE)
UI_NO_EFFECT(FIXED_NO_EFFECT_DECLARE)
UI_NO_IMAGE(UI_DECLARE_NO_IMAGE)
#undef UI_DECLARE_NO_IMAGE

// ---- rewind: only the title's ban is stored ----
// Start-up's rewind settings (enable, depth, interval in frames) at once.
void rewind_configure(i32 enable, i32 depth, i32 interval);
// Stores the flag as 0 or 1 and returns it.
i32 rewind_set_title_blocked(i32 blocked);
i32 rewind_title_blocked();
// The "rewind_status" debug reply for request `id`, one JSON object
// without a line end.
void rewind_status_json(i32 id, char* out, std::size_t size);

// ---- master volume, 0..100 (100 at start) ----
i32 master_volume_get();
void master_volume_set(i32 value);
// Adds `step` and clamps to 0..100 (the volume hotkeys step by 5).
void master_volume_adjust(i32 step);
