// Netplay addresses: over-long values are refused, host:port is checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "state/netplay_config.h"

namespace {

// Checks address texts on their own, then as part of a netplay_config. A config is first given its
// defaults, then filled from an option or the environment, and net_config_check judges the result
// and writes the reason for a refusal. Storing an address tests only its length, so one with a bad
// port is kept and refused later by the check.
TEST(net_config, address_validation_table) {
  struct row {
    const char* text;
    bool valid;
  };
  // The host may be empty but holds no blank; the port is digits only, from 1 to 65535.
  const row rows[] = {
      {"0.0.0.0:7777", true}, {":7777", true},        {"host.lan:1", true},
      {"[::1]:65535", true},  {"10.0.0.2:65536", false}, {"10.0.0.2:0", false},
      {"10.0.0.2", false},    {"10.0.0.2:", false},    {"10.0.0.2:77a", false},
      {"a b:7777", false},    {"x;rm:7777", true},     {"10.0.0.2:123456", false},
      {"10.0.0.2:-1", false}, {"\t:7777", false},
  };
  for (const row& r : rows) EXPECT_EQ(net_address_valid(r.text), r.valid) << r.text;
  EXPECT_FALSE(net_address_valid(nullptr));
}

TEST(net_config, over_long_address_refused_and_checked) {
  netplay_config c;
  net_config_defaults(&c);
  EXPECT_EQ(net_config_set_address(&c, true, std::string(63, 'p').c_str(), "--net-peer"), 1);
  EXPECT_EQ(std::string(c.peer), std::string(63, 'p'));
  EXPECT_EQ(c.address_refused, 0);
  char why[160];
  EXPECT_EQ(net_config_check(&c, why, sizeof why), 0) << "63 characters but no port";
  EXPECT_NE(std::string(why).find("peer"), std::string::npos) << why;
  EXPECT_EQ(net_config_set_address(&c, true, "10.0.0.2:7777", "--net-peer"), 1);
  EXPECT_EQ(net_config_check(&c, why, sizeof why), 1);
  // One character too many: nothing is cut to fit and bind keeps its default. The check still
  // fails although both stored addresses are valid, because the refusal is remembered.
  EXPECT_EQ(net_config_set_address(&c, false, std::string(64, 'b').c_str(), "PSX_NET_BIND"), 0);
  EXPECT_STREQ(c.bind, "0.0.0.0:7777");
  EXPECT_EQ(net_config_check(&c, why, sizeof why), 0);
  EXPECT_NE(std::string(why).find("longer than 63"), std::string::npos) << why;
}

TEST(net_config, env_peer_and_bind_checked) {
  setenv("PSX_NET_PEER", "10.0.0.9:99999", 1);
  setenv("PSX_NET_BIND", "", 1);
  netplay_config c;
  net_config_defaults(&c);
  net_config_from_env(&c);
  // The environment belongs to the whole process, so values left set would reach later tests.
  unsetenv("PSX_NET_PEER");
  unsetenv("PSX_NET_BIND");
  EXPECT_STREQ(c.bind, "0.0.0.0:7777") << "an empty variable leaves the default";
  EXPECT_STREQ(c.peer, "10.0.0.9:99999");
  char why[160];
  EXPECT_EQ(net_config_check(&c, why, sizeof why), 0);
  EXPECT_EQ(c.mode, 0);
}

}  // namespace
