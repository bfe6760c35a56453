// Stand-in for the event ring and debug poll, replaced by the diagnostics
// module: events are only counted (no ring is kept yet). The debug poll is
// diag/debug_poll_port.cpp.
#include "diag/event_ring.h"

static u64 s_events = 0;

void event_ring_push(u16, u8, u32) { ++s_events; }
void event_ring_push_kind(u16 kind, u8 aux) { event_ring_push(kind, aux, 0); }
u64 event_ring_total() { return s_events; }
void dbg_note_block_key(u32) {}
