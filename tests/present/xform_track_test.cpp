// Transform tracks: quaternion interpolation of 4.12 rotations, reflection
// rules, element-wise fallback, wrapped angles, de-duplication and the
// frame-delta window of pairing, write-back and lookup.
#include <gtest/gtest.h>

#include <cstring>

#include "../core/bios_fixture.h"
#include "present/xform_track.h"

namespace {

// Checks matrix interpolation directly, then drives a track through its full cycle: begin a frame,
// capture guest memory, pair the last two frames, then look up or write back a blended value.
// Pairing needs captures of the same address in two frames, so the fixture tests store a value
// before each capture. The last test replays rotations from a generated table and compares results
// exactly.
const xform_matrix kIdentity = {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}};
// 90 degrees about z.
const xform_matrix kQuarterZ = {{0, -4096, 0, 4096, 0, 0, 0, 0, 4096}, {100, 200, 300}};

TEST(XformInterp, QuarterTurnAgainstIdentityGivesFortyFiveDegrees) {
  xform_matrix out{};
  // A limit of 0 means no angle limit. Halfway through 90 degrees is 45, and 4096 * cos 45 rounds
  // to 2896; the translation is blended linearly, so 100 becomes 50.
  ASSERT_EQ(xform_interp_matrix(&kIdentity, &kQuarterZ, 0.5, 0, &out), 1);
  EXPECT_EQ(out.m[0], 2896);
  EXPECT_EQ(out.m[1], -2896);
  EXPECT_EQ(out.m[3], 2896);
  EXPECT_EQ(out.m[4], 2896);
  EXPECT_EQ(out.m[8], 4096);
  EXPECT_EQ(out.t[0], 50);
  EXPECT_EQ(out.t[2], 150);
  // A limit below the 90 degrees keeps cur.
  EXPECT_EQ(xform_interp_matrix(&kIdentity, &kQuarterZ, 0.5, 1.2, &out), 0);
  // The limit is in radians: 90 degrees is about 1.57, above 1.2, so the output is cur unblended,
  // translation included.
  EXPECT_EQ(out.m[1], -4096);
  EXPECT_EQ(out.t[0], 100);
}

TEST(XformInterp, ReflectionsAndNonRotations) {
  xform_matrix refl = kIdentity;
  refl.m[8] = -4096;
  xform_matrix out{};
  // Only one of the two is mirrored, and no rotation leads from one to the other, so the pair is
  // refused.
  EXPECT_EQ(xform_interp_rotation(&refl, &kQuarterZ, 0.5, 0, &out), 0);
  xform_matrix refl2 = kQuarterZ;
  refl2.m[8] = -4096;
  ASSERT_EQ(xform_interp_rotation(&refl, &refl2, 0.5, 0, &out), 1);
  EXPECT_EQ(out.m[8], -4096);
  EXPECT_EQ(out.m[0], 2896);
  // Rows 5 % long: not rotations, element-wise.
  xform_matrix a = {{4300, 0, 0, 0, 4300, 0, 0, 0, 4300}, {}};
  xform_matrix b = {{4300, 1000, 0, 0, 4300, 0, 0, 0, 4300}, {}};
  EXPECT_EQ(xform_is_rotation(&a), 0);
  ASSERT_EQ(xform_interp_rotation(&a, &b, 0.25, 0, &out), 1);
  // A quarter of the way from 0 to 1000. The jump to 5000 below is refused even though the limit
  // argument is 0.
  EXPECT_EQ(out.m[1], 250);
  b.m[1] = 5000;
  EXPECT_EQ(xform_interp_rotation(&a, &b, 0.25, 0, &out), 0);
  // Halves round away from zero on both sides.
  EXPECT_EQ(xform_round(2.5), 3);
  EXPECT_EQ(xform_round(-2.5), -3);
}

class XformTrack : public ::testing::Test {
 protected:
  cpu_state ctx{};
  xform_track* t = nullptr;
  void SetUp() override {
    guest_fixture_reset(&ctx);
    t = xform_track_create(16);
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override { xform_track_destroy(t); }
  void put16(u32 a, i32 v) { bus_host_write16(a, static_cast<u32>(v) & 0xFFFFu); }
};

TEST_F(XformTrack, AnglesWrapAndTheLaterCaptureWins) {
  const u32 a = 0x80010000u;
  xform_track_begin_frame(t, 1);
  put16(a, 4090);
  ASSERT_EQ(xform_capture(t, XFORM_ANGLES, a, 7), 1);
  xform_track_begin_frame(t, 2);
  put16(a, 1);
  xform_capture(t, XFORM_ANGLES, a, 7);
  put16(a, 6);
  xform_capture(t, XFORM_ANGLES, a, 7);  // the later one stays
  xform_pair_stats st{};
  ASSERT_EQ(xform_track_pair(t, nullptr, &st), 1u);
  EXPECT_EQ(st.entries, 1u);
  EXPECT_EQ(st.frame_delta, 1u);
  xform_entry_output o{};
  ASSERT_EQ(xform_track_lookup(t, XFORM_ANGLES, a, 0.5, &o), 1);
  // Had the first capture of frame 2 stayed, 4090 to 1 would be 7 steps and give 4093.5. Lookup
  // returns the unwrapped value; only the write-back masks it.
  EXPECT_EQ(o.v[0], 4096);  // 4090 + 6: through 0
  xform_track_apply(t, 0.5);
  EXPECT_EQ(bus_read16_raw(a), 0u);  // masked to 12 bits
  EXPECT_EQ(xform_track_lookup(t, XFORM_ANGLES, a + 2, 0.5, &o), -1);
  EXPECT_EQ(xform_capture(t, 9, a, 0), 0);
}

TEST_F(XformTrack, FrameDeltaOutsideOneToEightPairsNothing) {
  const u32 a = 0x80010100u;
  // 8 must stay last: the check after the loop pairs the captures it leaves behind again.
  for (u32 gap : {0u, 9u, 8u}) {
    xform_track_clear(t);
    xform_track_begin_frame(t, 10);
    bus_host_write32(a, 100);
    xform_capture(t, XFORM_WORD, a, 0);
    xform_track_begin_frame(t, 10 + gap);
    bus_host_write32(a, 200);
    xform_capture(t, XFORM_WORD, a, 0);
    xform_pair_stats st{};
    EXPECT_EQ(xform_track_pair(t, nullptr, &st), gap == 8 ? 1u : 0u) << gap;
    EXPECT_EQ(st.unmatched, gap == 8 ? 0u : 1u) << gap;
  }
  // The limit: 8 frames of max_move 10 allow 80, not 100.
  xform_pair_params p{10, 0};
  xform_pair_stats st{};
  EXPECT_EQ(xform_track_pair(t, &p, &st), 0u);
  EXPECT_EQ(st.rejected, 1u);
}

}  // namespace

#include "passes_model_tables.h"

namespace {

TEST(XformInterp, AgreesWithTheModelOnRandomRotations) {
  int i = 0;
  for (const model_rotation_case& c : model_rotations) {
    xform_matrix p{}, q{}, out{};
    std::memcpy(p.m, c.prev, sizeof p.m);
    std::memcpy(q.m, c.cur, sizeof q.m);
    EXPECT_EQ(xform_interp_rotation(&p, &q, c.a, c.b, &out), c.ok) << "case " << i;
    // Elements are compared for refused cases too, so the table also fixes what is output when the
    // call returns 0.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(out.m[k], c.out[k]) << "case " << i << " element " << k;
    ++i;
  }
}

}  // namespace
