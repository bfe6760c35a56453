// The resident cache's status and event views.
#include "modrt/resident_views.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "diag/recorders.h"
#include "modrt/mod_json_text.h"
#include "modrt/resident_cache.h"

// Keeps a fixed ring of read events and turns both that ring and the cache's status records into
// JSON text. A push writes the slot chosen by the running total, which also serves as the event's
// sequence number; the event view walks backwards from the same total. Both views build their
// whole text in a string and pass it to one copy step, so the caller's buffer receives a complete
// text or nothing.
u64 resident_event_total = 0;
static resident_event s_ring[k_resident_event_capacity];

int resident_event_push(const char* op, i32 file, u32 lba, u32 bytes, int served) {
  const u64 s = resident_event_total;
  resident_event_total = s + 1;
  // The mask selects a slot correctly only while the capacity is a power of two. With 8192 slots,
  // event 8195 lands in slot 3 and overwrites event 3.
  resident_event& e = s_ring[s & (k_resident_event_capacity - 1)];
  e.seq = s;
  e.frame = host_frame_count;
  e.cycle = clock_now();
  e.op = op != nullptr && op[0] != '\0' ? op : "?";
  e.file = file;
  e.lba = lba;
  e.bytes = bytes;
  e.served = served != 0 ? 1 : 0;
  return served != 0 ? 1 : 0;
}

void resident_events_test_reset() {
  resident_event_total = 0;
  std::memset(s_ring, 0, sizeof s_ring);
}

static int copy_out(const std::string& text, char* buffer, u32 capacity) {
  // An equal size fails too, because the terminating zero needs a byte of its own: ten characters
  // need a capacity of 11.
  if (buffer == nullptr || text.size() >= capacity) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

int resident_cache_status_json(char* buffer, u32 capacity) {
  std::string t = "[";
  for (const resident_status_record& r : resident_status_list()) {
    if (t.size() > 1) t += ",";
    t += "{\"title\":";
    resident_json_append_string(&t, r.title);
    t += ",\"format\":";
    resident_json_append_string(&t, r.format);
    t += ",\"state\":";
    resident_json_append_string(&t, r.state);
    t += ",\"error\":";
    resident_json_append_string(&t, r.error);
    t += ",\"path\":";
    resident_json_append_string(&t, r.path);
    const resident_pack* p = r.pack;
    char line[256];
    std::snprintf(line, sizeof line, ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
                  p ? static_cast<u32>(p->files.size()) : 0u, p ? p->modified_count : 0u,
                  p ? static_cast<u32>(p->derived.size()) : 0u, p ? static_cast<u32>(p->blobs.size()) : 0u,
                  p ? static_cast<unsigned long long>(p->data.size()) : 0ull, r.ms);
    t += line;
  }
  t += "]";
  return copy_out(t, buffer, capacity);
}

int resident_cache_events_json(char* buffer, u32 capacity, u64 frame_lo, u64 frame_hi, u32 max_entries) {
  const u64 total = resident_event_total;
  // Until the ring has filled, only the first `total` slots hold events. Afterwards the cap keeps
  // the walk from visiting a slot twice.
  const u64 window = total < k_resident_event_capacity ? total : k_resident_event_capacity;
  std::vector<resident_event> picked;
  // Going from newest to oldest makes the `max_entries` limit drop the oldest matches.
  for (u64 k = 0; k < window && picked.size() < max_entries; ++k) {
    const resident_event& e = s_ring[(total - 1 - k) & (k_resident_event_capacity - 1)];
    if (e.frame >= frame_lo && e.frame <= frame_hi) picked.push_back(e);
  }
  char line[160];
  std::snprintf(line, sizeof line, "{\"total\":%llu,\"capacity\":%u,\"entries\":[",
                static_cast<unsigned long long>(total), k_resident_event_capacity);
  std::string t = line;
  // `picked` is newest first, so counting down restores time order; index 0 is printed last and
  // takes no comma.
  for (std::size_t i = picked.size(); i-- > 0;) {
    const resident_event& e = picked[i];
    std::snprintf(line, sizeof line, "{\"seq\":%llu,\"frame\":%llu,\"cycle\":%llu,\"op\":",
                  static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.frame),
                  static_cast<unsigned long long>(e.cycle));
    t += line;
    const char* op = e.op != nullptr ? e.op : "?";
    resident_json_append_string(&t, op, std::strlen(op));
    std::snprintf(line, sizeof line, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s", e.file, e.lba, e.bytes,
                  e.served, i != 0 ? "," : "");
    t += line;
  }
  t += "]}";
  return copy_out(t, buffer, capacity);
}
