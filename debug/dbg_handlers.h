// The handlers of the debug commands that read and steer the guest
// execution core, the interpreter and their trace rings, one group per
// file (debug/cmd_*.cpp). Each runs on the emulation thread with the
// request's id and line and appends its reply (debug/dbg_reply.h).
#pragma once

#include "core/types.h"

// Profiling (cmd_profile.cpp).
void dbg_cmd_phase_profile(i32 id, const char* line);
void dbg_cmd_starv_ring(i32 id, const char* line);
void dbg_cmd_phase_hot(i32 id, const char* line);
void dbg_cmd_gcp_ring(i32 id, const char* line);
void dbg_cmd_latency(i32 id, const char* line);
void dbg_cmd_vk_perf(i32 id, const char* line);
void dbg_cmd_ce_profile(i32 id, const char* line);
void dbg_cmd_host_profile(i32 id, const char* line);
void dbg_cmd_stack_profile(i32 id, const char* line);

// Shortcut switches (cmd_switches.cpp).
void dbg_cmd_data_shards(i32 id, const char* line);
void dbg_cmd_vsync_query_hle(i32 id, const char* line);
void dbg_cmd_warm_cd_route(i32 id, const char* line);
void dbg_cmd_idle_skip(i32 id, const char* line);
void dbg_cmd_kernel_bless(i32 id, const char* line);

// Lockstep, parity, device events, boundary probe (cmd_lockstep.cpp).
void dbg_cmd_lockstep(i32 id, const char* line);
void dbg_cmd_lockstep_func(i32 id, const char* line);
void dbg_cmd_parity_dump(i32 id, const char* line);
void dbg_cmd_parity_ctl(i32 id, const char* line);
void dbg_cmd_devtrace_dump(i32 id, const char* line);
void dbg_cmd_devtrace_ctl(i32 id, const char* line);
void dbg_cmd_xprobe(i32 id, const char* line);
void dbg_cmd_xprobe_arm(i32 id, const char* line);
void dbg_cmd_xprobe_watch(i32 id, const char* line);

// Frame, registers, memory (cmd_memory.cpp).
void dbg_cmd_ping(i32 id, const char* line);
void dbg_cmd_frame_fingerprint(i32 id, const char* line);
void dbg_cmd_record_frame(i32 id, const char* line);
void dbg_cmd_record_frame_dump(i32 id, const char* line);
void dbg_cmd_record_reads_dump(i32 id, const char* line);
void dbg_cmd_get_registers(i32 id, const char* line);
void dbg_cmd_read_ram(i32 id, const char* line);
void dbg_cmd_write_ram(i32 id, const char* line);
void dbg_cmd_mem_words(i32 id, const char* line);
void dbg_cmd_vram_peek(i32 id, const char* line);

// The freeze check (cmd_freeze_check.cpp).
void dbg_cmd_freeze_check(i32 id, const char* line);

// Guest thread contexts and the untracked traces (cmd_thread_trace.cpp).
void dbg_cmd_restore_trace(i32 id, const char* line);
void dbg_cmd_restore_trace_window(i32 id, const char* line);
void dbg_cmd_restore_trace_clear(i32 id, const char* line);
void dbg_cmd_thread_trace(i32 id, const char* line);
void dbg_cmd_thread_trace_clear(i32 id, const char* line);
void dbg_cmd_thread_ctx_ring(i32 id, const char* line);
void dbg_cmd_sreg_trace_dump(i32 id, const char* line);
void dbg_cmd_sreg_trace_find(i32 id, const char* line);
void dbg_cmd_sreg_trace_stats(i32 id, const char* line);
void dbg_cmd_sreg_trace_clear(i32 id, const char* line);
void dbg_cmd_probe_trace(i32 id, const char* line);
void dbg_cmd_probe_clear(i32 id, const char* line);

// The function-entry trace (cmd_fntrace.cpp).
void dbg_cmd_fntrace_arm(i32 id, const char* line);
void dbg_cmd_fntrace_arm_clear(i32 id, const char* line);
void dbg_cmd_fntrace_armed(i32 id, const char* line);
void dbg_cmd_fntrace_clear(i32 id, const char* line);
void dbg_cmd_fntrace_dump(i32 id, const char* line);

// Interrupt, DMA-hold, stack and call rings, the cycle watch
// (cmd_irq_rings.cpp).
void dbg_cmd_d44_ring(i32 id, const char* line);
void dbg_cmd_irqctx_ring(i32 id, const char* line);
void dbg_cmd_irq_exc_stats(i32 id, const char* line);
void dbg_cmd_dma_hold_stats(i32 id, const char* line);
void dbg_cmd_dma_hold_ring(i32 id, const char* line);
void dbg_cmd_sp_ring(i32 id, const char* line);
void dbg_cmd_disp_ring(i32 id, const char* line);
void dbg_cmd_cyc_watch(i32 id, const char* line);
void dbg_cmd_cyc_watch_dump(i32 id, const char* line);
void dbg_cmd_cyc_watch_clear(i32 id, const char* line);
// Arms the cycle watch from scratch at pc (end 0: none) for 1..1,024 hits;
// the command and the start-up switch share it.
void dbg_cyc_watch_set(u32 pc, u32 end, u32 max_hits);

// Instruction freeze, call/return and register watches (cmd_watches.cpp).
void dbg_cmd_dirty_insn_gate(i32 id, const char* line);
void dbg_cmd_insn_freeze(i32 id, const char* line);
void dbg_cmd_insn_freeze_status(i32 id, const char* line);
void dbg_cmd_insn_freeze_target(i32 id, const char* line);
void dbg_cmd_s3_smear_watch(i32 id, const char* line);
void dbg_cmd_callret_watch(i32 id, const char* line);
void dbg_cmd_insn_freeze_snapshot(i32 id, const char* line);
void dbg_cmd_ra_load_watch(i32 id, const char* line);

// Dispatch misses, BIOS calls, the guest console, the BIOS in use
// (cmd_dispatch_log.cpp).
void dbg_cmd_unknown_dispatch_log(i32 id, const char* line);
void dbg_cmd_bioscall_dump(i32 id, const char* line);
void dbg_cmd_guest_tty_dump(i32 id, const char* line);
void dbg_cmd_hle_dump(i32 id, const char* line);
void dbg_cmd_bios_info(i32 id, const char* line);

// The dirty-code interpreter (cmd_dirty_ram.cpp).
void dbg_cmd_dirty_ram_stats(i32 id, const char* line);
void dbg_cmd_dirty_ram_unsupported(i32 id, const char* line);
void dbg_cmd_dirty_block_log(i32 id, const char* line);
void dbg_cmd_dirty_block_dump_file(i32 id, const char* line);
void dbg_cmd_dirty_flow_log(i32 id, const char* line);
void dbg_cmd_dirty_insn_log(i32 id, const char* line);
void dbg_cmd_dirty_insn_dump_file(i32 id, const char* line);
