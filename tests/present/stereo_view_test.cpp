// Eye view maths: quaternion checks, the eye camera's ranges, axes and
// projection, the relative pose and the freshness of a pair.
#include <gtest/gtest.h>

#include <cmath>

#include "present/stereo_view.h"

namespace {

// The order is x, y, z, w, so the identity has its 1 last.
const double kIdentity[4] = {0, 0, 0, 1};
const double kOrigin[3] = {0, 0, 0};

TEST(StereoView, FieldOfViewLimits) {
  // Angles in radians. 1.55 is accepted and 1.56 refused, short of pi / 2 (about 1.571), where the
  // tangent used for the focal length has no finite value. An opening of 0.04 is too narrow either
  // way, and NaN must fail as well.
  const struct {
    double l, r, u, d;
    int ok;
  } cases[] = {{-1.56, 1.55, 1.0, -1.0, 0}, {-1.0, 1.56, 1.0, -1.0, 0},   {-1.55, 1.55, 1.55, -1.55, 1},
               {-0.02, 0.02, 1.0, -1.0, 0}, {-1.0, 1.0, 0.02, -0.02, 0}, {-1.0, NAN, 1.0, -1.0, 0}};
  for (const auto& c : cases) {
    vr_fov f{c.l, c.r, c.u, c.d};
    render_pass_view_state v{};
    EXPECT_EQ(vr_eye_camera(kIdentity, kOrigin, kIdentity, kOrigin, &f, 256, 640, 480, &v), c.ok)
        << c.l << " " << c.r << " " << c.u << " " << c.d;
  }
}

TEST(StereoView, LeftEyeOfAnIdentityPoseShiftsPlusScaleInX) {
  const double left[3] = {-1, 0, 0};
  vr_fov f{-0.5, 0.5, 0.4, -0.4};
  render_pass_view_state v{};
  ASSERT_EQ(vr_eye_camera(kIdentity, left, kIdentity, kOrigin, &f, 256, 640, 480, &v), 1);
  // 4096 stands for 1.0 in the rotation.
  const i32 want[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(v.rotation[k], want[k]) << k;
  // The translation is the eye's offset negated and scaled: -(-1) x 256 = 256.
  EXPECT_EQ(v.translation[0], 256);
  EXPECT_EQ(v.translation[1], 0);
  EXPECT_EQ(v.translation[2], 0);
  EXPECT_EQ(v.size, 76u);
  EXPECT_EQ(v.projection_mode, 1u);
  // Picture width over tan(right) - tan(left), about 585.76 here. The field holds it times 65536,
  // rounded to nearest.
  const double fx = 640 / (2 * std::tan(0.5));
  EXPECT_EQ(v.focal_x, static_cast<i32>(std::floor(fx * 65536 + 0.5)));
  // The centre is an offset from the middle of the picture, so it is 0 and not 320.
  EXPECT_EQ(v.centre_x, 0);  // a symmetric view is centred
  EXPECT_EQ(render_pass_view_state_valid(&v), 1);
}

TEST(StereoView, AxesAreFlippedAndBadInputsRefused) {
  // A quarter turn about the tracking y axis: y and z flip, so the game
  // rotation's off-diagonal signs follow S R S.
  const double h = std::sqrt(0.5);
  const double q[4] = {0, h, 0, h};
  vr_fov f{-0.5, 0.5, 0.5, -0.5};
  render_pass_view_state v{};
  ASSERT_EQ(vr_eye_camera(kIdentity, kOrigin, q, kOrigin, &f, 1, 100, 100, &v), 1);
  // In row order a quarter turn about y has +1 at index 2 and -1 at index 6. Flipping y and z on
  // both sides swaps those signs.
  EXPECT_EQ(v.rotation[2], -4096);
  EXPECT_EQ(v.rotation[6], 4096);
  // This quaternion has length 2, and a rotation needs length 1.
  const double bad[4] = {0, 0, 0, 2};
  EXPECT_EQ(vr_eye_camera(bad, kOrigin, kIdentity, kOrigin, &f, 1, 100, 100, &v), 0);
  EXPECT_EQ(vr_eye_camera(kIdentity, kOrigin, kIdentity, kOrigin, &f, 0.5, 100, 100, &v), 0);
  EXPECT_EQ(vr_eye_camera(kIdentity, kOrigin, kIdentity, kOrigin, &f, 1, 1025, 100, &v), 0);
  EXPECT_EQ(vr_eye_camera(kIdentity, kOrigin, kIdentity, kOrigin, &f, 1, 100, 513, &v), 0);
  // The limit applies to the scaled distance: 300 x 256 = 76,800 is refused by both functions,
  // while 300 x 2 = 600 passes. The relative pose keeps the sign of the offset, unlike the
  // camera's translation.
  const double far[3] = {300, 0, 0};
  EXPECT_EQ(vr_eye_camera(kIdentity, far, kIdentity, kOrigin, &f, 256, 100, 100, &v), 0);
  double r[9], t[3];
  ASSERT_EQ(vr_relative_pose(kIdentity, far, kIdentity, kOrigin, 2, r, t), 1);
  EXPECT_DOUBLE_EQ(t[0], 600);
  EXPECT_DOUBLE_EQ(r[0], 1);
  EXPECT_EQ(vr_relative_pose(kIdentity, far, kIdentity, kOrigin, 256, r, t), 0);
}

TEST(StereoView, PairsAreFreshForTwentyFourFrames) {
  EXPECT_EQ(stereo_pair_fresh(1000, 1000 + 24 * 564480ull, 564480), 1);
  EXPECT_EQ(stereo_pair_fresh(1000, 1000 + 25 * 564480ull, 564480), 0);
  // A time before the pair's own must count as stale; a plain unsigned difference would wrap to a
  // huge age.
  EXPECT_EQ(stereo_pair_fresh(1000, 999, 564480), 0);
}

}  // namespace

#include "passes_model_tables.h"

namespace {

TEST(StereoView, EyeCameraAgreesWithTheModelOnRandomPoses) {
  int i = 0;
  for (const model_eye_case& c : model_eyes) {
    vr_fov f{c.fov[0], c.fov[1], c.fov[2], c.fov[3]};
    render_pass_view_state v{};
    ASSERT_EQ(vr_eye_camera(c.qe, c.pe, c.qr, c.pr, &f, c.s, c.w, c.h, &v), c.ok) << "case " << i;
    // The table also has room for refused poses, for which the return value alone is compared.
    if (c.ok) {
      // The results are integers compared exactly, so the rounding has to agree with the model's
      // too.
      for (int k = 0; k < 9; ++k) EXPECT_EQ(v.rotation[k], c.rotation[k]) << "case " << i << " rotation " << k;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(v.translation[k], c.translation[k]) << "case " << i;
      EXPECT_EQ(v.focal_x, c.projection[0]) << "case " << i;
      EXPECT_EQ(v.focal_y, c.projection[1]) << "case " << i;
      EXPECT_EQ(v.centre_x, c.projection[2]) << "case " << i;
      EXPECT_EQ(v.centre_y, c.projection[3]) << "case " << i;
    }
    ++i;
  }
}

}  // namespace
