// Stand-in for the diagnostics module's reports and rings, replaced by that
// module. The miss ring keeps the newest 256 misses; the dispatch-tail ring is empty
// (nothing feeds it); the transition ring is never armed, since only the
// debug server arms it.
#include "diag/reports.h"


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
bool dbg_dispatch_miss_entry(u64 seq, u32* pc, u32* key, u32* ra, u32* a0, u32* a1) {
  if (seq >= s_miss_total || s_miss_total - seq > 256) return false;
  const miss_record& m = s_misses[seq & 255u];
  *pc = m.pc;
  *key = m.key;
  *ra = m.ra;
  *a0 = m.a0;
  *a1 = m.a1;
  return true;
}

u64 dbg_dispatch_tail_total() { return 0; }
u32 dbg_dispatch_tail_at(u16) { return 0; }

int parity_armed() { return 0; }
void parity_record_transition(u32, u32, u32, u32, u32, parity_word_reader, void*) {}
