// Start-button timing diagnostics: the switches' exact "1" test, the sample
// and consumer lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "state/start_diagnostics.h"

namespace {

// Drives the Start-button diagnostics through their environment switches and compares the text
// they print to stderr. The fixture unsets both switches and resets the module around each test,
// because the environment and the line counters outlive a single test. A switch is picked up on
// first use after a reset, so a test sets the variable first and then calls the module.
class start_diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PSX_START_BISECT");
    unsetenv("PSX_START_CONSUMER");
    start_diagnostics_test_reset();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(start_diagnostics, switch_values) {
  // A looser parse would accept some of these: atoi reads both "1x" and "01" as 1.
  for (const char* v : {"1x", "true", "01", "", "0"}) {
    setenv("PSX_START_BISECT", v, 1);
    start_diagnostics_test_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_bisect_enabled(), 0) << v;
    start_bisect_sample("offline", 1, 1, 1, 1, 1, 1, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << v;
  }
  // PSX_START_CONSUMER is unset here, so there is no next number and 0 comes back.
  EXPECT_EQ(start_consumer_next_seq(), 0u);
  EXPECT_EQ(start_consumer_next_seq(), 0u);
}

TEST_F(start_diagnostics, bisect_sample_line) {
  setenv("PSX_START_BISECT", "1", 1);
  testing::internal::CaptureStderr();
  // A null path prints as "?", -1 as "na", and other nonzero flags collapse to 1: sio 5 gives
  // sio=1, resim 2 gives resim=1.
  start_bisect_sample(nullptr, 7, -1, 1, 0, 5, 1, 0, 2);
  start_bisect_sample("cap", 8, 0, 0, -1, -1, 0, 1, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("tarnwick: start-bisect ON (PSX_START_BISECT=1"), 0u) << err;
  EXPECT_NE(err.find("tarnwick: start-bisect n=1 mode=offline path=? wall_ms="), std::string::npos);
  EXPECT_NE(err.find(" sim=7 sdl=na cap=1 deb=0 sio=1 latch=1 tip_hold=0 resim=1\n"), std::string::npos) << err;
  EXPECT_NE(err.find("n=2 mode=offline path=cap"), std::string::npos);
  EXPECT_NE(err.find(" sim=8 sdl=0 cap=0 deb=na sio=na latch=0 tip_hold=1 resim=0\n"), std::string::npos);
}

TEST_F(start_diagnostics, consumer_edges) {
  setenv("PSX_START_CONSUMER", "1", 1);
  testing::internal::CaptureStderr();
  // Asking for the next number does not use it up: the first note below still prints n=1.
  EXPECT_EQ(start_consumer_next_seq(), 1u);
  start_consumer_note(0, 1, 0xFFFF);  // first: "-"
  start_consumer_note(0, 1, 0xFFFF);  // same tick, unchanged: nothing
  // Buttons are active low: 0xFFF7 clears bit 3, which the line reports as start=1.
  start_consumer_note(0, 2, 0xFFF7);  // press
  start_consumer_note(0, 3, 0xFFF7);  // held: "-"
  start_consumer_note(0, 4, 0xFFFF);  // release
  start_consumer_note(3, 4, 0xFFF7);  // no such slot
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff"), std::string::npos) << err;
  EXPECT_NE(err.find("n=2 mode=offline sim=2 slot=0 start=1 edge=\u2193 buttons=fff7"), std::string::npos);
  EXPECT_NE(err.find("n=3 mode=offline sim=3 slot=0 start=1 edge=- buttons=fff7"), std::string::npos);
  EXPECT_NE(err.find("n=4 mode=offline sim=4 slot=0 start=0 edge=\u2191 buttons=ffff"), std::string::npos);
  // Six calls make four lines; the repeated tick and slot 3 neither print nor take a number.
  EXPECT_EQ(err.find("n=5"), std::string::npos);
  EXPECT_NE(err.find("resim=0\n"), std::string::npos);
}

}  // namespace
