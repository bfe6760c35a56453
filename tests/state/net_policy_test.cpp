// Netplay policy: BIOS agreement and texts, CRC parsing, start-failure and
// end texts, seat mapping, the held-since rule.
#include <gtest/gtest.h>

#include <string>

#include "state/net_policy.h"

namespace {

// Checks the decisions and messages of netplay policy, mostly as tables of inputs and expected
// results, without starting a session. A choice filled by net_bios_agreement goes, with the same
// players, to net_bios_mismatch_text, so the agreement has to run first. Longer texts are written
// into a caller's buffer of a given size, while fixed ones come back as strings. The seat tests
// cover both ways of naming a player, by slot number and by id.
constexpr u32 SCPH1001 = 0x37157331u, SCPH5501 = 0x8D8CB7E4u;

// Sets the first and third fields to 1 for a player who has a dump. A player without one is
// written out in the tables as {1, 1, 0, 0, 0, 0}.
net_bios_player dump(u32 crc, i32 open, i32 prefers = 0, i32 insists = 0) {
  return net_bios_player{1, open, 1, prefers, crc, insists};
}

TEST(net_bios, agreement_table) {
  struct row {
    net_bios_player p[2];
    // 0 is the open BIOS, 1 the dump that all players share, and 2 no agreement. The crc is set
    // only for mode 1.
    i32 mode;
    u32 crc;
    // Indexes of the players behind a mismatch, -1 where there is none: a missing dump names one
    // player (0, -1), two different dumps name both (0, 1).
    i32 first, second;
  };
  // The second and third rows differ only in player 1 insisting: that turns mode 0, chosen by
  // player 0's preference, into mode 1 with the shared dump. In the last two rows the dumps
  // differ, and mode 2 becomes 0 once both players can run the open BIOS.
  const row rows[] = {
      {{dump(SCPH1001, 0), dump(SCPH1001, 0)}, 1, SCPH1001, -1, -1},
      {{dump(SCPH1001, 1, 1), dump(SCPH1001, 1)}, 0, 0, -1, -1},
      {{dump(SCPH1001, 1, 1), dump(SCPH1001, 1, 0, 1)}, 1, SCPH1001, -1, -1},  // one insists
      {{net_bios_player{1, 1, 0, 0, 0, 0}, dump(SCPH1001, 0)}, 2, 0, 0, -1},
      {{dump(SCPH5501, 0), dump(0x12345678u, 1)}, 2, 0, 0, 1},
      {{dump(SCPH5501, 1), dump(0x12345678u, 1)}, 0, 0, -1, -1},  // all can run the open BIOS
  };
  for (const row& r : rows) {
    net_bios_choice c;
    net_bios_agreement(&c, r.p, 2);
    EXPECT_EQ(c.mode, r.mode);
    EXPECT_EQ(c.crc, r.crc);
    EXPECT_EQ(c.first, r.first);
    EXPECT_EQ(c.second, r.second);
  }
  net_bios_choice c;
  // A value no agreement returns, so the 0 below proves that the choice is reset even when the
  // player list is null.
  c.mode = 5;
  net_bios_agreement(&c, nullptr, 2);
  EXPECT_EQ(c.mode, 0);
  net_bios_agreement(nullptr, rows[0].p, 2);
}

TEST(net_bios, texts) {
  char buf[256];
  // One CRC has a known model name and the other does not, so the text shows both forms: the name,
  // and the CRC in hex.
  const net_bios_player diff[2] = {dump(SCPH5501, 0), dump(0x12345678u, 1)};
  net_bios_choice c;
  net_bios_agreement(&c, diff, 2);
  net_bios_mismatch_text(&c, diff, 2, buf, sizeof buf);
  EXPECT_STREQ(buf,
               "Players use different BIOS images (SCPH-5501 and BIOS 12345678), and not everyone "
               "has OpenBIOS. Use the same BIOS dump.");
  const net_bios_player none[2] = {net_bios_player{1, 1, 0, 0, 0, 0}, dump(SCPH1001, 0)};
  net_bios_agreement(&c, none, 2);
  net_bios_mismatch_text(&c, none, 2, buf, sizeof buf);
  EXPECT_STREQ(buf,
               "A player has no usable BIOS dump for this game (or an older build), and not "
               "everyone has OpenBIOS.");
  // The buffer still holds the previous sentence; a choice that is no mismatch must empty it.
  c.mode = 1;
  net_bios_mismatch_text(&c, none, 2, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  EXPECT_STREQ(net_bios_label(0), "openbios");
  EXPECT_STREQ(net_bios_label(1), "scph1001");
  EXPECT_STREQ(net_bios_label(2), "");
  net_bios_crc_text(0, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  // Shorter values are padded to eight lowercase digits, while a CRC of 0 gives an empty text
  // instead of eight zeros.
  net_bios_crc_text(0xABCu, buf, sizeof buf);
  EXPECT_STREQ(buf, "00000abc");
  net_bios_name(0xFF3EEB8Cu, buf, sizeof buf);
  EXPECT_STREQ(buf, "SCPH-5500");
}

TEST(net_bios, crc_parse_table) {
  const struct {
    const char* text;
    // Blanks around the text are dropped, then exactly eight hex digits of either case are needed.
    // "0x371573" has the right length but fails on its x. The result 0 stands for a refusal, so
    // "00000000" cannot be told apart from one.
    u32 want;
  } rows[] = {{" 37157331\n", SCPH1001}, {"\t8d8cB7E4 \r\n", SCPH5501}, {"371573311", 0},
              {"3715733", 0},           {"37157331x", 0},            {"0x371573", 0},
              {"00000000", 0},          {"", 0},                     {"37157331 z", 0}};
  for (const auto& r : rows) EXPECT_EQ(net_bios_crc_parse(r.text), r.want) << r.text;
  EXPECT_EQ(net_bios_crc_parse(nullptr), 0u);
}

TEST(net_session_texts, start_failure_table) {
  struct row {
    i32 code, lib, stage, err;
    const char* bind;
    const char* sys;
    const char* want;
  };
  const row rows[] = {
      {-1, 0, -1, 0, "0.0.0.0:7777", "",
       "This build has no netplay: it was built without the netplay library."},
      {-3, 1, 1, 10048, ":7777", "",
       "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or "
       "the operating system holds that port. Choose another port and start again."},
      {-3, 1, 1, 13, "1.2.3.4:80", "",
       "Netplay could not open UDP port 80 on 1.2.3.4 (system error 13). The operating system does "
       "not allow this port. Choose another port and start again."},
      {-3, 1, 1, 99, "9.9.9.9:1", "",
       "Netplay could not listen on 9.9.9.9 (system error 99). That address is not one of this "
       "computer's addresses. Check the listen address and start again."},
      {-3, 1, 1, 5, "nocolon", "oops",
       "Netplay could not open UDP port  on  (system error 5: oops)."},
      {-3, 1, 3, 7, "a:1", "bad\x01text", "Netplay could not open a network socket (system error 7)."},
      {-3, 1, 2, 0, "garbage", "", "Netplay could not start: \"garbage\" is not an address and a port to listen on."},
      {-3, 1, 9, 0, "h:2", "", "Netplay could not start its connection on h:2."},
      {-4, 1, 0, 0, "h:2", "", "Netplay could not start the online connection."},
      {-9, 1, 0, 0, "h:2", "", "Netplay could not start (code -9)."},
  };
  for (const row& r : rows) {
    char out[192];
    net_start_failure_text(r.code, r.lib, r.bind, "peer:1", r.stage, r.err, r.sys, out, sizeof out);
    EXPECT_STREQ(out, r.want);
  }
  char out[192];
  net_start_failure_text(-3, 1, nullptr, nullptr, 4, 0, nullptr, out, sizeof out);
  EXPECT_STREQ(out, "Netplay could not start: the other player's address \"\" could not be used.");
  net_start_failure_text(-1, 0, "", "", -1, 0, "", nullptr, 0);
}

TEST(net_session_texts, end_reasons_and_classes) {
  EXPECT_STREQ(net_end_reason_text("netplay_peer_disconnect"),
               "The match ended: the other player left or stopped responding.");
  EXPECT_EQ(net_end_reason_text("sdl_window_close"), nullptr);
  EXPECT_EQ(net_end_reason_text(nullptr), nullptr);
  EXPECT_EQ(net_socket_error_class(98), 1);
  EXPECT_EQ(net_socket_error_class(10013), 2);
  EXPECT_EQ(net_socket_error_class(49), 3);
  EXPECT_EQ(net_socket_error_class(1), 0);
  // A start of 0 means not held, so even 999999 elapsed does not count. Otherwise reaching the
  // limit is enough: 4000 - 1000 = 3000 passes and 2999 does not.
  EXPECT_FALSE(net_held_since(0, 999999, 3000));
  EXPECT_TRUE(net_held_since(1000, 4000, 3000));
  EXPECT_FALSE(net_held_since(1000, 3999, 3000));
  // Unsigned subtraction gives 0xBB8 - 0xFFFFF000 = 7096, which is above 3000.
  EXPECT_TRUE(net_held_since(0xFFFFF000u, 0x00000BB8u, 3000)) << "across the 32-bit wrap";
}

TEST(net_seats, mapping_table) {
  struct row {
    i32 by_id, slots, offset, count;
    i32 seats[3];
    i32 rc, error;
    u32 out[3];
  };
  // Without ids, slot = seat + offset: seats {0, 1} with offset 1 give slots {1, 2}. Error 1 is an
  // unusable slot or seat count, 2 a seat outside the remote slots, 3 a seat used twice, and 4 a
  // remote slot left without a seat.
  const row rows[] = {
      {0, 3, 1, 2, {0, 1}, 0, 0, {1, 2}},
      {0, 3, 1, 2, {0, 0}, -1, 3, {}},
      {0, 2, 0, 1, {5}, -1, 2, {}},
      {0, 3, 0, 2, {1, 2}, 0, 0, {1, 2}},
      {0, 3, 0, 1, {0}, -1, 2, {}},   // slot 0 is this player
      {0, 3, 1, 1, {0}, -1, 4, {}},   // slot 2 has no seat
      {0, 1, 1, 1, {0}, -1, 1, {}},
      {0, 3, 1, 0, {0}, -1, 1, {}},
      {0, 3, 1, 1, {-1}, -1, 2, {}},
  };
  for (const row& r : rows) {
    u32 out[3] = {};
    // Starts at a value no row expects, so a success has to write 0 itself.
    i32 error = 99;
    EXPECT_EQ(net_map_seats(nullptr, r.by_id, r.slots, r.offset, r.seats, r.count, out, &error), r.rc);
    EXPECT_EQ(error, r.error);
    if (r.rc == 0)
      for (i32 k = 0; k < r.count; ++k) EXPECT_EQ(out[k], r.out[k]);
  }
  // With ids, the result is the index where each id is found: 41 is at 2 and 40 at 1, so the
  // output follows the order of the seats and not that of the slots.
  const u32 ids[3] = {0, 40, 41};
  const i32 seats[2] = {41, 40};
  u32 out[2];
  i32 error = 0;
  EXPECT_EQ(net_map_seats(ids, 1, 3, 0, seats, 2, out, &error), 0);
  EXPECT_EQ(out[0], 2u);
  EXPECT_EQ(out[1], 1u);
  const i32 unknown[2] = {41, 7};
  EXPECT_EQ(net_map_seats(ids, 1, 3, 0, unknown, 2, out, &error), -1);
  EXPECT_EQ(error, 2);
  // Matching by id without an id list is error 1, not a fall back to slot numbers.
  EXPECT_EQ(net_map_seats(nullptr, 1, 3, 0, seats, 2, out, &error), -1);
  EXPECT_EQ(error, 1);
  EXPECT_STREQ(net_seat_error_text(4), "a session slot has no connection");
  EXPECT_STREQ(net_seat_error_text(9), "unknown");
}

TEST(net_policy, select_table) {
  // The last input can change the result alone: the first and third rows differ only there and
  // give 2 and -1, the final two give 1 and 0.
  const struct {
    i32 a, b, c, d, e, g, h, want;
  } rows[] = {{0, 1, 0, 0, 0, 0, 1, 2},  {2, 1, 0, 0, 0, 0, 1, -1}, {0, 1, 0, 0, 0, 0, 0, -1},
              {0, 0, 1, 0, 0, 0, 1, 0},  {2, 0, 0, 0, 0, 0, 1, 0},  {0, 0, 0, 1, 0, 0, 1, -1},
              {0, 0, 0, 0, 1, 1, 1, 0},  {1, 0, 0, 0, 0, 0, 1, 1},  {1, 0, 0, 0, 0, 0, 0, 0}};
  for (const auto& r : rows)
    EXPECT_EQ(net_policy_select(r.a, r.b, r.c, r.d, r.e, r.g, r.h), r.want);
}

}  // namespace
