// The controller's registers, queue, interrupt delivery and lid.
#include "cdrom_fixture.h"

using namespace cdrom_test;

namespace {

// The null reset in TearDown closes the disc image, so no test leaves one open for the next.
struct Controller : ::testing::Test {
  void SetUp() override { reset(disc_test::disc("test.iso").c_str()); }
  void TearDown() override { reset(nullptr); }
};

TEST_F(Controller, QueuedCommandRunsOnAcknowledgeAndSignalsAfter5000Cycles) {
  command(0x01);
  // The flag can be read as soon as the command is written, while I_STAT bit 2 follows 5000 cycles
  // later. The 4999 + 1 split below pins that delay to the exact cycle.
  EXPECT_EQ(flag(), 3);
  EXPECT_FALSE(signalled());
  run(4999);
  EXPECT_FALSE(signalled());
  run(1);
  EXPECT_TRUE(signalled());
  (void)response();
  command(0x19, {0x20});  // INT3 of Getstat still flagged: queued
  EXPECT_EQ(reg_read(0) & 0x80, 0x80);
  // Four times the interrupt delay passes and status bit 7 still reads busy, so time alone does
  // not release a queued command.
  run(20000);
  EXPECT_EQ(reg_read(0) & 0x80, 0x80);  // still waiting
  ack();
  EXPECT_EQ(reg_read(0) & 0x80, 0);     // the acknowledge itself ran it
  EXPECT_EQ(flag(), 3);
  const u64 at = clock_cycles;
  EXPECT_EQ(run_until(signalled, 10000), 5000u);
  EXPECT_EQ(clock_cycles - at, 5000u);
  EXPECT_EQ(response(), (std::vector<u8>{0x94, 0x09, 0x19, 0xC0}));
}

TEST_F(Controller, AcknowledgeWithBit6EmptiesTheParameterFifo) {
  bank(0);
  reg_write(2, 1);
  reg_write(2, 2);
  // Status bit 3 is set while the parameter FIFO is empty, so 0 here proves the two writes arrived
  // before the acknowledge drops them.
  EXPECT_EQ(reg_read(0) & 0x08, 0);
  bank(1);
  reg_write(3, 0x1F | 0x40);
  EXPECT_EQ(reg_read(0) & 0x08, 0x08);
}

TEST_F(Controller, SeventeenthParameterIsDroppedAndEmptyFifosReadZero) {
  bank(0);
  // Values 0 to 15 fill the sixteen places and the write of 16 is dropped. Reading the empty
  // response FIFO afterwards must not move response_read.
  for (int i = 0; i < 17; ++i) reg_write(2, static_cast<u8>(i));
  EXPECT_EQ(C.param_count, 16);
  EXPECT_EQ(reg_read(0) & 0x10, 0);  // full
  EXPECT_EQ(reg_read(1), 0);         // no response
  EXPECT_EQ(reg_read(2), 0);         // no data
  EXPECT_EQ(C.response_read, 0);
}

TEST_F(Controller, MaskedInterruptIsFlaggedAndSignalledOnceEnabled) {
  bank(1);
  reg_write(2, 0);
  command(0x01);
  run(20000);
  EXPECT_EQ(flag(), 3);
  EXPECT_FALSE(signalled());
  // With the enable bits at 0 there is nothing to step for, although the flag is set. Enabling it
  // later gives 0 cycles, because the 5000-cycle delay has long run out.
  EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), CLOCK_NO_EVENT);
  bank(1);
  reg_write(2, 0x1F);
  EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), 0u);
  run(1);
  EXPECT_TRUE(signalled());
}

TEST_F(Controller, Register3ReadsByBank) {
  bank(1);
  // Five bits are kept, so 0xFF reads back as 0x1F in banks 0 and 2. Banks 1 and 3 show the flags
  // with the top three bits set: 0xE0 | 3 = 0xE3.
  reg_write(2, 0xFF);
  bank(0);
  EXPECT_EQ(reg_read(3), 0x1F);
  bank(2);
  EXPECT_EQ(reg_read(3), 0x1F);
  command(0x01);
  bank(1);
  EXPECT_EQ(reg_read(3), 0xE3);
  bank(3);
  EXPECT_EQ(reg_read(3), 0xE3);
}

// Only register 3 (interrupt flags or enable bits) reads without effect;
// the response and data registers pop, the status register reports timed
// state.
TEST_F(Controller, OnlyRegister3IsAQuietRead) {
  for (u32 r = 0; r < 4; ++r) {
    EXPECT_EQ(cdrom_read_is_quiet(0x1F801800u + r), r == 3) << "register " << r;
  }
  // The low two bits of this address are also 3, so a test of those bits alone would wrongly
  // accept it.
  EXPECT_FALSE(cdrom_read_is_quiet(0x1F801807u)) << "outside the window";
  command(0x01);
  bank(1);
  const u32 before = cdrom_cycles_to_next_event(0xFFFFFFFFu);
  EXPECT_EQ(reg_read(3), reg_read(3));
  EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), before);
}

TEST_F(Controller, NextEventIsZeroUntilTheFlaggedInterruptIsSignalledThenIdle) {
  command(0x01);
  EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), 5000u);
  EXPECT_EQ(cdrom_cycles_to_next_event(0u), CLOCK_NO_EVENT);  // line 2 not asked for
  // The clock moves without cdrom_event, which leaves the interrupt due but undelivered; that is
  // the state in which the answer is 0.
  clock_cycles += 6000;
  EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), 0u);
  cdrom_event(6000);
  EXPECT_TRUE(signalled());
  // Signalled and not yet acknowledged: nothing more to step for.
  EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), CLOCK_NO_EVENT);
}

TEST_F(Controller, LidOpenRaisesInt5AndBit4IsReportedByOneGetstatAfterClosing) {
  command(0x01);  // flagged: the lid INT5 waits for the acknowledge
  cdrom_open_lid();
  run(100);
  EXPECT_EQ(flag(), 3);
  (void)response();
  ack();
  // The acknowledge of INT3 brings up the waiting INT5 by itself, with no cycles run in between.
  EXPECT_EQ(flag(), 5);
  EXPECT_EQ(response(), (std::vector<u8>{0x11, 0x08}));
  ack();
  command(0x06);  // no disc while open
  EXPECT_EQ(flag(), 5);
  ack();
  run(CDROM_LID_CLOSE_CYCLES);
  EXPECT_EQ(C.lid_open, 0);
  // The first Getstat after closing still carries 0x10 and uses it up, so the second one reads it
  // as 0.
  command(0x01);
  EXPECT_EQ(response()[0] & 0x10, 0x10);
  ack();
  command(0x01);
  EXPECT_EQ(response()[0] & 0x10, 0);
}

TEST_F(Controller, VolumesApplyOnlyWithBit5) {
  bank(2);
  reg_write(2, 0x40);
  reg_write(3, 0x11);
  bank(3);
  // Bank 3 lands crosswise: register 1 sets volume[3] and register 2 sets volume[2]. All four
  // values stay staged until a write to register 3 of this bank has bit 5 (0x20) set.
  reg_write(1, 0x22);
  reg_write(2, 0x33);
  EXPECT_EQ(C.volume[0], 0x80);
  reg_write(3, 0x00);
  EXPECT_EQ(C.volume[0], 0x80);
  reg_write(3, 0x20);
  EXPECT_EQ(C.volume[0], 0x40);
  EXPECT_EQ(C.volume[1], 0x11);
  EXPECT_EQ(C.volume[2], 0x33);
  EXPECT_EQ(C.volume[3], 0x22);
}

TEST_F(Controller, InitWithoutDiscReportsShellOpen) {
  reset(nullptr);
  EXPECT_EQ(C.stat, 0x10);
  // A path that cannot be mounted must leave the same state as no path at all.
  reset("/nonexistent/disc.iso");
  EXPECT_EQ(cdrom_disc, nullptr);
  EXPECT_EQ(C.stat, 0x10);
  reset(disc_test::disc("test.iso").c_str());
  EXPECT_EQ(C.stat, 0x02);
}

}  // namespace
