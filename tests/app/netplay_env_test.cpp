/*
 * Checks that netplay settings start from fixed defaults and are then overridden field by field
 * from environment variables. net_config_defaults must come first, as net_config_from_env leaves a
 * field alone when its variable is unset, empty or refused. The environment belongs to the whole
 * process, so the fixture clears the variables around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "state/netplay_config.h"
#include "tests/support/env_switch_set.h"

namespace {

// A variable read by these tests but absent here could leak in from the calling shell or an
// earlier test.
const char* const k_vars[] = {"PSX_NETPLAY",        "PSX_NET_SLOT",           "PSX_NET_SLOTS",
                              "PSX_NET_INPUT_PLAYER", "PSX_NET_DELAY",        "PSX_NET_PREDICTION",
                              "PSX_NET_SESSION_ID", "PSX_NET_BIND",           "PSX_NET_PEER",
                              "PSX_NET_TRANSPORT",  "PSX_NET_FORCE_TURN",     "PSX_NET_MODE",
                              "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES"};

class NetConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : k_vars) switch_unsetenv(v);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(NetConfig, Defaults) {
  netplay_config c;
  // Fills the record with junk, so a field the defaults skipped would show up as 0x5A bytes
  // instead of passing by luck.
  std::memset(&c, 0x5A, sizeof c);
  net_config_defaults(&c);
  EXPECT_EQ(c.enable, 0);
  EXPECT_EQ(c.slots, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.delay, 2);
  EXPECT_EQ(c.prediction, 4);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer, "");
  EXPECT_EQ(c.session_word_c, 0u) << "the whole record is zeroed first";
  // Both calls must accept null and return.
  net_config_defaults(nullptr);
  net_config_from_env(nullptr);
  net_config_from_env(&c);
  EXPECT_EQ(c.delay, 2) << "no variables: nothing changes";
}

TEST_F(NetConfig, EnvironmentOverrides) {
  switch_setenv("PSX_NETPLAY", "yes", 1);
  // Parsing skips the space and stops at "j", giving 1.
  switch_setenv("PSX_NET_SLOT", " 1junk", 1);
  switch_setenv("PSX_NET_DELAY", "", 1);
  switch_setenv("PSX_NET_INPUT_PLAYER", "x", 1);
  // Above 2147483647, so a signed 32-bit parse would not hold it.
  switch_setenv("PSX_NET_SESSION_ID", "4000000000", 1);
  switch_setenv("PSX_NET_BIND", std::string(80, 'q').c_str(), 1);
  switch_setenv("PSX_NET_TRANSPORT", "LAN", 1);
  switch_setenv("PSX_NET_MODE", "rb", 1);
  switch_setenv("PSX_NET_FORCE_TURN", "0", 1);
  switch_setenv("PSX_NET_GUEST_MEMCARD", "2", 1);
  switch_setenv("PSX_NET_HOST_SPECTATES", "0", 1);
  netplay_config c;
  net_config_defaults(&c);
  // Set beforehand so that the "0" above is seen to clear it.
  c.host_spectates = 1;
  net_config_from_env(&c);
  EXPECT_EQ(c.enable, 1);
  EXPECT_EQ(c.slot, 1);
  EXPECT_EQ(c.delay, 2) << "empty leaves the field";
  EXPECT_EQ(c.input_player, 0) << "no digits give 0";
  EXPECT_EQ(c.session_id, 4000000000u);
  EXPECT_STREQ(c.bind, "0.0.0.0:7777") << "an over-long bind is refused, not cut";
  EXPECT_EQ(c.address_refused, 1);
  EXPECT_EQ(c.transport, 2);
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.force_turn, 0);
  EXPECT_EQ(c.guest_memcard, 1);
  EXPECT_EQ(c.host_spectates, 0);
  switch_setenv("PSX_NETPLAY", "0", 1);
  switch_setenv("PSX_NET_TRANSPORT", "Lan", 1);
  switch_setenv("PSX_NET_MODE", "delay-sync", 1);
  // Runs over the same record, so values from the first pass remain unless replaced: transport
  // keeps 2, while "delay-sync" takes mode from 1 back to 0.
  net_config_from_env(&c);
  EXPECT_EQ(c.enable, 1) << "PSX_NETPLAY never clears";
  EXPECT_EQ(c.transport, 2) << "other spellings leave the field";
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(net_session_start(&c), -1);
}

}  // namespace
