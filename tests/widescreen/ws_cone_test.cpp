// Aspect-cone culling: the widened cone on its edge cases, and the site
// decision with its object memory, hysteresis, queue guard and counters.
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_cone.h"
#include "widescreen/ws_config.h"
#include "core/cpu_state.h"
#include "ws_fixture.h"

namespace {

// Tests the cone test that decides whether an object the game would cull is kept in the widened
// view. A table checks the pure geometry first; the fixture then configures one site, one forward
// vector in guest RAM and one draw queue, and the later tests drive the site by lateral distance
// at depth 100. An answer of 1 means reject and 0 means keep. The decision depends on the object's
// remembered state, the host frame count and the queue's fill, so calls within a test build on
// each other.
constexpr u32 kForward = 0x80001000u;
constexpr u32 kQueue0 = 0x80001100u;
constexpr u32 kSite = 0x80030040u;
constexpr u32 kObjA = 0x80002000u, kObjB = 0x80002400u;

// Cosines are scaled by 1024, so 724 gives an edge at lateral 100 for depth 100. The margin
// stretches that by (160 + margin) / 160: at 53 the limit is 100 * 213 / 160 = 133.1, hence 133 in
// and 134 out.
TEST(ws_cone_fov, edge_cases) {
  struct {
    i32 x, z, y, fx, fz, fy, cos, margin;
    int in;
    const char* what;
  } const cases[] = {
      {0, 100, 0, 0, 4096, 0, 724, 0, 1, "straight ahead"},
      {101, 100, 0, 0, 4096, 0, 724, 0, 0, "lateral 101 at margin 0"},
      {-101, 100, 0, 0, 4096, 0, 724, 0, 0, "the other side"},
      {100, 100, 0, 0, 4096, 0, 724, 0, 1, "on the edge (cos 724 is just under 45 degrees)"},
      {101, 100, 0, 0, 4096, 0, 724, 53, 1, "lateral 101 at margin 53"},
      {133, 100, 0, 0, 4096, 0, 724, 53, 1, "lateral limit about 133"},
      {134, 100, 0, 0, 4096, 0, 724, 53, 0, "past it"},
      {0, -100, 0, 0, 4096, 0, 724, 53, 0, "behind the camera"},
      {0, 0, 0, 0, 4096, 0, 724, 53, 0, "at the camera"},
      {0, 100, 101, 0, 4096, 0, 724, 53, 0, "outside vertically: the margin widens only X"},
      {0, 100, 0, 0, 4096, 0, 0, 0, 0, "cos 0"},
      {0, 100, 0, 0, 4096, 0, 1024, 0, 0, "cos 1024"},
      {0, 100, 0, 0, 4096, 0, 724, -1, 0, "negative margin"},
      {0, 100, 0, 0, 0, 4096, 724, 0, 0, "forward straight up: no horizontal direction"},
      {100, 0, 0, 4096, 0, 0, 724, 0, 1, "forward along X"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ws_point_in_wide_fov(c.x, c.z, c.y, c.fx, c.fz, c.fy, c.cos, c.margin), c.in) << c.what;
}

class ws_cone_test : public ws_test {
 protected:
  void SetUp() override {
    ws_test::SetUp();
    wide(16, 9, 1);
    // Margin 73, of which 20 guard pixels: visible up to lateral 133 at
    // depth 100, widened up to 145, the hysteresis band up to 170.
    ws_set_guard_pixels(20);
    // 53 for 16:9 plus the 20 guard pixels. The lateral distances in the tests below rest on this
    // sum, so it is asserted first.
    ASSERT_EQ(ws_cull_margin(), 73);
    poke16(kForward, 0);
    poke16(kForward + 2, 4096);
    poke16(kForward + 4, 0);
    ws_aspect_cone_params p{};
    p.forward_addr = kForward;
    p.object_type_offset = 3;
    p.hysteresis_pixels = 40;
    p.queue_reserve = 4;
    p.queue_count_addrs[0] = kQueue0;
    p.queue_capacities[0] = 32;
    // Bit 5 assigns objects of type 5 to this queue. The type is the byte at offset 3 of the
    // object, which is why both objects get a 5 there.
    p.queue_type_masks[0] = 1u << 5;
    struct ws_aspect_cone_site s{};
    s.address = kSite;
    s.word = 0x0109082Au;  // slt
    s.cosine_threshold = 724;
    s.object_reg = 4, s.x_reg = 8, s.z_reg = 9, s.y_reg = 10;
    s.queue_guard = true;
    ws_set_aspect_cone(&p, &s, 1);
    poke8(kObjA + 3, 5);
    poke8(kObjB + 3, 5);
    poke16(kQueue0, 10);
  }
  static void poke16(u32 a, u16 v) { std::memcpy(bus_ram + (a & 0x1FFFFF), &v, 2); }
  static void poke8(u32 a, u8 v) { bus_ram[a & 0x1FFFFF] = v; }
  // Fixes depth 100 and height 0, so x alone selects the zone; vanilla is the game's own answer, 1
  // for reject.
  static u32 test(u32 vanilla, u32 object, i32 x) { return ws_aspect_cone_test(kSite, vanilla, object, x, 100, 0); }
};

TEST_F(ws_cone_test, decisions_and_counters) {
  EXPECT_EQ(test(0, kObjA, 500), 0u) << "the game keeps it";
  EXPECT_EQ(test(1, kObjA, 50), 0u) << "visible";
  EXPECT_EQ(test(1, kObjB, 140), 0u) << "in the cone widened by the margin";
  // Object B was just kept, yet 200 lies beyond the hysteresis limit of 170, so its memory does
  // not save it.
  EXPECT_EQ(test(1, kObjB, 200), 1u) << "outside";
  EXPECT_EQ(ws_aspect_cone_test(kSite + 4, 1, kObjA, 0, 100, 0), 1u) << "not a site: vanilla";
  const ws_cone_counters& c = ws_cone.all;
  // The call at kSite + 4 is not counted: four calls reached the site, one for each outcome below.
  EXPECT_EQ(c.calls, 4u);
  EXPECT_EQ(c.vanilla_keeps, 1u);
  EXPECT_EQ(c.visible_keeps, 1u);
  EXPECT_EQ(c.guard_keeps, 1u);
  EXPECT_EQ(c.outside_rejects, 1u);
  EXPECT_EQ(ws_cone.queue_max[0], 10u);
  u64 stats[9];
  ASSERT_EQ(ws_aspect_cone_site_stats(kSite, stats), 1);
  EXPECT_EQ(stats[0], 0x80030040u);
  EXPECT_EQ(stats[1], 4u);
  EXPECT_EQ(stats[7], 1u);
  EXPECT_EQ(ws_aspect_cone_site_stats(kSite + 4, stats), 0);
  EXPECT_EQ(ws_aspect_cone_site_stats(kSite, nullptr), 0);
}

TEST_F(ws_cone_test, guard_pixels_narrow_the_visible_cone) {
  EXPECT_EQ(test(1, kObjA, 133), 0u);
  EXPECT_EQ(ws_cone.all.visible_keeps, 1u);
  // Between 133 and 145 the object is still kept but counted as a guard keep, since the visible
  // cone leaves out the 20 guard pixels.
  EXPECT_EQ(test(1, kObjA, 134), 0u);
  EXPECT_EQ(test(1, kObjA, 145), 0u);
  EXPECT_EQ(ws_cone.all.guard_keeps, 2u);
}

TEST_F(ws_cone_test, a_kept_object_stays_in_the_hysteresis_band_across_frames) {
  EXPECT_EQ(test(1, kObjA, 140), 0u);
  // The memory of a kept object outlasts a gap of 100 frames.
  host_frame_count += 100;
  EXPECT_EQ(test(1, kObjA, 160), 0u) << "kept last time: hysteresis";
  EXPECT_EQ(ws_cone.all.hysteresis_keeps, 1u);
  EXPECT_EQ(test(1, kObjB, 160), 1u) << "never kept: outside";
  // A rejection drops the object from memory, so the same 160 that was kept above is refused on
  // the next call.
  EXPECT_EQ(test(1, kObjA, 175), 1u) << "past the band";
  EXPECT_EQ(test(1, kObjA, 160), 1u) << "no longer kept";
}

TEST_F(ws_cone_test, queue_guard_refuses_near_capacity) {
  // Lateral 140 is outside the visible cone, where the queue guard applies. Object A is remembered
  // from the first row and still refused at 28, so the guard outranks the memory. A type above 31
  // has no bit in the mask and counts as belonging to no queue.
  struct {
    u16 count;
    u8 type;
    u32 object;
    u32 result;
    const char* what;
  } const cases[] = {
      {27, 5, kObjA, 0, "below 32 - 4"},
      {28, 5, kObjA, 1, "at 32 - 4"},
      {31, 6, kObjA, 0, "a type of no queue"},
      {31, 40, kObjA, 0, "a type above 31"},
      {0, 5, 0, 1, "no object"},
  };
  for (const auto& c : cases) {
    poke16(kQueue0, c.count);
    poke8(kObjA + 3, c.type);
    EXPECT_EQ(test(1, c.object, 140), c.result) << c.what;
  }
  // The row without an object counts as a queue reject too, although its queue is empty.
  EXPECT_EQ(ws_cone.all.queue_rejects, 2u);
  EXPECT_EQ(ws_cone.queue_max[0], 31u);
}

TEST_F(ws_cone_test, margin_zero_is_vanilla_and_clears_the_memory_once) {
  EXPECT_EQ(test(1, kObjA, 140), 0u);
  EXPECT_EQ(ws_cone.used, 1);
  ws_set_margin_override(0);
  // Straight ahead would be kept by the cone; at margin 0 the game's reject stands.
  EXPECT_EQ(test(1, kObjA, 0), 1u);
  EXPECT_EQ(test(0, kObjA, 500), 0u);
  EXPECT_EQ(ws_cone.all.inactive, 2u);
  EXPECT_EQ(ws_cone.used, 0);
  for (const ws_cone_memory_entry& e : ws_cone.memory) ASSERT_EQ(e.object, 0u);
  ws_set_margin_override(-1);
  EXPECT_EQ(test(1, kObjA, 160), 1u) << "forgotten: no hysteresis";
}

TEST_F(ws_cone_test, memory_reuses_long_unseen_slots) {
  // Objects 4 * 512 bytes apart (times an odd factor) share the probe start.
  auto obj = [](u32 k) { return 0x80100000u + k * 2048u; };
  // Eight objects with the same probe start fill the slots that a ninth could take.
  for (u32 k = 0; k < 8; k++) test(1, obj(k), 120);
  auto held = [&](u32 object) {
    for (const ws_cone_memory_entry& e : ws_cone.memory)
      if (e.object == object) return true;
    return false;
  };
  for (u32 k = 0; k < 8; k++) EXPECT_TRUE(held(obj(k)));
  host_frame_count += 60;
  // Refreshes objects 1 to 7, so at the ninth object they are 61 frames old and object 0 alone is
  // old enough to be replaced.
  for (u32 k = 1; k < 8; k++) test(1, obj(k), 120);
  host_frame_count += 61;  // obj(0) unseen for 121 frames
  test(1, obj(8), 120);
  EXPECT_FALSE(held(obj(0)));
  EXPECT_TRUE(held(obj(8)));
}

TEST_F(ws_cone_test, interpreter_site_reads_the_registers) {
  cpu_state ctx{};
  ctx.gpr[4] = kObjA;
  ctx.gpr[8] = 0x10000u + 120;  // the low halfword, signed
  ctx.gpr[9] = 100;
  ctx.gpr[10] = 0;
  // A value that is no valid answer, so the 0 below must have been written by the call.
  u32 out = 7;
  EXPECT_EQ(ws_aspect_cone_site(&ctx, kSite, 0x0109082Au, 1, &out), 1);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(ws_aspect_cone_site(&ctx, kSite, 0, 1, &out), 1) << "by address alone";
  EXPECT_EQ(ws_aspect_cone_site(&ctx, kSite, 0x0109082Bu, 1, &out), 0) << "another word";
  EXPECT_EQ(ws_aspect_cone_site(&ctx, kSite & 0x1FFFFFFFu, 0, 1, &out), 1) << "KUSEG alias";
  // Sign extension of the low halfword must give -200, which is past the band on the left side.
  ctx.gpr[8] = 0xFFFF0000u | static_cast<u16>(-200);
  EXPECT_EQ(ws_aspect_cone_site(&ctx, kSite, 0, 1, &out), 1);
  EXPECT_EQ(out, 1u);
}

}  // namespace
