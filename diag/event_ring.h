// The diagnostics event ring, the debug poll and the dispatcher's trace hook.
//
// Stand-in header: the diagnostics module replaces it.
#pragma once

#include "core/types.h"

// Event kinds pushed by the guest execution core.
enum : u16 {
  EVENT_IRQ_TAKEN = 1,     // detail = resume pc
  EVENT_IRQ_BLOCKED = 2,   // aux 1..4 = reason
  EVENT_ISTAT_RAISE = 3,    // a device raised a line; aux = line
  EVENT_ISTAT_CHANGED = 4,
  EVENT_DMA_KICK = 5,       // aux = channel, detail = CHCR
  EVENT_DMA_DONE = 6,       // aux = channel, detail = CHCR
  EVENT_DMA_SCHED = 8,      // aux = channel, detail = CHCR
  EVENT_ENQ = 9,            // a device event scheduled
  EVENT_DEQ = 10,           // a device event taken
};

// Appends one event to the event ring.
void event_ring_push(u16 kind, u8 aux, u32 detail);
// The same with detail 0.
void event_ring_push_kind(u16 kind, u8 aux);
// Events pushed so far.
u64 event_ring_total();
// Runs one pending debug request; nothing when no server listens.
void debug_server_poll();
// Trace hook of the BIOS dispatcher; does nothing.
void dbg_note_block_key(u32 key);
