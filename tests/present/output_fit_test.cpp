// The one fit rule of both renderers: the rule's own cases, then seeded
// random windows, display aspects and port settings through the OpenGL
// output rectangle and the software present's rectangle, which must both be
// the rule's answer (the rule itself is checked against its Python model in
// tests/gl/present_fit_test.cpp).
#include "present/output_fit.h"

#include <gtest/gtest.h>

#include <random>

#include "frontend/display_aspect.h"
#include "frontend/present_route.h"
#include "gl/present/gl_output.h"
#include "tests/support/port_display_set.h"

namespace {

class OutputFit : public ::testing::Test {
 protected:
  void TearDown() override {
    port_display_reset();
    gl_display_aspect = gl_aspect{};
    display_aspect = {4, 3};
  }
};

TEST_F(OutputFit, TheRulesOwnCases) {
  struct row {
    const char *fill, *aspect;
    i32 W, H, base_num, base_den;
    output_box want;
  } rows[] = {
      {nullptr, nullptr, 1920, 1080, 4, 3, {240, 0, 1440, 1080}},
      {"0", "21:9", 1920, 1080, 4, 3, {0, 129, 1920, 822}},
      {"0", "16:9 ", 1920, 1080, 4, 3, {240, 0, 1440, 1080}},  // exact texts only
      {"1", "21:9", 1920, 1080, 4, 3, {0, 0, 1920, 1080}},
      {"0", nullptr, 800, 600, 0, 3, {0, 0, 800, 600}},  // an aspect term below 1
      {"0", nullptr, 640, 1000, 4, 3, {0, 260, 640, 480}},
  };
  for (const row& r : rows) {
    port_display_set("fill", r.fill);
    port_display_set("aspect", r.aspect);
    const output_box b = output_fit_now(r.W, r.H, r.base_num, r.base_den);
    EXPECT_EQ(b.x, r.want.x) << r.W << "x" << r.H;
    EXPECT_EQ(b.y, r.want.y) << r.W << "x" << r.H;
    EXPECT_EQ(b.w, r.want.w) << r.W << "x" << r.H;
    EXPECT_EQ(b.h, r.want.h) << r.W << "x" << r.H;
  }
}

TEST_F(OutputFit, BothRenderersFitByTheRule) {
  std::mt19937 rng(113);
  const char* const fills[] = {nullptr, "0", "1"};
  const char* const aspects[] = {nullptr, "native", "16:9", "21:9"};
  for (int i = 0; i < 2000; ++i) {
    const i32 W = 1 + static_cast<i32>(rng() % 7680), H = 1 + static_cast<i32>(rng() % 4320);
    const i32 num = static_cast<i32>(rng() % 33), den = static_cast<i32>(rng() % 33);
    const bool standard = rng() % 2 == 0;
    port_display_set("fill", fills[rng() % 3]);
    port_display_set("aspect", aspects[rng() % 4]);
    gl_display_aspect = gl_aspect{num, den};
    display_aspect = {static_cast<u32>(num), static_cast<u32>(den)};
    const output_box want = output_fit_now(W, H, standard ? 4 : num, standard ? 3 : den);
    const gl_box gl = gl_output_rect(W, H, standard);
    const present_rect sw = present_output_rect(W, H, standard, 240);
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << W << "x" << H << " " << num << ":" << den);
    EXPECT_TRUE(gl.x == want.x && gl.y == want.y && gl.w == want.w && gl.h == want.h) << "OpenGL";
    EXPECT_TRUE(sw.x == want.x && sw.y == want.y && sw.w == want.w && sw.h == want.h) << "software";
  }
}

}  // namespace
