// [widescreen.cull] of game.toml: site lists, clip_edge_width and the
// masked_reject, keep, scale and angle entries.
#include "config/game_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/config/game_toml_case.h"

using tw_test::game_toml_case;
using tw_test::refusal_row;

namespace {

// BNE $a0, $zero, +4; SLT $v0, $a0, $a1; SLTI $v0, $a0, 0x140; ADDIU $v0, $zero, 0x100.
constexpr const char* k_bne = "0x14800004";
// Opcode 0 leaves the choice to the low six bits, 0x2A here. The rows below vary that byte: 0x2B
// is SLTU, and 0x2C is refused.
constexpr const char* k_slt = "0x0085102A";
// The immediate form has its own opcode: keep accepts it, scale does not.
constexpr const char* k_slti = "0x28820140";
// The immediate 0x100 is 256, inside the 1..1023 range that angle entries require.
constexpr const char* k_addiu = "0x24020100";

// Arguments are pasted between the quotes unchecked, so a test can pass broken hex such as "zz"
// and see the loader's own error. The mask is quoted too, because the loader reads it as a hex
// string.
std::string masked(const std::string& address, const char* expected = k_bne, const char* mask = "0x1") {
  return "[[widescreen.cull.masked_reject]]\naddress = \"" + address + "\"\nexpected = \"" + expected +
         "\"\nreject_mask = \"" + mask + "\"\n";
}
// result goes in without quotes and so reaches the parser as an integer. Passing "\"1\"" turns it
// into a string, which the type_error check in EdgeCases relies on.
std::string keep(const char* address, const char* expected = k_slt, const char* result = "1") {
  return std::string("[[widescreen.cull.keep]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
         "\"\nresult = " + result + "\n";
}
// operand is quoted and half_extent is not, matching the string and integer types the loader
// expects.
std::string scale(const char* address, const char* expected = k_slt, const char* operand = "rs",
                  const char* half_extent = "160") {
  // The explicit std::string is needed because two character pointers can't be joined with +.
  return std::string("[[widescreen.cull.scale]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
         "\"\noperand = \"" + operand + "\"\nhalf_extent = " + half_extent + "\n";
}
std::string angle(const char* address, const char* expected = k_addiu) {
  return std::string("[[widescreen.cull.angle]]\naddress = \"") + address + "\"\nexpected = \"" + expected + "\"\n";
}

// `n` masked_reject entries one word apart.
std::string masked_run(int n) {
  std::string s;
  // Steps of 4 keep each address aligned and distinct, so neither the alignment test nor the
  // duplicate test fires before the count limit. The 257th entry is at 0x80050400.
  for (int i = 0; i < n; ++i) s += masked(fmt::format("0x{:08X}", 0x80050000u + 4u * u32(i)));
  return s;
}

}  // namespace

TEST(CullSites, NoTableLeavesEverythingEmpty) {
  game_toml_case c;
  // No table, a parent table alone and an empty cull table must all behave the same.
  for (const char* sections : {"", "[widescreen]\n", "[widescreen.cull]\n"}) {
    game_config cfg = c.load(sections);
    const cull_settings& k = cfg.cull;
    EXPECT_TRUE(k.cull_bias_sites.empty());
    EXPECT_TRUE(k.cull_bgez_sites.empty());
    EXPECT_TRUE(k.cull_keep_entries.empty());
    EXPECT_TRUE(k.cull_masked_reject_entries.empty());
    // 0 means the width was not given; EdgeCases shows that a file can't write 0 itself.
    EXPECT_EQ(k.cull_clip_edge_width, 0);
  }
}

// keys and fields are parallel arrays, joined by index. Each list gets its own addresses, 0x100
// apart (index 17 starts at 0x80061100), so a key stored in the wrong field fails the comparison
// instead of matching by chance.
TEST(CullSites, EveryListLandsInItsField) {
  game_toml_case c;
  const char* keys[] = {"bias_sites",       "bias_lower_sites", "range_sites",      "a1_sites",
                        "screen_x_sites",   "slti_sites",       "slti_lower_sites", "bltz_sites",
                        "negsub_sites",     "vxrange_sites",    "depth_sites",      "plane_nx_sites",
                        "xclip_load_sites", "nclip_keep_sites", "nclip_exact_sites", "branch_keep_sites",
                        "bgez_sites",       "clip_edge_x_load_sites"};
  std::string t = "[widescreen.cull]\nclip_edge_width = 1024\n";
  // Each list holds one 0x8 and one 0xA address; both must come back as written, with the top bits
  // intact.
  for (size_t i = 0; i < std::size(keys); ++i)
    t += fmt::format("{} = [\"0x{:08X}\", \"0x{:08X}\"]\n", keys[i], 0x80060000u + 0x100u * u32(i),
                     0xA0060000u + 0x100u * u32(i));
  game_config cfg = c.load(t);
  const cull_settings& k = cfg.cull;
  const std::vector<u32>* fields[] = {
      &k.cull_bias_sites,       &k.cull_bias_lower_sites,  &k.cull_range_sites,       &k.cull_a1_sites,
      &k.cull_screen_x_sites,   &k.cull_slti_sites,        &k.cull_slti_lower_sites,  &k.cull_bltz_sites,
      &k.cull_negsub_sites,     &k.cull_vxrange_sites,     &k.cull_depth_sites,       &k.cull_plane_nx_sites,
      &k.cull_xclip_load_sites, &k.cull_nclip_keep_sites,  &k.cull_nclip_exact_sites, &k.cull_branch_keep_sites,
      &k.cull_bgez_sites,       &k.cull_clip_edge_x_load_sites};
  // Catches a key added to one array only. It can't catch a wrong order, so new entries must go at
  // the same position in both.
  static_assert(std::size(fields) == std::size(keys));
  for (size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(*fields[i], (std::vector<u32>{0x80060000u + 0x100u * u32(i), 0xA0060000u + 0x100u * u32(i)})) << keys[i];
  EXPECT_EQ(k.cull_clip_edge_width, 1024);
}

// Plain site lists are not checked for duplicates, unlike the entry tables, which refuse a second
// address even when it differs only in the top bits.
TEST(CullSites, SiteListsKeepRepeatsAsWritten) {
  game_toml_case c;
  game_config cfg = c.load("[widescreen.cull]\nbias_sites = [\"0x80010000\", \"0xA0010000\", \"0x80010000\"]\n");
  EXPECT_EQ(cfg.cull.cull_bias_sites, (std::vector<u32>{0x80010000u, 0xA0010000u, 0x80010000u}));
}

TEST(CullSites, EntriesAreStored) {
  game_toml_case c;
  // Entries of different kinds may share an address: masked_reject and angle both use 0x80050000,
  // keep and scale both use 0x80050002. The duplicate test works within one kind.
  game_config cfg = c.load(masked("0x80050000", k_bne, "0xFF00") + keep("0x80050002", k_slti, "0") +
                           scale("0x80050002", "0x0085102B", "rt", "1024") + angle("0x80050000", "0x200203FF"));
  const cull_settings& k = cfg.cull;
  // ASSERT ends the test here if the list is empty, so the index below never reads past its end.
  ASSERT_EQ(k.cull_masked_reject_entries.size(), 1u);
  EXPECT_EQ(k.cull_masked_reject_entries[0].reject_mask, 0xFF00u);
  ASSERT_EQ(k.cull_keep_entries.size(), 1u);  // unaligned keep and scale entries are taken
  EXPECT_EQ(k.cull_keep_entries[0].address, 0x80050002u);
  EXPECT_EQ(k.cull_keep_entries[0].result, 0u);
  ASSERT_EQ(k.cull_scale_entries.size(), 1u);
  // The operand text is stored as a number, and "rt" becomes 1.
  EXPECT_EQ(k.cull_scale_entries[0].operand, 1u);
  EXPECT_EQ(k.cull_scale_entries[0].half_extent, 1024);
  ASSERT_EQ(k.cull_angle_entries.size(), 1u);
  EXPECT_EQ(k.cull_angle_entries[0].expected, 0x200203FFu);  // ADDI with immediate 1023
}

TEST(CullSites, MaskedRejectHoldsAtMost256) {
  game_toml_case c;
  // 256 is the last count accepted; one more refuses the whole load instead of dropping the extra
  // entry.
  EXPECT_EQ(c.load(masked_run(256)).cull.cull_masked_reject_entries.size(), 256u);
  EXPECT_EQ(c.refusal(masked_run(257)), "masked_reject supports at most 256 sites");
}

// Where an entry breaks several rules, the row pins which one is reported. The first scale row has
// a bad operand, a zero half_extent and an SLTI, yet only the operand is named. The first angle
// row is also misaligned, but the instruction test speaks first. Reordering the loader's checks
// therefore breaks rows here.
TEST(CullSites, EdgeCases) {
  game_toml_case c;
  // Each row pairs a TOML text with its exact refusal, and an empty message means it must load.
  // 4294967297 is 2^32 + 1 and would become a valid 1 if cut to 32 bits, so the range test has to
  // see the whole value. Duplicates are found with the top address bits ignored: 0x80050000
  // collides with 0xA0050000 and with 0x00050000, and where the message names an address it is the
  // second one, as written.
  const refusal_row rows[] = {
      {"[widescreen.cull]\nclip_edge_width = 0\n", "@: [widescreen.cull] clip_edge_width must be 1..1024"},
      {"[widescreen.cull]\nclip_edge_width = 1025\n", "@: [widescreen.cull] clip_edge_width must be 1..1024"},
      {"[widescreen.cull]\nclip_edge_width = 4294967297\n", "@: [widescreen.cull] clip_edge_width must be 1..1024"},
      {"[widescreen.cull]\nclip_edge_width = 1\n", ""},
      {"[widescreen.cull]\nbias_sites = [\"0x1\", \"nope\"]\n",
       "config field 'widescreen.cull.bias_sites': expected hex string, got 'nope' (stoul: no conversion)"},
      // masked_reject: alignment, BNE with rt $zero, rs not $zero and a mask are one test.
      {masked("0x80050002"), "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
      {masked("0x80050000", "0x14000004"), "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
      {masked("0x80050000", "0x14850004"), "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
      {masked("0x80050000", "0x10800004"), "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
      {masked("0x80050000", k_bne, "0"), "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
      {masked("0x80050000", "0x1480FFFF"), ""},  // the offset is free
      {masked("0x80050000") + masked("0xA0050000"), "duplicate masked_reject address"},
      {masked("0x80050000") + masked("0x80050004"), ""},
      // keep
      {keep("0x80050000", "0x2C820140"), ""},  // SLTIU
      {keep("0x80050000", "0x0085F82B"), ""},  // SLTU
      {keep("0x80050000", k_addiu), "@: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
      {keep("0x80050000", "0x0085102C"), "@: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
      {keep("0x80050000", k_slt, "2"), "@: [[widescreen.cull.keep]] result must be 0 or 1"},
      {keep("0x80050000", k_slt, "-1"), "@: [[widescreen.cull.keep]] result must be 0 or 1"},
      {keep("0x80050000") + keep("0xA0050000"), "@: duplicate [[widescreen.cull.keep]] address 0xA0050000"},
      {keep("0x80050000") + keep("0x80050001"), ""},  // byte addresses: two sites
      {keep("0x80050000") + scale("0x80050000") + masked("0x80050000") + angle("0x80050000"), ""},
      // scale: operand, half_extent, expected, duplicate, in that order
      {scale("0x80050000", k_slti, "RS", "0"), "@: [[widescreen.cull.scale]] operand must be rs or rt"},
      {scale("0x80050000", k_slti, "rs ", "160"), "@: [[widescreen.cull.scale]] operand must be rs or rt"},
      {scale("0x80050000", k_slti, "rt", "0"), "@: [[widescreen.cull.scale]] half_extent must be 1..1024"},
      {scale("0x80050000", k_slt, "rt", "1025"), "@: [[widescreen.cull.scale]] half_extent must be 1..1024"},
      {scale("0x80050000", k_slti), "@: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
      {scale("0x80050000") + scale("0x00050000"), "@: duplicate [[widescreen.cull.scale]] address 0x00050000"},
      // angle: expected, alignment, duplicate
      {angle("0x80050002", "0x24020000"),
       "@: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {angle("0x80050000", "0x24020400"),
       "@: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {angle("0x80050000", "0x2402FFFF"),
       "@: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {angle("0x80050000", "0x24220100"),
       "@: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {angle("0x80050000", "0x34020100"),
       "@: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {angle("0x80050000", "0x24000001"), ""},  // rt is free
      {angle("0x80050002"), "@: cull-angle address 0x80050002 is not instruction-aligned"},
      {angle("0x80050000") + angle("0xA0050000"), "@: duplicate cull-angle address 0xA0050000"},
      {masked("zz"), "config field 'widescreen.cull.masked_reject.address': expected hex string, got 'zz' "
                     "(stoul: no conversion)"},
  };
  tw_test::expect_refusals(c, rows);
  // These failures come from the TOML library or a missing key rather than the loader's own
  // checks, so the exception type is tested instead of a message.
  EXPECT_THROW(c.load("[widescreen.cull]\nbias_sites = \"0x80010000\"\n"), toml::type_error);
  EXPECT_THROW(c.load("[widescreen.cull]\nbias_sites = [1]\n"), toml::type_error);
  EXPECT_THROW(c.load("[widescreen.cull]\nkeep = [1]\n"), toml::type_error);
  // result has no default: an entry without it is an error, not a 0.
  EXPECT_THROW(c.load("[widescreen.cull]\nkeep = [{address = \"0x80050000\", expected = \"0x0085102A\"}]\n"),
               std::out_of_range);
  EXPECT_THROW(c.load(keep("0x80050000", k_slt, "\"1\"")), toml::type_error);
  // cull must be a table; a plain number in its place is refused, not ignored.
  EXPECT_THROW(c.load("[widescreen]\ncull = 5\n"), toml::type_error);
  // An inline array of inline tables is an array of tables too.
  EXPECT_EQ(c.load("[widescreen.cull]\nangle = [{address = \"0x80050000\", expected = \"0x24020100\"}]\n")
                .cull.cull_angle_entries.size(),
            1u);
}
