// The debug commands of the native code caches and the translation
// backend, as request line -> exact reply through dbg_exec_line: the overlay
// capture and autocompile, the overlay loader's state, the loaded regions and
// candidates, the translation statistics and listings, and the resident
// content cache's status and event log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/irq_state.h"
#include "debug/dbg_commands.h"
#include "debug/dbg_run_state.h"
#include "diag/recorders.h"
#include "modrt/resident_views.h"
#include "modrt/xlate_capture.h"
#include "native/ovl_autocompile.h"
#include "native/ovl_capture.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_loader.h"
#include "native/ovl_prewarm.h"
#include "native/ovl_region.h"
#include "native/ovl_runtime.h"
#include "tests/debug/dbg_test_support.h"
#include "tests/state/state_console.h"

namespace {

using dbg_test::fmt;
using dbg_test::expect_rows;
using dbg_test::row;

// The error reply most commands share. The message is inserted as it is, so it must not contain
// characters that need escaping in JSON.
std::string err(int id, const char* message) { return fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", id, message); }

// The caches, the loader and their counters are global, so they are reset on both sides of a test:
// before it for exact numbers, and after it so that the values a test plants do not reach other
// tests.
class dbg_cmd_native : public ::testing::Test {
 protected:
  void SetUp() override {
    state_console_setup();
    // A fixed frame number instead of whatever an earlier test left; the event log test sets its
    // own before each push.
    host_frame_count = 40;
    ovl_autocompile_reset();
    ovl_capture_reset();
    ovl_runtime_reset();
    ovl_loader_reset();
    ovl_dispatch_stats = ovl_dispatch_counters{};
    resident_events_test_reset();
    dbg_run_state_start(nullptr);
  }
  void TearDown() override {
    ovl_autocompile_reset();
    ovl_runtime_reset();
    ovl_loader_reset();
    ovl_dispatch_stats = ovl_dispatch_counters{};
    // The message setter takes a printf format, so the text goes in as an argument and any percent
    // sign in it would stay literal.
    ovl_set_last_message("%s", "");
    resident_events_test_reset();
  }
};

// Shows the answers of an idle system: capture disabled, nothing recorded, and a compile request
// that is accepted but starts nothing.
TEST_F(dbg_cmd_native, capture_and_autocompile) {
  char compile[4096];
  // The status command embeds this object unchanged under "compile", so it is fetched separately
  // and pasted in. That must happen before the rows run, as one of them asks for a compile.
  ovl_autocompile_status_json(compile, sizeof compile);
  expect_rows({
      {"{\"cmd\":\"autocompile_status\",\"id\":1}",
       fmt("{\"id\":1,\"ok\":true,\"autocapture_enabled\":0,\"triggers\":0,\"futile_skips\":0,\"backoff_mult\":1,"
           "\"last_pressure\":0,\"last_insns_pressure\":0,\"autocapture\":{\"wedged\":0,\"gate\":\"disabled\","
           "\"ms_since_sample\":0,\"capture_active\":0,\"write_state\":0,\"write_job_pending\":0,"
           "\"write_job_attempts\":0,\"provider_pending\":0,\"provider_attempts\":0},\"compile\":%s}\n\n",
           compile)},
      // Before the game has started nothing was recorded or written.
      {"{\"cmd\":\"overlay_capture_dump\",\"id\":2}", "{\"id\":2,\"ok\":true,\"capture_entries\":0}\n\n"},
      // No compiler configured: nothing starts.
      {"{\"cmd\":\"autocompile_run\",\"id\":3}", "{\"id\":3,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n\n"},
  });
  // The reply's "started":0 is confirmed against the compiler's own state: nothing is running and
  // no run was counted.
  EXPECT_FALSE(ovl_autocompile_running());
  EXPECT_EQ(ovl_autocompile_status_get().runs, 0u);
}

TEST_F(dbg_cmd_native, loader_status_prints_every_counter_in_order) {
  // The planted numbers run from 2 to 17, each given to one counter, so a swapped pair of fields
  // changes the text. They also show a key's source where the names differ: the 12 under
  // r0_writes_since_invalid is self_mod_blacklists.
  ovl_loader_stats.loads = 3;
  ovl_loader_stats.registered = 2;
  ovl_loader_stats.unregistered_funcs = 4;
  ovl_loader_stats.candidate_overflow = 5;
  ovl_loader_stats.pair_aliases = 6;
  ovl_dispatch_counters& d = ovl_dispatch_stats;
  d.invalidations = 7;
  d.revalidations = 8;
  d.dispatch_native = 9;
  d.dispatch_interp_fallback = 10;
  d.stale_blocked = 11;
  d.last_write_pc = 0x80012345u;
  d.last_write_addr = 0x00100008u;
  d.last_write_size = 4;
  d.self_mod_blacklists = 12;
  d.reval_attempts = 13;
  d.reval_crc_miss = 14;
  d.gen_fastpath = 15;
  d.segment_alias_interp = 16;
  d.segment_native = 17;
  // Backslashes make the cache path a test of JSON escaping: each one has to come out doubled.
  std::snprintf(ovl_cache_root, sizeof ovl_cache_root, "%s", "C:\\cache\\gcc");
  std::snprintf(ovl_game_id, sizeof ovl_game_id, "%s", "SLUS_000.01");
  ovl_set_last_message("%s", "shard \"a\\b\"\tgone");
  u64 g[6] = {};
  // These six are read, not planted. They are printed in the order of the parameters, from
  // need_defer to skip_nested.
  cpu_irq_gate_stats(&g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
  const std::string expected = fmt(
      "{\"id\":1,\"ok\":true,\"active\":0,\"registered\":2,\"regions_checked\":0,\"last_crc\":\"0x00000000\","
      "\"file_found\":0,\"cache_dir\":\"C:\\\\cache\\\\gcc\",\"game_id\":\"SLUS_000.01\","
      "\"last_msg\":\"shard \\\"a\\\\b\\\"\\u0009gone\",\"regions\":3,\"loads\":3,\"invalidations\":7,"
      "\"revalidations\":8,\"unregistered_funcs\":4,\"dispatch_native\":9,\"dispatch_interp_fallback\":10,"
      "\"stale_blocked\":11,\"last_write_pc\":\"0x80012345\",\"last_write_addr\":\"0x00100008\","
      "\"last_write_size\":4,\"r0_valid\":2,\"r0_writes_since_invalid\":12,\"r0_fn_lo\":\"0x00000000\","
      "\"r0_fn_hi\":\"0x00000003\",\"r0_crc_live\":\"0x00000000\",\"reval_attempts\":13,\"reval_crc_miss\":14,"
      "\"last_reval_crc\":\"0x00000000\",\"gen_fastpath\":15,\"range_links\":0,\"range_index_overflow\":0,"
      "\"lazy_manifests\":0,\"lazy_manifest_overflow\":0,\"candidate_overflow\":5,\"pair_aliases\":6,"
      "\"segment_alias_interp\":16,\"segment_native\":17,\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,"
      "\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,"
      "\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld}\n\n",
      static_cast<unsigned long long>(g[0]), static_cast<unsigned long long>(g[1]),
      static_cast<unsigned long long>(g[2]), static_cast<unsigned long long>(g[3]),
      static_cast<unsigned long long>(g[4]), static_cast<unsigned long long>(g[5]),
      static_cast<long>(ovl_prewarm_loaded()), static_cast<long>(ovl_prewarm_pending()));
  expect_rows({{"{\"cmd\":\"overlay_loader_status\",\"id\":1}", expected}});
}

// The reply has two shapes: a plain list, or an object with the recovered region. The object
// appears only when a pc is given and lazy is not zero; a pc alone or with lazy 0 gets the list.
TEST_F(dbg_cmd_native, candidates_choose_their_view_by_pc_and_lazy) {
  // The request names 0x80100000 but the region is computed from the physical address 0x00100000,
  // so the command must drop the segment bits of the pc before it looks up the region.
  const u32 region = ovl_region_start_for(0x00100000u);
  expect_rows({
      {"{\"cmd\":\"overlay_candidates\",\"id\":1}", "{\"id\":1,\"ok\":true,\"candidates\":[]}\n\n"},
      {"{\"cmd\":\"overlay_candidates\",\"id\":2,\"pc\":\"0x80100000\"}",
       "{\"id\":2,\"ok\":true,\"candidates\":[]}\n\n"},
      {"{\"cmd\":\"overlay_candidates\",\"id\":3,\"pc\":\"0x80100000\",\"lazy\":0}",
       "{\"id\":3,\"ok\":true,\"candidates\":[]}\n\n"},
      {"{\"cmd\":\"overlay_candidates\",\"id\":4,\"pc\":\"0x80100000\",\"lazy\":1}",
       fmt("{\"id\":4,\"ok\":true,\"candidates\":{\"recovered_region\":\"0x%08X\",\"entries\":[]}}\n\n", region)},
  });
}

TEST_F(dbg_cmd_native, xlate_answers_the_backend_sub_commands) {
  char stats[4096];
  // A null sub-command yields the statistics, the same text the command must give both without
  // "sub" and with "stats".
  const int n = xlate_command(nullptr, stats, sizeof stats);
  ASSERT_GT(n, 0);
  // A length at or above the buffer size would mean a truncated text, which could not be used as
  // an expectation.
  ASSERT_LT(n, static_cast<int>(sizeof stats));
  ASSERT_EQ(std::string(stats).rfind("{\"lang\":", 0), 0u) << stats;
  expect_rows({
      {"{\"cmd\":\"xlate\",\"id\":1}", fmt("{\"id\":1,\"ok\":true,\"xlate\":%s}\n", stats)},
      {"{\"cmd\":\"xlate\",\"id\":2,\"sub\":\"stats\"}", fmt("{\"id\":2,\"ok\":true,\"xlate\":%s}\n", stats)},
      {"{\"cmd\":\"xlate\",\"id\":3,\"sub\":\"glyph\"}", "{\"id\":3,\"ok\":true,\"xlate\":[]}\n"},
      {"{\"cmd\":\"xlate\",\"id\":4,\"sub\":\"captures\"}", "{\"id\":4,\"ok\":true,\"xlate\":[]}\n"},
      {"{\"cmd\":\"xlate\",\"id\":5,\"sub\":\"vpatch\"}",
       "{\"id\":5,\"ok\":true,\"xlate\":{\"applied_now\":0,\"patches\":[]}}\n"},
  });
}

// Fills the log with three events on frames 10, 11 and 12 and reads it back through each filter.
TEST_F(dbg_cmd_native, resident_events_read_the_cache_log) {
  host_frame_count = 10;
  resident_event_push("read", 3, 150, 2048, 1);
  host_frame_count = 11;
  // The quote in the operation name has to be escaped in the reply, and file -1 must print as a
  // signed number.
  resident_event_push("miss\"q", -1, 151, 4096, 0);
  host_frame_count = 12;
  resident_event_push("read", 4, 152, 2048, 1);
  // One reading serves all three events: no guest code runs during the test, so the clock stands
  // still between the pushes.
  const unsigned long long c = clock_now();
  // The op argument is passed with its JSON quotes and escapes already in place, since the format
  // prints it bare.
  auto ev = [c](int seq, int frame, const char* op, int file, int lba, int bytes, int served) {
    return fmt("{\"seq\":%d,\"frame\":%d,\"cycle\":%llu,\"op\":%s,\"file\":%d,\"lba\":%d,\"bytes\":%d,\"served\":%d}",
               seq, frame, c, op, file, lba, bytes, served);
  };
  const std::string e0 = ev(0, 10, "\"read\"", 3, 150, 2048, 1);
  const std::string e1 = ev(1, 11, "\"miss\\\"q\"", -1, 151, 4096, 0);
  const std::string e2 = ev(2, 12, "\"read\"", 4, 152, 2048, 1);
  // The frame range includes both ends, so 11 to 11 selects the middle event. A count keeps the
  // newest matches but lists them oldest first: 2 gives events 1 and 2. Negative frame bounds do
  // not filter, which is why -5 to -2 with count 1 still returns event 2. The total stays 3
  // whatever the filter selects.
  expect_rows({
      {"{\"cmd\":\"resident_events\",\"id\":1}",
       fmt("{\"id\":1,\"ok\":true,\"total\":3,\"capacity\":8192,\"entries\":[%s,%s,%s]}\n", e0.c_str(), e1.c_str(),
           e2.c_str())},
      {"{\"cmd\":\"resident_events\",\"id\":2,\"frame_lo\":11,\"frame_hi\":11}",
       fmt("{\"id\":2,\"ok\":true,\"total\":3,\"capacity\":8192,\"entries\":[%s]}\n", e1.c_str())},
      {"{\"cmd\":\"resident_events\",\"id\":3,\"count\":2}",
       fmt("{\"id\":3,\"ok\":true,\"total\":3,\"capacity\":8192,\"entries\":[%s,%s]}\n", e1.c_str(), e2.c_str())},
      {"{\"cmd\":\"resident_events\",\"id\":4,\"frame_lo\":-5,\"frame_hi\":-2,\"count\":1}",
       fmt("{\"id\":4,\"ok\":true,\"total\":3,\"capacity\":8192,\"entries\":[%s]}\n", e2.c_str())},
      {"{\"cmd\":\"resident_events\",\"id\":5,\"count\":-1}", err(5, "count must be positive")},
      {"{\"cmd\":\"resident_status\",\"id\":6}", "{\"id\":6,\"ok\":true,\"packs\":[]}\n"},
  });
}

}  // namespace
