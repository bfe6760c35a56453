// Frame generation's control: the switches and the force variable, the
// method change and its capture restart, the dynamic-resolution hold, the
// timing record, the render budget, the provenance record and its link,
// the render-thread records and the statistics JSON.
#include "gl/framegen/framegen_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gl/framegen/gl_framegen_services.h"
#include "tests/support/env_switch_set.h"

namespace {

// First in the file: no test before it wrote a timing sample (ctest also
// runs every test in a process of its own).
TEST(FramegenTiming, NothingWrittenReadsZero) {
  // Both outputs start at 9, so a read that returned 0 without writing them would fail the checks
  // below.
  u64 samples = 9, total = 9;
  EXPECT_EQ(framegen_timing_read(nullptr, &samples, &total), 0u);
  EXPECT_EQ(samples, 0u);
  EXPECT_EQ(total, 0u);
}

// The control state is global, so each test is reset before and after it runs. Counters and timing
// samples are not reset here, which is why the tests compare against a baseline taken first
// instead of against absolute numbers.
class FramegenControl : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    reset();
    switch_unsetenv("PSX_FRAME_GEN_FORCE");
  }
  static void reset() {
    frame_generation(0);
    frame_generation_method(0);
    framegen.hold_until_ns = 0;
    framegen.hold_reason = nullptr;
  }
};

// A number other than zero forces, so "10" gives 1 while "yes" gives 0. The "0" row comes after
// two forcing rows: a value remembered from the first switch would fail there. The variable must
// be set before frame_generation(1), the call that picks it up.
TEST_F(FramegenControl, ForceIsReadAtEverySwitch) {
  struct row {
    const char* value;
    int forced;
  } rows[] = {{"10", 1}, {"1", 1}, {"0", 0}, {"yes", 0}, {"", 0}, {nullptr, 0}};
  for (const row& r : rows) {
    if (r.value)
      switch_setenv("PSX_FRAME_GEN_FORCE", r.value, 1);
    else
      switch_unsetenv("PSX_FRAME_GEN_FORCE");
    frame_generation(1);
    EXPECT_EQ(framegen.forced.load(), r.forced) << (r.value ? r.value : "(unset)");
    EXPECT_EQ(framegen_enabled(), 1);
  }
  frame_generation(0);
  EXPECT_EQ(framegen_enabled(), 0);
}

TEST_F(FramegenControl, MethodTwoRedrawsAndTheSameMethodKeepsTheCapture) {
  frame_generation_method(1);
  EXPECT_EQ(framegen_method_is_reprojection(), 1);
  // Taken after the change to method 1, so whatever that change adds is left out. From here 1 to 2
  // adds one restart, 2 to 0 adds none, and switching generation on adds one, which makes two in
  // all.
  const u64 restarts = framegen_capture_restarts();
  frame_generation_method(1);  // unchanged: nothing happens
  EXPECT_EQ(framegen_capture_restarts(), restarts);
  frame_generation_method(2);
  EXPECT_EQ(framegen_method_is_reprojection(), 0);
  EXPECT_EQ(framegen_capture_restarts(), restarts + 1);
  frame_generation_method(0);
  EXPECT_EQ(framegen_capture_restarts(), restarts + 1);
  frame_generation(1);
  EXPECT_EQ(framegen_capture_restarts(), restarts + 2);
}

TEST_F(FramegenControl, DynresHold) {
  // Seconds left of the hold. The times are unsigned, so a deadline already past must be caught
  // before the subtraction, which would otherwise wrap to a huge value.
  auto held_for = [] {
    const u64 until = framegen.hold_until_ns.load();
    const u64 now = gl_clock_ns();
    return until > now ? static_cast<double>(until - now) * 1e-9 : 0.0;
  };
  framegen_hold_after_dynres(0, 0.25);  // off: nothing
  EXPECT_EQ(framegen.hold_until_ns.load(), 0u);
  frame_generation(1);
  frame_generation_method(1);
  framegen_hold_after_dynres(1, 0.1);  // over budget under reprojection: ignored
  EXPECT_EQ(framegen.hold_until_ns.load(), 0u);
  framegen_hold_after_dynres(0, 0.25);  // at most 0.05 s under reprojection
  // The 0.25 s asked for is cut to 0.05 s. The 0.01 tolerance covers the time that passes between
  // setting the deadline and reading the clock in held_for.
  EXPECT_NEAR(held_for(), 0.05, 0.01);
  EXPECT_STREQ(framegen.hold_reason.load(), "dynres stepped down");
  // Leaving reprojection lifts both the cap and the refusal of over-budget holds. The new 0.1 s
  // deadline lies beyond the one still set from above, so it replaces it.
  frame_generation_method(0);
  framegen_hold_after_dynres(1, 0.0);  // no seconds: 0.1 s
  EXPECT_NEAR(held_for(), 0.1, 0.01);
  EXPECT_STREQ(framegen.hold_reason.load(), "dynres over budget");
  framegen_hold_after_dynres(0, 0.5);
  // Deadlines are compared, not durations: now + 0.2 s falls before the stored one, so the stored
  // value must stay exactly the same.
  const u64 long_hold = framegen.hold_until_ns.load();
  framegen_hold_after_dynres(0, 0.2);  // a shorter hold never shortens it
  EXPECT_EQ(framegen.hold_until_ns.load(), long_hold);
}

TEST_F(FramegenControl, TimingAndCounters) {
  framegen_set_timing(60, 59.94);
  // The two rates are judged separately: 144 replaces 60, while a vblank rate of 0.5 is ignored
  // and 59.94 stays.
  framegen_set_timing(144, 0.5);
  EXPECT_EQ(framegen.refresh_hz.load(), 144.0);
  EXPECT_EQ(framegen.vblank_hz.load(), 59.94);
  u64 generated = 9, samples = 9, total = 9;
  const u64 base_samples = framegen.timing.samples.load(), base_total = framegen.timing.total_ns.load();
  EXPECT_EQ(framegen_timing_read(&generated, &samples, &total), base_total);
  EXPECT_EQ(samples, base_samples);
  framegen_timing_add(1500);
  framegen_timing_add(500);
  EXPECT_EQ(framegen_timing_read(nullptr, &samples, &total), base_total + 2000);
  EXPECT_EQ(samples, base_samples + 2);
  // Even once both adds have returned. As in a sequence lock, an odd value would mark a write
  // still in progress.
  EXPECT_EQ(framegen.timing.sequence.load() % 2, 0u);
  framegen.generated += 3;
  framegen_counters_get(&generated, nullptr);
  EXPECT_EQ(generated, framegen.generated.load());
  // The call returns the previous mode, so the second one both checks that 1 was stored and puts 0
  // back.
  EXPECT_EQ(gl_note_threaded_mode(1), 0);
  EXPECT_EQ(gl_note_threaded_mode(0), 1);
  framegen.cost.frames = 4;
  framegen.cost.discarded = 2;
  render_cost_counters c{};
  framegen_stats_snapshot(&c);
  framegen_stats_snapshot(nullptr);
  EXPECT_EQ(c.frames, 4u);
  EXPECT_EQ(c.discarded, 2u);
}

TEST(FramegenBudget, Table) {
  EXPECT_EQ(framegen_render_budget_of(1.0 / 30, 60, 0.0, 0.0), 1.0);  // no estimate
  // The last two arguments are added and taken as a share of the frame interval, then subtracted
  // from 0.85. Here 0.02 * 30 = 0.6 would leave 0.25, which is raised to the floor of 0.35. In the
  // next row 0.006 * 30 = 0.18 leaves 0.67.
  EXPECT_DOUBLE_EQ(framegen_render_budget_of(1.0 / 30, 60, 0.02, 0.0), 0.35);
  EXPECT_NEAR(framegen_render_budget_of(1.0 / 30, 60, 0.005, 0.001), 0.85 - 0.006 * 30, 1e-12);
  // An interval of 1/60 s at 60 Hz spans a single refresh, so there is no slot for a generated
  // frame and nothing is held back.
  EXPECT_EQ(framegen_render_budget_of(1.0 / 60, 60, 0.005, 0.0), 1.0);  // one slot
  EXPECT_EQ(framegen_render_budget_of(1.0 / 30, 0, 0.005, 0.0), 1.0);
  // Without a render thread to queue to, the real frame keeps it all.
  frame_generation(1);
  // Two vblanks and a 0.02 s estimate are set so that neither one slot nor a missing estimate can
  // explain the full budget. Both are put back by hand, as this test has no fixture.
  framegen.flip_vblanks = 2;
  framegen.gen_estimate_s = 0.02;
  EXPECT_EQ(framegen_render_budget(), 1.0);
  framegen.gen_estimate_s = 0.0;
  framegen.flip_vblanks = 0;
  frame_generation(0);
}

TEST(FramegenRecord, FillLinkAndProvenance) {
  const u32 ids[3] = {11, 0, 33};
  const i32 pos[9] = {1, 2, 300, 4, 5, 600, 7, 8, 900};
  const i32 h[3] = {256, 257, 258};
  const i32 xs[3] = {10, 20, 30}, ys[3] = {40, 50, 60};
  framegen_capture_record r;
  framegen_capture_record_fill(&r, ids, pos, h, xs, ys);
  // The fill interleaves the separate x and y arrays into x, y pairs, one per vertex.
  const i32 screen[6] = {10, 40, 20, 50, 30, 60};
  EXPECT_EQ(std::memcmp(r.screen, screen, sizeof screen), 0);
  EXPECT_EQ(r.view[8], 900);
  EXPECT_EQ(r.h[2], 258);
  // The limit is 1.5 pixels, inclusive, on either axis: 11.5 against 10 and 58.5 against 60 still
  // link, 11.6 does not. 1.5 is exact in binary, so the boundary case does not hang on rounding.
  const float near_x[3] = {11.5f, 20, 30}, far_x[3] = {11.6f, 20, 30}, yf[3] = {40, 50, 58.5f};
  EXPECT_EQ(framegen_record_links(&r, near_x, yf), 1);
  EXPECT_EQ(framegen_record_links(&r, far_x, yf), 0);
  framegen_primitive p{};
  // Positions and h turn from integers into floats here, while ids are carried over as they are,
  // including the 0 of the middle vertex.
  framegen_primitive_take_provenance(&p, &r);
  EXPECT_EQ(p.id[0], 11u);
  EXPECT_EQ(p.id[1], 0u);
  EXPECT_EQ(p.pos[2], 300.0f);
  EXPECT_EQ(p.h[1], 257.0f);
  // Without a render thread nothing is sent (and nothing breaks).
  frame_generation(1);
  framegen_capture_primitive(ids, pos, h, xs, ys);
  frame_generation(0);
}

TEST(FramegenRecords, BackoffFollowsTheMethod) {
  frame_generation_method(0);
  framegen_backoff* b = framegen_render_backoff();
  EXPECT_EQ(b->initial, 0.5);
  EXPECT_EQ(b->maximum, 8.0);
  EXPECT_EQ(b->window, 2.0);
  frame_generation_method(1);
  // Fetched again after the method change, since the call is what returns the settings for the
  // current method.
  b = framegen_render_backoff();
  EXPECT_EQ(b->initial, 0.1);
  EXPECT_EQ(b->maximum, 1.0);
  EXPECT_EQ(b->window, 1.0);
  EXPECT_EQ(b->trips, 0);
  frame_generation_method(0);
  EXPECT_EQ(framegen_render_estimator()->probe_interval, 2.0);
  EXPECT_EQ(framegen_render_estimator()->max_interval, 16.0);
  EXPECT_EQ(framegen_render_ceiling()->current, 15);
  EXPECT_EQ(framegen_render_ceiling()->step, 2.0);
}

// The keys of a JSON body in order (the body has no nested objects).
std::vector<std::string> keys_of(const std::string& body) {
  // A simple scan, not a JSON parser: string values must not contain square brackets or a comma
  // right before a quote, or the keys come out wrong.
  std::vector<std::string> keys;
  size_t i = 0;
  bool in_array = false;
  while (i < body.size()) {
    if (body[i] == '[') in_array = true;
    if (body[i] == ']') in_array = false;
    // A key's opening quote stands at the start or after a comma, a string value's after a colon.
    // For "a":"x","b":[1] this gives a and b. Strings inside an array also follow commas, hence
    // the in_array test.
    if (body[i] == '"' && !in_array && (i == 0 || body[i - 1] == ',')) {
      const size_t end = body.find('"', i + 1);
      keys.push_back(body.substr(i + 1, end - i - 1));
      // Resumes at the colon so the key's closing quote is not looked at again. With no colon
      // left, i becomes npos and the loop ends.
      i = body.find(':', end);
      continue;
    }
    ++i;
  }
  return keys;
}

TEST(FramegenJson, KeysInOrderAndTheReprojectionTimings) {
  framegen_set_noplan_why("newer list invalid");
  framegen_stats.rp_ms[0] = 1.25;
  framegen_stats.rp_ms[1] = 2.5;
  char buf[4096];
  const int n = framegen_stats_json(buf, sizeof buf);
  ASSERT_GT(n, 0);
  // The result is the length the full text needs, so a value below the buffer size proves that the
  // body was not cut before its keys are compared.
  ASSERT_LT(n, static_cast<int>(sizeof buf));
  const std::string body(buf);
  const std::vector<std::string> expected = {
      "enabled", "active", "forced", "generated", "real", "flips", "dups", "flushed", "not_planned", "last_n",
      "slots", "flip_vblanks", "refresh_hz", "real_ms", "gen_ms", "gen_cpu_ms", "gen_gpu_ms", "swap_ms",
      "match_ms", "prims", "views", "pairs", "inliers", "src_triangles", "breaker_s", "trips", "last_trip",
      "held_s", "last_hold", "swaps", "gen_samples", "gen_cold", "gen_probes", "ignored_late", "ignored_bp",
      "real_cpu_ms", "real_gpu_ms", "ceiling", "trips_late", "trips_backed_up", "trips_behind", "place_camera",
      "place_object", "place_neighbour", "place_unchanged", "cam_angle_deg", "cam_shift", "clamped", "guessed",
      "verdict_ok", "rejected", "reject_why", "noplan_why", "rp_ms", "rp_zn", "reprojected",
      "reproject_fallback", "reproject", "np", "end_ahead", "end_bp", "end_phase"};
  // Compares order as well as names, so a key added to the JSON must be added at the same place in
  // the list.
  EXPECT_EQ(keys_of(body), expected);
  // The two stored times are the second and third numbers printed; another value comes before
  // them.
  EXPECT_NE(body.find("\"rp_ms\":[0.000,1.250,2.500]"), std::string::npos) << body;
  EXPECT_NE(body.find("\"noplan_why\":\"newer list invalid\""), std::string::npos);
  EXPECT_NE(body.find("\"np\":[0,0,0,0]"), std::string::npos);
  EXPECT_EQ(body.front(), '"');  // no braces: the caller wraps it
  // The debug reply wraps the body.
  char reply[8192];
  ASSERT_GT(framegen_debug_reply(7, reply, sizeof reply), 0);
  // rfind with position 0 matches only at the start, which makes it a prefix test.
  EXPECT_EQ(std::string(reply).rfind("{\"id\":7,\"ok\":true,\"enabled\":", 0), 0u);
  EXPECT_EQ(std::string(reply).back(), '}');
  // A short buffer truncates without overrunning it.
  char tiny[16];
  // Filled with x so that the terminator in the last byte can only have been written by the call.
  std::memset(tiny, 'x', sizeof tiny);
  EXPECT_GT(framegen_stats_json(tiny, sizeof tiny), 16);
  EXPECT_EQ(tiny[15], '\0');
  // The statistics are global, so the values set above are cleared for tests that run later in the
  // same process.
  framegen_stats.rp_ms[0] = 0;
  framegen_stats.rp_ms[1] = 0;
  framegen_set_noplan_why("");
}

TEST(FramegenJson, NoplanTextIsCappedAt95Characters) {
  const std::string longer(200, 'a');
  framegen_set_noplan_why(longer.c_str());
  // The stored pointer must lead to the capped copy; the caller's own string would measure 200.
  EXPECT_EQ(std::strlen(framegen_stats.noplan_why.load()), 95u);
  framegen_set_noplan_why("");
}

TEST(FramegenTiming, ReadersSeeWholePairsWhileTheRenderThreadWrites) {
  u64 s0 = 0, t0 = 0;
  framegen_timing_read(nullptr, &s0, &t0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200000; ++i) framegen_timing_add(3);
    done = true;
  });
  u64 reads = 0, torn = 0;
  while (!done.load()) {
    u64 samples = 0, total = 0;
    framegen_timing_read(nullptr, &samples, &total);
    // Each add brings one sample and 3 ns, so a matching pair always differs from the baseline by
    // 3 per sample. A total read after five adds with a count read after four would give 15
    // against 12 and count as torn.
    torn += total - t0 != 3 * (samples - s0);
    ++reads;
  }
  writer.join();
  EXPECT_EQ(torn, 0u) << reads << " reads";
  // Read after the join, when no add can still be running, so the sums must be exact: 200000 adds
  // of 3 ns make 600000.
  u64 samples = 0, total = 0;
  framegen_timing_read(nullptr, &samples, &total);
  EXPECT_EQ(samples - s0, 200000u);
  EXPECT_EQ(total - t0, 600000u);
}

TEST(FramegenRecords, TripsAndCostSamples) {
  frame_generation_method(0);
  const u32 late = framegen_stats.trips_late, other = framegen_stats.trips_backed_up;
  // The time is passed in, so the test needs no waiting. The second trip comes 0.6 s after the
  // first, inside the 2.0 s window of method 0, and doubles the pause from 0.5 s to 1.0 s.
  const double t = 1000.0;
  EXPECT_EQ(framegen_trip(t, "guest late"), 0.5);
  EXPECT_EQ(framegen_trip(t + 0.6, "queue backed up"), 1.0);
  EXPECT_EQ(framegen_stats.trips_late, late + 1);
  EXPECT_EQ(framegen_stats.trips_backed_up, other + 1);
  EXPECT_STREQ(framegen_render_backoff()->last_reason, "queue backed up");
  u64 s0 = 0, t0 = 0;
  framegen_timing_read(nullptr, &s0, &t0);
  // The estimator may use a sample or skip it; the sum grows by one in both cases.
  const int taken = framegen_render_estimator()->samples + framegen_render_estimator()->skipped;
  framegen_take_cost_sample(0.003, 0.004, 0.02);
  EXPECT_EQ(framegen_render_estimator()->samples + framegen_render_estimator()->skipped, taken + 1);
  EXPECT_GT(framegen.gen_estimate_s.load(), 0.0);
  EXPECT_EQ(framegen.gen_estimate_s.load(), framegen_render_estimator()->estimate);
  EXPECT_DOUBLE_EQ(framegen_stats.gen_cpu_ms.load(), 3.0);
  EXPECT_DOUBLE_EQ(framegen_stats.gen_gpu_ms.load(), 4.0);
  u64 s1 = 0, t1 = 0;
  framegen_timing_read(nullptr, &s1, &t1);
  EXPECT_EQ(s1, s0 + 1);
  // The timing record gains 4 ms in nanoseconds, not the 7 ms that both costs add up to.
  EXPECT_EQ(t1 - t0, 4000000u);
}

TEST(FramegenJson, ThePublishedSolveIsShown) {
  framegen_solve_result r{};
  r.verdict = 0;
  r.reason = "camera turned too far";
  r.views = 1;
  r.prims = 30;
  r.place_unchanged = 90;
  r.view[0].pairs = 90;
  r.view[0].inliers = 88;
  const double angle = 0.4;
  // A unit quaternion with its scalar part first holds the half angle: cos 0.2 and sin 0.2 stand
  // for a turn of 0.4 rad, printed as 22.918 degrees. The translation (3, 0, 4) has length 5,
  // printed as cam_shift.
  r.view[0].rotation[0] = std::cos(angle / 2);
  r.view[0].rotation[2] = std::sin(angle / 2);
  r.view[0].translation[0] = 3;
  r.view[0].translation[2] = 4;
  framegen_publish_solve(&r);
  char buf[4096];
  ASSERT_GT(framegen_stats_json(buf, sizeof buf), 0);
  const std::string body(buf);
  for (const char* part : {"\"prims\":30,\"views\":1,\"pairs\":90,\"inliers\":88,", "\"place_unchanged\":90,",
                           "\"cam_angle_deg\":22.918,\"cam_shift\":5.0,", "\"verdict_ok\":0,",
                           "\"reject_why\":\"camera turned too far\""})
    EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;
  // Publishing an empty result takes this solve out of the global statistics again.
  const framegen_solve_result none{};
  framegen_publish_solve(&none);
}

}  // namespace
