// The OpenGL backend on the render thread with a real (headless) context:
// start refusals and the frames-in-flight clamp, drawing through the ring,
// the shadow image and the hand-over, the 24-bit display that keeps the
// front holding, and the statistics JSON.
#include "gl/gl_threads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl/gl_direct.h"
#include "gl/gl_render_ring.h"
#include "gl/gl_ring_front.h"
#include "gl_fixture.h"
#include "gpu/renderer.h"

namespace {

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
