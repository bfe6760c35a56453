// The output rectangle rule (aspect, fill switch, output-aspect override)
// over a table of windows, and the down-scale proposal of high-resolution
// window mode.
#include "gl/present/gl_output.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gl/gl_renderer.h"

namespace {

struct env_case {
  const char* aspect;  // PS1_VELDCRAFT_OUTPUT_ASPECT (null: unset)
  const char* fill;    // PS1_VELDCRAFT_FILL_SCREEN (null: unset)
};

void set_env(const env_case& e) {
  if (e.aspect != nullptr) setenv("PS1_VELDCRAFT_OUTPUT_ASPECT", e.aspect, 1);
  else unsetenv("PS1_VELDCRAFT_OUTPUT_ASPECT");
  if (e.fill != nullptr) setenv("PS1_VELDCRAFT_FILL_SCREEN", e.fill, 1);
  else unsetenv("PS1_VELDCRAFT_FILL_SCREEN");
}

class OutputRect : public ::testing::Test {
 protected:
  void TearDown() override {
    set_env({nullptr, nullptr});
    gl_display_aspect = gl_aspect{};
    gl_window_size_override = gl_window_override{};
    gl_rs.windowed = 0;
  }
};

TEST_F(OutputRect, TheRuleOverATableOfWindows) {
  struct {
    i32 W, H;
    bool base_43;
    gl_aspect display;
    env_case env;
    gl_box want;
  } cases[] = {
      {1920, 1080, true, {4, 3}, {nullptr, nullptr}, {240, 0, 1440, 1080}},
      {1920, 1080, true, {4, 3}, {"16:9", nullptr}, {0, 0, 1920, 1080}},
      {1920, 1080, true, {4, 3}, {"21:9", nullptr}, {0, 129, 1920, 822}},
      {1000, 1000, true, {4, 3}, {"16:9", nullptr}, {0, 219, 1000, 562}},
      // "4:3" is not an override: the setting stays without the base, 4:3 with it.
      {1920, 1080, false, {16, 9}, {"4:3", nullptr}, {0, 0, 1920, 1080}},
      {1920, 1080, true, {16, 9}, {"4:3", nullptr}, {240, 0, 1440, 1080}},
      {1920, 1080, false, {21, 9}, {nullptr, nullptr}, {0, 129, 1920, 822}},
      // Fill on, or an aspect term below 1 without the base: the whole window.
      {1920, 1080, true, {4, 3}, {"21:9", "1"}, {0, 0, 1920, 1080}},
      {1920, 1080, true, {4, 3}, {nullptr, "0"}, {240, 0, 1440, 1080}},
      {800, 600, false, {0, 3}, {nullptr, nullptr}, {0, 0, 800, 600}},
      // A tall window: full width, centred vertically.
      {640, 1000, true, {4, 3}, {nullptr, nullptr}, {0, 260, 640, 480}},
  };
  for (const auto& c : cases) {
    set_env(c.env);
    gl_display_aspect = c.display;
    const gl_box r = gl_output_rect(c.W, c.H, c.base_43);
    EXPECT_EQ(r.x, c.want.x) << c.W << "x" << c.H;
    EXPECT_EQ(r.y, c.want.y) << c.W << "x" << c.H;
    EXPECT_EQ(r.w, c.want.w) << c.W << "x" << c.H;
    EXPECT_EQ(r.h, c.want.h) << c.W << "x" << c.H;
  }
}

TEST_F(OutputRect, TheFitProposalShrinksOnlyInWindowModeAndOnlyToASmallerArea) {
  struct {
    u8 windowed;
    i32 W, H, w, h;
    i32 want_w, want_h;
  } cases[] = {
      {1, 3840, 2160, 640, 480, 640, 480},    // the fitted 2880 x 2160 is larger
      {1, 640, 480, 1280, 960, 640, 480},     // a smaller window: its fitted size
      {0, 640, 480, 1280, 960, 1280, 960},    // not in window mode
      {1, 0, 0, 1280, 960, 1280, 960},        // no window
  };
  for (const auto& c : cases) {
    gl_rs.windowed = c.windowed;
    gl_window_size_override = gl_window_override{true, c.W, c.H};
    i32 w = 0, h = 0;
    gl_present_fit_rect(c.w, c.h, true, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.W;
    EXPECT_EQ(h, c.want_h) << c.W;
  }
}

TEST_F(OutputRect, TheClockRunsInNanoseconds) {
  const u64 a = gl_now_ns();
  const u64 b = gl_now_ns();
  EXPECT_GE(b, a);
  EXPECT_GT(a, 0u);
}

}  // namespace
