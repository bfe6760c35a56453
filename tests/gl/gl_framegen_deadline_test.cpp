// The deadline work of frame generation: one in-between frame per due
// time, the due time kept in phase or resynchronised, the end of a plan by
// its fraction, by the last frame or by new guest work, and the counters
// each ending leaves.
#include "gl/framegen/gl_framegen_deadline.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gl/present/present_shot_handoff.h"
#include "gl/gl_api.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/present/gl_present_slots.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/gl_startup.h"
#include "platform/host_sdl.h"
#include "gl/framegen/framegen_control.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_shots.h"
#include "slow_shot_screen.h"
#include "tests/support/scratch_dir.h"

namespace {

struct fake {
  u64 waits = 7, in_flight = 0;
  bool forced = false, enabled = true;
  int pauses = 0, resumes = 0, flushes = 0;
  std::string order;          // 'g' an in-between frame presented, 'r' the held real frame
  std::vector<double> drawn;  // fractions presented
  std::vector<i32> lowered;   // ceiling lowered below these counts
};
fake f;

fg_deadline_services services() {
  return {[] { return f.waits; },
          [] { return f.in_flight; },
          [] { return f.forced; },
          [] { ++f.pauses; },
          [] { ++f.resumes; },
          [](const fg_planner*, double x) {
            f.drawn.push_back(x);
            f.order += 'g';
            return 1;
          },
          [](fg_planner*) {
            ++f.flushes;
            f.order += 'r';
          },
          [](i32 n, u64) { f.lowered.push_back(n); },
          [] { return f.enabled; }};
}

constexpr u64 ms = 1000000ull;
constexpr u64 base = 1000 * ms;

// A plan of n frames at base with the given period and interval (ms).
fg_planner plan(i32 n, double period_ms, double interval_ms) {
  f = fake{};
  fg_planner p;
  fg_planner_init(&p);
  fg_plan_start(&p, n, base, static_cast<u64>(period_ms * ms), static_cast<u64>(interval_ms * ms),
                f.waits);
  return p;
}

TEST(FramegenDeadline, NoPlanNoDeadline) {
  fg_planner p;
  fg_planner_init(&p);
  fg_deadline_counters c{};
  f = fake{};
  EXPECT_EQ(fg_deadline_step(&p, &c, services(), base), 0u);
  EXPECT_EQ(f.flushes, 0);
}

TEST(FramegenDeadline, ThirtyOnSixtyShowsOneFrameHalfWayAndEnds) {
  // 30 fps guest on a 59.94 Hz display: period 2 / 59.94 s, one frame.
  const double period = 2000.0 / 59.94, interval = 1000.0 / 59.94;
  fg_planner p = plan(1, period, interval);
  fg_deadline_counters c{};
  const u64 due = fg_deadline_step(&p, &c, services(), base);
  ASSERT_EQ(f.drawn.size(), 1u);
  EXPECT_NEAR(f.drawn[0], 0.5, 1e-6);
  EXPECT_EQ(due, base + p.interval_ns);
  EXPECT_EQ(c.generated, 1u);
  EXPECT_EQ(f.pauses, 1);
  EXPECT_EQ(f.resumes, 1) << "the guest frame's timing resumes at once";
  // A call before the due time returns the due time and presents nothing.
  EXPECT_EQ(fg_deadline_step(&p, &c, services(), base + 10 * ms), due);
  EXPECT_EQ(f.drawn.size(), 1u);
  // At the due time every planned frame is shown: the plan ends.
  EXPECT_EQ(fg_deadline_step(&p, &c, services(), due), 0u);
  EXPECT_EQ(p.plan_pending, 0);
  EXPECT_EQ(f.flushes, 1);
  EXPECT_EQ(c.flushed, 0u) << "nothing was left unshown";
}

// The real frame is held while the in-between frames before it are shown:
// every way a plan ends presents it once, after them.
TEST(FramegenDeadline, TheHeldRealFrameFollowsTheInBetweenFrames) {
  struct row {
    const char* name;
    i32 planned;
    i32 shown_before;  // in-between frames shown before the end
    int end;           // 0 all shown, 1 guest work, 2 switched off, 3 the fraction
    const char* order;
  };
  for (const row r : {row{"all shown", 3, 3, 0, "gggr"}, row{"guest work", 3, 1, 1, "gr"},
                      row{"switched off", 3, 2, 2, "ggr"}, row{"switched off first", 2, 0, 2, "r"},
                      row{"fraction", 3, 0, 3, "r"}}) {
    fg_planner p = plan(r.planned, 100.0, 25.0);
    fg_deadline_counters c{};
    u64 t = base;
    for (i32 k = 0; k < r.shown_before; ++k) t = fg_deadline_step(&p, &c, services(), t);
    if (r.end == 1) f.in_flight = 1;
    if (r.end == 2) f.enabled = false;
    if (r.end == 3) t = base + 74 * ms;  // x = (74 + 25) / 100 >= 0.985
    EXPECT_EQ(fg_deadline_step(&p, &c, services(), t), 0u) << r.name;
    EXPECT_EQ(p.plan_pending, 0) << r.name;
    EXPECT_EQ(f.order, r.order) << r.name;
    EXPECT_EQ(c.flushed, r.shown_before < r.planned ? 1u : 0u) << r.name;
    // An ended plan presents nothing more.
    EXPECT_EQ(fg_deadline_step(&p, &c, services(), t + 100 * ms), 0u) << r.name;
    EXPECT_EQ(f.order, r.order) << r.name;
  }
}

TEST(FramegenDeadline, AFractionOf0985EndsThePlan) {
  struct row {
    double late_ms;  // elapsed since the base at the first call
    bool presents;
  };
  // x = (elapsed + 50) / 100.
  for (const row r : {row{48.4, true}, row{48.5, false}, row{60.0, false}, row{0.0, true}}) {
    fg_planner p = plan(3, 100.0, 50.0);
    fg_deadline_counters c{};
    const u64 t = base + static_cast<u64>(r.late_ms * ms);
    const u64 next = fg_deadline_step(&p, &c, services(), t);
    EXPECT_EQ(f.drawn.size(), r.presents ? 1u : 0u) << r.late_ms;
    EXPECT_EQ(p.plan_pending, r.presents ? 1 : 0) << r.late_ms;
    EXPECT_EQ(next == 0, !r.presents) << r.late_ms;
    EXPECT_EQ(c.end_phase, r.presents ? 0u : 1u) << r.late_ms;
    EXPECT_EQ(c.flushed, r.presents ? 0u : 1u) << r.late_ms;
  }
}

TEST(FramegenDeadline, TheDueTimeKeepsPhaseOrResynchronises) {
  struct row {
    double call_ms;  // call time after the due time
    double next_ms;  // expected next due time after the base
  };
  // Due at base; interval 20: in phase below half an interval, else now + 20.
  for (const row r : {row{0.0, 20.0}, row{9.9, 20.0}, row{10.0, 30.0}, row{15.0, 35.0}}) {
    fg_planner p = plan(4, 100.0, 20.0);
    fg_deadline_counters c{};
    const u64 next = fg_deadline_step(&p, &c, services(), base + static_cast<u64>(r.call_ms * ms));
    EXPECT_EQ(next, base + static_cast<u64>(r.next_ms * ms)) << r.call_ms;
  }
}

TEST(FramegenDeadline, GuestWorkEndsThePlanAndIsCounted) {
  struct row {
    u64 in_flight, waits;  // at the call (the plan was made with waits 7)
    bool forced;
    bool continues;
    u64 end_ahead, end_bp;
  };
  for (const row r : {row{1, 7, false, false, 1, 0}, row{0, 8, false, false, 0, 1},
                      row{3, 9, true, true, 0, 0}, row{0, 7, false, true, 0, 0}}) {
    fg_planner p = plan(2, 100.0, 33.0);
    fg_deadline_counters c{};
    f.in_flight = r.in_flight;
    f.waits = r.waits;
    f.forced = r.forced;
    const u64 next = fg_deadline_step(&p, &c, services(), base);
    EXPECT_EQ(next != 0, r.continues) << r.in_flight << " " << r.waits;
    EXPECT_EQ(f.drawn.size(), r.continues ? 1u : 0u);
    EXPECT_EQ(c.end_ahead, r.end_ahead);
    EXPECT_EQ(c.end_bp, r.end_bp);
    EXPECT_EQ(c.flushed, r.continues ? 0u : 1u);
    if (!r.continues) {
      EXPECT_EQ(f.flushes, 1) << "the pending image is presented";
      EXPECT_EQ(p.producer_waits_at_plan, r.waits);
    }
  }
}

TEST(FramegenDeadline, FallingBehindLowersTheCeiling) {
  fg_planner p = plan(3, 100.0, 25.0);
  fg_deadline_counters c{};
  ASSERT_NE(fg_deadline_step(&p, &c, services(), base), 0u);
  ASSERT_EQ(c.generated, 1u);
  f.in_flight = 2;  // two guest frames queued, the producer never waited
  EXPECT_EQ(fg_deadline_step(&p, &c, services(), base + 25 * ms), 0u);
  EXPECT_EQ(c.trips_behind, 1u);
  ASSERT_EQ(f.lowered.size(), 1u);
  EXPECT_EQ(f.lowered[0], 3);
  // Long after the last generated frame the same backlog is no trip.
  p = plan(3, 100.0, 25.0);
  c = fg_deadline_counters{};
  c.any_generated = 1;
  c.last_generated_ns = base - 600 * ms;
  f.in_flight = 2;
  fg_deadline_step(&p, &c, services(), base);
  EXPECT_EQ(c.trips_behind, 0u);
  EXPECT_EQ(c.end_ahead, 1u);
}

// A window with the renderer (under an X server) whose VRAM shows
// (0, 0, 320, 240) with rows 0..119 red and the rest blue, as the frame of
// capture slots 0 and 1 (older and newer), frame generation switched on.
class WindowedPlan {
 public:
  bool open(std::string* why) {
    if (!host_sdl_init_video(false)) return *why = host_sdl_error(), false;
    window_ = host_window_create("in-between frame", 320, 240, HOST_WINDOW_OPENGL);
    if (window_ == nullptr) return *why = host_sdl_error(), false;
    ::testing::internal::CaptureStdout();
    const int made = gl_renderer_create(window_);
    *why = ::testing::internal::GetCapturedStdout();
    if (made != 1 || !host_window_size_in_pixels(window_, &ww, &wh)) return false;
    gl_exec_reset();  // no frame timing left from an earlier context
    const i32 s = gl_rs.hr_scale > 0 ? gl_rs.hr_scale : 1;
    glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 320 * s, 120 * s);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 120 * s, 320 * s, 120 * s);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < 2; ++i) {
      gl_capture_slot& slot = gl_capture.slots[i];
      slot.valid = 1;
      slot.display_x = slot.display_y = 0;
      slot.display_w = 320;
      slot.display_h = 240;
      slot.effective_scale = 1;
      gl_framegen_note_closed_slot(i);
    }
    fg_planner_init(&gl_exec_planner);
    gl_deadline_counters = fg_deadline_counters{};
    framegen.enabled.store(1);
    return true;
  }
  ~WindowedPlan() {
    framegen.enabled.store(0);
    framegen.forced.store(0);
    for (int i = 0; i < 2; ++i) gl_framegen_note_closed_slot(-1);
    fg_planner_init(&gl_exec_planner);
    gl_deadline_counters = fg_deadline_counters{};
    gl_capture_reset();
    if (gl_rs.context != nullptr) gl_exec_reset();
    if (gl_rs.context != nullptr) gl_renderer_teardown();
    if (window_ != nullptr) host_window_destroy(window_);
    host_sdl_quit();
  }
  // The presented picture at a window row from the top (Mesa's software
  // swap keeps the back buffer, which then holds it).
  std::array<u8, 4> shown(i32 row) const {
    std::array<u8, 4> px{};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(ww / 2, wh - 1 - row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  i32 ww = 0, wh = 0;

 private:
  host_window* window_ = nullptr;
};

bool is_colour(const std::array<u8, 4>& px, u8 r, u8 g, u8 b) { return px[0] == r && px[1] == g && px[2] == b; }

// In a window: the in-between frame of a still picture shows the picture
// of both real frames, upright and fitted.
TEST(DeadlineWindowed, TheInBetweenFrameLiesBetweenItsNeighbours) {
  // ctest runs this case only under the X server xvfb-run starts for it.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
  WindowedPlan w;
  std::string why;
  ASSERT_TRUE(w.open(&why)) << why;
  const u64 t = host_now_ns();
  fg_plan_start(&gl_exec_planner, 1, t, 33366700, 16683350, render_ring_producer_waits());
  u64 before = 0;
  framegen_counters_get(&before, nullptr);
  const u64 next = present_deadline_callback(0, t);
  u64 after = 0;
  framegen_counters_get(&after, nullptr);
  const std::array<u8, 4> top = w.shown(1), bottom = w.shown(w.wh - 2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(next, t + 16683350) << "the next one is due an interval later";
  EXPECT_EQ(after, before + 1) << "one generated frame was presented";
  EXPECT_TRUE(is_colour(top, 255, 0, 0)) << "VRAM row 0 is the window's top row";
  EXPECT_TRUE(is_colour(bottom, 0, 0, 255));
}

// The real frame a plan starts with (here all green) is held back: the
// window shows the in-between frames first and the real frame when the
// plan ends, each present one swap. Every end of the plan shows it.
enum held_plan_end { ALL_SHOWN, SWITCHED_OFF, OFF_AT_A_DISPLAY_FRAME, CONTEXT_RELEASED, TEARDOWN };

// One plan of the test below, ended one way. On a loaded host the held
// frame's own present can take a whole guest frame; the plan then ends at
// its first deadline (by phase) before any in-between frame, which is
// right, but not the case this checks: *ended_early says so.
void run_held_plan(held_plan_end end, bool* ended_early) {
  *ended_early = false;
  {
    WindowedPlan w;
    std::string why;
    ASSERT_TRUE(w.open(&why)) << why;
    framegen.forced.store(1);  // a plan without a camera solve
    static u8 record[80] = {};
    const u64 swaps = gl_swap_timing_get().ends;
    const gl_present_hold& h = gl_capture.hold;
    const u64 presents = h.presents;
    const int planned = gl_framegen_plan_display_frame(31, record, sizeof record, false, [](i32, const u8*, u32) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDisable(GL_SCISSOR_TEST);
      glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      gl_swap_buffers();
      return 1;
    });
    ASSERT_EQ(planned, 1) << end;
    if (gl_deadline_counters.end_phase != 0) {
      *ended_early = true;
      return;
    }
    // The first in-between frame was shown at once; the real one waits
    // (its end of frame did not reach the window).
    EXPECT_EQ(gl_swap_timing_get().ends, swaps) << end;
    EXPECT_EQ(h.pending, 1) << end;
    EXPECT_EQ(h.held_slots[0], 0);
    EXPECT_EQ(h.held_slots[1], 1);
    EXPECT_TRUE(is_colour(w.shown(1), 255, 0, 0)) << end;
    EXPECT_EQ(gl_deadline_counters.generated, 1u) << end;
    if (end == ALL_SHOWN) {
      u64 next = gl_exec_planner.next_due_ns;
      for (int k = 0; k < 20 && next != 0; ++k) next = present_deadline_callback(0, next);
      EXPECT_EQ(next, 0u);
    } else if (end == SWITCHED_OFF) {
      framegen.enabled.store(0);
      EXPECT_EQ(present_deadline_callback(0, gl_exec_planner.next_due_ns), 0u);
    } else if (end == OFF_AT_A_DISPLAY_FRAME) {
      // The next display frame of a run with generation switched off.
      framegen.enabled.store(0);
      const gl_exec_services saved = gl_exec_svc;
      gl_exec_svc.present_display_frame = [](i32, const u8*, u32) { return 1; };
      alignas(16) u8 payload[GL_DISPLAY_FRAME_HEADER] = {};
      const render_ring_record head{static_cast<u32>(render_ring_record_size(sizeof payload)),
                                    static_cast<i16>(GL_RECORD_DISPLAY_FRAME), 0, sizeof payload, 0};
      render_thread_execute(0, &head, payload);
      gl_exec_svc = saved;
    } else if (end == CONTEXT_RELEASED) {
      framegen.enabled.store(0);  // also after generation was switched off
      gl_exec_context_released();
    } else {
      const u64 generated = gl_deadline_counters.generated;
      gl_renderer_teardown();  // shows it before the objects go
      EXPECT_EQ(h.presents, presents + 1) << end;
      EXPECT_EQ(gl_swap_timing_get().ends, swaps + 1) << end;
      EXPECT_GE(generated, 1u);
      return;
    }
    const u64 generated = gl_deadline_counters.generated;
    EXPECT_EQ(gl_exec_planner.plan_pending, 0) << end;
    EXPECT_EQ(h.pending, 0) << end;
    EXPECT_EQ(h.held, 0) << end;
    EXPECT_EQ(h.presents, presents + 1) << end;
    EXPECT_EQ(gl_swap_timing_get().ends, swaps + 1) << end;
    EXPECT_GE(generated, 1u);
    EXPECT_TRUE(is_colour(w.shown(1), 0, 255, 0)) << end;
    EXPECT_TRUE(is_colour(w.shown(w.wh - 2), 0, 255, 0)) << end;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << end;
  }
}

TEST(DeadlineWindowed, ThePlansRealFrameIsShownAfterItsInBetweenFrames) {
  // ctest runs this case only under the X server xvfb-run starts for it.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
  for (const held_plan_end end : {ALL_SHOWN, SWITCHED_OFF, OFF_AT_A_DISPLAY_FRAME, CONTEXT_RELEASED, TEARDOWN}) {
    bool early = true;
    for (int attempt = 0; attempt < 5 && early; ++attempt) {
      run_held_plan(end, &early);
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (early) GTEST_SKIP() << "the host took a whole guest frame to present the held frame, five times in a row";
  }
}

// A present shot taken of an in-between frame (here a read-back that
// takes 150 ms) is the shot's work, not the frame's: the frame's cost
// sample is its own CPU time, taken at once (its timer query holds the
// read-back and is not used).
TEST(DeadlineWindowed, AShotOfAnInBetweenFrameIsNotItsCost) {
  // ctest runs this case only under the X server xvfb-run starts for it.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run it through ctest, which starts one";
  WindowedPlan w;
  std::string why;
  ASSERT_TRUE(w.open(&why)) << why;
  tw_test::scratch_dir scratch{"deadline_shot"};
  present_shots_reset();
  present_shot_set_folder((scratch.path() / "screenshots").string());
  slow_shot_screen::width = w.ww;
  slow_shot_screen::height = w.wh;
  slow_shot_screen::read_ms = 150;
  present_set_backend(&slow_shot_screen::backend);
  ASSERT_TRUE(present_shot_request("between.png"));
  u64 samples = 0, total = 0;
  framegen_timing_read(nullptr, &samples, &total);
  const u64 t = host_now_ns();
  fg_plan_start(&gl_exec_planner, 1, t, 33366700, 16683350, render_ring_producer_waits());
  const u64 call_start = host_now_ns();
  present_deadline_callback(0, t);
  // The whole call holds the shot's 150 ms and the frame's own work, which
  // on a busy machine may take longer than the shot: the sample is checked
  // against what the call took less the shot, not against a fixed time.
  const u64 call_ns = host_now_ns() - call_start;
  u64 samples_after = 0, total_after = 0;
  framegen_timing_read(nullptr, &samples_after, &total_after);
  present_set_backend(nullptr);
  present_shot_set_folder("screenshots");
  present_shots_reset();
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "screenshots" / "between.png"));
  EXPECT_EQ(gl_deadline_counters.generated, 1u);
  ASSERT_EQ(samples_after, samples + 1) << "the frame's sample is taken when it is shown";
  ASSERT_GE(call_ns, 150000000u) << "the shot's read-back took its 150 ms";
  EXPECT_LE(total_after - total, call_ns - 150000000u) << "without the shot's 150 ms";
  EXPECT_LE(framegen_stats.gen_cpu_ms.load(), static_cast<double>(call_ns - 150000000u) / 1e6);
  EXPECT_EQ(framegen_stats.gen_gpu_ms.load(), 0.0);
}

// The refusals a flip brings before planning, through the planner's entry
// with two matching captured frames (no plan follows: nothing fits).
class PlanRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    fg_planner_init(&gl_exec_planner);
    gl_deadline_counters = fg_deadline_counters{};
    for (int i = 0; i < 2; ++i) {
      gl_capture_slot& slot = gl_capture.slots[i];
      slot.valid = 1;
      slot.display_x = 0;
      slot.display_y = i * 256;
      slot.display_w = 320;
      slot.display_h = 240;
      slot.effective_scale = 1;
      gl_framegen_note_closed_slot(i);
    }
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) gl_framegen_note_closed_slot(-1);
    fg_planner_init(&gl_exec_planner);
    gl_deadline_counters = fg_deadline_counters{};
    framegen.late.store(0);
    framegen.hold_reason.store(nullptr);
    gl_capture_reset();
  }
  // A present of 320x240 at (0, y), by default the newer frame's buffer,
  // linear and fitted to 4:3.
  static int plan(bool stale, u32 y = 256) {
    static u8 record[80] = {};
    const u32 words[6] = {0, y, 320, 240, 1, 1};
    std::memcpy(record + 11 * 4, words, sizeof words);
    return gl_framegen_plan_display_frame(31, record, sizeof record, stale, [](i32, const u8*, u32) { return 1; });
  }
  static void generating() {
    gl_deadline_counters.any_generated = 1;
    gl_deadline_counters.last_generated_ns = host_now_ns();
  }
};

TEST_F(PlanRefusals, APresentOfAnotherBufferThanTheNewerFramesHasNoPlan) {
  framegen.forced.store(1);  // else a plan would follow even without a solve
  const gl_capture_slot& newer = gl_capture.slots[1];
  EXPECT_EQ(plan(false, 0), 0);
  EXPECT_STREQ(framegen_stats.noplan_why.load(), "newer list is another buffer");
  EXPECT_EQ(newer.present_words[0], 0) << "nothing recorded";
  EXPECT_EQ(newer.present_words[1], 0);
  framegen.forced.store(0);
  plan(false);
  EXPECT_STREQ(framegen_stats.noplan_why.load(), "");
  EXPECT_EQ(newer.wide_present, 0);
  EXPECT_EQ(newer.present_words[0], 1) << "its present's linear flag";
  EXPECT_EQ(newer.present_words[1], 1) << "and its 4:3 fit";
}

TEST_F(PlanRefusals, ALateGuestWhileNotGeneratingIsIgnored) {
  framegen.late.store(1);
  EXPECT_EQ(plan(false), 0);
  EXPECT_EQ(framegen.late.load(), 0) << "the report is taken";
  EXPECT_EQ(gl_exec_planner.ignored_late, 1u);
}

TEST_F(PlanRefusals, ALateGuestWhileGeneratingTripsTheBreaker) {
  generating();
  const u32 trips = framegen_stats.trips_late.load();
  framegen.late.store(1);
  plan(false);
  EXPECT_EQ(framegen_stats.trips_late.load(), trips + 1);
  EXPECT_EQ(gl_exec_planner.ignored_late, 0u);
}

TEST_F(PlanRefusals, AHoldReasonBecomesTheLastHold) {
  static const char* const reason = "dynres stepped down";
  framegen.hold_reason.store(reason);
  plan(false);
  EXPECT_EQ(framegen_stats.last_hold.load(), reason);
  EXPECT_EQ(framegen.hold_reason.load(), nullptr);
}

TEST_F(PlanRefusals, FallingBehindWhileGeneratingCountsAndIsStale) {
  plan(true);
  EXPECT_EQ(gl_deadline_counters.trips_behind, 0u) << "not generating: the stale rule alone";
  generating();
  const u64 stale_before = gl_exec_planner.np[FG_NP_STALE];
  plan(true);
  EXPECT_EQ(gl_deadline_counters.trips_behind, 1u);
  EXPECT_EQ(gl_exec_planner.np[FG_NP_STALE], stale_before + 1) << "no frames are planned on a stale frame";
}

}  // namespace
