// Widescreen placement helpers and the automatic UI groups, with the
// widescreen engine configured as each case names.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/bus.h"
#include "core/mod_arena.h"
#include "diag/recorders.h"
#include "gte/pgxp.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_gpu_services.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_ui_groups.h"
#include "gpu/gpu_vblank.h"
#include "gpu_fixture.h"

namespace {

class ws_ui_test : public gpu_test {
 protected:
  void SetUp() override {
    gpu_test::SetUp();
    bus_test_reset();
    bus_arena_test_reset();
    ws_engine_reset();
    gpu_ws_test_reset();
    gpu_ui_groups_test_reset();
  }
  void TearDown() override {
    ws_engine_reset();
    gpu_test::TearDown();
  }
  // Squash mode with the squash ratio n:d (the target aspect 4n:3d), never
  // suspended.
  static void squash(int n, int d) {
    ws_configure(4 * n, 3 * d, 0, 0, 1);
    ws_set_full_2d(1);
  }
  // Native-wide mode whose margin on the 256-wide reset display is 40
  // pixels per side: ((3*335 - 4*192) * 256 + 4*192) / (8*192) = 40.
  static void native_wide_40() {
    ws_configure(335, 192, 0, 0, 2);
    ws_set_full_2d(1);
    ASSERT_EQ(ws_native_wide_margin(), 40);
  }
  static void set_ram32(u32 off, u32 v) { std::memcpy(bus_ram + off, &v, 4); }
};

TEST_F(ws_ui_test, squash_arithmetic_edge_cases) {
  squash(3, 4);
  EXPECT_EQ(gpu_ws_squash(10, 0), 8);
  EXPECT_EQ(gpu_ws_squash(-10, 0), -8);
  EXPECT_EQ(gpu_ws_scaled_width(16), 12);
  EXPECT_EQ(gpu_ws_scaled_width(1), 1);
  EXPECT_EQ(gpu_ws_shrink_factor(), 1.0);  // "original"
  ws_set_auto_ui_size(1);
  EXPECT_EQ(gpu_ws_shrink_factor(), 1.0);  // 3 * 4/3 / 4 = 1
  squash(4, 7);
  EXPECT_NEAR(gpu_ws_shrink_factor(), std::sqrt(16.0 / 21.0), 1e-12);
  // Thirds anchoring of a 1-pixel sprite at x 106 in 320: t = 639 < 640.
  EXPECT_EQ(gpu_ws_thirds_anchor(106, 1, 320), 0);
  EXPECT_EQ(gpu_ws_thirds_anchor(107, 1, 320), 160);
  EXPECT_EQ(gpu_ws_thirds_anchor(300, 1, 320), 320);
  // Mode 0: every placement leaves the coordinate alone.
  ws_engine_reset();
  EXPECT_EQ(gpu_ws_squash(10, 0), 10);
}

TEST_F(ws_ui_test, full_viewport_rect_is_not_squashed_but_widened_in_native_wide) {
  squash(3, 4);
  i32 x = 0, y = 0, w = 320, h = 240;
  EXPECT_EQ(gpu_ws_sprite_anchor_squash(&x, &y, &w, &h), 0);
  EXPECT_EQ(w, 320);
  ws_engine_reset();
  native_wide_40();
  gpu_ws_widen_backdrop(&x, &y, &w, &h);
  EXPECT_EQ(x, -40);
  EXPECT_EQ(w, 400);
}

TEST_F(ws_ui_test, software_never_draws_an_oversized_triangle) {
  native_wide_40();
  const i32 xs[3] = {-550, 0, 550}, ys[3] = {0, 100, 0};
  EXPECT_EQ(gpu_prim_too_large(xs, ys, 0, 2), 1);
  const i32 xs2[3] = {0, 500, 1023}, ys2[3] = {0, 100, 511};
  EXPECT_EQ(gpu_prim_too_large(xs2, ys2, 0, 2), 0);
}

// The projected-oversize hand-off needs perspective texturing, precise
// native-wide geometry, native-wide mode, the OpenGL backend and a known
// command address: with the software backend the polygon stays the GPU's.
TEST_F(ws_ui_test, projected_oversize_stays_off_on_the_software_backend) {
  native_wide_40();
  pgxp_set_perspective_texturing(1);
  gpu_set_native_wide_geometry(1);
  gpu.gp0_cmd_source_addr = 0x80001000u;
  const u32 words[7] = {0x24808080u, (100u << 16) | 1023u, 0, (10u << 16) | 5u, 0,
                        (40u << 16) | 50u, 0};
  std::memcpy(gpu.gp0_cmd_buf, words, sizeof words);
  EXPECT_EQ(gpu_poly_projected_oversize(0x24), 0);
  pgxp_set_perspective_texturing(0);
  gpu_set_native_wide_geometry(0);
  gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

TEST_F(ws_ui_test, backdrop_stretch_out_of_range_factor_answers_1_unchanged) {
  native_wide_40();
  gpu.gp0_cmd_source_addr = 0x80001000u;
  gpu.gp0_words_needed = 5;
  for (u32 i = 0; i < 5; i++) gpu.gp0_cmd_buf[i] = 0x28000000u + i;
  const u32 key = bus_word_offset(0x80001000u);
  for (float f : {0.5f, 65.0f, 2.0f}) {
    ws_backdrop_stretch_entry& e = gpu_ws_backdrop_stretch_tags[(key >> 2) & 255];
    e = {key, (u32)host_frame_count, 1, 5, gpu_packet_digest(gpu.gp0_cmd_buf, 5), f};
    i32 xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    EXPECT_EQ(gpu_ws_backdrop_stretch(xs, ys), 1) << f;
    if (f == 2.0f) {  // about the centre of the 256-wide reset display
      EXPECT_EQ(xs[0], -128);
      EXPECT_EQ(xs[1], 512);
    } else {
      EXPECT_EQ(xs[0], 0);
      EXPECT_EQ(xs[1], 320);
    }
  }
}

TEST_F(ws_ui_test, layout_anchors_groups_by_thirds) {
  // Groups 20 wide centred at 100, 160 and 220 in a 320-wide screen.
  ui_layout_record recs[3] = {{1, 90, 20, 10, 10, 0, 0},
                              {2, 150, 20, 100, 10, 0, 0},
                              {3, 210, 20, 200, 10, 0, 0}};
  gpu_ui_groups_layout(recs, 3, 320, 0, 0);
  EXPECT_EQ(recs[0].anchor, 0);
  EXPECT_EQ(recs[1].anchor, 160);
  EXPECT_EQ(recs[2].anchor, 320);
  // Dense: everything at the centre; in place: the group's own centre.
  gpu_ui_groups_layout(recs, 3, 320, 1, 0);
  for (auto& r : recs) EXPECT_EQ(r.anchor, 160);
  gpu_ui_groups_layout(recs, 3, 320, 0, 1);
  EXPECT_EQ(recs[0].anchor, 100);
}

TEST_F(ws_ui_test, same_key_joins_within_25_pixels_other_keys_only_when_adjacent) {
  ui_layout_record same[2] = {{7, 10, 20, 10, 10, 0, 0}, {7, 50, 20, 100, 10, 0, 0}};
  gpu_ui_groups_layout(same, 2, 320, 0, 0);
  EXPECT_EQ(same[1].root, 0);
  ui_layout_record other[3] = {{7, 10, 20, 10, 10, 0, 0}, {9, 200, 5, 0, 5, 0, 0},
                               {8, 50, 20, 10, 10, 0, 0}};
  gpu_ui_groups_layout(other, 3, 320, 0, 0);
  EXPECT_EQ(other[2].root, 2);  // 20 apart, other key, not adjacent in the list
}

// A list in guest RAM: head 0x1000 (empty) -> 0x1100 (one 16x16 tile) ->
// 0x1200 (end).
void build_list(void (*set)(u32, u32)) {
  set(0x1000, 0x00001100u);
  set(0x1100, 0x02001200u);
  set(0x1104, 0x78FF0000u);
  set(0x1108, (20u << 16) | 40u);
  set(0x1200, 0x00FFFFFFu);
}

TEST_F(ws_ui_test, scan_records_top_slot_items_and_a_rewritten_header_counts_reason_3) {
  squash(3, 4);
  ws_set_auto_ui_squash(1);
  build_list(set_ram32);
  gpu_ui_groups_scan(0x80001000u);
  ASSERT_EQ(ui_item_count, 1u);
  EXPECT_EQ(ui_items[0].x, 40);
  EXPECT_EQ(ui_items[0].w, 16);
  EXPECT_EQ(ui_items[0].rank, 0);
  EXPECT_EQ(ui_items[0].anchor, 0);  // left third
  EXPECT_EQ(ui_packet_count, 3u);
  // The walker's checks accept the unchanged list.
  gpu_ui_groups_header_check(0x1000, 0x00001100u);
  gpu_ui_groups_node_check(0x1000, 0);
  gpu_ui_groups_header_check(0x1100, 0x02001200u);
  gpu_ui_groups_node_check(0x1100, 2);
  EXPECT_EQ(ui_item_count, 1u);
  // The game rewrites a header after the scan.
  gpu_ui_groups_header_check(0x1100, 0x02001300u);
  EXPECT_EQ(ui_stats.stale_why[2], 1u);
  EXPECT_EQ(ui_stats.stale_addr, 0x1100u);
  EXPECT_EQ(ui_item_count, 0u);
  // Changed words count reason 5, an unknown node reason 2.
  gpu_ui_groups_scan(0x80001000u);
  set_ram32(0x1108, (20u << 16) | 41u);
  gpu_ui_groups_node_check(0x1100, 2);
  EXPECT_EQ(ui_stats.stale_why[4], 1u);
  gpu_ui_groups_scan(0x80001000u);
  gpu_ui_groups_node_check(0x1400, 0);
  EXPECT_EQ(ui_stats.stale_why[1], 1u);
}

// Drawing the scanned tile squashes it about its group's anchor (the left
// edge); a command at the item's address with other words discards the
// table with reason 1 and is drawn unsquashed.
TEST_F(ws_ui_test, draw_time_lookup_squashes_about_the_anchor_or_discards) {
  squash(3, 4);
  ws_set_auto_ui_squash(1);
  build_list(set_ram32);
  gpu_ui_groups_scan(0x80001000u);
  ASSERT_EQ(ui_item_count, 1u);
  gpu_set_next_source_addr(0x80001104u);
  gp0({0x78FF0000u});
  gpu_set_next_source_addr(0x80001108u);
  gp0({(20u << 16) | 40u});
  EXPECT_EQ(px(30, 20), 0x7C00);  // squash(40, 0) = 30, width 12
  EXPECT_EQ(px(41, 35), 0x7C00);
  EXPECT_EQ(px(42, 20), 0);
  EXPECT_EQ(px(29, 20), 0);
  EXPECT_EQ(ui_stats.transforms, 1u);
  gpu_set_next_source_addr(0x80001104u);
  gp0({0x7800FF00u});
  gpu_set_next_source_addr(0x80001108u);
  gp0({(100u << 16) | 40u});
  EXPECT_EQ(ui_stats.stale_why[0], 1u);
  EXPECT_EQ(ui_item_count, 0u);
  EXPECT_EQ(px(40, 100), 0x03E0);  // drawn where the game put it
  EXPECT_EQ(px(55, 100), 0x03E0);
}

TEST_F(ws_ui_test, primitives_before_any_empty_node_never_become_items) {
  squash(3, 4);
  ws_set_auto_ui_squash(1);
  set_ram32(0x2000, 0x02002100u);  // tile before any empty node
  set_ram32(0x2004, 0x78FF0000u);
  set_ram32(0x2008, 0u);
  set_ram32(0x2100, 0x00FFFFFFu);
  gpu_ui_groups_scan(0x80002000u);
  EXPECT_EQ(ui_item_count, 0u);
  EXPECT_EQ(ui_ot_rank, 0xFFFF);
}

// Writes a list of one empty node, then one node per command, at 0x3000.
struct list_writer {
  void (*set)(u32, u32);
  u32 at = 0x3000;
  void node(std::initializer_list<u32> words) {
    const u32 next = at + 4 + 4 * (u32)words.size();
    set(at, ((u32)words.size() << 24) | next);
    u32 p = at + 4;
    for (u32 w : words) {
      set(p, w);
      p += 4;
    }
    at = next;
  }
  void end() { set(at, 0x00FFFFFFu); }
};

TEST_F(ws_ui_test, thirty_two_items_are_dense_and_anchor_at_the_centre) {
  squash(3, 4);
  ws_set_auto_ui_squash(1);
  list_writer l{set_ram32};
  l.node({});
  for (u32 i = 0; i < 32; i++) l.node({0x78FF0000u, ((10 + 5 * (i / 8)) << 16) | (20 * (i % 8))});
  l.end();
  gpu_ui_groups_scan(0x80003000u);
  ASSERT_EQ(ui_item_count, 32u);
  EXPECT_EQ(ui_dense, 1);
  for (u32 i = 0; i < 32; i++) EXPECT_EQ(ui_items[i].anchor, 128) << i;  // 256-wide display
  ws_set_gte_game_mode(1);
  gpu_ui_groups_scan(0x80003000u);
  EXPECT_EQ(ui_dense, 0);
}

TEST_F(ws_ui_test, backing_panel_and_enclosed_part_are_kept_other_slots_dropped) {
  squash(3, 4);
  ws_set_auto_ui_squash(1);
  list_writer l{set_ram32};
  l.node({});
  l.node({0x60000040u, (200u << 16) | 10u, (30u << 16) | 50u});  // slot 0: panel behind
  l.node({0x78FF0000u, (100u << 16) | 100u});                      // slot 0: far away
  l.node({});
  l.node({0x78FF0000u, (205u << 16) | 15u});                       // slot 1: the HUD tile
  l.node({0x200000FFu, (206u << 16) | 16u, (206u << 16) | 30u, (220u << 16) | 16u});  // on it
  l.end();
  gpu_ui_groups_scan(0x80003000u);
  EXPECT_EQ(ui_ot_rank, 1);
  EXPECT_EQ(ui_stats.backing_panels, 1u);
  EXPECT_EQ(ui_stats.enclosed_parts, 1u);
  EXPECT_EQ(ui_stats.rank, 1u);
  ASSERT_EQ(ui_stats.rank_dropped_count, 1u);
  EXPECT_EQ(ui_stats.rank_dropped[0].x, 100);
  ASSERT_EQ(ui_item_count, 3u);
  // Panel, tile and triangle touch: one group, anchored at the left third,
  // vertically at its bottom (centre 220 lies below 120).
  EXPECT_EQ(ui_items[0].root, ui_items[1].root);
  EXPECT_EQ(ui_items[1].root, ui_items[2].root);
  EXPECT_EQ(ui_items[2].anchor, 0);
  EXPECT_EQ(ui_items[2].anchor_y, 230);
  // A node whose word count changed counts reason 4.
  gpu_ui_groups_node_check(0x3004, 2);
  EXPECT_EQ(ui_stats.stale_why[3], 1u);
}

TEST_F(ws_ui_test, a_cyclic_list_hits_the_node_cap_and_yields_nothing) {
  squash(3, 4);
  ws_set_auto_ui_squash(1);
  set_ram32(0x4000, 0x00004004u);
  set_ram32(0x4004, 0x02004000u);
  set_ram32(0x4008, 0x78FF0000u);
  set_ram32(0x400C, (20u << 16) | 40u);
  gpu_ui_groups_scan(0x80004000u);
  // 4,096 tiles in 8,192 nodes: 2,048 refused by the item cap, then the
  // node cap discards the scan.
  EXPECT_EQ(ui_stats.cap, 2049u);
  EXPECT_EQ(ui_item_count, 0u);
  EXPECT_EQ(ui_packet_count, 0u);
}

// Guest RAM is the game's: a scan of random words ends within the caps and
// leaves every recorded item inside the tables.
TEST_F(ws_ui_test, scans_of_random_ram_stay_within_the_caps) {
  squash(3, 4);
  ws_set_auto_ui_squash(1);
  u32 seed = 12345;
  auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
  for (u32 off = 0; off < 0x10000; off += 4) {
    u32 w = next();
    if ((w & 7) == 0) w &= 0x0300FFFCu;  // short nodes inside the filled part
    set_ram32(off, w);
  }
  for (int round = 0; round < 40; round++) {
    gpu_ui_groups_scan(0x80000000u | (next() & 0xFFFC));
    EXPECT_LE(ui_item_count, UI_ITEMS_MAX);
    EXPECT_LE(ui_packet_count, UI_PACKETS_MAX);
    for (u32 i = 0; i < ui_item_count; i++) {
      EXPECT_GE(ui_items[i].root, 0);
      EXPECT_LT((u32)ui_items[i].root, ui_item_count);
    }
  }
}

TEST_F(ws_ui_test, mode_0_scan_records_nothing) {
  ws_set_auto_ui_squash(1);
  build_list(set_ram32);
  gpu_ui_groups_scan(0x80001000u);
  EXPECT_EQ(ui_item_count, 0u);
  EXPECT_EQ(ui_packet_count, 0u);
}

}  // namespace
