// The output rectangle rule (aspect, fill switch, output-aspect override)
// over a table of windows, and the down-scale proposal of high-resolution
// window mode.
#include "gl/present/gl_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "config/port_ini.h"
#include "gl/gl_renderer.h"
#include "tests/support/port_display_set.h"

namespace {

struct env_case {
  const char* aspect;  // "aspect" of the port settings (PS1_VELDCRAFT_OUTPUT_ASPECT; null: unset)
  const char* fill;    // "fill" (PS1_VELDCRAFT_FILL_SCREEN; null: unset)
};

void set_env(const env_case& e) {
  port_display_set("aspect", e.aspect);
  port_display_set("fill", e.fill);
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

// A present thread fits pictures while the main thread publishes settings
// pages' changes, as a page's save does: every rectangle it gets is one the
// published settings give, it sees the last change, and the environment is
// never written. CI runs it under ThreadSanitizer.
TEST_F(OutputRect, APresentThreadReadsTheRecordWhileAPagePublishesIt) {
  port_ini = port_ini_table{};
  port_display_reset();
  struct setting {
    const char *fill, *aspect;
    gl_box want;  // 4:3 picture in 1920 x 1080
  } settings[] = {
      {"0", "21:9", {0, 129, 1920, 822}},
      {"0", "16:9", {0, 0, 1920, 1080}},
      {"0", "native", {240, 0, 1440, 1080}},
      {"1", "21:9", {0, 0, 1920, 1080}},
  };
  auto known = [&](const gl_box& b) {
    for (const setting& s : settings)
      if (b.x == s.want.x && b.y == s.want.y && b.w == s.want.w && b.h == s.want.h) return true;
    return false;
  };
  const char* const environment_before = std::getenv("PS1_VELDCRAFT_OUTPUT_ASPECT");
  std::atomic<bool> stop{false};
  std::atomic<int> unknown{0};
  std::atomic<int> saw_21_9{0};
  std::thread present([&] {
    while (!stop.load()) {
      const gl_box b = gl_output_rect(1920, 1080, true);
      if (!known(b)) unknown.fetch_add(1);
      if (b.y == 129) saw_21_9.fetch_add(1);
    }
  });
  for (int round = 0; round < 2000; ++round) {
    const setting& s = settings[round % 4];
    port_ini.entries["fill"] = s.fill;
    port_ini.entries["aspect"] = s.aspect;
    port_ini_publish_display();
    if (round % 4 == 0) std::this_thread::yield();
  }
  port_ini.entries["fill"] = "0";
  port_ini.entries["aspect"] = "21:9";
  port_ini_publish_display();
  while (saw_21_9.load() == 0) std::this_thread::yield();
  stop = true;
  present.join();
  EXPECT_EQ(unknown.load(), 0);
  const gl_box last = gl_output_rect(1920, 1080, true);
  EXPECT_EQ(last.y, 129);
  EXPECT_EQ(last.h, 822);
  EXPECT_EQ(std::getenv("PS1_VELDCRAFT_OUTPUT_ASPECT"), environment_before);
  port_ini = port_ini_table{};
}

TEST_F(OutputRect, TheClockRunsInNanoseconds) {
  const u64 a = gl_now_ns();
  const u64 b = gl_now_ns();
  EXPECT_GE(b, a);
  EXPECT_GT(a, 0u);
}

}  // namespace
