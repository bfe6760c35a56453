// The diagnostics hooks the serial port and the memory cards call: the
// register-write trace, the card data-write trace arming and the card read
// summary.
//
// Stand-in header: the diagnostics module replaces it.
#pragma once

#include "core/types.h"

// Trace hook on serial-port register writes.
void dbg_note_sio_write(u32 address, u32 value, u8 size);
// Remembers a data byte the guest read during a card read's data phase and
// arms the card data-write trace for the next guest store.
void card_data_trace_arm(u8 byte_read, u8 card_state, u8 byte_counter, u8 slot);
// Appends a completed card read to the read summary.
void card_read_summary_push(u8 slot, u8 command, u16 frame, u8 checksum, u8 byte_counter, const u8* frame_buffer);
