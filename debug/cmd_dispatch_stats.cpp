// How guest control transfers were dispatched (the translated BIOS table's
// hits, dispatch misses, segment misses, the dispatch-tail ring) and the
// memory-card manager trace, which keeps no records.
#include <string>

#include "core/bios_dispatch.h"
#include "core/segment_miss.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_text.h"
#include "diag/capture.h"

using ull = unsigned long long;

// Reads dispatch counters and rings kept by other modules and formats them as JSON, without
// changing them. The plain counters go out in a single dbg_reply_printf, while the segment misses
// are gathered in a reserved string because their number varies. Segment misses come either as a
// ranking of sites or as the newest ring entries, depending on "tail". The total of the dispatch
// tail and the search for one address are separate commands over the same ring.
void dbg_cmd_dispatch_stats(i32 id, const char*) {
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,\"segment_miss_total\":%llu,"
      "\"segment_miss_unique\":%u}",
      id, static_cast<ull>(dispatch_static_hits), static_cast<ull>(dbg_dispatch_miss_total()),
      static_cast<int>(dbg_dispatch_miss_unique()), static_cast<ull>(segmiss_total()), segmiss_site_count());
}

void dbg_cmd_segment_misses(i32 id, const char* line) {
  constexpr std::size_t k_buffer = 512u * 1024u;
  std::string text;
  if (!dbg_text_reserve(id, &text, k_buffer, "oom")) return;
  const u64 total = segmiss_total();
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, static_cast<ull>(total),
            segmiss_site_count());
  const i32 tail = dbg_arg_int(line, "tail", 0);
  if (tail <= 0) {
    // The arrays are not initialised, so only the first n elements that segmiss_top_sites reports
    // may be read. Their length must match the limit of 200 passed to it.
    u32 pcs[200], homes[200], kinds[200];
    u64 counts[200];
    const u32 n = segmiss_top_sites(pcs, homes, counts, kinds, 200);
    text += "\"summary\":[";
    for (u32 i = 0; i < n && text.size() < 524176u; ++i)
      dbg_textf(&text, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", dbg_sep(i == 0),
                pcs[i], homes[i], static_cast<ull>(counts[i]), segmiss_kind_name(kinds[i]));
  } else {
    u64 n = static_cast<u64>(tail);
    // Cut to what was recorded and to what the ring holds, so total - n stays at or above zero.
    // With total=50 and tail=80 the loop covers 0 to 49, while "tail" in the reply still echoes
    // 80.
    if (n > total) n = total;
    if (n > SEGMISS_RING_ENTRIES) n = SEGMISS_RING_ENTRIES;
    dbg_textf(&text, "\"tail\":%d,\"entries\":[", tail);
    for (u64 k = total - n; k < total && text.size() < 524128u; ++k) {
      const segmiss_entry_record e = segmiss_entry(static_cast<u32>(k));
      dbg_textf(&text,
                "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"frame\":%u,\"kind\":\"%s\"}",
                dbg_sep(k == total - n), static_cast<ull>(e.seq), e.pc, e.home, e.ra, e.sp, e.frame,
                segmiss_kind_name(e.kind));
    }
  }
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_dispatch_check(i32 id, const char* line) {
  const u32 addr = static_cast<u32>(dbg_arg_u64(line, "addr", 0));
  const u64 total = dbg_dispatch_tail_total();
  // The ring's every slot is read, whether or not a record reached it yet.
  bool found = false;
  // Stops at the first match. The comparison uses the full 32-bit address, so a stored 0x80010000
  // is not found by asking for 0x00010000.
  for (u64 i = 0; i < 4096 && !found; ++i) found = dbg_dispatch_tail_at(i) == addr;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id, addr,
                   found ? "true" : "false", static_cast<ull>(total));
}

void dbg_cmd_dispatch_tail(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id,
                   static_cast<ull>(dbg_dispatch_tail_total()), 0);
  dbg_reply_append("]}\n");
}

// The reply has a fixed form with an empty list, so 256 bytes are enough.
void dbg_cmd_card_mgr_trace(i32 id, const char*) {
  std::string text;
  if (!dbg_text_reserve(id, &text, 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[]}", id, 0ull, 0ull);
  dbg_reply_append(text.c_str());
}

// Only acknowledges the request; with no records kept there is no state to reset.
void dbg_cmd_card_mgr_clear(i32 id, const char*) { dbg_reply_printf("{\"id\":%d,\"ok\":true}", id); }
