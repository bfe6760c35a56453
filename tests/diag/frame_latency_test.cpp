// The frame latency ring and its summaries, the GPU timeline and the
// present image ring.
#include "diag/frame_latency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "diag/diag_probe.h"
#include "diag/gpu_timeline.h"
#include "diag/present_image_ring.h"
#include "tests/support/scratch_dir.h"

namespace {

// The latency clock under test control: time moves only when a test sets g_now, so differences
// between stamps are exact.
u64 g_now = 0;
u64 fake_now() { return g_now; }

// The clock, the backend name and the present mode are kept between tests, so SetUp sets all three
// and empties the ring. TearDown takes the fake clock out again, since later tests in the same
// process would otherwise read a time that stands still.
class LatencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    latency_set_clock(fake_now, 1000000);  // ticks are microseconds
    latency_clear();
    frame_stats_set_backend("");
    frame_stats_set_present_mode(0);
  }
  void TearDown() override { latency_set_clock(nullptr, 0); }
  // One frame: input at t, paced +p, swap +s..+e (0 = not stamped).
  static void frame(u64 t, u64 p, u64 s, u64 e) {
    // A stamp reads the clock when it is called, so g_now has to move before each one. The offsets
    // all count from t, not from the stamp before.
    g_now = t;
    latency_frame_begin();
    if (p) {
      g_now = t + p;
      latency_stamp(LATENCY_PACED);
    }
    if (s) {
      g_now = t + s;
      latency_stamp(LATENCY_SWAP_BEGIN);
    }
    if (e) {
      g_now = t + e;
      latency_stamp(LATENCY_SWAP_END);
    }
  }
  static std::string summary(i32 window) {
    std::vector<char> b(8192);
    const int n = latency_summary_json(b.data(), b.size(), window);
    return std::string(b.data(), static_cast<size_t>(n));
  }
  // Cuts one metric's object out of the summary. The first closing brace ends it because these
  // objects have no nested ones; a missing name gives an empty string.
  static std::string metric(const std::string& s, const std::string& name) {
    const size_t at = s.find("\"" + name + "\":{");
    return at == std::string::npos ? "" : s.substr(at, s.find('}', at) - at + 1);
  }
};

TEST_F(LatencyTest, TenValuesGiveMedianSixthAndP95Tenth) {
  // The values are unsorted on purpose. Sorted they run from 10 to 100, the median is index 10 / 2
  // = 5, and 0.95 * 10 = 9.5 is cut to index 9. The two middle values are not averaged, which
  // would give 55.
  double v[10] = {90, 10, 80, 20, 70, 30, 60, 40, 50, 100};
  const latency_stats s = latency_stats_of(v, 10);
  EXPECT_EQ(s.p50, 60.0) << "index 5 of the sorted values";
  EXPECT_EQ(s.p95, 100.0) << "index 9";
  EXPECT_EQ(s.min, 10.0);
  EXPECT_EQ(s.max, 100.0);
  EXPECT_DOUBLE_EQ(s.mean, 55.0);
  EXPECT_EQ(s.n, 10);
  // Without values every figure is 0 and nothing is divided by the count.
  const latency_stats none = latency_stats_of(v, 0);
  EXPECT_EQ(none.p50, 0.0);
  EXPECT_EQ(none.n, 0);
}

TEST_F(LatencyTest, OneFrameHasNoPeriodAndOneSwap) {
  frame_stats_set_backend("opengl");
  frame_stats_set_present_mode(1);
  // The stamps fall at 1000, 1100, 1300 and 1350, which gives 300 from input to swap and 50 inside
  // the swap. A period needs a frame before this one, so its n stays 0.
  frame(1000, 100, 300, 350);
  const std::string s = summary(0);
  EXPECT_EQ(s.substr(0, 48), "{\"backend\":\"opengl\",\"present_mode\":1,\"frames\":1,");
  EXPECT_EQ(metric(s, "frame_period"),
            "\"frame_period\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}");
  EXPECT_EQ(metric(s, "input_to_swap"),
            "\"input_to_swap\":{\"mean_us\":300.0,\"min_us\":300.0,\"max_us\":300.0,\"p50_us\":300.0,\"p95_us\":300.0,\"n\":1}");
  EXPECT_EQ(metric(s, "swap_block"),
            "\"swap_block\":{\"mean_us\":50.0,\"min_us\":50.0,\"max_us\":50.0,\"p50_us\":50.0,\"p95_us\":50.0,\"n\":1}");
  EXPECT_EQ(s.back(), '}');
}

TEST_F(LatencyTest, UnstampedSwapCountsOnlyForPacing) {
  frame(1000, 100, 300, 350);
  // The second frame still has a period, 17000 - 1000 = 16000, and a pacing time of 200, but adds
  // nothing to either swap metric.
  frame(17000, 200, 0, 0);
  const std::string s = summary(0);
  EXPECT_NE(metric(s, "input_to_paced").find("\"n\":2"), std::string::npos) << s;
  EXPECT_NE(metric(s, "input_to_swap").find("\"n\":1"), std::string::npos);
  EXPECT_NE(metric(s, "swap_block").find("\"n\":1"), std::string::npos);
  EXPECT_NE(metric(s, "frame_period").find("\"mean_us\":16000.0"), std::string::npos);
  std::vector<char> b(4096);
  // Times in the list count from the first listed frame's input: 17200 - 1000 = 16200. A missing
  // stamp prints as -1.0, which can't be mistaken for the 0.0 of the first input.
  const int n = latency_frames_json(b.data(), b.size(), 0);
  EXPECT_EQ(std::string(b.data(), static_cast<size_t>(n)),
            "[{\"f\":0,\"input\":0.0,\"paced\":100.0,\"swap_begin\":300.0,\"swap_end\":350.0},"
            "{\"f\":1,\"input\":16000.0,\"paced\":16200.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
}

TEST_F(LatencyTest, EmptyRingAndNamesAndStampsWithoutAFrame) {
  latency_stamp(LATENCY_PACED);  // no frame: nothing
  latency_restamp_begin();
  EXPECT_EQ(latency_total(), 0u);
  std::vector<char> b(256);
  // The result is the text's length without its terminator.
  EXPECT_EQ(latency_frames_json(b.data(), b.size(), 0), 2);
  EXPECT_STREQ(b.data(), "[]");
  // Names are cut to 15 characters, and a null name leaves the current one in place.
  frame_stats_set_backend("abcdefghijklmnopqrst");
  EXPECT_STREQ(frame_stats_backend(), "abcdefghijklmno");
  frame_stats_set_backend(nullptr);
  EXPECT_STREQ(frame_stats_backend(), "abcdefghijklmno");
}

// The summary against a model of its rules (see summary_model below) over
// seeded random frames, some stamps missing.
TEST_F(LatencyTest, SummaryMatchesTheModelOnRandomFrames) {
  // A fixed seed gives the same frames on each run, so a failure can be repeated. The seed must
  // not be 0, because these shifts and XORs would then give 0 for ever.
  u64 seed = 0x9E3779B97F4A7C15ull;
  auto rnd = [&](u64 m) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % m;
  };
  struct stamps {
    u64 input, paced, sb, se;
  };
  std::vector<stamps> frames;
  u64 t = 5000;
  for (int i = 0; i < 300; ++i) {
    t += 15000 + rnd(3000);
    // Offsets start at 1 because 0 means "not stamped" to frame(). The ranges don't overlap, at
    // most 2000 for pacing and at least 2001 for the swap, so the stamps keep their order.
    const u64 p = rnd(5) == 0 ? 0 : 1 + rnd(2000);
    const u64 s = rnd(7) == 0 ? 0 : 2001 + rnd(4000);
    const u64 e = s == 0 ? 0 : s + 1 + rnd(9000);
    frame(t, p, s, e);
    frames.push_back({t, p ? t + p : 0, s ? t + s : 0, e ? t + e : 0});
  }
  for (i32 window : {0, 1, 10, 77, 300, 5000}) {
    const u64 total = frames.size();
    // A window of 0 stands for the newest 240 frames, so with 300 frames the model starts at frame
    // 60. A window above the total starts at 0; the comparison on the next line keeps the unsigned
    // subtraction from wrapping.
    const u64 span = window > 0 ? static_cast<u64>(window) : 240;
    const u64 first = total > span ? total - span : 0;
    std::vector<double> m[4];
    for (u64 i = first; i < total; ++i) {
      const stamps& f = frames[i];
      // The period looks back to the frame before, even one outside the window, so a window of 1
      // still has one period. Only frame 0 has none.
      if (i > 0) m[0].push_back(static_cast<double>(f.input - frames[i - 1].input));
      if (f.sb) m[1].push_back(static_cast<double>(f.sb - f.input));
      if (f.sb && f.se) m[2].push_back(static_cast<double>(f.se - f.sb));
      if (f.paced) m[3].push_back(static_cast<double>(f.paced - f.input));
    }
    const char* names[] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};
    const std::string s = summary(window);
    for (int k = 0; k < 4; ++k) {
      std::vector<double>& v = m[k];
      std::sort(v.begin(), v.end());
      double sum = 0;
      for (double x : v) sum += x;
      const size_t n = v.size();
      char want[256];
      // The same rules as latency_stats_of, with a guard for an empty metric: indexes n / 2 and
      // 0.95 * n, both cut to whole numbers.
      std::snprintf(want, sizeof want, "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
                    names[k], n ? sum / n : 0.0, n ? v[0] : 0.0, n ? v[n - 1] : 0.0, n ? v[n / 2] : 0.0,
                    n ? v[static_cast<size_t>(0.95 * n)] : 0.0, static_cast<int>(n));
      EXPECT_EQ(metric(s, names[k]), want) << "window " << window;
    }
  }
}

// The same frames through tests/diag/latency_model.py, written from the
// summary's rules alone.
TEST_F(LatencyTest, SummaryMatchesThePythonModel) {
  tw_test::scratch_dir dir("latency_model");
  u64 seed = 12345;
  auto rnd = [&](u64 m) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of a generator of this kind repeat after a short
    // cycle.
    return (seed >> 33) % m;
  };
  frame_stats_set_backend("software");
  frame_stats_set_present_mode(2);
  std::string lines;
  u64 t = 1000;
  for (int i = 0; i < 500; ++i) {
    t += 16000 + rnd(2000);
    const u64 p = rnd(6) == 0 ? 0 : rnd(3000) + 1;
    const u64 sb = rnd(8) == 0 ? 0 : 3001 + rnd(5000);
    // Unlike the frames of the test above, a swap here can begin without an end.
    const u64 se = sb == 0 || rnd(9) == 0 ? 0 : sb + rnd(7000) + 1;
    frame(t, p, sb, se);
    // The model gets absolute times, one frame to a line, with 0 for a missing stamp.
    lines += std::to_string(t) + " " + std::to_string(p ? t + p : 0) + " " + std::to_string(sb ? t + sb : 0) + " " +
             std::to_string(se ? t + se : 0) + "\n";
  }
  const std::string frames_path = (dir.path() / "frames.txt").string();
  std::FILE* f = std::fopen(frames_path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(lines.c_str(), f);
  std::fclose(f);
  for (i32 window : {0, 1, 2, 9, 10, 11, 240, 499, 4096}) {
    const std::string out = (dir.path() / "model.txt").string();
    // Needs python3 on the path. The last two arguments repeat the backend and present mode set
    // above, because the whole summary text is compared, not just the metrics.
    const std::string cmd = "python3 " TW_SOURCE_DIR "/tests/diag/latency_model.py " + frames_path + " " +
                            std::to_string(window) + " software 2 > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::FILE* m = std::fopen(out.c_str(), "r");
    ASSERT_NE(m, nullptr);
    char buf[4096] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, m);
    std::fclose(m);
    EXPECT_EQ(summary(window), std::string(buf, n)) << "window " << window;
  }
}

// A present from the render thread takes the frame it is given and the
// cycle of the emulation thread's newest record.
TEST(GpuTimeline, PresentTakesItsFrameAndTheNewestCycle) {
  // The timeline tests have no fixture, so each clears the ring itself and must leave it unfrozen
  // for the next.
  gpu_timeline_clear();
  const u64 cycles = 5000;
  const u32 zero = 0;
  diag_probe_port p{};
  p.clock_cycles = &cycles;
  p.clock_pending = &zero;
  diag_set_probe_port(&p);
  gpu_timeline_push(GPU_TIMELINE_VBLANK, 1, 0);
  // With the port gone, the 5000 expected below can only come from the record already in the ring.
  diag_probe_reset();
  gpu_timeline_push_present(GPU_TIMELINE_PRESENT, GPU_PRESENT_OVERSIZE, gpu_timeline_pack(640, 480), 0x100000009ull);
  gpu_timeline_record r{};
  ASSERT_EQ(gpu_timeline_read(1, &r), 1);
  EXPECT_EQ(r.cycle, 5000u);
  // The frame is kept in 32 bits: 0x100000009 becomes 9.
  EXPECT_EQ(r.frame, 9u);
  EXPECT_EQ(r.a, GPU_PRESENT_OVERSIZE);
  EXPECT_EQ(r.b, 640u | (480u << 16));
  gpu_timeline_set_frozen(1);
  gpu_timeline_push_present(GPU_TIMELINE_PRESENT_SKIP, 1, 0, 10);
  EXPECT_EQ(gpu_timeline_total(), 2u);
  gpu_timeline_set_frozen(0);
}

TEST(GpuTimeline, ReadsTheNewestAndFreezes) {
  gpu_timeline_clear();
  gpu_timeline_push(GPU_TIMELINE_VBLANK, 1, 0);
  gpu_timeline_push(GPU_TIMELINE_FILL, 0x00100020u, 0x00300040u);
  const u64 t = gpu_timeline_total();
  ASSERT_EQ(t, 2u);
  gpu_timeline_record r{};
  EXPECT_EQ(gpu_timeline_read(t - 1, &r), 1);
  EXPECT_EQ(r.kind, GPU_TIMELINE_FILL);
  EXPECT_EQ(r.b, 0x00300040u);
  EXPECT_EQ(gpu_timeline_read(t, &r), 0);
  gpu_timeline_set_frozen(1);
  // A push while frozen is dropped, not held back: after the thaw the next push makes the total 3,
  // not 4.
  gpu_timeline_push(GPU_TIMELINE_VBLANK, 0, 0);
  EXPECT_EQ(gpu_timeline_total(), 2u) << "frozen";
  gpu_timeline_set_frozen(0);
  gpu_timeline_push(GPU_TIMELINE_VBLANK, 0, 0);
  EXPECT_EQ(gpu_timeline_total(), 3u);
  // Kinds 0 and 10 lie just outside the named ones and give "?".
  const char* names[] = {"?", "vblank", "disp_start", "draw_area", "ll_start", "ll_end", "present", "present_skip",
                         "disp_capture", "fill", "?"};
  for (u8 k = 0; k <= 10; ++k) EXPECT_STREQ(gpu_timeline_kind_name(k), names[k]) << int(k);
  // Each half keeps its low 16 bits, 0x2345 and 0x789A, with the second argument on top.
  EXPECT_EQ(gpu_timeline_pack(0x12345, 0x6789A), 0x789A2345u);
}

// The render thread's presents and the emulation thread's events land in
// one ring without losing or mixing records.
TEST(GpuTimeline, TwoWritersLoseNothing) {
  gpu_timeline_clear();
  constexpr u32 k_each = 10000;
  std::thread render([] {
    for (u32 i = 0; i < k_each; ++i) gpu_timeline_push_present(GPU_TIMELINE_PRESENT, 1, i, i);
  });
  for (u32 i = 0; i < k_each; ++i) gpu_timeline_push(GPU_TIMELINE_VBLANK, 0, i);
  // Both writers must be done before the total is checked and the ring is read.
  render.join();
  ASSERT_EQ(gpu_timeline_total(), 2u * k_each);
  u32 next[2] = {0, 0};
  // Only the newest records are still there, so the walk starts one capacity before the end; the
  // subtraction needs a capacity of at most 20000.
  for (u64 s = 2 * k_each - GPU_TIMELINE_CAPACITY; s < 2 * k_each; ++s) {
    gpu_timeline_record r{};
    ASSERT_EQ(gpu_timeline_read(s, &r), 1);
    ASSERT_TRUE(r.kind == GPU_TIMELINE_PRESENT || r.kind == GPU_TIMELINE_VBLANK);
    // Presents are pushed with a = 1 and vblanks with a = 0, so a record mixed from both writers
    // would show a kind that doesn't fit its a.
    ASSERT_EQ(r.a, r.kind == GPU_TIMELINE_PRESENT ? 1u : 0u) << "a record is whole";
    const int w = r.kind == GPU_TIMELINE_PRESENT ? 1 : 0;
    // 0 means that this writer has not been seen yet. Its first kept record may have any number,
    // since earlier ones were overwritten; after that b must rise.
    if (next[w] != 0) {
      ASSERT_GT(r.b, next[w] - 1) << "each writer's records stay in order";
    }
    next[w] = r.b + 1;
  }
}

// Latency stamps from a second thread while frames open.
TEST(FrameLatency, StampsFromAnotherThreadAreSafe) {
  latency_set_clock(nullptr, 0);
  latency_clear();
  std::thread present([] {
    // Alternates between the swap-begin stamp and the one numbered after it.
    for (int i = 0; i < 20000; ++i) latency_stamp(LATENCY_SWAP_BEGIN + (i & 1));
  });
  for (int i = 0; i < 5000; ++i) latency_frame_begin();
  present.join();
  // Stamps never open a frame, so the total counts the 5000 begins alone, however the threads
  // interleave.
  EXPECT_EQ(latency_total(), 5000u);
  latency_record r{};
  ASSERT_TRUE(latency_read(4999, &r));
  EXPECT_EQ(r.f, 4999u);
}

TEST(PresentImageRing, StaysEmptyUntilPushedAndConvertsPixels) {
  // Starting at 1 shows that the range call on an empty ring writes its results.
  u32 lo = 1, hi = 1, n = 1;
  EXPECT_EQ(present_image_ring_frame_range(&lo, &hi, &n), 0u);
  EXPECT_EQ(lo, 0u);
  u8* rgb = nullptr;
  u32 w = 0, h = 0, f = 0;
  EXPECT_EQ(present_image_ring_get_by_frame(42, &rgb, &w, &h), 0);
  EXPECT_EQ(present_image_ring_get_by_seq(1, &rgb, &w, &h, &f), 0);
  // Images are scaled to 120 rows: 640 * 120 / 480 = 160. A width that would round to 0 becomes 1,
  // and the widest allowed is 720.
  EXPECT_EQ(present_image_ring_width(640, 480), 160u);
  EXPECT_EQ(present_image_ring_width(1, 4000), 1u);
  EXPECT_EQ(present_image_ring_width(100000, 120), 720u);
  // One 2-pixel-wide image, rows of (R, G, B, x).
  std::vector<u8> px(2 * 4 * PRESENT_IMAGE_ROWS, 0);
  for (u32 r = 0; r < PRESENT_IMAGE_ROWS; ++r) {
    u8* p = &px[r * 8];
    p[0] = 0xFF; p[1] = 0x80; p[2] = 0x08;
    // The second pixel's red is its row number, so a row stored in the wrong place shows up.
    p[4] = static_cast<u8>(r); p[5] = 0; p[6] = 0;
  }
  present_image_ring_push_rgba(42, px.data(), 2, 8, 0);
  ASSERT_EQ(present_image_ring_get_by_frame(42, &rgb, &w, &h), 1);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 120u);
  // The low three bits are lost, so 0xFF comes back as 0xF8, while 0x80 and 0x08 have none to
  // lose.
  EXPECT_EQ(rgb[0], 0xF8u);
  EXPECT_EQ(rgb[1], 0x80u);
  EXPECT_EQ(rgb[2], 0x08u);
  // This is the red of the last pixel, at byte 717 of 720; 119 becomes 112.
  EXPECT_EQ(rgb[(119 * 2 + 1) * 3], 119u & 0xF8u);
  // The getter hands over an array that the caller must free with delete[].
  delete[] rgb;
  present_image_ring_set_frozen(1);
  present_image_ring_push_rgba(43, px.data(), 2, 8, 0);
  present_image_ring_set_frozen(0);
  EXPECT_EQ(present_image_ring_frame_range(&lo, &hi, &n), 1u) << "frozen: no push";
  EXPECT_EQ(present_image_ring_seq_range(&lo, &hi), 1u);
}

}  // namespace
