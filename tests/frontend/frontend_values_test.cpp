// The front end's built-in values, input mapping table and the operations
// other subsystems call (slot notices, scanlines, the FMV-skip report).
#include "frontend/frontend_values.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/audio_output.h"
#include "frontend/frame_state.h"
#include "gl/gl_setting_commands.h"

namespace {

// Pins down the frontend's defaults, its input mapping table, and the calls that change or report
// its state: notices, scanlines, FMV-skip settings, rumble, and the resets after a load. The tests
// write to shared globals (fe, fe_run, frame_keep), call one operation and read the result back
// from those globals or through a getter. Nothing restores them between tests, so a test that
// depends on a starting value sets it itself, often with frontend_values_reset().
TEST(FrontendValues, BuiltInValues) {
  frontend_values_reset();
  EXPECT_FLOAT_EQ(fe.scanline_strength, 0.5f);
  EXPECT_EQ(fe.fmv_skip_no_xa_hold, 4);
  EXPECT_EQ(fe.aspect_width, 4);
  EXPECT_EQ(fe.aspect_height, 3);
  EXPECT_EQ(fe.vsync, 1);
  EXPECT_EQ(fe.renderer, 1);
  EXPECT_TRUE(fe.native_wide);
  EXPECT_EQ(fe.resolution_reference_lines, 240);
  EXPECT_EQ(fe.depth24_trailing_margin, 8);
  EXPECT_EQ(fe.dynamic_resolution_min, 720);
  EXPECT_EQ(fe.supersample_milli, 1000);
  EXPECT_FLOAT_EQ(fe.pgxp_depth_threshold, 4096.0f);
  EXPECT_DOUBLE_EQ(fe.fov_scale, 1.0);
  EXPECT_EQ(fe.fmv_skip_end_total, 3);
  EXPECT_EQ(fe.audio_frequency, 44100);
  EXPECT_EQ(fe.rewind_depth, 50);
  EXPECT_EQ(fe.rewind_interval, 15);
  EXPECT_EQ(fe.hotkey_rewind_pad, 1272);
  EXPECT_EQ(fe.hotkey_save_state_menu_pad, 2040);
  EXPECT_EQ(fe.hotkey_fast_forward_pad, 1528);
  EXPECT_EQ(fe.hotkey_fast_forward_toggle_pad, 0);
  EXPECT_EQ(fe.player_count, 2);
  EXPECT_FALSE(fe.auto_skip_fmv);
}

TEST(FrontendValues, InputMappingTable) {
  // Rows are compared by index, so the order of the table is fixed as well as its contents. The
  // left stick's direction bits equal the D-pad masks: up is 0x10 in both, right 0x20. The right
  // stick entries carry neither a mask nor a direction.
  struct Row {
    const char* name;
    u16 mask;
    u8 dir;
  } rows[] = {{"up", 0x0010, 0},      {"down", 0x0040, 0},     {"left", 0x0080, 0},      {"right", 0x0020, 0},
              {"cross", 0x4000, 0},   {"circle", 0x2000, 0},   {"square", 0x8000, 0},    {"triangle", 0x1000, 0},
              {"l1", 0x0400, 0},      {"r1", 0x0800, 0},       {"l2", 0x0100, 0},        {"r2", 0x0200, 0},
              {"l3", 0x0002, 0},      {"r3", 0x0004, 0},       {"start", 0x0008, 0},     {"select", 0x0001, 0},
              {"ls_up", 0, 0x10},     {"ls_down", 0, 0x40},    {"ls_left", 0, 0x80},     {"ls_right", 0, 0x20},
              {"rs_up", 0, 0},        {"rs_down", 0, 0},       {"rs_left", 0, 0},        {"rs_right", 0, 0}};
  // Must stop the test on a mismatch, because the loop indexes rows by the table's own count.
  ASSERT_EQ(sizeof rows / sizeof *rows, static_cast<size_t>(k_fe_input_mapping_entries));
  for (int i = 0; i < k_fe_input_mapping_entries; ++i) {
    EXPECT_STREQ(fe_input_mapping[i].name, rows[i].name);
    EXPECT_EQ(fe_input_mapping[i].button_mask, rows[i].mask) << rows[i].name;
    EXPECT_EQ(fe_input_mapping[i].stick_dir, rows[i].dir) << rows[i].name;
  }
  // Gives the destroy call something to empty; without a source the last check would prove
  // nothing.
  fe_input_mapping[0].sources.push_back("key:w");
  fe_input_mapping_destroy();
  EXPECT_TRUE(fe_input_mapping[0].sources.empty());
}

TEST(FrontendValues, SlotNotices) {
  struct Case {
    bool load, ok;
    int slot;
    const char* text;
  } cases[] = {{false, true, 0, "Saved slot 1"},
               {true, true, 2, "Loaded slot 3"},
               {false, false, 4, "Save failed slot 5"},
               {true, false, 0, "Load failed slot 1"}};
  for (const Case& c : cases) {
    // The successful load in the second case sets the deadlines, and leftovers would make the
    // failed cases after it look guarded.
    fe_run.input_guard_deadline[0] = fe_run.input_guard_deadline[1] = 0;
    frontend_notify_slot_result(c.load, c.slot, c.ok);
    EXPECT_EQ(fe_run.last_notice, c.text);
    EXPECT_EQ(fe_run.last_notice_ms, 2000);
    // Only a load that succeeded arms the input guard; saves and failed loads leave both deadlines
    // at 0.
    bool guarded = c.load && c.ok;
    EXPECT_EQ(fe_run.input_guard_deadline[0] != 0, guarded) << c.text;
    if (guarded) {
      // Only the gap is fixed: the second deadline lies 610 after the first, whatever the first
      // one is.
      EXPECT_EQ(fe_run.input_guard_deadline[1] - fe_run.input_guard_deadline[0], 610u);
    }
  }
  frontend_savestate_note(0, 0, "Save states are blocked");
  EXPECT_EQ(fe_run.last_notice, "Save states are blocked");
  // Notes stay up for 3000 ms, longer than the 2000 ms of a slot result.
  EXPECT_EQ(fe_run.last_notice_ms, 3000);
}

TEST(FrontendValues, ScanlinesKeepAStrengthOutOfRange) {
  frontend_values_reset();
  frontend_set_scanlines(1, 0.25f);
  // 1.5 is out of range, so the stored 0.25 survives while the switch stays on.
  frontend_set_scanlines(1, 1.5f);
  // A start value no accepted strength has, so the getter must really write it.
  float s = -1.0f;
  EXPECT_EQ(frontend_scanlines_get(&s), 1);
  EXPECT_FLOAT_EQ(s, 0.25f);
  // 0.0 counts as in range and replaces 0.25, even though the same call switches scanlines off.
  frontend_set_scanlines(0, 0.0f);
  EXPECT_EQ(frontend_scanlines_get(&s), 0);
  EXPECT_FLOAT_EQ(s, 0.0f);
  // The strength output is optional; null still returns the switch.
  EXPECT_EQ(frontend_scanlines_get(nullptr), 0);
}

// The switch (the F6 key's, the debug command's, start-up's) reaches the
// OpenGL present's own setting too, strength and all.
TEST(FrontendValues, ScanlinesReachTheOpenGlPresent) {
  frontend_values_reset();
  frontend_set_scanlines(1, 0.3f);
  float s = -1.0f;
  EXPECT_EQ(gl_scanlines_get(&s), 1);
  EXPECT_FLOAT_EQ(s, 0.3f);
  // The two arguments are handled separately: the switch goes off, but 2.0 is refused and 0.3
  // remains on the OpenGL side.
  frontend_set_scanlines(0, 2.0f);
  EXPECT_EQ(gl_scanlines_get(&s), 0);
  EXPECT_FLOAT_EQ(s, 0.3f);
}

TEST(FrontendValues, FmvSkipConfigWithoutGameConfig) {
  frontend_values_reset();
  // Every output starts at -1, so a value of 0 below was written by the call.
  int skip = -1;
  i32 table = -1, movie = -1, hold = -1;
  std::string path;
  fmv_skip_config_get(&skip, &table, &movie, &hold, &path);
  EXPECT_EQ(skip, 0);
  EXPECT_EQ(table, 0);
  EXPECT_EQ(movie, 0);
  // With no game config the hold equals the built-in fmv_skip_no_xa_hold of 4, not 0.
  EXPECT_EQ(hold, 4);
  // A missing path is reported as this literal text, not as an empty string.
  EXPECT_EQ(path, "(null)");
  // Each output may be null; the call only has to return without writing.
  fmv_skip_config_get(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(FrontendValues, SmallOperations) {
  // Pad index 2 is refused with 0, while index 1 is accepted below.
  EXPECT_EQ(frontend_pad_rumble(2, 1, 10, 0), 0);
  EXPECT_EQ(frontend_pad_rumble(1, 1, 300, 77), 1);
  // The requested level of 300 is clamped to 255.
  EXPECT_EQ(fe_run.rumble[1].level, 255);
  EXPECT_TRUE(fe_run.rumble[1].on);
  EXPECT_TRUE(fe_run.rumble[1].pending);
  EXPECT_EQ(fe_run.rumble[1].stamp, 77u);
  fe_run.direct_shortcut_arm = 0;
  EXPECT_EQ(frontend_arm_direct_shortcut(4), 0);
  EXPECT_EQ(frontend_arm_direct_shortcut(2), 1);
  // The accepted 2 is stored as 4, which is 1 << 2; the refused 4 before it left no trace.
  EXPECT_EQ(fe_run.direct_shortcut_arm, 4u);
  frontend_values_reset();
  // 3 is refused and the reset value 0 stays, whereas 2 is taken.
  frontend_set_texture_filter(3);
  EXPECT_EQ(fe.texture_filter, 0);
  frontend_set_texture_filter(2);
  EXPECT_EQ(fe.texture_filter, 2);
  frontend_register_frame_hook(nullptr);
  // A null hook adds nothing to the list. This also relies on no hook having been registered
  // earlier in the process.
  EXPECT_EQ(fe_run.frame_hooks, nullptr);
}

TEST(FrontendValues, AfterSlotLoadResetsPresentation) {
  // Each field starts at the opposite of what the load should leave, so an untouched one fails its
  // check.
  frame_keep.present_pending = true;
  frame_keep.present_pending_restage = false;
  frame_keep.display_active = frame_keep.display_blank_seen = true;
  frame_keep.smooth_history_valid = true;
  frame_keep.period_estimate_ms = 16.0;
  frame_keep.fps_start_ms = 5;
  fe_run.post_load_probe_setting = 0;
  frontend_after_slot_load();
  EXPECT_DOUBLE_EQ(fe_run.post_load_allowance, 2.0);
  EXPECT_FALSE(frame_keep.present_pending);
  // The waiting present is dropped, and a restage is asked for in its place.
  EXPECT_TRUE(frame_keep.present_pending_restage);
  EXPECT_FALSE(frame_keep.display_active);
  EXPECT_FALSE(frame_keep.display_blank_seen);
  EXPECT_FALSE(frame_keep.smooth_history_valid);
  // Compared with the current buffer and not a constant, since smoothing restarts from whichever
  // frame is current.
  EXPECT_EQ(frame_keep.smooth_prev_frame, frame_current_buffer);
  EXPECT_DOUBLE_EQ(frame_keep.period_estimate_ms, 0.0);
  EXPECT_EQ(frame_keep.fps_start_ms, 0u);
  EXPECT_TRUE(fe_run.audio_flush_request);
  EXPECT_TRUE(audio_flush_pending);  // the next audio pump empties the output path
  // Cleared by hand because no audio pump runs here to consume the request.
  audio_flush_pending = false;
  EXPECT_EQ(fe_run.post_load_probe_vblanks, 0);
}

TEST(FrontendValues, AfterCheckLoadWithoutAMovie) {
  frame_keep.display_active = true;
  frame_keep.display_blank_seen = true;
  frame_keep.present_pending = true;
  // The slot load test leaves this request set, so it is cleared to show that this call raises it.
  fe_run.audio_flush_request = false;
  audio_flush_pending = false;
  frontend_after_check_load();
  EXPECT_TRUE(fe_run.audio_flush_request);
  EXPECT_TRUE(audio_flush_pending);
  EXPECT_FALSE(frame_keep.display_active);
  EXPECT_TRUE(frame_keep.display_blank_seen) << "no movie: only the first flag is cleared";
  // Unlike a slot load, this path keeps a present that is already waiting.
  EXPECT_TRUE(frame_keep.present_pending);
}

}  // namespace
