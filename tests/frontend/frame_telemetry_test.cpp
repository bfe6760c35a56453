/*
 * Drives the frame telemetry with a clock the tests move by hand and checks the exact text it
 * prints: the periodic frame report, the diagnostics and bench lines, and the FPS readout.
 * Environment switches are set after SetUp's reset and before the first step, because that step
 * reads them, prints the announcements and takes the baselines. From then on host_frame_count and
 * g_us are the inputs, and the printed lines come back through two temporary files. Other tests
 * cover the switch parsers, the p95 of present gaps, the stack depth history and the ring of
 * timing scopes. One test goes back to the host's clock to check real pacing, and one opens an SDL
 * window to check its title.
 */
#include "frontend/frame_telemetry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/irq_state.h"
#include "diag/recorders.h"
#include "frontend/frame_body.h"
#include "frontend/frame_pacer.h"
#include "frontend/frame_state.h"
#include "frontend/window_cadence.h"
#include "platform/host_sdl.h"
#include "gl/present/present_gl.h"

namespace {

// A clock the test moves: counter in microseconds, SDL ticks in ms.
u64 g_us = 0;
// One count is one microsecond because the frequency below is 1000000, so g_us can be read as
// elapsed time without conversion.
u64 fake_counter() { return g_us; }
u64 fake_frequency() { return 1000000; }
// Whole milliseconds, rounded down: a g_us of 1016683 reads as 1016.
u64 fake_ticks() { return g_us / 1000; }
const telemetry_clock k_fake = {fake_counter, fake_frequency, fake_ticks};

// Captures what the telemetry writes to its two streams.
struct captured_streams {
  // Both files are opened by the member initialisers, before the constructor body hands them to
  // the telemetry.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  captured_streams() { frame_telemetry_set_streams(out, err); }
  ~captured_streams() {
    // The telemetry has to let go of the files before they are closed, or a later line would be
    // written to a closed stream.
    frame_telemetry_set_streams(nullptr, nullptr);
    std::fclose(out);
    std::fclose(err);
  }
  // Returns everything written since the file was opened, not just what is new. The loop reads up
  // to end of file, which leaves the position where the next write belongs, so the telemetry can
  // go on appending after a read.
  static std::string read(std::FILE* f) {
    std::fflush(f);
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
  }
  std::string out_text() { return read(out); }
  std::string err_text() { return read(err); }
};

class frame_telemetry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment belongs to the whole process, so a switch set by an earlier test would still
    // be on here.
    for (const char* n : {"PSX_FRAME_REPORT_MS", "PSX_RUNTIME_PERF_DIAG", "PSX_RUNTIME_PERF_DIAG_MS", "PSX_BENCH_WINDOW",
                          "PSX_FPS_TELEMETRY", "PSX_NETPLAY_TIMING"})
      unsetenv(n);
    // Time starts at one second, so a test that sets g_us to 2000000 stands exactly one second
    // after its baseline.
    g_us = 1000000;
    host_frame_count = 0;
    frame_pace_wait_ns = 0;
    frame_settings.headless = true;
    video_is_pal = 0;
    frame_telemetry_set_clock(&k_fake);
    // Comes after the counters and the clock are set, so the next step counts as first use and
    // takes its baselines from them.
    frame_telemetry_reset();
  }
  void TearDown() override {
    frame_telemetry_set_clock(nullptr);
    frame_telemetry_reset();
    video_is_pal = 0;
  }
  // One frame of `us` microseconds.
  void frame(u64 us) {
    // The count rises before the step and the time moves after it. The first step therefore sees
    // the starting time, and n calls put only n - 1 frame periods between the first step and the
    // last.
    ++host_frame_count;
    frame_telemetry_step();
    g_us += us;
  }
};

// Values are clamped to 250..600000, so 100 gives 250 and 700000 gives 600000. Signs, spaces and
// trailing letters are refused, and so is a number too long to hold, which is not clamped.
TEST(frame_telemetry_switches, diagnostics_interval_is_a_clamped_plain_decimal) {
  struct row {
    const char* text;
    bool valid;
    u32 ms;
  };
  const row rows[] = {{"100", true, 250},      {"250", true, 250},   {"5000", true, 5000}, {"600000", true, 600000},
                      {"700000", true, 600000}, {"0", true, 250},     {"12ab", false, 0},   {"", false, 0},
                      {"-300", false, 0},       {" 300", false, 0},   {"300 ", false, 0},   {"99999999999999999999999", false, 0}};
  for (const row& r : rows) {
    // A marker value: a refused text must leave the caller's variable as it was.
    u32 ms = 4242;
    EXPECT_EQ(perf_diag_interval_parse(r.text, &ms), r.valid) << r.text;
    EXPECT_EQ(ms, r.valid ? r.ms : 4242u) << r.text;
  }
}

TEST(frame_telemetry_switches, bench_window_needs_start_at_least_one_and_end_beyond_it) {
  struct row {
    const char* text;
    bool valid;
  };
  const row rows[] = {{"10:10", false}, {"0:5", false}, {"1:2", true}, {"300:1200", true}, {"5:", false},
                      {":5", false},    {"a:b", false}, {"3:9x", false}, {"7", false},    {"9:3", false}};
  for (const row& r : rows) {
    u64 a = 0, b = 0;
    EXPECT_EQ(bench_window_parse(r.text, &a, &b), r.valid) << r.text;
  }
  u64 a = 0, b = 0;
  ASSERT_TRUE(bench_window_parse("300:1200", &a, &b));
  EXPECT_EQ(a, 300u);
  EXPECT_EQ(b, 1200u);
}

TEST(frame_telemetry_switches, report_period_and_on_test) {
  EXPECT_EQ(frame_report_period_parse(nullptr), 0);
  EXPECT_EQ(frame_report_period_parse(""), 0);
  EXPECT_EQ(frame_report_period_parse("0"), 0);
  EXPECT_EQ(frame_report_period_parse("-20"), 0);
  EXPECT_EQ(frame_report_period_parse("1000"), 1000);
  EXPECT_FALSE(telemetry_switch_on(nullptr));
  EXPECT_FALSE(telemetry_switch_on(""));
  EXPECT_FALSE(telemetry_switch_on("0"));
  EXPECT_FALSE(telemetry_switch_on("0yes"));
  EXPECT_TRUE(telemetry_switch_on("1"));
  EXPECT_TRUE(telemetry_switch_on("off"));  // only the first character counts
}

TEST_F(frame_telemetry, all_switches_off_print_nothing) {
  captured_streams c;
  setenv("PSX_FRAME_REPORT_MS", "0", 1);
  // 400 frames of 16683 us are about 6.7 seconds, longer than the default 5000 ms diagnostics
  // interval, so a periodic line left on would have shown up.
  for (int i = 0; i < 400; ++i) frame(16683);
  EXPECT_EQ(c.out_text(), "");
  EXPECT_EQ(c.err_text(), "");
}

TEST_F(frame_telemetry, frame_report_line_measures_the_period) {
  captured_streams c;
  setenv("PSX_FRAME_REPORT_MS", "1000", 1);
  frame(0);  // first use: the announcement and the baselines
  EXPECT_EQ(c.out_text(), "tarnwick: frame report every 1000 ms\n");
  // These steps end at 1983294 us, short of a full second, so the report is not due until the time
  // is set by hand below.
  for (int i = 0; i < 59; ++i) frame(1000000 / 60);
  g_us = 2000000;  // exactly one second after the baseline
  frame_pace_wait_ns += 250000000;  // a quarter of the second in the pacer
  ++host_frame_count;
  frame_telemetry_step();
  // The step is number 61. Since the baseline at frame 1, 60 frames passed in one second, hence
  // fps=60.0, while avg_fps divides all 61 by that second. The pacer waited 250 of the 1000 ms,
  // which leaves emu_busy at 75%.
  EXPECT_EQ(c.out_text(),
            "tarnwick: frame report every 1000 ms\n"
            "tarnwick: frames=61 elapsed_ms=1000 fps=60.0 avg_fps=61.0 emu_busy=75.0% render_busy=0.0% dynres=0 "
            "load=0.00 gen_fps=0.0 real_fps=0.0\n");
}

TEST_F(frame_telemetry, diagnostics_interval_below_the_floor_is_raised) {
  captured_streams c;
  setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  setenv("PSX_RUNTIME_PERF_DIAG_MS", "100", 1);
  frame(1000);
  EXPECT_EQ(c.out_text(), "tarnwick: runtime perf diagnostics enabled: interval=250 ms\n");
  EXPECT_EQ(c.err_text(), "");
  // The cadence line comes once 250 ms have passed, not at 100 ms.
  for (int i = 0; i < 20; ++i) frame(10000);  // 200 ms
  EXPECT_EQ(c.out_text().find("runtime cadence"), std::string::npos);
  // Steps 22 to 27 of the test. The last one runs 1 + 25 * 10 = 251 ms after the first, just past
  // the 250 ms floor.
  for (int i = 0; i < 6; ++i) frame(10000);
  EXPECT_NE(c.out_text().find("tarnwick: runtime cadence: guest="), std::string::npos);
}

// A bad interval falls back to 5000 ms and a bad bench window is dropped from the announcement,
// but neither turns the diagnostics off. "yes" counts as on because its first character is not 0.
TEST_F(frame_telemetry, invalid_diagnostics_values_are_reported_and_ignored) {
  captured_streams c;
  setenv("PSX_RUNTIME_PERF_DIAG", "yes", 1);
  setenv("PSX_RUNTIME_PERF_DIAG_MS", "300ms", 1);
  setenv("PSX_BENCH_WINDOW", "10:10", 1);
  frame(1000);
  EXPECT_EQ(c.err_text(),
            "tarnwick: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='300ms'\n"
            "tarnwick: ignoring invalid PSX_BENCH_WINDOW='10:10' (expected start:end, start >= 1, end > start)\n");
  EXPECT_EQ(c.out_text(), "tarnwick: runtime perf diagnostics enabled: interval=5000 ms\n");
  EXPECT_TRUE(perf_diag_on());
}

// Each frame lasts 10 ms: 2 of its own work, 1 in the pacer and 7 of guest work. The window 10:40
// spans 30 frames, giving 300 ms of wall time, 210 of guest work and 30 of pacer.
TEST_F(frame_telemetry, bench_window_line_counts_its_frames_and_guest_work_once) {
  captured_streams c;
  setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  setenv("PSX_BENCH_WINDOW", "10:40", 1);
  for (int i = 0; i < 100; ++i) {
    ++host_frame_count;
    frame_telemetry_step();
    g_us += 2000;  // the frame body's own work
    perf_diag_add(PERF_TOTAL_PACER, 1000);
    g_us += 1000;  // ... of which the pacer
    // Marks the end of the host's part of the frame. The time from here to the next step is what
    // gets counted as guest work.
    frame_perf_stamp();
    g_us += 7000;  // guest work up to the next frame
  }
  const std::string text = c.out_text();
  EXPECT_NE(text.find("tarnwick: runtime perf diagnostics enabled: interval=5000 ms, bench=10:40\n"),
            std::string::npos);
  const size_t at = text.find("[BENCH] window=10:40 frames=30 wall_ms=300.000 guest_work_ms=210.000 pacer_ms=30.000 "
                              "autocapture_main_ms=0.000 provider_poll_ms=0.000 dirty_insns=+0");
  EXPECT_NE(at, std::string::npos) << text;
  // The run goes on for 60 frames past the window's end, and the line must not come a second time.
  EXPECT_EQ(text.find("[BENCH]", at + 1), std::string::npos);
}

std::vector<double> fps_values(const std::string& err) {
  std::vector<double> v;
  // The label is 12 characters long, so the number starts at at + 12; atof stops at the space
  // before "fps".
  for (size_t at = err.find("[FPS] game: "); at != std::string::npos; at = err.find("[FPS] game: ", at + 1))
    v.push_back(std::atof(err.c_str() + at + 12));
  return v;
}

// A line comes at the first step at least one second after the window began. At 16683 us that
// takes 60 periods (1000980 us), so it is printed at frame 61 with 59.9 fps. The speed divides by
// the standard's own rate: 50 fps is 1.00x for PAL but 50 / 59.94 = 0.83x for NTSC.
TEST_F(frame_telemetry, fps_speed_is_relative_to_the_video_standard) {
  struct row {
    i32 pal;
    u64 frame_us;
    const char* line;
  };
  const row rows[] = {{0, 16683, "[FPS] game: 59.9 fps (1.00x) | frames: 61\n"},
                      {1, 20000, "[FPS] game: 50.0 fps (1.00x) | frames: 51\n"},
                      {0, 20000, "[FPS] game: 50.0 fps (0.83x) | frames: 51\n"},
                      {1, 10000, "[FPS] game: 100.0 fps (2.00x) | frames: 101\n"}};
  for (const row& r : rows) {
    // Run again for each row so that the frame count, the clock and the readout's window start
    // afresh; otherwise the "frames:" total would carry over from the row before.
    SetUp();
    captured_streams c;
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    video_is_pal = r.pal;
    while (c.err_text().empty() && host_frame_count < 1000) frame(r.frame_us);
    EXPECT_EQ(c.err_text(), r.line) << r.pal << " " << r.frame_us;
  }
}

// With the host's clock and real pacing each line reads the rate the frames
// really came at: the test times every step itself, so each line's value
// lies between the rates of the widest and the narrowest span its window can
// be (what a busy machine does to the pacing moves both alike), and no line
// reads faster than the console's rate.
TEST_F(frame_telemetry, fps_line_after_120_paced_frames_reads_the_paced_rate) {
  frame_telemetry_set_clock(nullptr);  // the host's clock: real pacing
  frame_telemetry_reset();
  captured_streams c;
  setenv("PSX_FPS_TELEMETRY", "1", 1);
  frame_deadline deadline{};
  const u64 freq = telemetry_counter_frequency();
  struct step_time {
    u64 frame, before, after;  // host frame and the counter around the step
  };
  std::vector<step_time> steps;
  std::vector<size_t> line_steps;  // the step that printed each line
  for (int i = 0; i <= 120; ++i) {
    ++host_frame_count;
    // A step that printed is recognised by the growth of the text. Reading the file stays outside
    // the two counter readings, so it does not widen the measured step.
    const size_t had = c.err_text().size();
    const u64 before = telemetry_counter_now();
    frame_telemetry_step();
    const u64 after = telemetry_counter_now();
    steps.push_back({host_frame_count, before, after});
    if (c.err_text().size() != had) line_steps.push_back(steps.size() - 1);
    pace_to_deadline(&deadline, FRAME_PERIOD_NTSC_MS);
  }
  const std::vector<double> fps = fps_values(c.err_text());
  ASSERT_FALSE(fps.empty()) << c.err_text();
  // line_steps is indexed by line number below, so each line must have exactly one step.
  ASSERT_EQ(fps.size(), line_steps.size()) << c.err_text();
  size_t from = 0;  // the first step starts the readout's window
  for (size_t k = 0; k < fps.size(); ++k) {
    const step_time& a = steps[from];
    const step_time& b = steps[line_steps[k]];
    const double frames = static_cast<double>(b.frame - a.frame);
    // The telemetry reads the clock somewhere inside each step. The widest span runs from before
    // the first step to after the last, the narrowest from after the first to before the last.
    const double widest = static_cast<double>(b.after - a.before) / static_cast<double>(freq);
    const double narrowest = static_cast<double>(b.before - a.after) / static_cast<double>(freq);
    // The 0.05 allows for the printed value being rounded to one decimal.
    EXPECT_GE(fps[k], frames / widest - 0.05) << c.err_text();
    EXPECT_LE(fps[k], frames / narrowest + 0.05) << c.err_text();
    EXPECT_LE(fps[k], 59.94 * 1.03) << "the pacer never runs ahead\n" << c.err_text();
    // The step that printed this line also starts the window of the next one.
    from = line_steps[k];
  }
  EXPECT_NE(c.err_text().find("x) | frames: "), std::string::npos);
}

TEST_F(frame_telemetry, fps_toggle_flips_the_readout_and_restarts_it) {
  captured_streams c;
  EXPECT_FALSE(fps_readout_enabled());
  fps_readout_toggle();
  EXPECT_TRUE(fps_readout_enabled());
  // 70 steps span about 1.15 seconds: enough for the line at step 61, too few for a second one at
  // step 121.
  for (int i = 0; i < 70; ++i) frame(16683);
  EXPECT_EQ(fps_values(c.err_text()).size(), 1u);
  fps_readout_toggle();
  EXPECT_FALSE(fps_readout_enabled());
  for (int i = 0; i < 200; ++i) frame(16683);
  EXPECT_EQ(fps_values(c.err_text()).size(), 1u);
}

TEST_F(frame_telemetry, fps_readout_titles_the_window_and_the_toggle_restores_it) {
  // SDL picks its video driver during initialisation, so this must be set first.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(host_sdl_init_video(false)) << host_sdl_error();
  host_window* w = host_window_create("tarnwick", 320, 240, HOST_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << host_sdl_error();
  window_attach(w, nullptr);
  // SetUp turns headless on; the title is checked with it off.
  frame_settings.headless = false;
  frame_blend = frame_blend_settings{};
  captured_streams c;
  setenv("PSX_FPS_TELEMETRY", "1", 1);
  // The line and the title come at step 61, where 59.94 is shown as a whole 60. The 61 steps
  // further down reach step 121, where the second window ends and the title gains the display
  // rate.
  for (int i = 0; i < 62; ++i) frame(16683);
  EXPECT_STREQ(host_window_title(w), "tarnwick  [Game 60 fps 1.00x]");
  // Interpolated presentation with OpenGL shows the display rate too.
  frame_blend.mode = 1;
  frame_blend.rate = 120;
  // Only the flag is raised, no renderer is created here, so it is lowered again before the window
  // goes away.
  gl_renderer_created = true;
  for (int i = 0; i < 61; ++i) frame(16683);
  EXPECT_STREQ(host_window_title(w), "tarnwick  [Game 60 fps 1.00x | Display 120 fps]");
  gl_renderer_created = false;
  frame_blend = frame_blend_settings{};
  fps_readout_toggle();  // off: the base title comes back
  EXPECT_STREQ(host_window_title(w), "tarnwick");
  EXPECT_EQ(fps_values(c.err_text()).size(), 2u);
  // The icon goes on a real window without complaint.
  const std::vector<u8> rgba(16 * 16 * 4, 0x80);
  EXPECT_TRUE(host_window_set_icon_rgba(w, rgba.data(), 16, 16)) << host_sdl_error();
  EXPECT_FALSE(host_window_set_icon_rgba(w, rgba.data(), 0, 16));
  // The window is detached before it is destroyed, so that no pointer to it is left behind.
  window_attach(nullptr, nullptr);
  host_window_destroy(w);
  host_sdl_quit();
}

TEST(frame_telemetry_gaps, p95_is_the_element_of_the_sorted_gaps) {
  EXPECT_EQ(present_gap_p95(nullptr, 0), 0u);
  const u32 one[] = {33};
  EXPECT_EQ(present_gap_p95(one, 1), 33u);
  u32 twenty[20];
  for (u32 i = 0; i < 20; ++i) twenty[i] = 20 - i;  // 20..1, unsorted
  EXPECT_EQ(present_gap_p95(twenty, 20), 19u);       // element 18 of 1..20
  u32 hundred[100];
  // 37 and 100 share no factor, so this yields each of 0..99 once, in mixed order.
  for (u32 i = 0; i < 100; ++i) hundred[i] = (i * 37) % 100;
  EXPECT_EQ(present_gap_p95(hundred, 100), 94u);  // element 94 of 0..99
}

// Of 700 samples the ring keeps numbers 189 to 700, that is frames 24192 to 89600 at a stride of
// 128. stack_ring_count goes on counting to 700, while the JSON's count stops at the 512 it holds.
TEST_F(frame_telemetry, stack_history_keeps_the_last_512_samples) {
  for (u32 k = 1; k <= 700; ++k) {
    host_frame_count = static_cast<u64>(k) * STACK_SAMPLE_STRIDE;
    stack_depth_sample();
    host_frame_count += 1;  // frames off the stride add no sample
    stack_depth_sample();
  }
  EXPECT_EQ(stack_ring_count, 700u);
  EXPECT_GT(stack_max_kb, 0u);
  std::vector<char> buf(64 * 1024);
  const int len = stack_history_json(buf.data(), buf.size());
  const std::string text(buf.data());
  EXPECT_EQ(static_cast<size_t>(len), text.size());
  char head[160];
  // The "now" entry carries frame 89601: a call off the stride still refreshes stack_now although
  // it adds no sample.
  std::snprintf(head, sizeof head, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":128,\"count\":512,\"samples\":[{\"f\":%u,",
                700u * 128 + 1, stack_now.kb, stack_max_kb, 189u * 128);
  EXPECT_EQ(text.rfind(head, 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("{\"f\":89600,"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "]}");
  size_t samples = 0;
  // The search starts at 10 to pass over the "now" object, whose own {"f": stands at position 7.
  for (size_t at = text.find("{\"f\":", 10); at != std::string::npos; at = text.find("{\"f\":", at + 1)) ++samples;
  EXPECT_EQ(samples, 512u);
}

// With 100 bytes the head fits but no sample does, and the text is still closed and its length
// returned. With 40 bytes the head itself is cut to 39 characters and a terminator, and the result
// exceeds the buffer. Callers must compare the result with the size before using it as a text
// length.
TEST_F(frame_telemetry, stack_history_in_a_small_buffer_stops_early) {
  for (u32 k = 1; k <= 20; ++k) {
    host_frame_count = static_cast<u64>(k) * STACK_SAMPLE_STRIDE;
    stack_depth_sample();
  }
  char full[4096];
  const int full_len = stack_history_json(full, sizeof full);
  char small[100];
  const int len = stack_history_json(small, sizeof small);
  const std::string text(small);
  EXPECT_EQ(text.substr(text.size() - 2), "]}");  // closed where it fits
  EXPECT_EQ(text.find("{\"f\":128,"), std::string::npos);  // no sample: the head is past size - 48
  EXPECT_EQ(static_cast<size_t>(len), text.size());
  EXPECT_LT(len, full_len);
  char tiny[40];
  const int tiny_len = stack_history_json(tiny, sizeof tiny);
  EXPECT_GT(tiny_len, 40);  // the length the formatting produced
  EXPECT_EQ(std::strlen(tiny), 39u);
  // A null buffer of size 0 is accepted and still yields a length.
  EXPECT_GT(stack_history_json(nullptr, 0), 0);
}

TEST(frame_telemetry_scopes, nested_scopes_name_their_parent_and_overlap) {
  timing_ring* ring = launch_timing_ring();
  // The ring is shared by the whole process and may already hold records, so entries are addressed
  // relative to this count.
  const u64 before = launch_timing_count(ring);
  timing_scope outer, inner;
  timing_scope_begin(&outer, ring, 3);
  timing_scope_begin(&inner, ring, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Fields filled in between begin and end are part of the record that end stores.
  inner.record.ok = 1;
  std::snprintf(inner.record.package, sizeof inner.record.package, "%s", "mods");
  timing_scope_end(&inner);
  timing_scope_end(&outer);
  // A scope on another thread has no parent.
  timing_scope other;
  // Joined at once, so the third record is in the ring before the count is read.
  std::thread([&] {
    timing_scope_begin(&other, ring, 5);
    timing_scope_end(&other);
  }).join();
  ASSERT_EQ(launch_timing_count(ring), before + 3);
  u64 seq = 0;
  timing_record r{};
  // Records are stored when a scope ends, so the inner one comes first and its parent second.
  // Indexes start at 0 and sequence numbers at 1, hence before + 1.
  ASSERT_TRUE(launch_timing_entry(ring, before, &seq, &r));
  EXPECT_EQ(seq, before + 1);
  EXPECT_EQ(r.scope_id, inner.record.scope_id);
  EXPECT_EQ(r.parent_id, outer.record.scope_id);
  EXPECT_EQ(r.stage, 4u);
  EXPECT_EQ(r.ok, 1u);
  EXPECT_STREQ(r.package, "mods");
  EXPECT_GE(r.duration_us, 2000u);
  timing_record o{};
  ASSERT_TRUE(launch_timing_entry(ring, before + 1, &seq, &o));
  EXPECT_EQ(o.parent_id, 0u);
  EXPECT_EQ(o.ok, 0u);
  // The outer scope began no later and ended after the inner one, so it must cover it in full.
  EXPECT_GE(o.duration_us, r.duration_us);
  EXPECT_LE(o.start_us, r.start_us);
  ASSERT_TRUE(launch_timing_entry(ring, before + 2, &seq, &r));
  EXPECT_EQ(r.parent_id, 0u);
  EXPECT_EQ(r.stage, 5u);
  EXPECT_FALSE(launch_timing_entry(ring, before + 3, &seq, &r));
}

TEST(frame_telemetry_scopes, ring_keeps_the_last_256_records) {
  timing_ring* ring = launch_timing_ring();
  for (int i = 0; i < 300; ++i) {
    timing_scope s;
    timing_scope_begin(&s, ring, 1);
    timing_scope_end(&s);
  }
  const u64 total = launch_timing_count(ring);
  u64 seq = 0;
  timing_record r{};
  // The oldest entry still held. With a total of 303, for example, indexes 47 to 302 can be read
  // and 46 has been overwritten.
  EXPECT_TRUE(launch_timing_entry(ring, total - 256, &seq, &r));
  EXPECT_EQ(seq, total - 255);
  EXPECT_FALSE(launch_timing_entry(ring, total - 257, &seq, &r));
  EXPECT_TRUE(launch_timing_entry(ring, total - 1, &seq, &r));
  EXPECT_EQ(seq, total);
}

}  // namespace
