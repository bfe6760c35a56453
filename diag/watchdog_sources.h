// What the freeze watchdog reads of the layers above diagnostics.
//
// `read` runs on the emulation thread only: at each beat it publishes
// (watchdog_beat), and in its signal handler, so it reads plain memory and
// calls nothing that locks or allocates. The watchdog thread samples the
// last published beat ten times a second. The program fills the table at
// start-up; a reader left null reads 0, so a watchdog without sources sees
// a frozen run.
#pragma once

#include "core/types.h"

// One reading of the emulation's progress and state.
struct watchdog_values {
  u64 frame;                  // host frames completed
  u64 cycle;                  // guest clock
  u32 current_func;           // key of the last dispatch
  u32 store_pc;               // guest pc of the last store
  u32 i_stat, i_mask;
  // Interrupt statistics.
  u64 total_checks;
  u32 dispatch_count;
  i32 in_exception;
  i32 post_exception_cooldown;
  u64 exception_entries;
  u64 exception_reentry_blocks;
  // Serial port.
  i32 sio_irq_pending, sio_irq_countdown;
  u16 sio_stat, sio_ctrl;
  i32 sio_card_active;
  i32 mc_max_state;
  i32 tx_writes;
  // Interpreter on modified RAM.
  u64 dirty_ram_blocks, dirty_ram_insns, dirty_pump_max_gap_insns, dirty_pump_count;
  // Root counter 1.
  u32 t1_count, t1_target, t1_mode;
  u64 t1_irq_fired;
  // VBlank and interrupt delivery.
  u64 vblank_raise_count, vblank_deliver_count, vblank_ack_count, irq_deliver_count;
  // The present path.
  u32 present_slow_count;
  i32 present_vsync_disabled;
  // Guest cycles since the last MDEC decode finished (all ones: none yet).
  u64 mdec_since_decode;
  // The CD-ROM drive: responses it has produced, and whether it still owes
  // the guest one (a command's second answer, a read under way, an
  // interrupt not yet signalled).
  u64 cd_response_count;
  i32 cd_answer_owed;
};

struct watchdog_sources {
  void (*read)(watchdog_values* out);
  // The debug server's accumulated send stall in milliseconds.
  u64 (*send_stall_ms)();
};
