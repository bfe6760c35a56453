// The game.toml apply hands the [widescreen] area to the widescreen engine,
// the OpenGL renderer's fast native-wide path, the draw-distance clamp table
// and the dome functions; guest entry then runs with the VSync-query sites
// and clamp sites the apply gave the core. Each test case runs in its own
// process (ctest), so the engine's values start at their built-in state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/frontend_values.h"
#include "app/guest_entry.h"
#include "app/startup.h"
#include "app/startup_apply.h"
#include "app/startup_widescreen.h"
#include "config/game_config.h"
#include "core/cpu_state.h"
#include "core/fn_entry_hook.h"
#include "core/vsync_hle.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_freshfix.h"
#include "gl/gl_services.h"

namespace fs = std::filesystem;

namespace {

const fs::path k_fixture = fs::path(TW_TEST_FIXTURES) / "config" / "game_devices" / "game.toml";

struct WidescreenApply : ::testing::Test {
  void SetUp() override {
    cfg = cfg_load_game_toml(k_fixture);
    held.game_config_in_use = true;
    held.game_config_path = k_fixture;
    sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
  }
  void TearDown() override { std::fclose(sink); }
  void apply() { startup_apply_game_config(cfg, &held, sink, sink); }
  game_config cfg;
  startup_held held;
  std::FILE* sink = nullptr;
};

std::vector<u32> words(std::initializer_list<u32> list) { return list; }

TEST_F(WidescreenApply, EveryValueReachesItsSetter) {
  set_wide_fast(1);
  apply();
  const ws_config_record& w = ws_config;
  // Sprites, UI squash, the flag group.
  EXPECT_EQ(fe.sprite_anchor_addr, 0x800F2000u);
  EXPECT_TRUE(fe.hud_sprt_squash);
  EXPECT_TRUE(w.auto_ui_squash);
  EXPECT_EQ(w.ui_group_clears, 1u);
  EXPECT_EQ(w.auto_ui_anchor, 1);
  EXPECT_EQ(w.auto_ui_size, 1);
  EXPECT_EQ(fe.auto_ui_size, 1);
  EXPECT_TRUE(w.full_2d);
  EXPECT_TRUE(w.gte_game_mode);
  EXPECT_TRUE(w.precise_nclip);
  EXPECT_EQ(w.gameplay_state_addr, 0x800F2004u);
  EXPECT_EQ(w.gameplay_state_values, words({2, 5}));
  EXPECT_FALSE(fe.native_wide);
  // The background layers in their record.
  EXPECT_EQ(w.object_table.layer_base, 0x800F4000u);
  EXPECT_EQ(w.object_table.ring_base, 0x800F5000u);
  EXPECT_EQ(w.object_table.map_size_addr, 0x800F6000u);
  EXPECT_EQ(w.object_table.layer_stride_addr, 0x800F6004u);
  EXPECT_EQ(w.object_table.ring_cols, 32u);
  EXPECT_EQ(w.object_table.layer_count, 2u);
  EXPECT_EQ(w.object_table.layer_struct_stride, 96u);
  EXPECT_EQ(w.object_table.packet_cap, 500u);
  EXPECT_EQ(w.object_table.map_data_ptr_addr, 0x1F800004u);
  EXPECT_EQ(w.object_table.tile_data_ptr_addr, 0x1F800008u);
  EXPECT_EQ(w.object_table.x_offset, 10u);
  EXPECT_EQ(w.object_table.y_offset, 14u);
  EXPECT_EQ(w.object_table.first_block_offset, 77u);
  EXPECT_EQ(w.object_table.last_block_offset, 78u);
  EXPECT_EQ(w.object_table.parent_offset, 82u);
  EXPECT_EQ(ws_fresh_fix_enabled(), 1);
  EXPECT_EQ(ws_freshfix.relative_to_parent, 0);
  // Native-wide HUD, backdrop, edges; the mirror turns the fast path off.
  EXPECT_TRUE(w.hud_corners);
  EXPECT_EQ(w.hud_packet_lo, 0x00100000u);
  EXPECT_EQ(w.hud_packet_hi, 0x00100800u);
  EXPECT_TRUE(w.backdrop);
  EXPECT_TRUE(w.flat_backdrop);
  EXPECT_TRUE(w.phase_backdrop);
  EXPECT_TRUE(w.textured_edges);
  EXPECT_EQ(w.textured_edge_scale, 200u);
  EXPECT_EQ(wide_fast(), 0);
  EXPECT_TRUE(w.clear_reveal);
  ASSERT_EQ(w.imm_push_sites.size(), 2u);
  EXPECT_EQ(w.imm_push_sites[0].address, 0x00017100u);
  EXPECT_EQ(w.imm_push_sites[0].word, 0x2402FF60u);
  EXPECT_EQ(w.imm_push_sites[1].address, 0x00017104u);
  EXPECT_EQ(w.imm_push_sites[1].word, 0x3C030140u);
  // Cull guards and site lists, each in its own list (physical addresses).
  EXPECT_EQ(w.guard_pixels, 16u);
  EXPECT_EQ(w.bias_extra_pixels, 4u);
  EXPECT_EQ(w.bias_sites, words({0x00018000, 0x00018050}));
  EXPECT_EQ(w.bias_lower_sites, words({0x00018004}));
  EXPECT_EQ(w.range_sites, words({0x00018008}));
  EXPECT_EQ(w.slti_sites, words({0x00018014}));
  EXPECT_EQ(w.slti_lower_sites, words({0x00018018}));
  EXPECT_EQ(w.bltz_sites, words({0x0001801C}));
  EXPECT_EQ(w.negsub_sites, words({0x00018020}));
  EXPECT_EQ(w.vxrange_sites, words({0x00018024}));
  EXPECT_EQ(w.depth_sites, words({0x00018028}));
  EXPECT_EQ(w.plane_nx_sites, words({0x0001802C}));
  EXPECT_EQ(w.xclip_load_sites, words({0x00018030}));
  EXPECT_EQ(w.branch_keep_sites, words({0x0001803C}));
  EXPECT_EQ(w.bgez_sites, words({0x00018040}));
  EXPECT_EQ(w.clip_edge_x_load_sites, words({0x00018044}));
  EXPECT_EQ(w.clip_edge_width, 0x150) << "no clip_edge_width: the first screen-width immediate";
  // Instruction-pattern tables.
  ASSERT_EQ(w.branch_override_sites.size(), 2u);
  EXPECT_EQ(w.branch_override_sites[0].address, 0x00018200u);
  EXPECT_EQ(w.branch_override_sites[0].word, 0x28820140u);
  EXPECT_EQ(w.branch_override_sites[0].keep, 1u);
  EXPECT_EQ(w.branch_override_sites[1].address, 0x00018204u);
  EXPECT_EQ(w.branch_override_sites[1].keep, 0u);
  ASSERT_EQ(w.masked_reject_sites.size(), 1u);
  EXPECT_EQ(w.masked_reject_sites[0].address, 0x00018100u);
  EXPECT_EQ(w.masked_reject_sites[0].word, 0x14800004u);
  EXPECT_EQ(w.masked_reject_sites[0].reject_mask, 0xFFu);
  ASSERT_EQ(w.compare_sites.size(), 1u);
  EXPECT_EQ(w.compare_sites[0].address, 0x00018300u);
  EXPECT_EQ(w.compare_sites[0].word, 0x0085102Au);
  EXPECT_EQ(w.compare_sites[0].operand, 1u);
  EXPECT_EQ(w.compare_sites[0].extent, 160);
  ASSERT_EQ(w.width_imm_sites.size(), 1u);
  EXPECT_EQ(w.width_imm_sites[0].address, 0x00018400u);
  EXPECT_EQ(w.width_imm_sites[0].word, 0x24020200u);
  // The aspect cone (z before y) and its site with the cone's defaults.
  EXPECT_EQ(w.aspect_cone.forward_addr, 0x800F3000u);
  EXPECT_EQ(w.aspect_cone.object_type_offset, 8u);
  EXPECT_EQ(w.aspect_cone.object_reg, 16u);
  EXPECT_EQ(w.aspect_cone.x_reg, 8u);
  EXPECT_EQ(w.aspect_cone.z_reg, 10u);
  EXPECT_EQ(w.aspect_cone.y_reg, 9u);
  EXPECT_EQ(w.aspect_cone.hysteresis_pixels, 12u);
  EXPECT_EQ(w.aspect_cone.queue_reserve, 2u);
  EXPECT_EQ(w.aspect_cone.queue_count_addrs[2], 0x800F3014u);
  EXPECT_EQ(w.aspect_cone.queue_capacities[1], 32);
  EXPECT_EQ(w.aspect_cone.queue_type_masks[1], 6u);
  ASSERT_EQ(w.aspect_cone_sites.size(), 1u);
  const ws_aspect_cone_site& s = w.aspect_cone_sites[0];
  EXPECT_EQ(s.address, 0x80018500u);
  EXPECT_EQ(s.word, 0x28820100u);
  EXPECT_EQ(s.cosine_threshold, 0x100u);
  EXPECT_EQ(s.object_reg, 16u);
  EXPECT_EQ(s.z_reg, 10u);
  EXPECT_EQ(s.y_reg, 11u);
  EXPECT_FALSE(s.queue_guard);
  // Detection switches, screen immediates, unsquash sites (masked).
  EXPECT_TRUE(w.screen_x_detection);
  EXPECT_FALSE(w.backdrop_detection);
  EXPECT_EQ(w.screen_w_imms, words({0x150, 0x151}));
  EXPECT_EQ(w.screen_h_imms, words({0xF0}));
  EXPECT_EQ(w.unsquash_sites, words({0x0001A000, 0x0001A004}));
  EXPECT_TRUE(held.config.offer_vulkan);
  // The clamp table holds both sites (physical, sorted).
  ASSERT_EQ(drawdist_clamp_count(), 2);
  u32 reg = 0;
  i32 limit = 0;
  ASSERT_TRUE(drawdist_clamp_lookup(0x0001C008u, 0x24A50001u, &reg, &limit));
  EXPECT_EQ(reg, 5u);
  EXPECT_EQ(limit, 2048);
}

// The engine's setters run once each, in the order the apply documents.
TEST_F(WidescreenApply, SettersRunOnceInTheirOrder) {
  apply();
  const std::vector<std::string> order = {
      "ws_set_auto_ui_squash",        "ws_set_auto_ui_anchor",        "ws_set_auto_ui_size",
      "ws_set_full_2d",               "ws_set_object_table",          "ws_set_gte_game_mode",
      "ws_set_precise_nclip",         "ws_set_gameplay_state",        "ws_set_hud_corners",
      "ws_set_hud_packet_range",      "ws_set_backdrop",              "ws_set_flat_backdrop",
      "ws_set_phase_backdrop",        "ws_set_textured_edges",        "ws_set_imm_push_sites",
      "ws_set_clear_reveal",          "ws_set_guard_pixels",          "ws_set_bias_extra_pixels",
      "ws_set_bias_slti_range_sites", "ws_set_slti_lower_sites",      "ws_set_bias_lower_sites",
      "ws_set_negsub_sites",          "ws_set_vxrange_sites",         "ws_set_depth_sites",
      "ws_set_plane_nx_sites",        "ws_set_xclip_load_sites",      "ws_set_branch_sites",
      "ws_set_clip_edge_x_load_sites", "ws_set_branch_override_sites", "ws_set_masked_reject_sites",
      "ws_set_compare_sites",         "ws_set_width_imm_sites",       "ws_set_aspect_cone",
      "ws_set_screen_bound_detection", "ws_set_screen_imms",          "ws_set_unsquash_sites"};
  std::vector<std::string> calls(ws_config.calls.begin(), ws_config.calls.end());
  EXPECT_EQ(calls, order);
}

// The clip-edge width: the configured one, else the first screen-width
// immediate, else 320. Screen immediates are handed over only when a list
// is not empty, so two empty lists leave the engine's own; the engine
// replaces only the list that was given.
TEST_F(WidescreenApply, ClipEdgeWidthAndScreenImmediates) {
  struct Case {
    i32 width;
    std::vector<u32> w_imms, h_imms;
    i32 want_width;
    bool imms_given;
  };
  const Case cases[] = {{100, {0x150}, {}, 100, true},
                        {0, {0x150, 0x151}, {}, 0x150, true},
                        {0, {}, {0xE0}, 320, true},
                        {0, {}, {}, 320, false}};
  for (const Case& c : cases) {
    ws_config_reset();
    const std::vector<u32> engine_w = ws_config.screen_w_imms;
    const std::vector<u32> engine_h = ws_config.screen_h_imms;
    cfg.cull.cull_clip_edge_width = c.width;
    cfg.cull.cull_screen_w_imms = c.w_imms;
    cfg.cull.cull_screen_h_imms = c.h_imms;
    startup_apply_widescreen(cfg, &held.config);
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ws_config.clip_edge_width, c.want_width);
    EXPECT_EQ(ws_config.screen_w_imms, c.w_imms.empty() ? engine_w : c.w_imms);
    EXPECT_EQ(ws_config.screen_h_imms, c.h_imms.empty() ? engine_h : c.h_imms);
    const bool called = std::find(ws_config.calls.begin(), ws_config.calls.end(),
                                  std::string("ws_set_screen_imms")) != ws_config.calls.end();
    EXPECT_EQ(called, c.imms_given);
  }
}

TEST_F(WidescreenApply, WithoutTheMirrorTheFastPathIsOn) {
  cfg.widescreen.nw_full_mirror = false;
  startup_apply_widescreen(cfg, &held.config);
  EXPECT_EQ(wide_fast(), 1);
}

// Guest entry keeps the VSync-query horizon sites and the clamp sites that
// the apply gave the core.
TEST_F(WidescreenApply, GuestEntryKeepsTheConfiguredSites) {
  ASSERT_EQ(vsync_hle_horizon_site_count(), 0u);
  apply();
  ASSERT_EQ(vsync_hle_horizon_site_count(), 2u);
  ASSERT_EQ(vsync_hle_extra_site_count(), 1u);
  ASSERT_EQ(drawdist_clamp_count(), 2);
  static cpu_state ctx;
  guest_entry_inputs entry;
  entry.game_entry = held.entry_pc;
  guest_entry_prepare(&ctx, entry, sink);
  EXPECT_EQ(vsync_hle_horizon_site_count(), 2u);
  EXPECT_EQ(vsync_hle_extra_site_count(), 1u);
  EXPECT_EQ(drawdist_clamp_count(), 2);
  u32 reg = 0;
  i32 limit = 0;
  EXPECT_TRUE(drawdist_clamp_lookup(0x8001C000u, 0x24820001u, &reg, &limit));
  EXPECT_EQ(reg, 4u);
  EXPECT_EQ(limit, 4096);
}

// The drive's values outlive the record: the speed text, the instant budget
// and the warm routes in their order.
TEST_F(WidescreenApply, DriveValuesAreHeldPastTheRecord) {
  apply();
  game_config_destroy(&cfg);
  const startup_config_held& h = held.config;
  EXPECT_EQ(h.disc_speed, "2x");
  EXPECT_EQ(h.instant_max_per_frame, 48u);
  ASSERT_EQ(h.warm_cd_routes.size(), 2u);
  EXPECT_EQ(h.warm_cd_routes[0].arm_lba, 1500u);
  EXPECT_EQ(h.warm_cd_routes[0].lbas, words({1600, 1601, 1602}));
  EXPECT_EQ(h.warm_cd_routes[0].instant_max_per_frame, 12u);
  EXPECT_EQ(h.warm_cd_routes[1].arm_lba, 2500u);
  EXPECT_EQ(h.warm_cd_routes[1].lbas, words({2600}));
}

}  // namespace
