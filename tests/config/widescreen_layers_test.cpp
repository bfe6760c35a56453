// The guards, screen immediates and switches of [widescreen.cull], and
// [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome].
#include "config/game_config.h"

#include <gtest/gtest.h>

#include "tests/config/game_toml_case.h"

using tw_test::game_toml_case;
using tw_test::refusal_row;

namespace {

// packet_cap is left out on purpose of use: Bg2d.ValuesAndDefaults calls this after setting it to
// 5, so callers check that field themselves.
void expect_bg2d_defaults(const bg2d_settings& b) {
  EXPECT_EQ(b.bg2d_count_site, 0u);
  EXPECT_EQ(b.bg2d_cap_site, 0u);
  // No game's memory layout is assumed: no layers, no rings, no map.
  EXPECT_EQ(b.bg2d_layer_base, 0u);
  EXPECT_EQ(b.bg2d_ring_base, 0u);
  EXPECT_EQ(b.bg2d_map_size_addr, 0u);
  EXPECT_EQ(b.bg2d_layer_stride_addr, 0u);
  EXPECT_EQ(b.bg2d_map_data_ptr_addr, 0u);
  EXPECT_EQ(b.bg2d_tile_data_ptr_addr, 0u);
  EXPECT_EQ(b.bg2d_layer_x_offset, 0u);
  EXPECT_EQ(b.bg2d_parent_offset, 0u);
  EXPECT_FALSE(b.bg2d_fresh_fix);
  // The one switch here that starts out true, so a file has to write false to turn it off.
  EXPECT_TRUE(b.bg2d_relative_to_parent);
  // The default obeys the loader's own rule that ring_cols is a power of two.
  EXPECT_EQ(b.bg2d_ring_cols, 64u);
  EXPECT_EQ(b.bg2d_layer_count, 3u);
  // This stride is also the limit for the record offsets when a file gives no stride of its own.
  EXPECT_EQ(b.bg2d_layer_struct_stride, 84u);
  EXPECT_EQ(b.bg2d_init_func, 0u);
}

}  // namespace

TEST(CullGuards, DefaultsWithoutTheTables) {
  game_toml_case c;
  for (const char* sections : {"", "[widescreen]\n", "[widescreen.cull]\n"}) {
    // Adds the section text to any failure inside the loop, including those from the helper, which
    // would otherwise not say which input was loaded.
    SCOPED_TRACE(sections);
    game_config cfg = c.load(sections);
    EXPECT_EQ(cfg.cull.cull_guard_pixels, 0u);
    EXPECT_EQ(cfg.cull.cull_activation_guard_pixels, 0u);
    // Unlike the site lists, the screen immediates are not empty by default, so an absent key and
    // an empty list give different results.
    EXPECT_EQ(cfg.cull.cull_screen_w_imms, (std::vector<u32>{320, 321}));
    EXPECT_EQ(cfg.cull.cull_screen_h_imms, (std::vector<u32>{224, 241}));
    EXPECT_FALSE(cfg.cull.auto_screen_x);
    EXPECT_FALSE(cfg.cull.auto_backdrop);
    EXPECT_TRUE(cfg.cull.backdrop_x_sites.empty());
    EXPECT_TRUE(cfg.cull.backdrop_unsquash_funcs.empty());
    EXPECT_TRUE(cfg.cull.dome_call_sites.empty());
    expect_bg2d_defaults(cfg.bg2d);
    EXPECT_EQ(cfg.bg2d.bg2d_packet_cap, 1000u);
  }
}

TEST(CullGuards, ValuesAreStored) {
  game_toml_case c;
  // 256 is the largest guard accepted. The repeated x_sites address and the 0xA0080100 address
  // must both come back as written, since these lists are neither deduplicated nor masked.
  game_config cfg = c.load(
      "[widescreen.cull]\nguard_pixels = 256\nactivation_guard_pixels = 8\nscreen_w_imms = []\n"
      "auto_screen_x = true\nauto_backdrop = true\n"
      "[widescreen.backdrop]\nx_sites = [\"0x80080000\", \"0x80080000\"]\nunsquash_funcs = [\"0xA0080100\"]\n"
      "[widescreen.dome]\ncall_sites = [\"0x80090000\"]\n");
  EXPECT_EQ(cfg.cull.cull_guard_pixels, 256u);
  EXPECT_EQ(cfg.cull.cull_activation_guard_pixels, 8u);
  EXPECT_TRUE(cfg.cull.cull_screen_w_imms.empty());  // given empty: not the defaults
  EXPECT_EQ(cfg.cull.cull_screen_h_imms, (std::vector<u32>{224, 241}));
  EXPECT_TRUE(cfg.cull.auto_screen_x);
  EXPECT_TRUE(cfg.cull.auto_backdrop);
  EXPECT_EQ(cfg.cull.backdrop_x_sites, (std::vector<u32>{0x80080000u, 0x80080000u}));
  EXPECT_EQ(cfg.cull.backdrop_unsquash_funcs, std::vector<u32>{0xA0080100u});
  EXPECT_EQ(cfg.cull.dome_call_sites, std::vector<u32>{0x80090000u});

  // Only the height list is given, so the width list must fall back to its own default: the two
  // are independent. The dome table is present but empty, which still means no call sites.
  cfg = c.load("[widescreen.cull]\nscreen_h_imms = [\"0xF0\"]\n[widescreen.dome]\n");
  EXPECT_EQ(cfg.cull.cull_screen_w_imms, (std::vector<u32>{320, 321}));
  // Braces make a list holding the one value 0xF0; parentheses would make 240 zeros.
  EXPECT_EQ(cfg.cull.cull_screen_h_imms, std::vector<u32>{0xF0});
  EXPECT_TRUE(cfg.cull.dome_call_sites.empty());
}

TEST(Bg2d, ValuesAndDefaults) {
  game_toml_case c;
  // A table with a single key must leave the other settings at their defaults, rather than
  // switching them to zero.
  game_config cfg = c.load("[widescreen.bg2d]\npacket_cap = 5\n");
  expect_bg2d_defaults(cfg.bg2d);
  EXPECT_EQ(cfg.bg2d.bg2d_packet_cap, 5u);

  // Edge values that must be stored whole: 4294967295 is the largest 32-bit count, 4096 is a power
  // of two, and 1 is the smallest stride.
  cfg = c.load(
      "[widescreen.bg2d]\ncount_site = \"0x80010000\"\nstartcol_site = \"0x80010004\"\nstartx_site = \"0x80010008\"\n"
      "stream_left_site = \"0x8001000C\"\nstream_right_site = \"0x80010010\"\nbufbase_site = \"0x80010014\"\n"
      "cap_site = \"0x80010018\"\nlayer_base = \"0\"\nring_base = \"0x80100000\"\nmap_size_addr = \"0x80100100\"\n"
      "layer_stride_addr = \"0x80100200\"\nring_cols = 4096\nlayer_count = 4294967295\nlayer_struct_stride = 1\n"
      "init_func = \"0x80020000\"\n");
  const bg2d_settings& b = cfg.bg2d;
  EXPECT_EQ(b.bg2d_count_site, 0x80010000u);
  EXPECT_EQ(b.bg2d_startcol_site, 0x80010004u);
  EXPECT_EQ(b.bg2d_startx_site, 0x80010008u);
  EXPECT_EQ(b.bg2d_stream_left_site, 0x8001000Cu);
  EXPECT_EQ(b.bg2d_stream_right_site, 0x80010010u);
  EXPECT_EQ(b.bg2d_bufbase_site, 0x80010014u);
  EXPECT_EQ(b.bg2d_cap_site, 0x80010018u);
  EXPECT_EQ(b.bg2d_layer_base, 0u);  // given as 0: not the default
  EXPECT_EQ(b.bg2d_ring_base, 0x80100000u);
  EXPECT_EQ(b.bg2d_map_size_addr, 0x80100100u);
  EXPECT_EQ(b.bg2d_layer_stride_addr, 0x80100200u);
  EXPECT_EQ(b.bg2d_ring_cols, 4096u);
  EXPECT_EQ(b.bg2d_layer_count, 4294967295u);
  EXPECT_EQ(b.bg2d_layer_struct_stride, 1u);
  EXPECT_EQ(b.bg2d_init_func, 0x80020000u);
  // The second text has no packet_cap, so the default returns; the 5 from the first load must not
  // carry over.
  EXPECT_EQ(b.bg2d_packet_cap, 1000u);
}

TEST(Bg2d, MapPointersRecordLayoutAndSwitches) {
  game_toml_case c;
  // Addresses are hex strings while offsets are plain integers, so layer_x_offset = 10 means ten
  // bytes. parent_offset 83 is the last byte of an 84-byte record. Both switches are set to the
  // opposite of their defaults.
  game_config cfg = c.load(
      "[widescreen.bg2d]\nlayer_base = \"0x80040000\"\nmap_data_ptr_addr = \"0x1F800004\"\n"
      "tile_data_ptr_addr = \"0x1F800008\"\nlayer_struct_stride = 84\nlayer_x_offset = 10\nlayer_y_offset = 14\n"
      "first_block_offset = 77\nlast_block_offset = 78\nparent_offset = 83\nfresh_fix = true\n"
      "relative_to_parent = false\n");
  const bg2d_settings& b = cfg.bg2d;
  EXPECT_EQ(b.bg2d_layer_base, 0x80040000u);
  EXPECT_EQ(b.bg2d_map_data_ptr_addr, 0x1F800004u);
  EXPECT_EQ(b.bg2d_tile_data_ptr_addr, 0x1F800008u);
  EXPECT_EQ(b.bg2d_layer_x_offset, 10u);
  EXPECT_EQ(b.bg2d_layer_y_offset, 14u);
  EXPECT_EQ(b.bg2d_first_block_offset, 77u);
  EXPECT_EQ(b.bg2d_last_block_offset, 78u);
  EXPECT_EQ(b.bg2d_parent_offset, 83u);
  EXPECT_TRUE(b.bg2d_fresh_fix);
  EXPECT_FALSE(b.bg2d_relative_to_parent);
}

// The x offset is a halfword, so two bytes must fit: 82 + 2 = 84 passes and 83 + 2 = 85 does not.
// parent_offset needs one byte, so 83 passes and 84 does not.
TEST(Bg2d, RecordOffsetsAreRangeChecked) {
  game_toml_case c;
  // The limit follows the stride in the file: with a stride of 16, offset 16 is already outside.
  // The 0..65535 test runs before the record test, so 65536 gets the range message although it is
  // also beyond the record.
  const refusal_row rows[] = {
      {"[widescreen.bg2d]\nlayer_x_offset = 82\n", ""},  // halfword at 82..83 of 84
      {"[widescreen.bg2d]\nlayer_x_offset = 83\n",
       "widescreen.bg2d.layer_x_offset (offset 83) must lie inside the layer record of 84 bytes"},
      {"[widescreen.bg2d]\nparent_offset = 83\n", ""},
      {"[widescreen.bg2d]\nparent_offset = 84\n",
       "widescreen.bg2d.parent_offset (offset 84) must lie inside the layer record of 84 bytes"},
      {"[widescreen.bg2d]\nlayer_struct_stride = 16\nlast_block_offset = 16\n",
       "widescreen.bg2d.last_block_offset (offset 16) must lie inside the layer record of 16 bytes"},
      {"[widescreen.bg2d]\nlayer_y_offset = -1\n", "widescreen.bg2d.layer_y_offset must be in [0, 65535]"},
      {"[widescreen.bg2d]\nfirst_block_offset = 65536\n",
       "widescreen.bg2d.first_block_offset must be in [0, 65535]"},
      {"[widescreen.bg2d]\nmap_data_ptr_addr = \"map\"\n",
       "config field 'widescreen.bg2d.map_data_ptr_addr': expected hex string, got 'map' (stoul: no conversion)"},
  };
  tw_test::expect_refusals(c, rows);
  // A number is not taken as a switch, and below a quoted number is not taken as an offset.
  EXPECT_THROW(c.load("[widescreen.bg2d]\nfresh_fix = 1\n"), toml::type_error);
  EXPECT_THROW(c.load("[widescreen.bg2d]\nlayer_x_offset = \"10\"\n"), toml::type_error);
}

// The bg2d numbers are range-checked together before the power-of-two test. With ring_cols = 48
// and packet_cap = 0 in one file, packet_cap is the one reported.
TEST(CullGuards, EdgeCases) {
  game_toml_case c;
  // ring_cols 1 is valid, being 2^0, while 48 (32 + 16) is not a power of two. 4294967296 is 2^32,
  // which would be cut to 0 in 32 bits, so the range test must use the whole value. In a hex list
  // one bad element refuses the load: "0x140" is fine, but the "x" after it is quoted in the
  // error.
  const refusal_row rows[] = {
      {"[widescreen.cull]\nguard_pixels = 257\n", "@: [widescreen.cull] guard_pixels must be in [0, 256]"},
      {"[widescreen.cull]\nguard_pixels = -1\n", "@: [widescreen.cull] guard_pixels must be in [0, 256]"},
      {"[widescreen.cull]\nactivation_guard_pixels = 257\n",
       "@: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
      {"[widescreen.cull]\nscreen_w_imms = [\"0x140\", \"x\"]\n",
       "config field 'widescreen.cull.screen_w_imms': expected hex string, got 'x' (stoul: no conversion)"},
      {"[widescreen.bg2d]\nring_cols = 1\n", ""},
      {"[widescreen.bg2d]\nring_cols = 2\n", ""},
      {"[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
      {"[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
      {"[widescreen.bg2d]\nring_cols = 4294967296\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
      {"[widescreen.bg2d]\nring_cols = 48\npacket_cap = 0\n",
       "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},  // the range tests come first
      {"[widescreen.bg2d]\nlayer_count = -3\n", "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
      {"[widescreen.bg2d]\nlayer_struct_stride = 0\n",
       "widescreen.bg2d.layer_struct_stride must be a positive 32-bit integer"},
      {"[widescreen.bg2d]\nring_base = \"ring\"\n",
       "config field 'widescreen.bg2d.ring_base': expected hex string, got 'ring' (stoul: no conversion)"},
      {"[widescreen.backdrop]\nx_sites = [\"q\"]\n",
       "config field 'widescreen.backdrop.x_sites': expected hex string, got 'q' (stoul: no conversion)"},
      {"[widescreen.backdrop]\nunsquash_funcs = [\"q\"]\n",
       "config field 'widescreen.backdrop.unsquash_funcs': expected hex string, got 'q' (stoul: no conversion)"},
      {"[widescreen.dome]\ncall_sites = [\"q\"]\n",
       "config field 'widescreen.dome.call_sites': expected hex string, got 'q' (stoul: no conversion)"},
  };
  tw_test::expect_refusals(c, rows);
  // Guards are integers and addresses are strings; swapping the two forms, as here and in the next
  // check, is a type error and not a conversion.
  EXPECT_THROW(c.load("[widescreen.cull]\nguard_pixels = \"8\"\n"), toml::type_error);
  EXPECT_THROW(c.load("[widescreen.bg2d]\nlayer_base = 5\n"), toml::type_error);
  // A number where the bg2d table belongs must throw, not pass as an absent table with defaults.
  EXPECT_THROW(c.load("[widescreen]\nbg2d = 5\n"), toml::type_error);
  EXPECT_THROW(c.load("[widescreen.cull]\nauto_backdrop = 1\n"), toml::type_error);
}
