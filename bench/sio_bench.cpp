// Host time of the serial port per emulated second of back-to-back traffic:
// analog pad polls (9 bytes each) and memory-card frame reads (140 bytes
// each), every byte through the registers with the port's own timing, as a
// guest driver that waits for each acknowledge would run them. Printed as a
// ratio of emulated to host time (above 1 = faster than the console).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bus_io.h"
#include "devices/sio.h"
#include "platform/host_clock.h"

static constexpr double k_cycles_per_second = 33868800.0;

// Runs packets until `seconds` of guest time have passed; returns the ratio.
static double run(const std::vector<u8>& packet, double seconds) {
  const u64 goal = static_cast<u64>(seconds * k_cycles_per_second);
  u64 cycles = 0;
  const u64 t0 = plat_monotonic_ns();
  while (cycles < goal) {
    sio_write_reg(0x1F80104Au, 0);
    sio_write_reg(0x1F80104Au, 0x1003);
    for (u8 b : packet) {
      sio_write_reg(0x1F801040u, b);
      sio_timers_advance(static_cast<i32>(SIO_BYTE_CYCLES + SIO_ACK_CYCLES));
      (void)sio_read_reg(0x1F801040u);
      (void)sio_read_reg(0x1F801044u);
      sio_write_reg(0x1F80104Au, 0x1013);
      cycles += SIO_BYTE_CYCLES + SIO_ACK_CYCLES;
    }
    irq_status = 0;
  }
  const u64 t1 = plat_monotonic_ns();
  return (static_cast<double>(cycles) / k_cycles_per_second) / (static_cast<double>(t1 - t0) / 1e9);
}

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tw_sio_bench_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;
  sio_reset();
  pad_reset_slots();
  pad_set_analog(0, true, 0x80, 0x80, 0x80, 0x80);
  card_init_default(dir.string().c_str());
  const std::vector<u8> poll = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
  std::vector<u8> read = {0x81, 0x52, 0x00, 0x00, 0x00, 0x40};
  read.resize(140, 0x00);
  std::printf("sio pad polls:   %.1fx real time\n", run(poll, 20.0));
  std::printf("sio card reads:  %.1fx real time\n", run(read, 20.0));
  u32 total = 0;
  sio_trace_ring(nullptr, &total);
  std::printf("sio bytes traced: %u\n", total);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
