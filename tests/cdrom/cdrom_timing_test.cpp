// Sector timing, speed policies, the deferred INT1, warm routes and the
// DMA end.
#include "cdrom_fixture.h"
#include "../support/scratch_dir.h"
#include "cdrom/cd_sector_ecc.h"
#include "cdrom/cdrom_dma.h"
#include "cdrom/cdrom_diag.h"
#include "core/device_calls.h"
#include "core/bus.h"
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
  // A warm route of one entry (sector 16 at rate 128) armed at sector 10,
  // and a read started on it; the cycles to its first INT1.
  u64 start_warm_read() {
    const u32 entries[1] = {16};
    EXPECT_TRUE(cdrom_add_warm_route(10, entries, 1, 128));
    command(0x02, msf(10));
    ack();
    start_read(0x00, 16);
    return next_int1();
  }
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

// The interrupt register reads quietly (without stepping the devices)
// only while a step over a span without events would just count the sector
// countdown down: not while the divisor or a warm route waits for the
// consumer, whose waits count per step.
TEST_F(Timing, Register3IsQuietOnlyWhileTheCountdownIsPlain) {
  const u32 reg3 = CDROM_REG_BASE + 3;
  EXPECT_TRUE(cdrom_read_is_quiet(reg3)) << "not reading";
  cdrom_set_speed_divisor(2);
  cdrom_apply_speed_divisor_now();
  start_read(0x00);
  EXPECT_TRUE(cdrom_read_is_quiet(reg3)) << "reading, consumer not behind";
  ASSERT_EQ(next_int1(), 451584u);
  run(1000);  // INT1 not acknowledged: the divisor waits for the consumer
  EXPECT_FALSE(cdrom_read_is_quiet(reg3));
  run(CDROM_PERIOD_1X);  // the wait is over: the countdown runs again
  EXPECT_TRUE(cdrom_read_is_quiet(reg3));

  reset(disc_test::disc("test.iso").c_str());
  ASSERT_EQ(start_warm_read(), CDROM_POLICY_FRAME / 128);
  run(1000);
  EXPECT_FALSE(cdrom_read_is_quiet(reg3)) << "warm route waiting for the consumer";
}

// A quiet read leaves the drive behind the clock; its trace record gives
// the sector countdown a step up to now would have left.
TEST_F(Timing, AQuietReadRecordsTheCountdownOfAStepUpToNow) {
  start_read(0x00);
  run(5000);
  sched_last_cycle = clock_cycles;  // the devices are current here
  bank(1);
  clock_cycles += 700;  // then the clock runs on without a device step
  ASSERT_TRUE(cdrom_read_is_quiet(CDROM_REG_BASE + 3));
  reg_read(3);
  std::vector<cdrom_trace_entry> ring(CDROM_TRACE_RING);
  const u64 n = cdrom_trace_view(ring.data());
  const cdrom_trace_entry& e = ring[(n - 1) % CDROM_TRACE_RING];
  ASSERT_EQ(e.kind, 'R');
  cdrom_event(700);  // the step the next schedule run makes
  sched_last_cycle = clock_cycles;
  EXPECT_EQ(e.read_delay, C.read_delay);
  reg_read(3);
  cdrom_trace_view(ring.data());
  EXPECT_EQ(ring[n % CDROM_TRACE_RING].read_delay, C.read_delay) << "a read with the drive current";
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
  ASSERT_EQ(start_warm_read(), CDROM_POLICY_FRAME / 128);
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

TEST_F(Timing, WholeSectorModeOfAnIsoGivesAFramedSector) {
  start_read(0x20, 16);
  ASSERT_EQ(next_int1(), 903168u);
  EXPECT_EQ(C.slots[C.slot_current].size, 2340);
  EXPECT_EQ(cdrom_dma_sector_words(), 585u);
  const u8* d = C.slots[C.slot_current].data;
  const u8 head[12] = {0x00, 0x02, 0x16, 0x02, 0, 0, 0x08, 0, 0, 0, 0x08, 0};
  EXPECT_EQ(std::memcmp(d, head, sizeof head), 0);
  EXPECT_EQ(d[12], 0x01);  // user data after header and subheader
  EXPECT_EQ(d[13], 'C');
}

// Whole sectors from `first` on, each moved by one 585-word (2340-byte)
// transfer of channel 3 after its INT1, the drive running beside the
// transfer as it does under a guest; the bytes the transfers wrote, in order.
// Each transfer must end within its sector and write nothing past 2340 bytes.
std::vector<u8> dma_whole_sectors(const std::string& disc, u32 first, u32 count) {
  constexpr u32 at = 0x10000u;
  reset(disc.c_str());
  dma_reset();
  command(0x0E, {0x20});
  ack();
  command(0x02, msf(first));
  ack();
  command(0x06);
  ack();
  std::vector<u8> out;
  for (u32 k = 0; k < count; ++k) {
    if (run_until([] { return C.irq_flag == 1; }, 10'000'000u) > 10'000'000u) {
      ADD_FAILURE() << "no INT1 for sector " << k;
      break;
    }
    (void)response();
    ack();
    bank(0);
    reg_write(3, 0x80);
    std::memset(bus_ram + at, 0xEE, 2352);
    dma_write_reg32(0x1F8010F0u, 0x00008000u);  // channel 3 on
    dma_write_reg32(0x1F8010B0u, at);
    dma_write_reg32(0x1F8010B4u, 0x00010000u | 585u);
    dma_write_reg32(0x1F8010B8u, 0x11000000u);
    for (int step = 0; step < 4000 && (dma_read_reg(0x1F8010B8u) & 0x01000000u); ++step) {
      dma_advance(64);
      run(64);
    }
    EXPECT_EQ(dma_read_reg(0x1F8010B8u) & 0x01000000u, 0u) << "transfer of sector " << k << " did not end";
    EXPECT_FALSE(cdrom_dma_data_ready()) << "sector " << k << " has bytes left";
    for (u32 j = 2340; j < 2352; ++j) EXPECT_EQ(bus_ram[at + j], 0xEE) << k << " " << j;
    out.insert(out.end(), bus_ram + at, bus_ram + at + 2340);
    bank(0);
    reg_write(3, 0x00);
  }
  dma_reset();
  return out;
}

TEST_F(Timing, WholeSectorTransfersOfAnIsoStayAlignedAndMatchTheRawDisc) {
  constexpr u32 first = 16, count = 10;
  const std::vector<u8> iso = disc_test::file_bytes(disc_test::disc("test.iso"));
  const std::vector<u8> bin = disc_test::file_bytes(disc_test::disc("single.bin"));
  ASSERT_GE(iso.size(), (first + count) * 2048u);
  ASSERT_GE(bin.size(), (first + count) * 2352u);
  const std::vector<u8> from_iso = dma_whole_sectors(disc_test::disc("test.iso"), first, count);
  const std::vector<u8> from_bin = dma_whole_sectors(disc_test::disc("single.cue"), first, count);
  ASSERT_EQ(from_iso.size(), count * 2340u);
  ASSERT_EQ(from_bin.size(), count * 2340u);
  for (u32 k = 0; k < count; ++k) {
    const u32 lba = first + k;
    const u8* a = from_iso.data() + k * 2340u;
    const u8* b = from_bin.data() + k * 2340u;
    // The raw disc's sector as stored from its header on.
    EXPECT_EQ(std::memcmp(b, bin.data() + lba * 2352u + 12, 2340), 0) << lba;
    // The ISO's user data in the place a Form 1 sector has it.
    EXPECT_EQ(std::memcmp(a + 12, iso.data() + lba * 2048u, 2048), 0) << lba;
    // Header, subheader, EDC and parity of the framed sector.
    u8 whole[2352];
    std::memcpy(whole, k_cd_sync_pattern, 12);
    std::memcpy(whole + 12, a, 2340);
    EXPECT_EQ(disc_test::check_data_sector(whole, lba), "") << lba;
    EXPECT_EQ(std::memcmp(a, b, 2340), 0) << "ISO and raw disc differ at " << lba;
  }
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
