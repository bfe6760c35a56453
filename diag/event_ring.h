// The runtime event ring: the newest 65,536 interrupt, DMA and device-event
// scheduling events, each stamped with the guest cycle, the pc of the store
// in progress, the last dispatched function, the native overlay running,
// I_STAT, I_MASK and the execution mode; with its JSON dump file and JSON
// tail. Pushed on the emulation thread only.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"

// Event kinds.
enum : u16 {
  EVENT_IRQ_TAKEN = 1,      // IRQ_DELIVER: aux = resume pc
  EVENT_IRQ_BLOCKED = 2,    // IRQ_GATE: detail 1..4 = hold reason
  EVENT_ISTAT_RAISE = 3,    // detail = interrupt line
  EVENT_ISTAT_CHANGED = 4,
  EVENT_DMA_KICK = 5,       // detail = channel, aux = CHCR (trigger bit clear)
  EVENT_DMA_DONE = 6,       // detail = channel, aux = CHCR
  EVENT_MODE = 7,
  EVENT_DMA_SCHED = 8,      // detail = channel, aux = CHCR
  EVENT_ENQ = 9,            // a device event scheduled: detail = source
  EVENT_DEQ = 10,           // a device event taken: detail = source
};

// Execution modes stamped into each event.
enum : u8 { EVENT_MODE_STATIC = 1, EVENT_MODE_NATIVE_OVERLAY = 2, EVENT_MODE_INTERP = 3 };

inline constexpr u64 EVENT_RING_CAPACITY = 65536;

struct event_ring_entry {
  u64 seq;
  u64 cycle;
  u32 pc;
  u32 func;
  u32 ovl;
  u32 istat;
  u32 imask;
  u32 aux;
  u16 kind;
  u8 mode;
  u8 detail;
};

// Appends one event (kind, its small code, its value word).
void event_ring_push(u16 kind, u8 detail, u32 aux);
// The same with aux 0.
void event_ring_push_kind(u16 kind, u8 detail);
// Events pushed so far (the sequence of the next one).
u64 event_ring_total();
// Copies event n when the ring still holds it.
bool event_ring_read(u64 n, event_ring_entry* out);
// Total to 0 and every entry zeroed.
void event_ring_reset();
// Writes the newest events as a JSON array to `path` ("event_ring.json" in
// the working directory when null); the number written, -1 when the file
// cannot be opened.
i64 event_ring_dump_json(const char* path);
// The same array as text (the newest 65,536 events, all when fewer); the
// number of events in it.
i64 event_ring_dump_text(std::string* out);
// {"total":N,"events":[...]} with the newest `count` events (256 when not
// positive) into buf; stops adding events 600 bytes before the end. Returns
// the characters written.
size_t event_ring_tail_json(char* buf, size_t size, i32 count);
// Printing names; "NONE" / "UNKNOWN" for other values.
const char* event_ring_kind_name(u16 kind);
const char* event_ring_mode_name(u8 mode);
