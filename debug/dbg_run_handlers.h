// The handlers of the debug commands about the running game: watches and
// trace tables, probes, input injection, save states and run control, the
// frame history, the function traces, the caches and the event ring, one
// group per file (debug/cmd_*.cpp). Each runs on the emulation thread with
// the request's id and line and appends its reply (debug/dbg_reply.h).
#pragma once

#include "core/types.h"

// Watch slots and the write-trace tables and rings (cmd_wtrace.cpp).
void dbg_cmd_watch(i32 id, const char* line);
void dbg_cmd_unwatch(i32 id, const char* line);
void dbg_cmd_wtrace_arm(i32 id, const char* line);
void dbg_cmd_wtrace_disarm(i32 id, const char* line);
void dbg_cmd_wtrace_disarm_all(i32 id, const char* line);
void dbg_cmd_wtrace_reset(i32 id, const char* line);
void dbg_cmd_wtrace_ranges(i32 id, const char* line);
void dbg_cmd_wtrace_range(i32 id, const char* line);
void dbg_cmd_wtrace_dump(i32 id, const char* line);
void dbg_cmd_wtrace_stats(i32 id, const char* line);
void dbg_cmd_wtrace_boot_dump(i32 id, const char* line);
void dbg_cmd_wtrace_boot_summary(i32 id, const char* line);
void dbg_cmd_wtrace_boot_stats(i32 id, const char* line);
void dbg_cmd_wtrace_boot_reset(i32 id, const char* line);
void dbg_cmd_wtrace_all_dump(i32 id, const char* line);
void dbg_cmd_wtrace_all_stats(i32 id, const char* line);
void dbg_cmd_wtrace_all_reset(i32 id, const char* line);
void dbg_cmd_wtrace_trans_dump(i32 id, const char* line);
void dbg_cmd_wtrace_trans_stats(i32 id, const char* line);
void dbg_cmd_wtrace_trans_reset(i32 id, const char* line);
void dbg_cmd_call_focus_dump(i32 id, const char* line);
void dbg_cmd_call_focus_stats(i32 id, const char* line);
void dbg_cmd_call_focus_reset(i32 id, const char* line);

// PC probes, the MMIO, read and GP1 traces, the capture freeze
// (cmd_read_traces.cpp).
void dbg_cmd_pc_probe_arm(i32 id, const char* line);
void dbg_cmd_pc_probe_dump(i32 id, const char* line);
void dbg_cmd_pc_probe_clear(i32 id, const char* line);
void dbg_cmd_mmio_dump(i32 id, const char* line);
void dbg_cmd_mmio_clear(i32 id, const char* line);
void dbg_cmd_capture_freeze(i32 id, const char* line);
void dbg_cmd_rtrace_dump(i32 id, const char* line);
void dbg_cmd_rtrace_clear(i32 id, const char* line);
void dbg_cmd_rtrace_arm(i32 id, const char* line);
void dbg_cmd_rtrace_ranges(i32 id, const char* line);
void dbg_cmd_rtrace_stats(i32 id, const char* line);
void dbg_cmd_gp1_dump(i32 id, const char* line);

// Input injection and the input route (cmd_input.cpp).
void dbg_cmd_set_input(i32 id, const char* line);
void dbg_cmd_press(i32 id, const char* line);
void dbg_cmd_pad_status(i32 id, const char* line);
void dbg_cmd_clear_input(i32 id, const char* line);
void dbg_cmd_input_route_clear(i32 id, const char* line);
void dbg_cmd_input_route_append(i32 id, const char* line);
void dbg_cmd_input_route_start(i32 id, const char* line);
void dbg_cmd_input_route_stop(i32 id, const char* line);
void dbg_cmd_input_route_status(i32 id, const char* line);

// Save states, rewind, turbo, run control, the dirty break
// (cmd_run_control.cpp).
void dbg_cmd_rewind_status(i32 id, const char* line);
void dbg_cmd_savestate(i32 id, const char* line);
void dbg_cmd_savestate_status(i32 id, const char* line);
void dbg_cmd_snapshot_status(i32 id, const char* line);
void dbg_cmd_turbo(i32 id, const char* line);
void dbg_cmd_turbo_state(i32 id, const char* line);
void dbg_cmd_pause(i32 id, const char* line);
void dbg_cmd_continue(i32 id, const char* line);
void dbg_cmd_step(i32 id, const char* line);
void dbg_cmd_run_to_frame(i32 id, const char* line);
void dbg_cmd_dirty_break_range(i32 id, const char* line);
void dbg_cmd_dirty_break_clear(i32 id, const char* line);
void dbg_cmd_dirty_break_state(i32 id, const char* line);

// The frame history and its RAM snapshots (cmd_history.cpp).
void dbg_cmd_history(i32 id, const char* line);
void dbg_cmd_get_frame(i32 id, const char* line);
void dbg_cmd_frame_range(i32 id, const char* line);
void dbg_cmd_frame_timeseries(i32 id, const char* line);
void dbg_cmd_first_failure(i32 id, const char* line);
void dbg_cmd_read_frame_ram(i32 id, const char* line);
void dbg_cmd_set_snapshot(i32 id, const char* line);
void dbg_cmd_get_snapshots(i32 id, const char* line);

// The function entry and exit trace (cmd_fn_calls.cpp).
void dbg_cmd_fn_filter(i32 id, const char* line);
void dbg_cmd_fn_disable(i32 id, const char* line);
void dbg_cmd_fn_clear(i32 id, const char* line);
void dbg_cmd_fn_stats(i32 id, const char* line);
void dbg_cmd_fn_entry_dump(i32 id, const char* line);
void dbg_cmd_fn_entry_tail(i32 id, const char* line);
void dbg_cmd_fn_exit_dump(i32 id, const char* line);

// The runtime event ring (cmd_event_ring.cpp).
void dbg_cmd_event_ring_dump(i32 id, const char* line);
void dbg_cmd_event_ring_tail(i32 id, const char* line);
void dbg_cmd_event_ring_clear(i32 id, const char* line);

// Dispatch statistics, segment misses, the card-manager trace
// (cmd_dispatch_stats.cpp; quit is the server's own).
void dbg_cmd_dispatch_stats(i32 id, const char* line);
void dbg_cmd_segment_misses(i32 id, const char* line);
void dbg_cmd_dispatch_check(i32 id, const char* line);
void dbg_cmd_dispatch_tail(i32 id, const char* line);
void dbg_cmd_card_mgr_trace(i32 id, const char* line);
void dbg_cmd_card_mgr_clear(i32 id, const char* line);

// Mod runtime, resident packs, netplay and game-option status
// (cmd_mod_status.cpp).
void dbg_cmd_game_options(i32 id, const char* line);
void dbg_cmd_mod_counters(i32 id, const char* line);
void dbg_cmd_host_launch_timings(i32 id, const char* line);
void dbg_cmd_resident_status(i32 id, const char* line);
void dbg_cmd_netplay_status(i32 id, const char* line);
void dbg_cmd_resident_events(i32 id, const char* line);
void dbg_cmd_xlate(i32 id, const char* line);

// Overlay execution controls (cmd_overlay_exec.cpp).
void dbg_cmd_overlay_irq_suppress_on(i32 id, const char* line);
void dbg_cmd_overlay_irq_suppress_off(i32 id, const char* line);
void dbg_cmd_overlay_irq_ratelimit(i32 id, const char* line);
void dbg_cmd_overlay_native_event_granularity(i32 id, const char* line);
void dbg_cmd_overlay_diff_on(i32 id, const char* line);
void dbg_cmd_overlay_diff_off(i32 id, const char* line);
void dbg_cmd_overlay_native_on(i32 id, const char* line);
void dbg_cmd_overlay_native_off(i32 id, const char* line);
void dbg_cmd_overlay_native_block(i32 id, const char* line);
void dbg_cmd_overlay_cps_probe(i32 id, const char* line);
void dbg_cmd_overlay_rescan(i32 id, const char* line);
void dbg_cmd_overlay_capture_dump(i32 id, const char* line);
void dbg_cmd_autocompile_status(i32 id, const char* line);
void dbg_cmd_autocompile_run(i32 id, const char* line);

// Overlay dump and inspection (cmd_overlay_dump.cpp).
void dbg_cmd_overlay_dump(i32 id, const char* line);
void dbg_cmd_overlay_loader_status(i32 id, const char* line);
void dbg_cmd_overlay_candidates(i32 id, const char* line);
void dbg_cmd_overlay_static_entries(i32 id, const char* line);
void dbg_cmd_overlay_native_ring(i32 id, const char* line);
void dbg_cmd_overlay_shadow_dump(i32 id, const char* line);
void dbg_cmd_overlay_shadow_detail(i32 id, const char* line);
void dbg_cmd_overlay_fp_dump(i32 id, const char* line);
