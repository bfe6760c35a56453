// The drive's start-up set-up: speed policy, mount, routes and region code.
#include "app/startup_cdrom.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cdrom/cdrom.h"
#include "config/runtime_settings.h"

namespace {

std::string test_iso() { return std::string(TW_BINARY_DIR) + "/tests/cdrom/discs/test.iso"; }

struct StartupCdrom : ::testing::Test {
  void TearDown() override {
    cdrom_set_region_code("SCEA");
    cdrom_set_speed_divisor(1);
    cdrom_set_instant_max_per_frame(32);
    cdrom_close_image(cdrom_disc);
    cdrom_disc = nullptr;
    cdrom_init(nullptr);
  }
};

TEST_F(StartupCdrom, RegionTexts) {
  EXPECT_STREQ(startup_cdrom_region_code("PAL"), "SCEE");
  EXPECT_STREQ(startup_cdrom_region_code("NTSC-J"), "SCEI");
  EXPECT_STREQ(startup_cdrom_region_code("NTSC-U"), "SCEA");
  EXPECT_EQ(startup_cdrom_region_code("other"), nullptr);
  EXPECT_EQ(startup_cdrom_region_code(""), nullptr);
}

TEST_F(StartupCdrom, SpeedTexts) {
  EXPECT_EQ(startup_cdrom_speed_divisor("instant"), 0);
  EXPECT_EQ(startup_cdrom_speed_divisor("4x"), 4);
  EXPECT_EQ(startup_cdrom_speed_divisor("2x"), 2);
  EXPECT_EQ(startup_cdrom_speed_divisor("1x"), 1);
  EXPECT_EQ(startup_cdrom_speed_divisor("fast"), 1);
}

TEST_F(StartupCdrom, SetupMountsAndTakesTheRegionAndPolicy) {
  game_runtime_settings s;
  s.disc_speed_set = true;
  s.disc_speed = "instant";
  s.instant_max_per_frame_set = true;
  s.instant_max_per_frame = 64;
  warm_cd_route_entry r;
  r.arm_lba = 100;
  r.lbas = {200, 300};
  r.instant_max_per_frame = 128;
  s.warm_cd_routes.push_back(r);
  ASSERT_TRUE(startup_cdrom_setup(s, test_iso(), "PAL"));
  EXPECT_TRUE(cdrom_disc_present());
  EXPECT_EQ(std::memcmp(cdrom_controller.region_code, "SCEE", 4), 0);
  EXPECT_EQ(cdrom_controller.speed_divisor, 1);  // native until the game starts
  EXPECT_EQ(cdrom_controller.speed_divisor_requested, 0);
  EXPECT_EQ(cdrom_instant_max_per_frame(), 64);
  cdrom_warm_track_setloc(100);
  EXPECT_EQ(cdrom_warm_stats_get().armed, 1);  // the route survived the reset

  // An unknown region keeps the code; a path that cannot be mounted fails.
  EXPECT_FALSE(startup_cdrom_setup(game_runtime_settings{}, "/nonexistent/x.iso", "other"));
  EXPECT_EQ(std::memcmp(cdrom_controller.region_code, "SCEE", 4), 0);
  EXPECT_EQ(cdrom_controller.speed_divisor_requested, 1);
}

}  // namespace
