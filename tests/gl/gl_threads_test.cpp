// The OpenGL backend on the render thread with a real (headless) context:
// start refusals and the frames-in-flight clamp, drawing through the ring,
// the shadow image and the hand-over, the 24-bit display that keeps the
// front holding, the statistics JSON, and the coherence and present events
// of what the render thread draws and presents.
#include "gl/thread/gl_threads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_diag_rings.h"
#include "gl/draw/gl_direct.h"
#include "gl/gl_services.h"
#include "gl/thread/gl_display_frame.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/thread/gl_ring_front.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_path.h"
#include "gl/present/present_state.h"
#include "gl_fixture.h"
#include "diag/recorders.h"
#include "gpu/renderer.h"

namespace {

// Presents through passes and a backend that draw nothing: the present
// path's bookkeeping and its events are what the tests look at.
bool fake_ready() { return true; }
bool fake_drawable(i32* w, i32* h) {
  *w = 640;
  *h = 480;
  return true;
}
const present_gl_passes k_fake_passes = {fake_ready, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr,    nullptr, nullptr, nullptr, nullptr, nullptr};
const present_backend k_fake_backend = {fake_drawable, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct coh_seen {
  u8 kind;
  i32 x1, y1, x2, y2;
  u32 frame;
  bool operator==(const coh_seen& o) const {
    return kind == o.kind && x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && frame == o.frame;
  }
};
std::vector<coh_seen> coh_events() {
  std::vector<coh_seen> out;
  const u64 total = coh_total();
  for (u64 n = 0; n < total; ++n) {
    gl_coh_event e{};
    if (coh_get(n, &e)) out.push_back({e.kind, e.x1, e.y1, e.x2, e.y2, e.frame});
  }
  return out;
}
bool holds_event(const std::vector<coh_seen>& v, const coh_seen& e) {
  for (const coh_seen& x : v)
    if (x == e) return true;
  return false;
}
std::string list(const std::vector<coh_seen>& v) {
  std::string s;
  for (const coh_seen& e : v)
    s += std::string(gl_coh_kind_name(e.kind)) + "(" + std::to_string(e.x1) + "," + std::to_string(e.y1) + "," +
         std::to_string(e.x2) + "," + std::to_string(e.y2) + ")@" + std::to_string(e.frame) + " ";
  return s;
}

class GlThreads : public tw_test::GlRendererOnVram {
 protected:
  void SetUp() override {
    GlRendererOnVram::SetUp();
    if (IsSkipped()) return;
    gpu.display_depth = 0;
    renderer_select(RENDERER_OPENGL);
    gl_direct_ops()->init(vram_);
  }
  void TearDown() override {
    gl_threads_stop();
    present_set_gl_passes(nullptr);
    present_set_backend(nullptr);
    gl_diag_rings_reset();
    gpu.display_depth = 0;
    renderer_select(RENDERER_SOFTWARE);
    GlRendererOnVram::TearDown();
  }
  render_thread_stats stats() {
    render_thread_stats st{};
    render_thread_stats_snapshot(&st);
    return st;
  }
};

TEST_F(GlThreads, FramesInFlightAreClampedToOneThroughEight) {
  const struct { i32 asked, used; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {8, 8}, {9, 8}, {-4, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(gl_threads_start(c.asked), 1);
    EXPECT_EQ(stats().max_frames, c.used) << c.asked;
    EXPECT_EQ(gl_threads_start(c.asked), 1) << "already on";
    gl_threads_stop();
    EXPECT_FALSE(gl_threaded_get());
  }
}

TEST_F(GlThreads, StartIsRefusedWhenNotEligible) {
  gl_rs.cpu_authoritative = 1;
  EXPECT_EQ(gl_threads_start(2), 0);
  gl_rs.cpu_authoritative = 0;
  gpu.display_depth = 1;
  EXPECT_EQ(gl_threads_start(2), 0);
  gpu.display_depth = 0;
  renderer_select(RENDERER_SOFTWARE);
  EXPECT_EQ(gl_threads_start(2), 0);
  renderer_select(RENDERER_OPENGL);
  EXPECT_FALSE(gl_threaded_get());
  EXPECT_EQ(gl_ops_table(), gl_direct_ops());
}

TEST_F(GlThreads, DrawingGoesThroughTheRingAndReadsSeeIt) {
  ASSERT_EQ(gl_threads_start(2), 1);
  EXPECT_EQ(gpu_backend_ops, gl_front_ops()) << "the GPU calls the front";
  EXPECT_NE(gl_vram, vram_) << "the renderer works on the shadow";
  const u16 px[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
  gpu_backend_ops->upload(10, 10, 2, 2, px);
  gpu_backend_ops->fill(100, 100, 16, 16, 0x7C1F);
  gl_threading_ineligible();  // a frame ends
  EXPECT_GE(stats().records, 2u);
  // A read synchronises: the console image gets the render thread's writes.
  EXPECT_EQ(gpu_backend_ops->vram_read(11, 11), 0x7FFF);
  EXPECT_EQ(gpu_backend_ops->vram_read(105, 105), 0x7C1F);
  EXPECT_EQ(render_thread_held(), 1);
  EXPECT_EQ(gl_vram, vram_);
  EXPECT_EQ(vram_->px[10][11], 0x03E0);
  // The hand-over gives the context back and the shadow takes the image.
  gl_threading_ineligible();
  EXPECT_EQ(render_thread_held(), 0);
  EXPECT_NE(gl_vram, vram_);
  gpu_backend_ops->poke(0, 0, 0x1234);
  gl_threads_stop();
  EXPECT_EQ(gl_vram, vram_);
  EXPECT_EQ(vram_->px[0][0], 0x1234) << "stop keeps what the render thread wrote";
  EXPECT_EQ(gpu_backend_ops, gl_direct_ops());
}

// Outside the HD texture mode the synchronisation still copies the shadow
// back: a CPU read of the console image right after an upload or a poke in
// the same threaded frame sees the new pixels.
TEST_F(GlThreads, AnUploadThenACpuReadInOneFrameSeesTheNewPixels) {
  const struct {
    const char* what;
    bool poke;
    i32 x, y;
    u16 value;
  } cases[] = {{"upload", false, 300, 40, 0x2A5F}, {"poke", true, 12, 480, 0x7C1F}};
  ASSERT_EQ(gl_threads_start(2), 1);
  for (const auto& c : cases) {
    ASSERT_EQ(render_thread_held(), 0) << c.what;
    if (c.poke) {
      gpu_backend_ops->poke(c.x, c.y, c.value);
    } else {
      const u16 px[4] = {c.value, c.value, c.value, c.value};
      gpu_backend_ops->upload(c.x, c.y, 2, 2, px);
    }
    EXPECT_NE(vram_->px[c.y][c.x], c.value) << c.what << ": not yet in the console image";
    gl_sync_named("cpu_read");
    EXPECT_EQ(vram_->px[c.y][c.x], c.value) << c.what;
    EXPECT_EQ(gl_vram, vram_) << c.what;
    gl_threading_ineligible();  // the frame ends: threaded again
  }
}

TEST_F(GlThreads, ATwentyFourBitDisplayKeepsTheFrontHoldingUntilItEnds) {
  ASSERT_EQ(gl_threads_start(2), 1);
  gpu.display_depth = 1;
  gpu_backend_ops->fill(0, 0, 8, 8, 0x001F);
  EXPECT_EQ(render_thread_held(), 1);
  const u64 records = stats().records;
  for (int i = 0; i < 3; ++i) {
    gl_threading_ineligible();
    EXPECT_EQ(render_thread_held(), 1) << "still 24-bit";
    gpu_backend_ops->fill(8, 0, 8, 8, 0x001F);
  }
  EXPECT_EQ(stats().records, records) << "nothing is queued meanwhile";
  EXPECT_EQ(vram_->px[0][12], 0x001F);
  gpu.display_depth = 0;
  gl_threading_ineligible();
  EXPECT_EQ(render_thread_held(), 0);
  gpu_backend_ops->fill(16, 0, 8, 8, 0x03E0);
  EXPECT_GT(stats().records, records);
}

// Without the render thread: every kind of coherence event where it
// happens, with its rectangle and the published frame.
TEST_F(GlThreads, TheCoherenceRingSeesEveryKindWhereItHappens) {
  gl_upload_dirty_rects();  // the whole image the renderer started with
  gl_diag_rings_reset();
  gl_diag_frame_publish(5);
  const renderer_backend_ops* ops = gl_direct_ops();
  ops->set_draw_area(0, 0, 1023, 511);
  const u16 px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ops->upload(200, 100, 4, 2, px);
  ops->fill(16, 32, 16, 8, 0x7C1F);  // sends the upload first
  ops->draw_flat_rect(40, 40, 8, 4, 0x03E0);
  ops->copy(16, 32, 300, 200, 16, 8);  // draws the batch out first
  EXPECT_EQ(ops->vram_read(41, 41), 0x03E0);  // reads the GPU's picture back
  present_set_gl_passes(&k_fake_passes);
  present_set_backend(&k_fake_backend);
  present_state.forced_redraw = 1;
  gl_present_oversize(64, 32, 320, 240, false, true);
  std::vector<u16> words(1024 * 512);
  gl_read_vram_words_noted(words.data(), GL_COH_PEEK, 8, 9, 15, 9);
  gl_read_vram_words_noted(words.data(), GL_COH_DIFF, 0, 0, 1023, 511);
  const std::vector<coh_seen> seen = coh_events();
  for (const coh_seen& want : {
           coh_seen{GL_COH_UPLOAD, 200, 100, 203, 101, 5},
           coh_seen{GL_COH_FILL, 16, 32, 31, 39, 5},
           coh_seen{GL_COH_DRAW, 40, 40, 48, 44, 5},  // as queued: widened for sub-pixel vertices
           coh_seen{GL_COH_FLUSH, 40, 40, 47, 43, 5},  // the pixels the batch covers
           coh_seen{GL_COH_COPY_SRC, 16, 32, 31, 39, 5},
           coh_seen{GL_COH_COPY, 300, 200, 315, 207, 5},
           coh_seen{GL_COH_PRESENT, 64, 32, 383, 271, 5},
           coh_seen{GL_COH_PEEK, 8, 9, 15, 9, 5},
           coh_seen{GL_COH_DIFF, 0, 0, 1023, 511, 5},
       })
    EXPECT_TRUE(holds_event(seen, want)) << gl_coh_kind_name(want.kind) << " missing from " << list(seen);
  // The read-back: the raw surface packed (pack), then the CPU image made
  // current (ensure), over what the GPU wrote.
  bool pack = false, ensure = false;
  for (const coh_seen& e : seen) {
    pack = pack || e.kind == GL_COH_PACK;
    ensure = ensure || (e.kind == GL_COH_ENSURE && e.x1 <= 40 && e.x2 >= 47 && e.y1 <= 40 && e.y2 >= 43);
  }
  EXPECT_TRUE(pack) << list(seen);
  EXPECT_TRUE(ensure) << list(seen);
}

// The render thread draws and presents what the emulation thread queued:
// its fill and present are in the coherence ring with the published frame,
// and the present of a display-frame record is in the present ring with the
// record's own frame. The rings are read after the synchronisation their
// readers make.
TEST_F(GlThreads, TheRenderThreadsDrawingAndPresentsAreInTheRings) {
  gl_diag_rings_reset();
  present_set_gl_passes(&k_fake_passes);
  present_set_backend(&k_fake_backend);
  present_state.forced_redraw = 1;
  // The record carries the host frame; the published one differs.
  const u64 saved_frame = host_frame_count;
  host_frame_count = 4321;
  ASSERT_EQ(gl_threads_start(2), 1);
  gl_diag_frame_publish(9);
  gpu_backend_ops->fill(100, 100, 16, 16, 0x7C1F);
  const i32 args[6] = {64, 32, 320, 240, 0, 1};
  ASSERT_EQ(gl_queue_display_frame(31, 6, args), 1) << "the present went to the render thread";
  ASSERT_EQ(pres_total(), 1u);
  gl_pres_event p{};
  ASSERT_TRUE(pres_get(0, &p));
  EXPECT_EQ(p.frame, 4321u);
  EXPECT_STREQ(gl_pres_path_name(p.path), "vram");
  EXPECT_EQ(p.src_w, 320);
  EXPECT_EQ(p.src_h, 240);
  EXPECT_EQ(p.value[0], 64);
  EXPECT_EQ(p.value[1], 32);
  const std::vector<coh_seen> seen = coh_events();
  EXPECT_TRUE(holds_event(seen, {GL_COH_FILL, 100, 100, 115, 115, 9})) << list(seen);
  EXPECT_TRUE(holds_event(seen, {GL_COH_PRESENT, 64, 32, 383, 271, 9})) << list(seen);
  host_frame_count = saved_frame;
}

TEST_F(GlThreads, TheStatisticsJsonListsTheRecentSyncs) {
  ASSERT_EQ(gl_threads_start(2), 1);
  char text[2048];
  int n = render_thread_stats_json(text, sizeof text);
  ASSERT_GT(n, 0);
  std::string s(text);
  EXPECT_EQ(s.rfind("\"active\":1,\"held\":0,\"max_frames\":2,", 0), 0u) << s;
  EXPECT_NE(s.find("\"recent_acquires\":[],"), std::string::npos) << s;
  EXPECT_NE(s.find("\"present_thread\":{\"active\":0,"), std::string::npos);
  gl_front_sync("first");
  gl_threading_ineligible();
  gl_front_sync("second");
  n = render_thread_stats_json(text, sizeof text);
  s = text;
  const size_t a = s.find("\"reason\":\"second\""), b = s.find("\"reason\":\"first\"");
  ASSERT_NE(a, std::string::npos) << s;
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b) << "newest first";
  EXPECT_EQ(s.back(), '}');
  // A short buffer still tells the whole length.
  char small[16];
  EXPECT_EQ(render_thread_stats_json(small, sizeof small), n);
  EXPECT_EQ(std::strlen(small), 15u);
}

}  // namespace
