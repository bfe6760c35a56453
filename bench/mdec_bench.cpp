// Host speed of the MDEC: frames of 300 macroblocks (320x240) decoded from
// run-length blocks like a movie's (a DC and a dozen AC terms each, a few
// dense blocks) and read out word by word as DMA channel 1 reads them, in
// 15-bit and 24-bit. Printed as macroblocks per second and as a ratio to the
// console's movie rate: 320x240 at 30 frames per second is 9,000 a second.
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/clock.h"
#include "devices/mdec.h"
#include "platform/host_clock.h"

namespace {

constexpr u32 FRAME_MACROBLOCKS = 300;
constexpr double MOVIE_RATE = 9000.0;

struct lcg {
  u32 s;
  u32 next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

void put(u32 w) { mdec_write_reg(0x1F801820u, w); }

void upload_tables() {
  put(0x40000001u);
  for (u32 i = 0; i < 32; ++i) put(0x0A080604u + 0x01010101u * (i / 4));
  put(0x60000000u);
  u16 h[64];
  for (int k = 0; k < 8; ++k)
    for (int n = 0; n < 8; ++n) {
      const double c = k == 0 ? std::sqrt(0.125) : 0.5;
      h[k * 8 + n] = static_cast<u16>(static_cast<int>(std::lround(65536 * c * std::cos((2 * n + 1) * k * M_PI / 16))));
    }
  for (int j = 0; j < 64; j += 2) put(h[j] | static_cast<u32>(h[j + 1]) << 16);
}

std::vector<u16> frame_stream() {
  lcg g{2024};
  std::vector<u16> hw;
  for (u32 b = 0; b < FRAME_MACROBLOCKS * 6; ++b) {
    hw.push_back(static_cast<u16>((2u << 10) | (g.next() % 200)));
    const u32 terms = b % 17 == 0 ? 40 : 4 + g.next() % 12;
    u32 k = 0;
    for (u32 t = 0; t < terms && k < 60; ++t) {
      const u32 run = g.next() % 3;
      k += run + 1;
      hw.push_back(static_cast<u16>(run << 10 | ((g.next() % 64 - 32) & 0x3FFu)));
    }
    hw.push_back(0xFE00);
  }
  if (hw.size() % 2) hw.insert(hw.begin(), 0xFE00);
  return hw;
}

double run(u32 depth_bits, const std::vector<u16>& hw, u32 frames) {
  const u32 words = static_cast<u32>(hw.size() / 2);
  u32 sink = 0;
  const u64 t0 = plat_monotonic_ns();
  for (u32 f = 0; f < frames; ++f) {
    put(0x20000000u | depth_bits << 27 | words);
    for (u32 i = 0; i < words; ++i) put(hw[2 * i] | static_cast<u32>(hw[2 * i + 1]) << 16);
    while (mdec_dma_out_ready()) sink += mdec_read_output_word();
  }
  const double s = static_cast<double>(plat_monotonic_ns() - t0) / 1e9;
  if (mdec.decode_macroblocks != FRAME_MACROBLOCKS) std::printf("  (decoded %u macroblocks a frame)\n", mdec.decode_macroblocks);
  std::printf("  checksum %08x\n", sink);
  return frames * FRAME_MACROBLOCKS / s;
}

}  // namespace

int main() {
  clock_cycles = 0;
  mdec_init();
  upload_tables();
  const std::vector<u16> hw = frame_stream();
  const u32 frames = 600;
  for (u32 depth : {3u, 2u}) {
    run(depth, hw, 20);  // warm up
    const double rate = run(depth, hw, frames);
    std::printf("MDEC %s: %.0f macroblocks/s, %.1fx the movie rate (9,000/s)\n",
                depth == 3 ? "15-bit" : "24-bit", rate, rate / MOVIE_RATE);
  }
  return 0;
}
