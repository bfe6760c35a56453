// Shared set-up of the SPU tests: a reset SPU at guest cycle 0, register
// helpers and a builder of 16-byte ADPCM blocks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/bus_io.h"
#include "core/clock.h"
#include "platform/hash.h"
#include "devices/spu.h"

namespace spu_test {

inline void at_cycle(u64 c) {
  clock_pending_cycles = 0;
  clock_cycles = c;
}
inline void at_frame(u64 f) { at_cycle(f * SPU_CYCLES_PER_FRAME); }
inline void wr(u32 off, u32 v) { spu_write_reg(0x1F801C00u + off, v); }
inline u32 rd(u32 off) { return spu_read_reg(0x1F801C00u + off); }
inline void voice_wr(u32 v, u32 sub, u32 val) { wr(v * 16 + sub, val); }

// A 16-byte block: header (shift | filter << 4), flags, 28 nibbles.
inline std::array<u8, 16> block(u8 header, u8 flags, const std::array<u8, 28>& nibbles) {
  std::array<u8, 16> b{};
  b[0] = header;
  b[1] = flags;
  for (u32 i = 0; i < 28; ++i) b[2 + i / 2] |= static_cast<u8>((nibbles[i] & 0xF) << ((i & 1) * 4));
  return b;
}
inline std::array<u8, 16> constant_block(u8 header, u8 flags, u8 nibble) {
  std::array<u8, 28> n;
  n.fill(nibble);
  return block(header, flags, n);
}
inline void put_ram(u32 addr, const void* data, u32 n) { std::memcpy(spu_ram_base() + addr, data, n); }
inline void put_block(u32 addr, const std::array<u8, 16>& b) { put_ram(addr, b.data(), 16); }

// Frames of the output ring, drained.
inline std::vector<spu_frame> drain() {
  std::vector<spu_frame> out(spu_out_ring_count());
  spu_out_ring_read(out.data(), static_cast<u32>(out.size()));
  return out;
}

// Events of the SPU event ring, oldest first.
inline std::vector<spu_event> events() {
  std::vector<spu_event> ev(spu_events_total() < 64 ? spu_events_total() : 64);
  ev.resize(spu_events_copy(ev.data(), static_cast<u32>(ev.size())));
  return ev;
}

class spu_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    at_cycle(0);
    irq_status = 0;
    irq_mask = 0;
    spu_set_mute_query(nullptr);
    spu_reset();
    spu_tick();  // sets the frame grid origin at cycle 0
  }
  void TearDown() override {
    spu_set_mute_query(nullptr);
    spu_reset();
    at_cycle(0);
  }
  // A voice at sound RAM address addr with pitch and envelope, keyed on.
  static void start_voice(u32 v, u32 addr, u16 pitch, u16 adsr_lo, u16 adsr_hi, u16 vol = 0x3FFF) {
    voice_wr(v, 0x0, vol);
    voice_wr(v, 0x2, vol);
    voice_wr(v, 0x4, pitch);
    voice_wr(v, 0x6, addr / 8);
    voice_wr(v, 0x8, adsr_lo);
    voice_wr(v, 0xA, adsr_hi);
    if (v < 16) wr(0x188, 1u << v);
    else wr(0x18A, 1u << (v - 16));
  }
};

}  // namespace spu_test
