// [load_accel.vsync_query] of game.toml.
#include "config/game_config.h"

#include <gtest/gtest.h>

#include "tests/config/game_toml_case.h"

using tw_test::game_toml_case;
using tw_test::refusal_row;

namespace {

// All five addresses that must appear together for the query to count as configured. The text ends
// inside [load_accel.vsync_query] with a newline, so a test can append more keys of that table
// directly.
const std::string k_five =
    "[load_accel.vsync_query]\nfunc = \"0x80020000\"\ncounter_addr = \"0x800A0000\"\n"
    "gpustat_ptr_addr = \"0x800A0004\"\ntimer1_ptr_addr = \"0x800A0008\"\ntimer1_cache_addr = \"0x800A000C\"\n";
// It has no table header of its own, so it must follow text that has already opened
// [load_accel.vsync_query]. The repeated site and the 0x0002xxxx form are deliberate input: they
// show whether the loader drops duplicates or folds aliases.
const std::string k_sites =
    "event_horizon_sites = [\"0x80020010\", \"0x80020010\"]\nevent_horizon_extra_sites = [\"0x00020020\"]\n"
    "event_horizon_any = true\n";
const char k_together[] =
    "@: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
    "must be set together";

}  // namespace

TEST(LoadAccelKeys, ConfiguredQuery) {
  game_toml_case c;
  // k_five goes first because its header decides which table the keys of k_sites land in.
  game_config cfg = c.load(k_five + k_sites);
  const vsync_query_settings& v = cfg.vsync_query;
  EXPECT_EQ(v.vsync_query_func, 0x80020000u);
  EXPECT_EQ(v.vsync_query_counter_addr, 0x800A0000u);
  EXPECT_EQ(v.vsync_query_gpustat_ptr_addr, 0x800A0004u);
  EXPECT_EQ(v.vsync_query_timer1_ptr_addr, 0x800A0008u);
  EXPECT_EQ(v.vsync_query_timer1_cache_addr, 0x800A000Cu);
  EXPECT_EQ(v.event_horizon_sites, (std::vector<u32>{0x80020010u, 0x80020010u}));  // repeats kept
  // The address keeps its KUSEG form; folding it to 0x80020020 would fail here.
  EXPECT_EQ(v.event_horizon_extra_sites, std::vector<u32>{0x00020020u});
  EXPECT_TRUE(v.event_horizon_any);
}

TEST(LoadAccelKeys, UnconfiguredQueryIgnoresTheSiteLists) {
  game_toml_case c;
  // A braced range needs one element type, so the plain literals are wrapped in std::string to
  // match the concatenated last entry. That last entry matters most: it has valid site lists but
  // none of the five addresses, and the lists are still dropped.
  for (const std::string& sections : {std::string(), std::string("[load_accel]\nx = 1\n"),
                                      std::string("[load_accel.vsync_query]\n"),
                                      "[load_accel.vsync_query]\n" + k_sites}) {
    SCOPED_TRACE(sections);
    game_config cfg = c.load(sections);
    EXPECT_EQ(cfg.vsync_query.vsync_query_func, 0u);
    EXPECT_TRUE(cfg.vsync_query.event_horizon_sites.empty());
    EXPECT_TRUE(cfg.vsync_query.event_horizon_extra_sites.empty());
    EXPECT_FALSE(cfg.vsync_query.event_horizon_any);
  }
}

// Whether the query is configured depends on the keys being present, not on their values. A func
// of 0 looks the same as the unconfigured default, so the two kept sites and the true flag are
// what tell the cases apart.
TEST(LoadAccelKeys, ZerosAreAConfiguredQuery) {
  game_toml_case c;
  game_config cfg = c.load(
      "[load_accel.vsync_query]\nfunc = \"0\"\ncounter_addr = \"0\"\ngpustat_ptr_addr = \"0\"\n"
      "timer1_ptr_addr = \"0\"\ntimer1_cache_addr = \"0\"\n" + k_sites);
  EXPECT_EQ(cfg.vsync_query.vsync_query_func, 0u);
  EXPECT_EQ(cfg.vsync_query.event_horizon_sites.size(), 2u);
  EXPECT_TRUE(cfg.vsync_query.event_horizon_any);
}

TEST(LoadAccelKeys, EdgeCases) {
  game_toml_case c;
  // An empty message means the load must succeed. The third row supplies all five keys, so it gets
  // past the presence test and stops at the conversion of "x".
  const refusal_row rows[] = {
      {"[load_accel.vsync_query]\nfunc = \"0x80020000\"\n", k_together},
      {"[load_accel.vsync_query]\nfunc = \"zz\"\ncounter_addr = \"0\"\ngpustat_ptr_addr = \"0\"\n"
       "timer1_ptr_addr = \"0\"\n",
       k_together},  // presence is tested before any value is converted
      {"[load_accel.vsync_query]\nfunc = \"0\"\ncounter_addr = \"0\"\ngpustat_ptr_addr = \"0\"\n"
       "timer1_ptr_addr = \"0\"\ntimer1_cache_addr = \"x\"\n",
       "config field 'load_accel.vsync_query.timer1_cache_addr': expected hex string, got 'x' (stoul: no conversion)"},
      {k_five + "event_horizon_extra_sites = [\"0x1\", \"nope\"]\n",
       "config field 'load_accel.vsync_query.event_horizon_extra_sites': expected hex string, got 'nope' "
       "(stoul: no conversion)"},
      {k_five + "event_horizon_sites = [\"0x80020001\", \"0xFFFFFFFF\"]\n", ""},  // no alignment or range test
  };
  tw_test::expect_refusals(c, rows);
  // An integer in place of a table gives the TOML library's own type error, both for load_accel
  // itself and for the vsync_query entry inside it.
  EXPECT_THROW(c.load("", "load_accel = 1\n"), toml::type_error);
  EXPECT_THROW(c.load("[load_accel]\nvsync_query = 1\n"), toml::type_error);
}
