// Stand-in for the diagnostics module's reports and rings, replaced by that
// module. The last-run report holds only the reason and the detail value;
// the miss ring keeps the newest 256 misses; the dispatch-tail ring is empty
// (nothing feeds it); the transition ring is never armed, since only the
// debug server arms it.
#include "diag/reports.h"

#include <cstdio>
#include <string>

#include "platform/atomic_file.h"

// Reason text as a JSON string body (quotes, backslashes and control
// characters escaped).
static std::string json_escape(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void write_last_run_report(const char* reason, int detail) {
  std::string text = "{\"reason\": \"" + json_escape(reason ? reason : "(none)") +
                     "\", \"detail\": " + std::to_string(detail) + "}\n";
  atomic_write_file("psx_last_run_report.json", text.data(), text.size(), false, nullptr);
}

// One recorded miss.
struct miss_record {
  u32 pc, key, ra, a0, a1;
};
static miss_record s_misses[256];
static u64 s_miss_total = 0;

void dbg_dispatch_miss_note(u32 pc, u32 key, u32 ra, u32 a0, u32 a1) {
  s_misses[s_miss_total & 255u] = {pc, key, ra, a0, a1};
  ++s_miss_total;
}
u64 dbg_dispatch_miss_total() { return s_miss_total; }

u64 dbg_dispatch_tail_total() { return 0; }
u32 dbg_dispatch_tail_at(u16) { return 0; }

int parity_armed() { return 0; }
void parity_record_transition(u32, u32, u32, u32, u32, parity_word_reader, void*) {}
