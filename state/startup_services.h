// What start-up asks of save states, the rollback self-check and netplay:
// the netplay start-failure report, the per-frame admission wait, the end of
// a match, the session teardown, the environment number reader and the
// orderly runtime shutdown every normal exit path uses. Main thread only.
#pragma once

#include <cstdio>
#include <string>

#include "core/types.h"
#include "state/netplay_null.h"
#include "state/state_services.h"
#include "state/title_profile.h"
#include "state/ui_services.h"

struct cpu_state;
struct netplay_config;

// Start-up's netplay mods step, right after the mods folder is opened: with a
// title profile its aspect and settings; otherwise, with mods on for the
// run, the host's plan (or the LAN fingerprint without an offer); without
// mods, the own-view filter. Then the widescreen cull patches wait for
// activation when applied mods resolved a feature. 0, or 1 after the refusal
// line on `err`. `aspect_width` x `aspect_height` is the fixed display aspect.
int net_startup_mods(bool mods_enabled, i32 aspect_width, i32 aspect_height, std::FILE* err);

// Prints why a session did not start (code from net_session_start) on
// standard error: "tarnwick: netplay start failed (%d) — <text> (slot=%d
// bind=%s peer=%s)".
void net_report_start_failure(int code, const netplay_config* cfg);

// Ends a match: the reason's user text (kept for the run report) goes to
// standard error, the reason becomes the exit origin, the runtime shuts
// down and the process exits: 0 for the player's own ends (window close,
// Escape), 1 for every failure reason. Never returns.
[[noreturn]] void net_end_match(const char* reason);
// The end-of-match message of this run ("" before any).
// The exit code `net_end_match` uses for `reason`.
int net_end_match_exit_code(const char* reason);

// The admission wait of a host frame (`local_buttons` or -1 to sample the
// local pad); returns at once while no session is active.
// The admit stall limit in ms: PSX_NET_ADMIT_STALL_MS within 2000..600000,
// else 20000 (read once).
u32 net_admit_stall_limit_ms();
// Undoes a session's presentation and input set-up; the result of
// net_teardown_present.
i32 net_session_teardown();

// Unsigned value of an environment variable (any C base); `fallback` when it
// is unset or empty. Text without digits gives 0.
u32 env_get_uint(const char* name, u32 fallback);
// Orderly shutdown of the runtime's services (the session, rewind, memory
// cards, host audio, the gamepad, the mouse); the caller exits afterwards.
// Runs its work once.
void runtime_shutdown();
