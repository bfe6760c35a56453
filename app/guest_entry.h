// Guest entry, the guest run and its end: the CPU state, the BIOS
// high-level tiers, the core's start-up switches, save states, the
// developer traces, sched_run, the exit trace and the closing lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/types.h"

struct cpu_state;

// What guest entry reads of start-up's held values.
struct guest_entry_inputs {
  bool hle_requested = false;     // kernel-call HLE (PSX_BIOS_HLE overrides)
  bool keep_intro = false;        // bios_hle_keep_intro (PSX_BIOS_HLE_KEEP_INTRO overrides)
  bool fast_boot = false;         // boot skip requested
  u32 game_entry = 0;             // game entry address (0: none)
  i32 disc_count = 0;             // entries of the game's disc list
  i32 disc_number = 1;            // current disc (1-based)
  std::string state_dir;          // writable-state directory
  std::string exe_dir;            // the executable's folder
  // The speed factor, idle skip, HLE scheduler default, VSync horizon sites
  // and draw-distance clamps are set by the game.toml apply before guest
  // entry, which keeps them.
  bool netplay = false;
};

// The run's exit trace file, in the working folder.
constexpr const char* k_exit_trace_file = "psx_cps_exit_trace.json";

// Steps of guest entry up to (not including) sched_run: ctx is prepared at
// pc 0xBFC00000 and the lines go to `out`.
void guest_entry_prepare(cpu_state* ctx, const guest_entry_inputs& in, std::FILE* out);

// The watch list of the parity trace from a PSX_PARITY_WATCH text: at most
// six numbers (any C base), empty items skipped.
std::vector<u32> guest_parity_watch_list(const char* text);

// Runs the guest until the run ends, then writes the exit trace and the
// closing lines, and shuts the runtime down.
void guest_run_and_finish(cpu_state* ctx, std::FILE* out);

// Writes the exit trace once (also from the exit path when a signal ends a
// run that never returns); later calls do nothing.
void guest_exit_trace_once();
