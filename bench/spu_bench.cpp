// Host time of the SPU sample engine per emulated second: 24 looping voices
// with varied pitches and envelopes, reverb on, drained like the audio pump
// drains it (once per NTSC frame). Printed as a ratio to real time.
#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "devices/spu.h"
#include "platform/host_clock.h"

// Offsets count from the start of the SPU register block, so voice v sits at v * 16 and the global
// registers start at 0x180.
static void wr(u32 off, u32 v) { spu_write_reg(0x1F801C00u + off, v); }

// Rebuilds the whole scene from cycle 0, so both runs time the same voices and samples.
static void setup(bool shadow) {
  spu_shadow_set_default(shadow ? 1 : 0);
  clock_cycles = 0;
  clock_pending_cycles = 0;
  spu_reset();
  spu_tick();
  // A looping noisy block set: 64 blocks at 0x1000 with loop flags.
  u8* ram = spu_ram_base();
  u32 seed = 12345;
  for (u32 b = 0; b < 64; ++b) {
    u8* blk = ram + 0x1000 + b * 16;
    // The high nibble is the ADPCM filter (0 to 4), the low one the shift (0 to 8): block 7 gets
    // 0x27.
    blk[0] = static_cast<u8>((b % 5) << 4 | (b % 9));
    // Block 0 marks the loop start and block 63 ends and repeats, so the voices never run out of
    // sample data.
    blk[1] = b == 0 ? 0x04 : (b == 63 ? 0x03 : 0x00);
    for (u32 i = 2; i < 16; ++i) {
      seed = seed * 1103515245u + 12345u;
      blk[i] = static_cast<u8>(seed >> 16);
    }
  }
  wr(0x1AA, 0xC080);
  wr(0x180, 0x3FFF);
  wr(0x182, 0x3FFF);
  wr(0x184, 0x2000);
  wr(0x186, 0x2000);
  // Addresses are written in 8-byte units; the reverb area from 0x60000 up stays clear of the
  // samples at 0x1000.
  wr(0x1A2, 0x60000 / 8);
  const u16 rev[] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
                     0x0904, 0x0076, 0x0824, 0x0D40, 0x0BE0, 0x0A40, 0x0B04, 0x0902, 0x0810, 0x0500,
                     0x07A0, 0x0740, 0x0660, 0x0700, 0x0400, 0x0300, 0x01E3, 0x0200, 0x0100, 0x0040,
                     0x7FFF, 0x7FFF};
  for (u32 i = 0; i < 32; ++i) wr(0x1C0 + 2 * i, rev[i]);
  for (u32 v = 0; v < 24; ++v) {
    wr(v * 16 + 0x0, 0x0800);
    // Bit 15 selects sweep mode, so the right volume has an envelope to step as well.
    wr(v * 16 + 0x2, 0x8000 | 0x4000 | 0x20);
    // 0x1000 plays at 44,100 Hz; the pitches run from 0x0800 (half speed) to 0x2225 for voice 23.
    wr(v * 16 + 0x4, 0x0800 + v * 0x0123);
    wr(v * 16 + 0x6, 0x1000 / 8);
    wr(v * 16 + 0x8, 0x0F0F);
    // The sustain phase rises and no key-off follows, so the voices stay audible.
    wr(v * 16 + 0xA, 0x8000 | 0x0005);
  }
  wr(0x198, 0xFFFF);
  wr(0x19A, 0x00FF);
  // Key-on comes last because it starts the voices from the registers written above.
  wr(0x188, 0xFFFF);
  wr(0x18A, 0x00FF);
}

static double ratio(bool shadow, u32 seconds) {
  setup(shadow);
  spu_frame buf[2048];
  const u64 frame_cycles = 564480;
  const u64 total = static_cast<u64>(seconds) * CLOCK_CYCLES_PER_SECOND;
  const u64 t0 = plat_monotonic_ns();
  for (u64 c = frame_cycles; c <= total; c += frame_cycles) {
    clock_cycles = c;
    spu_tick();
    // Empties the ring before the next frame's samples arrive.
    while (spu_out_ring_read(buf, 2048) != 0) {
    }
  }
  const u64 t1 = plat_monotonic_ns();
  const double host_s = static_cast<double>(t1 - t0) / 1e9;
  return static_cast<double>(seconds) / host_s;
}

int main() {
  const u32 seconds = 20;
  const double canon = ratio(false, seconds);
  std::printf("spu_tick, 24 voices, reverb on:          %.1fx real time (target >= 20x)\n", canon);
  const double shadow = ratio(true, seconds);
  std::printf("spu_tick, same with the shadow mixer on: %.1fx real time\n", shadow);
  std::printf("voices active at the end: %u of 24\n", static_cast<unsigned>(__builtin_popcount(spu_active_mask())));
  return 0;
}
