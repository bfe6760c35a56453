// The rollback self-check's settings, its mash generator (against a model
// written from the rules), the part names of a digest difference and its
// switches. The window machine runs end to end over the demo
// (tests/demo/demo_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/sched.h"
#include "frontend/pad_route.h"
#include "state/selfcheck.h"
#include "state/state_digest.h"
#include "tests/support/env_switch_set.h"

namespace {

// The switches this suite touches, cleared before and after each test. A switch used by a new test
// belongs here too, or its value leaks into later tests.
const char* const k_vars[] = {"PSX_RB_SELFCHECK",           "PSX_RB_SELFCHECK_INTERVAL",
                              "PSX_RB_SELFCHECK_SPAN",      "PSX_RB_SELFCHECK_FAULT",
                              "PSX_RB_SELFCHECK_PRIME",     "PSX_RB_SELFCHECK_MASH",
                              "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED",
                              "PSX_HLE_SCHEDULER"};

class selfcheck : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  // The order matters: with the switches cleared first, configuring reads an environment without
  // PSX_RB_SELFCHECK and turns the self-check off, and the scheduler is then reset without this
  // suite's override.
  void TearDown() override {
    clear();
    selfcheck_configure(nullptr, 0, 0);
    sched_test_reset();
  }
  static void clear() {
    for (const char* v : k_vars) switch_unsetenv(v);
  }
};

TEST_F(selfcheck, settings_table) {
  struct row {
    const char* var;
    const char* value;
    // A pointer to member, so one loop can check a different field in each row.
    u32 selfcheck_settings::*field;
    u32 want;
  };
  // Values outside a range are pulled to its nearest end, not refused: a span of 2 becomes 4 and
  // 500 becomes 120, while 5 passes unchanged. A seed of 0 becomes 1.
  const row rows[] = {
      {"PSX_RB_SELFCHECK_SPAN", "2", &selfcheck_settings::span, 4},
      {"PSX_RB_SELFCHECK_SPAN", "5", &selfcheck_settings::span, 5},
      {"PSX_RB_SELFCHECK_SPAN", "500", &selfcheck_settings::span, 120},
      {"PSX_RB_SELFCHECK_INTERVAL", "50", &selfcheck_settings::interval, 120},
      {"PSX_RB_SELFCHECK_INTERVAL", "121", &selfcheck_settings::interval, 121},
      {"PSX_RB_SELFCHECK_INTERVAL", "5000000", &selfcheck_settings::interval, 1000000},
      {"PSX_RB_SELFCHECK_PRIME", "9", &selfcheck_settings::prime, 4},
      {"PSX_RB_SELFCHECK_PRIME", "0", &selfcheck_settings::prime, 0},
      {"PSX_RB_SELFCHECK_MASH_RATE", "0", &selfcheck_settings::mash_rate, 1},
      {"PSX_RB_SELFCHECK_MASH_RATE", "250", &selfcheck_settings::mash_rate, 100},
      {"PSX_RB_SELFCHECK_MASH_SEED", "0", &selfcheck_settings::mash_seed, 1},
  };
  for (const row& r : rows) {
    switch_setenv(r.var, r.value, 1);
    selfcheck_settings s{};
    selfcheck_read_settings(&s);
    EXPECT_EQ(s.*r.field, r.want) << r.var << "=" << r.value;
    switch_unsetenv(r.var);
  }
  selfcheck_settings s{};
  // With the switches unset the result is false, yet the defaults are still filled in.
  EXPECT_FALSE(selfcheck_read_settings(&s));
  EXPECT_EQ(s.interval, 600u);
  EXPECT_EQ(s.span, 32u);
  EXPECT_EQ(s.prime, 1u);
  EXPECT_EQ(s.mash_rate, 75u);
  EXPECT_EQ(s.mash_seed, 12648430u);
  // A value that is empty or starts with 0 means off, even "0yes". The null argument asks only for
  // the on or off answer.
  for (const char* v : {"0", "", "0yes"}) {
    switch_setenv("PSX_RB_SELFCHECK", v, 1);
    EXPECT_FALSE(selfcheck_read_settings(nullptr)) << v;
  }
  switch_setenv("PSX_RB_SELFCHECK", "yes", 1);
  EXPECT_TRUE(selfcheck_read_settings(nullptr));
}

TEST_F(selfcheck, configure_needs_the_hle_scheduler) {
  switch_setenv("PSX_RB_SELFCHECK", "1", 1);
  switch_setenv("PSX_HLE_SCHEDULER", "0", 1);
  // The scheduler is reset after each change of its switch and before configuring, so that
  // configuring sees the new choice.
  sched_test_reset();
  testing::internal::CaptureStderr();
  selfcheck_configure(nullptr, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
  EXPECT_EQ(selfcheck_enabled(), 0);
  switch_setenv("PSX_HLE_SCHEDULER", "1", 1);
  sched_test_reset();
  switch_setenv("PSX_RB_SELFCHECK_SPAN", "2", 1);
  testing::internal::CaptureStderr();
  selfcheck_configure(nullptr, 0, 0);
  // The line reports the settings in force, not those asked for: span 2 shows as 4.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: selfcheck enabled interval=600 span=4 fault=0 prime=1 mash=0 rate=75 "
            "seed=12648430\n");
  EXPECT_EQ(selfcheck_enabled(), 1);
  EXPECT_FALSE(selfcheck_window_active());
  switch_setenv("PSX_RB_SELFCHECK", "0", 1);
  selfcheck_configure(nullptr, 0, 0);
  EXPECT_EQ(selfcheck_enabled(), 0);
}

// The generator and the draw as the rules state them.
u32 model_next(u32 x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  // Zero would map to itself forever, since shifts and xors of 0 give 0, so it is replaced by a
  // constant. A non-zero input never reaches it: 1 becomes 0x2001, stays so after the right shift,
  // and ends as 0x42021.
  return x == 0 ? 0xA5A5A5A5u : x;
}

TEST_F(selfcheck, mash_matches_the_model) {
  static const u16 buttons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                  0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
  for (u32 rate : {75u, 100u, 1u}) {
    switch_setenv("PSX_RB_SELFCHECK", "1", 1);
    switch_setenv("PSX_RB_SELFCHECK_MASH", "1", 1);
    switch_setenv("PSX_RB_SELFCHECK_MASH_RATE", std::to_string(rate).c_str(), 1);
    switch_setenv("PSX_RB_SELFCHECK_MASH_SEED", "777", 1);
    testing::internal::CaptureStderr();
    // Configuring must restart the generator from the seed with no hold left, because the model
    // starts again at 777 and 0 for each rate.
    selfcheck_configure(nullptr, 0, 0);
    testing::internal::GetCapturedStderr();
    u32 seed = 777, hold = 0;
    // Pressed buttons are 0 bits, so 0xFFFF means that nothing is held.
    u16 value = 0xFFFF;
    for (int frame = 0; frame < 400; ++frame) {
      if (hold > 0) {
        --hold;
      } else {
        const u32 d = model_next(seed);
        // The remainder is at most 99, so a rate of 100 never takes the idle branch and a rate of
        // 1 presses only on remainder 0.
        if (d % 100 >= rate) {
          const u32 e = model_next(d);
          value = 0xFFFF;
          seed = e;
          // This frame plus 0 to 2 more, so an idle draw lasts 1 to 3 frames.
          hold = e % 3;
        } else {
          const u32 r = model_next(d);
          u32 x = model_next(r);
          u16 mask = buttons[x % 12];
          // One button is already in the mask and up to two more are drawn. Repeats are allowed,
          // so three draws can still give a single button. Each draw moves the generator on, so
          // the order of the calls is part of the rule.
          for (u32 k = 0; k < r % 3; ++k) {
            x = model_next(x);
            mask |= buttons[x % 12];
          }
          const u32 y = model_next(x);
          if (y % 100 < 8) mask |= 0x0008;
          value = static_cast<u16>(~mask);
          const u32 z = model_next(y);
          seed = z;
          // This frame plus 1 to 3 more, so a press lasts 2 to 4 frames.
          hold = z % 3 + 1;
        }
      }
      pad_frame f{};
      ASSERT_EQ(selfcheck_mash_input(&f), 1);
      EXPECT_EQ(f.buttons, value) << "rate " << rate << " frame " << frame;
      // Asking twice within a frame must not draw again; otherwise the generator would run ahead
      // of the model from the next draw on.
      pad_frame again{};
      selfcheck_mash_input(&again);
      EXPECT_EQ(again.buttons, f.buttons) << "one value per frame";
      EXPECT_NE(f.buttons & 0x0001, 0) << "Select is never pressed";
      if (rate == 100) EXPECT_NE(f.buttons, 0xFFFF) << "every draw presses a button";
      selfcheck_frame(1);  // the next frame (held off: no window)
    }
  }
  switch_unsetenv("PSX_RB_SELFCHECK_MASH");
  pad_frame f{};
  switch_setenv("PSX_RB_SELFCHECK", "1", 1);
  testing::internal::CaptureStderr();
  selfcheck_configure(nullptr, 0, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(selfcheck_mash_input(&f), 0) << "mashing off";
}

TEST_F(selfcheck, diff_part_names) {
  state_digest_frame a{}, b{};
  char text[128];
  EXPECT_EQ(selfcheck_diff_parts(&a, &b, text), 0);
  EXPECT_STREQ(text, "");
  b.cpu.cpu = 1;
  b.cpu.ram = 2;
  b.cd = 3;
  b.sio[3] = 4;
  b.sio[4] = 5;  // not a compared part
  b.input[0].bytes[0] = 9;
  // Six fields differ but only four count: sio[4] and the input bytes are left out of the
  // comparison.
  EXPECT_EQ(selfcheck_diff_parts(&a, &b, text), 4);
  EXPECT_STREQ(text, "cpu,ram,cd,sioT");
  // Back to equal frames, so the second list holds only the parts changed below: three from cpu,
  // four single ones and three from sio make 10.
  b = a;
  b.cpu.clk = b.cpu.tim = b.cpu.dirty = 1;
  b.av = b.aux = b.spad = b.dma = b.sio[0] = b.sio[1] = b.sio[2] = 1;
  EXPECT_EQ(selfcheck_diff_parts(&a, &b, text), 10);
  EXPECT_STREQ(text, "clk,tim,dirty,av,aux,spad,dma,sioR,sioP,sioM");
}

}  // namespace
