// The profiling commands: where the emulation thread spends its time (the
// phase sampler), the hot guest addresses, the guest cycle profile, the
// frame latencies, the host stack-depth history, and the host-side
// profilers that this build does not have (their replies keep their shape
// with zero values).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "debug/dbg_access.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "debug/phase_sampler.h"
#include "diag/capture.h"
#include "diag/cycle_profile.h"
#include "diag/frame_latency.h"
#include "frontend/frame_telemetry.h"
#include "gpu/renderer.h"

using ull = unsigned long long;

// Whole seconds of the monotonic clock, which setting the wall clock does not move. The phase
// profile compares them with the second stamped in each bucket, so both sides must count on the
// same clock.
static u64 monotonic_second() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u64>(now.tv_sec);
}

// An empty whole gives 0.0. Dividing 0 by 0 would give NaN, which "%.4f" prints as text that is
// not a JSON number.
static double share(u64 part, u64 whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Sums the per-second buckets of the last window seconds. The limit of 62 stays below the 64 slots
// of the ring, so no slot is visited twice in one request.
void dbg_cmd_phase_profile(i32 id, const char* line) {
  const i32 window = dbg_arg_count(line, "window", 10, 62);
  const phase_sampler_state* s = phase_sampler_read();
  const u64 now = monotonic_second();
  u32 samples = 0, interp = 0, native = 0, statik = 0, gpu = 0, exc = 0;
  // Starts at 1 because the current second is still filling up. With now = 100 and a window of 10
  // it reads seconds 99 down to 90, which sit in slots 35 down to 26.
  for (i32 k = 1; k <= window; ++k) {
    const u64 sec = now - static_cast<u64>(k);
    const phase_bucket& b = s->buckets[sec & 63u];
    // A slot is shared by seconds 64 apart. If its stamp differs, it holds another second's
    // samples, and adding them would mix old data into the window.
    if (b.second != sec) continue;
    samples += b.samples;
    interp += b.interp;
    native += b.native;
    statik += b.statik;
    gpu += b.gpu;
    exc += b.exc;
  }
  // What is left after the four named phases: 100 samples with 40 interp, 30 native, 10 static and
  // 5 gpu leave 15. The subtraction is unsigned, so the four must not overlap. exc is not
  // subtracted, so its share lies across this split instead of adding to it.
  const u32 other = samples - interp - gpu - statik - native;
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
      "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,\"gpu_samples\":%u,"
      "\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
      "\"samples_total\":%llu,\"interp_total\":%llu}",
      id, window, samples, interp, share(interp, samples), native, share(native, samples), statik,
      share(statik, samples), gpu, share(gpu, samples), other, share(other, samples), exc, share(exc, samples),
      static_cast<ull>(s->total_samples), static_cast<ull>(s->interp_samples));
}

// What a starvation record holds; the ring has no writer in this build.
struct starv_record {
  u64 seq;
  u8 kind;
  u64 cyc;
  u64 us;
  u32 func;
  u32 store_pc;
  u32 in_exc;
};

// Collects matching records from the newest backwards, so that count keeps the latest ones, then
// prints them in reverse so the reply runs from oldest to newest.
void dbg_cmd_starv_ring(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 128, 2048);
  const i32 kind = dbg_arg_int(line, "kind", -1);
  const u64 total = starv_ring_total();
  std::vector<starv_record> picked;
  // s stays one above the sequence number being read. That lets the unsigned counter stop at 0
  // without wrapping.
  for (u64 s = total; s > 0 && static_cast<i32>(picked.size()) < count; --s) {
    starv_record r{};
    if (starv_ring_read(s - 1, &r) == 0) break;
    // A negative kind, the default, accepts every record. Otherwise only the low byte counts, so
    // 257 selects kind 1.
    if (kind >= 0 && r.kind != static_cast<u8>(kind & 0xFF)) continue;
    picked.push_back(r);
  }
  std::string text;
  // Allows 160 bytes for each record plus two spare shares, so 10 records give 1920. The print
  // loop adds an entry only while 192 bytes are still free, which leaves room for the closing
  // brackets.
  const std::size_t cap = (picked.size() + 2) * 160;
  if (!dbg_text_reserve(id, &text, cap, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id, static_cast<ull>(total),
            static_cast<int>(picked.size()));
  bool first = true;
  for (auto it = picked.rbegin(); it != picked.rend() && text.size() + 192 <= cap; ++it) {
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
              "\"in_exc\":%u}",
              dbg_sep(first), static_cast<ull>(it->seq), static_cast<unsigned>(it->kind), static_cast<ull>(it->cyc),
              static_cast<ull>(it->us), it->func, it->store_pc, it->in_exc);
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// Picks the top slots of one hot table in a single pass, keeping a short list sorted by samples in
// descending order.
void dbg_cmd_phase_hot(i32 id, const char* line) {
  const i32 top = dbg_arg_count(line, "top", 20, 64);
  char set[16] = "native";
  dbg_request_arg(line, "set", set, sizeof set);
  // Only the first letter decides: "s..." selects the static table and anything else the native
  // one. The reply names the table used, not the text received.
  const bool is_static = set[0] == 's';
  const phase_sampler_state* s = phase_sampler_read();
  const phase_hot_table& t = is_static ? s->static_hot : s->native_hot;
  std::vector<const phase_hot_slot*> list;
  for (const phase_hot_slot& slot : t.slots) {
    // Address 0 marks a slot that holds nothing.
    if (slot.address == 0) continue;
    // Once the list is full, a slot must beat the last entry strictly, and that entry then makes
    // room. Reading back() needs a non-empty list, so top has to be at least 1.
    if (static_cast<i32>(list.size()) == top) {
      if (slot.samples <= list.back()->samples) continue;
      list.pop_back();
    }
    // Inserts behind entries with equal samples, so ties keep table order. With top 3 and a list
    // of 90, 50, 20, a slot with 50 removes the 20 and goes in third place.
    auto at = list.begin();
    while (at != list.end() && (*at)->samples >= slot.samples) ++at;
    list.insert(at, &slot);
  }
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[",
            id, is_static ? "static" : "native", static_cast<ull>(t.phase_samples), static_cast<ull>(t.dropped));
  bool first = true;
  for (const phase_hot_slot* e : list) {
    // Bounds the reply length. The check comes before each entry, so the text can pass 4000 by one
    // entry, and the list may end up shorter than top. The brackets are still closed.
    if (text.size() >= 4000) break;
    dbg_textf(&text, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", dbg_sep(first), e->address,
              static_cast<ull>(e->samples), share(e->samples, t.phase_samples));
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

namespace {
// The used flag marks an occupied bin, since address 0 can be a real key here. The ranking later
// clears it to take a reported bin out of the running.
struct gcp_bin {
  u32 address;
  u64 weight;
  bool used;
};
}  // namespace

// Answers in one of three forms: a path writes the records to a CSV file, a key without a path
// ranks addresses by weight, and neither gives the summary alone. If both are given, path wins.
void dbg_cmd_gcp_ring(i32 id, const char* line) {
  i32 lo_arg = dbg_arg_int(line, "frame_lo", 0);
  const i32 hi_arg = dbg_arg_int(line, "frame_hi", -1);
  // Negative bounds mean an open range: the low end becomes 0 and the high end the largest u64.
  // Both ends are inclusive.
  const u64 frame_lo = lo_arg < 0 ? 0 : static_cast<u64>(lo_arg);
  const u64 frame_hi = hi_arg < 0 ? ~0ull : static_cast<u64>(hi_arg);
  char path[512] = "";
  char key[16] = "";
  dbg_request_arg(line, "path", path, sizeof path);
  dbg_request_arg(line, "key", key, sizeof key);
  const i32 top = dbg_arg_count(line, "top", 32, 256);

  const u64 total = gcp_total();
  // The first sequence number the ring can still hold. With a total 5 above the capacity, records
  // 0 to 4 have been overwritten and this is 5.
  const u64 oldest = total > GCP_CAPACITY ? total - GCP_CAPACITY : 0;
  gcp_record first_rec{}, last_rec{};
  // The test for total > 0 must come first, as total - 1 would wrap on an empty ring. If either
  // read fails, all four oldest and newest values are reported as 0.
  const bool both = total > 0 && gcp_read(oldest, &first_rec) != 0 && gcp_read(total - 1, &last_rec) != 0;
  std::string summary;
  // Built without the outer braces, because each of the reply forms below adds its own fields to
  // it.
  dbg_textf(&summary,
            "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
            "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
            id, gcp_period(), static_cast<ull>(total), static_cast<u32>(GCP_CAPACITY), both ? first_rec.frame : 0u,
            both ? last_rec.frame : 0u, static_cast<ull>(both ? first_rec.cycle : 0),
            static_cast<ull>(both ? last_rec.cycle : 0));

  if (path[0] != '\0') {
    // Files go into the debug output folder only.
    const int fd = dbg_output_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      dbg_reply_error(id, "cannot open path");
      return;
    }
    // gcp_dump_csv takes a path, so it is handed the open descriptor under its /proc name, for
    // example /proc/self/fd/7. The requested name is not looked up again. The descriptor must stay
    // open until the dump returns.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    u64 rows = 0, weight = 0;
    const int ok = gcp_dump_csv(self, frame_lo, frame_hi, &rows, &weight);
    close(fd);
    if (ok == 0) {
      dbg_reply_error(id, "cannot open path");
      return;
    }
    dbg_reply_printf("{%s,\"rows\":%llu,\"weight\":%llu}", summary.c_str(), static_cast<ull>(rows),
                     static_cast<ull>(weight));
    return;
  }
  if (key[0] == '\0') {
    dbg_reply_printf("{%s}", summary.c_str());
    return;
  }
  const char k = key[0];
  std::vector<gcp_bin> bins;
  try {
    // The size must remain a power of two and match the 0x3FFF mask used for probing.
    bins.assign(16384, gcp_bin{0, 0, false});
  } catch (const std::bad_alloc&) {
    dbg_reply_error(id, "oom");
    return;
  }
  u64 rows = 0, weight_total = 0, drops = 0;
  for (u64 s = oldest; s < total; ++s) {
    gcp_record r{};
    // An unreadable record is skipped and the scan goes on, so it costs only itself.
    if (gcp_read(s, &r) == 0) continue;
    if (r.frame < frame_lo || r.frame > frame_hi) continue;
    // Counted before the record finds a bin, so shares are taken of all weight in the frame range,
    // including what ends up in drops.
    weight_total += r.weight;
    ++rows;
    const u32 a = k == 'b' ? r.block : k == 'r' ? r.ra : k == 'n' ? r.native : k == 'd' ? r.disp : r.fn;
    // Drops the two low address bits and spreads neighbours apart: 0x1000 starts at bin 1024 and
    // 0x1004 at bin 15793. Bins compare the full address, so two keys within one word still stay
    // separate.
    const u32 h = (a / 4u) * 14769u;
    bool placed = false;
    // Linear probing that wraps at the end of the table and gives up after 64 bins, which bounds
    // the cost per record.
    for (u32 p = 0; p < 64 && !placed; ++p) {
      gcp_bin& b = bins[(h + p) & 0x3FFFu];
      if (!b.used) {
        b = {a, r.weight, true};
        placed = true;
      } else if (b.address == a) {
        b.weight += r.weight;
        placed = true;
      }
    }
    // drops adds up lost weight, not lost rows.
    if (!placed) drops += r.weight;
  }
  std::string text;
  dbg_textf(&text, "{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", summary.c_str(),
            dbg_json_escape(key).c_str(), static_cast<ull>(rows), static_cast<ull>(weight_total),
            static_cast<ull>(drops));
  // Each round scans all bins for the heaviest one left. The strict comparison gives ties to the
  // lower bin. The bins are used up by this and cannot serve for lookups afterwards.
  for (i32 n = 0; n < top; ++n) {
    gcp_bin* best = nullptr;
    for (gcp_bin& b : bins)
      if (b.used && (best == nullptr || b.weight > best->weight)) best = &b;
    if (best == nullptr) break;
    char entry[96];
    std::snprintf(entry, sizeof entry, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", dbg_sep(n == 0),
                  best->address, static_cast<ull>(best->weight), share(best->weight, weight_total));
    text += entry;
    best->used = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// The summary is always sent, and the per-frame list only when raw is not 0. Both are inserted
// without quotes, so the two writers must produce complete JSON values.
void dbg_cmd_latency(i32 id, const char* line) {
  const i32 window = dbg_arg_int(line, "window", 240);
  const i32 raw = dbg_arg_int(line, "raw", 0);
  const i32 count = dbg_arg_int(line, "count", 120);
  std::vector<char> summary(2048, '\0');
  latency_summary_json(summary.data(), summary.size(), window);
  if (raw == 0) {
    dbg_reply_printf("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary.data());
    return;
  }
  std::vector<char> frames(16384, '\0');
  latency_frames_json(frames.data(), frames.size(), count);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary.data(), frames.data());
}

// "count" is accepted without effect: there is no Vulkan renderer, so the
// list is always empty.
void dbg_cmd_vk_perf(i32 id, const char*) {
  char list[8] = "";
  format_empty_list(list, sizeof list);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, list);
}

void dbg_cmd_ce_profile(i32 id, const char*) {
  std::vector<char> text(49152, '\0');
  ce_profile_json(text.data(), text.size());
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, text.data());
}

// The host sampling profiler is not in this build: the reply says so
// ("supported" 0) with no samples. "since", "frames" and "pass" only choose
// among samples, so they are accepted and change nothing; "top" still
// sizes the reply.
void dbg_cmd_host_profile(i32 id, const char* line) {
  const i32 top = dbg_arg_count(line, "top", 60, 400);
  const u64 seq = 0;  // the sampler's total
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(top) * 48 + 256, "oom")) return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
            "\"unbinned\":%llu,\"top\":[",
            id, 0, static_cast<ull>(seq), 0ull, 0ull, 0ull);
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_stack_profile(i32 id, const char*) {
  char history[24576];
  // Makes the buffer a terminated string before the writer gets it, since the reply prints it with
  // %s.
  history[0] = '\0';
  stack_history_json(history, sizeof history);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, history);
}
