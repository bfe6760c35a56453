// Run-time switches of the shortcuts that skip predictable guest work: the
// replay of recorded data shards, the VSync-poll fast path, the warm CD-ROM routes and idle skipping, with
// their counters, and the kernel-blessing counters. A switch set here lasts
// until it is set again; no settings file changes.
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "core/code_valid.h"
#include "core/idle_skip.h"
#include "core/vsync_hle.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "native/datashard.h"

using ull = unsigned long long;

// The switch value 0 or 1 of `key`, or -1 when it is absent or another
// value (which changes nothing).
static i32 switch_arg(const char* line, const char* key) {
  const i32 v = dbg_arg_int(line, key, -1);
  return static_cast<u32>(v) < 2u ? v : -1;
}

void dbg_cmd_data_shards(i32 id, const char* line) {
  const i32 enable = switch_arg(line, "enable");
  if (enable >= 0) datashard_set_enabled(enable == 1);
  std::vector<char> stats(1024, '\0');
  datashard_stats_json(stats.data(), stats.size());
  dbg_reply_printf("{\"id\":%d,\"ok\":true,%s}", id, stats.data());
}

void dbg_cmd_vsync_query_hle(i32 id, const char* line) {
  const i32 enable = switch_arg(line, "enable");
  const i32 horizon = switch_arg(line, "horizon");
  const i32 extra = switch_arg(line, "extra");
  if (enable >= 0) vsync_hle_set_enabled(enable);
  if (horizon >= 0) vsync_hle_set_horizon(horizon);
  if (extra >= 0) vsync_hle_set_extra_horizon(extra);
  std::vector<char> stats(512, '\0');
  vsync_hle_stats_json(stats.data(), static_cast<int>(stats.size()));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,%s}", id, stats.data());
}

void dbg_cmd_warm_cd_route(i32 id, const char* line) {
  const i32 enable = switch_arg(line, "enable");
  if (enable >= 0) cdrom_warm_routes_enable(enable);
  std::vector<char> stats(512, '\0');
  cdrom_warm_routes_json(stats.data(), static_cast<i32>(stats.size()));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,%s}\n", id, stats.data());
}

void dbg_cmd_idle_skip(i32 id, const char* line) {
  const i32 enable = switch_arg(line, "enable");
  if (enable >= 0) idle_skip_switch = enable;
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
      "\"last_quantum\":%u}",
      id, idle_skip_switch == 1 ? 1 : idle_skip_switch == 0 ? 0 : idle_skip_enabled(),
      static_cast<ull>(idle_skip_count), static_cast<ull>(idle_skipped_cycles), idle_last_skip_pc,
      idle_last_skip_period);
}

void dbg_cmd_kernel_bless(i32 id, const char*) {
  bus_kernel_bless_stats_record s{};
  bus_kernel_bless_stats(&s);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
      "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
      id, static_cast<ull>(s.function_count), static_cast<ull>(s.blessed), static_cast<ull>(s.failed),
      static_cast<ull>(s.hits), static_cast<ull>(s.checks), static_cast<ull>(s.unbless_events),
      static_cast<ull>(s.patch_range_count), static_cast<ull>(s.patch_ranges_skipped));
}
