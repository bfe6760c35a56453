// The background-layer fresh-fix pass on a synthetic level: a layer table,
// a map of 256-pixel blocks and tile rings in guest RAM, laid out by the
// configuration; validation compares the rings with the map, the pass
// refills the widened columns and clears those left of the map.
#include <cstring>

#include "widescreen/ws_config.h"
#include "widescreen/ws_freshfix.h"
#include "ws_fixture.h"

namespace {

constexpr u32 kLayers = 0x80040000u, kRings = 0x80050000u, kMeta = 0x80060000u;
constexpr u32 kMap = 0x80070000u, kTiles = 0x80080000u;
constexpr u32 kCols = 64;  // ring columns
constexpr u32 kRowBytes = 4, kLayerBytes = 64;

class ws_freshfix_test : public ws_test {
 protected:
  void SetUp() override {
    ws_test::SetUp();
    wide(16, 9, 2);
    ws_object_table t{};
    t.layer_base = kLayers;
    t.ring_base = kRings;
    t.map_size_addr = kMeta;
    t.layer_stride_addr = kMeta + 4;
    t.ring_cols = kCols;
    t.layer_count = 2;
    t.layer_struct_stride = 84;
    t.map_data_ptr_addr = kMeta + 16;
    t.tile_data_ptr_addr = kMeta + 20;
    t.x_offset = 10, t.y_offset = 14;
    t.first_block_offset = 77, t.last_block_offset = 78, t.parent_offset = 82;
    ws_set_object_table(&t);
    poke8(kMeta, kRowBytes);
    poke16(kMeta + 4, kLayerBytes);
    poke32(kMeta + 16 - 0x80000000u, kMap);
    poke32(kMeta + 20 - 0x80000000u, kTiles);
    // Layer 0 at (32, 0), blocks 0..3, no parent; layer 1 at (0, 40), its
    // parent layer 0 (so at (32, 40)), blocks 1..3.
    layer(0, 32, 0, 0, 3, 0x80);
    layer(1, 0, 40, 1, 3, 0);
    // Block number 1 + column + 10 * row (+ 50 for layer 1); each tile
    // holds block * 1000 + row * 16 + column (mod 65536).
    for (u32 l = 0; l < 2; l++)
      for (u32 br = 0; br < 2; br++)
        for (u32 bc = 0; bc < kRowBytes; bc++)
          poke8(kMap + bc + l * kLayerBytes + br * kRowBytes, static_cast<u8>(1 + bc + 10 * br + 50 * l));
    for (u32 b = 0; b < 80; b++)
      for (u32 r = 0; r < 16; r++)
        for (u32 c = 0; c < 16; c++) poke16(kTiles + b * 512 + 2 * (r * 16 + c), tile(b, r, c));
  }
  static u16 tile(u32 block, u32 row, u32 col) { return static_cast<u16>(block * 1000 + row * 16 + col); }
  static void layer(u32 i, i16 x, i16 y, u8 first, u8 last, u8 parent) {
    const u32 rec = kLayers + i * 84;
    poke16(rec + 10, static_cast<u16>(x));
    poke16(rec + 14, static_cast<u16>(y));
    poke8(rec + 77, first);
    poke8(rec + 78, last);
    poke8(rec + 82, parent);
  }
  static void poke8(u32 a, u8 v) { bus_ram[a & 0x1FFFFF] = v; }
  static void poke16(u32 a, u16 v) { std::memcpy(bus_ram + (a & 0x1FFFFF), &v, 2); }
  static u16 ring(u32 l, u32 col, u32 row) {
    u16 v;
    std::memcpy(&v, bus_ram + ((kRings + l * kCols * 64 + 2 * (col + row * kCols)) & 0x1FFFFF), 2);
    return v;
  }
};

TEST_F(ws_freshfix_test, off_by_default) {
  ws_config_reset();
  ws_set_fresh_fix(1);
  ws_fresh_fix_apply();
  EXPECT_EQ(ws_fresh_fix_count(), 0u);
  u32 bad = 7;
  EXPECT_EQ(ws_fresh_fix_validate(&bad), 0u) << "no layers configured";
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(ws_fresh_fix_enabled(), 1);
  EXPECT_EQ(ws_set_fresh_fix(0), 0);
}

TEST_F(ws_freshfix_test, refill_writes_the_map_column_into_the_ring) {
  u32 total = 0, bad = 0;
  // px 0x1A0: block column 1, tile column 10, ring column 26; py 0: 18 rows.
  ASSERT_EQ(ws_fresh_fix_object(0, 0x1A0, 0, 32, 1, &total, &bad), 1);
  EXPECT_EQ(total, 18u);
  EXPECT_EQ(bad, 18u) << "the ring was empty";
  for (u32 r = 0; r < 16; r++) EXPECT_EQ(ring(0, 26, r), tile(2, r, 10)) << r;
  EXPECT_EQ(ring(0, 26, 16), tile(12, 0, 10)) << "the next block row";
  EXPECT_EQ(ring(0, 26, 17), tile(12, 1, 10));
  total = bad = 0;
  EXPECT_EQ(ws_fresh_fix_object(0, 0x1A0, 0, 32, 0, &total, &bad), 1);
  EXPECT_EQ(bad, 0u) << "now in step";
  // Negative py: 17 rows from tile row 0.
  total = 0;
  EXPECT_EQ(ws_fresh_fix_object(0, 0x1A0, -5, 32, 0, &total, &bad), 1);
  EXPECT_EQ(total, 17u);
  // Past the last block: wraps to the first.
  total = bad = 0;
  ASSERT_EQ(ws_fresh_fix_object(0, 4 * 256 + 16, 0, 32, 1, &total, &bad), 1);
  EXPECT_EQ(ring(0, (4 * 256 + 16) / 16 % kCols, 0), tile(1, 0, 1));
  // Edge answers.
  EXPECT_EQ(ws_fresh_fix_object(0, -16, 0, 32, 1, &total, &bad), 0) << "left of the map";
  EXPECT_EQ(ws_fresh_fix_object(1, 100, 0, 32, 1, &total, &bad), 2) << "before the layer's first block";
  poke32(kMeta + 16 - 0x80000000u, 0);
  EXPECT_EQ(ws_fresh_fix_object(0, 0x1A0, 0, 32, 1, &total, &bad), 0) << "no map pointer";
}

TEST_F(ws_freshfix_test, columns_as_far_from_the_layer_as_it_is_wide_are_left_alone) {
  // Layer 0 spans blocks 0..3: 1024 pixels on either side of its position.
  struct {
    i32 px, layer_x, answer;
  } const cases[] = {{32 + 1023, 32, 1}, {32 + 1024, 32, 2}, {3000, 2000, 1}, {1000, 2023, 1},
                     {1000, 2024, 2}, {16, 1039, 1}, {16, 1040, 2}};
  for (const auto& c : cases) {
    u32 total = 0, bad = 0;
    EXPECT_EQ(ws_fresh_fix_object(0, c.px, 0, c.layer_x, 0, &total, &bad), c.answer)
        << "px " << c.px << " layer_x " << c.layer_x;
    EXPECT_EQ(total, c.answer == 1 ? 18u : 0u);
  }
  // Layer 1 spans blocks 1..3: 768 pixels.
  u32 total = 0, bad = 0;
  EXPECT_EQ(ws_fresh_fix_object(1, 256 + 767, 0, 256, 0, &total, &bad), 1);
  EXPECT_EQ(ws_fresh_fix_object(1, 256 + 768, 0, 256, 0, &total, &bad), 2);
}

TEST_F(ws_freshfix_test, validation_counts_mismatched_tiles) {
  u32 bad = 9;
  EXPECT_EQ(ws_fresh_fix_validate(&bad), 0u) << "no visible columns set: nothing checked";
  ws_set_fresh_fix_visible_columns(0, 4);
  EXPECT_EQ(ws_fresh_fix_validate(&bad), 4u * 18u);
  EXPECT_EQ(bad, 4u * 18u);
  u32 t = 0, b = 0;
  ws_fresh_fix_object(0, 32 + 16, 0, 32, 1, &t, &b);
  EXPECT_EQ(ws_fresh_fix_validate(&bad), 4u * 18u);
  EXPECT_EQ(bad, 3u * 18u);
}

TEST_F(ws_freshfix_test, pass_refills_widened_columns_and_clears_left_of_the_map) {
  ws_set_fresh_fix_visible_columns(0, 4);
  const i32 m = ws_native_wide_margin();
  ASSERT_GT(m, 0);
  ASSERT_EQ(ws_display_width(), 320);
  const i32 side = (m + 15) / 16;
  // Columns left of x 0 (layer 0 at x 32): their ring column is cleared
  // from row 31 (y 0) for 17 rows.
  poke16(kRings + 2 * (62 + 31 * kCols), 0xAAAA);
  poke16(kRings + 2 * (63 + 15 * kCols), 0xAAAA);
  poke16(kRings + 2 * (63 + 16 * kCols), 0xBBBB);
  ws_fresh_fix_apply();
  EXPECT_EQ(ws_fresh_fix_count(), 0u) << "switch off";
  ws_set_fresh_fix(1);
  ws_fresh_fix_apply();
  // Layer 0: j from -side to side + 4 (exclusive), px = 32 + 16 j; layer 1
  // (x 32 + 0 by its parent, y 40) likewise but only from block 1 on, which
  // its columns below 256 do not reach.
  const u32 left_cleared = static_cast<u32>(side > 2 ? side - 2 : 0);
  EXPECT_EQ(ws_fresh_fix_count(), static_cast<u32>(2 * side + 4) - left_cleared);
  EXPECT_EQ(ring(0, 62, 31), 0);
  EXPECT_EQ(ring(0, 63, 15), 0);
  EXPECT_EQ(ring(0, 63, 16), 0xBBBB) << "17 rows only";
  const u32 last_px = static_cast<u32>(32 + 16 * (side + 3));
  EXPECT_EQ(ring(0, last_px / 16, 0), tile(1 + last_px / 256, 0, (last_px >> 4) & 15));
  u32 bad = 1;
  ws_fresh_fix_validate(&bad);
  EXPECT_EQ(bad, 0u);
}

}  // namespace
