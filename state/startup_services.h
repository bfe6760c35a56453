// What start-up asks of save states, rollback verification and netplay at
// guest entry, at the netplay gate and at shutdown.
#pragma once

#include <string>

#include "core/types.h"
#include "state/state_services.h"

struct cpu_state;
struct netplay_config;

// ---- save states ----
// savestate_set_disc_suffix, savestate_configure_dir, savestate_request_load:
// state/savestate_slots.h.
// The state self-check's CPU context, BIOS word sum and game entry.
void selfcheck_configure(cpu_state* ctx, u32 bios_word_sum, u32 game_entry);
// Rewind settings (enable, depth, interval in frames).
void rewind_configure(i32 enable, i32 depth, i32 interval);

// ---- netplay ----
// net_session_active: state/state_services.h.
void net_set_cpu_context(cpu_state* ctx);
// Prints why a session did not start (code from net_session_start).
void net_report_start_failure(int code, const netplay_config* cfg);

// Title netplay profile: this edition registers none, so every renderer is
// allowed and none is pinned.
bool title_profile_registered();
bool title_profile_allows_renderer(i32 kind);
bool title_profile_pins_opengl();
// Whether the title profile lets the player save and load states (always,
// with no profile registered).
bool title_profile_allows_savestates();

// ---- environment and shutdown ----
// Unsigned value of an environment variable (any C base); `fallback` when it
// is unset, empty or not a number.
u32 env_get_uint(const char* name, u32 fallback);
// Flushes the memory cards, stops writer threads, closes audio and pads.
void runtime_shutdown();
