// Interrupt state queries, save points, resets, the ring dump, the next-event
// query and the video timing.
#include "core/irq_state.h"

#include <cstdio>
#include <cstring>

#include "core/bios_dispatch.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/irq_service.h"
#include "core/lockstep.h"
#include "core/device_calls.h"
#include "core/mod_hook_port.h"
#include "core/native_gates.h"

video_timing_record video_timing = VIDEO_TIMING_NTSC;
i32 video_is_pal = 0;
u32 video_standard_changes = 0;

// Save-point flag per check site 1..6: every dispatcher site except the
// interpreter's (5).
static const u32 s_save_point_sites[6] = {1, 1, 1, 1, 0, 1};

u32 irq_chk_pc_get() { return irq_chk_pc; }
u32 irq_resume_pc_get() { return irq_resume_pc; }
u64 irq_chk_cycle_get() { return irq_chk_cyc; }
u64 irq_total_checks_get() { return irq_total_checks; }
u32 irq_fast_m_get() { return irq_fast_exit_count; }
u32 cpu_irq_check_site_get() { return cpu_irq_check_site; }
// Returns the dispatcher's check pc, not irq_resume_pc, which has its own getter above.
u32 cpu_resume_latch() { return cpu_irq_check_pc; }
int cpu_in_exception() { return exc_in_exception; }
u32 cpu_host_call_depth() { return static_cast<u32>(host_call_depth); }
i32 cpu_is_pal() { return video_is_pal; }
u32 cpu_video_standard_changes() { return video_standard_changes; }

void cpu_irq_stats(u64* total_checks, i32* passes_since_vblank, i32* in_exception, i32* cooldown,
                   u64* exception_entries_out, u64* exception_reentry_blocks_out) {
  if (total_checks) *total_checks = irq_total_checks;
  if (passes_since_vblank) *passes_since_vblank = irq_passes_since_vblank;
  if (in_exception) *in_exception = exc_in_exception;
  if (cooldown) {
    const u64 now = clock_now();
    // A deadline that has passed, or 0 for none, reports 0 because the unsigned difference would
    // wrap. With irq_defer_until 0x80 cycles ahead of the clock, the result is 128.
    const u64 left = irq_defer_until > now ? irq_defer_until - now : 0;
    *cooldown = static_cast<i32>(static_cast<u32>(left));
  }
  if (exception_entries_out) *exception_entries_out = exception_entries;
  if (exception_reentry_blocks_out) *exception_reentry_blocks_out = exception_reentry_blocks;
}

void cpu_irq_gate_stats(u64* skip_switch, u64* taken, u64* none, u64* masked, u64* deferred,
                        u64* nested) {
  if (skip_switch) *skip_switch = gate_skip_switch;
  if (taken) *taken = gate_taken;
  if (none) *none = gate_none;
  if (masked) *masked = gate_masked;
  if (deferred) *deferred = gate_deferred;
  if (nested) *nested = gate_nested;
}

void cpu_irq_delivery_counters(u64* calls, u64* masked, u64* idle, u64* total_checks,
                               u64* decisions, u64* deliveries) {
  if (calls) *calls = svc_calls;
  if (masked) *masked = svc_masked;
  if (idle) *idle = svc_idle;
  if (total_checks) *total_checks = irq_total_checks;
  if (decisions) *decisions = svc_decisions;
  if (deliveries) *deliveries = irq_deliveries;
}

void cpu_host_call_enter() { ++host_call_depth; }

u32 cpu_host_call_leave() {
  // An unmatched leave at depth 0 stays at 0. A depth other than 0 would make cpu_save_point_ok
  // refuse every save.
  if (host_call_depth != 0) --host_call_depth;
  return static_cast<u32>(host_call_depth);
}

void cpu_host_call_reset() { host_call_depth = 0; }
void cpu_set_host_call_depth(i32 depth) { host_call_depth = depth; }

void cpu_set_hint_pc(u32 pc) {
  // A zero or misaligned pc leaves both latches as they were, since 0 already means that no resume
  // pc is set.
  if (pc == 0 || (pc & 3u) != 0) return;
  irq_resume_pc = pc;
  irq_chk_pc = pc;
}

void cpu_hint_reset() {
  irq_resume_pc = 0;
  irq_chk_pc = 0;
  // All ones stands for "no check yet". With 0 here, cpu_irq_checked_here(0) would be true at
  // cycle 0 and the service would be skipped.
  irq_chk_cyc = ~0ull;
}

// The tests run from general to specific. Work in progress in the mods or a nested host call
// refuses any site, a block exit (site 0) is then accepted without looking at pc, and the
// dispatcher sites must pass all the remaining tests.
i32 cpu_save_point_ok(u32 pc) {
  if (core_mods().in_progress() != 0 || host_call_depth != 0) return 0;
  if (cpu_irq_check_site == 0) return 1;
  // One level of BIOS dispatch is allowed; a second level, a native overlay call or an exception
  // being handled is not.
  if (exc_in_exception || ovl_native_call_depth != 0 || bios_dispatch_depth > 1) return 0;
  if (pc == 0 || (pc & 3u) != 0) return 0;
  // The compare drops the top three address bits, so 0x80010000 and 0xA0010000 count as the same
  // pc. Refusing sites from 7 up also keeps the table index below within its six entries: site 5
  // reads index 4 and gets 0, site 6 reads index 5 and gets 1.
  if (cpu_irq_check_pc == 0 || ((cpu_irq_check_pc ^ pc) & 0x1FFFFFFFu) != 0 ||
      cpu_irq_check_site >= 7)
    return 0;
  return static_cast<i32>(s_save_point_sites[cpu_irq_check_site - 1]);
}

i32 cpu_save_point_ok_latched() { return cpu_save_point_ok(cpu_irq_check_pc); }

static void clear_switch_state() {
  irq_switch_pending = 0;
  irq_switch_to = 0;
  irq_switch_from = 0;
}

// The delivery and exception-return latches both resets clear.
static void clear_delivery_latches() {
  irq_resume_pc = 0;
  irq_chk_pc = 0;
  irq_chk_cyc = ~0ull;
  exc_epc = 0;
  exc_epc_state = 0;
  exc_return_armed = 0;
  exc_fiber_unwind = 0;
}

// What a reset and a state load both clear: the exception nesting, the
// pending switch and delivery latches, and the service's pacing counters.
static void clear_service_state() {
  irq_passes_since_vblank = 0;
  exc_in_exception = 0;
  exc_nesting = 0;
  irq_total_checks = 0;
  irq_defer_until = 0;
  clear_switch_state();
  clear_delivery_latches();
  // Restarts the period of the boundary hooks: cpu_irq_quiet_pass_ready refuses the inline pass
  // when this count plus 1 is a multiple of 16384, so the first refusal on that ground comes at a
  // count of 16383.
  irq_fast_exit_count = 0;
  cpu_irq_check_pc = 0;
}

void cpu_irq_state_reset() {
  clear_service_state();
  exception_entries = 0;
  exception_reentry_blocks = 0;
}

// Unlike the boot reset, this keeps the two exception counters running across a load. It drops the
// capture suspend count, so that one left from before the load cannot carry over into the restored
// run.
void cpu_irq_state_reset_after_load() {
  clear_service_state();
  lockstep_capture_suspended = 0;
}

void cpu_irqctx_ring_dump(const char* label) {
  const u64 total = irq_context_ring_seq;
  const u64 n = total < IRQ_CONTEXT_RING ? total : IRQ_CONTEXT_RING;
  for (u64 i = 0; i < n; ++i) {
    // Walks backwards from the newest entry; the mask works as a modulo because the ring size is a
    // power of two. With 5000 deliveries recorded, i = 0 reads slot 4999 & 4095 = 903 and the last
    // step reads slot 904, the oldest one kept.
    const irq_context_entry& e = irq_context_ring[(total - 1 - i) & (IRQ_CONTEXT_RING - 1)];
    if (e.vblank == 0) continue;
    std::fprintf(stderr,
                 "tarnwick: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u "
                 "exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                 label ? label : "?", static_cast<unsigned long long>(e.seq),
                 static_cast<unsigned long long>(e.cycle), e.restored, e.same_thread,
                 e.exit_reason, e.exit_pc, e.real_epc, e.v0_exit, e.v0_saved, e.v1_exit,
                 e.v1_saved);
    std::fflush(stderr);
    return;
  }
}

u64 cpu_irq_pacing_digest(u64 seed) {
  u8 bytes[13];
  const u32 accum = vblank_cycle_accum;
  const u64 last = vblank_last_sio_cycle;
  // The values are split by shifts, low byte first, so the digest does not depend on the host's
  // byte order or on struct padding. Changing the order or the widths changes every digest.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(accum >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<u8>(last >> (8 * i));
  bytes[12] = exc_in_exception;
  u64 h = seed;
  for (u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

void cpu_irq_pacing_state(u32* vblank_accum, u8* in_exception) {
  if (vblank_accum) *vblank_accum = vblank_cycle_accum;
  if (in_exception) *in_exception = exc_in_exception;
}

u32 sched_cycles_to_next_event() {
  const u32 mask = irq_mask;
  u32 best = 0xFFFFFFFFu;
  // VBlank counts only while its mask bit is set. An accumulator at or past the frame length gives
  // 0 instead of wrapping: under NTSC, 564000 leaves 480 cycles and 564480 leaves 0.
  if (mask & 1u) best = vblank_cycle_accum >= video_timing.vblank_cycles
                            ? 0
                            : video_timing.vblank_cycles - vblank_cycle_accum;
  const u32 others[4] = {timers_cycles_to_next_irq(mask), cdrom_cycles_to_next_event(mask),
                         dma_cycles_to_next_completion(mask), sio_cycles_to_next_event(mask)};
  // All ones is the neutral start of this minimum, so a device that reports 0xFFFFFFFF changes
  // nothing and the result stays "none" if no source is nearer.
  for (u32 v : others)
    if (v < best) best = v;
  return best;
}

i32 cpu_set_video_standard(i32 pal) {
  // Any nonzero request becomes 1 before the compare, so asking for 2 while PAL is active is no
  // change and is not counted.
  const i32 p = pal != 0 ? 1 : 0;
  if (p == video_is_pal) return 0;
  video_is_pal = p;
  // The VBlank accumulator is not rescaled. After a switch from PAL to NTSC with 600000 cycles
  // accumulated, sched_cycles_to_next_event sees the frame as already over and gives 0 for VBlank.
  video_timing = p ? VIDEO_TIMING_PAL : VIDEO_TIMING_NTSC;
  ++video_standard_changes;
  return 1;
}

void cpu_irq_reset() {
  cpu_irq_state_reset();
  svc_calls = svc_masked = svc_idle = svc_decisions = 0;
  gate_skip_switch = gate_taken = gate_none = gate_masked = gate_deferred = gate_nested = 0;
  nestgate_depth = nestgate_rfepend = nestgate_escreason = nestgate_iec = 0;
  irq_deliveries = vblank_delivered = cd_irq_delivered = 0;
  exc_exits = exc_cycles = 0;
  std::memset(irq_source_stats, 0, sizeof(irq_source_stats));
  std::memset(irq_context_ring, 0, sizeof(irq_context_ring));
  irq_context_ring_seq = 0;
  // UNSET differs from every real gate outcome and from NONE, so the first outcome after a reset
  // cannot equal the recorded one.
  irq_gate_state = IRQ_GATE_UNSET;
  irq_last_istat = 0;
  host_call_depth = 0;
  cpu_irq_check_site = 0;
  exc_frame_fiber = nullptr;
  exc_entry_count = 0;
  lockstep_capture_suspended = 0;
}

void cpu_irq_test_reset() {
  cpu_irq_reset();
  // Written directly because cpu_set_video_standard would count a change when leaving PAL.
  video_timing = VIDEO_TIMING_NTSC;
  video_is_pal = 0;
  video_standard_changes = 0;
  cpu_irq_forget_switches();
}
