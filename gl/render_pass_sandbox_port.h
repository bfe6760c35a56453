// What the render pass asks of the sandbox above it: run one routine of
// guest code on top of a checkpoint of the console and put the console back
// exactly as it was, under the nested guest clock with a guest-cycle
// watchdog, ending the routine early on a fault; and, inside the routine,
// run a span of guest code. The pass keeps the renderer's half, the
// statistics and the decision what a result means.
//
// The sandbox (state/sandbox.h, sandbox_port) fills the port and app/
// installs it at start-up. Until then every run is refused as "checkpoint_unavailable"
// (nothing is touched) and every span fails.
#pragma once

#include "core/types.h"

struct cpu_state;

// What one run reports. Filled by the sandbox; the pass reads it in
// before_restore and after the run.
struct sandbox_outcome {
  const char* refusal;    // null: the routine ran; else why the checkpoint was not taken
  int returned;           // the routine returned (0: a fault ended it early)
  int ok;                 // it returned nonzero
  int nesting_mismatch;   // verify: it returned with host nesting not back at its entry
  int report_items;       // a fault: the items in report
  char report[192];       // a fault: what it left unbalanced on the host side, ", "-separated
  u64 clock_start;        // guest clock at the checkpoint
  u64 routine_cycles;     // guest cycles the routine ran
  u64 hash_before;        // verify: the state hash at the checkpoint
  u64 hash_after;         // verify: the state hash after the restore
};

// The routine: nonzero on success. Runs guest code through ctx.
using sandbox_routine = int (*)(cpu_state* ctx, void* user);

// How one run goes; the calls get user and may be null.
struct sandbox_policy {
  u64 watchdog_cycles;  // guest cycles the routine may run before it is ended
  int verify;           // hash the console before and after, check host nesting on return
  void* user;
  // Right before the routine, under the nested clock.
  void (*on_start)(void* user);
  // Once, when the watchdog fires; the routine is then ended.
  void (*on_watchdog)(void* user);
  // After the routine, before the restore: the console is still as the
  // routine left it and out says how it ended.
  void (*before_restore)(void* user, const sandbox_outcome* out);
};

struct render_pass_sandbox_port {
  // Checkpoints, runs routine under policy, restores. 1 when the routine was
  // run (whatever it answered), 0 when refused (out->refusal says why).
  int (*run)(cpu_state* ctx, sandbox_routine routine, void* user, const sandbox_policy* policy,
             sandbox_outcome* out);
  // Inside a run: runs guest code from start until end; 1 when it got
  // there, 0 when it did not, -1 outside a run (nothing is run).
  int (*run_span)(cpu_state* ctx, u32 start, u32 end);
};

// Installs the calls; null restores the defaults. The port keeps the pointer.
void gl_set_sandbox_port(const render_pass_sandbox_port* port);
// The installed calls (never null).
const render_pass_sandbox_port& render_pass_sandbox();
