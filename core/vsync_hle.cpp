// The VSync-poll fast path: gates, horizon jump and the emulated routine.
#include "core/vsync_hle.h"

#include <cstdio>

#include "core/device_calls.h"
#include "core/aot_abi.h"
#include "core/clock_tu.h"
#include "core/aot_tu.h"
#include "core/icache.h"
#include "core/precise_slice.h"
#include "core/interp_sites.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/load_timing.h"

i32 vsync_hle_enabled = 1;
i32 vsync_hle_horizon_enabled = 1;
i32 vsync_hle_extra_enabled = 1;
i32 vsync_hle_horizon_any = 0;
// A func of 0 means that nothing is armed.
vsync_hle_site vsync_hle_armed = {};
vsync_hle_counters vsync_hle_stats = {};

// A list of guest return addresses.
struct site_list {
  u32 ra[VSYNC_HLE_MAX_SITES];
  u32 count;
};
// Callers in s_horizon are looked up before those in s_extra, and the two lists have separate
// switches and statistics.
static site_list s_horizon = {};
static site_list s_extra = {};

void vsync_hle_arm(u32 func, u32 counter_addr, u32 gpustat_ptr_addr, u32 timer1_ptr_addr,
                   u32 timer1_cache_addr) {
  vsync_hle_armed = {func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr};
}

// Each of these four setters reduces its argument to 0 or 1 and returns the value just stored.
int vsync_hle_set_enabled(int on) { return vsync_hle_enabled = on != 0; }
int vsync_hle_set_horizon(int on) { return vsync_hle_horizon_enabled = on != 0; }
int vsync_hle_set_extra_horizon(int on) { return vsync_hle_extra_enabled = on != 0; }
int vsync_hle_set_horizon_any(int on) { return vsync_hle_horizon_any = on != 0; }

static bool list_has(const site_list& l, u32 ra) {
  for (u32 i = 0; i < l.count; ++i)
    if (l.ra[i] == ra) return true;
  return false;
}

static void list_add(site_list* l, u32 ra) {
  // Zero, a duplicate and an address beyond the list's capacity are dropped silently; the site
  // count functions show what was really kept.
  if (ra == 0 || list_has(*l, ra) || l->count >= VSYNC_HLE_MAX_SITES) return;
  l->ra[l->count++] = ra;
}

void vsync_hle_add_horizon_site(u32 ra) { list_add(&s_horizon, ra); }
void vsync_hle_add_extra_site(u32 ra) { list_add(&s_extra, ra); }
u32 vsync_hle_horizon_site_count() { return s_horizon.count; }
u32 vsync_hle_extra_site_count() { return s_extra.count; }

void vsync_hle_charge_unscaled(u32 n) { tu_add_cycles_unbatched(n); }

u32 vsync_hle_load32(cpu_state* ctx, u32 address, u32 rt, u32 touched) {
  return tu_ram_load32_fast(ctx, address, rt, touched);
}

// A result of 0 means the call was not taken and the guest's own routine has to run.
int vsync_hle_try(cpu_state* ctx, u32 pc) {
  const vsync_hle_site& s = vsync_hle_armed;
  if (s.func == 0 || pc != s.func) return 0;
  return vsync_hle_run(ctx, pc, s.counter_addr, s.gpustat_ptr_addr, s.timer1_ptr_addr,
                       s.timer1_cache_addr);
}

// Register masks of the emulated instructions.
static constexpr u32 R(u32 r) { return 1u << r; }
// MIPS register numbers, used both as gpr indices and, through R, as mask bits: R(V0) | R(V1) is
// 0xC.
enum : u32 { V0 = 2, V1 = 3, A0 = 4, S0 = 16, S1 = 17, SP = 29, RA = 31 };

// The horizon jump: advances to the next scheduled event when it lies
// between 65 and 1,200,000 cycles ahead (or to the CD-ROM's own next event
// when the general one is within 64 cycles).
static void horizon_jump(bool extra_site) {
  u32 g = sched_cycles_to_next_event();
  if (g <= 64) {
    const u32 h = cdrom_cycles_to_next_event(0xFFFFFFFFu);
    // 0xFFFFFFFF is treated as no CD-ROM event. With the general event 40 cycles away and the
    // CD-ROM's 5000 away, g becomes 5000; with the CD-ROM's 30 away, g stays 40 and the next test
    // gives up the jump.
    if (h != 0xFFFFFFFFu && h >= 65) g = h;
  }
  if (g < 65 || g > VSYNC_HLE_MAX_JUMP) return;
  vsync_hle_charge_unscaled(g);
  if (extra_site) {
    ++vsync_hle_stats.extra_hits;
    vsync_hle_stats.extra_cycles += g;
  } else {
    ++vsync_hle_stats.horizon_hits;
    vsync_hle_stats.horizon_cycles += g;
  }
}

// Answers 0 from one of the gates before any guest register is written, or runs the whole emulated
// routine and answers 1 with pc at the caller and the frame counter in v0. Each call is counted
// once as handled or under one fallback reason.
int vsync_hle_run(cpu_state* ctx, u32 pc, u32 counter_addr, u32 gpustat_ptr_addr,
                  u32 timer1_ptr_addr, u32 timer1_cache_addr) {
  vsync_hle_counters& st = vsync_hle_stats;
  ++st.calls;
  // Only a0 = -1, the mode that just reads the frame counter, is emulated. A switched-off fast
  // path is counted under the same reason as another mode.
  if (!vsync_hle_enabled || ctx->gpr[A0] != 0xFFFFFFFFu) {
    ++st.fallback_mode;
    return 0;
  }
  if (precise_slice_interpreting()) {
    ++st.fallback_diagnostic;
    return 0;
  }
  // The guest's pointer variables must hold the GPUSTAT and root counter 1 addresses. Other
  // contents mean these are not the variables the emulated steps rely on.
  if (ctx->read32(gpustat_ptr_addr) != 0x1F801814u || ctx->read32(timer1_ptr_addr) != 0x1F801110u) {
    ++st.fallback_layout;
    return 0;
  }
  ++st.handled;
  u32* g = ctx->gpr;
  const u32 ra = g[RA];
  const bool horizon_site = list_has(s_horizon, ra);
  // An address in both lists counts as a horizon site, so the extra switch does not affect it.
  const bool extra_site = !horizon_site && list_has(s_extra, ra);
  // Jumps happen only while CD-ROM data is loading. vsync_hle_horizon_any admits every caller,
  // listed or not. The jump stands ahead of the emulated instructions, so the frame counter is
  // loaded after its cycles are charged.
  if (vsync_hle_horizon_enabled && cdrom_data_loading() &&
      (vsync_hle_horizon_any || horizon_site || (extra_site && vsync_hle_extra_enabled)))
    horizon_jump(extra_site);

  // a. The two device pointers.
  cpu_fetch_hook(ctx, pc);
  tu_timing_step_mask(ctx, R(V0));
  // The base is written first and then replaced by the loaded pointer, giving the register the
  // same succession of values as an address load followed by a memory load.
  g[V0] = VSYNC_HLE_VAR_BASE;
  g[V0] = vsync_hle_load32(ctx, gpustat_ptr_addr, V0, R(V0));
  tu_timing_step_mask(ctx, R(V1));
  g[V1] = VSYNC_HLE_VAR_BASE;
  g[V1] = vsync_hle_load32(ctx, timer1_ptr_addr, V1, R(V1));
  // b. The frame.
  cpu_fetch_hook(ctx, pc + 0x10);
  tu_timing_step_mask(ctx, R(SP));
  g[SP] -= 32;
  // Kept in a local because the epilogue reloads all three saved registers from the same frame: ra
  // at 24, s1 at 20 and s0 at 16.
  const u32 sp = g[SP];
  tu_timing_step_mask(ctx, R(RA) | R(SP));
  // Set before each write to the address of the store being emulated, so that code looking at
  // exec_store_pc during the write finds the right instruction.
  exec_store_pc = pc + 0x14;
  ctx->write32(sp + 24, g[RA]);
  tu_timing_step_mask(ctx, R(S1) | R(SP));
  exec_store_pc = pc + 0x18;
  ctx->write32(sp + 20, g[S1]);
  tu_timing_step_mask(ctx, R(S0) | R(SP));
  exec_store_pc = pc + 0x1C;
  ctx->write32(sp + 16, g[S0]);
  // c. GPUSTAT and root counter 1: timed, the devices untouched.
  cpu_fetch_hook(ctx, pc + 0x20);
  // Uses the device pointer still in v0, so it must come before v0 is overwritten below. The
  // device value itself is not read; zero stands in for it.
  cpu_load_timing_only(ctx, g[V0], S0, R(S0) | R(V0));
  g[S0] = 0;
  cpu_load_timing_only(ctx, g[V1], V0, R(V0) | R(V1));
  g[V0] = 0;
  // d. The cached counter and the difference.
  tu_timing_step_mask(ctx, R(V1));
  g[V1] = VSYNC_HLE_VAR_BASE;
  // This hook sits between the two steps because the routine enters its next 16 bytes here, just
  // before the load.
  cpu_fetch_hook(ctx, pc + 0x30);
  g[V1] = vsync_hle_load32(ctx, timer1_cache_addr, V1, R(V1));
  tu_timing_step_mask(ctx, R(V0) | R(V1));
  g[V0] = g[V0] - g[V1];
  tu_timing_step_mask(ctx, R(S1) | R(V0));
  // With zero in place of the timer, the difference is the negated cached value: a cached 0x10
  // gives 0xFFFFFFF0 in v0 and 0xFFF0 in s1. Neither outlives the call, as v0 receives the frame
  // counter and s1 is restored from the stack.
  g[S1] = g[V0] & 0xFFFFu;
  // e. Second block: the frame counter.
  cpu_block_exit_hook(ctx, pc + 0x40);
  cpu_fetch_hook(ctx, pc + 0x40);
  tu_timing_step_mask(ctx, R(V0));
  g[V0] = VSYNC_HLE_VAR_BASE;
  g[V0] = vsync_hle_load32(ctx, counter_addr, V0, R(V0));
  // These two steps only account for time; v0 keeps the counter as the return value.
  tu_timing_step_mask(ctx, R(V0));
  tu_timing_step_mask(ctx, R(V0));
  // f. The epilogue.
  cpu_block_exit_hook(ctx, pc + 0x130);
  cpu_fetch_hook(ctx, pc + 0x130);
  // The registers come back from guest memory, not from host copies, so the return address used
  // below is the one the stack holds.
  g[RA] = vsync_hle_load32(ctx, sp + 24, RA, R(RA) | R(SP));
  g[S1] = vsync_hle_load32(ctx, sp + 20, S1, R(S1) | R(SP));
  g[S0] = vsync_hle_load32(ctx, sp + 16, S0, R(S0) | R(SP));
  tu_timing_step_mask(ctx, R(SP));
  g[SP] += 32;
  cpu_fetch_hook(ctx, pc + 0x140);
  tu_timing_step_mask(ctx, R(RA));
  tu_timing_step_mask(ctx, 0);
  // g. Back to the caller.
  const u32 back = g[RA];
  cpu_block_exit_hook(ctx, back);
  ctx->pc = back;
  return 1;
}

int vsync_hle_stats_json(char* buf, int size) {
  const vsync_hle_counters& s = vsync_hle_stats;
  using ull = unsigned long long;
  // Writes members without enclosing braces, for embedding in a larger object. The result is
  // snprintf's full length, which may exceed size; a size of 0 or less writes nothing and only
  // measures.
  return std::snprintf(
      buf, size > 0 ? static_cast<size_t>(size) : 0,
      "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
      "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
      "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,"
      "\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,"
      "\"extra_horizon_cycles\":%llu",
      vsync_hle_enabled, vsync_hle_horizon_enabled, vsync_hle_extra_enabled, vsync_hle_horizon_any,
      static_cast<ull>(s.calls), static_cast<ull>(s.handled), static_cast<ull>(s.fallback_mode),
      static_cast<ull>(s.fallback_diagnostic), static_cast<ull>(s.fallback_layout),
      s_horizon.count, static_cast<ull>(s.horizon_hits), static_cast<ull>(s.horizon_cycles),
      s_extra.count, static_cast<ull>(s.extra_hits), static_cast<ull>(s.extra_cycles));
}

// Adds the horizon and extra figures together; either pointer may be null.
void vsync_hle_totals(u64* hits, u64* cycles) {
  if (hits) *hits = vsync_hle_stats.horizon_hits + vsync_hle_stats.extra_hits;
  if (cycles) *cycles = vsync_hle_stats.horizon_cycles + vsync_hle_stats.extra_cycles;
}

void vsync_hle_test_reset() {
  vsync_hle_enabled = 1;
  vsync_hle_horizon_enabled = 1;
  vsync_hle_extra_enabled = 1;
  vsync_hle_horizon_any = 0;
  s_horizon = {};
  s_extra = {};
  vsync_hle_reset();
}

// Disarms the fast path and clears the statistics, but keeps the switches and both site lists.
// vsync_hle_try then answers 0 until vsync_hle_arm is called again.
void vsync_hle_reset() {
  vsync_hle_armed = {};
  vsync_hle_stats = {};
}
