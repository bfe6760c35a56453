/*
 * Checks how a gamepad reading and a button mapping become the 16-bit pad word, in which a pressed
 * button clears its bit and 0xFFFF means nothing pressed. Tests start from idle(), set button bits
 * or axes, and compare the word for a given mode, deadzone and mask of excluded buttons. The
 * global deadzone is state that outlives a test. The last test checks how steering wheels are
 * recognised by device name.
 */
#include "frontend/pad_buttons.h"

#include <gtest/gtest.h>

namespace {

input_gamepad_reading idle() { return input_gamepad_reading{0, {0, 0, 0, 0, 0, 0}}; }

TEST(PadButtons, NoPadIsNothingPressed) {
  const input_mapping m = input_mapping_defaults();
  EXPECT_EQ(pad_buttons_from_mapping(&m, nullptr, false, 0, 0), 0xFFFF);
  input_gamepad_reading pad = idle();
  EXPECT_EQ(pad_buttons_from_mapping(nullptr, &pad, false, 0, 0), 0xFFFF);
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 0, 0), 0xFFFF);
}

TEST(PadButtons, DefaultButtons) {
  const input_mapping m = input_mapping_defaults();
  struct row {
    i32 button;
    u16 word;
  };
  // SDL buttons south, east, west, north, back, start, sticks, shoulders, D-pad.
  const row rows[] = {{0, 0xBFFF},  {1, 0xDFFF},  {2, 0x7FFF},  {3, 0xEFFF}, {4, 0xFFFE},
                      {5, 0xFFFF},  {6, 0xFFF7},  {7, 0xFFFD},  {8, 0xFFFB}, {9, 0xFBFF},
                      {10, 0xF7FF}, {11, 0xFFEF}, {12, 0xFFBF}, {13, 0xFF7F}, {14, 0xFFDF}};
  for (const row& r : rows) {
    input_gamepad_reading pad = idle();
    pad.buttons = 1u << r.button;
    // Button 0 clears bit 14, so 0xFFFF becomes 0xBFFF. Button 5 has no default mapping and leaves
    // the word alone.
    EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 3277, 0), r.word) << r.button;
  }
  input_gamepad_reading pad = idle();
  pad.buttons = 1u << 0 | 1u << 1;
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, true, 3277, 0), 0x9FFF);
}

TEST(PadButtons, StickDeadzoneEdge) {
  input_mapping m = input_mapping_empty();
  input_mapping_set_sources(&m, "ls_up", "lefty-");
  struct row {
    i16 value;
    u16 word;
  };
  // The comparison is strict: with a deadzone of 3277, -3277 is idle and -3278 presses. -32768 is
  // an edge of its own, as its magnitude does not fit a signed 16-bit value.
  const row rows[] = {{-3278, 0xFFEF}, {-3277, 0xFFFF}, {0, 0xFFFF}, {-32768, 0xFFEF}, {32767, 0xFFFF}};
  for (const row& r : rows) {
    input_gamepad_reading pad = idle();
    pad.axes[1] = r.value;
    EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 3277, 0), r.word) << r.value;
    EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, true, 3277, 0), 0xFFFF) << r.value;  // analog: a stick
  }
  // Positive side: above the deadzone.
  input_mapping_set_sources(&m, "ls_down", "lefty+");
  input_gamepad_reading pad = idle();
  pad.axes[1] = 3277;
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 3277, 0), 0xFFFF);
  pad.axes[1] = 3278;
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 3277, 0), 0xFFBF);
}

TEST(PadButtons, DeadzoneZeroMeansTheGlobalOne) {
  input_mapping m = input_mapping_empty();
  input_mapping_set_sources(&m, "cross", "rightx+");
  input_gamepad_reading pad = idle();
  pad.axes[2] = 20000;
  input_global_deadzone_set(25000);
  // 20000 lies inside the global 25000, so 0 and -1 both read as idle, while an explicit 100
  // overrides the global value and presses.
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 0, 0), 0xFFFF);
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, -1, 0), 0xFFFF);
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 100, 0), 0xBFFF);
  input_global_deadzone_set(100);
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 0, 0), 0xBFFF);
  // The setting outlives this test, so it is left at the 3277 the other tests pass.
  input_global_deadzone_set(3277);
}

TEST(PadButtons, TriggersPressInAnalogMode) {
  const input_mapping m = input_mapping_defaults();
  input_gamepad_reading pad = idle();
  pad.axes[4] = 20000;
  pad.axes[5] = 3277;
  // Only axis 4 clears its bit, because axis 5 sits exactly on the deadzone. Unlike sticks,
  // triggers press in both modes.
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, true, 3277, 0), 0xFEFF);
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 3277, 0), 0xFEFF);
}

TEST(PadButtons, DigitalStickPressesTheDpad) {
  const input_mapping m = input_mapping_defaults();
  input_gamepad_reading pad = idle();
  pad.axes[0] = -20000;  // left stick left
  pad.axes[1] = 20000;   // and down
  pad.axes[3] = -20000;  // right stick up: no button
  // Left clears bit 7 and down clears bit 6: 0xFF7F & 0xFFBF = 0xFF3F.
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, false, 3277, 0), 0xFF3F);
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, true, 3277, 0), 0xFFFF);
}

TEST(PadButtons, ExcludedButtonsNeverPress) {
  input_mapping m = input_mapping_defaults();
  input_mapping_set_sources(&m, "circle", "guide, b");
  input_gamepad_reading pad = idle();
  pad.buttons = 1u << 5 | 1u << 0;
  // Circle listens to guide (button 5) here. Excluding that button leaves only cross, 0xBFFF;
  // without the mask both press, 0x9FFF.
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, true, 3277, 1u << 5), 0xBFFF);
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, true, 3277, 0), 0x9FFF);
  // A mapping source out of range is inert.
  input_mapping_find(&m, "square")->sources = {{1, 40}, {2, 9}, {3, -1}, {7, 0}};
  pad.buttons = ~0u;
  for (i16& a : pad.axes) a = -32768;
  // Only bit 15, square, is compared, because other mapped buttons do press with everything held.
  EXPECT_EQ(pad_buttons_from_mapping(&m, &pad, true, 3277, 0) & 0x8000, 0x8000);
}

TEST(PadButtons, SteeringWheelNames) {
  struct row {
    const char* name;
    bool wheel;
  };
  // Case does not matter and the model may stand anywhere in the name, but it must be unbroken:
  // "G2 9" does not match.
  const row rows[] = {
      {nullptr, false},
      {"", false},
      {"Logitech G29 Driving Force Racing Wheel", true},
      {"g29", true},
      {"Thrustmaster T300RS", true},
      {"T300", true},
      {"t300rs", true},
      {"Fanatec CSL DD", true},
      {"MOZA R5", true},
      {"TX Racing Wheel", true},
      {"Logitech G920", true},
      {"G923", true},
      {"G27", true},
      {"G25", true},
      {"T150", true},
      {"T500 RS", true},
      {"T248", true},
      {"Xbox Wireless Controller", false},
      {"PS4 Controller", false},
      {"8BitDo Pro 2", false},
      {"G2 9", false},
  };
  for (const row& r : rows) EXPECT_EQ(input_is_steering_wheel(r.name), r.wheel) << (r.name ? r.name : "(null)");
}

}  // namespace
