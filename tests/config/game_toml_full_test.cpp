// The "full" game.toml fixture: one valid instance of every section the
// loader reads, each value read back from the record.
#include "config/game_config.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using list = std::vector<u32>;

// Each test below loads this file afresh, so no test depends on what another left behind. Its
// parent folder doubles as the expected project root, which means the loader has to settle on the
// fixture's own folder and not on a folder higher up the tree.
fs::path full_fixture() { return fs::path(TW_TEST_FIXTURES) / "config" / "game_full" / "game.toml"; }

}  // namespace

// Relative paths in the file are expected joined to the project root, so "bin/FULL.EXE" reads back
// as root / "bin/FULL.EXE". A change in how the root is found shows up here in every path at once.
TEST(GameTomlFull, GameNetplayAndRecompiler) {
  game_config cfg = cfg_load_game_toml(full_fixture());
  const fs::path root = full_fixture().parent_path();
  EXPECT_EQ(cfg.config_path, full_fixture());
  EXPECT_EQ(cfg.project_root, root);
  EXPECT_EQ(cfg.name, "Full Game");
  EXPECT_EQ(cfg.id, "FULL-00002");
  EXPECT_EQ(cfg.region, "PAL");
  EXPECT_EQ(cfg.players, 2);
  EXPECT_EQ(cfg.exe_path, root / "bin/FULL.EXE");
  EXPECT_EQ(cfg.load_address, 0x80010000u);
  // The entry point lies 0x800 past the load address on purpose of the check: a loader that
  // ignored the key and fell back to the load address would give 0x80010000 and fail.
  EXPECT_EQ(cfg.entry_pc, 0x80010800u);
  EXPECT_EQ(cfg.text_size, 0x40000u);
  EXPECT_EQ(cfg.stack_base, 0x801FFF00u);
  // A braced list with a comma needs the extra parentheses, because the preprocessor would
  // otherwise split it into several macro arguments. Lists of one element go without them.
  EXPECT_EQ(cfg.disc_paths, (std::vector<fs::path>{root / "disc/full1.cue", root / "disc/full2.cue"}));
  EXPECT_EQ(cfg.disc_serials, (std::vector<std::string>{"SLES-00002", "SLES-10002"}));
  // The flag tells a CRC that was given from one that was not, which the number alone cannot do,
  // since 0 is also a possible CRC.
  EXPECT_TRUE(cfg.has_disc_crc);
  EXPECT_EQ(cfg.disc_crc, 0x1234ABCDu);
  EXPECT_EQ(cfg.disc_sha1, "00ff00ff");

  const netplay_settings& n = cfg.netplay;
  EXPECT_TRUE(n.content_negotiation);
  EXPECT_TRUE(n.require_cue);
  EXPECT_EQ(n.required_tracks, 3);
  EXPECT_TRUE(n.has_required_leadout_lba);
  EXPECT_EQ(n.required_leadout_lba, 250000);
  EXPECT_EQ(n.required_disc_fp, "aa11");
  // The single fingerprint and the list are kept apart: "aa11" must not turn up among the list's
  // two entries, and the list must keep the file's order.
  EXPECT_EQ(n.required_disc_fps, (std::vector<std::string>{"bb22", "cc33"}));
  EXPECT_EQ(n.local_viewport, "vertical_split");
  EXPECT_EQ(n.local_viewport_aspect, "16:9");
  EXPECT_EQ(n.local_viewport_renderer, "projection");
  EXPECT_EQ(n.local_viewport_width_sites, (list{0x80012000u, 0x80012004u}));
  EXPECT_EQ(n.local_viewport_state_addr, 0x800F0000u);
  EXPECT_EQ(n.local_viewport_state_values, (list{5u, 6u}));

  const recompiler_settings& r = cfg.recompiler;
  EXPECT_EQ(r.seeds_path, root / "seeds.txt");
  EXPECT_EQ(r.bios_thunks_path, root / "bios/thunks.txt");
  EXPECT_EQ(r.bios_config_path, root / "bios/bios.toml");
  EXPECT_EQ(r.out_dir, root / "out");
  EXPECT_FALSE(r.strict);
  EXPECT_EQ(r.discovery, "reachable");
  EXPECT_EQ(r.out_stem, "full");
  // ASSERT, not EXPECT, guards each indexed vector in these tests: with an empty vector the next
  // line would read past its end, so the test has to stop here.
  ASSERT_EQ(r.patches.size(), 1u);
  EXPECT_EQ(r.patches[0].id, "wait");
  EXPECT_EQ(r.patches[0].address, 0x80014000u);
  EXPECT_EQ(r.patches[0].expected, 0x14400003u);
  EXPECT_EQ(r.patches[0].replacement, 0u);
  EXPECT_EQ(r.patches[0].note, "busy wait");

  const code_list_settings& c = cfg.code_lists;
  EXPECT_EQ(c.data_shard_funcs, list{0x80015000u});
  EXPECT_EQ(c.mod_instruction_sites, list{0x80013000u});
  EXPECT_EQ(c.mod_function_entry_funcs, list{0x80013100u});
  // The batch list two lines down is expected to hold these same two addresses, so a change to
  // hot_funcs in the fixture must be made in both expectations.
  EXPECT_EQ(c.hot_funcs, (list{0x80013200u, 0x80013300u}));
  EXPECT_TRUE(c.load_charge_batch);
  EXPECT_EQ(c.load_charge_batch_funcs, (list{0x80013200u, 0x80013300u}));  // copied from hot_funcs
}

TEST(GameTomlFull, LoadAccelAndWidescreen) {
  game_config cfg = cfg_load_game_toml(full_fixture());
  const vsync_query_settings& v = cfg.vsync_query;
  EXPECT_EQ(v.vsync_query_func, 0x80016000u);
  // The four addresses run from 0x800F1000 to 0x800F100C in steps of 4, all different, so two keys
  // stored in each other's field cannot pass.
  EXPECT_EQ(v.vsync_query_counter_addr, 0x800F1000u);
  EXPECT_EQ(v.vsync_query_gpustat_ptr_addr, 0x800F1004u);
  EXPECT_EQ(v.vsync_query_timer1_ptr_addr, 0x800F1008u);
  EXPECT_EQ(v.vsync_query_timer1_cache_addr, 0x800F100Cu);
  EXPECT_EQ(v.event_horizon_sites, list{0x80016100u});
  EXPECT_EQ(v.event_horizon_extra_sites, list{0x80016200u});
  EXPECT_TRUE(v.event_horizon_any);

  const widescreen_settings& w = cfg.widescreen;
  EXPECT_EQ(w.sprite_tag_funcs, list{0x80017000u});
  EXPECT_EQ(w.sprite_anchor_addr, 0x800F2000u);
  EXPECT_TRUE(w.hud_sprt_squash);
  EXPECT_TRUE(w.auto_ui_squash);
  // Anchor and size are compared with the header's named constants, so the test holds even if
  // their numbers are changed.
  EXPECT_EQ(w.auto_ui_anchor, k_ws_anchor_in_place);
  EXPECT_EQ(w.auto_ui_size, k_ws_size_proportional);
  EXPECT_TRUE(w.full_2d);
  EXPECT_TRUE(w.gte_game_mode);
  EXPECT_TRUE(w.precise_nclip);
  EXPECT_EQ(w.gameplay_state_addr, 0x800F2004u);
  EXPECT_EQ(w.gameplay_state_values, list{2u});
  // The nw_ values that follow are expected in the record although native_wide is false. The
  // loader therefore must not clear or skip them when this switch is off.
  EXPECT_FALSE(w.native_wide);
  EXPECT_TRUE(w.nw_hud_corners);
  EXPECT_EQ(w.nw_left_hud_packet_lo, 0x80100000u);
  EXPECT_EQ(w.nw_left_hud_packet_hi, 0x80100800u);
  EXPECT_TRUE(w.nw_backdrop);
  EXPECT_TRUE(w.clear_reveal);
  EXPECT_TRUE(w.nw_flat_backdrop);
  EXPECT_TRUE(w.nw_phase_backdrop);
  EXPECT_TRUE(w.nw_textured_edges);
  EXPECT_EQ(w.nw_textured_edge_scale, 200u);
  EXPECT_TRUE(w.nw_full_mirror);
  ASSERT_EQ(w.signed_x_bounds.size(), 1u);
  EXPECT_EQ(w.signed_x_bounds[0].address, 0x80017100u);
  EXPECT_EQ(w.signed_x_bounds[0].expected, 0x2402FF60u);
  // The offer flags are independent: offer is false while offer_vulkan and offer_ultrawide are
  // true, so none of them may be derived from another.
  EXPECT_FALSE(w.offer);
  EXPECT_TRUE(w.offer_vulkan);
  EXPECT_TRUE(w.adaptive_view);
  EXPECT_TRUE(w.offer_ultrawide);
}

TEST(GameTomlFull, CullConeAndLayers) {
  game_config cfg = cfg_load_game_toml(full_fixture());
  const cull_settings& k = cfg.cull;
  // The order of these pointers is part of the check, because the expected address is worked out
  // from the position. A new list goes at the end, with the next address in the fixture; putting
  // it in the middle shifts the expectation of each list after it.
  const list* lists[] = {
      &k.cull_bias_sites,       &k.cull_bias_lower_sites,  &k.cull_range_sites,       &k.cull_a1_sites,
      &k.cull_screen_x_sites,   &k.cull_slti_sites,        &k.cull_slti_lower_sites,  &k.cull_bltz_sites,
      &k.cull_negsub_sites,     &k.cull_vxrange_sites,     &k.cull_depth_sites,       &k.cull_plane_nx_sites,
      &k.cull_xclip_load_sites, &k.cull_nclip_keep_sites,  &k.cull_nclip_exact_sites, &k.cull_branch_keep_sites,
      &k.cull_bgez_sites,       &k.cull_clip_edge_x_load_sites};
  // List i must hold the one address 0x80018000 + 4 * i: cull_bias_sites is 0 and gives
  // 0x80018000, cull_slti_sites is 5 and gives 0x80018014, and the last of the 18 gives
  // 0x80018044. The cast keeps the sum a u32, as a wider size_t would be a narrowing error inside
  // the braces. The streamed index names the list that failed.
  for (size_t i = 0; i < std::size(lists); ++i) EXPECT_EQ(*lists[i], list{0x80018000u + 4u * u32(i)}) << i;
  EXPECT_EQ(k.cull_clip_edge_width, 320);
  // The four entry tables that follow share address and expected, but differ in what comes after:
  // a mask, a result, an operand with a half extent, or nothing more. Each is therefore checked
  // field by field.
  ASSERT_EQ(k.cull_masked_reject_entries.size(), 1u);
  EXPECT_EQ(k.cull_masked_reject_entries[0].address, 0x80018100u);
  EXPECT_EQ(k.cull_masked_reject_entries[0].expected, 0x14800004u);
  EXPECT_EQ(k.cull_masked_reject_entries[0].reject_mask, 0xFFu);
  ASSERT_EQ(k.cull_keep_entries.size(), 1u);
  EXPECT_EQ(k.cull_keep_entries[0].address, 0x80018200u);
  EXPECT_EQ(k.cull_keep_entries[0].expected, 0x28820140u);
  EXPECT_EQ(k.cull_keep_entries[0].result, 1u);
  ASSERT_EQ(k.cull_scale_entries.size(), 1u);
  EXPECT_EQ(k.cull_scale_entries[0].address, 0x80018300u);
  EXPECT_EQ(k.cull_scale_entries[0].expected, 0x0085102Au);
  EXPECT_EQ(k.cull_scale_entries[0].operand, 1u);
  EXPECT_EQ(k.cull_scale_entries[0].half_extent, 160);
  ASSERT_EQ(k.cull_angle_entries.size(), 1u);
  EXPECT_EQ(k.cull_angle_entries[0].address, 0x80018400u);
  EXPECT_EQ(k.cull_angle_entries[0].expected, 0x24020200u);

  // These are the values of the cone as a whole; the sites checked further down carry registers of
  // their own.
  const aspect_cone_config& a = k.aspect_cone;
  EXPECT_EQ(a.forward_addr, 0x800F3000u);
  EXPECT_EQ(a.object_type_offset, 8u);
  EXPECT_EQ(a.object_reg, 16u);
  EXPECT_EQ(a.x_reg, 8u);
  EXPECT_EQ(a.z_reg, 10u);
  EXPECT_EQ(a.y_reg, 9u);
  EXPECT_EQ(a.hysteresis_pixels, 12u);
  EXPECT_EQ(a.queue_reserve, 2u);
  // The three slots of each array are copied into a vector so that they are compared by value and
  // in order; comparing the bare arrays would compare their addresses.
  EXPECT_EQ(list(a.queue_count_addrs, a.queue_count_addrs + 3), (list{0x800F3010u, 0x800F3012u, 0x800F3014u}));
  EXPECT_EQ(std::vector<i32>(a.queue_capacities, a.queue_capacities + 3), (std::vector<i32>{64, 32, 16}));
  EXPECT_EQ(list(a.queue_type_masks, a.queue_type_masks + 3), (list{1u, 6u, 8u}));
  ASSERT_EQ(k.aspect_cone_sites.size(), 1u);
  const aspect_cone_site& s = k.aspect_cone_sites[0];
  EXPECT_EQ(s.address, 0x80018500u);
  EXPECT_EQ(s.expected, 0x28820100u);
  EXPECT_EQ(s.cosine_threshold, 256u);
  EXPECT_EQ(s.object_reg, 16u);
  EXPECT_EQ(s.x_reg, 8u);
  EXPECT_EQ(s.z_reg, 10u);
  // The site's other three registers equal the cone's 16, 8 and 10, but y_reg is 11 where the cone
  // has 9. A loader that gave each site a plain copy of the cone's registers would fail on this
  // line.
  EXPECT_EQ(s.y_reg, 11u);
  EXPECT_FALSE(s.queue_guard);

  EXPECT_EQ(k.cull_guard_pixels, 16u);
  EXPECT_EQ(k.cull_activation_guard_pixels, 4u);
  EXPECT_EQ(k.cull_screen_w_imms, list{0x140u});
  EXPECT_EQ(k.cull_screen_h_imms, list{0xF0u});
  EXPECT_TRUE(k.auto_screen_x);
  EXPECT_TRUE(k.auto_backdrop);
  // These lists belong to the cull record and not to bg2d, which is why the layers.toml row in
  // SectionFilesLoad looks into both records.
  EXPECT_EQ(k.backdrop_x_sites, list{0x8001A000u});
  EXPECT_EQ(k.backdrop_unsquash_funcs, list{0x8001A100u});
  EXPECT_EQ(k.dome_call_sites, list{0x8001B000u});

  const bg2d_settings& b = cfg.bg2d;
  // The seven sites step by 4 from 0x80019000 to 0x80019018, so a key read into a neighbour's
  // field is caught.
  EXPECT_EQ(b.bg2d_count_site, 0x80019000u);
  EXPECT_EQ(b.bg2d_startcol_site, 0x80019004u);
  EXPECT_EQ(b.bg2d_startx_site, 0x80019008u);
  EXPECT_EQ(b.bg2d_stream_left_site, 0x8001900Cu);
  EXPECT_EQ(b.bg2d_stream_right_site, 0x80019010u);
  EXPECT_EQ(b.bg2d_bufbase_site, 0x80019014u);
  EXPECT_EQ(b.bg2d_cap_site, 0x80019018u);
  EXPECT_EQ(b.bg2d_layer_base, 0x800F4000u);
  EXPECT_EQ(b.bg2d_ring_base, 0x800F5000u);
  EXPECT_EQ(b.bg2d_map_size_addr, 0x800F6000u);
  EXPECT_EQ(b.bg2d_layer_stride_addr, 0x800F6004u);
  EXPECT_EQ(b.bg2d_ring_cols, 32u);
  EXPECT_EQ(b.bg2d_layer_count, 2u);
  EXPECT_EQ(b.bg2d_layer_struct_stride, 96u);
  EXPECT_EQ(b.bg2d_init_func, 0x80019100u);
  EXPECT_EQ(b.bg2d_packet_cap, 500u);

  ASSERT_EQ(cfg.draw_distance_clamps.size(), 1u);
  EXPECT_EQ(cfg.draw_distance_clamps[0].address, 0x8001C000u);
  EXPECT_EQ(cfg.draw_distance_clamps[0].expected, 0x24820001u);
  EXPECT_EQ(cfg.draw_distance_clamps[0].reg, 4);
  EXPECT_EQ(cfg.draw_distance_clamps[0].max, 4096);
}

TEST(GameTomlFull, RuntimeSections) {
  game_config cfg = cfg_load_game_toml(full_fixture());
  const game_runtime_settings& s = cfg.runtime;
  EXPECT_EQ(s.language, "de");
  ASSERT_EQ(s.languages.size(), 1u);
  EXPECT_EQ(s.languages[0].code, "de");
  EXPECT_EQ(s.languages[0].label, "Deutsch");
  // A _set flag records that the file gave the key, so that callers can tell a given value from a
  // field left alone. Flag and value are checked in pairs because either could be right without
  // the other.
  EXPECT_TRUE(s.debug_port_set);
  EXPECT_EQ(s.debug_port, 4000);
  EXPECT_TRUE(s.window_title_set);
  EXPECT_EQ(s.window_title, "Full Game");
  EXPECT_TRUE(s.controller_set);
  EXPECT_EQ(s.controller, "dualshock");
  EXPECT_TRUE(s.disc_speed_set);
  EXPECT_EQ(s.disc_speed, "2x");
  EXPECT_TRUE(s.fast_boot);
  EXPECT_TRUE(s.idle_skip);
  ASSERT_EQ(s.warm_cd_routes.size(), 1u);
  EXPECT_EQ(s.warm_cd_routes[0].arm_lba, 100u);
  EXPECT_EQ(s.warm_cd_routes[0].lbas, (list{200u, 201u}));
  EXPECT_TRUE(s.timing_table_present);
  EXPECT_EQ(s.timing_mode, "fixed");
  EXPECT_EQ(s.timing_extra_early, 3u);
  EXPECT_EQ(s.timing_extra_late, 5u);
  EXPECT_EQ(s.guest_cycle_scale, 2u);
  EXPECT_TRUE(s.guest_cycle_scale_gated);
  ASSERT_EQ(s.guest_cycle_scale_gate.size(), 1u);
  // The gate address is expected as 0x000F7000, without the top bit that the addresses in the
  // tests above carry. 0x800F7000 names the same RAM but would not compare equal.
  EXPECT_EQ(s.guest_cycle_scale_gate[0].addr, 0x000F7000u);
  EXPECT_EQ(s.guest_cycle_scale_gate[0].value, 1u);

  EXPECT_TRUE(s.video.offer_vulkan);
  EXPECT_EQ(s.video.renderer, 0u);
  EXPECT_EQ(s.video.supersampling, 2u);
  EXPECT_EQ(s.video.window_width, 1280u);
  // 1.5 has an exact binary form; EXPECT_FLOAT_EQ still allows a few units in the last place.
  EXPECT_FLOAT_EQ(s.video.bloom, 1.5f);
  EXPECT_EQ(s.video.vsync, 0);
  EXPECT_EQ(s.audio.audio_buffer_ms, 100u);
  EXPECT_TRUE(s.audio.spu_hq);
  // One flag covers both pad modes, while the second pad's device, the dead zone and the multitap
  // port each have their own.
  EXPECT_TRUE(s.pads.pad_modes_set);
  EXPECT_EQ(s.pads.p1_mode, 2);
  EXPECT_EQ(s.pads.p2_mode, 1);
  EXPECT_TRUE(s.pads.p2_device_set);
  EXPECT_EQ(s.pads.p2_device, "pad2");
  EXPECT_TRUE(s.pads.deadzone_set);
  EXPECT_EQ(s.pads.deadzone, 1000u);
  EXPECT_TRUE(s.pads.multitap_port_set);
  EXPECT_EQ(s.pads.multitap_port, 2u);
  EXPECT_EQ(s.pads.direct_shortcut, "rewind");
  EXPECT_EQ(s.pads.direct_shortcut_button, "back");
}

// The per-area files (fuzz seeds as well) load, each with its area set.
TEST(GameTomlFull, SectionFilesLoad) {
  const fs::path dir = fs::path(TW_TEST_FIXTURES) / "config" / "sections";
  struct {
    const char* file;
    // A plain function pointer is enough because the lambdas capture nothing. Each one tests a
    // value that shows its area was really read, not merely that the file loaded.
    bool (*set)(const game_config&);
  } files[] = {
      {"netplay.toml", [](const game_config& c) { return c.netplay.local_viewport == "vertical_split"; }},
      {"load_accel.toml", [](const game_config& c) { return c.vsync_query.vsync_query_func != 0; }},
      {"widescreen.toml", [](const game_config& c) { return c.widescreen.signed_x_bounds.size() == 1; }},
      {"cull.toml", [](const game_config& c) { return c.cull.cull_masked_reject_entries.size() == 1; }},
      {"aspect_cone.toml", [](const game_config& c) { return c.cull.aspect_cone_sites.size() == 1; }},
      {"layers.toml", [](const game_config& c) { return c.bg2d.bg2d_packet_cap == 500 && c.cull.dome_call_sites.size() == 1; }},
      {"draw_distance.toml", [](const game_config& c) { return c.draw_distance_clamps.size() == 1; }},
  };
  for (auto& f : files) {
    SCOPED_TRACE(f.file);
    // A load that throws ends the whole test, so the files after it are not tried; a false
    // predicate only records a failure and the loop goes on.
    EXPECT_TRUE(f.set(cfg_load_game_toml(dir / f.file)));
  }
}
