// The pad protocol: polls of the four pad types, configuration mode, the
// analog lock, the rumble map, type requests and the host operations.
#include "sio_fixture.h"

namespace {

using namespace sio_test;

using Pad = port_fixture;
using bytes = std::vector<u8>;

// The buttons come low byte first, so 0xBEEF is answered as 0xEF, 0xBE. The last byte of a poll
// gets no acknowledge, which leaves four for five bytes.
TEST_F(Pad, DigitalPollAnswersWithFourAcknowledges) {
  pad_set_buttons(0, 0xBEEF);
  const auto r = packet(0, {0x01, 0x42, 0x00, 0x00, 0x00});
  EXPECT_EQ(rx_of(r), (bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBE}));
  EXPECT_EQ(acks_of(r), 4u);
  EXPECT_FALSE(r[4].ack);
  EXPECT_EQ(irq_status, 0u);
}

TEST_F(Pad, AnalogPollAnswersWithEightAcknowledges) {
  pad_set_analog(0, true, 0x11, 0x22, 0x33, 0x44);
  pad_set_buttons(0, 0x1234);
  const auto r = packet(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  // The stick values come out in another order than they went in: the third and fourth arguments,
  // 0x33 and 0x44, precede the first and second, 0x11 and 0x22.
  EXPECT_EQ(rx_of(r), (bytes{0xFF, 0x73, 0x5A, 0x34, 0x12, 0x33, 0x44, 0x11, 0x22}));
  EXPECT_EQ(acks_of(r), 8u);
  EXPECT_FALSE(r[8].ack);
}

TEST_F(Pad, PortTwoAnswersWithItsOwnPad) {
  // The two ports hold different button words, so an answer from the wrong pad would show up as
  // zeros.
  pad_set_buttons(0, 0x0000);
  pad_set_buttons(1, 0xA5C3);
  const auto r = packet(1, {0x01, 0x42, 0x00, 0x00, 0x00});
  EXPECT_EQ(rx_of(r), (bytes{0xFF, 0x41, 0x5A, 0xC3, 0xA5}));
}

TEST_F(Pad, ConfigModeLockAndLeave) {
  pad_set_analog(0, true, 0x80, 0x80, 0x80, 0x80);
  // In 0x43 the fourth byte decides: 0x01 enters configuration mode, 0x00 leaves it. The id byte
  // goes out before that byte arrives, so the entering packet still answers 0x73 and the leaving
  // one still 0xF3; the new id shows from the next packet on.
  auto r = packet(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
  EXPECT_EQ(r[1].rx, 0x73) << "entering answers with the analog poll";
  EXPECT_EQ(pad_slots[0].config_mode, 1);
  r = packet(0, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(rx_of(r), (bytes{0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}));
  // With 0x01 and 0x03 as fourth and fifth bytes, 0x44 leaves the pad analog and locked.
  r = packet(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
  EXPECT_EQ(pad_type_get(0), PAD_ANALOG);
  EXPECT_EQ(pad_mode_locked_get(0), 1);
  r = packet(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(r[1].rx, 0xF3);
  EXPECT_EQ(pad_slots[0].config_mode, 0);
  r = packet(0, {0x01, 0x42, 0x00, 0x00, 0x00});
  EXPECT_EQ(r[1].rx, 0x73);
}

TEST_F(Pad, RumbleMapDrivesTheMotors) {
  pad_set_analog(0, true, 0x80, 0x80, 0x80, 0x80);
  packet(0, {0x01, 0x42, 0x00, 0xFF, 0x80, 0, 0, 0, 0});
  // Both start at 1 so that the zeros below prove the call wrote them.
  u8 small = 1, large = 1;
  pad_rumble_get(0, &small, &large);
  EXPECT_EQ(small, 0) << "the default map drives no motor";
  EXPECT_EQ(large, 0);
  packet(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
  // Maps the fourth byte of a poll to the small motor (0x00) and the fifth to the large one
  // (0x01). The reply hands back the entries being replaced, all 0xFF here. The map outlives
  // configuration mode, so the next plain poll drives the motors with 0xFF and 0x80.
  const auto r = packet(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(rx_of(r), (bytes{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << "the old map";
  packet(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  packet(0, {0x01, 0x42, 0x00, 0xFF, 0x80, 0, 0, 0, 0});
  pad_rumble_get(0, &small, &large);
  EXPECT_EQ(small, 0xFF);
  EXPECT_EQ(large, 0x80);
  pad_rumble_get(0, nullptr, &large);  // null outputs skipped
  // A disconnected pad reports both motors stopped, although the last poll had set them running.
  pad_set_connected(0, false);
  pad_rumble_get(0, &small, &large);
  EXPECT_EQ(small, 0);
  EXPECT_EQ(large, 0);
}

TEST_F(Pad, NegconAnswersAsNegconAndIgnoresConfig) {
  // The first stick value, 0x99, is answered right after the buttons, ahead of the three NeGcon
  // axes set next.
  pad_set_type(0, PAD_NEGCON, 0x99, 0x80, 0x80, 0x80);
  pad_set_negcon_axes(0, 0x10, 0x20, 0x30);
  pad_set_buttons(0, 0xFFF7);
  auto r = packet(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(rx_of(r), (bytes{0xFF, 0x23, 0x5A, 0xF7, 0xFF, 0x99, 0x10, 0x20, 0x30}));
  // The id byte is still answered, but without an acknowledge, and configuration mode stays off.
  r = packet(0, {0x01, 0x43, 0x00, 0x01, 0});
  EXPECT_EQ(r[1].rx, 0x23);
  EXPECT_FALSE(r[1].ack);
  EXPECT_EQ(pad_slots[0].config_mode, 0);
}

TEST_F(Pad, JogconReportsRotationAndDirection) {
  pad_set_type(0, PAD_JOGCON, 0x80, 0x80, 0x80, 0x80);
  auto r = packet(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r[1].rx, 0xE3);
  // Rotation is the first stick value less 0x80, as a signed 16-bit number with the low byte
  // first: 0x90 gives 0x0010, and 0x70 further down gives 0xFFF0. The direction byte compares with
  // the previous poll: 1 for up, 2 for down, 0 when nothing moved, as the repeated poll shows.
  pad_set_sticks(0, 0x90, 0x80, 0x80, 0x80);
  r = packet(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r[5].rx, 0x10);
  EXPECT_EQ(r[6].rx, 0x00);
  EXPECT_EQ(r[7].rx, 0x01);
  r = packet(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r[5].rx, 0x10);
  EXPECT_EQ(r[7].rx, 0x00);
  pad_set_sticks(0, 0x70, 0x80, 0x80, 0x80);
  r = packet(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r[5].rx, 0xF0);
  EXPECT_EQ(r[6].rx, 0xFF);
  EXPECT_EQ(r[7].rx, 0x02);
}

TEST_F(Pad, TypeRequestsWaitForTheLockAndConfigMode) {
  pad_set_analog(0, true, 0x80, 0x80, 0x80, 0x80);
  packet(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
  packet(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
  // A request stays pending until a packet can apply it. This one is held back first by
  // configuration mode and then by the lock, and is at last replaced by the NeGcon request. That
  // one also releases the lock, so the final digital request takes effect with its first packet.
  pad_request_type(0, PAD_DIGITAL);
  packet(0, {0x01, 0x42, 0x00});
  EXPECT_EQ(pad_type_get(0), PAD_ANALOG) << "no request applies in config mode";
  packet(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  packet(0, {0x01, 0x42, 0x00});
  EXPECT_EQ(pad_type_get(0), PAD_ANALOG) << "locked";
  pad_request_type(0, PAD_NEGCON);
  packet(0, {0x01, 0x42, 0x00});
  EXPECT_EQ(pad_type_get(0), PAD_NEGCON) << "the NeGcon passes the lock";
  EXPECT_EQ(pad_mode_locked_get(0), 0);
  pad_request_type(0, PAD_DIGITAL);
  packet(0, {0x01, 0x42, 0x00});
  EXPECT_EQ(pad_type_get(0), PAD_DIGITAL);
}

TEST_F(Pad, UnconnectedPortNeverAcknowledges) {
  pad_set_connected(1, false);
  const auto r = packet(1, {0x01, 0x42});
  EXPECT_EQ(r[0].rx, 0xFF);
  EXPECT_FALSE(r[0].ack);
  EXPECT_FALSE(pad_connected_get(1));
}

TEST_F(Pad, LegacyFlagAnswersConfigCommandsOutsideConfigMode) {
  pad_set_analog(0, true, 0x80, 0x80, 0x80, 0x80);
  pad_set_legacy_config(true);
  // With the flag set, 0x43 answers with the configuration id at once but changes no mode; 0x45
  // works without entering first, while 0x44 is still refused.
  auto r = packet(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
  EXPECT_EQ(r[1].rx, 0xF3);
  EXPECT_EQ(pad_slots[0].config_mode, 0) << "never enters config mode";
  r = packet(0, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(rx_of(r), (bytes{0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}));
  r = packet(0, {0x01, 0x44, 0x00});
  EXPECT_FALSE(r[1].ack);
  pad_set_legacy_config(false);
}

TEST_F(Pad, UnknownCommandsAndIncapablePads) {
  // One command sent as the second byte of a packet, with the pad state it meets. A refusal shows
  // as id 0xFF without an acknowledge.
  struct row {
    const char* name;
    bool analog, config, capable;
    u8 cmd;
    u8 id;
    bool ack;
  };
  const row rows[] = {
      {"digital 0x43 enters with a 4-byte poll", false, false, true, 0x43, 0x41, true},
      {"0x45 outside config mode", true, false, true, 0x45, 0xFF, false},
      {"0x40 in config mode", true, true, true, 0x40, 0xFF, false},
      {"0x4E in config mode", true, true, true, 0x4E, 0xFF, false},
      {"0x4F in config mode", true, true, true, 0x4F, 0xF3, true},
      {"0x43 on a pad not config capable", true, false, false, 0x43, 0xFF, false},
      {"0x42 on a pad not config capable", true, false, false, 0x42, 0x73, true},
  };
  for (const row& c : rows) {
    // Each row starts from fresh pads, so no mode or capability is left over from the row before.
    SetUp();
    pad_set_analog(0, c.analog, 0x80, 0x80, 0x80, 0x80);
    pad_set_config_capable(0, c.capable);
    // Set directly, so the row does not depend on a 0x43 packet to get into the mode.
    pad_slots[0].config_mode = c.config;
    const auto r = packet(0, {0x01, c.cmd, 0x00});
    EXPECT_EQ(r[1].rx, c.id) << c.name;
    EXPECT_EQ(r[1].ack, c.ack) << c.name;
  }
}

// There are two slots, 0 and 1. Beyond them a write has no effect and the getters give resting
// values: buttons released (0xFFFF), sticks centred (0x80), axes and type 0. An unknown type such
// as 9 leaves the pad digital.
TEST_F(Pad, HostOperationsOutOfRange) {
  pad_set_buttons(2, 0x0000);
  EXPECT_EQ(pad_buttons_get(2), 0xFFFFu);
  u8 s[4];
  pad_sticks_get(7, s);
  EXPECT_EQ(s[0], 0x80);
  EXPECT_EQ(s[3], 0x80);
  u8 n[3] = {1, 1, 1};
  pad_negcon_get(2, n);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(pad_type_get(5), 0);
  EXPECT_FALSE(pad_connected_get(2));
  pad_set_type(0, 9, 0x80, 0x80, 0x80, 0x80);
  EXPECT_EQ(pad_type_get(0), PAD_DIGITAL);
  pad_set_buttons_slot0(0x1111);
  EXPECT_EQ(pad_buttons_slot0_get(), 0x1111u);
  EXPECT_FALSE(pad_slot_on_multitap(0));
  EXPECT_EQ(sio_multitap_port_get(), 0u);
}

TEST_F(Pad, ResetsConnectAndDisconnect) {
  // The port reset leaves both pads disconnected and the slot reset connects them, so the fixture
  // has to call them in this order.
  sio_reset();
  EXPECT_FALSE(pad_connected_get(0));
  EXPECT_FALSE(pad_connected_get(1));
  pad_reset_slots();
  EXPECT_TRUE(pad_connected_get(0));
  EXPECT_TRUE(pad_connected_get(1));
  EXPECT_EQ(pad_buttons_get(0), 0xFFFFu);
  EXPECT_EQ(pad_slots[0].actuator_map[0], 0xFF);
}

TEST_F(Pad, PollValuesAreTakenAtTheCommandByte) {
  pad_set_buttons(0, 0x1111);
  select(0);
  exchange(0x01);
  exchange(0x42);
  // The change comes after the command byte, so the button byte two exchanges later still carries
  // 0x11 from the old word.
  pad_set_buttons(0, 0x2222);
  exchange(0x00);
  EXPECT_EQ(exchange(0x00).rx, 0x11);
  deselect();
}

}  // namespace
