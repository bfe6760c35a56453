// Runs MDEC commands through DMA for the Python decoder model test.
//
// Standard input: records of u32 words, little-endian: input word count n,
// output word count k, then n input words. Each record's words go to the
// decoder by DMA channel 0 (block mode, from RAM); when k > 0, channel 1 is
// started first and moves k output words back to RAM. Guest time runs
// through the clock with every device step until both channels end.
// Standard output: every record's output words, then the last decode's
// macroblocks, stop reason, blocks and input position (u32 each).
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/dma.h"
#include "devices/mdec.h"

namespace {

constexpr u32 IN_ADDR = 0x10000;
constexpr u32 OUT_ADDR = 0x100000;
constexpr u32 REG = 0x1F801080u;
constexpr u32 DPCR = 0x1F8010F0u;
constexpr u32 CHCR_START_BLOCK_TO_RAM = 0x01000200u;
constexpr u32 CHCR_START_BLOCK_FROM_RAM = 0x01000201u;

bool read_u32(u32* v) {
  u8 b[4];
  if (std::fread(b, 1, 4, stdin) != 4) return false;
  *v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<u32>(b[3]) << 24;
  return true;
}

void write_u32(u32 v) {
  const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                   static_cast<u8>(v >> 24)};
  std::fwrite(b, 1, 4, stdout);
}

void start(u32 ch, u32 addr, u32 words, u32 chcr) {
  bus_io_write32(REG + 16 * ch, addr);
  bus_io_write32(REG + 16 * ch + 4, words << 16 | 1u);
  bus_io_write32(REG + 16 * ch + 8, chcr);
}

bool busy(u32 ch) { return (bus_io_read32(REG + 16 * ch + 8) >> 24) & 1u; }

}  // namespace

int main() {
  clock_reset();
  bus_test_reset();
  bus_io_test_reset();
  devices_reset();
  devices_install();
  cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
  bus_io_write32(DPCR, 0x0FEDCBA9u);
  bus_io_write32(0x1F801824u, 0x60000000u);  // both DMA requests on
  u32 n, k;
  while (read_u32(&n) && read_u32(&k)) {
    if (n == 0 || n > 0xFFFF || k > 0xFFFF || IN_ADDR + 4 * n > OUT_ADDR) {
      std::fprintf(stderr, "mdec_trace: bad record (%u input words, %u output words)\n", n, k);
      return 2;
    }
    for (u32 i = 0; i < n; ++i) {
      u32 w;
      if (!read_u32(&w)) {
        std::fprintf(stderr, "mdec_trace: record cut short\n");
        return 2;
      }
      std::memcpy(bus_ram + IN_ADDR + 4 * i, &w, 4);
    }
    if (k > 0) start(1, OUT_ADDR, k, CHCR_START_BLOCK_TO_RAM);
    start(0, IN_ADDR, n, CHCR_START_BLOCK_FROM_RAM);
    u64 limit = 64ull * (n + 14ull * k) + 100000;
    while ((busy(0) || busy(1)) && limit > 0) {
      clock_add(256);
      clock_flush_pending();
      sched_run_due_events();
      limit = limit > 256 ? limit - 256 : 0;
    }
    if (busy(0) || busy(1)) {
      std::fprintf(stderr, "mdec_trace: the transfers did not end (status %08x)\n", mdec_status());
      return 1;
    }
    std::fwrite(bus_ram + OUT_ADDR, 1, 4ull * k, stdout);
  }
  write_u32(mdec.decode_macroblocks);
  write_u32(mdec.decode_stop_reason);
  write_u32(mdec.decode_blocks);
  write_u32(mdec.decode_input_pos);
  return 0;
}
