// Commands of the tools that look for disagreements between translated
// code and the interpreter, and for wrong thread switches and device
// events: the lockstep checks, the parity ring, the device-event ring and
// the boundary probe.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/hot_addr.h"
#include "core/lockstep.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "diag/device_trace.h"
#include "diag/parity_trace.h"

using ull = unsigned long long;

// Shared by two commands, which pass the setters of their own checker. A missing argument reads as
// -1 and changes nothing, while record_only 0 is passed on. The window is set when both lo and hi
// are given; one bound alone is ignored.
static void lockstep_controls(const char* line, void (*skip)(i32), void (*window)(u32, u32)) {
  const i32 lo = dbg_arg_int(line, "lo", -1);
  const i32 hi = dbg_arg_int(line, "hi", -1);
  const i32 record_only = dbg_arg_int(line, "record_only", -1);
  if (record_only >= 0) skip(record_only);
  if (lo >= 0 && hi >= 0) window(static_cast<u32>(lo), static_cast<u32>(hi));
}

void dbg_cmd_lockstep(i32 id, const char* line) {
  lockstep_controls(line, lockstep_skip_set, lockstep_window_set);
  // Zero-filled, so it is a valid empty string even if nothing is written to it. The report is
  // pasted into the reply unquoted, as a JSON value of its own, after the controls have been
  // applied.
  std::vector<char> report(4096, '\0');
  lockstep_report_json(report.data(), static_cast<int>(report.size()));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"lockstep\":%s}", id, report.data());
}

void dbg_cmd_lockstep_func(i32 id, const char* line) {
  lockstep_controls(line, lockstep_func_skip_set, lockstep_func_window_set);
  std::vector<char> report(8192, '\0');
  lockstep_func_report_json(report.data(), static_cast<int>(report.size()));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"lockstep_func\":%s}", id, report.data());
}

// 12 MiB (12 * 1024 * 1024). The loops of the two dumps stop a little under it: 12580865 is 2047
// below and 12582657 is 255 below, which leaves room for a last record and the closing text. A
// change here has to be carried into both.
static constexpr std::size_t k_dump_text = 12582912;

// The copy of `count` ring records and the text buffer of a full dump;
// false after the "oom" reply.
template <typename T>
static bool dump_buffers(i32 id, std::unique_ptr<T[]>* copy, i32 count, std::string* text) {
  // The nothrow form returns null, so a failed allocation becomes an error reply instead of an
  // exception. The dumps must read no further than the number of records the copy function
  // returns.
  copy->reset(new (std::nothrow) T[static_cast<std::size_t>(count)]);
  if (!*copy) {
    dbg_reply_error(id, "oom");
    return false;
  }
  return dbg_text_reserve(id, text, k_dump_text, "oom");
}

static bool parity_same_run(const parity_record& a, const parity_record& b) {
  // Only dispatch records merge. epc, state and the watched values have to match, but pc, ra, sp,
  // target and cycle are not compared, so these can differ within a merged run.
  if (a.kind != PARITY_DISPATCH || b.kind != PARITY_DISPATCH) return false;
  if (a.epc != b.epc || a.state != b.state) return false;
  for (int i = 0; i < PARITY_WATCHES; ++i)
    if (a.w[i] != b.w[i]) return false;
  return true;
}

void dbg_cmd_parity_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", static_cast<i32>(PARITY_CAPACITY), static_cast<i32>(PARITY_CAPACITY));
  const bool collapse = dbg_arg_int(line, "transitions", 0) != 0;
  std::unique_ptr<parity_record[]> copy;
  std::string text;
  if (!dump_buffers(id, &copy, count, &text)) return;
  const u64 n = parity_copy_latest(copy.get(), static_cast<u64>(count));
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
            static_cast<ull>(parity_total()), parity_armed(), parity_frozen(), static_cast<u32>(n));
  u32 emitted = 0, reps = 1;
  for (u64 i = 0; i < n; ++i) {
    if (text.size() >= 12580865) break;
    const parity_record& r = copy[i];
    // With transitions set, a record equal to its successor is counted and dropped, so a run is
    // shown by its last record, with that record's seq and cycle. A, A, A, B gives A with reps 3
    // and B with reps 1. The i + 1 < n test keeps the last record from being compared with one
    // past the copy.
    if (collapse && i + 1 < n && parity_same_run(r, copy[i + 1])) {
      ++reps;
      continue;
    }
    // Six watches are written out by index here, while parity_same_run loops to PARITY_WATCHES. A
    // change of that constant needs this format string and its arguments changed too.
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
              "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
              "\"target\":\"0x%08X\",\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
              "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
              "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
              "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
              dbg_sep(emitted == 0), static_cast<ull>(r.seq), r.frame, static_cast<ull>(r.cycle), reps,
              parity_kind_name(r.kind), r.cur_tcb, r.pc, r.ra, r.sp, r.epc, r.state, r.target, r.w[0], r.w[1], r.w[2],
              r.w[3], r.w[4], r.w[5], r.wwpc[0], r.wwpc[1], r.wwpc[2], r.wwpc[3], r.wwpc[4], r.wwpc[5],
              static_cast<ull>(r.wwcy[0]), static_cast<ull>(r.wwcy[1]), static_cast<ull>(r.wwcy[2]),
              static_cast<ull>(r.wwcy[3]), static_cast<ull>(r.wwcy[4]), static_cast<ull>(r.wwcy[5]), r.wwf[0],
              r.wwf[1], r.wwf[2], r.wwf[3], r.wwf[4], r.wwf[5], r.wwt[0], r.wwt[1], r.wwt[2], r.wwt[3], r.wwt[4],
              r.wwt[5]);
    ++emitted;
    reps = 1;
  }
  dbg_textf(&text, "],\"emitted\":%u}\n", emitted);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_parity_ctl(i32 id, const char* line) {
  // Reset comes before arm, so a request with both ends in the armed state it asked for, whatever
  // the reset does to it. Arm values other than 0 and 1 leave the state alone.
  if (dbg_arg_int(line, "reset", 0) != 0) parity_reset();
  const i32 arm = dbg_arg_int(line, "arm", -1);
  if (arm == 0 || arm == 1) parity_set_armed(arm);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id, parity_armed(),
                   parity_frozen(), static_cast<ull>(parity_total()));
}

void dbg_cmd_devtrace_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 65536, static_cast<i32>(DEVTRACE_CAPACITY));
  const u64 lo = dbg_arg_u64(line, "cyc_lo", 0);
  const u64 hi = dbg_arg_u64(line, "cyc_hi", ~0ull);
  const i32 src = dbg_arg_int(line, "src", -1);
  std::unique_ptr<devtrace_record[]> copy;
  std::string text;
  if (!dump_buffers(id, &copy, count, &text)) return;
  const u64 n = devtrace_copy_latest(copy.get(), static_cast<u64>(count));
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
            static_cast<ull>(devtrace_total()), devtrace_armed(), static_cast<u32>(n));
  u32 emitted = 0;
  for (u64 i = 0; i < n && text.size() < 12582657; ++i) {
    const devtrace_record& r = copy[i];
    // The range is half open: cyc_lo 1000 and cyc_hi 2000 accept 1000 to 1999, so neighbouring
    // ranges share no event. The filters see just the latest count records, so reaching older
    // events needs a larger count.
    if (r.cycle < lo || r.cycle >= hi) continue;
    if (src >= 0 && r.source != static_cast<u32>(src)) continue;
    dbg_textf(&text, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
              dbg_sep(emitted == 0), static_cast<ull>(r.seq), static_cast<ull>(r.cycle), r.frame, r.source,
              devtrace_source_name(r.source), r.detail);
    ++emitted;
  }
  dbg_textf(&text, "],\"emitted\":%u}\n", emitted);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_devtrace_ctl(i32 id, const char* line) {
  if (dbg_arg_int(line, "reset", 0) != 0) devtrace_reset();
  const i32 arm = dbg_arg_int(line, "arm", -1);
  if (arm == 0 || arm == 1) devtrace_set_armed(arm);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, devtrace_armed(),
                   static_cast<ull>(devtrace_total()));
}

void dbg_cmd_xprobe(i32 id, const char*) {
  std::vector<char> report(56000, '\0');
  xprobe_report_json(report.data(), static_cast<int>(report.size()));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, report.data());
}

void dbg_cmd_xprobe_arm(i32 id, const char* line) {
  const i32 frame_trip = dbg_arg_int(line, "frame_trip", 0);
  const i32 stk_kb = dbg_arg_int(line, "stk_kb", 0);
  const i32 warmup = dbg_arg_int(line, "warmup", 0);
  // Called even when no argument was given, with zeros in place of the missing ones. The reply
  // echoes the arguments, not the state of the probe.
  xprobe_arm(frame_trip, stk_kb, warmup);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip, stk_kb,
                   warmup);
}

void dbg_cmd_xprobe_watch(i32 id, const char* line) {
  char targets[512];
  // Without targets the watch list is left as it is and the reply just shows it.
  if (dbg_request_arg(line, "targets", targets, sizeof targets) != nullptr) xprobe_watch_parse(targets);
  const int count = xprobe_watch_count();
  std::string list;
  // With a one-character separator the list grows by 13 characters an address. After 57 addresses
  // it holds 740, still under 744, so a 58th is the last one added; count still gives the full
  // number.
  for (int i = 0; i < count && list.size() < 744; ++i) {
    u32 a = 0;
    if (xprobe_watch_get(i, &a) == 0) break;
    dbg_textf(&list, "%s\"0x%08X\"", dbg_sep(i == 0), a);
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list.c_str(),
                   count > 0 ? ""
                             : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of "
                               "what the game calls; pass targets=0x... to watch\"");
}
