/*
 * Packs the interrupt registers and root counters into byte blocks and unpacks them. Save and load
 * repeat the same literal offsets, so a layout change must reach both; the byte helpers fix the
 * order to little-endian whatever the host's.
 */
#include "state/console_blocks.h"

#include "core/bus_io.h"
#include "devices/irq.h"
#include "devices/timers.h"

static void put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
static void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
static u16 get16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
static u32 get32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

void console_irq_block_save(u8* out) {
  put32(out, irq_status);
  put32(out + 4, irq_mask);
  put32(out + 8, vblank_accum_get());
}

void console_irq_block_load(const u8* in, u32 size) {
  irq_status = get32(in);
  irq_mask = get32(in + 4);
  // The size is tested before the third word is read, so an 8-byte block is never read past its
  // end.
  vblank_accum_set(size >= CONSOLE_IRQ_BLOCK_SIZE ? get32(in + 8) : 0u);
}

void console_timers_block_save(u8* out) {
  u16 counter[3], target[3];
  u32 mode[3], line[3], frac[3];
  timers_state_get(counter, mode, target, line, frac);
  for (u32 i = 0; i < 3; ++i) {
    // Fields are packed without padding: mode[1] lands at 6 + 4 = 10, which is not 4-aligned,
    // hence the bytewise helpers.
    put16(out + 2 * i, counter[i]);
    put32(out + 6 + 4 * i, mode[i]);
    put16(out + 18 + 2 * i, target[i]);
    put32(out + 24 + 4 * i, line[i]);
    put32(out + 36 + 4 * i, frac[i]);
  }
}

void console_timers_block_load(const u8* in) {
  u16 counter[3], target[3];
  u32 mode[3], line[3], frac[3];
  for (u32 i = 0; i < 3; ++i) {
    counter[i] = get16(in + 2 * i);
    mode[i] = get32(in + 6 + 4 * i);
    target[i] = get16(in + 18 + 2 * i);
    line[i] = get32(in + 24 + 4 * i);
    frac[i] = get32(in + 36 + 4 * i);
  }
  timers_state_set(counter, mode, target, line, frac);
}
