// Small watches on guest execution that debug commands arm or read: the
// instruction freeze (a count of dispatches to one address that freezes
// the dirty-code instruction log at the nth), its register snapshot, the
// register-load and s3 "smear" watches and the gate window of the
// dirty-code instruction log, and the last block, control transfer and
// instruction of the dirty-code interpreter. The dispatcher's slow path tests
// `dbg_dispatch_probe_on` before calling `dbg_dispatch_probe`, so an idle
// watch costs one test there. Emulation thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

struct insn_freeze_state {
  u32 addr;    // physical, 0 = none
  u32 nth;
  u32 count;
  u32 frozen;
};

struct guest_watch_snapshot {
  u32 target, valid, pc, insn, tcb;
  u32 regs[32];
};
struct guest_watch_ra_load {
  u32 value, valid, load_pc, insn, before_ra, src_addr;
  u32 regs[32];
};
struct guest_watch_smear {
  u32 lo, hi, excl, valid, pc, insn, s3_old, s3_new, call_target, frame;
};
struct guest_watch_slots {
  guest_watch_snapshot freeze;
  guest_watch_ra_load ra_load;
  guest_watch_smear smear;
  u32 gate_lo, gate_hi;
};

extern insn_freeze_state insn_freeze;
extern guest_watch_slots guest_watches;
// Records written by the dirty-code instruction log (nothing writes it yet).
extern u64 insn_log_seq;

// The newest block the dirty-code interpreter entered, with its count.
struct dirty_block_record {
  u64 seq;
  u32 target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
};
extern dirty_block_record interp_block_last;
extern u64 interp_block_count;
// One entry at target with the general registers gpr[0..31].
inline void interp_block_note(const u32* gpr, u32 target, u32 frame) {
  interp_block_last = {interp_block_count++, target, gpr[31], gpr[4], gpr[5], gpr[6], gpr[7],
                       gpr[8], gpr[9], gpr[10], gpr[29], frame};
}

// The newest control transfer and the newest instruction of interpreted
// code, each with its count; kept only while `interp_last_records_on` is
// set (the debug server sets it while it runs), since the instruction
// record costs a look at every interpreted instruction.
struct dirty_flow_record {
  u64 seq;
  u32 pc, target, ra, a0, a1, a2, a3, sp, frame;
};
struct dirty_insn_record {
  u64 seq;
  u32 pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1;
  u32 current_tcb, task_ptr, task_mode, task_submode, frame, transferred;
};
extern dirty_flow_record interp_flow_last;
extern u64 interp_flow_count;
extern dirty_insn_record interp_insn_last;
extern u64 interp_insn_count;
extern u32 interp_last_records_on;

// Nonzero while a dispatch probe wants the slow path's targets.
extern i32 dbg_dispatch_probe_on;
// Sets the freeze address (physical) and nth, with the count and the freeze
// lifted; address 0 disarms.
void insn_freeze_arm(u32 addr, u32 nth);
// A freeze from elsewhere (a call into the first 64 bytes).
void insn_freeze_set();
// One slow-path dispatch to the physical address: counts the freeze address
// and feeds the cycle watch (diag/capture.h). 1 when the freeze was reached
// by this dispatch.
int dbg_dispatch_probe(const cpu_state* ctx, u32 phys);
// Recomputes dbg_dispatch_probe_on after the cycle watch was armed or
// cleared.
void dbg_dispatch_probe_update();
void guest_watch_test_reset();
