// The widescreen cull-site lists and hooks: the loaders with their cap,
// the widened results at margin 53 (16:9 squash) and the game's own results
// at margin 0, the angle widening and the automatic screen-bound detection.
#include <string>
#include <vector>

#include "core/geometry_port.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_local_viewport.h"
#include "widescreen/ws_sites.h"
#include "ws_fixture.h"

namespace {

// Builds a MIPS immediate-form word. The mask keeps a negative immediate from spilling into the rt
// field. For example, i_type(0x0A, 4, 2, 320) gives 0x28820140.
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
// Builds a MIPS register-form word with opcode and shift amount 0. The function code comes first
// and the destination last: r_type(0x2A, 4, 5, 2) gives 0x0085102A.
u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd) { return (rs << 21) | (rt << 16) | (rd << 11) | fn; }

class ws_sites_test : public ws_test {
 protected:
  void SetUp() override {
    ws_test::SetUp();
    wide(16, 9, 1);
    // The numbers in the tests rest on this margin: a 320-wide screen becomes 426 wide, and half
    // of the extra 106 is 53. A failed assertion here keeps the test body from running.
    ASSERT_EQ(ws_cull_margin(), 53);
  }
};

TEST_F(ws_sites_test, three_hundred_bias_sites_keep_the_first_256_sorted) {
  std::vector<u32> sites;
  // Descending input makes configuration order differ from sorted order, so the test can tell that
  // the cap is applied before the sort.
  for (u32 i = 0; i < 300; ++i) sites.push_back(0x80020000u + 4 * (299 - i));  // descending
  testing::internal::CaptureStderr();
  ws_set_bias_slti_range_sites(sites.data(), 300, nullptr, 0, nullptr, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[widescreen] bias_sites: 300 sites exceed the interpreter cap of 256; sites past the cap "
            "stay vanilla in interpreted code\n");
  // The stored addresses have their segment bits removed, which is why the checks below use
  // 0x00020000 and not 0x80020000.
  ASSERT_EQ(ws_config.bias_sites.size(), 256u);
  // The first 256 in configuration order are the highest addresses.
  EXPECT_EQ(ws_config.bias_sites.front(), 0x00020000u + 4 * 44);
  EXPECT_EQ(ws_config.bias_sites.back(), 0x00020000u + 4 * 299);
  EXPECT_TRUE(std::is_sorted(ws_config.bias_sites.begin(), ws_config.bias_sites.end()));
  // Word 44 was pushed at i = 255, the last one inside the cap. Word 43 came next and was cut.
  EXPECT_EQ(ws_is_bias_site(0x80020000u + 4 * 44), 1);
  EXPECT_EQ(ws_is_bias_site(0x80020000u + 4 * 43), 0) << "past the cap: vanilla";
}

TEST_F(ws_sites_test, duplicates_shrink_and_aliases_match_one_entry) {
  // The first three name the same physical word through different segments, so four inputs leave
  // two entries.
  const u32 sites[4] = {0x80012000u, 0xA0012000u, 0x00012000u, 0x80012010u};
  std::vector<u32> list;
  EXPECT_EQ(ws_load_site_list(&list, sites, 4, "slti_sites"), 2);
  ws_set_branch_sites(sites, 4, nullptr, 0, nullptr, 0);
  EXPECT_EQ(ws_config.bltz_sites.size(), 2u);
  EXPECT_EQ(ws_is_bltz_site(0x80012000u), 1);
  EXPECT_EQ(ws_is_bltz_site(0xA0012000u), 1);
  EXPECT_EQ(ws_is_bltz_site(0x00012010u), 1);
  // A null pointer with a positive count and a negative count both load as empty. The two entries
  // from the first load are gone afterwards, so a load replaces the list and does not append to
  // it.
  EXPECT_EQ(ws_load_site_list(&list, nullptr, 5, "x"), 0);
  EXPECT_EQ(ws_load_site_list(&list, sites, -1, "x"), 0);
  EXPECT_TRUE(list.empty());
}

// Each list sets its own bit for its site and its KSEG aliases, and no bit
// for the next word; a pc in two lists gets both bits.
TEST_F(ws_sites_test, SiteKindHasTheBitOfEveryListThePcIsIn) {
  constexpr u32 kSite = 0x80014000u;
  const u32 site = kSite;
  // The loader is a plain function pointer, which a lambda without captures converts to. Setters
  // that take several lists fill one and pass null for the others, so one bit is expected per row.
  struct list_case {
    const char* name;
    void (*load)(const u32* sites);
    u32 bit;
  };
  const list_case cases[] = {
      {"bias", [](const u32* s) { ws_set_bias_slti_range_sites(s, 1, nullptr, 0, nullptr, 0); }, GEOM_SITE_BIAS},
      {"bias_lower", [](const u32* s) { ws_set_bias_lower_sites(s, 1); }, GEOM_SITE_BIAS_LOWER},
      {"slti", [](const u32* s) { ws_set_bias_slti_range_sites(nullptr, 0, s, 1, nullptr, 0); }, GEOM_SITE_SLTI},
      {"slti_lower", [](const u32* s) { ws_set_slti_lower_sites(s, 1); }, GEOM_SITE_SLTI_LOWER},
      {"negsub", [](const u32* s) { ws_set_negsub_sites(s, 1); }, GEOM_SITE_NEGSUB},
      {"vxrange", [](const u32* s) { ws_set_vxrange_sites(s, 1); }, GEOM_SITE_VXRANGE},
      {"depth", [](const u32* s) { ws_set_depth_sites(s, 1); }, GEOM_SITE_DEPTH},
      {"range", [](const u32* s) { ws_set_bias_slti_range_sites(nullptr, 0, nullptr, 0, s, 1); }, GEOM_SITE_RANGE},
      {"plane_nx", [](const u32* s) { ws_set_plane_nx_sites(s, 1); }, GEOM_SITE_PLANE_NX},
      {"xclip_load", [](const u32* s) { ws_set_xclip_load_sites(s, 1); }, GEOM_SITE_XCLIP_LOAD},
      {"bltz", [](const u32* s) { ws_set_branch_sites(s, 1, nullptr, 0, nullptr, 0); }, GEOM_SITE_BLTZ},
      {"bgez", [](const u32* s) { ws_set_branch_sites(nullptr, 0, s, 1, nullptr, 0); }, GEOM_SITE_BGEZ},
      {"branch_keep", [](const u32* s) { ws_set_branch_sites(nullptr, 0, nullptr, 0, s, 1); }, GEOM_SITE_BRANCH_KEEP},
      {"clip_edge_x_load", [](const u32* s) { ws_set_clip_edge_x_load_sites(s, 1, 320); },
       GEOM_SITE_CLIP_EDGE_X_LOAD},
      {"unsquash", [](const u32* s) { ws_set_unsquash_sites(s, 1); }, GEOM_SITE_UNSQUASH},
      {"local_viewport_width", [](const u32* s) { ws_set_local_viewport_width_sites(s, 1); },
       GEOM_SITE_LOCAL_VIEWPORT_WIDTH},
  };
  u32 seen = 0;
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the bit of the previous row's list would still be set, and the exact
    // comparison below would fail.
    ws_engine_reset();
    ASSERT_EQ(ws_site_kind(kSite), 0u);
    c.load(&site);
    EXPECT_EQ(ws_site_kind(kSite), c.bit);
    // The same word is asked for as 0x00014000 and then as 0xA0014000, so the lookup must ignore
    // the segment bits.
    EXPECT_EQ(ws_site_kind(kSite & 0x1FFFFFFFu), c.bit);
    EXPECT_EQ(ws_site_kind(kSite | 0xA0000000u), c.bit);
    EXPECT_EQ(ws_site_kind(kSite + 4), 0u);
    // Each bit is checked against those of the earlier rows before it is added, so a shared bit is
    // reported at the second list that uses it.
    EXPECT_EQ(seen & c.bit, 0u) << "two lists share a bit";
    seen |= c.bit;
  }
  ws_engine_reset();
  // Two separate setters load the same address, and the second must leave the first one's bit in
  // place.
  ws_set_depth_sites(&site, 1);
  ws_set_bias_lower_sites(&site, 1);
  EXPECT_EQ(ws_site_kind(kSite), GEOM_SITE_DEPTH | GEOM_SITE_BIAS_LOWER);
}

TEST_F(ws_sites_test, widened_compares_at_margin_53) {
  // bltz: -53 is not below -53; -54 is.
  EXPECT_EQ(ws_bltz_compare(-53), 0);
  EXPECT_EQ(ws_bltz_compare(-54), 1);
  // The exact opposite of the BLTZ test at both values, so the two branch forms agree on where the
  // widened edge lies.
  EXPECT_EQ(ws_bgez_keep(-53), 1);
  EXPECT_EQ(ws_bgez_keep(-54), 0);
  // The upper limit moves out to 320 + 53 = 373, which is itself outside.
  EXPECT_EQ(ws_slti_compare(372, 320), 1);
  EXPECT_EQ(ws_slti_compare(373, 320), 0);
  // A lower limit moves the other way: 0 becomes -53, so -54 is below it and -53 is not.
  EXPECT_EQ(ws_slti_lower_compare(-54, 0), 1);
  EXPECT_EQ(ws_slti_lower_compare(-53, 0), 0);
  // SLTIU bounds: x in [-m, imm + m).
  EXPECT_EQ(ws_signed_bound_compare(-53, 320), 1);
  EXPECT_EQ(ws_signed_bound_compare(-54, 320), 0);
  EXPECT_EQ(ws_signed_bound_compare(372, 320), 1);
  EXPECT_EQ(ws_signed_bound_compare(373, 320), 0);
  // The value arrives as an unsigned word, here 0xFFFFFFCB, and must still count as 53 pixels left
  // of the screen.
  EXPECT_EQ(ws_vxrange_compare(static_cast<u32>(-53), 320), 1);
  EXPECT_EQ(ws_vxrange_compare(static_cast<u32>(-54), 320), 0);
  // Just the two ends of the range move. A value between them, such as 100, comes back unchanged.
  EXPECT_EQ(ws_range_widen(0, 320), -53);
  EXPECT_EQ(ws_range_widen(320, 320), 373);
  EXPECT_EQ(ws_range_widen(100, 320), 100);
  EXPECT_EQ(ws_bias_amount(), 53);
  // The extra pixels add to the bias amount alone, 53 + 4 = 57. The pushes below still move by 53.
  ws_set_bias_extra_pixels(4);
  EXPECT_EQ(ws_bias_amount(), 57);
  // The sign gives the direction of the push, away from zero. Zero has no direction and stays as
  // it is.
  EXPECT_EQ(ws_push_imm_by_margin(-160), static_cast<u32>(-213));
  EXPECT_EQ(ws_push_imm_by_margin(160), 213u);
  EXPECT_EQ(ws_push_imm_by_margin(0), 0u);
  EXPECT_EQ(ws_scale_upper_imm(0x01400000u), 0x01AA0000u);  // 320 << 16 becomes 426 << 16
  // The limit becomes the largest signed value, so no signed x lies beyond it.
  EXPECT_EQ(ws_xclip_disable(200), 0x7FFFFFFFu);
  // The factor 48 / 36 is 16:9 divided by 4:3, that is (16 * 3) / (9 * 4). Depth grows by it, and
  // the plane normal below shrinks by its inverse.
  EXPECT_EQ(ws_depth_site_scale(300), 400);   // 300 * 48 / 36
  EXPECT_EQ(ws_depth_site_scale(-301), -401);  // -401.33: half away from zero
  EXPECT_EQ(ws_plane_nx_scale(400), 300);     // 400 * 36 / 48
  EXPECT_EQ(ws_plane_nx_scale(-2), -2);       // -1.5 rounds away from zero
  EXPECT_EQ(ws_widen_screen_extent(160, 160), 213);
  // A result outside the signed 32-bit range stops at the nearest end and does not wrap round to
  // the other sign.
  EXPECT_EQ(ws_widen_screen_extent(0x7FFFFFFF, 1), 0x7FFFFFFF);
  EXPECT_EQ(ws_widen_screen_extent(-0x7FFFFFFF, 1), static_cast<i32>(0x80000000u));
  // 0x100 has no bit inside the mask 0xFF, so the result is 0 here. At margin 0 the same call
  // gives 1.
  EXPECT_EQ(ws_masked_reject_keep(0x100, 0xFF), 0);
  // Gives the second value while the margin is open and the first one at margin 0.
  EXPECT_EQ(ws_keep_flag_select(0, 1), 1);
}

TEST_F(ws_sites_test, at_margin_0_every_hook_gives_the_game_its_own_result) {
  // Different ways to reach margin 0. The hooks must behave the same for each of them.
  const struct {
    const char* why;
    void (*set)();
  } zero[] = {
      {"override 0", [] { ws_set_margin_override(0); }},
      {"squash at 4:3", [] { wide(4, 3, 1); }},
      {"activation pending", [] { ws_set_activation_required(1); }},
      {"squash while suspended", [] { ws_set_full_2d(0); }},
  };
  for (const auto& z : zero) {
    SCOPED_TRACE(z.why);
    wide(16, 9, 1);
    // This and the next call undo what an earlier row set. Otherwise that row's setting could hold
    // the margin at 0 and hide whether the current row does so itself.
    ws_set_activation_required(0);
    // -1 removes the override, whereas 0 is a real override that forces the margin to 0.
    ws_set_margin_override(-1);
    z.set();
    ASSERT_EQ(ws_cull_margin(), 0);
    EXPECT_EQ(ws_slti_compare(319, 320), 1);
    EXPECT_EQ(ws_slti_compare(320, 320), 0);
    // 0xFFFF is read as -1, and -1 is not below -1. Read as 65535 it would give 1.
    EXPECT_EQ(ws_slti_compare(-1, 0xFFFF), 0) << "sign-extended immediate";
    EXPECT_EQ(ws_bltz_compare(-1), 1);
    EXPECT_EQ(ws_bltz_compare(0), 0);
    EXPECT_EQ(ws_bgez_keep(-1), 0);
    EXPECT_EQ(ws_signed_bound_compare(-1, 320), 0) << "unsigned: -1 is not below 320";
    // The low halfword is 5 and would pass on its own, so this fails if the upper half is dropped.
    EXPECT_EQ(ws_vxrange_compare(0x10005u, 320), 0) << "SLTIU compares the whole word";
    EXPECT_EQ(ws_bias_amount(), 0);
    EXPECT_EQ(ws_push_imm_by_margin(-160), static_cast<u32>(-160));
    EXPECT_EQ(ws_scale_upper_imm(0x01400000u), 0x01400000u);
    EXPECT_EQ(ws_range_widen(0, 320), 0);
    EXPECT_EQ(ws_xclip_disable(200), 200u);
    EXPECT_EQ(ws_depth_site_scale(300), 300);
    EXPECT_EQ(ws_plane_nx_scale(400), 400);
    EXPECT_EQ(ws_widen_screen_extent(160, 160), 160);
    EXPECT_EQ(ws_masked_reject_keep(0x100, 0xFF), 1);
    EXPECT_EQ(ws_keep_flag_select(0, 1), 0);
    EXPECT_EQ(ws_widen_width_imm(512), 512);
  }
}

TEST_F(ws_sites_test, angle_widening) {
  // A full turn is 4096 units. The tangent of 45 degrees times (160 + 106) / 160 is 1.6625, whose
  // angle of 58.97 degrees is about 671 units.
  EXPECT_EQ(ws_widen_angle(512, 106), 671);  // 45 degrees with tan scaled by 266/160: 58.97 degrees
  EXPECT_EQ(ws_widen_angle(0, 106), 0);
  // 1024 is 90 degrees, where the tangent has no finite value, so inputs from there upward give
  // 1023.
  EXPECT_EQ(ws_widen_angle(1024, 106), 1023);
  EXPECT_EQ(ws_widen_angle(-1, 106), 1023) << "unsigned comparison";
  EXPECT_EQ(ws_widen_angle(1023, 106), 1023);
  EXPECT_EQ(ws_widen_angle(512, 0), 512);
  // Scaling by 213 / 160 gives about 1.33 units, which comes back as 1.
  EXPECT_EQ(ws_widen_angle(1, 53), 1);
  // Cleared so that the counts below come from the two width calls alone: one widened, one skipped
  // at margin 0.
  ws_angle_stats = {};
  EXPECT_EQ(ws_widen_width_imm(512), ws_widen_angle(512, 53));
  EXPECT_EQ(ws_angle_stats.uses, 1u);
  EXPECT_EQ(ws_angle_stats.max_in, 512);
  ws_set_margin_override(0);
  EXPECT_EQ(ws_widen_width_imm(512), 512);
  EXPECT_EQ(ws_angle_stats.skipped, 1u);
}

TEST_F(ws_sites_test, instruction_tables_match_address_and_word) {
  const u32 slt = r_type(0x2A, 4, 5, 2), sltu = r_type(0x2B, 4, 5, 2);
  // The third field picks the operand to widen, 1 for rt and 0 for rs. The 160 in the fourth also
  // covers -160, as the second row shows.
  const struct ws_compare_site cmp[2] = {{0x80013000u, slt, 1, 160}, {0x80013004u, sltu, 0, 160}};
  ws_set_compare_sites(cmp, 2);
  // 9 is a result no compare can give, so the checks below see whether the hook wrote to it.
  u32 out = 9;
  // A site matches on address and instruction word together, so other code loaded at the same
  // address keeps its own behaviour.
  EXPECT_EQ(ws_compare_site(0x80013000u, sltu, 0, 0, &out), 0) << "another word";
  // SLT: rt 160 widens to 213, so 200 < 213.
  ASSERT_EQ(ws_compare_site(0xA0013000u, slt, 200, 160, &out), 1);
  // Without the widening 200 would not be below 160 and the result would be 0.
  EXPECT_EQ(out, 1u);
  // SLTU: rs -160 widens to -213 and compares unsigned against 5.
  ASSERT_EQ(ws_compare_site(0x80013004u, sltu, -160, 5, &out), 1);
  EXPECT_EQ(out, 0u);
  const u32 slti = i_type(0x0A, 4, 2, 320);
  const ws_branch_override_site keep[1] = {{0x80013010u, slti, 7}};
  ws_set_branch_override_sites(keep, 1);
  // The keep value 7 is stored as 1, and the hook then hands out that 1.
  EXPECT_EQ(ws_config.branch_override_sites[0].keep, 1u) << "normalised";
  ASSERT_EQ(ws_branch_override(0x80013010u, slti, 0, &out), 1);
  EXPECT_EQ(out, 1u);
  const u32 bne = 0x14800004u;
  const ws_masked_reject_site rej[1] = {{0x80013020u, bne, 0xFFu}};
  ws_set_masked_reject_sites(rej, 1);
  // The listed branch sees 0x100 & 0xFF = 0 and is not taken. The next address is not listed, so
  // the game's own decision of 1 passes through.
  EXPECT_EQ(ws_masked_reject_branch(0x80013020u, bne, 0x100, 1), 0);
  EXPECT_EQ(ws_masked_reject_branch(0x80013024u, bne, 0x100, 1), 1);
  const u32 addiu = i_type(0x09, 0, 2, 512);
  const ws_site_word angle[1] = {{0x80013030u, addiu}};
  ws_set_width_imm_sites(angle, 1);
  ASSERT_EQ(ws_width_imm_site(0x80013030u, addiu, &out), 1);
  EXPECT_EQ(out, static_cast<u32>(ws_widen_angle(512, 53)));
  // The word is ADDIU r2, r0, -160, since 0xFF60 is -160 as a signed halfword.
  const ws_site_word push[1] = {{0x80013040u, 0x2402FF60u}};
  ws_set_imm_push_sites(push, 1);
  EXPECT_EQ(ws_is_imm_push_site(0x00013040u, 0x2402FF60u), 1);
  EXPECT_EQ(ws_is_imm_push_site(0x80013040u, 0x2402FF61u), 0);
}

TEST_F(ws_sites_test, unsquash_pulls_x_towards_the_centre_by_three_quarters) {
  EXPECT_EQ(ws_unsquash_x(160), 160);
  // Division truncates towards zero, so adding 2 with the sign of the product rounds to nearest:
  // 482 / 4 gives 120, and -482 / 4 gives -120 in the next check.
  EXPECT_EQ(ws_unsquash_x(320), 280);  // 160 + (160 * 3 + 2) / 4
  EXPECT_EQ(ws_unsquash_x(0), 40);     // 160 + (-160 * 3 - 2) / 4
  EXPECT_EQ(ws_unsquash_x(0x10140), 280) << "a signed halfword";
  wide(16, 9, 2);                      // native-wide: pushed outward to 426
  // 68320 / 320 is 213 after truncation, so the right edge moves out to 373.
  EXPECT_EQ(ws_unsquash_x(320), 160 + (426 * 160 + 160) / 320);
  ws_configure(16, 9, 0, 0, 0);
  EXPECT_EQ(ws_unsquash_x(320), 320);
}

TEST_F(ws_sites_test, screen_bound_detection) {
  const u32 slti_w = i_type(0x0A, 4, 2, 320), slti_h = i_type(0x0B, 5, 2, 241);
  const u32 bltz = (1u << 26) | (4u << 21);
  const u32 other = i_type(0x0A, 4, 2, 300);
  const u32 wh[3] = {slti_w, other, slti_h};
  // Both a width and a height compare are needed. The first two words hold 320 and 300, and 300 is
  // neither.
  EXPECT_EQ(ws_code_compares_screen_wh(wh, 3), 1);
  EXPECT_EQ(ws_code_compares_screen_wh(wh, 2), 0);
  // BLTZ followed by an SLTI against the width.
  const u32 direct[2] = {bltz, slti_w};
  EXPECT_EQ(ws_code_is_signed_x_bound(direct, 2, 0), 1);
  // ADDU r4 = r6 + r7; BLTZ r4; ...; SUBU with r6, r7; SLTI against the width.
  const u32 addu = r_type(0x21, 6, 7, 4), subu = r_type(0x23, 6, 7, 8);
  // The SUBU reads the same register pair as the ADDU, which ties the SLTI to the same object. The
  // SLTI stands two words after the SUBU here and three words after it in the next array.
  const u32 pattern[6] = {addu, bltz, 0, subu, 0, slti_w};
  EXPECT_EQ(ws_code_is_signed_x_bound(pattern, 6, 1), 1);
  const u32 far[7] = {addu, bltz, 0, subu, 0, 0, slti_w};
  EXPECT_EQ(ws_code_is_signed_x_bound(far, 7, 1), 0) << "the compare must follow within two words";
  // The ADDU writes r5 while the BLTZ tests r4, so the sum and the branch do not belong together.
  const u32 wrong_rd[6] = {r_type(0x21, 6, 7, 5), bltz, 0, subu, 0, slti_w};
  EXPECT_EQ(ws_code_is_signed_x_bound(wrong_rd, 6, 1), 0);
  EXPECT_EQ(ws_code_is_signed_x_bound(direct, 2, 1), 0) << "not a BLTZ";
  // Configured immediates replace the defaults (only a list that is given).
  const u32 w[1] = {256};
  // The width list replaces its defaults whole, so 320 no longer counts. The null height list
  // leaves 224 and 241 in place.
  ws_set_screen_imms(w, 1, nullptr, 0);
  EXPECT_EQ(ws_is_screen_w_imm(256), 1);
  EXPECT_EQ(ws_is_screen_w_imm(320), 0);
  EXPECT_EQ(ws_config.screen_h_imms, (std::vector<u32>{224, 241}));
}

TEST_F(ws_sites_test, more_than_256_masked_reject_sites_end_the_process) {
  std::vector<ws_masked_reject_site> big(257, {0x80013020u, 0x14800004u, 0xFFu});
  // One site above the limit ends the process, unlike the bias list, which is cut with a warning.
  // The call runs in a child process, so the test itself goes on.
  EXPECT_EXIT(ws_set_masked_reject_sites(big.data(), 257), testing::ExitedWithCode(1),
              "tarnwick: invalid masked reject site count 257");
}

TEST_F(ws_sites_test, nclip_site_lists_warn_once_that_they_are_not_applied) {
  testing::internal::CaptureStderr();
  // With both counts 0 there is nothing to warn about. The exact text comparison below also shows
  // that the third call adds no second message.
  ws_set_nclip_site_lists(0, 0);
  ws_set_nclip_site_lists(2, 1);
  ws_set_nclip_site_lists(2, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[widescreen] nclip_keep_sites (2) / nclip_exact_sites (1) are set, but this build registers "
            "no NCLIP branch sites; they are not applied\n");
  // The branch decision passed in as the last argument comes back unchanged.
  EXPECT_EQ(ws_nclip_keep_branch(0x80010000u, 0x04000003u, -5, 1), 1);
}

TEST_F(ws_sites_test, the_interpreter_runs_its_site_path_only_while_something_is_listed) {
  ws_engine_reset();
  EXPECT_EQ(ws_interp_sites_live, 0);
  const u32 site = 0x80012000u;
  ws_set_depth_sites(&site, 1);
  EXPECT_EQ(ws_interp_sites_live, 1);
  // Emptying the last list switches the site path off again.
  ws_set_depth_sites(nullptr, 0);
  EXPECT_EQ(ws_interp_sites_live, 0);
  // Detection inspects code without any listed address, so it needs the site path even while the
  // lists are empty.
  ws_set_screen_bound_detection(1, 0);
  EXPECT_EQ(ws_interp_sites_live, 1);
}

}  // namespace
