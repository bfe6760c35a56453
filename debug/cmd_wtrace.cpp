// The byte watch slots, the write-trace range table and the write-trace
// rings (main, boot, all writes, transitions, call focus). The rings hold
// no records yet, so dumps list nothing and statistics count nothing; the
// arming commands change the stored tables.
#include <string>

#include "core/bus.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_run_state.h"
#include "debug/dbg_text.h"
#include "debug/debug_presets.h"

using ull = unsigned long long;

// Answers debug requests by changing or reading the tables behind dbg_traces(). The arm, disarm
// and range commands keep wtrace packed: entries 0 to wtrace_count - 1 are live, and the count
// alone decides what the listing shows. Dumps go through dump_begin, which answers the error
// itself, so their callers just return; the statistics handlers skip its readiness check. Range
// bounds are masked with k_phys, so 0x80010000 and 0xA0010000 both become 0x00010000.
static constexpr u32 k_phys = 0x1FFFFFFFu;

static void reply_ok(i32 id) { dbg_reply_printf("{\"id\":%d,\"ok\":true}", id); }

// Takes the lowest free slot without looking for the address in the others, so one address can
// fill two slots. The address is cut to 32 bits but not masked with k_phys.
void dbg_cmd_watch(i32 id, const char* line) {
  u64 addr = 0;
  if (!dbg_arg_hex(line, "addr", &addr)) return dbg_reply_error(id, "missing addr");
  dbg_trace_tables& t = *dbg_traces();
  for (int i = 0; i < k_dbg_watch_slots; ++i) {
    if (t.watch[i].active != 0) continue;
    t.watch[i].addr = static_cast<u32>(addr);
    // The byte as it stands now is kept beside the address; the slot turns active once both are
    // filled in.
    t.watch[i].value = bus_read8(t.watch[i].addr);
    t.watch[i].active = 1;
    dbg_reply_printf("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, t.watch[i].addr);
    return;
  }
  dbg_reply_error(id, "all watchpoint slots full (max 8)");
}

// Compares the full 32-bit address: a watch set at 0x80010000 is not found as 0x00010000. Only the
// first match is freed, so an address held in two slots takes two calls.
void dbg_cmd_unwatch(i32 id, const char* line) {
  u64 addr = 0;
  if (!dbg_arg_hex(line, "addr", &addr)) return dbg_reply_error(id, "missing addr");
  dbg_trace_tables& t = *dbg_traces();
  for (dbg_watch_slot& w : t.watch) {
    if (w.active != 0 && w.addr == static_cast<u32>(addr)) {
      w.active = 0;
      return reply_ok(id);
    }
  }
  dbg_reply_error(id, "watchpoint not found");
}

void dbg_cmd_wtrace_arm(i32 id, const char* line) {
  dbg_trace_tables& t = *dbg_traces();
  // wtrace_count is also the index written below, so a full table must stop here. The check
  // precedes parsing, so a full table gives this error even when lo or hi is missing.
  if (t.wtrace_count >= k_dbg_wtrace_ranges) return dbg_reply_error(id, "max ranges reached (8)");
  u64 lo = 0, hi = 0;
  if (!dbg_arg_hex(line, "lo", &lo)) return dbg_reply_error(id, "missing lo");
  if (!dbg_arg_hex(line, "hi", &hi)) return dbg_reply_error(id, "missing hi");
  const int slot = t.wtrace_count;
  t.wtrace[slot] = {static_cast<u32>(lo) & k_phys, static_cast<u32>(hi) & k_phys};
  ++t.wtrace_count;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                   t.wtrace[slot].lo, t.wtrace[slot].hi);
}

void dbg_cmd_wtrace_disarm(i32 id, const char* line) {
  dbg_trace_tables& t = *dbg_traces();
  // A missing slot becomes -1 and fails the same check as one out of range.
  const i32 slot = dbg_arg_int(line, "slot", -1);
  if (slot < 0 || slot >= t.wtrace_count) return dbg_reply_error(id, "invalid slot");
  // Closing the gap renumbers the later ranges: with three armed, disarming slot 0 moves 1 to 0
  // and 2 to 1, then entry 2 is zeroed. Slot numbers a client noted earlier may therefore be
  // stale.
  for (i32 i = slot; i + 1 < t.wtrace_count; ++i) t.wtrace[i] = t.wtrace[i + 1];
  --t.wtrace_count;
  t.wtrace[t.wtrace_count] = {0, 0};
  reply_ok(id);
}

void dbg_cmd_wtrace_disarm_all(i32 id, const char*) {
  // The old bounds stay in the array but lie past the count; the next arm writes entry 0 again.
  dbg_traces()->wtrace_count = 0;
  reply_ok(id);
}

void dbg_cmd_wtrace_reset(i32 id, const char*) {
  dbg_ring_clear(DBG_RING_WTRACE);
  reply_ok(id);
}

void dbg_cmd_wtrace_ranges(i32 id, const char*) {
  const dbg_trace_tables& t = *dbg_traces();
  std::string text;
  // With one-digit slots a row takes 47 characters, so 96 each plus 64 for the surrounding text
  // leaves room; eight ranges reserve 832.
  if (!dbg_text_reserve(id, &text, 96u * static_cast<unsigned>(t.wtrace_count) + 64u, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, t.wtrace_count);
  for (i32 i = 0; i < t.wtrace_count; ++i)
    dbg_textf(&text, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", dbg_sep(i == 0), i, t.wtrace[i].lo,
              t.wtrace[i].hi);
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_wtrace_range(i32 id, const char* line) {
  u64 lo = 0, hi = 0;
  if (!dbg_arg_hex(line, "lo", &lo)) return dbg_reply_error(id, "missing lo");
  if (!dbg_arg_hex(line, "hi", &hi)) return dbg_reply_error(id, "missing hi");
  dbg_trace_tables& t = *dbg_traces();
  t.wtrace[0] = {static_cast<u32>(lo) & k_phys, static_cast<u32>(hi) & k_phys};
  // Equality is tested after masking, so 0x80000000 and 0xA0000000 both become 0 and leave no live
  // range. Otherwise entry 0 is the one live range, and those armed earlier drop out of the count.
  t.wtrace_count = t.wtrace[0].lo == t.wtrace[0].hi ? 0 : 1;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, t.wtrace[0].lo, t.wtrace[0].hi);
}

// A dump's reply text, sized as the ring's records would need; false after
// answering the error.
static bool dump_begin(i32 id, dbg_ring ring, const char* missing, std::size_t per_entry, i32 count,
                       std::string* text) {
  if (!dbg_traces()->ring_ready[ring]) {
    dbg_reply_error(id, missing);
    return false;
  }
  // The count is widened before the product. 256 records of 512 bytes, plus 256 for the
  // surrounding text, ask for 131,328.
  return dbg_text_reserve(id, text, per_entry * static_cast<std::size_t>(count) + 256u, "oom");
}

void dbg_cmd_wtrace_dump(i32 id, const char* line) {
  // The window starts as the whole 32-bit range and both arguments are optional, since the result
  // of dbg_arg_hex is ignored. It is only echoed in the reply.
  u64 pc_lo = 0, pc_hi = 0xFFFFFFFFu;
  dbg_arg_hex(line, "pc_lo", &pc_lo);
  dbg_arg_hex(line, "pc_hi", &pc_hi);
  std::string text;
  if (!dump_begin(id, DBG_RING_WTRACE, "trace not initialized", 512, dbg_arg_count(line, "count", 256, 2048), &text))
    return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
            "\"entries\":[],\"emitted\":%u}",
            id, 0ull, 0u, static_cast<u32>(pc_lo), static_cast<u32>(pc_hi), 0u);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_wtrace_stats(i32 id, const char*) {
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d}",
      id, 0ull, 262144, 0ull, 0ull, dbg_traces()->wtrace_count);
}

void dbg_cmd_wtrace_boot_dump(i32 id, const char* line) {
  std::string text;
  if (!dump_begin(id, DBG_RING_WTRACE_BOOT, "boot trace not initialized", 512,
                  dbg_arg_count(line, "count", 256, 1024), &text))
    return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[],\"emitted\":%u}", id, 0ull, 0u,
            0u);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_wtrace_boot_summary(i32 id, const char*) {
  std::string text;
  // Zero records still reserve the fixed 256 bytes, which hold this short reply.
  if (!dump_begin(id, DBG_RING_WTRACE_BOOT, "boot trace not initialized", 0, 0, &text)) return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[]}", id,
            0ull, 0u, 0, "false");
  dbg_reply_append(text.c_str());
}

void dbg_cmd_wtrace_boot_stats(i32 id, const char*) {
  // Escaped because the text lands inside a JSON string; the local must live until the printf
  // below has read its c_str().
  const std::string error = dbg_json_escape(dbg_wtrace_boot_range_error());
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,\"ranges\":%d,"
      "\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
      id, 0ull, 0u, 262144, 0ull, dbg_traces()->boot_range_count, "false", dbg_wtrace_boot_range_count(),
      error.c_str());
}

void dbg_cmd_wtrace_boot_reset(i32 id, const char*) {
  dbg_ring_clear(DBG_RING_WTRACE_BOOT);
  reply_ok(id);
}

void dbg_cmd_wtrace_all_dump(i32 id, const char* line) {
  std::string text;
  if (!dump_begin(id, DBG_RING_WTRACE_ALL, "wtrace_all not initialized", 200,
                  dbg_arg_count(line, "count", 256, 2048), &text))
    return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[],\"emitted\":%u}", id, 0ull,
            0u, 0u);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_wtrace_all_stats(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}",
                   id, 0ull, 4194304, 0ull, 0ull);
}

void dbg_cmd_wtrace_all_reset(i32 id, const char*) {
  dbg_ring_clear(DBG_RING_WTRACE_ALL);
  reply_ok(id);
}

void dbg_cmd_wtrace_trans_dump(i32 id, const char* line) {
  std::string text;
  if (!dump_begin(id, DBG_RING_WTRACE_TRANS, "wtrace_trans not initialized", 448,
                  dbg_arg_count(line, "count", 256, 2048), &text))
    return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[],\"emitted\":%d}", id,
            0ull, 0ull, 0);
  dbg_reply_append(text.c_str());
}

// The range count is this ring's own trans_range_count, while env_ranges and env_error come from
// the same two calls as in the boot statistics.
void dbg_cmd_wtrace_trans_stats(i32 id, const char*) {
  const std::string error = dbg_json_escape(dbg_wtrace_boot_range_error());
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d,"
      "\"env_ranges\":%d,\"env_error\":\"%s\"}",
      id, 0ull, 1048576, 0ull, 0ull, dbg_traces()->trans_range_count, dbg_wtrace_boot_range_count(), error.c_str());
}

void dbg_cmd_wtrace_trans_reset(i32 id, const char*) {
  dbg_ring_clear(DBG_RING_WTRACE_TRANS);
  reply_ok(id);
}

void dbg_cmd_call_focus_dump(i32 id, const char* line) {
  std::string text;
  // At 1280 bytes a record, a count of 128 reserves 164,096 bytes.
  if (!dump_begin(id, DBG_RING_CALL_FOCUS, "call_focus not initialized", 1280,
                  dbg_arg_count(line, "count", 128, 512), &text))
    return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
            "\"seq_hi\":%llu,\"entries\":[],\"emitted\":%d}",
            id, 0ull, 0ull, 0ull, 0ull, 0ull, 0);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_call_focus_stats(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}",
                   id, 0ull, 1048576, 0ull, 0ull);
}

void dbg_cmd_call_focus_reset(i32 id, const char*) {
  dbg_ring_clear(DBG_RING_CALL_FOCUS);
  reply_ok(id);
}
