// The handlers of the debug commands that look into the console devices:
// the interrupt controller, root counters, DMA, serial port and SPU, one group
// per file (debug/cmd_*.cpp). Each runs on the emulation thread with the
// request's id and line and appends its reply (debug/dbg_reply.h).
#pragma once

#include "core/types.h"

// Interrupts, next events, root counters (cmd_irq_timing.cpp).
void dbg_cmd_irq_state(i32 id, const char* line);
void dbg_cmd_cycles_to_next_event(i32 id, const char* line);
void dbg_cmd_timers_state(i32 id, const char* line);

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
