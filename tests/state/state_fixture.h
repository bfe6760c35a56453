// A console for the save-state tests: every device installed and reset, the
// software renderer at native scale and RAM, VRAM and sound RAM filled with
// a pattern, so that a state written from it is the whole console.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "devices/devices.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "state/pst_format.h"
#include "tests/state/state_console.h"

namespace state_test {

constexpr u32 BIOS = 0x1234ABCDu, ENTRY = 0x80010000u;

inline u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
inline u64 le64(const u8* p) { return le32(p) | (static_cast<u64>(le32(p + 4)) << 32); }
inline void set32(u8* p, u32 v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i)); }

struct section_view {
  u32 id, flags;
  u64 offset, length;  // offset of the payload, stored length
};

// The sections of a container (stops at the first that does not fit).
inline std::vector<section_view> sections(const std::vector<u8>& c) {
  std::vector<section_view> out;
  if (c.size() < PST_HEADER_SIZE) return out;
  u64 off = PST_HEADER_SIZE;
  const u32 n = le32(&c[28]);
  for (u32 i = 0; i < n && off + 16 <= c.size(); ++i) {
    section_view s{le32(&c[off]), le32(&c[off + 4]), off + 16, le64(&c[off + 8])};
    if (s.offset + s.length > c.size()) break;
    out.push_back(s);
    off = s.offset + s.length;
  }
  return out;
}

// Rebuilds a container from sections (payloads as stored), with count.
inline std::vector<u8> rebuild(const std::vector<u8>& c, const std::vector<section_view>& keep,
                               u32 count) {
  std::vector<u8> out(c.begin(), c.begin() + PST_HEADER_SIZE);
  set32(&out[28], count);
  for (const section_view& s : keep) {
    out.insert(out.end(), c.begin() + static_cast<long>(s.offset) - 16,
               c.begin() + static_cast<long>(s.offset + s.length));
  }
  return out;
}

class state_fixture : public ::testing::Test {
 protected:
  cpu_state cpu{};

  void SetUp() override {
    state_console_setup();
    clock_cycles = 1000000;
    std::srand(7);
    for (u32 i = 0; i < bus_ram_size(); i += 4) {
      const u32 v = i * 2654435761u;
      std::memcpy(bus_ram_base() + i, &v, 4);
    }
    for (u32 i = 0; i < 1024; ++i) bus_scratchpad_base()[i] = static_cast<u8>(i * 7);
    for (u32 y = 0; y < 512; ++y)
      for (u32 x = 0; x < 1024; ++x) gpu_vram.px[y][x] = static_cast<u16>(x * 3 + y * 5);
    for (u32 i = 0; i < spu_ram_size(); ++i) spu_ram_base()[i] = static_cast<u8>(i ^ (i >> 9));
    for (u32 i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000u * i + 1;
    cpu.gpr[0] = 0;
    cpu.pc = 0x80010100u;
    cpu.gte_data[30] = 0x00F00000u;
    cpu.gte_data[31] = 0xDEADu;  // not what LZCS gives
    cpu.absorb_which = CPU_NO_REG;
    cpu.read_fudge = CPU_NO_REG;
    cpu.ld_which = CPU_NO_REG;
  }

  using saver = int (*)(const cpu_state*, u32, u32, u8**, std::size_t*);
  std::vector<u8> save_with(saver fn) {
    u8* data = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(fn(&cpu, BIOS, ENTRY, &data, &n), 1);
    std::vector<u8> out(data, data + n);
    std::free(data);
    return out;
  }
  std::vector<u8> save() { return save_with(pst_save_blob); }
  std::vector<u8> save_raw() { return save_with(pst_save_rollback_blob); }
  int load(const std::vector<u8>& c) { return pst_load(c.data(), c.size(), BIOS, ENTRY, &cpu); }
};

}  // namespace state_test
