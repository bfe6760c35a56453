// Recorders of the diagnostics that the guest memory bus feeds.
//
// Stand-in header: the diagnostics module replaces it.
#pragma once

#include "core/types.h"

// Nonzero while the frame-read recorder is armed (only the debug server's
// set-up arms it, and the server is never started).
extern i32 record_frame_armed;
// Appends a RAM word read to the frame-read log while armed.
void record_frame_note_read(u32 physical, u32 value);
// Nonzero while the watched-address trace has words to watch, and while the
// memory-card data-write recorder is armed; the bus calls the two notes
// below on RAM stores only then.
extern i32 parity_watch_armed;
extern i32 card_record_armed;
// Watched-address trace: notes a store overlapping one of the watched words.
void parity_note_watch_hit(u32 address, u32 size, u32 pc);
// Memory-card data-write recorder: notes a RAM store while armed.
void card_data_write_record(u32 address, u32 value, u32 size);

// Host frames begun: defined and advanced by the frame loop
// (frontend/frame_body.cpp); every other layer only reads it.
extern u64 host_frame_count;
