// Interrupt state queries, save points, resets and video timing.
//
// Read access to the interrupt service's state (diagnostics, the self-check,
// the post-load probe, overlay dispatch), the save-point rule, the boot and
// after-load resets, the host-call depth, the dump of the interrupt-context
// ring, the next-event query over the devices and the PAL/NTSC frame timing
// that the VBlank pacing and the GPU use.
//
// Everything runs on the emulation thread except the statistics queries,
// which other threads may call; they read plain fields and accept torn values.
#pragma once

#include "core/types.h"

// Frame timing of the current video standard.
struct video_timing_record {
  u32 vblank_cycles;    // guest cycles per frame
  u32 hblank_cycles;    // guest cycles per scan line
  u32 lines_per_frame;  // scan lines per frame
};
constexpr video_timing_record VIDEO_TIMING_NTSC = {564480, 2146, 263};
constexpr video_timing_record VIDEO_TIMING_PAL = {677376, 2157, 314};

extern video_timing_record video_timing;  // NTSC until a change
extern i32 video_is_pal;                  // 0 or 1
extern u32 video_standard_changes;        // changes made

// ---- simple queries ----
u32 irq_chk_pc_get();
u32 irq_resume_pc_get();
u64 irq_chk_cycle_get();
u64 irq_total_checks_get();
u32 irq_fast_m_get();
u32 cpu_irq_check_site_get();
u32 cpu_resume_latch();
int cpu_in_exception();  // exc_in_exception: an exception is being delivered
u32 cpu_host_call_depth();
i32 cpu_is_pal();
u32 cpu_video_standard_changes();

// ---- statistics (null outputs are skipped) ----
void cpu_irq_stats(u64* total_checks, i32* passes_since_vblank, i32* in_exception, i32* cooldown,
                   u64* exception_entries_out, u64* exception_reentry_blocks_out);
void cpu_irq_gate_stats(u64* skip_switch, u64* taken, u64* none, u64* masked, u64* deferred,
                        u64* nested);
void cpu_irq_delivery_counters(u64* calls, u64* masked, u64* idle, u64* total_checks,
                               u64* decisions, u64* deliveries);

// ---- host-call depth ----
void cpu_host_call_enter();
// Lowers the depth when nonzero; returns the depth after the call.
u32 cpu_host_call_leave();
void cpu_host_call_reset();
void cpu_set_host_call_depth(i32 depth);

// ---- resume pc ----
// Nonzero, word-aligned pc: becomes irq_resume_pc and irq_chk_pc.
void cpu_set_hint_pc(u32 pc);
void cpu_hint_reset();

// ---- save points ----
// 1 when a save state may be taken with pc as the resume point.
i32 cpu_save_point_ok(u32 pc);
// The same with pc = cpu_irq_check_pc.
i32 cpu_save_point_ok_latched();

// ---- resets ----
// The service state at boot, before the first guest instruction (the
// interrupt controller's words are the bus's, the VBlank pacing the
// devices', the dispatch depth the BIOS dispatcher's: each resets its own).
void cpu_irq_state_reset();
// cpu_irq_state_reset with the counters, rings and gate state: everything
// of the service but the video timing and the switches.
void cpu_irq_reset();
// After a save-state load or a self-check snapshot restore.
void cpu_irq_state_reset_after_load();

// ---- diagnostics ----
// Prints the newest ring entry that recorded a VBlank delivery (nothing when
// none), labelled ("?" for null).
void cpu_irqctx_ring_dump(const char* label);
// FNV-1a fold of the VBlank accumulator (4 bytes), the last SIO-activity cycle
// (8 bytes) and exc_in_exception (1 byte) into the seed.
u64 cpu_irq_pacing_digest(u64 seed);
// The VBlank accumulator and exc_in_exception into the non-null outputs.
void cpu_irq_pacing_state(u32* vblank_accum, u8* in_exception);

// ---- next event and video timing ----
// Cycles until the next interrupt-relevant device event; 0xFFFFFFFF = none.
u32 sched_cycles_to_next_event();
// Switches the frame timing; 1 when the standard changed, 0 when it already
// was the requested one.
i32 cpu_set_video_standard(i32 pal);

// For tests: service state, counters, ring and video timing back to start.
void cpu_irq_test_reset();
