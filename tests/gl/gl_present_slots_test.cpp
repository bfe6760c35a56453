// The renderer's side of the present thread on a headless context, with a
// present thread whose callbacks only record: slot framebuffers at the
// window's size (1 x 1 without a window), the framebuffer-0 redirect for
// drawing and reading, and the end of frame that hands the slot over.
#include "gl/present/gl_present_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "gl/present/gl_present_thread.h"
#include "gl/thread/gl_threads.h"
#include "gl_fixture.h"

namespace {

// Runs the real slot framebuffers and swap path, but the present thread calls fake_present, which
// notes the slot in this vector and deletes the fence. The test thread issues the GL calls and
// swaps; the present thread appends here without a lock. So a test reads the vector only after
// present_thread_drain, and SetUp clears it before the thread starts.
std::vector<i32> g_presented;

u64 fake_present(u64, i32 slot, u64 fence) {
  g_presented.push_back(slot);
  if (fence != 0) glDeleteSync(reinterpret_cast<GLsync>(fence));  // runs without a second context
  // Zero stands for no fence, as in the check above, so the slot comes back with nothing to wait
  // on.
  return 0;
}

class GlPresentSlots : public tw_test::GlRendererOnVram {
 protected:
  void SetUp() override {
    GlRendererOnVram::SetUp();
    // A skip in the base SetUp returns only from that function, hence the check above: without a
    // context no thread may start.
    if (IsSkipped()) return;
    g_presented.clear();
    ASSERT_TRUE(tw_test::start_present_thread(fake_present));
  }
  void TearDown() override {
    // This also runs after a skipped SetUp, so the stop has to accept a thread that never started.
    // It comes before the base teardown, while the callback's GL calls still have a context.
    present_thread_stop();
    gl_present_thread_on = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GlRendererOnVram::TearDown();
  }
  static GLint binding(GLenum which) {
    // No framebuffer has the name -1, so a query that writes nothing cannot pass for a real
    // binding.
    GLint fb = -1;
    glGetIntegerv(which, &fb);
    return fb;
  }
};

TEST_F(GlPresentSlots, FramebufferZeroMeansTheCurrentSlot) {
  const struct {
    GLenum target, query;
  } cases[] = {{GL_DRAW_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER_BINDING},
               {GL_READ_FRAMEBUFFER, GL_READ_FRAMEBUFFER_BINDING}};
  for (const auto& c : cases) {
    glBindFramebuffer(c.target, 0);
    const gl_present_slot_info s = gl_present_slot_get(present_thread_current_slot());
    ASSERT_NE(s.framebuffer, 0u);
    EXPECT_EQ(binding(c.query), static_cast<GLint>(s.framebuffer)) << "not the back buffer";
  }
}

TEST_F(GlPresentSlots, WithoutAWindowTheSlotIsOneByOne) {
  const u32 fb = gl_present_slot_fbo();
  ASSERT_NE(fb, 0u);
  const gl_present_slot_info s = gl_present_slot_get(0);
  EXPECT_EQ(s.width, 1);
  EXPECT_EQ(s.height, 1);
  // The generation goes up when a slot's framebuffer is made, so a second request at the same size
  // must leave it at 1.
  EXPECT_EQ(s.generation, 1u);
  EXPECT_EQ(gl_present_slot_fbo(), fb) << "same size: kept";
  EXPECT_EQ(gl_present_slot_get(0).generation, 1u);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
}

TEST_F(GlPresentSlots, EndOfFrameHandsTheSlotOverAndRebindsTheNext) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const GLint first = binding(GL_DRAW_FRAMEBUFFER_BINDING);
  gl_swap_buffers();
  // The callback runs on the other thread; without the drain the vector could still be empty here.
  present_thread_drain();
  EXPECT_EQ(g_presented, (std::vector<i32>{0}));
  EXPECT_EQ(present_thread_current_slot(), 1);
  const GLint next = binding(GL_DRAW_FRAMEBUFFER_BINDING);
  EXPECT_NE(next, first) << "the draw binding follows the new slot";
  EXPECT_EQ(next, static_cast<GLint>(gl_present_slot_get(1).framebuffer));
  gl_swap_buffers();
  present_thread_drain();
  EXPECT_EQ(g_presented, (std::vector<i32>{0, 1}));
  present_thread_counters st{};
  present_thread_stats(&st);
  EXPECT_EQ(st.submits, 2u);
  EXPECT_GE(gl_swap_timing_get().ends, 2u);
  char text[2048];
  render_thread_stats_json(text, sizeof text);
  const std::string json(text);
  // The match needs this field order and no spaces. The closing comma keeps 2 presents from
  // matching 20.
  EXPECT_NE(json.find("\"present_thread\":{\"active\":1,\"slots\":2,\"submits\":2,\"presents\":2,"),
            std::string::npos)
      << json;
}

TEST(GlPresentSlotsConfig, SlotCountsAreClampedToTwoThroughFour) {
  // Zero and negative requests get the default of 3, not the lower bound; 1 is raised to 2 and 9
  // is cut to 4.
  const struct { i32 asked, used; } cases[] = {{0, 3}, {-2, 3}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
  for (const auto& c : cases) {
    present_thread_configure(1, c.asked);
    EXPECT_EQ(present_thread_configured_slots(), c.used) << c.asked;
  }
  EXPECT_TRUE(present_thread_requested());
  // The setting is global, so the request is switched off again for whatever test runs next in
  // this process.
  present_thread_configure(0, 3);
  EXPECT_FALSE(present_thread_requested());
}

}  // namespace
