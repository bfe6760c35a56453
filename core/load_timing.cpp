/*
 * Charges the guest clock for loads and keeps the counters in cpu_state that let later
 * instructions overlap with them. The timed loads first run cpu_load_delay_account, which settles
 * the current step, commits the pending load and prices the new one by its physical address; the
 * value is read only afterwards, with the charge already made. cpu_load32_region_timed enters at
 * the latency step and does not ask the PSX_LOAD_DELAY switch. The switches stay cached until
 * cpu_load_timing_forget_switches.
 */
#include "core/device_calls.h"
#include "core/load_timing.h"

#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/clock.h"
#include "core/lockstep.h"
#include "diag/recorders.h"
#include "core/native_gates.h"
#include "platform/env.h"
#include "platform/env_switches.h"

i32 cpu_load_delay_mode = -1;

static env_flag s_load_delay{"PSX_LOAD_DELAY", env_on_test::on_unless_zero};
static env_flag s_mmio_wait{"PSX_MMIO_WAIT", env_on_test::on_unless_zero};
i32 cpu_poll_proof_value = -1;

int cpu_load_delay_enabled() {
  if (cpu_load_delay_mode < 0) cpu_load_delay_mode = env_flag_on(&s_load_delay) ? 1 : 0;
  return cpu_load_delay_mode;
}

int cpu_mmio_wait_enabled() { return env_flag_on(&s_mmio_wait) ? 1 : 0; }

// The cached switch without a call once it has been read (every I/O load
// asks it).
static inline bool mmio_wait_on() {
  const int c = s_mmio_wait.cached;
  return c >= 0 ? c != 0 : cpu_mmio_wait_enabled() != 0;
}

// atoi of the value: leading digits count, anything else gives 0.
u32 cpu_poll_proof_cycles() {
  if (cpu_poll_proof_value < 0) {
    const char* v = env_switch_value("PSX_POLL_PROOF");
    const int n = (v != nullptr && v[0] != '\0') ? std::atoi(v) : 0;
    // A negative setting is stored as 0, because a negative cache means "unread" and would be
    // parsed again on each RAM load.
    cpu_poll_proof_value = n > 0 ? n : 0;
  }
  return static_cast<u32>(cpu_poll_proof_value);
}

void cpu_load_timing_forget_switches() {
  cpu_load_delay_mode = -1;
  env_flag_forget(&s_load_delay);
  env_flag_forget(&s_mmio_wait);
  cpu_poll_proof_value = -1;
}

void tu_timing_step(cpu_state* ctx, u32 mask) { cpu_timing_step(ctx, mask & 0x1FEu); }

void bus_charge_cycles(u32 n) { clock_commit_pending_first(n); }

void bus_charge_cycles_scaled(u32 n) { clock_advance_scaled(n); }

u32 cpu_load_region_cost(u32 p, u32 width) {
  if (p < 0x800000u) return 3;
  if (p >= 0x1F801000u && p <= 0x1F802FFFu && mmio_wait_on()) {
    // The first matching range wins. A halfword at 0x1F801DAA masks to 0x1F801C00 and costs 16; a
    // word at 0x1F801800 falls to the next test and costs 6 * 4 = 24.
    if ((p & 0x1F803C00u) == 0x1F801C00u) return width == 4 ? 36 : 16;
    if ((p & 0x1F803FF0u) == 0x1F801800u) return 6 * width;
    if ((p & 0x1F803FF8u) == 0x1F801810u || (p & 0x1F803FF8u) == 0x1F801820u ||
        (p & 0x1F803FE0u) == 0x1F801040u || (p & 0x1F803FF8u) == 0x1F801070u ||
        p < 0x1F801024u || (p & 0x1F803F80u) == 0x1F801080u || (p & 0x1F803FC0u) == 0x1F801100u)
      return 1;
  }
  return 0;
}

void cpu_load_region_latency(cpu_state* ctx, u32 p, u32 width, u32 base, u32 rt) {
  ctx->absorb[ctx->absorb_which] = 0;
  // cpu_timing_commit ORs the register number into this index, so it must start from 0: a leftover
  // 4 combined with register 9 would select counter 13.
  ctx->absorb_which = 0;
  if ((p & 0x1FFFFC00u) == 0x1F800000u) {
    ctx->ld_absorb = 0;
    ctx->ld_which = static_cast<u8>(rt);
    return;
  }
  const u32 cost = base + cpu_load_region_cost(p, width);
  ctx->ld_absorb = cost;
  // A RAM word with base 2 costs 2 + 3 = 5. The clock is charged 7 when no load was pending, but
  // the budget that can be absorbed stays 5.
  bus_charge_cycles_scaled(ctx->read_fudge == CPU_NO_REG ? cost + 2 : cost);
  ctx->ld_which = static_cast<u8>(rt);
  if (p <= 0x7FFFFFu) {
    const u32 extra = cpu_poll_proof_cycles();
    if (extra > 0 && !lockstep_replaying) {
      if (clock_ratio_q16 != CLOCK_RATIO_ONE) bus_charge_cycles_scaled(extra);
      else bus_charge_cycles(extra);
    }
  }
}

// Flattened: the step, the region latency and the charges inline (a load of
// translated code or the interpreter pays no call per piece).
__attribute__((flatten)) void cpu_load_delay_account(cpu_state* ctx, u32 address, u32 width,
                                                     u32 rt, u32 mask) {
  if (!cpu_load_delay_enabled()) return;
  cpu_timing_absorb_or_pay(ctx);
  cpu_timing_clear(ctx, mask);
  // When the new load overwrites the pending one's target, the old budget goes to counter 0.
  // read_fudge then becomes 0 rather than 32, so the new load does not pay the 2 extra cycles.
  const u8 w = (rt == ctx->ld_which) ? 0 : ctx->ld_which;
  cpu_timing_commit(ctx, w);
  cpu_load_region_latency(ctx, address & 0x1FFFFFFFu, width, 2, rt);
}

// Whether a RAM read may skip the bus: no hook could observe it.
static inline bool direct_ram_ok(u32 address) {
  // Addresses from 0xC0000000 up must be excluded before masking, which would otherwise fold them
  // onto RAM.
  return !lockstep_recording && !lockstep_replaying && address < 0xC0000000u &&
         !datashard_tracking && !record_frame_armed && dma_access_depth <= 0 &&
         (address & 0x1FFFFFFFu) <= 0x7FFFFFu;
}

u32 cpu_load32_timed(cpu_state* ctx, u32 address, u32 rt, u32 mask) {
  cpu_load_delay_account(ctx, address, 4, rt, mask);
  return bus_read32(address);
}

u32 cpu_load16_timed(cpu_state* ctx, u32 address, u32 rt, u32 mask) {
  cpu_load_delay_account(ctx, address, 2, rt, mask);
  return bus_read16(address);
}

u32 cpu_load8_timed(cpu_state* ctx, u32 address, u32 rt, u32 mask) {
  cpu_load_delay_account(ctx, address, 1, rt, mask);
  if (direct_ram_ok(address)) return bus_ram[(address & 0x1FFFFFFFu) & bus_ram_mask];
  return bus_read8(address);
}

void cpu_load_timing_only(cpu_state* ctx, u32 address, u32 rt, u32 mask) {
  cpu_load_delay_account(ctx, address, 4, rt, mask);
}

u32 cpu_load32_region_timed(cpu_state* ctx, u32 address) {
  cpu_load_region_latency(ctx, address & 0x1FFFFFFFu, 4, 1, CPU_NO_REG);
  if (direct_ram_ok(address)) {
    const u32 off = (address & 0x1FFFFFFFu) & bus_ram_mask;
    // Keeps the four-byte copy inside RAM; an offset in the last three bytes goes through the bus
    // instead.
    if (off <= bus_ram_mask - 3) {
      u32 v;
      std::memcpy(&v, bus_ram + off, 4);
      return v;
    }
  }
  return bus_read32(address);
}
