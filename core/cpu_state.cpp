#include "core/cpu_state.h"

#include <cstring>

#include "core/bus.h"
#include "diag/diag.h"

void cpu_state_prepare(cpu_state* ctx) {
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->ld_which = CPU_NO_REG;
  ctx->read32 = bus_read32;
  ctx->write32 = bus_write32;
  ctx->read16 = bus_read16;
  ctx->write16 = bus_write16;
  ctx->read8 = bus_read8;
  ctx->write8 = bus_write8;
  ctx->pc = CPU_RESET_PC;
  ctx->cop0[COP0_SR] = CPU_RESET_SR;
  bus_set_status_reg_ptr(&ctx->cop0[COP0_SR]);
  dbg_set_cpu_context(ctx);
}

void cpu_state_seed_timing(cpu_state* ctx, u64 now) {
  ctx->hilo_ready_cycle = now;
  ctx->gte_ready_cycle = now;
  std::memset(ctx->absorb, 0, sizeof(ctx->absorb));
  ctx->absorb_which = 0;
  ctx->read_fudge = CPU_NO_REG;
  ctx->ld_which = CPU_NO_REG;
  ctx->ld_absorb = 0;
}
