// Steering how overlay code the game loads at run time is executed: the
// interrupt suppression of native overlay code, the event-step
// granularity, the shadow diff mode, native execution on or off, the block
// list, the call probe, a rescan of the overlay cache, and the overlay
// capture and autocompile: writing the capture table, the autocompile's
// state and starting a compile run.
#include <string>
#include <string_view>

#include "core/clock.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_text.h"
#include "native/ovl_autocompile.h"
#include "native/ovl_cache.h"
#include "native/ovl_capture.h"
#include "native/ovl_diag.h"
#include "native/ovl_runtime.h"

using ull = unsigned long long;

void dbg_cmd_overlay_irq_suppress_on(i32 id, const char*) {
  ovl_irq_suppress_set(1, 0);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void dbg_cmd_overlay_irq_suppress_off(i32 id, const char*) {
  u64 suppressed = 0;
  ovl_irq_suppress_get(nullptr, nullptr, &suppressed);
  ovl_irq_suppress_set(0, 0);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                   static_cast<ull>(suppressed));
}

void dbg_cmd_overlay_irq_ratelimit(i32 id, const char* line) {
  const i32 n = dbg_arg_count(line, "n", 1, 0x7FFFFFFF);
  ovl_irq_suppress_set(1, static_cast<u32>(n));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void dbg_cmd_overlay_native_event_granularity(i32 id, const char* line) {
  char mode[32];
  if (dbg_request_arg(line, "mode", mode, sizeof mode) == nullptr)
    return dbg_reply_error(id, "missing mode (conservative|normal)");
  const bool conservative = std::string_view(mode) == "conservative";
  clock_event_step_conservative = conservative ? 1 : 0;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                   conservative ? "conservative" : "normal");
}

void dbg_cmd_overlay_diff_on(i32 id, const char*) {
  ovl_set_diff_mode(1);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void dbg_cmd_overlay_diff_off(i32 id, const char*) {
  ovl_set_diff_mode(0);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void dbg_cmd_overlay_native_on(i32 id, const char*) {
  ovl_set_native_exec(1);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void dbg_cmd_overlay_native_off(i32 id, const char*) {
  ovl_set_native_exec(0);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void dbg_cmd_overlay_native_block(i32 id, const char* line) {
  if (dbg_arg_int(line, "clear", 0) != 0) ovl_native_block_clear();
  u64 addr = 0;
  if (dbg_arg_hex(line, "addr", &addr)) ovl_native_block_add(static_cast<u32>(addr));
  u32 list[64] = {};
  int n = ovl_native_block_list(list, 64);
  if (n > 64) n = 64;
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, n,
            static_cast<ull>(ovl_native_block_hits()));
  for (int i = 0; i < n; ++i) dbg_textf(&text, "%s\"0x%08X\"", dbg_sep(i == 0), list[i]);
  text += "]}\n";
  dbg_reply_printf("%s", text.c_str());
}

void dbg_cmd_overlay_cps_probe(i32 id, const char* line) {
  u64 arm = 0;
  if (dbg_arg_hex(line, "addr", &arm)) ovl_cps_probe_arm(static_cast<u32>(arm));
  u32 addr = 0, entry = 0, covering = 0;
  u64 hits = 0;
  i32 candidate = 0, ranges = 0, accepted = 0, outcome = 0;
  ovl_cps_probe_read(&addr, &hits, &entry, &candidate, &ranges, &accepted, &outcome, &covering);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
      "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
      id, addr, static_cast<ull>(hits), entry, candidate, ranges, static_cast<int>(covering), accepted, outcome);
}

void dbg_cmd_overlay_rescan(i32 id, const char*) {
  ovl_rescan();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}\n", id);
}

// The capture table is written where the capture store was configured to
// write it; the request names no file.
void dbg_cmd_overlay_capture_dump(i32 id, const char*) {
  ovl_capture_flush();
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id,
                   static_cast<int>(ovl_capture_entry_count()));
}

void dbg_cmd_autocompile_status(i32 id, const char*) {
  const std::string text = ovl_autocompile_status_reply(id);
  dbg_reply_printf("%s", text.c_str());
}

// Starts a compile run of the configured overlay compiler; "started" is 0
// when none is configured, one is running or backing off, or the child
// could not be started.
void dbg_cmd_autocompile_run(i32 id, const char*) {
  const int started = overlay_autocompile_spawn() ? 1 : 0;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, "gcc");
}
