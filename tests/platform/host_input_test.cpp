// The program's key and gamepad name table against SDL's own names.
#include "platform/host_input.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "frontend/input_keys.h"

namespace {

// Covers codes 0 to 511, the whole of SDL's scancode range. A code without a name must give an
// empty string and not null, because both names are read here without a null check.
TEST(HostInput, ScancodeTableIsSdls) {
  for (i32 code = 0; code < 512; ++code) {
    EXPECT_EQ(std::string(input_scancode_name(code)), host_scancode_name(code)) << code;
    const char* name = host_scancode_name(code);
    if (*name != '\0') {
      EXPECT_EQ(input_scancode_from_name(name), host_scancode_from_name(name)) << name;
      // The lookup must ignore case as SDL's does. The cast to unsigned char is needed because
      // std::tolower is undefined for negative values.
      const std::string low = [&] {
        std::string s(name);
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
      }();
      EXPECT_EQ(input_scancode_from_name(low.c_str()), host_scancode_from_name(low.c_str())) << low;
    }
  }
  // Only agreement with the host is asked for, so no expected code is written down here.
  for (const char* text : {"", "bogus", "Shift", "Mouse1"})
    EXPECT_EQ(input_scancode_from_name(text), host_scancode_from_name(text)) << text;
}

TEST(HostInput, GamepadNamesAreSdls) {
  // Counts up to the first null name. Comparing the count afterwards also catches a table with
  // more entries than the host.
  i32 buttons = 0;
  while (host_gamepad_button_name(buttons) != nullptr) {
    EXPECT_EQ(input_gamepad_button_from_name(host_gamepad_button_name(buttons)), buttons);
    ++buttons;
  }
  EXPECT_EQ(buttons, input_gamepad_button_count());
  i32 axes = 0;
  while (host_gamepad_axis_name(axes) != nullptr) {
    EXPECT_EQ(input_gamepad_axis_from_name(host_gamepad_axis_name(axes)), axes);
    ++axes;
  }
  EXPECT_EQ(axes, input_gamepad_axis_count());
  // The upper-case spelling shows that button names match without regard to case.
  EXPECT_EQ(input_gamepad_button_from_name("DPUP"), 11);
  EXPECT_EQ(input_gamepad_button_from_name("bogus"), -1);
  EXPECT_EQ(input_gamepad_axis_from_name(""), -1);
}

TEST(HostInput, StateWithoutVideoReadsReleased) {
  // The pointer must be usable before video starts, with 512 readable bytes behind it.
  const u8* keys = host_keyboard_state();
  ASSERT_NE(keys, nullptr);
  for (int i = 0; i < 512; ++i) EXPECT_EQ(keys[i], 0) << i;
  EXPECT_EQ(host_mouse_buttons(), 0u);
}

}  // namespace
