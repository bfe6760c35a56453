// The null netplay interface: its fixed answers, pad frame preparation and
// the pad record writer, the status reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devices/sio.h"
#include "state/netplay_config.h"
#include "state/netplay_null.h"

namespace {

// Checks what the netplay interface answers when no session exists, then how pad frames are
// prepared and applied. net_pad_neutralise edits a frame in place, while net_apply_pad_record
// writes it to the pad slots, which the test reads back through the pad getters. Those slots are
// shared state, so the test resets them first and its later steps build on earlier writes. This
// helper leaves valid at 0, so a 1 seen later was set by the code under test.
pad_frame frame(u8 type, u8 a, u8 b, u8 c, u8 d, u16 buttons = 0xFFFF) {
  pad_frame f{};
  f.buttons = buttons;
  f.sticks[0] = a;
  f.sticks[1] = b;
  f.sticks[2] = c;
  f.sticks[3] = d;
  f.type = type;
  return f;
}

TEST(netplay_null, fixed_answers) {
  EXPECT_EQ(net_session_active(), 0);
  EXPECT_EQ(net_is_host(), 0);
  EXPECT_FALSE(net_is_resimulating());
  EXPECT_EQ(net_peer_timeout_ms(), 1500u);
  EXPECT_EQ(net_admitted(), 1);
  EXPECT_STREQ(net_transport_name(), "none");
  EXPECT_EQ(net_local_player(), -1);
  EXPECT_EQ(net_local_seat(), -1);
  EXPECT_EQ(net_teardown_present(), -1);
  netplay_config cfg;
  net_config_defaults(&cfg);
  EXPECT_EQ(net_session_start(&cfg), -1);
  u32 tick = 7, local = 8, remote = 9;
  EXPECT_EQ(net_desync_detected(&tick, &local, &remote), 0);
  EXPECT_EQ(tick + local + remote, 24u) << "outputs untouched";
  const net_host_offer_record* offer = net_host_offer();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->present, 0);
  EXPECT_EQ(offer->entry_count, 0);
}

TEST(netplay_null, status_texts) {
  // Filled with other characters so that "off" compares equal only if the call also writes the
  // terminator.
  char text[16] = "xxxxxxxxxxxxxx";
  i32 a = 5, b = 6;
  EXPECT_EQ(net_architecture_status(text, sizeof text, &a, &b), 0);
  EXPECT_STREQ(text, "off");
  EXPECT_EQ(a + b, 0);
  net_stall_status(text, 1, &a, &b);
  EXPECT_STREQ(text, "") << "room for no character clears only";
  // The size counts the terminator, so 3 leaves room for two characters. Both count pointers may
  // be null.
  net_stall_status(text, 3, nullptr, nullptr);
  EXPECT_STREQ(text, "of");
  net_link_status_text(text, sizeof text);
  EXPECT_STREQ(text, "off");
  char json[512];
  net_status_json(3, json, sizeof json);
  const std::string j(json);
  EXPECT_NE(j.find("\"id\":3,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0"), std::string::npos) << j;
  EXPECT_NE(j.find("\"architecture\":\"off\""), std::string::npos);
  EXPECT_NE(j.find("\"stall\":\"off\""), std::string::npos);
  // The closing brace in the searched text also fixes this as the last field.
  EXPECT_NE(j.find("\"remote_hash\":0}"), std::string::npos);
}

TEST(netplay_null, pad_neutralise_table) {
  struct row {
    pad_frame in;
    u8 type, a, b, c, d;
  };
  // An axis less than 24 away from the centre 0x80 snaps to it: 0x69 is 105, 23 below, and snaps,
  // while 0x68 is 104, 24 below, and stays. Types 1 and 2 treat all four axes this way; type 0
  // centres them whatever their value.
  const row rows[] = {
      {frame(1, 0x69, 0x97, 0x68, 0x98), 1, 0x80, 0x80, 0x68, 0x98},  // 105 and 151 snap
      {frame(2, 0x80 - 24, 0x80 + 24, 0x81, 0x7F), 2, 0x80 - 24, 0x80 + 24, 0x80, 0x80},
      {frame(0, 0x00, 0xFF, 0x10, 0x20), 0, 0x80, 0x80, 0x80, 0x80},
      {frame(3, 0x70, 0x70, 0x70, 0x70), 3, 0x80, 0x70, 0x70, 0x70},  // JogCon: first axis only
      {frame(9, 0x01, 0x02, 0x03, 0x04), 0, 0x80, 0x80, 0x80, 0x80},  // unknown type: digital
  };
  for (const row& r : rows) {
    pad_frame f = r.in;
    net_pad_neutralise(&f);
    EXPECT_EQ(f.valid, 1);
    EXPECT_EQ(f.type, r.type);
    EXPECT_EQ(f.sticks[0], r.a);
    EXPECT_EQ(f.sticks[1], r.b);
    EXPECT_EQ(f.sticks[2], r.c);
    EXPECT_EQ(f.sticks[3], r.d);
  }
  net_pad_neutralise(nullptr);
}

TEST(netplay_null, apply_pad_record) {
  pad_reset_slots();
  pad_frame f = frame(7, 0x11, 0x22, 0x33, 0x44, 0xFFF7);
  net_apply_pad_record(1, &f);
  EXPECT_EQ(pad_buttons_get(1), 0xFFF7);
  u8 sticks[4], extra[3];
  pad_sticks_get(1, sticks);
  EXPECT_EQ(std::memcmp(sticks, f.sticks, 4), 0) << "type 7 still writes the four axes";
  pad_negcon_get(1, extra);
  EXPECT_EQ(extra[0] | extra[1] | extra[2], 0);
  EXPECT_EQ(pad_type_get(1), 0) << "type 7 requests 0";
  // For type 3 only the first axis stays a stick value. The other three move to the extra bytes in
  // the order third, fourth, second: 0x33, 0x44, 0x22.
  f = frame(3, 0x11, 0x22, 0x33, 0x44, 0xFFFF);
  net_apply_pad_record(0, &f);
  pad_sticks_get(0, sticks);
  EXPECT_EQ(sticks[0], 0x11);
  EXPECT_EQ(sticks[1] & sticks[2] & sticks[3], 0x80);
  pad_negcon_get(0, extra);
  EXPECT_EQ(extra[0], 0x33);
  EXPECT_EQ(extra[1], 0x44);
  EXPECT_EQ(extra[2], 0x22);
  const u16 before = pad_buttons_get(0);
  // Differs from the buttons already stored, so a write that wrongly reached port 0 would show.
  f.buttons = 0x0000;
  net_apply_pad_record(2, &f);
  net_apply_pad_record(0, nullptr);
  EXPECT_EQ(pad_buttons_get(0), before) << "port 2 and null do nothing";
}

}  // namespace
