// The drive's start-up set-up: mount, roster, warm routes, speed policy and
// region code.
#include "app/startup_cdrom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_state.h"
#include "config/runtime_settings.h"

namespace {

// The image comes from the build tree, not from the sources, so it has to be built before these
// cases run.
std::string test_iso() { return std::string(TW_BINARY_DIR) + "/tests/cdrom/discs/test.iso"; }

struct StartupCdrom : ::testing::Test {
  // The drive is process-wide state, so each case hands it back with the same region, speed and
  // budget. The image is closed before the pointer is cleared, and the drive is then initialised
  // without a disc so that it does not go on using the closed one.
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
  // Unknown and empty texts give null rather than a default region, so a caller can tell them from
  // a real code.
  EXPECT_EQ(startup_cdrom_region_code("other"), nullptr);
  EXPECT_EQ(startup_cdrom_region_code(""), nullptr);
}

TEST_F(StartupCdrom, SpeedTexts) {
  // Zero stands for instant loading, while a text that is not recognised falls back to single
  // speed.
  EXPECT_EQ(startup_cdrom_speed_divisor("instant"), 0);
  EXPECT_EQ(startup_cdrom_speed_divisor("4x"), 4);
  EXPECT_EQ(startup_cdrom_speed_divisor("2x"), 2);
  EXPECT_EQ(startup_cdrom_speed_divisor("1x"), 1);
  EXPECT_EQ(startup_cdrom_speed_divisor("fast"), 1);
}

// Reads what a call wrote to a temporary stream.
std::string text_of(std::FILE* f) {
  // Reading goes on to the end of the file, so a later line is appended and the next call returns
  // the full text from the start.
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

TEST_F(StartupCdrom, MountRoutesAndSpeedPolicy) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out != nullptr && err != nullptr);
  ASSERT_TRUE(startup_cdrom_mount(test_iso()));
  EXPECT_TRUE(cdrom_disc_present());
  std::vector<warm_cd_route_entry> routes(2);
  routes[0].arm_lba = 100;
  routes[0].lbas = {200, 300};
  routes[0].instant_max_per_frame = 128;
  // This route sets no budget of its own and is reported with 32 sectors per frame. The 64 passed
  // to the speed call later does not show up in its line.
  routes[1].arm_lba = 400;
  routes[1].lbas = {500};
  startup_cdrom_arm_routes(routes, out, err);
  // The result and the requested divisor are 0 at once, but the divisor in force remains 1 until
  // the game starts.
  EXPECT_EQ(startup_cdrom_apply_speed("instant", 64, out), 0);
  EXPECT_EQ(cdrom_controller.speed_divisor, 1);  // native until the game starts
  EXPECT_EQ(cdrom_controller.speed_divisor_requested, 0);
  EXPECT_EQ(cdrom_instant_max_per_frame(), 64);
  // Seeking to the first route's arming sector is what makes the drive count that route as armed.
  cdrom_warm_track_setloc(100);
  EXPECT_EQ(cdrom_warm_stats_get().armed, 1);
  EXPECT_EQ(text_of(out),
            "tarnwick: warm CD route armed at LBA 100 (2 entries, 128 sectors/frame)\n"
            "tarnwick: warm CD route armed at LBA 400 (1 entries, 32 sectors/frame)\n"
            "tarnwick: disc speed divisor=0 (applied post-BIOS, instant budget 64/frame)\n");
  EXPECT_EQ(text_of(err), "");
  std::fclose(out);
  std::fclose(err);
}

// Single speed writes no line; without a budget the drive keeps its own,
// and the line of another speed names the budget in effect.
TEST_F(StartupCdrom, SpeedLineOnlyOffSingleSpeed) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // An unusual budget makes it visible that passing 0 keeps the drive's own value and that the
  // line reports it.
  cdrom_set_instant_max_per_frame(40);
  EXPECT_EQ(startup_cdrom_apply_speed("1x", 0, out), 1);
  EXPECT_EQ(cdrom_controller.speed_divisor_requested, 1);
  EXPECT_EQ(text_of(out), "");
  EXPECT_EQ(startup_cdrom_apply_speed("2x", 0, out), 2);
  EXPECT_EQ(cdrom_controller.speed_divisor_requested, 2);
  EXPECT_EQ(cdrom_instant_max_per_frame(), 40);
  EXPECT_EQ(text_of(out), "tarnwick: disc speed divisor=2 (applied post-BIOS, instant budget 40/frame)\n");
  std::fclose(out);
}

// A route the drive has no room for is not reported as armed.
TEST_F(StartupCdrom, RouteBeyondTheDrivesRoomIsNamed) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out != nullptr && err != nullptr);
  // An empty path starts the drive without a disc, which is enough for arming routes.
  ASSERT_TRUE(startup_cdrom_mount(std::string()));
  // One route more than the drive can hold: the sectors run from 1000 to 1016, and the last, 1016,
  // is the one turned away.
  std::vector<warm_cd_route_entry> routes(CDROM_MAX_WARM_ROUTES + 1);
  for (u32 i = 0; i < routes.size(); ++i) {
    routes[i].arm_lba = 1000 + i;
    routes[i].lbas = {2000 + i};
  }
  startup_cdrom_arm_routes(routes, out, err);
  const std::string lines = text_of(out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(CDROM_MAX_WARM_ROUTES));
  EXPECT_EQ(lines.find("LBA 1016"), std::string::npos);
  EXPECT_EQ(text_of(err), "tarnwick: warm CD route at LBA 1016 not armed (the drive keeps at most 16 routes)\n");
  std::fclose(out);
  std::fclose(err);
}

// A game with two or more discs registers them with the selected disc's
// number; a single disc registers none.
TEST_F(StartupCdrom, RosterOfAMultiDiscGame) {
  startup_held held;
  held.discs = {test_iso()};
  held.selected_disc = test_iso();
  // The roster is process-wide, so it is emptied first; otherwise the count of 0 could not be told
  // from an earlier registration.
  disc_roster_set(nullptr, 0, 0);
  startup_cdrom_roster(&held);
  EXPECT_EQ(disc_roster_count(), 0);
  // The selected disc is second in the list and numbers start at 1, hence 2. The first path does
  // not exist and is still registered, so a missing image does not shift the numbers.
  held.discs = {"/nonexistent/one.iso", test_iso()};
  startup_cdrom_roster(&held);
  ASSERT_EQ(disc_roster_count(), 2);
  EXPECT_EQ(disc_roster_selected(), 2);
  EXPECT_STREQ(disc_roster_path(2), test_iso().c_str());
  EXPECT_STREQ(disc_roster_path(1), "/nonexistent/one.iso");
}

TEST_F(StartupCdrom, MountFailsForAnImageThatCannotBeOpened) {
  EXPECT_FALSE(startup_cdrom_mount("/nonexistent/x.iso"));
  // A failed mount must leave the drive without a disc.
  EXPECT_FALSE(cdrom_disc_present());
  EXPECT_TRUE(startup_cdrom_mount(std::string())) << "no disc asked for: the drive starts open";
}

}  // namespace
