// The 2D-screen suspension: the game-state gates, the 3D evidence count,
// the hysteresis and the movie rule, frame by frame.
#include <cstdlib>

#include "devices/mdec.h"
#include "gpu/gpu_dispatch.h"
#include "ws_fixture.h"
#include "tests/support/env_switch_set.h"

namespace {

class ws_suppress_test : public ws_test {
 protected:
  void SetUp() override {
    ws_test::SetUp();
    ws_configure(16, 9, 0, 0, 1);
    frame = 5000;
  }
  // Moves to the next host frame.
  void next_frame() { host_frame_count = ++frame; }
  // One frame with `rtpt` RTPT and `rtps` RTPS commands.
  void vertices(int rtpt, int rtps) {
    for (int i = 0; i < rtpt; ++i) ws_note_rtp_activity(3);
    for (int i = 0; i < rtps; ++i) ws_note_rtp_activity(1);
  }
  // A frame whose primitives overhang the display (the GPU's marker).
  void wide_geometry() { gpu_offscreen_stats.consecutive_frame = frame; }
  // Lets the evidence test run: a sprite tag opens the game-state gate.
  void in_gameplay() { ws_note_sprite_tag(); }
  u32 frame = 0;
};

TEST_F(ws_suppress_test, mode_0_is_never_suspended) {
  ws_configure(4, 3, 0, 0, 0);
  EXPECT_EQ(ws_suppressed(), 0);
}

TEST_F(ws_suppress_test, without_any_gate_widescreen_stays_suspended) {
  for (int i = 0; i < 20; ++i) {
    vertices(16, 0);
    wide_geometry();
    EXPECT_EQ(ws_suppressed(), 1) << i;
    next_frame();
  }
}

TEST_F(ws_suppress_test, forty_eight_vertices_mark_a_3d_frame_and_forty_seven_do_not) {
  vertices(16, 0);
  EXPECT_EQ(ws_suppress_state.last_3d_frame, frame);
  const u32 first = frame;
  next_frame();
  vertices(15, 2);
  EXPECT_EQ(ws_suppress_state.rtp_count, 47u);
  EXPECT_EQ(ws_suppress_state.rtp_prev_count, 48u);
  EXPECT_EQ(ws_suppress_state.last_3d_frame, first);
  next_frame();
  vertices(16, 0);
  next_frame();
  vertices(16, 0);
  EXPECT_EQ(ws_suppress_state.consecutive_3d_frame, frame) << "two 3D frames in a row";
}

TEST_F(ws_suppress_test, the_hysteresis_suspends_on_the_seventh_frame_after_the_last_good_one) {
  wide_geometry();  // frame 5000: wide geometry makes the scene active
  for (int i = 0; i < 20; ++i) {
    in_gameplay();
    vertices(16, 0);
    EXPECT_EQ(ws_suppressed(), 0) << i;
    next_frame();
  }
  // 3D frames stop. A frame within 3 of the last 3D frame is still good.
  const u32 last_3d = frame - 1;
  const u32 last_good = last_3d + 2;
  while (frame <= last_good) {
    in_gameplay();
    EXPECT_EQ(ws_suppressed(), 0);
    next_frame();
  }
  EXPECT_EQ(ws_suppress_state.hyst_last_good, last_good);
  for (int k = 1; k <= 6; ++k) {
    in_gameplay();
    EXPECT_EQ(ws_suppressed(), 0) << k << " frames after the last good one";
    next_frame();
  }
  in_gameplay();
  EXPECT_EQ(ws_suppressed(), 1) << "the seventh frame";
  // Once inactive, 3D frames alone do not bring widescreen back...
  for (int i = 0; i < 5; ++i) {
    next_frame();
    in_gameplay();
    vertices(16, 0);
    EXPECT_EQ(ws_suppressed(), 1);
  }
  // ...a wide-geometry frame does.
  wide_geometry();
  EXPECT_EQ(ws_suppressed(), 0);
}

TEST_F(ws_suppress_test, the_gameplay_state_word_decides_at_once) {
  const u32 values[2] = {2, 5};
  ws_set_gameplay_state(0x80002000u, values, 2);
  ws_set_full_2d(1);  // full 2D skips the evidence test
  poke32(0x2000, 5);
  EXPECT_EQ(ws_suppressed(), 0);
  poke32(0x2000, 3);
  EXPECT_EQ(ws_suppressed(), 1) << "no hysteresis";
  poke32(0x2000, 2);
  EXPECT_EQ(ws_suppressed(), 0);
}

TEST_F(ws_suppress_test, gte_game_mode_needs_gte_activity_within_46_frames) {
  ws_set_gte_game_mode(1);
  EXPECT_EQ(ws_suppressed(), 1);
  ws_note_rtp_activity(3);
  const u32 active = frame;
  EXPECT_EQ(ws_suppressed(), 0);
  host_frame_count = frame = active + 45;
  EXPECT_EQ(ws_suppressed(), 0);
  host_frame_count = frame = active + 46;
  EXPECT_EQ(ws_suppressed(), 1);
}

TEST_F(ws_suppress_test, a_24_bit_display_or_a_recent_movie_suspends_whatever_the_gates_say) {
  ws_set_full_2d(1);
  EXPECT_EQ(ws_suppressed(), 0);
  gpu.display_depth = 1;
  EXPECT_EQ(ws_suppressed(), 0) << "the verdict is taken once per frame";
  next_frame();
  EXPECT_EQ(ws_suppressed(), 1);
  gpu.display_depth = 0;
  next_frame();
  EXPECT_EQ(ws_suppressed(), 0);
}

TEST_F(ws_suppress_test, a_force_2d_callback_suspends) {
  ws_set_full_2d(1);
  ws_set_force_2d_callback([] { return 1; });
  EXPECT_EQ(ws_suppressed(), 1);
  ws_set_force_2d_callback(nullptr);
  EXPECT_EQ(ws_suppressed(), 0);
}

TEST_F(ws_suppress_test, the_force_switch_acts_as_full_2d_and_is_read_once) {
  switch_setenv("PSX_WS_FORCE_2D", "1", 1);
  ws_suppress_reset();  // unread again
  EXPECT_EQ(ws_suppressed(), 0);
  switch_setenv("PSX_WS_FORCE_2D", "0", 1);
  EXPECT_EQ(ws_suppressed(), 0) << "cached";
  ws_suppress_reset();
  EXPECT_EQ(ws_suppressed(), 1) << "0 does nothing";
  switch_setenv("PSX_WS_FORCE_2D", "yes", 1);
  ws_suppress_reset();
  EXPECT_EQ(ws_suppressed(), 1) << "only a leading 1 is on";
  switch_unsetenv("PSX_WS_FORCE_2D");
  ws_suppress_reset();
}

TEST_F(ws_suppress_test, uncovered_sides_twice_in_a_row_suspend_the_scene) {
  wide_geometry();
  in_gameplay();
  ASSERT_EQ(ws_suppressed(), 0);
  gpu_coverage.confirmed = 1;
  gpu_coverage.last_reveal_frame = gpu_coverage.confirmed_frame = frame;
  EXPECT_EQ(ws_suppressed(), 1);
  host_frame_count = frame = frame + 7;
  in_gameplay();
  wide_geometry();
  EXPECT_EQ(ws_suppressed(), 0) << "the uncovered frame is no longer recent";
}

TEST_F(ws_suppress_test, a_gpu_reset_puts_the_markers_back) {
  vertices(16, 0);
  ws_gpu_reset_state(frame);
  EXPECT_EQ(ws_suppress_state.last_3d_frame, frame - 1000);
  EXPECT_EQ(ws_suppress_state.rtp_count, 0u);
}

}  // namespace
