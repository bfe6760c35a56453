// The command set: first and second responses, their delays and errors.
#include "cdrom_fixture.h"

#include "cdrom/disc_image.h"

using namespace cdrom_test;

namespace {

struct Commands : ::testing::Test {
  void SetUp() override { reset(disc_test::disc("test.iso").c_str()); }
  void TearDown() override { reset(nullptr); }
  // The cycles from the command to its second interrupt, acknowledging the
  // first at once.
  u64 second_after(u8 cmd, std::vector<u8> params, u8* f, std::vector<u8>* resp) {
    const u64 start = clock_cycles;
    command(cmd, params);
    EXPECT_EQ(flag(), 3);
    (void)response();
    ack();
    *f = wait_flag(resp);
    return clock_cycles - start;
  }
  // Setloc to lba and ReadN, up to the first sector's INT1 (left flagged).
  static void read_first_sector(u32 lba) {
    command(0x02, msf(lba));
    ack();
    command(0x06);
    ack();
    std::vector<u8> r;
    ASSERT_EQ(wait_flag(&r), 1);
  }
};

struct FirstResponseCase {
  const char* name;
  bool disc;
  u8 cmd;
  std::vector<u8> params;
  u8 flag;
  std::vector<u8> resp;
};

struct FirstResponses : ::testing::TestWithParam<FirstResponseCase> {
  void TearDown() override { reset(nullptr); }
};

TEST_P(FirstResponses, Answer) {
  const FirstResponseCase& k = GetParam();
  reset(k.disc ? disc_test::disc("test.iso").c_str() : nullptr);
  command(k.cmd, k.params);
  EXPECT_EQ(flag(), k.flag);
  EXPECT_EQ(response(), k.resp);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstResponses,
    ::testing::Values(
        FirstResponseCase{"Test20", true, 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
        FirstResponseCase{"TestOther", true, 0x19, {0x04}, 3, {0x02}},
        FirstResponseCase{"Getstat", true, 0x01, {}, 3, {0x02}},
        FirstResponseCase{"GetstatNoDisc", false, 0x01, {}, 3, {0x10}},
        FirstResponseCase{"MotorOnWhileOn", true, 0x07, {}, 5, {0x03, 0x20}},
        FirstResponseCase{"ReadNNoDisc", false, 0x06, {}, 5, {0x11}},
        FirstResponseCase{"ReadSNoDisc", false, 0x1B, {}, 5, {0x11}},
        FirstResponseCase{"PlayNoDisc", false, 0x03, {}, 5, {0x11}},
        FirstResponseCase{"SeekLNoDisc", false, 0x15, {}, 5, {0x15}},
        FirstResponseCase{"GetTDNoDisc", false, 0x14, {0x01}, 5, {0x11, 0x80}},
        FirstResponseCase{"PlayDataTrack", true, 0x03, {0x01}, 5, {0x03, 0x10}},
        FirstResponseCase{"Unknown12", true, 0x12, {}, 5, {0x03}},
        FirstResponseCase{"Unknown00", true, 0x00, {}, 5, {0x03}},
        FirstResponseCase{"UnknownFF", true, 0xFF, {}, 5, {0x03}},
        FirstResponseCase{"GetTN", true, 0x13, {}, 3, {0x02, 0x01, 0x01}},
        FirstResponseCase{"GetTNNoDisc", false, 0x13, {}, 3, {0x10, 0x01, 0x01}},
        FirstResponseCase{"GetTDTrack1", true, 0x14, {0x01}, 3, {0x02, 0x00, 0x02}},
        FirstResponseCase{"Getparam", true, 0x0F, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}},
        FirstResponseCase{"SetlocShort", true, 0x02, {0x00, 0x02}, 3, {0x02}},
        FirstResponseCase{"GetlocPIdle", true, 0x11, {}, 3,
                          {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<FirstResponseCase>& i) { return std::string(i.param.name); });

TEST_F(Commands, GetTDOfTheLeadOutGivesTheDiscLength) {
  command(0x14, {0x00});
  const std::vector<u8> r = response();
  ASSERT_EQ(r.size(), 3u);
  const u32 lead = cdrom_leadout(cdrom_disc) + 150;
  EXPECT_EQ(r[1], bcd(lead / 4500));
  EXPECT_EQ(r[2], bcd(lead % 4500 / 75));
}

TEST_F(Commands, TracksAndPlayOfAnAudioDisc) {
  reset(disc_test::disc("three.cue").c_str());
  command(0x13);
  EXPECT_EQ(response(), (std::vector<u8>{0x02, 0x01, 0x03}));
  ack();
  command(0x14, {0x02});
  const u32 t2 = cdrom_track_start(cdrom_disc, 2) + 150;
  EXPECT_EQ(response(), (std::vector<u8>{0x02, bcd(t2 / 4500), bcd(t2 % 4500 / 75)}));
  ack();
  command(0x14, {0x09});  // no such track: position 0
  EXPECT_EQ(response(), (std::vector<u8>{0x02, 0x00, 0x02}));
  ack();
  command(0x03, {0x02});
  EXPECT_EQ(flag(), 3);
  EXPECT_EQ(response(), (std::vector<u8>{0x82}));
  EXPECT_EQ(C.play_active, 1);
  EXPECT_EQ(C.play_track, 2);
  EXPECT_EQ(C.play_lba, static_cast<i32>(t2 - 150));
  ack();
  command(0x11);  // GetlocP while playing: track 02, relative 00:00:00
  const std::vector<u8> r = response();
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], 0x02);
  EXPECT_EQ(r[2], 0x00);
  EXPECT_EQ(r[4], 0x00);
  ack();
  // Play without a track at a data position: the play bit is set, nothing plays.
  command(0x02, msf(20));
  ack();
  command(0x03);
  EXPECT_EQ(response(), (std::vector<u8>{0x82}));
  EXPECT_EQ(C.play_active, 1);  // still the track started above
  ack();
  command(0x09);  // Pause stops play
  EXPECT_EQ(C.play_active, 0);
  EXPECT_EQ(response()[0] & 0x80, 0);
}

TEST_F(Commands, GetIdAnswersAfter33868CyclesWithTheRegionLetters) {
  cdrom_set_region_code("SCEE");
  u8 f = 0;
  std::vector<u8> r;
  EXPECT_EQ(second_after(0x1A, {}, &f, &r), 33868u);
  EXPECT_EQ(f, 2);
  EXPECT_EQ(r, (std::vector<u8>{0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'E'}));
}

TEST_F(Commands, GetIdWithoutDiscFailsInTheSecondResponse) {
  reset(nullptr);
  u8 f = 0;
  std::vector<u8> r;
  second_after(0x1A, {}, &f, &r);
  EXPECT_EQ(f, 5);
  EXPECT_EQ(r, (std::vector<u8>{0x18, 0x80}));
}

TEST_F(Commands, SecondResponseDelays) {
  struct Case {
    u8 cmd;
    std::vector<u8> params;
    u32 delay;  // from the command to the second response
    u8 flag;
  };
  const Case cases[] = {
      {0x1A, {}, 33868, 2},
      {0x1E, {}, 30000000, 2},
      {0x0A, {}, 131072, 2},
      {0x08, {}, 30000, 2},
      {0x09, {}, 5000, 2},  // idle: not reading nor playing
  };
  for (const Case& k : cases) {
    reset(disc_test::disc("test.iso").c_str());
    const u64 start = clock_cycles;
    command(k.cmd, k.params);
    ASSERT_EQ(flag(), 3);
    ack();
    const u64 when = run_until([] { return C.irq_flag != 0; }, 40'000'000u);
    EXPECT_EQ(clock_cycles - start, k.delay) << std::hex << int(k.cmd);
    EXPECT_EQ(C.irq_flag, k.flag);
    (void)when;
  }
}

TEST_F(Commands, UnacknowledgedInt3HoldsTheSecondResponse) {
  command(0x1A);
  run(100000);
  EXPECT_EQ(flag(), 3);  // still INT3; INT2 waits
  (void)response();
  ack();
  EXPECT_EQ(flag(), 2);  // due, produced by the acknowledge itself
}

// A seek shows the seeking bit while it runs and ends with the head at
// rest: neither seeking nor reading.
TEST_F(Commands, SeekEndsNeitherSeekingNorReading) {
  for (const u8 cmd : {u8{0x15}, u8{0x16}}) {
    reset(disc_test::disc("test.iso").c_str());
    command(0x02, msf(100));
    ack();
    command(cmd);
    EXPECT_EQ(response()[0] & 0xE0, 0x40) << int(cmd);
    ack();
    std::vector<u8> r;
    EXPECT_EQ(wait_flag(&r), 2) << int(cmd);
    EXPECT_EQ(r[0], 0x02) << int(cmd);
    EXPECT_EQ(C.stat, 0x02) << int(cmd);
    EXPECT_EQ(cdrom_head_lba(), 100) << int(cmd);
  }
}

// A read seeks to its start first: the seeking bit (and not the reading
// bit) until the first sector, then reading and never seeking.
TEST_F(Commands, ReadShowsSeekingUntilItsFirstSectorThenReading) {
  command(0x02, msf(30));
  ack();
  command(0x06);
  EXPECT_EQ(response()[0] & 0xE0, 0x40);
  ack();
  EXPECT_EQ(C.stat & 0xE0, 0x40);
  for (int i = 0; i < 3; ++i) {
    std::vector<u8> r;
    ASSERT_EQ(wait_flag(&r), 1) << i;
    EXPECT_EQ(r[0] & 0xE0, 0x20) << "sector " << i;
    ack();
  }
}

TEST_F(Commands, SeekTimeNearAndFar) {
  command(0x02, msf(0));  // from the reset position 00:00:00 (LBA -150): far
  ack();
  EXPECT_EQ(C.far_seek, 1);
  command(0x02, msf(10));  // 10 sectors from LBA 0: near
  ack();
  EXPECT_EQ(C.far_seek, 0);
  EXPECT_EQ(cdrom_seek_delay(), 2048u);
  command(0x02, msf(27));  // 17 from LBA 10: far
  ack();
  EXPECT_EQ(C.far_seek, 1);
  EXPECT_EQ(cdrom_seek_delay(), 1806336u);
  C.speed_divisor = 4;
  EXPECT_EQ(cdrom_seek_delay(), 451584u);
  C.speed_divisor = 0;
  cdrom_set_instant_max_per_frame(4096);
  EXPECT_EQ(cdrom_seek_delay(), 500u);
}

TEST_F(Commands, PauseWhileReadingAtLba0) {
  for (u8 mode : {u8{0x00}, u8{0x80}}) {
    reset(disc_test::disc("test.iso").c_str());
    command(0x0E, {mode});
    ack();
    command(0x02, msf(0));
    ack();
    command(0x06);
    ack();
    ASSERT_EQ(C.reading, 1);
    const u64 start = clock_cycles;
    command(0x09);
    ack();
    run_until([] { return C.irq_flag == 2; }, 5'000'000u);
    EXPECT_EQ(clock_cycles - start, mode ? 1124584u : 2249168u);
    EXPECT_EQ(C.reading, 0);
  }
}

TEST_F(Commands, NewCommandCancelsThePendingSecondResponse) {
  command(0x1E);
  ack();
  command(0x01);
  ack();
  run(31'000'000u);
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(C.pending, 0);
}

TEST_F(Commands, ReadNWhileReadingWithoutNewSetlocKeepsTheTiming) {
  command(0x02, msf(20));
  ack();
  command(0x06);
  ack();
  run(300000);
  const i32 delay = C.read_delay;
  command(0x06);
  EXPECT_EQ(flag(), 3);
  EXPECT_EQ(C.read_delay, delay);
  ack();
  command(0x02, msf(40));  // a new target re-arms
  ack();
  command(0x06);
  EXPECT_EQ(C.read_delay, static_cast<i32>(2 * CDROM_PERIOD_1X));
  EXPECT_EQ(cdrom_head_lba(), 40);
}

TEST_F(Commands, SetmodeSetfilterAndGetparam) {
  command(0x0E, {0xC8});
  ack();
  command(0x0D, {0x01, 0x05});
  ack();
  command(0x0F);
  EXPECT_EQ(response(), (std::vector<u8>{0x02, 0xC8, 0x00, 0x01, 0x05}));
}

TEST_F(Commands, GetlocLAfterASectorGivesItsPosition) {
  read_first_sector(16);
  command(0x10);  // INT1 still flagged: queued
  ack();
  const std::vector<u8> r = response();
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(std::vector<u8>(r.begin(), r.begin() + 3), msf(16));
  EXPECT_EQ(r[3], 2);  // no raw header on an ISO: mode 2 by default
}

// GetlocL answers the header of the last sector read; with none read since
// the reset, or since Init, it fails: INT5 with [stat | error, 0x80].
TEST_F(Commands, GetlocLWithoutASectorReadFails) {
  command(0x10);
  EXPECT_EQ(flag(), 5);
  EXPECT_EQ(response(), (std::vector<u8>{0x03, 0x80})) << "after the reset";
  ack();
  read_first_sector(16);
  ack();
  command(0x0A);  // Init
  EXPECT_EQ(flag(), 3);
  ack();
  std::vector<u8> r;
  EXPECT_EQ(wait_flag(&r), 2);
  ack();
  command(0x10);
  EXPECT_EQ(flag(), 5);
  EXPECT_EQ(response(), (std::vector<u8>{0x03, 0x80})) << "after Init";
}

// A data seek (Setloc, SeekL) ends on the target's header: GetlocL answers
// it, after the reset and after Init alike. An audio seek (SeekP) reads no
// header.
TEST_F(Commands, GetlocLAfterADataSeekGivesTheTarget) {
  struct Case {
    const char* name;
    bool init_first;
    u8 seek;
    u8 flag;
  };
  const Case cases[] = {{"SeekL after reset", false, 0x15, 3},
                        {"SeekL after Init", true, 0x15, 3},
                        {"SeekP after reset", false, 0x16, 5}};
  for (const Case& k : cases) {
    reset(disc_test::disc("test.iso").c_str());
    std::vector<u8> r;
    if (k.init_first) {
      read_first_sector(20);
      ack();
      command(0x0A);
      ack();
      ASSERT_EQ(wait_flag(&r), 2) << k.name;
      ack();
    }
    command(0x02, {0x00, 0x02, 0x16});  // 00:02:16, sector 16
    ack();
    command(k.seek);
    ack();
    ASSERT_EQ(wait_flag(&r), 2) << k.name;
    ack();
    command(0x10);
    EXPECT_EQ(flag(), k.flag) << k.name;
    r = response();
    if (k.flag == 3) {
      ASSERT_EQ(r.size(), 8u) << k.name;
      EXPECT_EQ(std::vector<u8>(r.begin(), r.begin() + 3), (std::vector<u8>{0x00, 0x02, 0x16})) << k.name;
      EXPECT_EQ(r[3], 2) << k.name;
    } else {
      EXPECT_EQ(r, (std::vector<u8>{0x02 | 0x01, 0x80})) << k.name;
    }
    ack();
  }
}

}  // namespace

namespace {

// A sector past the image's end is the drive's read error: INT5 with
// [stat | error | seek error, 0x04], the read stops, nothing is delivered,
// and one line names the image and the sector (only once for that sector,
// however often it is read again).
TEST_F(Commands, ReadPastTheImageEndIsAReadErrorNamedOnce) {
  const u32 end = cdrom_leadout(cdrom_disc);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    command(0x02, msf(end - 1));
    ack();
    command(0x06);
    EXPECT_EQ(flag(), 3);
    (void)response();
    ack();
    std::vector<u8> resp;
    EXPECT_EQ(wait_flag(&resp), 1) << "the last sector of the image reads";
    ack();
    EXPECT_EQ(wait_flag(&resp), 5) << "the sector after it does not";
    ASSERT_EQ(resp.size(), 2u);
    EXPECT_EQ(resp[0] & 0x25, 0x05) << "error and seek error, no longer reading";
    EXPECT_EQ(resp[1], 0x04);
    EXPECT_FALSE(C.reading);
    ack();
    run(2'000'000);
    EXPECT_EQ(flag(), 0) << "nothing follows the error";
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "cdrom: cannot read sector " + std::to_string(end) + " of " +
                           disc_image_path(cdrom_disc) + ": past the end of the image (it has " +
                           std::to_string(end) + " sectors)\n";
  EXPECT_EQ(err, line);
}

}  // namespace
