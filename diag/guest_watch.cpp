// The instruction freeze and the guest watches (see diag/guest_watch.h).
#include "diag/guest_watch.h"

#include "diag/capture.h"

insn_freeze_state insn_freeze{};
guest_watch_slots guest_watches{};
u64 insn_log_seq = 0;
i32 dbg_dispatch_probe_on = 0;
dirty_block_record interp_block_last{};
u64 interp_block_count = 0;
dirty_flow_record interp_flow_last{};
u64 interp_flow_count = 0;
dirty_insn_record interp_insn_last{};
u64 interp_insn_count = 0;
u32 interp_last_records_on = 0;

void dbg_dispatch_probe_update() {
  // Two users share this flag, so it is recomputed from both: disarming one must not cut off the
  // other.
  dbg_dispatch_probe_on = (insn_freeze.addr != 0 || dbg_cycle_watch_armed() != 0) ? 1 : 0;
}

void insn_freeze_arm(u32 addr, u32 nth) {
  // Drops the segment bits, since the probe compares physical addresses: 0x80012340 becomes
  // 0x00012340.
  insn_freeze.addr = addr & 0x1FFFFFFFu;
  insn_freeze.nth = nth;
  insn_freeze.count = 0;
  insn_freeze.frozen = 0;
  dbg_dispatch_probe_update();
}

void insn_freeze_set() { insn_freeze.frozen = 1; }

int dbg_dispatch_probe(const cpu_state* ctx, u32 phys) {
  int reached = 0;
  if (insn_freeze.addr != 0 && phys == insn_freeze.addr) {
    ++insn_freeze.count;
    // With nth 3 the third dispatch freezes; 0 and 1 both freeze at the first. The count goes on
    // afterwards, but the frozen flag keeps a later dispatch from reporting the freeze again.
    if (insn_freeze.frozen == 0 && insn_freeze.count >= insn_freeze.nth) {
      insn_freeze.frozen = 1;
      reached = 1;
    }
  }
  if (dbg_cycle_watch_armed() != 0) {
    dbg_dispatch_target_hook(phys, ctx);
    // The hook may have disarmed the cycle watch; the flag then drops unless a freeze address is
    // still set.
    if (dbg_cycle_watch_armed() == 0) dbg_dispatch_probe_update();
  }
  return reached;
}

void guest_watch_test_reset() {
  insn_freeze = insn_freeze_state{};
  guest_watches = guest_watch_slots{};
  insn_log_seq = 0;
  interp_block_last = dirty_block_record{};
  interp_block_count = 0;
  interp_flow_last = dirty_flow_record{};
  interp_flow_count = 0;
  interp_insn_last = dirty_insn_record{};
  interp_insn_count = 0;
  interp_last_records_on = 0;
  dbg_dispatch_probe_update();
}
