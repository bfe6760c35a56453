// The handlers of the debug commands that look into the console devices:
// the interrupt controller, root counters, DMA, CD-ROM, MDEC, serial port,
// memory cards and SPU, one group per file (debug/cmd_*.cpp). Each runs on the emulation thread with the
// request's id and line and appends its reply (debug/dbg_reply.h).
#pragma once

#include "core/types.h"

// Interrupts, next events, root counters (cmd_irq_timing.cpp).
void dbg_cmd_irq_state(i32 id, const char* line);
void dbg_cmd_cycles_to_next_event(i32 id, const char* line);
void dbg_cmd_timers_state(i32 id, const char* line);
void dbg_cmd_vblank_rate(i32 id, const char* line);

// The serial port's byte trace (cmd_sio_trace.cpp).
void dbg_cmd_sio_trace(i32 id, const char* line);
void dbg_cmd_sio_trace_window(i32 id, const char* line);
void dbg_cmd_sio_pc_trace(i32 id, const char* line);
void dbg_cmd_sio_pc_window(i32 id, const char* line);
void dbg_cmd_sio_ctrl_reg_trace(i32 id, const char* line);
void dbg_cmd_sio_ctrl_reg_window(i32 id, const char* line);
void dbg_cmd_sio_ctrl_reg_clear(i32 id, const char* line);

// The SPU and the audio path (cmd_spu.cpp).
void dbg_cmd_spu_status(i32 id, const char* line);
void dbg_cmd_spu_voices(i32 id, const char* line);
void dbg_cmd_spu_ram(i32 id, const char* line);
void dbg_cmd_spu_events(i32 id, const char* line);
void dbg_cmd_spu_events_reset(i32 id, const char* line);
void dbg_cmd_audio_stats(i32 id, const char* line);
void dbg_cmd_audio_wav(i32 id, const char* line);
void dbg_cmd_audio_events(i32 id, const char* line);

// The serial port's registers, the memory cards, the transfer audit and
// pacing (cmd_sio_state.cpp).
void dbg_cmd_sio_state(i32 id, const char* line);
void dbg_cmd_mc_status(i32 id, const char* line);
void dbg_cmd_card_buffer_dump(i32 id, const char* line);
void dbg_cmd_sio_arm_audit(i32 id, const char* line);
void dbg_cmd_sio_burst_stats(i32 id, const char* line);
void dbg_cmd_pace_state(i32 id, const char* line);
void dbg_cmd_chain_trace(i32 id, const char* line);

// The DMA controller, the ordering-table walker and the DMA rings
// (cmd_dma.cpp).
void dbg_cmd_dma_state(i32 id, const char* line);
void dbg_cmd_dma_trace_dump(i32 id, const char* line);
void dbg_cmd_dma_trace_clear(i32 id, const char* line);
void dbg_cmd_dma_cdrom_history(i32 id, const char* line);

// The CD-ROM controller's state, last sector and histories (cmd_cdrom.cpp).
void dbg_cmd_cdrom_state(i32 id, const char* line);
void dbg_cmd_cdrom_sector_dump(i32 id, const char* line);
void dbg_cmd_cdrom_sector_history(i32 id, const char* line);
void dbg_cmd_cdrom_sector_history_clear(i32 id, const char* line);
void dbg_cmd_cdrom_command_history(i32 id, const char* line);
void dbg_cmd_cdrom_command_history_clear(i32 id, const char* line);
void dbg_cmd_cdrom_trace_dump(i32 id, const char* line);
void dbg_cmd_cdrom_trace_clear(i32 id, const char* line);
void dbg_cmd_cdrom_timing_dump(i32 id, const char* line);

// The MDEC decoder and movie playback (cmd_mdec.cpp).
void dbg_cmd_mdec_state(i32 id, const char* line);
void dbg_cmd_mdec_trace(i32 id, const char* line);
void dbg_cmd_mdec_trace_clear(i32 id, const char* line);
void dbg_cmd_fmv_state(i32 id, const char* line);

// The disc roster, the CD read log and the drive's rate, bursts and timing
// (cmd_disc.cpp).
void dbg_cmd_cd_read_log(i32 id, const char* line);
void dbg_cmd_disc_select(i32 id, const char* line);
void dbg_cmd_cd_reinsert(i32 id, const char* line);
void dbg_cmd_cdrom_instant_rate(i32 id, const char* line);
void dbg_cmd_cd_overwrite(i32 id, const char* line);
void dbg_cmd_cdrom_bursts(i32 id, const char* line);
void dbg_cmd_cdrom_timing(i32 id, const char* line);

// Memory-card transactions, read summaries and data writes (cmd_card_txn.cpp).
void dbg_cmd_card_trace_dump(i32 id, const char* line);
void dbg_cmd_card_txn_dump(i32 id, const char* line);
void dbg_cmd_card_read_summary(i32 id, const char* line);
void dbg_cmd_card_read_summary_reset(i32 id, const char* line);
void dbg_cmd_card_data_writes(i32 id, const char* line);
void dbg_cmd_card_data_writes_reset(i32 id, const char* line);

// SIO interrupts, the guest's event blocks, I_MASK writes and the card
// hand-off (cmd_sio_irq.cpp).
void dbg_cmd_sio_irq_dump(i32 id, const char* line);
void dbg_cmd_sio_irq_window(i32 id, const char* line);
void dbg_cmd_evcb_snapshot(i32 id, const char* line);
void dbg_cmd_evcb_walk_dump(i32 id, const char* line);
void dbg_cmd_evcb_walk_stats(i32 id, const char* line);
void dbg_cmd_imask_trace(i32 id, const char* line);
void dbg_cmd_card_handoff(i32 id, const char* line);
// Load acceleration by the frame loop (cmd_load_accel.cpp).
void dbg_cmd_turbo_loads(i32 id, const char* line);
void dbg_cmd_turbo_audio_sink(i32 id, const char* line);
void dbg_cmd_load_transitions(i32 id, const char* line);
// Makes the ring of event-block walks ready (the server's start).
void dbg_evcb_ring_allocate();
