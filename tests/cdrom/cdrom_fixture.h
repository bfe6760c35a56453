// The drive under test: a reset controller over a test disc (or none), the
// guest clock moved by the cycles the drive asks for, and helpers that talk
// to it through its four registers as guest code does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_events.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "devices/devices.h"
#include "disc_fixtures.h"

namespace cdrom_test {

inline cdrom_controller_state& C = cdrom_controller;

// A fresh drive with the disc at path (null: none).
inline void reset(const char* path) {
  cdrom_set_devices_port(devices_cdrom_port());  // the real interrupt line, DMA and SPU
  clock_cycles = 1000;
  irq_status = 0;
  cdrom_close_image(cdrom_disc);
  cdrom_disc = nullptr;
  cdrom_set_region_code("SCEA");
  cdrom_set_speed_divisor(1);
  cdrom_set_instant_max_per_frame(32);
  cdrom_init(path);
}

inline bool signalled() { return (irq_status & 4u) != 0; }

// Moves the clock by n cycles, stepping the drive at every event it names
// (and at most 0x4000 cycles apart, as the clock does).
inline void run(u64 n) {
  while (n > 0) {
    u32 q = cdrom_cycles_to_next_event(0xFFFFFFFFu);
    if (q > 0x4000u) q = 0x4000u;
    const u32 s = q == 0 ? 1u : (q < n ? q : static_cast<u32>(n));
    clock_cycles += s;
    n -= s;
    cdrom_event(s);
  }
}

// Runs until pred holds; the cycles it took (or limit + 1 when it never did).
template <class P>
u64 run_until(P pred, u64 limit) {
  const u64 start = clock_cycles;
  while (!pred()) {
    if (clock_cycles - start > limit) return limit + 1;
    run(1);
  }
  return clock_cycles - start;
}

inline void reg_write(u32 r, u8 v) { cdrom_write_reg(CDROM_REG_BASE + r, v); }
inline u8 reg_read(u32 r) { return static_cast<u8>(cdrom_read_reg(CDROM_REG_BASE + r)); }
inline void bank(u8 b) { reg_write(0, b); }

inline void command(u8 cmd, std::vector<u8> params = {}) {
  bank(0);
  for (u8 p : params) reg_write(2, p);
  reg_write(1, cmd);
}

inline u8 flag() {
  bank(1);
  return reg_read(3) & 7;
}

// Acknowledges every flag (and clears the I_STAT bit as the guest would).
inline void ack() {
  bank(1);
  reg_write(3, 0x1F);
  irq_status &= ~4u;
}

inline std::vector<u8> response() {
  std::vector<u8> r;
  while (reg_read(0) & 0x20) r.push_back(reg_read(1));
  return r;
}

// Waits for an interrupt flag; returns it with its response.
inline u8 wait_flag(std::vector<u8>* resp, u64 limit = 200'000'000u) {
  run_until([] { return flag() != 0; }, limit);
  const u8 f = flag();
  if (resp) *resp = response();
  return f;
}

inline u8 bcd(u32 v) { return static_cast<u8>(((v / 10) << 4) | (v % 10)); }
inline std::vector<u8> msf(u32 lba) {
  const u32 a = lba + 150;
  return {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
}

}  // namespace cdrom_test
