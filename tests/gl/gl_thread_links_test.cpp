// The render thread's links, driven with a fake execute callback: while the
// thread runs, dynamic resolution sees it (state, level-switch records of
// kind 36 through the ring, cost figures since the last reading) and the
// present's display-frame records go through the ring and are counted;
// detached, both fall back to the direct renderer.
#include "gl/thread/gl_thread_links.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "gl/thread/gl_display_frame.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/thread/gl_ring_records.h"

namespace {

struct seen {
  i32 kind;
  std::vector<u8> payload;
};
std::vector<seen> g_seen;

void record_execute(u64, const render_ring_record* h, const u8* payload) {
  g_seen.push_back({h->kind, std::vector<u8>(payload, payload + h->payload_length)});
}
void no_context(u64, int) {}

class ThreadLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    render_thread_config c{};
    c.ring_size = RENDER_RING_MIN_SIZE;
    c.max_frames = 2;
    c.execute = record_execute;
    c.make_current = no_context;
    ASSERT_EQ(render_thread_start(&c), 1);
    gl_thread_links_attach();
  }
  void TearDown() override {
    gl_thread_links_detach();
    render_thread_stop();
  }
};

TEST_F(ThreadLinks, DynamicResolutionSeesTheRunningThread) {
  const dynres_thread_link* link = dynres_thread_link_get();
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->running());
  EXPECT_FALSE(link->on_render_thread());
  EXPECT_FALSE(link->held());
  EXPECT_EQ(gl_exec_svc.dynres_switch_scale, gl_dynres_switch_scale);
  EXPECT_EQ(gl_exec_svc.swap_wait_ns, gl_dynres_swap_wait_ns);

  const dynres_switch_record r{3, 1, 64, 8, 320, 240};
  ASSERT_TRUE(link->send_switch(&r));
  render_ring_drain();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].kind, GL_REC_SCALE_REQUEST);
  ASSERT_EQ(g_seen[0].payload.size(), sizeof(gl_rec_scale_request));
  gl_rec_scale_request q{};
  std::memcpy(&q, g_seen[0].payload.data(), sizeof q);
  EXPECT_EQ(q.scale, 3);
  EXPECT_EQ(q.disabled, 1u);
  EXPECT_EQ(q.x, 64);
  EXPECT_EQ(q.y, 8);
  EXPECT_EQ(q.w, 320);
  EXPECT_EQ(q.h, 240);

  // The named synchronisation lends the context until released.
  link->sync_named("dyn_step");
  EXPECT_TRUE(link->held());
  EXPECT_FALSE(link->send_switch(&r)) << "held: the caller switches directly";
  render_thread_release_hold();

  // No frame measured since the attach: no figures.
  dynres_cost_figures f{};
  EXPECT_FALSE(link->cost_figures(&f));
}

TEST_F(ThreadLinks, DisplayFramesGoThroughTheRingAndAreCounted) {
  const u64 queued = gl_display_frames_queued, noted = gl_exec_presents_queued();
  const i32 args[3] = {7, 8, 9};
  ASSERT_EQ(gl_queue_display_frame(GL_REC_DISPLAY_FRAME_WIDE, 3, args), 1);
  render_ring_drain();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].kind, GL_REC_DISPLAY_FRAME_WIDE);
  EXPECT_EQ(g_seen[0].payload.size(), 80u);
  EXPECT_EQ(gl_display_frames_queued, queued + 1);
  EXPECT_EQ(gl_exec_presents_queued(), noted + 1);

  // While the emulation thread holds the context the present draws itself.
  render_thread_sync_named("test");
  EXPECT_EQ(gl_queue_display_frame(GL_REC_DISPLAY_FRAME_WIDE, 3, args), 0);
  render_thread_release_hold();
}

TEST_F(ThreadLinks, DetachedTheRendererIsTheDirectOne) {
  gl_thread_links_detach();
  EXPECT_EQ(dynres_thread_link_get(), nullptr);
  EXPECT_EQ(gl_exec_svc.dynres_switch_scale, nullptr);
  const i32 args[1] = {1};
  EXPECT_EQ(gl_queue_display_frame(GL_REC_DISPLAY_FRAME_OVERSIZE, 1, args), 0);
  render_ring_drain();
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
