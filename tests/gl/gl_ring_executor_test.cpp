// The ring executor with fake services, a fake clock and fake timer-query
// entry points (no OpenGL context): the capture set, the frame cost
// timing with and without GPU timers, interruptions and disturbed frames,
// the stale rule on a running ring, and the captured primitives with their
// sub-pixel positions and capture contexts. Also run under ThreadSanitizer
// in CI.
#include "gl/thread/gl_ring_executor.h"
#include "gl/framegen/framegen_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "gl/present/present_shot_handoff.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_direct.h"
#include "gl/thread/gl_frame_perf.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_records.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_shots.h"
#include "slow_shot_screen.h"
#include "tests/support/scratch_dir.h"

namespace {

// ---- fakes ----
u64 g_now = 0;
u64 fake_now() { return g_now; }
int g_framegen = 0;
int fake_framegen() { return g_framegen; }

struct fake_queries {
  int begun = 0, ended = 0;
  int active = 0;      // begun and not ended
  int available = 1;   // GL_QUERY_RESULT_AVAILABLE
  u64 result = 7000;   // every segment's result
} g_q;
void fake_gen(GLsizei n, GLuint* ids) {
  for (GLsizei i = 0; i < n; ++i) ids[i] = static_cast<GLuint>(100 + i);
}
void fake_begin(GLenum, GLuint) {
  ++g_q.begun;
  ++g_q.active;
}
void fake_end(GLenum) {
  ++g_q.ended;
  --g_q.active;
}
void fake_result_iv(GLuint, GLenum, GLint* v) { *v = g_q.available; }
void fake_result_u64(GLuint, GLenum, GLuint64* v) { *v = g_q.result; }

render_ring_record header(i32 kind, i32 arg, u32 length) {
  return render_ring_record{static_cast<u32>(render_ring_record_size(length)),
                            static_cast<i16>(kind), static_cast<i16>(arg), length, 0};
}

template <typename P>
void run(i32 kind, const P& payload, i32 arg = 0) {
  alignas(16) u8 buf[256] = {};
  std::memcpy(buf, &payload, sizeof(P));
  const render_ring_record h = header(kind, arg, sizeof(P));
  render_thread_execute(0, &h, buf);
}
void run_bytes(i32 kind, const u8* payload, u32 length) {
  const render_ring_record h = header(kind, 0, length);
  render_thread_execute(0, &h, payload);
}
void mark() { run(GL_REC_FRAME_MARK, gl_rec_word{0}); }

class RingExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<vram_image>();
    std::memset(image_.get(), 0, sizeof(vram_image));
    gl_direct_ops()->init(image_.get());
    gl_rs.gl_active = 0;
    saved_ = gl_exec_svc;
    gl_exec_svc.now_ns = fake_now;
    gl_exec_svc.framegen_enabled = fake_framegen;
    g_now = 1000;
    g_framegen = 0;
    g_q = fake_queries{};
    clear_timer_entry_points();
    gl_exec_reset();
    gl_note_threaded_mode(1);
  }
  void TearDown() override {
    gl_note_threaded_mode(0);
    clear_timer_entry_points();
    gl_exec_reset();
    gl_exec_svc = saved_;
  }
  static void clear_timer_entry_points() {
    glGenQueries = nullptr;
    glBeginQuery = nullptr;
    glEndQuery = nullptr;
    glGetQueryObjectui64v = nullptr;
    glGetQueryObjectiv = nullptr;
  }
  static void fake_timer_entry_points() {
    glGenQueries = fake_gen;
    glBeginQuery = fake_begin;
    glEndQuery = fake_end;
    glGetQueryObjectui64v = fake_result_u64;
    glGetQueryObjectiv = fake_result_iv;
  }
  render_cost_figures cost() {
    render_cost_figures c;
    render_cost_snapshot(&c);
    return c;
  }
  std::unique_ptr<vram_image> image_;
  gl_exec_services saved_;
};

TEST(RingExecutorSet, TheCaptureSetIsTheListedKinds) {
  const int listed[] = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                        20, 21, 23, 24, 25, 26, 27, 28, 33, 39, 41};
  u64 mask = 0;
  for (int k : listed) mask |= 1ull << k;
  EXPECT_EQ(mask, 0x2821fb3fefeull);
  EXPECT_EQ(GL_REC_CAPTURE_SET, mask);
}

TEST_F(RingExecutor, RecordsReachTheDirectOperations) {
  run(GL_REC_FILL, gl_rec_fill{2, 3, 4, 5, 0x7C1F});
  EXPECT_EQ(image_->px[3][2], 0x7C1F);
  EXPECT_EQ(image_->px[7][5], 0x7C1F);
  run(GL_REC_POKE, gl_rec_poke{9, 9, 0x1234});
  EXPECT_EQ(image_->px[9][9], 0x1234);
  alignas(16) u8 up[16 + 4] = {};
  const gl_rec_upload_head head{20, 21, 2, 1};
  std::memcpy(up, &head, sizeof head);
  const u16 px[2] = {0x0111, 0x0222};
  std::memcpy(up + 16, px, sizeof px);
  run_bytes(GL_REC_UPLOAD, up, sizeof up);
  EXPECT_EQ(image_->px[21][21], 0x0222);
  // A record shorter than its kind's payload is not run.
  run(GL_REC_FILL, gl_rec_word{1});
  EXPECT_EQ(image_->px[0][0], 0);
  // An upload record shorter than its pixels is not run.
  const gl_rec_upload_head big{40, 40, 64, 64};
  run(GL_REC_UPLOAD, big);
  EXPECT_EQ(image_->px[40][40], 0);
}

TEST_F(RingExecutor, TheArgSetsThePrimitiveStateForTheRecord) {
  // Class 1 + 4 x 2: widescreen, HUD class 2; the widescreen bit is cleared
  // after the record, the other two stay until the next record.
  run(GL_REC_FLAT_RECT, gl_rec_flat_rect{0, 0, 1, 1, 0}, 1 + 4 * 2);
  EXPECT_EQ(gl_exec_prim.widescreen, 0);
  EXPECT_EQ(gl_exec_prim.hud, 2);
  run(GL_REC_FLAT_RECT, gl_rec_flat_rect{0, 0, 1, 1, 0}, 3);
  EXPECT_EQ(gl_exec_prim.sprite_tag, 1);
  EXPECT_EQ(gl_exec_prim.hud, 0);
  run(GL_REC_PRESENT_STATE, gl_rec_present_state{1, 352, 1});
  EXPECT_EQ(gl_exec_prim.flat_backdrop, 1);
  EXPECT_EQ(gl_exec_prim.viewport_width, 352);
}

TEST_F(RingExecutor, AFrameMarkWithNoFrameOpenAndKind35DoNothing) {
  gl_note_threaded_mode(0);
  mark();
  run(GL_REC_UNUSED, gl_rec_word{0});
  mark();
  EXPECT_EQ(cost().frames, 0u);
  gl_note_threaded_mode(1);
  mark();  // still nothing open
  EXPECT_EQ(cost().frames, 0u);
}

TEST_F(RingExecutor, WithoutTimersAFrameCostsItsCpuTime) {
  run(GL_REC_UNUSED, gl_rec_word{0});  // opens the frame at 1000
  g_now = 5000;
  mark();
  render_cost_figures c = cost();
  EXPECT_EQ(c.frames, 1u);
  EXPECT_EQ(c.cost_ns, 4000u);
  EXPECT_EQ(c.cpu_ns, 4000u);
  EXPECT_EQ(c.gpu_frames, 0u);
  EXPECT_DOUBLE_EQ(c.cpu_avg_s, 4e-6);
  // The same counters reach frame generation's statistics, which the
  // render-cost controller reads.
  render_cost_counters published{};
  framegen_stats_snapshot(&published);
  EXPECT_EQ(published.frames, 1u);
  EXPECT_EQ(published.max_ns, 4000u);
  EXPECT_EQ(published.cpu_ns, 4000u);
  run(GL_REC_UNUSED, gl_rec_word{0});
  g_now += 14000;
  mark();
  c = cost();
  EXPECT_EQ(c.frames, 2u);
  EXPECT_DOUBLE_EQ(c.cpu_avg_s, 0.1 * 14e-6 + 0.9 * 4e-6);
}

TEST_F(RingExecutor, APauseIsLeftOutOfTheFrame) {
  run(GL_REC_UNUSED, gl_rec_word{0});
  g_now = 2000;
  gl_exec_frame_pause();
  g_now = 9000;  // 7000 ns drawing an in-between frame
  gl_exec_frame_resume();
  g_now = 10000;
  mark();
  EXPECT_EQ(cost().cpu_ns, 2000u);
}

TEST_F(RingExecutor, TimedFramesTakeTheLargerOfCpuAndGpuTime) {
  fake_timer_entry_points();
  run(GL_REC_UNUSED, gl_rec_word{0});
  EXPECT_EQ(g_q.begun, 1);
  g_now = 3000;  // CPU 2000 < GPU 7000
  mark();
  EXPECT_EQ(g_q.ended, 1);
  render_cost_figures c = cost();
  EXPECT_EQ(c.frames, 1u);
  EXPECT_EQ(c.gpu_frames, 1u);
  EXPECT_EQ(c.gpu_ns, 7000u);
  EXPECT_EQ(c.cost_ns, 7000u);
  EXPECT_EQ(c.cpu_ns, 2000u);
  // Three interruptions use all four segments; the GPU time is their sum.
  run(GL_REC_UNUSED, gl_rec_word{0});
  for (int i = 0; i < 3; ++i) {
    gl_exec_frame_pause();
    gl_exec_frame_resume();
  }
  mark();
  c = cost();
  EXPECT_EQ(c.frames, 2u);
  EXPECT_EQ(c.gpu_ns, 7000u + 4 * 7000u);
  EXPECT_EQ(c.disturbed, 0u);
  EXPECT_EQ(g_q.active, 0);
}

// A frame whose GPU time came back is one sample of the performance
// aggregates, with what it drew; a frame without a timer is none.
TEST_F(RingExecutor, TimedFramesFeedThePerformanceAggregates) {
  perf_aggregate_reset();
  run(GL_REC_UNUSED, gl_rec_word{0});
  mark();
  perf_aggregate_record all{};
  EXPECT_EQ(perf_aggregate(-1, &all), 0) << "no timer, no sample";
  fake_timer_entry_points();
  gl_exec_reset();
  run(GL_REC_UNUSED, gl_rec_word{0});
  gl_perf_prims.prims += 5;  // what the frame drew
  gl_textured_flush_ms += 0.5;
  g_now = 3000;
  mark();
  ASSERT_EQ(perf_aggregate(-1, &all), 1);
  EXPECT_DOUBLE_EQ(all.n, 1.0);
  EXPECT_DOUBLE_EQ(all.scene_gpu_ms_avg, 0.007);  // the query's 7000 ns
  EXPECT_DOUBLE_EQ(all.scene_gpu_ms_max, 0.007);
  EXPECT_DOUBLE_EQ(all.total_ms_avg, 0.007);      // the larger of CPU (2000 ns) and GPU
  EXPECT_DOUBLE_EQ(all.prims_avg, 5.0);
  EXPECT_DOUBLE_EQ(all.cpu_flush_ms_avg, 0.5);
  perf_aggregate_record part{};
  EXPECT_EQ(perf_aggregate(0, &part), 1) << "a 4:3 frame";
  EXPECT_EQ(perf_aggregate(1, &part), 0);
  EXPECT_DOUBLE_EQ(part.scene_gpu_ms_avg, 0.0);
  perf_aggregate_reset();
}

TEST_F(RingExecutor, FiveInterruptionsDisturbTheFrameAndDropItsTimes) {
  fake_timer_entry_points();
  run(GL_REC_UNUSED, gl_rec_word{0});
  for (int i = 0; i < 5; ++i) {
    gl_exec_frame_pause();
    g_now += 100;
    gl_exec_frame_resume();
  }
  mark();
  render_cost_figures c = cost();
  EXPECT_EQ(c.disturbed, 1u);
  EXPECT_EQ(c.frames, 0u);
  EXPECT_EQ(c.gpu_ns, 0u);
  EXPECT_EQ(g_q.active, 0) << "every query begun was ended";
  // The next frame is measured again.
  run(GL_REC_UNUSED, gl_rec_word{0});
  mark();
  EXPECT_EQ(cost().frames, 1u);
}

TEST_F(RingExecutor, GivingTheContextUpDisturbsATimedFrame) {
  fake_timer_entry_points();
  run(GL_REC_UNUSED, gl_rec_word{0});
  gl_exec_context_released();
  mark();
  EXPECT_EQ(cost().disturbed, 1u);
}

TEST_F(RingExecutor, GivingTheContextUpWithFrameGenerationResetsTheFlipHistory) {
  g_framegen = 1;
  gl_exec_context_released();
  EXPECT_EQ(gl_exec_planner.history_reset, 1);
  g_framegen = 0;
  gl_exec_planner.history_reset = 0;
  gl_exec_context_released();
  EXPECT_EQ(gl_exec_planner.history_reset, 0);
}

TEST_F(RingExecutor, ResultsNotYetAvailableAreCollectedLater) {
  fake_timer_entry_points();
  g_q.available = 0;
  for (int i = 0; i < 3; ++i) {
    run(GL_REC_UNUSED, gl_rec_word{0});
    mark();
  }
  EXPECT_EQ(cost().frames, 0u);
  g_q.available = 1;
  run(GL_REC_UNUSED, gl_rec_word{0});
  mark();
  EXPECT_EQ(cost().frames, 4u);
  EXPECT_EQ(cost().gpu_frames, 4u);
}

TEST_F(RingExecutor, BeyondEightOutstandingFramesOnlyCpuTimeIsTaken) {
  fake_timer_entry_points();
  g_q.available = 0;
  for (int i = 0; i < 10; ++i) {
    run(GL_REC_UNUSED, gl_rec_word{0});
    mark();
  }
  EXPECT_EQ(g_q.begun, 8);
  EXPECT_EQ(cost().frames, 2u) << "the two untimed frames";
  EXPECT_EQ(cost().gpu_frames, 0u);
}

// A present shot taken during a frame (reading the shown image back and
// writing the file) is the shot's work: the frame costs its CPU time
// without the shot's, and its timer query, which holds the read-back, is
// not taken.
TEST_F(RingExecutor, APresentShotIsLeftOutOfTheFrame) {
  tw_test::scratch_dir scratch{"ring_executor_shots"};
  present_shots_reset();
  slow_shot_screen::width = 16;
  slow_shot_screen::height = 8;
  slow_shot_screen::read_ms = 2;
  present_set_backend(&slow_shot_screen::backend);
  present_shot_set_folder((scratch.path() / "screenshots").string());
  for (const bool timed : {false, true}) {
    if (timed) {
      fake_timer_entry_points();
      gl_exec_reset();  // the timer is decided at the first frame
    }
    const render_cost_figures before = cost();
    run(GL_REC_UNUSED, gl_rec_word{0});
    ASSERT_TRUE(present_shot_request(timed ? "timed.png" : "untimed.png"));
    const u64 shots_before = present_shots_busy_ns();
    present_shots_capture(false);
    const u64 shot = present_shots_busy_ns() - shots_before;
    ASSERT_GE(shot, 2000000u) << "the read-back takes 2 ms";
    g_now += shot + 5000;  // the frame's own work: 5000 ns
    mark();
    const render_cost_figures c = cost();
    EXPECT_EQ(c.frames, before.frames + 1) << timed;
    EXPECT_EQ(c.cpu_ns - before.cpu_ns, 5000u) << timed;
    EXPECT_EQ(c.cost_ns - before.cost_ns, 5000u) << "not the query's 7000 ns: " << timed;
    EXPECT_EQ(c.gpu_frames, before.gpu_frames) << timed;
    // The next frame without a shot is timed as before.
    run(GL_REC_UNUSED, gl_rec_word{0});
    g_now += 3000;
    mark();
    const render_cost_figures n = cost();
    EXPECT_EQ(n.cpu_ns - c.cpu_ns, 3000u) << timed;
    EXPECT_EQ(n.gpu_frames - c.gpu_frames, timed ? 1u : 0u);
    EXPECT_EQ(n.cost_ns - c.cost_ns, timed ? 7000u : 3000u);
  }
  EXPECT_EQ(g_q.active, 0);
  present_set_backend(nullptr);
  present_shot_set_folder("screenshots");
  present_shots_reset();
}

i32 g_switched_to = 0;
gl_exec_scale_switch g_switch_seen{};
void fake_switch(i32 scale) {
  g_switched_to = scale;
  g_switch_seen = gl_exec_switch;
}

TEST_F(RingExecutor, AScaleRequestSwitchesWithItsDisplayMarked) {
  gl_exec_svc.dynres_switch_scale = fake_switch;
  run(GL_REC_SCALE_REQUEST, gl_rec_scale_request{3, 1, 0, 256, 320, 240});
  EXPECT_EQ(g_switched_to, 3);
  EXPECT_EQ(g_switch_seen.in_progress, 1);
  EXPECT_EQ(g_switch_seen.y, 256);
  EXPECT_EQ(g_switch_seen.h, 240);
  EXPECT_EQ(g_switch_seen.display_disabled, 1);
  EXPECT_EQ(gl_exec_switch.in_progress, 0) << "cleared after the switch";
}

// ---- capture ----

TEST_F(RingExecutor, FrameGenerationCapturesTheKindsOfTheSet) {
  g_framegen = 1;
  const i32 slot = gl_exec_capture_slot();
  const gl_exec_capture& c = gl_exec_captures[slot];
  run(GL_REC_MASK_BITS, gl_rec_mask{0, 0});
  run(GL_REC_COPY, gl_rec_copy{0, 0, 8, 8, 1, 1});       // 8: not in the set
  run(GL_REC_POKE, gl_rec_poke{0, 0, 0});                // 18: not in the set
  run(GL_REC_DRAW_OFFSET, gl_rec_draw_offset{0, 0});
  run(GL_REC_UNUSED, gl_rec_word{0});
  EXPECT_EQ(c.count, 2u);
  gl_exec_capture_entry e;
  std::memcpy(&e, c.bytes + c.offsets[1], sizeof e);
  EXPECT_EQ(e.kind, GL_REC_DRAW_OFFSET);
  EXPECT_EQ(e.payload_length, 8u);
}

TEST_F(RingExecutor, TrianglesBecomePrimitivesWithHashPositionsAndContext) {
  g_framegen = 1;
  const gl_exec_capture& c = gl_exec_captures[gl_exec_capture_slot()];
  run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{10, 20, 30, 20, 10, 40, 0x7FFF});
  ASSERT_EQ(c.prim_count, 1u);
  const u32 words[2] = {9, 0x7FFF};
  EXPECT_EQ(c.prims[0].texture_hash, framegen_hash_words(0x811c9dc5u, words, 2));
  EXPECT_FLOAT_EQ(c.prims[0].x[1], 30.0f);
  EXPECT_EQ(c.prims[0].entry, 0);
  // Sub-pixel positions replace the integer ones for the next primitive only.
  const i32 h = 65536 / 2;
  run(GL_REC_VERTEX_SUBPIXEL,
      gl_rec_subpixel{1, 10 * 65536 + h, 20 * 65536, 30 * 65536, 20 * 65536, 10 * 65536, 40 * 65536 + h});
  // A capture context within 1.5 pixels of every vertex is copied.
  struct {
    u8 head[12];
    i32 pos[6];
    i32 values[12];
  } ctx{};
  static_assert(sizeof ctx == GL_REC_CAPTURE_CONTEXT_BYTES);
  for (int i = 0; i < 12; ++i) ctx.head[i] = static_cast<u8>(i + 1), ctx.values[i] = 100 + i;
  const i32 near[6] = {11, 21, 30, 19, 9, 41};
  std::memcpy(ctx.pos, near, sizeof near);
  run(GL_REC_CAPTURE_CONTEXT, ctx);
  run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{10, 20, 30, 20, 10, 40, 0x7FFF});
  ASSERT_EQ(c.prim_count, 2u);
  EXPECT_FLOAT_EQ(c.prims[1].x[0], 10.5f);
  EXPECT_FLOAT_EQ(c.prims[1].y[2], 40.5f);
  EXPECT_EQ(c.prims[1].context_head[0], 1);
  EXPECT_EQ(c.prims[1].context_word, 0x0C0B0A09);
  EXPECT_FLOAT_EQ(c.prims[1].context_values[11], 111.0f);
  EXPECT_EQ(c.prims[1].entry, 2) << "the sub-pixel record is an entry of its own";
  // Farther than 1.5 pixels: no context data.
  const i32 far[6] = {12, 20, 30, 20, 10, 40};
  std::memcpy(ctx.pos, far, sizeof far);
  run(GL_REC_CAPTURE_CONTEXT, ctx);
  run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{10, 20, 30, 20, 10, 40, 0x7FFF});
  ASSERT_EQ(c.prim_count, 3u);
  EXPECT_EQ(c.prims[2].context_word, 0);
  EXPECT_FLOAT_EQ(c.prims[2].context_values[0], 0.0f);
  EXPECT_FLOAT_EQ(c.prims[2].x[0], 10.0f) << "the sub-pixel positions were used once";
  EXPECT_EQ(framegen_stats.src_triangles.load(), 2u) << "the statistics count the provenance records received";
}

int g_presents = 0;
int count_present(i32, const u8*, u32) { return ++g_presents; }

void display_frame(i32 x, i32 y, i32 w, i32 h) {
  u32 words[20] = {};
  words[11] = static_cast<u32>(x), words[12] = static_cast<u32>(y);
  words[13] = static_cast<u32>(w), words[14] = static_cast<u32>(h);
  words[19] = 6;
  run(GL_REC_DISPLAY_FRAME_OVERSIZE, words);
}

TEST_F(RingExecutor, WithFrameGenerationDisplayFramesFollowTheFlipsAndCloseTheCapture) {
  g_framegen = 1;
  g_presents = 0;
  gl_exec_svc.present_display_frame = count_present;
  display_frame(0, 0, 320, 240);
  display_frame(0, 256, 320, 240);
  EXPECT_EQ(gl_exec_planner.buffer_count, 2);
  // A fill inside the shown buffer routes the capture to it ...
  run(GL_REC_FILL, gl_rec_fill{10, 266, 4, 4, 0});
  EXPECT_EQ(gl_exec_capture_buffer(), 1);
  // ... and the next present of that buffer closes the captured list.
  display_frame(0, 256, 320, 240);
  EXPECT_EQ(gl_exec_capture_buffer(), -1);
  // The closed frame is the one the record shows, whatever the GPU's
  // display state (the emulation thread's) says meanwhile.
  ASSERT_GE(gl_capture.previous, 0);
  const gl_capture_slot& closed = gl_capture.slots[gl_capture.previous];
  EXPECT_EQ(closed.display_y, 256);
  EXPECT_EQ(closed.display_w, 320);
  EXPECT_EQ(closed.display_h, 240);
  EXPECT_EQ(gl_exec_planner.flips, 2u);
  EXPECT_EQ(gl_exec_planner.dups, 1u);
  EXPECT_EQ(gl_exec_planner.flip_vblanks, 1);
  EXPECT_EQ(g_presents, 3) << "no plan: every frame goes to the stale rule and is shown";
  EXPECT_EQ(gl_exec_presents_stale(), 0u);
}

// ---- the stale rule on a running ring ----

std::vector<u32> g_presented;  // display-frame indices presented (render thread)
std::atomic<bool> g_gate{true};
std::atomic<int> g_in_present{0};
int fake_present(i32, const u8* record, u32) {
  ++g_in_present;
  while (!g_gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  u32 index;
  std::memcpy(&index, record + 11 * 4, 4);  // argument word 0
  g_presented.push_back(index);
  return 1;
}
void no_context(u64, int) {}

TEST_F(RingExecutor, WithFramesQueuedEverySecondDisplayFrameIsDroppedAtMost) {
  gl_exec_svc.now_ns = nullptr;
  gl_exec_svc.present_display_frame = fake_present;
  gl_note_threaded_mode(0);
  g_presented.clear();
  g_in_present = 0;
  g_gate = false;
  const render_thread_config cfg{RENDER_RING_MIN_SIZE, 8, render_thread_execute, no_context, 0,
                                 nullptr};
  ASSERT_EQ(render_thread_start(&cfg), 1);
  for (u32 i = 1; i <= 8; ++i) {
    u8* p = static_cast<u8*>(render_ring_reserve(GL_REC_DISPLAY_FRAME_OVERSIZE, 0, 80));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, 80);
    std::memcpy(p + 11 * 4, &i, 4);
    render_ring_commit();
    render_ring_end_frame();
    // The first one is in its present before the others are queued.
    while (i == 1 && g_in_present.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  g_gate = true;
  render_ring_drain();
  render_thread_stop();
  // The first waits in its present while all eight are queued; then frame
  // k runs with 8 - k frames behind it.
  const std::vector<u32> expected = {1, 3, 5, 7, 8};
  EXPECT_EQ(g_presented, expected);
  EXPECT_EQ(gl_exec_presents_stale(), 3u);
}

}  // namespace
