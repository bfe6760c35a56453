// Interpreter calls: hand-off of JAL/JALR callees to compiled game code,
// native overlay code or the BIOS backend, the return check and bail, the
// mixed-stack limit, interrupt checks at return addresses, timed RAM loads,
// cycle charges, the hot counter and the call/return watch ring.

#include <cstring>

#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/clock_tu.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/fatal_cpu.h"
#include "core/game_dispatch.h"
#include "core/interp.h"
#include "core/precise_slice.h"
#include "core/interp_sites.h"
#include "core/hot_addr.h"
#include "core/lockstep.h"
#include "core/interp_ram_load.h"
#include "core/irq_service.h"
#include "core/load_timing.h"
#include "core/irq_state.h"
#include "diag/recorders.h"
#include "core/native_gates.h"
#include "platform/env.h"
#include "platform/fiber.h"

// Carries out calls made by interpreted code: compiled code is tried first, then native code, then
// interpretation of the callee or the BIOS backend. Result 0 means the call is complete and the
// caller goes on at *next_pc; 1 means control went elsewhere, with ctx->pc or
// exec_dispatch_reentry telling where. A nonzero exec_dispatch_reentry is the shared unwind
// signal, so it is tested after each step that may run guest code. Compiled and native callees
// must also come back with the expected stack pointer and r31 before the interrupt check runs at
// the return address.
i32 exec_dispatch_reentry = 0;
u64 exec_dispatch_reentry_resets = 0;
u64 exec_irq_check_stamp = 0;
u64 interp_bail_resumes = 0;
u64 interp_bail_starts = 0;
u64 interp_return_redirects = 0;
u32 interp_last_backend_outcome = 0;
interp_hot_counter_record interp_hot_counter = {0xFFFFFFFFu, 0, 0, 0, {}};
callret_watch_ring_record callret_watch_ring = {};

// ---- switches ----
static env_flag s_mixed_owner{"PSX_MIXED_OWNER", env_on_test::on_unless_zero};
static env_number s_mixed_stack_kb{"PSX_MIXED_STACK_KB", 700, 10};

int interp_mixed_owner_enabled() { return env_flag_on(&s_mixed_owner) ? 1 : 0; }

// The limit is in KiB, held to 64..0x3FFFFF. The upper bound keeps the byte count within 32 bits:
// 0x3FFFFF * 1024 = 0xFFFFFC00.
u32 interp_mixed_stack_limit_kb() {
  if (!env_number_present(&s_mixed_stack_kb)) return 700;
  const i64 v = env_number_get(&s_mixed_stack_kb);
  if (v < 64) return 64;
  if (v > 0x3FFFFF) return 0x3FFFFF;
  return static_cast<u32>(v);
}

void interp_forget_switches() {
  env_flag_forget(&s_mixed_owner);
  env_number_forget(&s_mixed_stack_kb);
}


// ---- hot counter ----
static void hot_counter_note() {
  interp_hot_counter_record& h = interp_hot_counter;
  const u32 frame = static_cast<u32>(host_frame_count);
  if (h.frame == frame) {
    ++h.count;
    return;
  }
  // 0xFFFFFFFF marks that no frame has been counted yet, so the first hit files no history entry.
  if (h.frame != 0xFFFFFFFFu) {
    // A frame is filed only when a hit arrives in a different one, so history and max lag behind
    // the running count. The ring keeps 32 frames: seq 33 writes slot 1.
    h.history[h.seq & 31] = {h.frame, h.count, clock_cycles};
    ++h.seq;
    if (h.count > h.max) h.max = h.count;
  }
  h.frame = frame;
  h.count = 1;
}

// Returns 0 when the target was not run here, and the caller must then try another route. Nonzero
// means it ran or was handed outward, which after_callee tells apart.
int interp_enter_compiled(cpu_state* ctx, u32 target) {
  if (target == INTERP_HOT_ADDRESS) hot_counter_note();
  if (!game_can_direct_call(target)) return 0;
  if (interp_mixed_owner_enabled() &&
      plat_stack_bytes_in_use() > static_cast<std::size_t>(interp_mixed_stack_limit_kb()) * 1024u) {
    // Too deep: restart the callee from the outermost dispatcher.
    ctx->pc = target;
    exec_dispatch_reentry = 1;
    return 1;
  }
  ++exec_mixed_depth;
  lockstep_func_gate(ctx, target);
  // The phase is saved rather than reset to a fixed value, so a nested call gives its caller back
  // the phase it had.
  const i32 phase = exec_phase_code;
  exec_phase_code = EXEC_PHASE_CALLED;
  const int ran = game_dispatch(ctx, target);
  exec_phase_code = phase;
  lockstep_func_finish(ctx, target);
  --exec_mixed_depth;
  return ran;
}

// Folds RAM mirrors before the range test, so that the first 64 KiB never count as dirty through
// any mirror: 0x8000FFFF gives 0xFFFF and fails, 0x80010000 gives 0x10000 and goes on to the
// second test.
int interp_addr_dirty(u32 target) {
  u32 phys = target & 0x1FFFFFFFu;
  if (phys < BUS_RAM_WINDOW) phys &= bus_ram_mask;
  return phys > 0xFFFFu && bus_addr_needs_interp(target);
}

int interp_check_return(cpu_state* ctx, u32 return_pc, u32 sp_at_call) {
  if (exec_dispatch_reentry != 0) {
    // An unwind ends at the frame whose return address and stack pointer both match. The address
    // alone would not do, since recursive calls from one site share it and differ only in sp.
    // Clearing pc tells the caller to go on normally.
    if (ctx->pc == return_pc && ctx->gpr[29] == sp_at_call) {
      exec_dispatch_reentry = 0;
      ++interp_bail_resumes;
      ctx->pc = 0;
      return 0;
    }
    return 1;
  }
  // The callee did not return to this call, so the host frames no longer mirror the guest's. Start
  // an unwind towards wherever r31 points.
  if (ctx->gpr[29] != sp_at_call || ctx->gpr[31] != return_pc) {
    exec_dispatch_reentry = 1;
    ++interp_bail_starts;
    hotloop_sample(return_pc, sp_at_call, ctx->gpr[31], ctx->gpr[29]);
    ctx->pc = ctx->gpr[31];
    return 1;
  }
  return 0;
}

// The shared interrupt check; returns 1 when execution was diverted.
static int irq_check_common(cpu_state* ctx, u32 pc, u32 site) {
  exec_irq_check_stamp = exec_dispatch_count;
  if (!cpu_irq_checked_here(pc)) cpu_irq_service_at(ctx, pc, site);
  if (exec_dispatch_reentry != 0) return 1;
  // A pc of 0 after the service names no new place to run, so the checked address is put back
  // instead of being taken for a diversion.
  if (ctx->pc == 0 && pc != 0) {
    ctx->pc = pc;
    ++interp_return_redirects;
  }
  // The segment bits are ignored: 0x80012340 and 0x00012340 are the same place and do not count as
  // diverted.
  if (ctx->pc != 0 && ((ctx->pc ^ pc) & 0x1FFFFFFFu) != 0) return 1;
  return 0;
}

// The check needs ctx->pc at the checked address, so the earlier value is set aside and put back
// when nothing diverted. On result 1 ctx->pc keeps the new destination and *next_pc is not
// written.
int interp_irq_check(cpu_state* ctx, u32 pc, u32* next_pc) {
  const u32 remembered = ctx->pc;
  ctx->pc = pc;
  if (irq_check_common(ctx, pc, 5)) return 1;
  ctx->pc = remembered;
  *next_pc = pc;
  return 0;
}

// Unlike interp_irq_check, this leaves ctx->pc at the checked address on result 0.
int interp_irq_check_site(cpu_state* ctx, u32 pc, int site) {
  ctx->pc = pc;
  if (irq_check_common(ctx, pc, static_cast<u32>(site))) return 1;
  ctx->pc = pc;
  return 0;
}

int interp_backend_call(cpu_state* ctx, u32 target, u32 return_pc, u32* next_pc) {
  // Must be 0 before the backend runs, because a nonzero pc afterwards is read as the backend
  // choosing where to go on.
  ctx->pc = 0;
  const i32 phase = exec_phase_code;
  exec_phase_code = EXEC_PHASE_CALLED;
  bios_backend_call(ctx, target, return_pc);
  exec_phase_code = phase;
  if (exec_dispatch_reentry != 0) {
    interp_last_backend_outcome = 11;
    return 1;
  }
  if (ctx->pc != 0) {
    interp_last_backend_outcome = 12;
    return 1;
  }
  // Recorded before the interrupt check, so 13 also covers a diverted return; call_rules then
  // reports it as 0x10D.
  interp_last_backend_outcome = 13;
  ctx->pc = return_pc;
  exec_irq_check_stamp = exec_dispatch_count;
  if (!cpu_irq_checked_here(return_pc)) cpu_irq_service_at(ctx, return_pc, 5);
  if (exec_dispatch_reentry != 0) return 1;
  if (ctx->pc == 0 && return_pc != 0) {
    ctx->pc = return_pc;
    ++interp_return_redirects;
  }
  if (((ctx->pc ^ return_pc) & 0x1FFFFFFFu) == 0 || (ctx->pc == 0 && return_pc == 0)) {
    // Callers expect pc 0 after a completed call; the address to go on at travels in *next_pc.
    ctx->pc = 0;
    *next_pc = return_pc;
    return 0;
  }
  return 1;
}

// After compiled or native code ran the callee: path base + 0 bail, + 1 pc
// set, + 2 bad return, + 3 normal (plus 0x100 when the check diverted).
static int after_callee(cpu_state* ctx, u32 return_pc, u32 sp, u32 base, u32* path,
                        u32* next_pc) {
  // The unwind flag is tested before pc, since the too-deep exit of interp_enter_compiled sets
  // both. With base 2 that is path 2, not 3; a normal native return with base 7 is path 10.
  if (exec_dispatch_reentry != 0) {
    *path = base;
    return 1;
  }
  if (ctx->pc != 0) {
    *path = base + 1;
    return 1;
  }
  if (interp_check_return(ctx, return_pc, sp)) {
    *path = base + 2;
    return 1;
  }
  const int r = interp_irq_check(ctx, return_pc, next_pc);
  *path = base + 3 + (r ? 0x100u : 0u);
  return r;
}

// The call rules without the watch entry.
static int call_rules(cpu_state* ctx, u32 pc, u32 target, u32 sp, int is_jalr, u32* path,
                      u32* next_pc) {
  u32 span_start = 0, span_end = 0;
  dispatch_span_bounds(&span_start, &span_end);
  const u32 site = pc & 0x1FFFFFFFu;
  // During a replay, a precise slice, or a call from inside the current dispatch span, no callee
  // is run from here. The target is left in pc for the caller's loop.
  if (lockstep_replaying || precise_slice_interpreting() ||
      (span_end != 0 && site >= span_start && site < span_end)) {
    ctx->pc = target;
    *path = 1;
    return 1;
  }
  // The return address skips the call and its delay slot: a JAL at 0x80010000 returns to
  // 0x80010008.
  const u32 return_pc = pc + 8;
  ctx->pc = 0;
  if (interp_enter_compiled(ctx, target)) return after_callee(ctx, return_pc, sp, 2, path, next_pc);
  // Cleared again so that nothing left by the refused attempt looks like a destination set by
  // native code.
  ctx->pc = 0;
  if (native_try(ctx, target)) return after_callee(ctx, return_pc, sp, 7, path, next_pc);
  // A JAL to a dirty address whose word does not decode falls through to the backend; a JALR is
  // interpreted without that test.
  if (interp_addr_dirty(target) &&
      (is_jalr || interp_decodable(interp_read_code_word(target)))) {
    ctx->pc = target;  // the slow path interprets the callee
    *path = 14;
    return 1;
  }
  const int r = interp_backend_call(ctx, target, return_pc, next_pc);
  *path = interp_last_backend_outcome + ((interp_last_backend_outcome == 13 && r) ? 0x100u : 0u);
  return r;
}

int interp_call(cpu_state* ctx, u32 pc, u32 target, u32 sp, int is_jalr, u32 link_reg,
                u32* next_pc) {
  const int watch = is_jalr ? callret_watch_on_call(ctx, pc, target) : -1;
  u32 path = 0;
  int r;
  // With another link register r31 does not hold this call's return address, so
  // interp_check_return could not judge the return. The callee is entered through pc instead.
  if (is_jalr && link_reg != 31) {
    ctx->pc = target;
    path = 14;
    r = 1;
  } else {
    r = call_rules(ctx, pc, target, sp, is_jalr, &path, next_pc);
  }
  if (is_jalr) callret_watch_on_return(watch, ctx, path);
  return r;
}

// ---- timed RAM loads ----
// Both RAM loads are flattened: the two cycle charges of the bookkeeping
// inline, without a call per charge.
__attribute__((flatten)) u32 interp_load32_timed(cpu_state* ctx, u32 address, u32 rt,
                                                 u32 touched_mask) {
  return interp_load32_inline(ctx, address, rt, touched_mask);
}

__attribute__((flatten)) u16 interp_load16_timed(cpu_state* ctx, u32 address, u32 rt,
                                                 u32 touched_mask) {
  if (interp_general_load(address)) return static_cast<u16>(cpu_load16_timed(ctx, address, rt, touched_mask));
  // A negative mode leaves the choice to cpu_load_delay_enabled(), which is asked only then.
  if (cpu_load_delay_mode > 0 || (cpu_load_delay_mode < 0 && cpu_load_delay_enabled()))
    interp_ram_load_account(ctx, rt, touched_mask);
  return static_cast<u16>(interp_ram_half(address));
}

// ---- cycle charges ----
void interp_charge(u32 n) { interp_charge_inline(n); }

void interp_charge_cycles(u32 n) { clock_charge_inline(n); }

void interp_charge_cycles_scaled(u32 n) {
  // A scaled charge that rounds down to nothing commits nothing, not even
  // what is pending.
  const bool scaled = clock_ratio_q16 != CLOCK_RATIO_ONE;
  // At a ratio of one, even n == 0 goes on to the charge below; only a scaled zero stops early.
  const u32 s = clock_scale_charge(n);
  if (scaled && s == 0) return;
  clock_charge_inline(s);
}

// ---- call/return watch ----
void callret_watch_arm(u32 lo, u32 hi) {
  callret_watch_ring.lo = lo;
  callret_watch_ring.hi = hi;
  callret_watch_ring.seq = 0;
}

int callret_watch_active() { return callret_watch_ring.lo < callret_watch_ring.hi; }

int callret_watch_on_call(cpu_state* ctx, u32 pc, u32 target) {
  callret_watch_ring_record& w = callret_watch_ring;
  if (!(w.lo < w.hi) || pc < w.lo || pc >= w.hi) return -1;
  // The mask works as a ring index only while CALLRET_WATCH_ENTRIES is a power of two.
  const int index = static_cast<int>(w.seq & (CALLRET_WATCH_ENTRIES - 1));
  callret_watch_entry& e = w.entries[index];
  e = {};
  e.cyc = clock_cycles;
  e.f = static_cast<u32>(host_frame_count);
  e.pc = pc;
  e.tgt = target;
  e.sp_b = ctx->gpr[29];
  e.ra_b = ctx->gpr[31];
  e.s0_b = ctx->gpr[16];
  e.s3_b = ctx->gpr[19];
  // These three hold starting counts until callret_watch_on_return turns them into differences.
  e.dstatic = static_cast<u32>(dispatch_static_hits);
  e.dblocks = static_cast<u32>(exec_slow_dispatch_count);
  e.dexc = static_cast<u32>(exception_entries);
  ++w.seq;
  return index;
}

void callret_watch_on_return(int index, cpu_state* ctx, u32 path) {
  // Index -1 is what callret_watch_on_call gives for an unwatched call, so it is passed here
  // unchecked.
  if (index < 0 || index >= static_cast<int>(CALLRET_WATCH_ENTRIES)) return;
  callret_watch_entry& e = callret_watch_ring.entries[index];
  e.path = path;
  e.pc_a = ctx->pc;
  e.ra_a = ctx->gpr[31];
  e.sp_a = ctx->gpr[29];
  e.s0_a = ctx->gpr[16];
  e.s3_a = ctx->gpr[19];
  e.v0_a = ctx->gpr[2];
  e.bail = static_cast<u32>(exec_dispatch_reentry);
  e.rfe = static_cast<u32>(exc_return_armed);
  e.esc = exc_epc_state;
  e.in_exc = static_cast<u32>(cpu_in_exception());
  // Unsigned subtraction stays right across a 32-bit wrap: from 0xFFFFFFFE to 1 gives 3.
  e.dstatic = static_cast<u32>(dispatch_static_hits) - e.dstatic;
  e.dblocks = static_cast<u32>(exec_slow_dispatch_count) - e.dblocks;
  e.dexc = static_cast<u32>(exception_entries) - e.dexc;
  e.last_func = exec_last_dispatch_key;
}

// exec_dispatch_count itself is kept and returned; the stamp is brought level with it, so their
// distance becomes 0.
u64 interp_counters_reset() {
  exec_irq_check_stamp = exec_dispatch_count;
  dispatch_entry_poll_counter = 0;
  return exec_dispatch_count;
}

void interp_reset() {
  interp_load_delay_clear();
  interp_refusal = {};
  interp_at = {0, 0};
  exec_dispatch_count = 0;
  exec_irq_check_stamp = 0;
  exec_dispatch_reentry = 0;
  exec_dispatch_reentry_resets = 0;
  interp_bail_resumes = 0;
  interp_bail_starts = 0;
  interp_return_redirects = 0;
  interp_last_backend_outcome = 0;
  // The frame must be 0xFFFFFFFF as at start; 0 would pass for a real frame.
  interp_hot_counter = {0xFFFFFFFFu, 0, 0, 0, {}};
  // Zeroing also disarms the watch, since lo and hi become equal.
  callret_watch_ring = {};
  std::memset(interp_insn_bitmap, 0, sizeof(interp_insn_bitmap));
  std::memset(interp_page_bitmap, 0, sizeof(interp_page_bitmap));
}

void interp_test_reset() {
  interp_reset();
  interp_forget_switches();
}
