// The pad protocol against a Python model of it (pad_model.py): seeded random
// scenarios of host operations and packets, replayed through the port's byte
// routing; every reply byte, every acknowledge and the pad state after each
// packet must agree.
#include "sio_fixture.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace sio_test;

// Reads one field of a case line as hex numbers, up to a ":" or the end of the line. The colon is
// consumed, so the next call starts on the next field: from "01 42 : ff 41" the first call gives
// 0x01, 0x42 and the second 0xff, 0x41.
std::vector<u32> hex_words(std::istringstream& in) {
  std::vector<u32> v;
  std::string w;
  while (in >> w && w != ":") v.push_back(static_cast<u32>(std::stoul(w, nullptr, 16)));
  return v;
}

using PadModel = port_fixture;

TEST_F(PadModel, SeededScenariosAgreeWithTheModel) {
  std::ifstream file(TW_SIO_PAD_CASES);
  ASSERT_TRUE(file.good()) << TW_SIO_PAD_CASES;
  std::string line;
  u32 lineno = 0, packets = 0;
  while (std::getline(file, line)) {
    ++lineno;
    std::istringstream in(line);
    std::string op;
    in >> op;
    u32 slot = 0;
    if (op == "reset") {
      // Runs the fixture's set-up again in mid-test. Pad state and the legacy flag carry over from
      // line to line until this happens.
      SetUp();
      continue;
    }
    if (op == "legacy") {
      pad_set_legacy_config(true);
      continue;
    }
    in >> slot;
    // Both operations share one layout: a decimal number, which is the type or the analog switch,
    // then four hex stick values.
    if (op == "settype" || op == "analog") {
      u32 t;
      in >> t;
      const std::vector<u32> s = hex_words(in);
      ASSERT_EQ(s.size(), 4u) << "line " << lineno;
      if (op == "settype") pad_set_type(slot, t, s[0], s[1], s[2], s[3]);
      else pad_set_analog(slot, t != 0, s[0], s[1], s[2], s[3]);
    } else if (op == "buttons") {
      pad_set_buttons(slot, static_cast<u16>(hex_words(in).at(0)));
    } else if (op == "negcon") {
      const std::vector<u32> n = hex_words(in);
      pad_set_negcon_axes(slot, n.at(0), n.at(1), n.at(2));
    } else if (op == "sticks") {
      const std::vector<u32> s = hex_words(in);
      pad_set_sticks(slot, s.at(0), s.at(1), s.at(2), s.at(3));
    } else if (op == "request") {
      u32 t;
      in >> t;
      pad_request_type(slot, t);
    } else if (op == "capable") {
      u32 on;
      in >> on;
      pad_set_config_capable(slot, on != 0);
    } else if (op == "packet") {
      const std::vector<u32> data = hex_words(in);
      const std::vector<u32> want_rx = hex_words(in);
      // The third field is decimal and ends with the line, one acknowledge flag for each data
      // byte.
      std::vector<u32> want_ack;
      u32 a;
      while (in >> a) want_ack.push_back(a);
      ASSERT_EQ(want_rx.size(), data.size()) << "line " << lineno;
      select(slot);
      for (size_t i = 0; i < data.size(); ++i) {
        // The bytes go in without timers or a CTRL acknowledge, so bit 7 is cleared by hand; a
        // level left by the previous byte could otherwise pass for this one's.
        sio_port.stat &= static_cast<u16>(~0x0080u);
        sio_exchange_byte(static_cast<u8>(data[i]));
        EXPECT_EQ(sio_port.rx_byte, want_rx[i]) << "line " << lineno << " byte " << i;
        EXPECT_EQ((sio_port.stat & 0x80u) != 0, want_ack.at(i) != 0) << "line " << lineno << " byte " << i;
      }
      deselect();
      ++packets;
    } else if (op == "check") {
      // The first three values are decimal; std::hex switches the stream for the last three.
      u32 type, cfg, lock, small, large, req;
      in >> type >> cfg >> lock >> std::hex >> small >> large >> req;
      const pad_slot& p = pad_slots[slot];
      EXPECT_EQ(p.type, type) << "line " << lineno;
      EXPECT_EQ(p.config_mode, cfg) << "line " << lineno;
      EXPECT_EQ(p.mode_lock, lock) << "line " << lineno;
      EXPECT_EQ(p.vib_small, small) << "line " << lineno;
      EXPECT_EQ(p.vib_large, large) << "line " << lineno;
      EXPECT_EQ(p.requested_type, req) << "line " << lineno;
    } else {
      FAIL() << "line " << lineno << ": " << op;
    }
    if (HasFailure()) return;  // the first disagreement is the one to read
  }
  // An empty case file would get through the loop without a failure, so the number of replayed
  // packets is checked too.
  EXPECT_GT(packets, 500u);
}

}  // namespace
