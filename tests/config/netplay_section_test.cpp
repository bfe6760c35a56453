// [netplay] of game.toml: disc requirements and the local viewport.
#include "config/game_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/config/game_toml_case.h"

using tw_test::game_toml_case;
using tw_test::refusal_row;

namespace {

// `n` width sites, one word apart from 0x80010000 on, as a TOML array.
std::string width_sites(int n, u32 first = 0x80010000u) {
  // The result is a single key line without a header, so it has to follow text that has opened
  // [netplay].
  std::string s = "local_viewport_width_sites = [";
  // Only the first element goes without a leading comma. For n = 2 and the default start, the line
  // reads local_viewport_width_sites = ["0x80010000", "0x80010004"].
  for (int i = 0; i < n; ++i) s += (i ? ", \"0x" : "\"0x") + fmt::format("{:08X}", first + 4u * u32(i)) + "\"";
  return s + "]\n";
}

// Ends inside [netplay], so further keys of that table can be appended.
const std::string k_split = "[netplay]\nlocal_viewport = \"vertical_split\"\n";
// Built from k_split, so it must stay below it: namespace-scope strings in one source file are
// initialised in the order they are defined.
const std::string k_projection = k_split + "local_viewport_renderer = \"projection\"\n";

}  // namespace

// An empty document must load without error and leave each requirement off. The leadout address
// has a separate flag because 0 is a value a file may really ask for, as the next test does.
TEST(NetplayKeys, AbsentTableGivesDefaults) {
  game_toml_case c;
  game_config cfg = c.load("");
  const netplay_settings& n = cfg.netplay;
  EXPECT_FALSE(n.require_cue);
  EXPECT_EQ(n.required_tracks, 0);
  EXPECT_FALSE(n.has_required_leadout_lba);
  EXPECT_TRUE(n.required_disc_fp.empty());
  EXPECT_TRUE(n.local_viewport.empty());
  EXPECT_TRUE(n.local_viewport_width_sites.empty());
  EXPECT_EQ(n.local_viewport_state_addr, 0u);
  EXPECT_FALSE(n.content_negotiation);
}

TEST(NetplayKeys, ValuesAreLowerCasedAndStored) {
  game_toml_case c;
  // The mixed-case "Vertical_Split", "ADAPTIVE" and "Projection" pass only if the text is
  // lower-cased before it is compared with the accepted names. The width sites rely on this too,
  // since they are refused unless the renderer is projection.
  game_config cfg = c.load(
      "[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 4294967298\n"
      "required_leadout_lba = 0\nrequired_disc_fp = \"AbC\"\nrequired_disc_fps = [\"D1\", \"e2\"]\n"
      "local_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"ADAPTIVE\"\n"
      "local_viewport_renderer = \"Projection\"\n"
      "local_viewport_width_sites = [\"0x80010000\", \"0x00010004\"]\n"
      "local_viewport_state_addr = \"0x800A0000\"\nlocal_viewport_state_values = [\"1\", \"0x2\"]\n");
  const netplay_settings& n = cfg.netplay;
  EXPECT_TRUE(n.content_negotiation);
  EXPECT_TRUE(n.require_cue);
  // 4294967298 is 2^32 + 2, so the low 32 bits leave 2.
  EXPECT_EQ(n.required_tracks, 2);  // truncated to 32 bits, no range check
  EXPECT_TRUE(n.has_required_leadout_lba);
  // Zero is stored as a real requirement, and only the flag above separates it from an absent key.
  EXPECT_EQ(n.required_leadout_lba, 0);
  EXPECT_EQ(n.required_disc_fp, "abc");
  EXPECT_EQ(n.required_disc_fps, (std::vector<std::string>{"d1", "e2"}));
  EXPECT_EQ(n.local_viewport, "vertical_split");
  EXPECT_EQ(n.local_viewport_aspect, "adaptive");
  EXPECT_EQ(n.local_viewport_renderer, "projection");
  // Aliases are folded only to find duplicates; the stored list keeps 0x00010004 in the form the
  // file gave.
  EXPECT_EQ(n.local_viewport_width_sites, (std::vector<u32>{0x80010000u, 0x00010004u}));  // as written
  EXPECT_EQ(n.local_viewport_state_addr, 0x800A0000u);
  EXPECT_EQ(n.local_viewport_state_values, (std::vector<u32>{1u, 2u}));
}

// Many rows break more than one rule, and the message they expect fixes which check comes first. A
// renderer name is checked before its need for local_viewport. For the state keys, the pair must
// be complete first, then local_viewport must be set, and only then is an empty value list
// refused.
TEST(NetplayKeys, EdgeCases) {
  game_toml_case c;
  // An empty message means the load must succeed, so an empty local_viewport or aspect counts as
  // not set. The site rows probe the edges of main RAM: 0x807FFFFC folds to 0x007FFFFC, the last
  // word inside, while 0x80800000 folds to 0x00800000, the first one outside. The duplicate rows
  // use different aliases of one word: 0x80010000, 0x00010000 and 0xA0010000 all fold to
  // 0x00010000. Sixteen sites are accepted and seventeen refused.
  const refusal_row rows[] = {
      {"[netplay]\nlocal_viewport = \"\"\nlocal_viewport_aspect = \"\"\n", ""},
      {"[netplay]\nlocal_viewport = \"horizontal\"\n",
       "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
      {k_split + "local_viewport_aspect = \"4:3\"\n",
       "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
      {"[netplay]\nlocal_viewport_aspect = \"21:9\"\n", "[netplay] local_viewport_aspect requires local_viewport"},
      {k_split + "local_viewport_aspect = \"fixed\"\n", ""},
      // An empty renderer text is refused even without local_viewport.
      {"[netplay]\nlocal_viewport_renderer = \"\"\n",
       "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
      {"[netplay]\nlocal_viewport_renderer = \"native_wide\"\n",
       "[netplay] local_viewport_renderer requires local_viewport"},
      {k_split + "local_viewport_renderer = \"native_wide\"\n" + width_sites(1),
       "[netplay] local_viewport_width_sites requires projection renderer"},
      {k_split + width_sites(1), "[netplay] local_viewport_width_sites requires projection renderer"},
      {k_projection + width_sites(16), ""},
      // Seventeen sites are refused before any alignment test.
      {k_projection + width_sites(17, 0x80010002u), "[netplay] local_viewport_width_sites supports at most 16 sites"},
      {k_projection + width_sites(1, 0x80010002u),
       "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
      {k_projection + width_sites(1, 0x80800000u),
       "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
      {k_projection + width_sites(1, 0x807FFFFCu), ""},
      {k_projection + "local_viewport_width_sites = [\"0x80010000\", \"0x00010000\"]\n",
       "[netplay] duplicate local_viewport_width_sites address"},
      {k_projection + "local_viewport_width_sites = [\"0x80010000\", \"0xA0010000\"]\n",
       "[netplay] duplicate local_viewport_width_sites address"},
      {k_projection + "local_viewport_width_sites = [\"zz\"]\n",
       "config field 'netplay.local_viewport_width_sites': expected hex string, got 'zz' (stoul: no conversion)"},
      {k_split + "local_viewport_state_addr = \"0x800A0000\"\n",
       "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
      {"[netplay]\nlocal_viewport_state_values = []\n",
       "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
      {k_split + "local_viewport_state_addr = \"0x800A0000\"\nlocal_viewport_state_values = []\n",
       "[netplay] local_viewport_state_values must not be empty"},
      {"[netplay]\nlocal_viewport_state_addr = \"0x800A0000\"\nlocal_viewport_state_values = []\n",
       "[netplay] local_viewport_state_addr requires local_viewport"},
      {k_split + "local_viewport_state_addr = \"q\"\nlocal_viewport_state_values = [\"1\"]\n",
       "config field 'netplay.local_viewport_state_addr': expected hex string, got 'q' (stoul: no conversion)"},
  };
  tw_test::expect_refusals(c, rows);
}

// These errors come from the TOML value accessors, not from the section's own checks, so the type
// is tested and no message text. Nothing is coerced: 1 is not taken as a boolean.
TEST(NetplayKeys, WrongTypesAreTheLibrarysErrors) {
  game_toml_case c;
  EXPECT_THROW(c.load("[netplay]\nrequire_cue = 1\n"), toml::type_error);
  EXPECT_THROW(c.load("[netplay]\nrequired_disc_fps = [1]\n"), toml::type_error);
  // k_projection meets the renderer requirement, which leaves the integer element as the only
  // thing wrong. Addresses must be hex strings, even where the number itself would fit.
  EXPECT_THROW(c.load(k_projection + "local_viewport_width_sites = [65536]\n"), toml::type_error);
  EXPECT_THROW(c.load("", "netplay = 3\n"), toml::type_error);
}
