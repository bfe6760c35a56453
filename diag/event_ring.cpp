/*
 * Keeps recent runtime events in a fixed ring and turns them into JSON. A push takes the next
 * sequence number and stamps its slot from diag_probe; the readers take the total once and walk
 * sequence numbers up to it. The file dump writes the text dump's string, while the tail fills a
 * caller's buffer, and both format events through format_event.
 */
#include "diag/event_ring.h"

#include <cstdio>
#include <string>

#include "diag/diag_probe.h"
#include "diag/trace_ring.h"

static trace_ring<event_ring_entry, EVENT_RING_CAPACITY> s_ring;

void event_ring_push(u16 kind, u8 detail, u32 aux) {
  // The total moves first and the slot carries its own sequence, so a
  // reader can tell which push a slot holds.
  const u64 t = s_ring.total();
  s_ring.publish(t + 1);
  event_ring_entry* e = s_ring.slot_for_write(t);
  // Without a slot the event is dropped, though its sequence number is already used up.
  if (e == nullptr) return;
  const diag_probe_port& p = diag_probe;
  e->seq = t;
  e->cycle = *p.clock_cycles + *p.clock_pending;
  e->pc = *p.store_pc;
  e->func = *p.last_dispatch_key;
  const u32 ovl = *p.ovl_in_progress;
  e->ovl = ovl;
  e->istat = *p.irq_status;
  e->imask = *p.irq_mask;
  e->aux = aux;
  e->kind = kind;
  // A running native overlay takes precedence: with ovl nonzero the mode is NATIVE_OVERLAY even
  // while the slow path is active.
  e->mode = ovl != 0 ? EVENT_MODE_NATIVE_OVERLAY : *p.slow_active != 0 ? EVENT_MODE_INTERP : EVENT_MODE_STATIC;
  e->detail = detail;
}

void event_ring_push_kind(u16 kind, u8 detail) { event_ring_push(kind, detail, 0); }

u64 event_ring_total() { return s_ring.total(); }

bool event_ring_read(u64 n, event_ring_entry* out) { return s_ring.read(n, out); }

void event_ring_reset() { s_ring.reset(); }

const char* event_ring_kind_name(u16 kind) {
  static const char* const k_names[] = {"IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                        "DMA_DONE",    "MODE",     "DMA_SCHED",   "ENQ",          "DEQ"};
  // Kinds count from 1, so kind 1 reads index 0 and kind 10 reads index 9, "DEQ"; a new kind needs
  // both a name and a higher bound.
  return kind >= 1 && kind <= 10 ? k_names[kind - 1] : "NONE";
}

const char* event_ring_mode_name(u8 mode) {
  switch (mode) {
    case EVENT_MODE_STATIC: return "STATIC";
    case EVENT_MODE_NATIVE_OVERLAY: return "NATIVE_OVERLAY";
    case EVENT_MODE_INTERP: return "INTERP";
    default: return "UNKNOWN";
  }
}

// One event as its JSON object into a 512-byte line.
static int format_event(char (&line)[512], const event_ring_entry& e) {
  return std::snprintf(line, sizeof line,
                       "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                       "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                       "\"detail\":%u,\"aux\":\"0x%08X\"}",
                       static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle),
                       event_ring_kind_name(e.kind), event_ring_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat,
                       e.imask, static_cast<unsigned>(e.detail), e.aux);
}

i64 event_ring_dump_text(std::string* out) {
  const u64 t = s_ring.total();
  out->clear();
  out->push_back('[');
  char line[512];
  // With 70,000 events pushed, the walk starts at 4,464 and covers 65,536; the same difference is
  // the return value.
  const u64 first = s_ring.newest_from(t, EVENT_RING_CAPACITY);
  for (u64 n = first; n < t; ++n) {
    if (n != first) {
      out->push_back(',');
      out->push_back('\n');
    }
    format_event(line, s_ring.at(n));
    out->append(line);
  }
  out->push_back(']');
  out->push_back('\n');
  return static_cast<i64>(t - first);
}

i64 event_ring_dump_json(const char* path) {
  // Opened before the text is built, so a path that cannot be opened costs no formatting; "w"
  // replaces an earlier dump.
  std::FILE* f = std::fopen(path != nullptr ? path : "event_ring.json", "w");
  if (f == nullptr) return -1;
  std::string text;
  const i64 n = event_ring_dump_text(&text);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return n;
}

size_t event_ring_tail_json(char* buf, size_t size, i32 count) {
  if (buf == nullptr || size == 0) return 0;
  size_t w = 0;
  auto append = [&](const char* s, size_t n) {
    // One byte is kept for the terminator. Since w never passes size - 1, the subtraction cannot
    // wrap, and text that does not fit is cut.
    const size_t room = size - 1 - w;
    if (n > room) n = room;
    for (size_t i = 0; i < n; ++i) buf[w + i] = s[i];
    w += n;
    buf[w] = '\0';
  };
  char line[512];
  const u64 t = s_ring.total();
  int n = std::snprintf(line, sizeof line, "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(t));
  append(line, static_cast<size_t>(n));
  const u64 want = count > 0 ? static_cast<u64>(count) : 256u;
  const u64 first = t > want ? t - want : 0;
  // The 600 bytes leave space for one more comma, a line of at most 511 characters and the closing
  // "]}". With size 4096 the last event starts below 3,496 and ends by 4,007. A size of 600 or
  // less gives limit 0, so no events are added.
  const size_t limit = size > 600 ? size - 600 : 0;
  bool any = false;
  for (u64 i = first; i < t && w < limit; ++i) {
    // A count above the capacity reaches back to overwritten events; these are skipped.
    if (!s_ring.holds(t, i)) continue;
    // A flag rather than i != first, because the first indices may be skipped and a comma would
    // then open the array.
    if (any) append(",", 1);
    n = format_event(line, s_ring.at(i));
    append(line, static_cast<size_t>(n));
    any = true;
  }
  append("]}", 2);
  // The terminator is not counted.
  return w;
}
