// Shared set-up of the serial-port tests: a port, pads and card protocol in
// their start-up state, and helpers that move bytes through the registers
// with the port's real timing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/bus_io.h"
#include "core/clock.h"
#include "devices/irq.h"
#include "devices/sio.h"

namespace sio_test {

constexpr u32 DATA = 0x1F801040u;
constexpr u32 STAT = 0x1F801044u;
constexpr u32 MODE = 0x1F801048u;
constexpr u32 CTRL = 0x1F80104Au;
constexpr u32 BAUD = 0x1F80104Eu;

// One exchanged byte as the guest saw it.
struct byte_reply {
  u8 rx;
  bool ack;  // STAT bit 7 rose SIO_ACK_CYCLES after the reply
};

struct port_fixture : ::testing::Test {
  void SetUp() override {
    unsetenv("PSX_SIO_PAD_SYNC_RX");
    sio_pad_sync_forget();
    bus_io_test_reset();
    clock_reset();
    irq_vblank_test_reset();
    sio_diag_test_reset();
    sio_reset();
    pad_reset_slots();
    pad_set_legacy_config(false);
  }
  void TearDown() override {
    unsetenv("PSX_SIO_PAD_SYNC_RX");
    sio_pad_sync_forget();
  }

  // Starts a select period on a port (0 or 1) with the acknowledge interrupt.
  static void select(u32 port) {
    sio_write_reg(CTRL, 0);
    sio_write_reg(CTRL, 0x1003u | (port << 13));
  }
  static void deselect() { sio_write_reg(CTRL, 0); }

  // Writes one byte and runs the port until its reply and the acknowledge
  // window have passed; the acknowledge is then taken as the guest would.
  static byte_reply exchange(u8 byte) {
    sio_write_reg(DATA, byte);
    sio_timers_advance(static_cast<i32>(SIO_BYTE_CYCLES));
    const u8 rx = static_cast<u8>(sio_read_reg(DATA));
    sio_timers_advance(static_cast<i32>(SIO_ACK_CYCLES));
    const bool ack = (sio_port.stat & 0x0080u) != 0;
    // Acknowledge: CTRL bit 4 clears STAT bits 7 and 9.
    sio_write_reg(CTRL, sio_port.ctrl | 0x0010u);
    sio_write_reg(CTRL, sio_port.ctrl & ~0x0010u);
    irq_status = 0;
    return {rx, ack};
  }

  // A whole packet inside one select period of the port.
  static std::vector<byte_reply> packet(u32 port, const std::vector<u8>& bytes) {
    select(port);
    std::vector<byte_reply> out;
    for (u8 b : bytes) out.push_back(exchange(b));
    deselect();
    return out;
  }
  static std::vector<u8> rx_of(const std::vector<byte_reply>& r) {
    std::vector<u8> v;
    for (const byte_reply& b : r) v.push_back(b.rx);
    return v;
  }
  static u32 acks_of(const std::vector<byte_reply>& r) {
    u32 n = 0;
    for (const byte_reply& b : r) n += b.ack;
    return n;
  }
};

}  // namespace sio_test
