/*
 * Puts the guest CPU record into its reset state, ties it to the bus and the diagnostics, and
 * re-seeds its timing fields after a state load.
 */
#include "core/cpu_state.h"

#include <cstring>

#include "core/aot_abi.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/dispatch_slow.h"
#include "core/fn_entry_hook.h"
#include "core/irq_state.h"
#include "diag/cycle_profile.h"
#include "diag/diag.h"
#include "diag/diag_probe.h"

void cpu_state_prepare(cpu_state* ctx) {
  std::memset(ctx, 0, sizeof(*ctx));
  // After the memset this field would name r0 as a pending load's target; 32 means none.
  ctx->ld_which = CPU_NO_REG;
  ctx->read32 = bus_read32;
  ctx->write32 = bus_write32;
  ctx->read16 = bus_read16;
  ctx->write16 = bus_write16;
  ctx->read8 = bus_read8;
  ctx->write8 = bus_write8;
  ctx->pc = CPU_RESET_PC;
  ctx->cop0[COP0_SR] = CPU_RESET_SR;
  // Passes the address of SR, not its value, so the record must stay in place while the bus uses
  // it.
  bus_set_status_reg_ptr(&ctx->cop0[COP0_SR]);
  cpu_state_register_diag(ctx);
}

// Without the bound, index 32 would read pc, which directly follows gpr.
static u32 gpr_of(const cpu_state* ctx, u32 index) { return index < 32 ? ctx->gpr[index] : 0; }

void cpu_state_register_diag(cpu_state* ctx) {
  diag_probe_port p{};
  p.clock_cycles = &clock_cycles;
  p.clock_pending = &clock_pending_cycles;
  p.store_pc = &exec_store_pc;
  p.last_dispatch_key = &exec_last_dispatch_key;
  p.irq_status = &irq_status;
  p.irq_mask = &irq_mask;
  p.slow_active = &dispatch_slow_active;
  p.block_key = &exec_current_block_key;
  p.frame_number = exec_frame_number;
  p.in_exception = cpu_in_exception;
  p.phase = exec_phase;
  p.cpu_reg = gpr_of;
  diag_set_probe_port(&p);
  dbg_set_cpu_context(ctx);
  sched_sampler_period = gcp_period();
  sched_sampler_callback = gcp_sample;
}

// The saved 524-byte prefix ends before these fields, so they still hold pre-load values: a ready
// cycle of 5000 with now = 1000 would leave a result 4000 cycles away.
void cpu_state_seed_timing(cpu_state* ctx, u64 now) {
  ctx->hilo_ready_cycle = now;
  ctx->gte_ready_cycle = now;
  std::memset(ctx->absorb, 0, sizeof(ctx->absorb));
  ctx->absorb_which = 0;
  // Index 32 is the last of absorb's 33 counters, so "none" stays within the array.
  ctx->read_fudge = CPU_NO_REG;
  ctx->ld_which = CPU_NO_REG;
  ctx->ld_absorb = 0;
}
