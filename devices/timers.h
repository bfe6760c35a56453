// The three root counters (timers 0, 1, 2) at 0x1F801100 + 16·n.
//
// Each is a 16-bit counter fed by the system clock or a prescaler, compared
// with a target and wrapping at 0x10000; it raises interrupt 4 + n on the
// target and/or on the wrap, repeatedly or once, as a pulse or a toggle.
//
// Mode register:
//   bits 0-2  synchronisation (stored, no effect on counting)
//   bit  3    reset to 0 on reaching the target
//   bit  4    interrupt on target        bit 5  interrupt on wrap
//   bit  6    repeat (clear = one-shot)  bit 7  toggle (clear = pulse)
//   bits 8-9  clock source
//   bit  10   interrupt line, 1 = not requesting (set by every mode write)
//   bit  11   target reached             bit 12 wrap reached
//             (11 and 12 are cleared by reading the mode)
//
// Clock sources: counter 0 bit 8 = dot clock (every 5 cycles); counter 1
// bit 8 = scan line (hblank_cycles of video_timing); counter 2 bit 9 = every
// 8 cycles; otherwise every cycle.
//
// Main thread only; timer_query is read racily by the freeze watchdog.
#pragma once

#include "core/types.h"
#include "core/device_calls.h"

constexpr u32 TIMER_COUNT = 3;
constexpr u32 TIMER_STATE_BYTES = 48;

struct root_counter {
  u32 counter;   // current value, 16 bits used
  u32 mode;      // mode register (bits above)
  u32 target;    // target value, 16 bits used
  u32 irq_line;  // bit 0: toggle-mode line state; bit 1: TIMER_LINE_ONE_SHOT_SPENT
};
// Set in irq_line once a one-shot counter has raised its interrupt; cleared
// by a mode write.
constexpr u32 TIMER_LINE_ONE_SHOT_SPENT = 1u << 1;

// ---- registers (0x1F801100..0x1F80112F; others read 0 / are ignored) ----
// Called through the bus's I/O table. Offset 0 counter, 4 mode (bits 11 and
// 12 cleared after the read), 8 target.
u32 timer_read_reg(u32 address);
// Offset 0 sets the counter, 8 the target (low 16 bits, no match check);
// 4 sets mode = (value & 0x3FF) | 0x400 and restarts counter, line and
// prescaler remainder at 0.
void timer_write_reg(u32 address, u32 value);

// ---- time ----
void timers_advance(u32 cycles);

// ---- state ----
// All counters, modes, targets, lines and remainders 0 (event counts kept).
void timers_reset();
void timers_state_get(u16 counter[3], u32 mode[3], u16 target[3], u32 irq_line[3], u32 frac[3]);
void timers_state_set(const u16 counter[3], const u32 mode[3], const u16 target[3],
                      const u32 irq_line[3], const u32 frac[3]);
// One counter's values for the watchdog; an index above 2 writes nothing.
void timer_query(u32 index, u32* counter, u32* target, u32* mode, u64* irq_count);
