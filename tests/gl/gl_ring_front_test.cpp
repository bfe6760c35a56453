// The threaded OpenGL front against a ring whose render thread only records
// what arrives (no OpenGL): the record formats, the present-state records,
// the 24-bit fallback to direct calls, the native-wide origin tracking, the
// front copies, the oversize upload and the routed framebuffer peek that
// waits for its data.
#include "gl/thread/gl_ring_front.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "widescreen/ws_tags.h"
#include "gl/draw/gl_direct.h"
#include "gl/gl_services.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/thread/gl_threads.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"

namespace {

struct seen {
  i32 kind, arg;
  std::vector<u8> payload;
  template <typename P>
  P as() const {
    P p{};
    std::memcpy(&p, payload.data(), std::min(sizeof p, payload.size()));
    return p;
  }
};
std::vector<seen> g_seen;  // render thread writes, the test reads after a drain
std::atomic<int> g_switch_started{0};

void record(u64, const render_ring_record* h, const u8* payload) {
  g_seen.push_back({h->kind, h->arg, std::vector<u8>(payload, payload + h->payload_length)});
  // Acts for a scale switch: the surface scale changes on this thread, a
  // while after the switch began (the front goes on meanwhile).
  if (h->kind == GL_REC_SCALE_REQUEST) {
    gl_rec_scale_request r;
    std::memcpy(&r, payload, sizeof r);
    g_switch_started.store(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gl_rs.hr_scale = r.scale;
    gl_front_publish_hr_scale(r.scale);
  }
  // Acts for the executor's framebuffer peek: the data arrives late.
  if (h->kind == GL_REC_FBO_PEEK) {
    gl_rec_fbo_peek r;
    std::memcpy(&r, payload, sizeof r);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::memset(reinterpret_cast<void*>(r.destination), 0x5A, static_cast<size_t>(r.w) * r.h * 4);
  }
}
void no_context(u64, int) {}
void fake_peek(i32, i32, i32 w, i32 h, void* out) { std::memset(out, 0x11, static_cast<size_t>(w) * h * 4); }

class RingFront : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    image_ = std::make_unique<vram_image>();
    std::memset(image_.get(), 0, sizeof(vram_image));
    gl_direct_ops()->init(image_.get());
    gpu.display_depth = 0;
    gl_rs.gl_active = 0;
    gl_front_copies_refresh(true);
    const render_thread_config c{RENDER_RING_MIN_SIZE, 8, record, no_context, 0, nullptr};
    ASSERT_EQ(render_thread_start(&c), 1);
    gl_render_thread_on = 1;
    gl_fbo_peek = fake_peek;
  }
  void TearDown() override {
    render_thread_stop();
    gl_render_thread_on = 0;
    gpu.display_depth = 0;
    gl_rs.gl_active = 0;
    gl_fbo_peek = nullptr;
    gl_front_copies_refresh(true);
  }
  const renderer_backend_ops& front() { return *gl_front_ops(); }
  const std::vector<seen>& drained() {
    render_ring_drain();
    return g_seen;
  }
  std::unique_ptr<vram_image> image_;
};

TEST_F(RingFront, TheFrontTableIsNamedOpenglWithEverySlot) {
  const renderer_backend_ops& t = front();
  EXPECT_STREQ(t.name, "opengl");
  const void* const* slots = reinterpret_cast<const void* const*>(&t.init);
  for (int i = 0; i < RENDERER_SLOT_COUNT; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  EXPECT_EQ(gl_ops_table(), &t) << "the GPU gets the front while threaded";
  gl_render_thread_on = 0;
  EXPECT_EQ(gl_ops_table(), gl_direct_ops());
}

TEST_F(RingFront, CallsBecomeRecordsWithTheirPayloads) {
  front().fill(3, 4, 5, 6, 0x7FFF);
  front().copy(1, 2, 3, 4, 5, 6);
  front().set_texture_modulation(10, 20, 30, 1);
  front().draw_shaded_line(1, 2, 0x1234, 3, 4, 0x4321);
  front().set_dither(5);
  front().set_vertex_depth(1, 0.5f, 0.25f, 2.0f);
  const auto& s = drained();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].kind, GL_REC_FILL);
  EXPECT_EQ(s[0].payload.size(), 20u);
  const gl_rec_fill f = s[0].as<gl_rec_fill>();
  EXPECT_EQ(f.x, 3);
  EXPECT_EQ(f.h, 6);
  EXPECT_EQ(f.colour, 0x7FFFu);
  EXPECT_EQ(s[1].kind, GL_REC_COPY);
  EXPECT_EQ(s[1].as<gl_rec_copy>().dy, 4);
  EXPECT_EQ(s[2].kind, GL_REC_TEXTURE_MODULATION);
  EXPECT_EQ(s[2].as<gl_rec_modulation>().raw, 1);
  EXPECT_EQ(s[3].kind, GL_REC_SHADED_LINE);
  EXPECT_EQ(s[3].as<gl_rec_shaded_line>().c1, 0x4321u);
  EXPECT_EQ(s[3].arg, 0) << "no native-wide width: class 0";
  EXPECT_EQ(s[4].kind, GL_REC_DITHER);
  EXPECT_EQ(s[4].as<gl_rec_word>().value, 1u);
  EXPECT_EQ(s[5].kind, GL_REC_VERTEX_DEPTH);
  EXPECT_FLOAT_EQ(s[5].as<gl_rec_vertex_depth>().d2, 2.0f);
}

TEST_F(RingFront, AnUploadOfWidthZeroCarriesNoPixels) {
  const u16 px[6] = {1, 2, 3, 4, 5, 6};
  front().upload(0, 0, 0, 3, px);
  front().upload(8, 9, 3, 2, px);
  const auto& s = drained();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].kind, GL_REC_UPLOAD);
  EXPECT_EQ(s[0].payload.size(), 16u);
  EXPECT_EQ(s[1].payload.size(), 16u + 12u);
  u16 got[6];
  std::memcpy(got, s[1].payload.data() + 16, sizeof got);
  EXPECT_EQ(got[5], 6);
}

TEST_F(RingFront, AnUploadTooLargeForTheRingSyncsAndDrawsDirectly) {
  // Half of a 1 MiB ring is 512 KiB: a full-VRAM upload does not fit.
  std::vector<u16> px(1024 * 512, 0x1F);
  front().upload(0, 0, 1024, 512, px.data());
  EXPECT_EQ(render_thread_held(), 1);
  EXPECT_EQ(image_->px[100][100], 0x1F) << "the direct upload wrote the image";
  render_sync_journal_entry j[4];
  ASSERT_EQ(render_thread_journal_copy(j, 4), 1);
  EXPECT_STREQ(j[0].reason, "oversize_upload");
  render_thread_stats st;
  render_thread_stats_snapshot(&st);
  EXPECT_EQ(st.oversize, 1u);
  render_thread_release_hold();
}

TEST_F(RingFront, QueriesSyncWithTheirNameAndActDirectly) {
  front().fill(0, 0, 4, 4, 0x1F);  // queued: the software image does not see it yet
  const u16 v = front().vram_read(1, 1);
  EXPECT_EQ(render_thread_held(), 1);
  EXPECT_EQ(drained().size(), 1u) << "the sync drained the queued fill first";
  (void)v;
  render_sync_journal_entry j[4];
  ASSERT_EQ(render_thread_journal_copy(j, 4), 1);
  EXPECT_STREQ(j[0].reason, "vram_read");
  // While held every slot acts directly: nothing more is queued.
  front().fill(0, 0, 2, 2, 0x3E0);
  EXPECT_EQ(image_->px[0][0], 0x3E0);
  EXPECT_EQ(g_seen.size(), 1u);
  render_thread_release_hold();
}

TEST_F(RingFront, ATwentyFourBitDisplaySyncsOnceAndThenCallsDirectly) {
  gpu.display_depth = 1;
  front().fill(0, 0, 2, 2, 0x7C00);
  front().draw_flat_rect(4, 4, 2, 2, 0x001F);
  EXPECT_EQ(render_thread_held(), 1);
  EXPECT_TRUE(drained().empty());
  EXPECT_EQ(image_->px[0][0], 0x7C00);
  EXPECT_EQ(image_->px[4][4], 0x001F);
  render_sync_journal_entry j[4];
  ASSERT_EQ(render_thread_journal_copy(j, 4), 1);
  EXPECT_STREQ(j[0].reason, "depth24");
  render_thread_release_hold();
}

TEST_F(RingFront, ThePresentStateIsSentOnceWhenNativeWideIsOn) {
  gl_front.wide_width = 400;  // as after a set_native_wide
  front().set_mask_bits(1, 0);
  front().set_mask_bits(0, 1);
  const auto& s = drained();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].kind, GL_REC_PRESENT_STATE) << "the first call after start sends one";
  const gl_rec_present_state ps = s[0].as<gl_rec_present_state>();
  EXPECT_EQ(ps.flat_backdrop, static_cast<u32>(ws_flat_backdrop_on() != 0));
  EXPECT_EQ(s[1].kind, GL_REC_MASK_BITS);
  EXPECT_EQ(s[2].kind, GL_REC_MASK_BITS) << "the same state is not sent again";
}

TEST_F(RingFront, NativeWideOriginsAreTrackedUpToFour) {
  gl_rs.gl_active = 1;
  gl_rs.gl_max_dim = 0;
  gl_front_copies_refresh(false);  // the front sees the renderer at a hand-over
  front().set_native_wide(400, 40);
  EXPECT_EQ(gl_front.wide_width, 400);
  EXPECT_EQ(gl_front.wide_margin, 40);
  const i32 origins[5] = {0, 320, 640, 0, 960};
  for (int i = 0; i < 4; ++i) EXPECT_NE(front().note_display_origin(origins[i]), nullptr) << i;
  EXPECT_EQ(gl_front.origins[2], 640);
  EXPECT_EQ(gl_front.origins[3], -1) << "a known origin takes no entry";
  EXPECT_NE(front().note_display_origin(100), nullptr);
  EXPECT_EQ(gl_front.origins[3], 100);
  // The fifth distinct origin is not tracked and closes the wide frame.
  EXPECT_EQ(front().note_display_origin(960), nullptr);
  EXPECT_EQ(gl_front.wide_frame_open, 0);
  // The same width keeps them; a new width forgets all four.
  front().set_native_wide(400, 40);
  EXPECT_EQ(gl_front.origins[0], 0);
  front().set_native_wide(480, 80);
  for (i32 o : gl_front.origins) EXPECT_EQ(o, -1);
  front().set_native_wide(0, 80);
  EXPECT_EQ(gl_front.wide_margin, 0);
  const auto& s = drained();
  int origin_records = 0;
  for (const seen& r : s) origin_records += r.kind == GL_REC_DISPLAY_ORIGIN;
  EXPECT_EQ(origin_records, 6) << "every origin is queued, tracked or not";
}

TEST_F(RingFront, AGpuSizeLimitLeavesOriginsUntracked) {
  gl_rs.gl_active = 1;
  gl_rs.gl_max_dim = 1000;
  gl_front_copies_refresh(false);
  front().set_native_wide(1200, 40);
  EXPECT_EQ(front().note_display_origin(0), nullptr);
  EXPECT_EQ(gl_front.origins[0], -1);
  gl_rs.gl_max_dim = 0;
}

TEST_F(RingFront, TheDrawAreaAndScaleComeFromTheFrontCopies) {
  front().set_draw_area(10, 20, 300, 200);
  i32 l = 0, t = 0, r = 0, b = 0;
  front().get_draw_area(&l, &t, &r, &b);
  EXPECT_EQ(l, 10);
  EXPECT_EQ(b, 200);
  // Clamped to VRAM, as the direct table answers.
  front().set_draw_area(-5, 20, 2000, 600);
  front().get_draw_area(&l, &t, &r, &b);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 1023);
  EXPECT_EQ(b, 511);
  gl_front.scale = 3;
  EXPECT_EQ(front().get_scale(), 3);
  EXPECT_EQ(render_thread_held(), 0) << "copies need no sync";
}

// The render thread switches the surface scale while the front tracks
// origins: the front reads only its copy (under ThreadSanitizer a read of
// the renderer's own value here is a report), which takes the published
// scale at the front's frame end.
TEST_F(RingFront, TheSurfaceScaleReachesTheFrontCopyAtItsFrameEnd) {
  gl_rs.gl_active = 1;
  gl_rs.gl_max_dim = 1500;
  gl_rs.hr_scale = 1;
  gl_front_copies_refresh(false);
  const gl_rec_scale_request req{4, 0, 0, 0, 320, 240};
  void* p = render_ring_reserve(GL_REC_SCALE_REQUEST, 0, sizeof req);
  ASSERT_NE(p, nullptr);
  std::memcpy(p, &req, sizeof req);
  g_switch_started.store(0);
  render_ring_commit();
  render_ring_end_frame();  // wakes the render thread
  while (g_switch_started.load() == 0) std::this_thread::yield();
  front().set_native_wide(400, 40);
  for (i32 origin : {0, 320}) EXPECT_NE(front().note_display_origin(origin), nullptr) << origin;
  drained();
  EXPECT_EQ(gl_front.hr_scale, 1) << "taken only at the frame end";
  gl_front_take_published();
  EXPECT_EQ(gl_front.hr_scale, 4);
  EXPECT_EQ(front().note_display_origin(640), nullptr) << "512 rows at 4x pass the size limit";
  gl_front_take_published();
  EXPECT_EQ(gl_front.hr_scale, 4) << "nothing new published: the copy stays";
  gl_rs.hr_scale = 1;
  gl_rs.gl_max_dim = 0;
}

TEST_F(RingFront, TheRoutedPeekAnswersOnlyOnceTheDataIsWritten) {
  gl_rs.gl_active = 1;
  gl_front_copies_refresh(false);
  std::vector<u32> out(4 * 4, 0);
  EXPECT_EQ(gl_fbo_peek_routed(0, 0, 4, 4, out.data()), 1);
  EXPECT_EQ(out[15], 0x5A5A5A5Au) << "the render thread wrote it before the answer";
  EXPECT_EQ(render_thread_held(), 0);
  EXPECT_EQ(gl_fbo_peek_routed(1020, 0, 8, 4, out.data()), 0) << "outside 1024 x 512";
  gl_render_thread_on = 0;
  EXPECT_EQ(gl_fbo_peek_routed(0, 0, 2, 2, out.data()), 1);
  EXPECT_EQ(out[0], 0x11111111u) << "directly when not threaded";
}

TEST_F(RingFront, OnTheRenderThreadOrUnthreadedTheFrontActsDirectly) {
  gl_render_thread_on = 0;
  EXPECT_EQ(gl_front_should_queue(), 0);
  front().fill(0, 0, 1, 1, 0x42);
  EXPECT_EQ(image_->px[0][0], 0x42);
  gl_render_thread_on = 1;
  EXPECT_EQ(gl_front_should_queue(), 1);
  EXPECT_TRUE(drained().empty());
}

}  // namespace
