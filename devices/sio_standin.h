// The serial port (SIO0) services the interrupt controller, the VBlank
// pacing and the scheduler call.
//
// Stand-in header: the SIO0 module (serial port, pads, memory cards)
// replaces it with its own header.
#pragma once

#include "core/types.h"

// Total byte exchanges so far.
u32 sio_transfer_seq();
// Nonzero while a memory-card transaction is open.
int sio_card_transaction_open();
// Advances the port's byte and card timers.
void sio_card_timer_advance(u32 cycles);
// Cycles until the port's next event under the interrupt mask; 0xFFFFFFFF =
// none or line 7 masked.
u32 sio_cycles_to_next_event(u32 mask);
// Memory-card hand-off log: notes an I_MASK bit 7 change while armed.
void sio_card_handoff_note_imask(u32 old_mask, u32 new_mask);
