// What the interpreter's three execution paths share: the per-instruction
// step (core/interp_exec.cpp), the full execution table with its
// widescreen and precision hooks (core/interp_full.cpp) and the threaded
// run over the decode cache (core/interp_threaded.cpp). Their ALU and
// branch semantics come from the instruction list of core/interp_decode.h.
//
// Main thread only.
#pragma once

#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/lockstep.h"
#include "core/types.h"
#include "diag/guest_watch.h"
#include "core/geometry_gates.h"
#include "core/mod_hook_gates.h"

// ---- refusals and exceptions (core/interp_exec.cpp) ----
// Notes the refusal of the instruction at pc; returns 1.
int interp_refuse(u32 pc, u32 word, const char* message);
// An exception raised by the instruction at pc, delivered to the guest; in
// a delay slot the branch then keeps it (EPC = the branch, Cause.BD).
// Returns 1.
int interp_raise_exception(cpu_state* ctx, u32 pc, u32 code);
// Address error (code 4 load or jump, 5 store) delivered to the guest.
int interp_address_error(cpu_state* ctx, u32 pc, u32 address, u32 code);
// The coprocessor-unusable exception for coprocessor n (0..3): its number
// in Cause bits 28-29, code 11.
int interp_cop_unusable(cpu_state* ctx, u32 pc, u32 n);
// The software-interrupt check after a write to SR or Cause; 1 when an
// interrupt was taken (pc moved).
int interp_cop0_irq_check(cpu_state* ctx, u32 pc);

// ---- control transfers ----
// Runs the delay slot of the control transfer at pc; 1 when an address
// error raised there is being delivered (EPC = the branch with Cause.BD, pc
// at the vector), so the transfer must not overwrite cpu_state.pc.
int interp_run_delay_slot(cpu_state* ctx, u32 pc);

// A conditional branch after its condition was decided.
inline int interp_branch(cpu_state* ctx, u32 pc, u32 word, int taken) {
  if (interp_run_delay_slot(ctx, pc)) return 1;
  ctx->pc = taken ? pc + 4 + (static_cast<u32>(static_cast<i32>(static_cast<i16>(word))) << 2)
                  : pc + 8;
  return 1;
}

// ---- the full execution table (core/interp_full.cpp) ----
// Every instruction with every hook, and the delayed-load emulation of
// loads; the step's result (0 go on at *next_pc, nonzero pc set).
int interp_execute_full(cpu_state* ctx, u32 pc, u32 word, u32* next_pc, u32 op, u32 rs, u32 rt,
                        u32 rd, bool delay_emul, u32 old_value, u32 cop0_before);

// ---- the one-cycle charge of the timing step ----
inline __attribute__((always_inline)) void interp_charge_one() {
  // The common case first: speed 1.0, nothing pending, plain stepping.
  if (__builtin_expect(((clock_ratio_q16 ^ CLOCK_RATIO_ONE) | clock_pending_cycles |
                        static_cast<u32>(clock_event_step_conservative)) == 0, 1)) {
    (void)clock_advance_to_deadline(1);
    return;
  }
  if (clock_ratio_q16 != CLOCK_RATIO_ONE) {
    interp_charge_cycles_scaled(1);
    return;
  }
  clock_commit_pending_first_inline(1);  // the caller has ruled out lockstep replay
}

// ---- the threaded run (core/interp_threaded.cpp) ----
// While no delayed load is pending, no instruction hook, clamp, widescreen
// site or precision tracking is live, no lockstep replay runs, the fetch
// model's switch has been read, no refusal is pending and the last-instruction
// records are not being kept, the steps of an
// instruction of a handled kind reduce to the executed-code bitmap, the
// fetch model's tag test, the timing step and the operation: the threaded
// handlers do exactly those, in that order.
inline bool interp_threaded_ready() {
  return (interp_threaded_enabled != 0) & (interp_load_delay.active == 0) &
         (mod_instruction_site_hook_count == 0) & (drawdist_clamp_live == 0) &
         ((ws_interp_sites_live | pgxp_tracking_live) == 0) & !lockstep_replaying &
         (icache_active >= 0) & (interp_refusal.flag == 0) & (interp_last_records_on == 0);
}
// A pc the threaded run takes: word-aligned RAM outside the first 64 KiB
// (whose loads the delayed-load emulation needs).
inline bool interp_threaded_pc(u32 pc) {
  const u32 phys = pc & 0x1FFFFFFFu;
  return (pc & 3u) == 0 && phys >= 0x10000u && phys < BUS_RAM_WINDOW;
}

// Runs from *pc_io through the decode cache while the conditions above hold
// and the instructions are of handled kinds, with the same continuation
// rules, counts and results as interp_run_seq's per-instruction loop.
// Returns the run's result with s filled when the run ended, or -1 when it
// stopped before the instruction at *pc_io (nothing of it done), which the
// caller then runs through the per-instruction step.
int interp_run_threaded(cpu_state* ctx, interp_seq_state* s, u32* pc_io, u32* done_io);
