// Sector timing, speed policies, the deferred INT1, warm routes and the
// DMA end.
#include "cdrom_fixture.h"
#include "../support/scratch_dir.h"
#include "cdrom/cdrom_dma.h"
#include "cdrom/cdrom_loading.h"
#include "devices/dma.h"

using namespace cdrom_test;

namespace {

struct Timing : ::testing::Test {
  void SetUp() override { reset(disc_test::disc("test.iso").c_str()); }
  void TearDown() override { reset(nullptr); }
  void start_read(u8 mode, u32 lba = 16) {
    command(0x0E, {mode});
    ack();
    command(0x02, msf(lba));
    ack();
    command(0x06);
    ack();
  }
  // Cycles until the next INT1 is flagged.
  u64 next_int1() { return run_until([] { return C.irq_flag == 1; }, 10'000'000u); }
};

TEST_F(Timing, FirstSectorAfterTwoPeriodsThenOnePeriodEach) {
  for (u8 mode : {u8{0x00}, u8{0x80}}) {
    reset(disc_test::disc("test.iso").c_str());
    const u32 period = mode ? CDROM_PERIOD_2X : CDROM_PERIOD_1X;
    start_read(mode);
    EXPECT_EQ(next_int1(), mode ? 451584u : 903168u);
    for (int i = 0; i < 3; ++i) {
      ack();
      EXPECT_EQ(next_int1(), period) << i;
    }
  }
}

struct PeriodCase {
  const char* name;
  i32 divisor;
  i32 instant;
  u8 mode;
  u32 period;
};

struct Periods : ::testing::TestWithParam<PeriodCase> {
  void TearDown() override { reset(nullptr); }
};

TEST_P(Periods, PolicyPeriod) {
  const PeriodCase& k = GetParam();
  reset(disc_test::disc("test.iso").c_str());
  cdrom_set_speed_divisor(k.divisor);
  cdrom_set_instant_max_per_frame(k.instant);
  cdrom_apply_speed_divisor_now();
  command(0x0E, {k.mode});
  ack();
  command(0x06);
  ack();
  run_until([] { return C.irq_flag == 1; }, 10'000'000u);
  ack();
  EXPECT_EQ(run_until([] { return C.irq_flag == 1; }, 10'000'000u), k.period);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Periods,
    ::testing::Values(PeriodCase{"Div1", 1, 32, 0x00, 451584},
                      PeriodCase{"Div1Double", 1, 32, 0x80, 225792},
                      PeriodCase{"Div2", 2, 32, 0x00, 225792},
                      PeriodCase{"Div4", 4, 32, 0x00, 112896},
                      PeriodCase{"Instant32", 0, 32, 0x00, 17640},
                      PeriodCase{"Instant4096Floor", 0, 4096, 0x00, 500},
                      PeriodCase{"Div4XaKeepsNative", 4, 32, 0x40, 451584},
                      PeriodCase{"Div4FilterKeepsNative", 4, 32, 0x08, 451584},
                      PeriodCase{"InstantFilterDouble", 0, 32, 0x88, 225792}),
    [](const ::testing::TestParamInfo<PeriodCase>& i) { return std::string(i.param.name); });

TEST_F(Timing, InstantBudgetIsClamped) {
  cdrom_set_instant_max_per_frame(0);
  EXPECT_EQ(cdrom_instant_max_per_frame(), 1);
  cdrom_set_instant_max_per_frame(100000);
  EXPECT_EQ(cdrom_instant_max_per_frame(), 4096);
}

TEST_F(Timing, DivisorTakesEffectOnlyWhenApplied) {
  cdrom_set_speed_divisor(4);
  reset(disc_test::disc("test.iso").c_str());
  cdrom_set_speed_divisor(4);
  EXPECT_EQ(C.speed_divisor, 1);
  EXPECT_EQ(cdrom_apply_speed_divisor(), 4u);
  EXPECT_EQ(C.speed_divisor, 4);
  reset(disc_test::disc("test.iso").c_str());
  EXPECT_EQ(C.speed_divisor, 1);  // init: native again, request kept
  EXPECT_EQ(C.speed_divisor_requested, 1);  // the fixture asked for 1
}

TEST_F(Timing, ALateStepDeliversOneSectorAndSchedulesOnePeriodAhead) {
  start_read(0x00);
  ASSERT_EQ(next_int1(), 903168u);
  ack();
  const u64 lba_before = static_cast<u64>(cdrom_head_lba());
  clock_cycles += 3 * CDROM_PERIOD_1X;  // two periods late
  cdrom_event(3 * CDROM_PERIOD_1X);
  EXPECT_EQ(C.irq_flag, 1);
  EXPECT_EQ(static_cast<u64>(cdrom_head_lba()), lba_before + 1);
  EXPECT_EQ(C.read_delay, static_cast<i32>(CDROM_PERIOD_1X));
  EXPECT_EQ(C.read_deadline, clock_cycles + CDROM_PERIOD_1X);
}

TEST_F(Timing, UnacknowledgedInt1DefersTheNextAndTheAcknowledgeRearmsIt) {
  start_read(0x00);
  ASSERT_EQ(next_int1(), 903168u);
  (void)response();
  run(CDROM_PERIOD_1X);  // the next sector arrives while INT1 is flagged
  EXPECT_EQ(C.int1_deferred, 1);
  EXPECT_EQ(C.slot_current, 2u);
  ack();
  EXPECT_EQ(C.irq_flag, 0);
  EXPECT_EQ(run_until([] { return C.irq_flag == 1; }, 10000), 500u);
  EXPECT_EQ(C.int1_deferred, 0);
}

TEST_F(Timing, SectorArrivingWhileDmaRunsRaisesNoInterrupt) {
  dma_reset();
  start_read(0x00);
  ASSERT_EQ(next_int1(), 903168u);
  bank(0);
  reg_write(3, 0x80);
  dma_write_reg32(0x1F8010F0u, 0x00008000u);  // channel 3 on
  dma_write_reg32(0x1F8010B0u, 0x00010000u);
  dma_write_reg32(0x1F8010B4u, 0x00010200u);
  dma_write_reg32(0x1F8010B8u, 0x11000000u);
  ASSERT_TRUE(dma_cdrom_pending());
  run(CDROM_PERIOD_1X);  // the drive alone: the transfer does not move
  EXPECT_EQ(C.int1_deferred, 0);
  EXPECT_EQ(C.slot_current, 2u);  // the refill goes to the transfer
  EXPECT_EQ(cdrom_dataready_count(), 1u);
  dma_reset();
}

// A raw Mode 2 disc of 40 sectors whose sector 20 ends an audio-class file
// (submode 0x84: end of file, audio; not real-time, so not XA audio).
std::string end_of_file_disc(const tw_test::scratch_dir& dir) {
  std::vector<u8> bin(40 * 2352u, 0);
  for (u32 lba = 0; lba < 40; ++lba) {
    u8* s = bin.data() + lba * 2352u;
    s[0] = s[11] = 0;
    std::memset(s + 1, 0xFF, 10);
    const u32 a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd(a / 75 % 60);
    s[14] = bcd(a % 75);
    s[15] = 2;
    s[18] = s[22] = lba == 20 ? 0x84 : 0x08;
    s[24] = static_cast<u8>(lba);
  }
  disc_test::write_bytes(dir.path() / "eof.bin", bin);
  disc_test::write_file(dir.path() / "eof.cue",
                        "FILE \"eof.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  return (dir.path() / "eof.cue").string();
}

TEST_F(Timing, EndOfFileSectorRaisesInt4AndAutoPauseStopsTheRead) {
  tw_test::scratch_dir dir("cdrom_eof");
  const std::string disc = end_of_file_disc(dir);
  for (u8 mode : {u8{0x00}, u8{0x02}}) {
    reset(disc.c_str());
    ASSERT_NE(cdrom_disc, nullptr);
    start_read(mode, 19);
    ASSERT_EQ(next_int1(), 903168u);
    ack();
    std::vector<u8> r;
    EXPECT_EQ(wait_flag(&r), 4);
    EXPECT_EQ(C.reading, mode ? 0 : 1) << int(mode);
    EXPECT_EQ(C.last_sector_lba, 20);
    EXPECT_EQ(C.slots[C.slot_latest].data[0], 20);  // the sector itself is data
    ack();
  }
}

TEST_F(Timing, DivisorWaitsAtMostOneNativePeriodForTheConsumer) {
  cdrom_set_speed_divisor(2);
  cdrom_apply_speed_divisor_now();
  start_read(0x00);
  ASSERT_EQ(next_int1(), 451584u);  // two native periods / 2
  // Not acknowledged: the countdown holds one native period, then runs the
  // divided period and the sector defers its INT1.
  const u64 t = run_until([] { return C.int1_deferred != 0; }, 10'000'000u);
  // The wait is measured in the clock's steps (at most 0x4000 cycles).
  EXPECT_GE(t, CDROM_PERIOD_1X + CDROM_PERIOD_1X / 2);
  EXPECT_LT(t, CDROM_PERIOD_1X + CDROM_PERIOD_1X / 2 + 0x4000u);
}

TEST_F(Timing, WarmRouteArmsActivatesContinuesAndEnds) {
  const u32 entries[2] = {200, 300};
  ASSERT_TRUE(cdrom_add_warm_route(100, entries, 2, 64));
  EXPECT_FALSE(cdrom_add_warm_route(-1, entries, 2, 64));
  EXPECT_FALSE(cdrom_add_warm_route(5, entries, 0, 64));
  EXPECT_FALSE(cdrom_add_warm_route(5, nullptr, 1, 64));
  auto setloc = [](u32 lba) {
    command(0x02, msf(lba));
    ack();
  };
  setloc(100);
  EXPECT_EQ(cdrom_warm_stats_get().armed, 1);
  setloc(200);
  cdrom_warm_stats s = cdrom_warm_stats_get();
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.matches, 1u);
  EXPECT_EQ(cdrom_sector_period(CDROM_PERIOD_1X), CDROM_POLICY_FRAME / 64);
  setloc(300);
  EXPECT_EQ(cdrom_warm_stats_get().next_entry, 2);
  setloc(300);
  EXPECT_EQ(cdrom_warm_stats_get().active, 1);
  setloc(400);
  s = cdrom_warm_stats_get();
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(s.mismatches, 1u);
}

TEST_F(Timing, WarmRouteCountdownWaitsForTheConsumer) {
  const u32 entries[1] = {16};
  ASSERT_TRUE(cdrom_add_warm_route(10, entries, 1, 128));
  command(0x02, msf(10));
  ack();
  start_read(0x00, 16);
  ASSERT_EQ(next_int1(), CDROM_POLICY_FRAME / 128);
  run(1'000'000u);  // never acknowledged: no further sector
  EXPECT_EQ(C.int1_deferred, 0);
  EXPECT_EQ(cdrom_head_lba(), 17);
  EXPECT_GT(cdrom_warm_stats_get().consumer_waits, 0u);
  ack();
  EXPECT_EQ(next_int1(), CDROM_POLICY_FRAME / 128);
}

TEST_F(Timing, DataRegisterAndDmaDrainTheCurrentSlot) {
  start_read(0x00, 16);
  ASSERT_EQ(next_int1(), 903168u);
  EXPECT_FALSE(cdrom_dma_data_ready());
  EXPECT_EQ(cdrom_dma_read_word(), 0u);  // request bit 7 clear
  EXPECT_EQ(C.slots[C.slot_current].read_pos, 0);
  EXPECT_EQ(reg_read(0) & 0x40, 0);
  bank(0);
  reg_write(3, 0x80);
  EXPECT_EQ(reg_read(0) & 0x40, 0x40);
  EXPECT_EQ(cdrom_dma_sector_words(), 512u);
  // LBA 16 of an ISO: the primary volume descriptor, 01 "CD001".
  EXPECT_EQ(reg_read(2), 0x01);
  EXPECT_EQ(reg_read(2), 'C');
  const u32 w = cdrom_dma_read_word();
  EXPECT_EQ(w, u32{'D'} | u32{'0'} << 8 | u32{'0'} << 16 | u32{'1'} << 24);
  for (int i = 0; i < 510; ++i) (void)cdrom_dma_read_word();
  EXPECT_FALSE(cdrom_dma_data_ready());  // two bytes left: not a word
  EXPECT_EQ(reg_read(0) & 0x40, 0x40);
  bank(0);
  reg_write(3, 0x00);
  EXPECT_EQ(C.slots[C.slot_current].read_pos, 0);  // back to the start
}

TEST_F(Timing, WholeSectorModeOfAnIsoAddsAHeader) {
  start_read(0x20, 16);
  ASSERT_EQ(next_int1(), 903168u);
  EXPECT_EQ(C.slots[C.slot_current].size, 2060);
  EXPECT_EQ(cdrom_dma_sector_words(), 515u);
  const u8* d = C.slots[C.slot_current].data;
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[1], 0x02);
  EXPECT_EQ(d[2], 0x16);
  EXPECT_EQ(d[3], 0x02);
  EXPECT_EQ(d[12], 0x01);
}

TEST_F(Timing, WholeSectorModeOfARawDiscGivesTheSectorFromItsHeader) {
  reset(disc_test::disc("single.cue").c_str());
  start_read(0x20, 16);
  ASSERT_EQ(next_int1(), 903168u);
  EXPECT_EQ(C.slots[C.slot_current].size, 2340);
  const u8* d = C.slots[C.slot_current].data;
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[1], 0x02);
  EXPECT_EQ(d[2], 0x16);
  EXPECT_EQ(d[3], 0x02);
  EXPECT_EQ(d[12], 0x01);  // user data after header and subheader
  EXPECT_EQ(C.last_header_mode, 2);
}

TEST_F(Timing, LoadingQueriesFollowTheRead) {
  EXPECT_EQ(cdrom_data_loading(), 0);
  start_read(0x00);
  EXPECT_EQ(cdrom_data_loading(), 1);
  EXPECT_TRUE(cdrom_reading_data());
  EXPECT_FALSE(cdrom_streaming());
  ASSERT_EQ(next_int1(), 903168u);
  EXPECT_EQ(cdrom_dataready_count(), 1u);
  u32 n = 0;
  const cdrom_burst* b = cdrom_burst_latest(&n);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(b->sectors, 1u);
}

}  // namespace
