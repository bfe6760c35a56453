// The pad route and the per-player settings without host devices (the
// host-device paths run on SDL virtual pads in host_pads_sdl_test).
#include "frontend/pad_route.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/port_ini.h"
#include "devices/sio.h"
#include "frontend/controller_policy.h"
#include "frontend/host_pads.h"
#include "modrt/mod_pad_hooks.h"
#include "tests/support/env_switch_set.h"

namespace {

// Drives the pad route through process-wide state: tests write text settings or host_pads fields,
// run the loader or a route call, then read back a pad_frame or the emulated pad slots. The
// fixture clears that state before and after a test. For the mode policies, answer_policy plays
// the mod: it returns s_answer and leaves a copy of the query in s_last_query. Button words are
// active-low, so 0xFFFF means nothing is pressed, and a stick byte of 0x80 is the centre.
class PadRoute : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  // The hold-pads reset is needed besides the unsetenv because input_hold_pads() keeps the value
  // it read first; without it a later test would still get the old words. s_answer and
  // s_last_query are not touched here, so a test that relies on the policy's answer has to set it.
  static void clean() {
    port_ini.entries.clear();
    input_host_pads_reset();
    controller_policy_reset();
    pad_reset_slots();
    input_pad_ports_set(1);
    switch_unsetenv("PSX_HOLD_PADS");
    input_hold_pads_reset();
  }
  static std::string load_players() {
    testing::internal::CaptureStdout();
    input_players_load();
    return testing::internal::GetCapturedStdout();
  }
};

u32 s_answer = 1;
controller_policy_query s_last_query;
u32 answer_policy(const controller_policy_query* q) {
  s_last_query = *q;
  return s_answer;
}

TEST_F(PadRoute, TriggerLevels) {
  struct row {
    i32 raw;
    u8 level;
  };
  // The levels fit raw * 255 / 32767 rounded to nearest, with negatives clamped to 0: 16384 gives
  // 127.504 and so 128, 16383 gives 127.496 and so 127. Truncation would turn the row for 128 into
  // 0 instead of 1.
  const row rows[] = {{16384, 128}, {16383, 127}, {-1, 0}, {0, 0}, {-32768, 0}, {1, 0},
                      {128, 1},     {129, 1},     {32767, 255}, {32766, 255}, {32700, 254}};
  for (const row& r : rows) EXPECT_EQ(input_trigger_level(r.raw), r.level) << r.raw;
  u32 flags = 9;
  u8 l = 9, r = 9;
  input_gamepad_triggers(0, &flags, &l, &r);  // no gamepad
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(l, 0);
  input_gamepad_triggers(2, &flags, &l, &r);
  EXPECT_EQ(flags, 0u);
}

TEST_F(PadRoute, PlayerSettings) {
  struct row {
    const char* kind;
    i32 want;
  };
  // Numbers outside 0 to 2 go to the nearest end, so 7 gives 2 and -1 gives 0. The rows share one
  // slot with no reset between them: the 1 expected for abc is also what the row before it left.
  const row rows[] = {{"7", 2}, {"-1", 0}, {"1", 1}, {"abc", 1}, {"2", 2}, {"40000", 2}, {" 0", 0}};
  for (const row& r : rows) {
    port_ini.entries["player0.kind"] = r.kind;
    load_players();
    EXPECT_EQ(host_pads[0].kind, r.want) << r.kind;
  }
  // Mode does not clamp the way kind does: 3 ends up as 1, not as the nearest valid 2. A deadzone
  // of -1 becomes 0.
  port_ini.entries = {{"player1.kind", "2"},      {"player1.guid", "0300abc"}, {"player1.mode", "3"},
                      {"player1.deadzone", "-1"}, {"player0.mode", "2"},      {"player0.deadzone", "9000"}};
  load_players();
  EXPECT_EQ(host_pads[1].mode, 1);
  EXPECT_EQ(host_pads[1].deadzone, 0);
  EXPECT_STREQ(host_pads[1].guid, "0300abc");
  EXPECT_EQ(host_pads[1].preferred_instance, -1);
  EXPECT_EQ(host_pads[0].mode, 2);
  EXPECT_EQ(host_pads[0].deadzone, 9000);
  // Unusable numbers keep the values; an empty kind keeps kind and GUID.
  port_ini.entries = {{"player1.mode", "x"}, {"player1.deadzone", "99999"}, {"player1.guid", "other"}};
  load_players();
  EXPECT_EQ(host_pads[1].mode, 1);
  EXPECT_EQ(host_pads[1].deadzone, 0);
  EXPECT_STREQ(host_pads[1].guid, "0300abc");
  EXPECT_EQ(host_pads[1].kind, 2);
  // A long GUID keeps 39 characters.
  port_ini.entries = {{"player0.kind", "2"}, {"player0.guid", std::string(60, 'f')}};
  load_players();
  EXPECT_EQ(std::string(host_pads[0].guid), std::string(39, 'f'));
  // Ports: a gamepad slot without a gamepad is connected and configured.
  EXPECT_TRUE(pad_connected_get(0));
  EXPECT_EQ(pad_type_get(0), 0);  // digital: player0.mode 2 above
  port_ini.entries = {{"player0.mode", "1"}};
  load_players();
  EXPECT_EQ(pad_type_get(0), 1);
}

TEST_F(PadRoute, DeviceMappingKeys) {
  port_ini.entries = {{"map.feed01.cross", "b, y"}, {"map.feed02.bogus", "a"}, {"map.nodot", "a"}};
  const size_t before = input_device_mapping_count();
  load_players();
  EXPECT_EQ(input_device_mapping_count(), before + 2);
  const input_mapping_entry* e = input_mapping_find(&input_mapping_for_guid("feed01"), "cross");
  ASSERT_NE(e, nullptr);
  // The list is split at the comma and the blank is dropped; 1 and 3 are SDL's button numbers for
  // B and Y.
  ASSERT_EQ(e->sources.size(), 2u);
  EXPECT_EQ(e->sources[0].index, 1);
  EXPECT_EQ(e->sources[1].index, 3);
}

TEST_F(PadRoute, HoldPads) {
  pad_set_buttons(1, 0x1234);
  switch_setenv("PSX_HOLD_PADS", "0xFFF7", 1);
  testing::internal::CaptureStdout();
  input_hold_pads();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: PSX_HOLD_PADS 1 port(s)\n");
  EXPECT_EQ(pad_buttons_get(0), 0xFFF7);
  EXPECT_EQ(pad_buttons_get(1), 0x1234);
  // Every frame, read once.
  pad_set_buttons(0, 0xFFFF);
  // A second read of the variable would set port 0 to 0 and print the line again. The old word and
  // the empty output show that the first value is kept and applied anew.
  switch_setenv("PSX_HOLD_PADS", "0", 1);
  testing::internal::CaptureStdout();
  input_hold_pads();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(pad_buttons_get(0), 0xFFF7);

  struct row {
    const char* value;
    i32 ports;
    u16 w0, w1;
  };
  // Words are hexadecimal with or without 0x. Text that is no number sets no port and prints
  // nothing, 1ffff ends up as 0xFFFF, and the empty part after a trailing comma does not count as
  // a port.
  const row rows[] = {{"fff7,7fff", 2, 0xFFF7, 0x7FFF}, {"zz", 0, 0xFFFF, 0x1234}, {"", 0, 0xFFFF, 0x1234},
                      {"1ffff", 1, 0xFFFF, 0x1234},  {"0,", 1, 0x0000, 0x1234}};
  for (const row& r : rows) {
    // Needed inside the loop, since otherwise the value from the first read would serve for the
    // remaining rows.
    input_hold_pads_reset();
    pad_reset_slots();
    pad_set_connected(1, false);
    pad_set_buttons(1, 0x1234);
    switch_setenv("PSX_HOLD_PADS", r.value, 1);
    testing::internal::CaptureStdout();
    input_hold_pads();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, r.ports > 0 ? "tarnwick: PSX_HOLD_PADS " + std::to_string(r.ports) + " port(s)\n" : "")
        << r.value;
    EXPECT_EQ(pad_buttons_get(0), r.w0) << r.value;
    EXPECT_EQ(pad_buttons_get(1), r.w1) << r.value;
    EXPECT_EQ(pad_connected_get(1), r.ports == 2) << r.value;
  }
}

TEST_F(PadRoute, SlotWithoutDeviceKeepsItsPadState) {
  pad_frame f;
  EXPECT_FALSE(input_pad_frame(0, &f, false, false));
  EXPECT_FALSE(input_pad_frame(2, &f, false, false));
  // A neutral frame written for a slot without a device would replace this word by 0xFFFF.
  pad_set_buttons(0, 0x0F0F);
  input_route_offline();
  EXPECT_EQ(pad_buttons_get(0), 0x0F0F);
}

TEST_F(PadRoute, PolicyModes) {
  port_ini.entries = {{"player0.kind", "1"}, {"player0.mode", "2"}};
  load_players();
  pad_frame f;
  ASSERT_TRUE(input_pad_frame(0, &f, false, false));
  EXPECT_EQ(f.type, 0);  // digital, no policy
  EXPECT_EQ(f.buttons, 0xFFFF);
  controller_policy_set(0, answer_policy, 1, true);
  s_answer = 1;
  ASSERT_TRUE(input_pad_frame(0, &f, false, false));
  EXPECT_EQ(f.type, 1);
  // The size pins the struct's layout as a policy sees it. The player number counts from 1 while
  // the slot counts from 0.
  EXPECT_EQ(s_last_query.struct_size, 48u);
  EXPECT_EQ(s_last_query.player, 1u);
  EXPECT_EQ(s_last_query.slot, 0u);
  EXPECT_EQ(s_last_query.mode, 2u);
  EXPECT_EQ(s_last_query.default_mode, 2u);
  EXPECT_EQ(s_last_query.buttons, 0xFFFFu);
  EXPECT_EQ(s_last_query.sticks[0], 0x80u);
  // These answers are refused with a message. The frame then falls back to the player's own mode
  // 2, not to the policy's last good answer, which was 1.
  for (u32 bad : {3u, 0u, 0xFFFFFFFFu}) {
    s_answer = bad;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(input_pad_frame(0, &f, false, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarnwick: mod controller policy returned invalid mode " + std::to_string(bad) + " (player 1)\n");
    EXPECT_EQ(f.type, 0);  // the asked mode stays
  }
  // Neutral frames keep the presented type.
  s_answer = 1;
  ASSERT_TRUE(input_pad_frame(0, &f, true, false));
  EXPECT_EQ(f.type, 1);
  EXPECT_EQ(f.valid, 1);
  EXPECT_EQ(f.buttons, 0xFFFF);
  // The route writes the frame into the pad model.
  input_route_offline();
  EXPECT_EQ(pad_buttons_get(0), 0xFFFF);
}

TEST_F(PadRoute, MashedInput) {
  struct row {
    i32 mode;
    u16 buttons;
    u8 x, y;
  };
  // A clear bit is a pressed direction: 0x10 up, 0x20 right, 0x40 down, 0x80 left. 0xFFAF clears
  // 0x50, up and down together, and y becomes 0xFF. In mode 2 the sticks stay centred even with
  // all four directions held.
  const row rows[] = {
      {1, 0xFFAF, 0x80, 0xFF},  // up and down: down wins
      {1, 0xFF5F, 0xFF, 0x80},  // left and right: right wins
      {1, 0xFF7F, 0x00, 0x80},
      {1, 0xFFEF, 0x80, 0x00},
      {1, 0xFFFF, 0x80, 0x80},
      {2, 0xFF0F, 0x80, 0x80},
  };
  for (const row& r : rows) {
    host_pads[0].mode = r.mode;
    input_route_mashed(r.buttons);
    u8 s[4];
    pad_sticks_get(0, s);
    EXPECT_EQ(pad_buttons_get(0), r.buttons);
    EXPECT_EQ(s[0], r.x) << std::hex << r.buttons;
    EXPECT_EQ(s[1], r.y) << std::hex << r.buttons;
    EXPECT_EQ(s[2], 0x80);
  }
  host_pads[0].mode = 2;
  controller_policy_set(0, answer_policy, 1, true);
  s_answer = 1;
  // 0xFFBF holds down. The query reports the D-pad as active and the stick as idle, although the
  // stick position made from the D-pad then reads 0xFF.
  input_route_mashed(0xFFBF);
  EXPECT_EQ(s_last_query.dpad_active, 1u);
  EXPECT_EQ(s_last_query.stick_active, 0u);
  u8 s[4];
  pad_sticks_get(0, s);
  EXPECT_EQ(s[1], 0xFF);  // the policy made it analog
  s_answer = 7;
  testing::internal::CaptureStderr();
  input_route_mashed(0xFFFF);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: mod controller policy returned invalid mode 7 (player 1)\n");
}

TEST_F(PadRoute, AxisPairDecidesAnalogSticks) {
  input_mapping m = input_mapping_defaults();
  // The pair counts as analog when the four directions are the plain halves of the two named axes.
  // A wrong axis, an extra button source or a reversed sign makes it fail.
  EXPECT_TRUE(input_mapping_axis_pair(m, "ls_up", "ls_down", "ls_left", "ls_right", 0, 1));
  EXPECT_TRUE(input_mapping_axis_pair(m, "rs_up", "rs_down", "rs_left", "rs_right", 2, 3));
  EXPECT_FALSE(input_mapping_axis_pair(m, "ls_up", "ls_down", "ls_left", "ls_right", 2, 3));
  input_mapping_set_sources(&m, "ls_left", "leftx-, dpleft");
  EXPECT_FALSE(input_mapping_axis_pair(m, "ls_up", "ls_down", "ls_left", "ls_right", 0, 1));
  input_mapping_set_sources(&m, "ls_left", "leftx+");
  EXPECT_FALSE(input_mapping_axis_pair(m, "ls_up", "ls_down", "ls_left", "ls_right", 0, 1));
  // Digital sticks: 0x00, 0x80 or 0xFF only; right and down win.
  input_mapping_set_sources(&m, "ls_left", "leftx-, dpleft");
  host_pad pad = host_pads[0];
  pad.deadzone = 3277;
  input_gamepad_reading r{};
  r.buttons = 1u << 13 | 1u << 14;  // D-pad left and right
  r.axes[1] = 20000;
  u8 x = 0, y = 0;
  // Without dpright here, bit 14 would do nothing and the left press would give 0x00; with both
  // sides bound and pressed, right wins and x is 0xFF.
  input_mapping_set_sources(&m, "ls_right", "leftx+, dpright");
  input_mapping_stick_digital(m, pad, r, "ls_up", "ls_down", "ls_left", "ls_right", &x, &y);
  EXPECT_EQ(x, 0xFF);
  EXPECT_EQ(y, 0xFF);
  r = input_gamepad_reading{};
  r.axes[0] = -3278;
  input_mapping_stick_digital(m, pad, r, "ls_up", "ls_down", "ls_left", "ls_right", &x, &y);
  EXPECT_EQ(x, 0x00);
  EXPECT_EQ(y, 0x80);
}

TEST_F(PadRoute, ProviderTable) {
  const pad_provider_table t = input_pad_providers();
  EXPECT_EQ(t.user_data, nullptr);
  // The table is listed by hand, so an operation added to it is checked only once it is entered
  // here too.
  const void* ops[] = {reinterpret_cast<const void*>(t.menu_input_holdoff_active),
                       reinterpret_cast<const void*>(t.host_pad_frame),
                       reinterpret_cast<const void*>(t.mod_source),
                       reinterpret_cast<const void*>(t.neutral_frame),
                       reinterpret_cast<const void*>(t.source_frame),
                       reinterpret_cast<const void*>(t.mouse_release),
                       reinterpret_cast<const void*>(t.mouse_stick),
                       reinterpret_cast<const void*>(t.gamepad_triggers),
                       reinterpret_cast<const void*>(t.frame_validate),
                       reinterpret_cast<const void*>(t.host_buttons_sticks)};
  for (const void* op : ops) EXPECT_NE(op, nullptr);
  EXPECT_FALSE(t.menu_input_holdoff_active());
  input_route_set_holdoff_query([] { return true; });
  EXPECT_TRUE(input_pad_providers().menu_input_holdoff_active());
  input_route_set_holdoff_query(nullptr);

  // Neutral frame: the presented mode (a policy's initial mode wins).
  pad_set_connected(1, false);
  host_pads[1].kind = HOST_PAD_KEYBOARD;
  host_pads[1].mode = 2;
  pad_frame f;
  t.neutral_frame(nullptr, 1, &f);
  EXPECT_EQ(f.type, 0);
  EXPECT_EQ(f.valid, 1);
  EXPECT_EQ(f.buttons, 0xFFFF);
  // The port was unplugged above; asking for a neutral frame plugs it in.
  EXPECT_TRUE(pad_connected_get(1));
  controller_policy_set(1, answer_policy, 1, false);
  t.neutral_frame(nullptr, 1, &f);
  EXPECT_EQ(f.type, 1);

  // A mod controller source: analog only with its flag and an analog mode.
  controller_policy_reset();
  host_pads[1].mode = 1;
  mod_controller_state st = {28, 0xBFFF, {0x10, 0x20, 0x30, 0x40}, 1};
  t.source_frame(nullptr, 1, &st, false, &f);
  EXPECT_EQ(f.buttons, 0xBFFF);
  EXPECT_EQ(f.type, 1);
  EXPECT_EQ(f.sticks[0], 0x10);
  EXPECT_EQ(f.sticks[3], 0x40);
  st.analog = 0;
  t.source_frame(nullptr, 1, &st, false, &f);
  EXPECT_EQ(f.type, 0);
  EXPECT_EQ(f.sticks[0], 0x80);
  // The override to mode 2 beats the player's mode 1, so the flag alone does not give analog. The
  // true in the call below asks for a neutral frame, and the source's 0xBFFF is dropped.
  controller_mode_override_set(1, 2);
  st.analog = 1;
  t.source_frame(nullptr, 1, &st, true, &f);
  EXPECT_EQ(f.type, 0);
  EXPECT_EQ(f.buttons, 0xFFFF);

  // The host's buttons and sticks; the local sample.
  u16 buttons = 0;
  u8 sticks[4] = {};
  EXPECT_TRUE(t.host_buttons_sticks(nullptr, 1, &buttons, sticks));
  EXPECT_EQ(buttons, 0xFFFF);
  EXPECT_EQ(sticks[0], 0x80);
  EXPECT_FALSE(t.host_buttons_sticks(nullptr, 0, &buttons, sticks));  // no device
  EXPECT_FALSE(input_sample_local_pad(0, &f));
  ASSERT_TRUE(input_sample_local_pad(1, &f));
  EXPECT_EQ(f.valid, 1);
  EXPECT_EQ(mod_pad_transform_type(0), -1);
}

}  // namespace
