// The SIO0 port: byte timing, the shifter and its buffer, the acknowledge and
// its interrupt, STAT read-back, routing and the scheduler and pacing queries.
#include "sio_fixture.h"

#include <cstdlib>

#include "tests/support/scratch_dir.h"

namespace {

using namespace sio_test;

using Port = port_fixture;

// Two timers run one after the other: 1,088 cycles to shift the byte, then 170 until the
// acknowledge, 1,258 in all. Each deadline is approached to one cycle before it and then crossed.
TEST_F(Port, ByteTakes1088CyclesAndTheInterruptComesAt1258) {
  sio_write_reg(CTRL, 0x1003);
  // A marker value: it shows that the receive byte is untouched until the shift ends.
  sio_port.rx_byte = 0x33;
  sio_write_reg(DATA, 0x01);
  sio_timers_advance(1087);
  EXPECT_EQ(sio_port.stat & 0x0005u, 0u);
  EXPECT_EQ(sio_port.rx_byte, 0x33);
  sio_timers_advance(1);
  EXPECT_EQ(sio_port.rx_byte, 0xFF);
  // Bits 0 and 2, low while shifting, are back and bit 1 reports the reply. Bits 7 and 9 wait for
  // the second timer.
  EXPECT_EQ(sio_port.stat & 0x0007u, 0x0007u);
  EXPECT_EQ(sio_port.stat & 0x0280u, 0u);
  sio_timers_advance(169);
  EXPECT_EQ(irq_status & 0x80u, 0u) << "not at 1,257";
  sio_timers_advance(1);
  EXPECT_EQ(sio_port.stat & 0x0280u, 0x0280u);
  EXPECT_EQ(irq_status, 0x80u);
  u32 total = 0;
  sio_irq_ring(nullptr, &total);
  EXPECT_EQ(total, 1u) << "one interrupt";
  sio_timers_advance(100000);
  sio_irq_ring(nullptr, &total);
  EXPECT_EQ(total, 1u);
}

TEST_F(Port, WithoutTheInterruptEnableOnlyTheLevelRises) {
  // CTRL without bit 12: at cycle 1,258 STAT bit 7 rises, but bit 9 and the interrupt do not.
  sio_write_reg(CTRL, 0x0003);
  sio_write_reg(DATA, 0x01);
  sio_timers_advance(1257);
  EXPECT_EQ(sio_port.stat & 0x0080u, 0u);
  sio_timers_advance(1);
  EXPECT_EQ(sio_port.stat & 0x0280u, 0x0080u);
  EXPECT_EQ(irq_status, 0u);
}

TEST_F(Port, AcknowledgeLevelShowsOnTwoStatusReadsOrUntilCtrlBit4) {
  sio_write_reg(CTRL, 0x1003);
  sio_write_reg(DATA, 0x01);
  sio_timers_advance(1258);
  // Reading STAT through the register has a side effect: the level shows on two reads and is gone
  // on the third. Looking at sio_port.stat directly uses up none of them.
  EXPECT_TRUE(sio_read_reg(STAT) & 0x80u);
  EXPECT_TRUE(sio_read_reg(STAT) & 0x80u);
  EXPECT_FALSE(sio_read_reg(STAT) & 0x80u);
  EXPECT_TRUE(sio_port.stat & 0x200u) << "bit 9 stays until acknowledged";
  sio_write_reg(CTRL, 0x1013);
  EXPECT_EQ(sio_port.stat & 0x0280u, 0u);
  EXPECT_EQ(sio_port.ack_hold, 0);
}

TEST_F(Port, ThirdBackToBackWriteIsLostAndCounted) {
  sio_write_reg(CTRL, 0x1003);
  // The first byte goes to the shifter and the second waits in the buffer. The third finds both
  // taken and is dropped, with no effect but its counter.
  sio_write_reg(DATA, 0x01);
  sio_write_reg(DATA, 0x42);
  sio_write_reg(DATA, 0x00);
  EXPECT_EQ(sio_count.tx_writes_buffered, 1u);
  EXPECT_EQ(sio_count.tx_writes_dropped_busy, 1u);
  EXPECT_EQ(sio_port.stat & 0x0005u, 0u);
  sio_timers_advance(1088);
  EXPECT_EQ(sio_port.rx_byte, 0xFF);
  EXPECT_TRUE(sio_port.shift_active) << "the buffered byte starts at once";
  // The promoted byte gets its full 1,088 cycles, counted from the end of the byte before it,
  // without waiting for that byte's acknowledge.
  EXPECT_EQ(sio_port.shift_remaining, 1088);
  EXPECT_EQ(sio_port.shift_byte, 0x42);
  EXPECT_EQ(sio_count.tx_buffer_promoted, 1u);
  sio_timers_advance(1088);
  EXPECT_EQ(sio_port.rx_byte, 0x41);
  EXPECT_EQ(sio_port.transfer_seq, 2u) << "the lost byte never reached the pad";
  u64 pace[16];
  sio_pace_state_snapshot(pace);
  EXPECT_EQ(pace[0], 1u);
  EXPECT_EQ(pace[9], 1u);
  EXPECT_EQ(pace[10], 1u);
  EXPECT_EQ(pace[12], 1u);
}

TEST_F(Port, DroppingTransmitEnableCancelsTheByte) {
  sio_write_reg(CTRL, 0x1003);
  sio_write_reg(DATA, 0x01);
  sio_timers_advance(500);
  // Clears CTRL bit 0 with the byte 500 cycles into its shift. The ready bits return at once, and
  // running far past cycle 1,258 brings neither an exchange nor an interrupt.
  sio_write_reg(CTRL, 0x1002);
  EXPECT_EQ(sio_port.stat & 0x0005u, 0x0005u);
  sio_timers_advance(5000);
  EXPECT_EQ(sio_port.transfer_seq, 0u);
  EXPECT_EQ(irq_status, 0u);
}

TEST_F(Port, WriteWithTransmitDisabledIsGated) {
  sio_write_reg(CTRL, 0x1002);
  const u16 stat = sio_port.stat;
  sio_write_reg(DATA, 0x01);
  EXPECT_EQ(sio_port.stat, stat);
  // The write counts twice, as a write and as a gated one, but starts no timer and leaves STAT
  // alone.
  EXPECT_EQ(sio_tx_gated_get(), 1u);
  EXPECT_EQ(sio_tx_writes_get(), 1u);
  EXPECT_FALSE(sio_port.timing_active);
}

TEST_F(Port, FirstByteOtherThanSelectGetsNoAnswer) {
  const auto r = packet(0, {0x42});
  EXPECT_EQ(r[0].rx, 0xFF);
  EXPECT_FALSE(r[0].ack);
  // The packet helper ends by deselecting, so a second select period is left open here to look at
  // the device.
  select(0);
  sio_exchange_byte(0x42);
  EXPECT_EQ(sio_port.device, SIO_DEV_NONE);
}

TEST_F(Port, NextEventQueryHonoursTheMask) {
  sio_write_reg(CTRL, 0x1003);
  sio_write_reg(DATA, 0x01);
  // The argument is an interrupt mask. Without bit 7 the port's events do not count, and the
  // answer is 0xFFFFFFFF for none.
  EXPECT_EQ(sio_cycles_to_next_event(0x7F), 0xFFFFFFFFu);
  EXPECT_EQ(sio_cycles_to_next_event(0x80), 1088u);
  sio_timers_advance(1088);
  sio_write_reg(DATA, 0x42);  // shifts while the first acknowledge is pending
  // Two timers run here, and the nearer one is reported: 170 cycles to the acknowledge against
  // 1,088 for the new byte. Once the acknowledge has passed, 918 cycles of the shift remain.
  EXPECT_EQ(sio_cycles_to_next_event(0xFFFF), 170u);
  sio_timers_advance(170);
  EXPECT_EQ(sio_cycles_to_next_event(0xFFFF), 1088u - 170u);
  sio_card_timer_advance(918);
  EXPECT_EQ(sio_port.rx_byte, 0x41);
  EXPECT_EQ(sio_card_timer_calls_get(), 1u);
}

TEST_F(Port, RegisterDecoding) {
  // Only the low 16 bits are kept, so 0x1234000D reads back as 0x000D. Addresses between or beyond
  // the registers read 0.
  sio_write_reg(MODE, 0x1234000D);
  sio_write_reg(BAUD, 0x0088);
  sio_write_reg(0x1F80104Cu, 0x5555);  // no register
  EXPECT_EQ(sio_read_reg(MODE), 0x000Du);
  EXPECT_EQ(sio_read_reg(BAUD), 0x0088u);
  EXPECT_EQ(sio_read_reg(0x1F80104Cu), 0u);
  EXPECT_EQ(sio_read_reg(0x1F801042u), 0u);
  EXPECT_EQ(sio_read_reg(0x1F801041u), 0u);
  EXPECT_EQ(sio_read_reg(0x1F801050u), 0u);
  EXPECT_EQ(sio_read_reg(0x1F80105Eu), 0u);
  EXPECT_EQ(sio_read_reg(STAT), 0x0005u);
}

TEST_F(Port, ThroughTheBus) {
  // The device table outlives a test, so it is emptied before the port is installed and again at
  // the end.
  bus_io_devices_clear();
  sio_install_io();
  bus_io_write16(CTRL, 0x1003);
  bus_io_write8(DATA, 0x01);
  sio_timers_advance(1258);
  EXPECT_EQ(bus_io_read16(STAT) & 0x0283u, 0x0283u);
  EXPECT_EQ(bus_io_read8(DATA), 0xFFu);
  EXPECT_EQ(bus_io_read16(STAT) & 0x0002u, 0u) << "reading the data clears bit 1";
  EXPECT_EQ(irq_status & 0x80u, 0x80u);
  bus_io_devices_clear();
}

TEST_F(Port, CtrlResetPutsEverythingIdle) {
  pad_set_analog(0, true, 0x80, 0x80, 0x80, 0x80);
  select(0);
  exchange(0x01);
  exchange(0x42);
  // Leaves a byte in the shifter in the middle of a pad packet, so the reset has a transfer, a
  // selected device and a protocol state to clear. CTRL itself reads 0 afterwards, not the 0x0040
  // written.
  sio_write_reg(DATA, 0x00);
  sio_write_reg(CTRL, 0x0040);
  EXPECT_EQ(sio_port.stat, 0x0005u);
  EXPECT_EQ(sio_port.ctrl, 0u);
  EXPECT_EQ(pad_proto.state, 0u);
  EXPECT_EQ(sio_port.device, SIO_DEV_NONE);
  EXPECT_FALSE(sio_port.shift_active);
  EXPECT_FALSE(sio_port.timing_active);
}

TEST_F(Port, SynchronousPadPathAnswersAtOnceAndInterruptsAt1258) {
  setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
  // Follows the change of the variable here, as it does in the fixture, so that the new setting is
  // looked up.
  sio_pad_sync_forget();
  sio_write_reg(CTRL, 0x1003);
  sio_write_reg(DATA, 0x01);
  // The exchange is over as soon as DATA is written, with no cycles run. STAT still shows the port
  // busy, and the interrupt keeps its usual time of 1,258 cycles.
  EXPECT_EQ(sio_port.rx_byte, 0xFF);
  EXPECT_EQ(sio_port.transfer_seq, 1u);
  EXPECT_EQ(sio_port.stat & 0x0085u, 0u);
  sio_timers_advance(1257);
  EXPECT_EQ(irq_status, 0u);
  sio_timers_advance(1);
  EXPECT_EQ(irq_status, 0x80u);
  sio_write_reg(CTRL, 0x1013);
  sio_write_reg(DATA, 0x42);
  EXPECT_EQ(sio_port.rx_byte, 0x41);
  sio_audit_record audit[3];
  sio_arm_audit_snapshot(audit);
  EXPECT_EQ(audit[SIO_AUDIT_PAD].tx_total, 2u);
  EXPECT_EQ(audit[SIO_AUDIT_PAD].armed, 2u);
}

TEST_F(Port, SynchronousPathNeverTakesCardBytes) {
  setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
  sio_pad_sync_forget();
  sio_write_reg(CTRL, 0x1003);
  sio_write_reg(DATA, 0x81);
  // Even with the variable set, a card byte goes through the shifter: nothing has been exchanged
  // yet.
  EXPECT_EQ(sio_port.transfer_seq, 0u);
  EXPECT_TRUE(sio_port.shift_active);
}

TEST_F(Port, AccessCountedAcknowledgeCountsRegisterAccesses) {
  // This delay runs down by register accesses, not by cycles. Reading MODE is enough, and the
  // third read raises the interrupt. The query below is not an access and uses up none of the
  // three.
  sio_port.irq_pending = 1;
  sio_port.irq_countdown = 3;
  EXPECT_EQ(sio_cycles_to_next_event(0x80), 3u);
  sio_read_reg(MODE);
  sio_read_reg(MODE);
  EXPECT_EQ(irq_status, 0u);
  sio_read_reg(MODE);
  EXPECT_EQ(irq_status, 0x80u);
  EXPECT_EQ(sio_port.stat & 0x0285u, 0x0285u);
  EXPECT_EQ(sio_port.irq_pending, 0u);
}

TEST_F(Port, CardActivityStopsCountingTenFramesAfterTheLastByte) {
  EXPECT_FALSE(sio_card_recent_activity());
  sio_port.live.state = 5;
  EXPECT_TRUE(sio_card_recent_activity());
  // The window is open at its end: one cycle short of SIO_CARD_ACTIVITY_CYCLES still counts as
  // active, the full number does not. A new transfer_seq then makes the card active again, with no
  // change of state.
  clock_cycles += SIO_CARD_ACTIVITY_CYCLES - 1;
  EXPECT_TRUE(sio_card_recent_activity());
  clock_cycles += 1;
  EXPECT_FALSE(sio_card_recent_activity());
  ++sio_port.transfer_seq;
  EXPECT_TRUE(sio_card_recent_activity());
  sio_port.live.state = 0;
}

}  // namespace

// ---- quiet status polls ----

// Stepping the port up to now changes nothing unless an access-counted
// interrupt delay is pending or a timer falls due by now.
TEST_F(Port, QuietUntilNowOnlyWhileNoTimerFallsDue) {
  struct quiet_case {
    const char* name;
    u32 elapsed;  // cycles since the schedule's last step
    bool quiet;
  };
  const quiet_case cases[] = {
      {"shift due in 1 cycle", SIO_BYTE_CYCLES - 1, true},
      {"shift due now", SIO_BYTE_CYCLES, false},
      {"shift overdue", SIO_BYTE_CYCLES + 5, false},
  };
  for (const quiet_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_TRUE(sio_quiet_until_now()) << "idle";
    sio_write_reg(CTRL, 0x1003);
    sio_write_reg(DATA, 0x01);
    // Puts the last schedule step at the moment of the write. Moving only clock_cycles afterwards
    // leaves the port behind by that many cycles, which is the gap the query has to judge.
    sched_last_cycle = clock_cycles;
    clock_cycles += c.elapsed;
    EXPECT_EQ(sio_quiet_until_now(), c.quiet);
    sched_last_cycle = clock_cycles;
  }
  // The acknowledge timer the same way.
  SetUp();
  pad_set_analog(0, true, 0x80, 0x80, 0x80, 0x80);
  sio_write_reg(CTRL, 0x1003);
  sio_write_reg(DATA, 0x01);
  // Ends the shift and leaves only the acknowledge timer, with all of its cycles still to run.
  sio_timers_advance(static_cast<i32>(SIO_BYTE_CYCLES));
  ASSERT_TRUE(sio_port.ack_active);
  sched_last_cycle = clock_cycles;
  clock_cycles += SIO_ACK_CYCLES - 1;
  EXPECT_TRUE(sio_quiet_until_now());
  clock_cycles += 1;
  EXPECT_FALSE(sio_quiet_until_now());
  // A pending access-counted delay is never quiet.
  SetUp();
  sio_port.irq_pending = 1;
  sio_port.irq_countdown = 3;
  EXPECT_FALSE(sio_quiet_until_now());
  // This query judges the register alone, so STAT still counts as quiet while a delay is pending.
  // A caller needs both answers.
  EXPECT_TRUE(sio_read_is_quiet(STAT));
  EXPECT_FALSE(sio_read_is_quiet(DATA));
  EXPECT_FALSE(sio_read_is_quiet(CTRL));
  EXPECT_FALSE(sio_read_is_quiet(MODE));
}

// What a polling driver saw: every status and interrupt-status value with
// the cycle it was read at, and the reply bytes.
struct poll_trace {
  std::vector<u64> at;
  std::vector<u32> value;
  std::vector<u8> rx;
  u64 runs = 0;  // schedule runs
  // The run count is left out, since two equal traces may differ in how often the schedule ran.
  bool operator==(const poll_trace& o) const { return at == o.at && value == o.value && rx == o.rx; }
};

// A driver as the console's software writes it, through the bus: each byte
// written, the status polled until the reply is in, the reply read, then
// the interrupt status polled until the acknowledge (not after the last
// byte), acknowledged at the controller and the port.
poll_trace polled_packet(const std::vector<u8>& bytes, bool quiet) {
  sched_reset_devices();
  sched_set_device(SCHED_DEV_SIO, {sio_card_timer_advance, sio_cycles_to_next_event,
                                   quiet ? sio_quiet_until_now : nullptr});
  bus_io_devices_clear();
  sio_install_io();
  // Has to follow sio_install_io. With this hook and the scheduler's both null, the run has no
  // quiet path and serves as the reference.
  if (!quiet) bus_io_devices.sio_read_quiet = nullptr;
  // Settles what is due before counting starts, so the set-up does not enter the run count.
  sched_run_due_events();
  sched_count_runs = 1;
  sched_run_count = 0;
  poll_trace t;
  // Records the value with its cycle and passes it on, so a read can be logged inside a loop
  // condition.
  auto note = [&](u32 v) {
    t.at.push_back(clock_cycles);
    t.value.push_back(v);
    return v;
  };
  bus_io_write16(CTRL, 0);
  bus_io_write16(CTRL, 0x1003);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bus_io_write8(DATA, bytes[i]);
    // Up to 400 polls charge 2,800 cycles, well over the 1,088 a byte takes. The bound ends the
    // loop if no reply comes; the interrupt loop below allows 500 cycles for the 170 of the
    // acknowledge.
    for (int n = 0; n < 400 && (note(bus_io_read16(STAT)) & 2u) == 0; ++n) clock_charge(7);
    t.rx.push_back(static_cast<u8>(bus_io_read8(DATA)));
    if (i + 1 == bytes.size()) break;
    for (int n = 0; n < 100 && (note(bus_io_read32(0x1F801070u)) & 0x80u) == 0; ++n) clock_charge(5);
    // Writing 0 to a bit of the interrupt status clears it, and 1 leaves it as it is, so this
    // touches bit 7 alone.
    bus_io_write32(0x1F801070u, ~0x80u);
    bus_io_write16(CTRL, static_cast<u16>(bus_io_read16(CTRL) | 0x10u));
  }
  bus_io_write16(CTRL, 0);
  t.runs = sched_run_count;
  sched_count_runs = 0;
  sched_reset_devices();
  bus_io_devices_clear();
  return t;
}

TEST_F(Port, QuietStatusPollsSeeWhatASteppedRunSees) {
  tw_test::scratch_dir dir{"sio_quiet_polls"};
  ASSERT_FALSE(dir.path().empty());
  std::vector<u8> card_read = {0x81, 0x52, 0x00, 0x00, 0x00, 0x05};
  card_read.resize(140, 0x00);
  const std::vector<std::vector<u8>> packets = {
      {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // analog pad poll
      {0x01, 0x43, 0x00, 0x01, 0x00},                          // into configuration
      card_read,                                               // card frame 5
      {0x81, 0x53},                                            // card id, cut short
  };
  for (size_t k = 0; k < packets.size(); ++k) {
    SCOPED_TRACE(k);
    poll_trace run[2];
    for (int quiet = 0; quiet < 2; ++quiet) {
      // Both runs start from the same port, pad and card state, so a difference between the traces
      // can only come from the quiet path.
      SetUp();
      pad_set_analog(0, true, 0x11, 0x22, 0x33, 0x44);
      pad_set_buttons(0, 0x1234);
      card_init_default(dir.path().c_str());
      run[quiet] = polled_packet(packets[k], quiet == 1);
    }
    // Only the pad poll is held against fixed bytes; the other packets are checked by comparing
    // the two runs.
    if (k == 0)
      EXPECT_EQ(run[1].rx, (std::vector<u8>{0xFF, 0x73, 0x5A, 0x34, 0x12, 0x33, 0x44, 0x11, 0x22}));
    EXPECT_TRUE(run[1] == run[0]) << "the same values at the same cycles";
    EXPECT_EQ(run[1].rx.size(), packets[k].size());
    // The stepped run steps the schedule on every poll, the quiet one only
    // at the port's events and the register writes.
    EXPECT_LT(run[1].runs * 3, run[0].runs) << run[1].runs << " against " << run[0].runs;
  }
}
