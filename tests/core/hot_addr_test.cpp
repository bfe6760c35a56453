// Hot-address counters and the boundary probe.
#include "core/hot_addr.h"

#include <gtest/gtest.h>

#include <string>

#include "bios_fixture.h"
#include "diag/recorders.h"

namespace {

// Drives two global recorders by hand: per-frame counters of followed addresses, fed by
// hot_address_note, and the boundary probe, fed by xprobe_on_crossing. The tests move
// host_frame_count themselves, since both recorders group their counts by frame. The probe ignores
// crossings until a watch list is parsed, and it trips only on thresholds set by xprobe_arm. The
// state outlives a test, so it is reset on both sides, and PSX_XPROBE_WATCH is unset so that the
// list starts empty.
class HotAddr : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    hot_addr_test_reset();
    unsetenv("PSX_XPROBE_WATCH");
    host_frame_count = 10;
  }
  void TearDown() override { hot_addr_test_reset(); }
};

// A frame's count is closed lazily, by the first note that arrives in a later frame. The record
// for frame 10 therefore carries cycle 777, the clock at the first note of frame 11, and the
// running count restarts at 1 for that note.
TEST_F(HotAddr, CounterHistoryMovesOnAFrameChange) {
  hot_address_note(HOT_ADDR_A954);
  hot_address_note(HOT_ADDR_A954);
  hot_address_note(0x80010000u);  // not followed
  EXPECT_EQ(dispatch_hot_a954.seq, 0u);
  EXPECT_EQ(dispatch_hot_a954.count, 2u);
  clock_cycles = 777;
  host_frame_count = 11;
  hot_address_note(HOT_ADDR_A954);
  ASSERT_EQ(dispatch_hot_a954.seq, 1u);
  EXPECT_EQ(dispatch_hot_a954.history[0].frame, 10u);
  EXPECT_EQ(dispatch_hot_a954.history[0].count, 2u);
  EXPECT_EQ(dispatch_hot_a954.history[0].cycle, 777u);
  EXPECT_EQ(dispatch_hot_a954.count, 1u);
  EXPECT_EQ(dispatch_hot_a954.max, 2u);
  hot_address_note(HOT_ADDR_6264);
  EXPECT_EQ(dispatch_hot_6264.frame, 11u);
  char buf[4096];
  const std::string s(buf, dispatch_hot_counters_json(buf, sizeof buf));
  EXPECT_NE(s.find("  \"dispatch_8001A954\": {\"max_per_frame\":2,\"cur_frame\":11,\"cur_count\":1,"
                   "\"history\":[{\"f\":10,\"n\":2,\"cyc\":777}]},\n"),
            std::string::npos)
      << s;
  // The text is a fragment for a larger JSON object: it starts directly with a key and has no
  // opening brace.
  EXPECT_EQ(s.find("  \"reentry_interp_8001A954\""), 0u);
}

// With a per-frame threshold of 1, five crossings would trip the probe if they counted, so this
// shows that the watch list is consulted first.
TEST_F(HotAddr, EmptyWatchListRecordsNothing) {
  xprobe_arm(1, 0, 0);
  for (int i = 0; i < 5; ++i) xprobe_on_crossing(&ctx, HOT_ADDR_A954, 0x80001000u, 0);
  EXPECT_EQ(xprobe_crossing_count(), 0u);
  EXPECT_EQ(xprobe_tripped(), 0);
}

// Commas, semicolons and blanks separate entries, and parsing ends at the first word that is not a
// number, so the 0x10 after "junk" is not added. Addresses are stored without their segment bits:
// 0xA0046264 becomes 0x00046264.
TEST_F(HotAddr, WatchParse) {
  xprobe_watch_parse("0x8001A954, 0xA0046264;junk 0x10");
  ASSERT_EQ(xprobe_watch_count(), 2);
  u32 a = 0;
  EXPECT_EQ(xprobe_watch_get(1, &a), 1);
  EXPECT_EQ(a, 0x00046264u);
  EXPECT_EQ(xprobe_watch_get(2, &a), 0);
  EXPECT_EQ(xprobe_is_watched(0x0001A954u), 1);
  setenv("PSX_XPROBE_WATCH", "0x80099999", 1);
  EXPECT_EQ(xprobe_is_watched(0x80099999u), 0);  // parsed list is kept
}

// The last argument tells a call (0) from a return (1), recorded as sites 20 and 21. The value
// sampled differs too: r4, the first argument, on a call and r2, the result, on a return.
TEST_F(HotAddr, CallAndReturnCrossings) {
  xprobe_watch_parse("0x8001A954");
  ctx.gpr[4] = 0xA0A0;
  xprobe_on_crossing(&ctx, HOT_ADDR_A954, 0x80012000u, 0);
  ctx.gpr[2] = 0xB0B0;
  xprobe_on_crossing(&ctx, HOT_ADDR_A954, 0x80012000u, 1);
  ASSERT_EQ(xprobe_crossing_count(), 2u);
  EXPECT_EQ(xprobe_crossing_at(0)->site, 20);
  EXPECT_EQ(xprobe_crossing_at(0)->ds, 0xA0A0u);
  EXPECT_EQ(xprobe_crossing_at(1)->site, 21);
  EXPECT_EQ(xprobe_crossing_at(1)->ds, 0xB0B0u);
  EXPECT_EQ(xprobe_crossing_at(1)->op, 6);
  static char buf[65536];
  const std::string s(buf, xprobe_report_json(buf, sizeof buf));
  EXPECT_EQ(s.rfind("{\n    \"tripped\": 0, \"trip_frame\": 10,", 0), 0u) << s;
  EXPECT_NE(s.find("\"op\":\"RES\",\"site\":20,\"src\":\"0x80012000\",\"tgt\":\"0x8001A954\","
                   "\"ds\":\"0x0000A0A0\""),
            std::string::npos);
  EXPECT_NE(s.find("{\"f\":10,\"cr\":2,\"a954\":2,"), std::string::npos);
  EXPECT_NE(s.find("\"detail\": [{\"f\":10"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 5), "]\n  }");
}

// A threshold of 0 means no limit, not a limit of zero crossings.
TEST_F(HotAddr, ZeroThresholdsNeverTrip) {
  xprobe_watch_parse("0x8001A954");
  xprobe_arm(0, 0, 0);
  for (int i = 0; i < 50; ++i) xprobe_on_crossing(&ctx, HOT_ADDR_A954, 0, 0);
  EXPECT_EQ(xprobe_tripped(), 0);
}

TEST_F(HotAddr, WarmupHoldsTheTrip) {
  xprobe_watch_parse("0x8001A954");
  // Five crossings exceed the limit of 3, but they fall in frame 10, before the warm-up frame 11.
  xprobe_arm(3, 0, 11);
  for (int i = 0; i < 5; ++i) xprobe_on_crossing(&ctx, HOT_ADDR_A954, 0, 0);  // frame 10
  EXPECT_EQ(xprobe_tripped(), 0);
}

// The limit itself is allowed: three crossings pass at a threshold of 3 and the fourth trips. A
// trip exits the process, so that crossing is made in the death test's child.
TEST_F(HotAddr, FrameTripHaltsOnTheFourthCrossing) {
  xprobe_watch_parse("0x8001A954");
  xprobe_arm(3, 0, 0);
  for (int i = 0; i < 3; ++i) xprobe_on_crossing(&ctx, HOT_ADDR_A954, 0, 0);
  EXPECT_EQ(xprobe_tripped(), 0);
  EXPECT_EXIT(xprobe_on_crossing(&ctx, HOT_ADDR_A954, 0, 0), ::testing::ExitedWithCode(1),
              "FATAL: xprobe: interp<->compiled boundary onset trip \\(per-frame "
              "crossings/host-stack over armed threshold — see xprobe rings\\)");
}

}  // namespace
