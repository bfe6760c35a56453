// The widescreen status snapshot, the native-wide side figures and the tag
// statistics copy-out.
#include "widescreen/ws_cone.h"
#include "widescreen/ws_status.h"
#include "ws_fixture.h"

namespace {

class ws_status_test : public ws_test {};

TEST_F(ws_status_test, snapshot_by_view) {
  // A margin of -1 marks a row with no literal to compare. Its margin is then checked against
  // ws_cull_margin() alone.
  struct {
    i32 num, den, mode;
    i32 configured, squash_den, squash_num, margin;
  } const cases[] = {
      {4, 3, 1, 0, 1, 1, 0},     // squash mode at 4:3: nothing configured
      {16, 9, 1, 1, 3, 4, 53},
      {16, 9, 2, 0, 1, 1, -1},   // native-wide: 1:1 squash, its own margin
  };
  for (const auto& c : cases) {
    wide(c.num, c.den, c.mode);
    ws_status s{};
    ws_status_snapshot(&s);
    EXPECT_EQ(s.configured, c.configured) << c.num << ":" << c.den << " mode " << c.mode;
    // The native-wide row expects configured 0, so active is 0 there as well, although its mode is
    // reported as 2.
    EXPECT_EQ(s.active, c.configured && !s.suspended ? 1 : 0);
    EXPECT_EQ(s.squash[0], c.squash_den);
    EXPECT_EQ(s.squash[1], c.squash_num);
    EXPECT_EQ(s.mode, c.mode);
    if (c.margin >= 0) {
      EXPECT_EQ(s.cull_margin, c.margin);
    }
    EXPECT_EQ(s.cull_margin, ws_cull_margin());
    // A negative cull margin would give an activation margin of 0.
    EXPECT_EQ(s.activation_margin, s.cull_margin > 0 ? s.cull_margin : 0);
    EXPECT_EQ(s.frame, 5000u);
    EXPECT_EQ(s.view_anchor, 0);
    EXPECT_EQ(s.nw_extra, ws_native_wide_extra_width());
  }
  ws_status_snapshot(nullptr);  // nothing to fill
}

TEST_F(ws_status_test, sides_in_native_wide_only) {
  // The nines show that squash mode writes zeros to all five entries and does not just leave the
  // array alone.
  i32 sides[5] = {9, 9, 9, 9, 9};
  wide(16, 9, 1);
  ws_native_wide_sides(sides);
  for (i32 v : sides) EXPECT_EQ(v, 0);
  wide(16, 9, 2);
  ws_native_wide_sides(sides);
  const i32 m = ws_native_wide_margin();
  EXPECT_GT(m, 0);
  EXPECT_EQ(sides[0], m);
  EXPECT_EQ(sides[1], m);
  EXPECT_EQ(sides[2], 0);
  ws_status s{};
  ws_status_snapshot(&s);
  EXPECT_EQ(s.sides[0], m);
  // The margin applies to the left and the right side, so the extra width is twice as large.
  EXPECT_EQ(s.nw_extra, 2 * m);
}

TEST_F(ws_status_test, counters_reach_the_snapshot) {
  wide(16, 9, 1);
  // The address is not a multiple of 4. The call still counts, so both calls and rejected become
  // 1.
  ws_tag_hud_packet(0x80010002u, 1);  // misaligned: rejected
  ws_tag_stats_record hud{}, background{};
  // A null target skips that record, so each call copies one of the two.
  ws_set_tag_stats_targets(&hud, nullptr);
  ws_set_tag_stats_targets(nullptr, &background);
  EXPECT_EQ(hud.calls, 1u);
  EXPECT_EQ(hud.rejected, 1u);
  EXPECT_EQ(background.calls, 0u);
  ws_cone.all.calls = 7;
  ws_cone.all.inactive = 3;
  ws_cone.queue_max[2] = 12;
  // The guard adds to the cull margin, 53 + 10 = 63, and the extra bias pixels then add to the
  // activation margin alone, 63 + 7 = 70.
  ws_set_guard_pixels(10);
  ws_set_bias_extra_pixels(7);
  ws_status s{};
  ws_status_snapshot(&s);
  EXPECT_EQ(s.aspect_cone.calls, 7u);
  EXPECT_EQ(s.aspect_cone.identity_43, 3u) << "passes while the cone is not widened";
  EXPECT_EQ(s.aspect_cone.queue_highwater[2], 12u);
  EXPECT_EQ(s.cull_margin, 63) << "the guard widens the cull margin";
  EXPECT_EQ(s.activation_margin, 70) << "cull margin + activation guard";
  EXPECT_EQ(s.auto_ui.ot_rank, 0xFFFFu) << "no rank";
}

}  // namespace
