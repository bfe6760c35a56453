// [widescreen] general keys, [[widescreen.signed_x_bound]] and [video]
// offer_vulkan of game.toml.
#include "config/game_config.h"

#include <gtest/gtest.h>

#include "tests/config/game_toml_case.h"

using tw_test::game_toml_case;
using tw_test::refusal_row;

namespace {

// The text opens a new table, and in TOML the keys that follow belong to it. It must therefore
// come after the plain [widescreen] keys, as EveryKeyIsStored does by appending it last.
std::string bound(const char* address, const char* expected) {
  return std::string("[[widescreen.signed_x_bound]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
         "\"\n";
}

// Among the switches only native_wide and offer start out true. A new setting needs its default
// here and a different value in EveryKeyIsStored.
void expect_defaults(const widescreen_settings& w) {
  EXPECT_TRUE(w.sprite_tag_funcs.empty());
  EXPECT_EQ(w.sprite_anchor_addr, 0u);
  EXPECT_FALSE(w.hud_sprt_squash);
  EXPECT_FALSE(w.auto_ui_squash);
  EXPECT_EQ(w.auto_ui_anchor, k_ws_anchor_edges);
  EXPECT_EQ(w.auto_ui_size, k_ws_size_original);
  EXPECT_FALSE(w.full_2d);
  EXPECT_FALSE(w.gte_game_mode);
  EXPECT_FALSE(w.precise_nclip);
  EXPECT_EQ(w.gameplay_state_addr, 0u);
  EXPECT_TRUE(w.gameplay_state_values.empty());
  EXPECT_TRUE(w.native_wide);
  EXPECT_FALSE(w.nw_hud_corners);
  EXPECT_EQ(w.nw_left_hud_packet_lo, 0u);
  EXPECT_EQ(w.nw_left_hud_packet_hi, 0u);
  EXPECT_FALSE(w.nw_backdrop);
  EXPECT_FALSE(w.clear_reveal);
  EXPECT_FALSE(w.nw_flat_backdrop);
  EXPECT_FALSE(w.nw_phase_backdrop);
  EXPECT_FALSE(w.nw_textured_edges);
  // 0 is the unset scale. It may also be written in the file, although other values must lie in
  // 100..400.
  EXPECT_EQ(w.nw_textured_edge_scale, 0u);
  EXPECT_FALSE(w.nw_full_mirror);
  EXPECT_TRUE(w.signed_x_bounds.empty());
  EXPECT_TRUE(w.offer);
  // Read from [video] but kept in widescreen_settings, so it is checked along with the rest.
  EXPECT_FALSE(w.offer_vulkan);
  EXPECT_FALSE(w.adaptive_view);
  EXPECT_FALSE(w.offer_ultrawide);
}

}  // namespace

TEST(WidescreenKeys, NoTableAndEmptyTableGiveTheDefaults) {
  game_toml_case c;
  // The temporary config lives until the end of this statement, long enough for the reference into
  // it.
  expect_defaults(c.load("").widescreen);
  expect_defaults(c.load("[widescreen]\n").widescreen);
}

// Each key gets a value other than its default, so a key that is never read shows up as a failure.
// That is why native_wide and offer are written as false.
TEST(WidescreenKeys, EveryKeyIsStored) {
  game_toml_case c;
  game_config cfg = c.load(
      "[video]\noffer_vulkan = true\n"
      "[widescreen]\nsprite_tag_funcs = [\"0x80030000\"]\nsprite_anchor_addr = \"0x800B0000\"\n"
      "hud_sprt_squash = true\nauto_ui_squash = true\nauto_ui_anchor = \"in_place\"\n"
      "auto_ui_size = \"proportional\"\nfull_2d = true\ngte_game_mode = true\nprecise_nclip = true\n"
      "gameplay_state_addr = \"0x800B0010\"\ngameplay_state_values = [\"3\", \"4\"]\nnative_wide = false\n"
      "nw_hud_corners = true\nnw_left_hud_packet_lo = \"0x80100000\"\nnw_left_hud_packet_hi = \"0x80100100\"\n"
      "nw_backdrop = true\nclear_reveal = true\nnw_flat_backdrop = true\nnw_phase_backdrop = true\n"
      "nw_textured_edges = true\nnw_textured_edge_scale = 150\nnw_full_mirror = true\noffer = false\n"
      "offer_ultrawide = true\nadaptive_view = true\n" +
      bound("0x80040000", "0x3C01FFFF") + bound("0x80040004", "0x2402FF60"));
  // w refers into cfg, so cfg has to stay alive for the checks below.
  const widescreen_settings& w = cfg.widescreen;
  EXPECT_TRUE(w.offer_vulkan);
  EXPECT_EQ(w.sprite_tag_funcs, std::vector<u32>{0x80030000u});
  EXPECT_EQ(w.sprite_anchor_addr, 0x800B0000u);
  EXPECT_TRUE(w.hud_sprt_squash);
  EXPECT_TRUE(w.auto_ui_squash);
  EXPECT_EQ(w.auto_ui_anchor, k_ws_anchor_in_place);
  EXPECT_EQ(w.auto_ui_size, k_ws_size_proportional);
  // Three switches share one check; a failure here does not say which of them was lost.
  EXPECT_TRUE(w.full_2d && w.gte_game_mode && w.precise_nclip);
  EXPECT_EQ(w.gameplay_state_addr, 0x800B0010u);
  // The values are given as hex strings in the file, not as TOML integers, and keep their order.
  EXPECT_EQ(w.gameplay_state_values, (std::vector<u32>{3u, 4u}));
  EXPECT_FALSE(w.native_wide);
  EXPECT_TRUE(w.nw_hud_corners);
  EXPECT_EQ(w.nw_left_hud_packet_lo, 0x80100000u);
  EXPECT_EQ(w.nw_left_hud_packet_hi, 0x80100100u);
  EXPECT_TRUE(w.nw_backdrop && w.clear_reveal && w.nw_flat_backdrop && w.nw_phase_backdrop);
  EXPECT_TRUE(w.nw_textured_edges);
  EXPECT_EQ(w.nw_textured_edge_scale, 150u);
  EXPECT_TRUE(w.nw_full_mirror);
  EXPECT_FALSE(w.offer);
  EXPECT_TRUE(w.offer_ultrawide);
  EXPECT_TRUE(w.adaptive_view);
  // The count must hold before the entries are indexed. It also shows that two addresses 4 apart
  // are separate entries, stored in file order.
  ASSERT_EQ(w.signed_x_bounds.size(), 2u);
  EXPECT_EQ(w.signed_x_bounds[0].address, 0x80040000u);
  EXPECT_EQ(w.signed_x_bounds[0].expected, 0x3C01FFFFu);
  // The low half 0xFF60 is -160 as a signed 16-bit immediate; the whole word is stored, not the
  // decoded edge.
  EXPECT_EQ(w.signed_x_bounds[1].expected, 0x2402FF60u);
}

// The paired keys are judged by presence before content. An empty gameplay_state_values alone is
// reported as missing its partner; only with the address present is it reported as empty.
// sprite_anchor_addr works by value instead: "0" counts as not given, and an empty
// sprite_tag_funcs needs no anchor.
TEST(WidescreenKeys, EdgeCases) {
  game_toml_case c;
  // The packet range needs lo below hi, so 0x10..0x10 is empty and 0x0F..0x10 is the shortest that
  // loads. The comparison is unsigned: as signed numbers 0x80000000 would be below 0x10 and pass.
  // 4294967396 is 2^32 + 100 and would look like a valid 100 if truncated first. For
  // signed_x_bound, ADDIU and ORI need rs zero, rt nonzero and a nonzero immediate, while LUI is
  // taken with any of the registers tried here. Duplicates ignore the top address bits.
  const refusal_row rows[] = {
      {"[widescreen]\nsprite_tag_funcs = [\"0x80030000\"]\nsprite_anchor_addr = \"0\"\n",
       "@: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"[widescreen]\nsprite_tag_funcs = [\"0x80030000\"]\n", "@: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"[widescreen]\nsprite_tag_funcs = []\n", ""},
      {"[widescreen]\nauto_ui_anchor = \"In_Place\"\n",
       "@: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"In_Place\""},
      {"[widescreen]\nauto_ui_anchor = \"edges \"\n",
       "@: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"edges \""},
      {"[widescreen]\nauto_ui_size = \"Original\"\n",
       "@: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"Original\""},
      {"[widescreen]\ngameplay_state_values = []\n",
       "@: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
      {"[widescreen]\ngameplay_state_addr = \"0x800B0010\"\n",
       "@: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
      {"[widescreen]\ngameplay_state_addr = \"0x800B0010\"\ngameplay_state_values = []\n",
       "@: [widescreen] gameplay_state_values must not be empty"},
      {"[widescreen]\nnw_left_hud_packet_lo = \"0x10\"\n",
       "@: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
      {"[widescreen]\nnw_left_hud_packet_lo = \"0x10\"\nnw_left_hud_packet_hi = \"0x10\"\n",
       "@: [widescreen] nw_left_hud_packet range is empty or reversed"},
      {"[widescreen]\nnw_left_hud_packet_lo = \"0x80000000\"\nnw_left_hud_packet_hi = \"0x00000010\"\n",
       "@: [widescreen] nw_left_hud_packet range is empty or reversed"},  // unsigned compare
      {"[widescreen]\nnw_left_hud_packet_lo = \"0x0F\"\nnw_left_hud_packet_hi = \"0x10\"\n", ""},
      {"[widescreen]\nnw_textured_edge_scale = 99\n", "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"[widescreen]\nnw_textured_edge_scale = 401\n", "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"[widescreen]\nnw_textured_edge_scale = -100\n", "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"[widescreen]\nnw_textured_edge_scale = 4294967396\n",
       "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},  // whole value, not truncated
      {"[widescreen]\nnw_textured_edge_scale = 100\n", ""},
      {"[widescreen]\nnw_textured_edge_scale = 400\n", ""},
      {"[widescreen]\nnw_textured_edge_scale = 0\n", ""},
      // ADDIU $v0, $zero, -160: rs 0, rt non-zero, negative immediate.
      {bound("0x80040000", "0x2402FF60"), ""},
      {bound("0x80040000", "0x3402013F"), ""},  // ORI $v0, $zero, 319
      {bound("0x80040000", "0x3C000140"), ""},  // LUI with rt 0
      {bound("0x80040000", "0x3C2100FF"), ""},  // LUI with rs non-zero: registers are free
      {bound("0x80040000", "0x34220140"), "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
      {bound("0x80040000", "0x2400FF60"), "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
      {bound("0x80040000", "0x24020000"),
       "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
      {bound("0x80040000", "0x2002FF60"), "@: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},  // ADDI
      {bound("0x80040000", "0x3802FF60"), "@: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},  // XORI
      {bound("0x80040000", "0x3C01FFFF") + bound("0x00040000", "0x3C01FFFF"),
       "@: duplicate [[widescreen.signed_x_bound]] address 0x00040000"},
      {bound("0x80040001", "0x3C01FFFF") + bound("0x80040002", "0x3C01FFFF"), ""},  // no alignment test
      {bound("0x80040000", "LUI"),
       "config field 'widescreen.signed_x_bound.expected': expected hex string, got 'LUI' (stoul: no conversion)"},
  };
  // Names are matched exactly: "In_Place" and "edges " are refused and quoted back unchanged, so
  // case and blanks matter.
  tw_test::expect_refusals(c, rows);
  // expected has no default, and leaving it out throws out_of_range instead of the loader's own
  // message.
  EXPECT_THROW(c.load("[[widescreen.signed_x_bound]]\naddress = \"0x80040000\"\n"), std::out_of_range);
  // Switches take TOML booleans only; neither 1 nor "yes" is converted.
  EXPECT_THROW(c.load("[widescreen]\noffer = 1\n"), toml::type_error);
  EXPECT_THROW(c.load("[video]\noffer_vulkan = \"yes\"\n"), toml::type_error);
}
