// Launch-timing ring and mod counters.
#include "modrt/mod_launch_timings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "modrt/mod_counters.h"

namespace {

TEST(launch_timings, ring_keeps_the_newest_256) {
  host_launch_timings_clear();
  launch_timing_scope s;
  launch_timing_open(&s, 6, "first", nullptr);
  launch_timing_close(&s);
  std::vector<launch_timing_entry> out(1000);
  // The start value 99 shows that the read really writes the index of the oldest entry, which is 0
  // here.
  u64 total = 0, first = 99;
  ASSERT_EQ(host_launch_timings_read(out.data(), 1000, &total, &first), 1u);
  EXPECT_EQ(out[0].sequence, 1u);
  EXPECT_EQ(first, 0u);
  for (int i = 1; i < 300; ++i) {
    launch_timing_open(&s, 6, nullptr, nullptr);
    launch_timing_close(&s);
  }
  // Of 300 entries the ring keeps 256, so 300 - 256 = 44 are gone. Sequence numbers start at 1, so
  // the entry at index 44 has sequence 45.
  ASSERT_EQ(host_launch_timings_read(out.data(), 1000, &total, &first), 256u);
  EXPECT_EQ(total, 300u);
  EXPECT_EQ(first, 44u);
  EXPECT_EQ(out[0].sequence, 45u);
  EXPECT_EQ(out[255].sequence, 300u);
  // With no buffer nothing is copied, but the total is still reported.
  EXPECT_EQ(host_launch_timings_read(nullptr, 1000, &total, &first), 0u);
  EXPECT_EQ(total, 300u);
  // A short buffer gets the newest entries, oldest of them first: 298, 299, 300.
  ASSERT_EQ(host_launch_timings_read(out.data(), 3, nullptr, nullptr), 3u);
  EXPECT_EQ(out[0].sequence, 298u);
}

TEST(launch_timings, names_are_cut_at_63_and_flagged) {
  host_launch_timings_clear();
  const std::string n63(63, 'a'), n64(64, 'b');
  launch_timing_entry e[2];
  for (const std::string* n : {&n63, &n64}) {
    launch_timing_scope s;
    launch_timing_open(&s, 13, n->c_str(), "d");
    // The caller sets done before closing, as closing records the flag and does not set it.
    s.done = 1;
    launch_timing_close(&s);
  }
  ASSERT_EQ(host_launch_timings_read(e, 2, nullptr, nullptr), 2u);
  EXPECT_EQ(std::string(e[0].name), n63);
  EXPECT_EQ(e[0].truncated, 0);
  EXPECT_EQ(std::string(e[1].name), std::string(63, 'b'));
  EXPECT_EQ(e[1].truncated, 1);
  EXPECT_EQ(e[1].done, 1);
}

TEST(launch_timings, phase_names) {
  EXPECT_STREQ(host_launch_phase_name(0), "provider_commit");
  EXPECT_STREQ(host_launch_phase_name(13), "plugin_activation");
  EXPECT_STREQ(host_launch_phase_name(14), "plugin_callback");
  EXPECT_STREQ(host_launch_phase_name(15), "provider_netplay_commit");
  EXPECT_STREQ(host_launch_phase_name(16), "unknown");
}

TEST(launch_timings, an_exception_leaves_done_0_and_threads_keep_their_own_parents) {
  host_launch_timings_clear();
  try {
    // The guard's destructor runs while the exception unwinds, so the entry is still recorded, but
    // done stays 0.
    launch_timing_guard g(8);
    throw 1;
  } catch (int) {
  }
  launch_timing_entry e[8];
  ASSERT_EQ(host_launch_timings_read(e, 8, nullptr, nullptr), 1u);
  EXPECT_EQ(e[0].done, 0);

  host_launch_timings_clear();
  launch_timing_scope outer;
  launch_timing_open(&outer, 2, "main", nullptr);
  u64 worker_parent = 99;
  std::thread t([&] {
    launch_timing_scope w;
    launch_timing_open(&w, 11, "worker", nullptr);
    // The outer scope is open on the main thread, yet this parent is 0, because each thread tracks
    // its own open scopes. The 99 above proves that the value was written.
    worker_parent = w.parent;
    launch_timing_close(&w);
  });
  t.join();
  launch_timing_scope inner;
  launch_timing_open(&inner, 3, "inner", nullptr);
  EXPECT_EQ(inner.parent, outer.id);
  // Scopes close in the reverse order of opening.
  launch_timing_close(&inner);
  launch_timing_close(&outer);
  EXPECT_EQ(worker_parent, 0u);
}

TEST(mod_counters, the_129th_name_overflows) {
  mod_counters_clear();
  // The strings are static and complete before the first add, so their pointers stay valid after
  // the test ends.
  static std::vector<std::string> names;
  names.clear();
  names.reserve(130);
  for (int i = 0; i < 130; ++i) names.push_back("counter." + std::to_string(i));
  for (int i = 0; i < 130; ++i) mod_counter_add(names[i].c_str(), 10);
  mod_counter_add(nullptr, 5);
  mod_counter_add("", 5);
  const std::string again = "counter.0";  // another pointer, same text
  mod_counter_tick = 77;
  mod_counter_add(again.c_str(), 1);
  std::vector<const char*> n(200);
  std::vector<u64> v(200), t(200);
  u64 overflow = 0;
  EXPECT_EQ(mod_counters_read(n.data(), v.data(), t.data(), 200, &overflow), 128);
  // 130 names meet 128 slots, so two adds of 10 go to the overflow. The null and the empty name
  // add nothing to it.
  EXPECT_EQ(overflow, 20u);
  // The same text through another pointer finds the first counter, 10 + 1 = 11, and stamps it with
  // the current tick.
  EXPECT_EQ(v[0], 11u);
  EXPECT_EQ(t[0], 77u);
  EXPECT_STREQ(n[127], "counter.127");
  // The return value is the number of counters in use, even when the arrays have room for just 2.
  EXPECT_EQ(mod_counters_read(n.data(), v.data(), t.data(), 2, nullptr), 128);
}

}  // namespace
