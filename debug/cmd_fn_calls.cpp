// The function entry and exit trace of the debug server: its address
// filter and its two rings, which no recorder feeds yet (totals are 0 and
// dumps list nothing).
#include <string>

#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_run_state.h"
#include "debug/dbg_text.h"

using ull = unsigned long long;

// Handles the trace commands as small request-to-reply steps around one shared filter state,
// reached through dbg_fn_filter(). Setting the filter stores bounds and switches it on, disabling
// drops just the switch, and the stats reply reads all three fields back. The dump and tail
// commands check the ready flag of their ring before anything else, then answer with an empty
// list. Clearing empties both rings and leaves the filter as it was.
void dbg_cmd_fn_filter(i32 id, const char* line) {
  dbg_fn_filter_state& f = *dbg_fn_filter();
  u64 v = 0;
  // A bound changes only when its argument parses, so a request with just lo keeps the earlier hi.
  // Values are cut to 32 bits: 0x180010000 is stored as 0x80010000.
  if (dbg_arg_hex(line, "lo", &v)) f.lo = static_cast<u32>(v);
  if (dbg_arg_hex(line, "hi", &v)) f.hi = static_cast<u32>(v);
  f.on = true;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id, f.lo, f.hi, 1);
}

void dbg_cmd_fn_disable(i32 id, const char*) {
  // The bounds stay stored, so a later filter command without lo or hi switches the same range
  // back on.
  dbg_fn_filter()->on = false;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

void dbg_cmd_fn_clear(i32 id, const char*) {
  dbg_ring_clear(DBG_RING_FN_ENTRY);
  dbg_ring_clear(DBG_RING_FN_EXIT);
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_fn_stats(i32 id, const char*) {
  const dbg_fn_filter_state& f = *dbg_fn_filter();
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
      "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
      "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
      "\"direct_filtered\":%llu}\n",
      id, 0ull, 0ull, 0, 0ull, 0ull, 0ull, 262144ull, 262144ull, f.lo, f.hi, f.on ? 1 : 0, 0ull, 0ull, 0ull);
}

// The entry or exit dump: the requested sequence bounds echoed, no entries.
static void seq_dump(i32 id, const char* line, dbg_ring ring, std::size_t per_entry) {
  if (!dbg_traces()->ring_ready[ring]) return dbg_reply_error(id, "not initialized");
  const u64 seq_lo = dbg_arg_u64(line, "seq_lo", 0);
  const i32 count = dbg_arg_count(line, "count", 256, 2048);
  std::string text;
  // With 640 bytes per entry and a count of 256 this asks for 164096 bytes. The helper gets the id
  // and the error text, so a failure just returns here.
  if (!dbg_text_reserve(id, &text, per_entry * static_cast<std::size_t>(count) + 256u, "oom")) return;
  // Besides id, seq_lo is the one value taken from the request; count affects only the size
  // reserved above.
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[],"
            "\"emitted\":%d}",
            id, 0ull, 0ull, static_cast<ull>(seq_lo), 0ull, 0);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_fn_entry_dump(i32 id, const char* line) { seq_dump(id, line, DBG_RING_FN_ENTRY, 640); }

void dbg_cmd_fn_entry_tail(i32 id, const char* line) {
  if (!dbg_traces()->ring_ready[DBG_RING_FN_ENTRY]) return dbg_reply_error(id, "not initialized");
  const i32 count = dbg_arg_count(line, "count", 64, 256);
  std::string text;
  if (!dbg_text_reserve(id, &text, 512u * static_cast<std::size_t>(count) + 256u, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[],\"emitted\":%d}", id, 0ull, 0);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_fn_exit_dump(i32 id, const char* line) { seq_dump(id, line, DBG_RING_FN_EXIT, 512); }
