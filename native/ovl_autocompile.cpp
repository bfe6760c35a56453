/*
 * Drives one compiler child at a time from the emulation thread, with a reader thread that waits
 * for it and collects its output. overlay_autocompile_spawn starts both; the reader fills s_lines
 * under s_mu and sets s_state to 2 when the child has ended. Repeated ovl_autocompile_collect
 * calls hand announced libraries to ovl_shard_adopt and, once the run is done and none is pending,
 * judge it, rescan the cache and update s_backoff. That backoff decides when the next spawn may
 * start.
 */
#include "native/ovl_autocompile.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "native/ovl_cache.h"
#include "platform/child_run.h"
#include "native/ovl_region.h"
#include "platform/json_escape.h"

extern char** environ;

namespace {

u64 clock_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}

std::mutex s_mu;
ovl_autocompile_config s_cfg;
bool s_configured = false;
// Moves from 0 to 1 in spawn, from 1 to 2 in the reader and back to 0 in collect or stop. Only
// state 0 lets a new run start.
std::atomic<int> s_state{0};
std::thread s_reader;
ovl_line_reader s_lines;      // guarded by s_mu
int s_exit = -1;              // guarded by s_mu
bool s_killed = false;        // guarded by s_mu
std::atomic<bool> s_stop{false};
ovl_backoff s_backoff;
u32 s_runs = 0, s_rescans = 0, s_adopted = 0, s_failed_pub = 0;
u32 s_fail_total = 0, s_ready_high = 0, s_prepare_count = 0, s_prepare_fail = 0, s_prepare_retry = 0;
u64 s_prepare_total_us = 0, s_prepare_max_us = 0, s_prepare_last_us = 0;
// Only the backoff reads time through this pointer; adoption retries call clock_ms directly, so a
// test clock does not move them.
u64 (*s_now)() = clock_ms;

// An announced library whose adoption is still to be tried: a failed try is
// repeated twice, 100 ms apart, on later collects (emulation thread only).
struct pending_adoption {
  std::string path;
  int tries = 0;
  u64 due_ms = 0;
};
constexpr int k_adopt_tries = 3;
constexpr u64 k_adopt_retry_ms = 100;
std::deque<pending_adoption> s_pending;

// The environment handed to the child: the program's own without the
// variables set here, then these.
std::vector<std::string> child_environment() {
  // Optional settings are added only when non-empty; otherwise a value the program itself
  // inherited under that name reaches the child unchanged.
  std::vector<std::pair<std::string, std::string>> add;
  if (!s_cfg.cache_dir.empty()) add.push_back({"PSX_OVERLAY_CACHE_DIR", s_cfg.cache_dir});
  if (!s_cfg.capture_path.empty()) add.push_back({"PSX_OVERLAY_CAPTURES", s_cfg.capture_path});
  add.push_back({"PSX_OVERLAY_LIVE_AUTOCOMPILE", "1"});
  add.push_back({"PSX_OVERLAY_FLAVOR", "2"});
  add.push_back({"PSX_OVERLAY_ARCH_ABI", "linux-x64"});
  if (!s_cfg.game_id.empty()) add.push_back({"PSX_OVERLAY_GAME", s_cfg.game_id});
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08X", s_cfg.config_hash);
  add.push_back({"PSX_OVERLAY_CONFIG_HASH", hash});
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    bool replaced = false;
    // The comparison includes the '=', so setting PSX_OVERLAY_GAME does not remove a longer name
    // such as PSX_OVERLAY_GAMES.
    for (const auto& a : add)
      if (kv.compare(0, a.first.size() + 1, a.first + "=") == 0) replaced = true;
    if (!replaced) env.push_back(kv);
  }
  for (const auto& a : add) env.push_back(a.first + "=" + a.second);
  return env;
}

void take_output(void*, const char* data, std::size_t n) {
  std::lock_guard<std::mutex> lock(s_mu);
  s_lines.feed(data, n);
}

// The run's limits and output; the child is started on the emulation
// thread and waited for on the reader thread.
child_run_options run_options() {
  child_run_options options;
  options.limits.seconds = s_cfg.wall_limit_ms / 1000.0;
  options.search_path = true;
  options.cwd = s_cfg.cwd;
  options.on_output = take_output;
  options.stop = &s_stop;
  return options;
}

void reader_main(child_process child, child_run_options options) {
  const child_run_result r = child_wait(&child, options);
  std::lock_guard<std::mutex> lock(s_mu);
  s_lines.finish();
  s_exit = r.exit_code;
  s_killed = r.timed_out;
  // Set last, after the exit data, since collect acts on those fields once it sees 2.
  s_state.store(2, std::memory_order_release);
}

// Adopts the libraries announced so far whose try is due (emulation
// thread). A failed try is kept for a later collect, never waited for here.
void adopt_published() {
  {
    // Held only to move the paths out, so the reader can go on taking output while a library is
    // being adopted.
    std::lock_guard<std::mutex> lock(s_mu);
    const u64 now = clock_ms();
    for (std::string& p : s_lines.published) s_pending.push_back(pending_adoption{std::move(p), 0, now});
    s_lines.published.clear();
  }
  if (s_pending.size() > s_ready_high) s_ready_high = static_cast<u32>(s_pending.size());
  // Retries go to a second queue; putting them back into s_pending would make this loop spin until
  // they were due.
  std::deque<pending_adoption> later;
  while (!s_pending.empty()) {
    pending_adoption p = std::move(s_pending.front());
    s_pending.pop_front();
    if (clock_ms() < p.due_ms) {
      later.push_back(std::move(p));
      continue;
    }
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const bool adopted = ovl_shard_adopt(p.path) > 0;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    // The nanosecond difference may be negative, so the sum stays signed until the end: 1.9 s to
    // 2.1 s gives 1000000 - 800000 = 200000.
    const u64 us = static_cast<u64>((t1.tv_sec - t0.tv_sec) * 1000000 + (t1.tv_nsec - t0.tv_nsec) / 1000);
    ++s_prepare_count;
    s_prepare_total_us += us;
    s_prepare_last_us = us;
    if (us > s_prepare_max_us) s_prepare_max_us = us;
    if (adopted) {
      ++s_adopted;
    } else if (++p.tries < k_adopt_tries) {
      // tries is now 1 or 2; the third failure takes the last branch and gives the library up,
      // which later makes the run count as failed.
      ++s_prepare_retry;
      p.due_ms = clock_ms() + k_adopt_retry_ms;
      later.push_back(std::move(p));
    } else {
      ++s_failed_pub;
      ++s_prepare_fail;
    }
  }
  s_pending.swap(later);
}

}  // namespace

void ovl_autocompile_configure(const ovl_autocompile_config& c) {
  // Ends a run of the old settings first, so its results are not collected under the new ones.
  ovl_autocompile_stop();
  s_cfg = c;
  s_configured = !c.command.empty();
  if (!c.degraded.empty()) ovl_autocompile_report_degraded(c.degraded);
}

void ovl_autocompile_report_degraded(const std::string& reason) {
  if (s_backoff.degraded.empty()) s_backoff.degraded = reason.substr(0, 599);
}

bool overlay_autocompile_spawn() {
  // State 2 refuses as well: the previous run's reader has to be joined and its result judged
  // first.
  if (!s_configured || s_state.load() != 0) return false;
  if (s_backoff.retry_not_before != 0 && s_now() < s_backoff.retry_not_before) return false;
  {
    std::lock_guard<std::mutex> lock(s_mu);
    s_lines = ovl_line_reader{};
    s_exit = -1;
    s_killed = false;
  }
  // These counters describe one run; s_runs, s_rescans, s_fail_total and s_backoff carry on across
  // runs.
  s_adopted = s_failed_pub = 0;
  s_ready_high = s_prepare_count = s_prepare_fail = s_prepare_retry = 0;
  s_pending.clear();
  s_prepare_total_us = s_prepare_max_us = s_prepare_last_us = 0;
  // ovl_autocompile_stop leaves the flag set, and the new child would be stopped by it.
  s_stop.store(false);
  // The child runner sets the parent-death signal: the child dies with us.
  const child_run_options options = run_options();
  child_process child;
  const int rc = child_start(s_cfg.command, child_environment(), options, &child);
  ++s_runs;
  if (rc != 0) {
    {
      std::lock_guard<std::mutex> lock(s_mu);
      // No reader exists yet, so the start error takes the place of output in the warning and the
      // status.
      s_lines.tail = "cannot start " + s_cfg.command[0] + ": " + std::strerror(rc) + "\n";
    }
    std::string warn = ovl_backoff_failure(&s_backoff, s_now(), -1, s_lines.tail);
    if (!warn.empty()) std::fputs(warn.c_str(), stdout), std::fflush(stdout);
    return false;
  }
  // Must come before the thread starts: a child that ends at once could otherwise have its 2
  // overwritten by 1, and the run would never be collected.
  s_state.store(1, std::memory_order_release);
  // s_reader must not be joinable here, as assigning to a joinable std::thread terminates the
  // program; collect and stop join it before they set state 0.
  s_reader = std::thread(reader_main, child, options);
  return true;
}

bool ovl_autocompile_running() { return s_state.load() != 0; }

void ovl_autocompile_collect() {
  if (!s_configured || s_state.load() == 0) return;
  adopt_published();
  if (s_state.load(std::memory_order_acquire) != 2) return;
  if (s_reader.joinable()) s_reader.join();
  // Takes paths announced between the first call and the end of the output; after the join no more
  // can arrive.
  adopt_published();
  // The run is judged once every announced library was adopted or given up.
  if (!s_pending.empty()) return;
  int code;
  std::string tail;
  bool failed;
  {
    std::lock_guard<std::mutex> lock(s_mu);
    // The reader accepts a result only at the start of a line; this search of the tail also finds
    // one that follows other text.
    if (!s_lines.result_seen) {
      ovl_shard_result r;
      if (ovl_result_tail_parse(s_lines.tail, &r)) {
        s_lines.result = r;
        s_lines.result_seen = true;
      }
    }
    code = s_exit;
    tail = s_lines.tail;
    if (s_lines.result_seen) s_fail_total += s_lines.result.failed;
    failed = ovl_run_failed(code, s_lines, s_failed_pub);
  }
  s_state.store(0, std::memory_order_release);
  (void)ovl_rescan();
  // The rescan follows failed runs too, since they may have published some libraries.
  ++s_rescans;
  if (failed) {
    std::string warn = ovl_backoff_failure(&s_backoff, s_now(), code, tail);
    if (!warn.empty()) {
      std::fputs(warn.c_str(), stdout);
      std::fflush(stdout);
    }
  } else {
    ovl_backoff_success(&s_backoff);
  }
}

// Stops without judging: the backoff and failure counts stay as they were. The join must precede
// the clearing, or the reader could still add paths or set state 2 afterwards.
void ovl_autocompile_stop() {
  if (s_state.load() == 0) return;
  s_stop.store(true);  // the reader kills the child's group and reaps it
  if (s_reader.joinable()) s_reader.join();
  {
    std::lock_guard<std::mutex> lock(s_mu);
    s_lines.published.clear();
  }
  s_pending.clear();
  s_state.store(0, std::memory_order_release);
}

ovl_autocompile_status ovl_autocompile_status_get() {
  ovl_autocompile_status st;
  st.configured = s_configured;
  st.state = s_state.load();
  st.shard_fail_total = s_fail_total;
  st.publish_ready_highwater = s_ready_high;
  st.prepare_count = s_prepare_count;
  st.prepare_fail = s_prepare_fail;
  st.prepare_retry = s_prepare_retry;
  st.prepare_total_us = s_prepare_total_us;
  st.prepare_max_us = s_prepare_max_us;
  st.prepare_last_us = s_prepare_last_us;
  st.runs = s_runs;
  st.fails = s_backoff.fails;
  st.rescans = s_rescans;
  st.consecutive_fails = s_backoff.consecutive;
  st.adopted = s_adopted;
  st.failed_publications = s_failed_pub;
  st.degraded = s_backoff.degraded;
  const u64 now = s_now();
  // Tested before subtracting because the values are unsigned: 5000 at time 4200 gives 800, a time
  // already past gives 0.
  st.retry_ms = s_backoff.retry_not_before > now ? s_backoff.retry_not_before - now : 0;
  std::lock_guard<std::mutex> lock(s_mu);
  st.last_exit = s_exit;
  st.result = s_lines.result;
  st.result_seen = s_lines.result_seen;
  st.dropped_lines = s_lines.dropped_lines;
  st.killed = s_killed;
  st.tail = s_lines.tail;
  st.publish_ready = static_cast<u32>(s_lines.published.size() + s_pending.size());
  return st;
}

void ovl_autocompile_set_clock(u64 (*now_ms)()) { s_now = now_ms ? now_ms : clock_ms; }

void ovl_autocompile_reset() {
  ovl_autocompile_stop();
  s_cfg = {};
  s_configured = false;
  s_backoff = {};
  s_runs = s_rescans = s_adopted = s_failed_pub = 0;
  s_fail_total = s_ready_high = s_prepare_count = s_prepare_fail = s_prepare_retry = 0;
  s_pending.clear();
  s_prepare_total_us = s_prepare_max_us = s_prepare_last_us = 0;
  s_now = clock_ms;
  std::lock_guard<std::mutex> lock(s_mu);
  s_lines = ovl_line_reader{};
  s_exit = -1;
  s_killed = false;
}

int ovl_autocompile_status_json(char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return 0;
  const ovl_autocompile_status st = ovl_autocompile_status_get();
  json_escape_style style;
  style.short_tab_lf = true;
  style.drop_cr = true;
  style.escape_high = true;
  const std::string reason = json_escape(st.degraded.data(), st.degraded.size(), style, 720 - 8);
  // Keeps the newest 900 bytes: a tail of 1000 starts at 100.
  const std::size_t tail_at = st.tail.size() > 900 ? st.tail.size() - 900 : 0;
  const std::string tail = json_escape(st.tail.data() + tail_at, st.tail.size() - tail_at, style, 2048 - 8);
  static const char* const k_states[] = {"idle", "running", "done"};
  // publish_preparing is the constant 0, as adoption completes inside a collect call, and
  // prepare_fail is reported a second time as publish_prepare_giveup.
  const int n = std::snprintf(
      buf, size,
      "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
      "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
      "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
      "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
      "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
      "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
      "\"output_tail\":\"%s\"}",
      st.degraded.empty() ? 0 : 1, reason.c_str(), st.configured ? 1 : 0,
      k_states[st.state >= 0 && st.state <= 2 ? st.state : 0], st.runs, st.fails, st.rescans, st.last_exit,
      st.consecutive_fails, static_cast<unsigned long long>(st.retry_ms), st.result.ok, st.result.failed,
      st.result.skipped, st.shard_fail_total, st.result_seen ? 1 : 0, st.publish_ready, st.publish_ready_highwater,
      0u, st.prepare_count, st.prepare_fail, st.prepare_retry, st.prepare_fail,
      static_cast<unsigned long long>(st.prepare_total_us), static_cast<unsigned long long>(st.prepare_max_us),
      static_cast<unsigned long long>(st.prepare_last_us), tail.c_str());
  if (n < 0) return 0;
  // snprintf returns the length it wanted; with size 100 and 250 wanted the text holds 99
  // characters, so 99 is answered.
  return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size - 1);
}
