// The SPU reverb: one step of the console's reverb network inside the work
// area of sound RAM (base = 0x1DA2 x 8 up to the end), called by the sample
// engine every second frame. Reads and their interrupt checks always happen;
// writes only while the reverb master enable is on.
#include "devices/spu.h"

static inline i32 clamp16(i32 x) { return x < -0x8000 ? -0x8000 : (x > 0x7FFF ? 0x7FFF : x); }
static inline i32 rreg(u32 off) { return spu_core.regs[off >> 1]; }
static inline i32 rvol(u32 off) { return static_cast<i16>(spu_core.regs[off >> 1]); }
// The product is taken in 64 bits: unclamped sums can reach beyond 16 bits.
static inline i32 mul(i32 f, i32 y) { return static_cast<i32>((static_cast<i64>(f) * y) >> 15); }

namespace {
struct work_area {
  u32 base;
  u32 size;
  u32 cur;
  // Byte address of an offset o (bytes) from the current address.
  u32 at(i64 o) const {
    i64 rel = (static_cast<i64>(cur) - base + o) % static_cast<i64>(size);
    if (rel < 0) rel += size;
    return (base + static_cast<u32>(rel)) & 0x7FFFEu;
  }
  i32 read(i64 o) const {
    const u32 a = at(o);
    spu_irq_check(a, 2);
    const u8* ram = spu_ram_base();
    return static_cast<i16>(static_cast<u16>(ram[a] | (ram[a + 1] << 8)));
  }
  void write(i64 o, i32 v) const {
    const u32 a = at(o);
    spu_irq_check(a, 2);
    u8* ram = spu_ram_base();
    ram[a] = static_cast<u8>(v);
    ram[a + 1] = static_cast<u8>(v >> 8);
  }
};
}  // namespace

// An address register as a byte offset.
static inline i64 addr(u32 off) { return static_cast<i64>(rreg(off)) * 8; }

void spu_reverb_step(i32 in_l, i32 in_r, i32 enable) {
  const u32 base = static_cast<u32>(rreg(0x1A2)) * 8u;
  const work_area w{base, SPU_RAM_SIZE - base, spu_core.reverb_cur};
  const i32 iir = rvol(0x1C4), wall = rvol(0x1CE);
  const i32 apf1 = rvol(0x1D0), apf2 = rvol(0x1D2);
  const i64 apf1_d = addr(0x1C0), apf2_d = addr(0x1C2);

  // Same-side reflections.
  const i32 lin = mul(rvol(0x1FC), in_l);
  i32 p = w.read(addr(0x1D4) - 2);
  i32 src = w.read(addr(0x1E0));
  if (enable) w.write(addr(0x1D4), clamp16(p + mul(iir, lin + mul(wall, src) - p)));
  const i32 rin = mul(rvol(0x1FE), in_r);
  p = w.read(addr(0x1D6) - 2);
  src = w.read(addr(0x1E2));
  if (enable) w.write(addr(0x1D6), clamp16(p + mul(iir, rin + mul(wall, src) - p)));

  // Cross-side reflections: each side reads the other side's source.
  p = w.read(addr(0x1E4) - 2);
  src = w.read(addr(0x1F2));
  if (enable) w.write(addr(0x1E4), clamp16(p + mul(iir, lin + mul(wall, src) - p)));
  p = w.read(addr(0x1E6) - 2);
  src = w.read(addr(0x1F0));
  if (enable) w.write(addr(0x1E6), clamp16(p + mul(iir, rin + mul(wall, src) - p)));

  // Combs.
  const i32 c1 = rvol(0x1C6), c2 = rvol(0x1C8), c3 = rvol(0x1CA), c4 = rvol(0x1CC);
  i32 l = mul(c1, w.read(addr(0x1D8)));
  l += mul(c2, w.read(addr(0x1DC)));
  l += mul(c3, w.read(addr(0x1E8)));
  l += mul(c4, w.read(addr(0x1EC)));
  i32 r = mul(c1, w.read(addr(0x1DA)));
  r += mul(c2, w.read(addr(0x1DE)));
  r += mul(c3, w.read(addr(0x1EA)));
  r += mul(c4, w.read(addr(0x1EE)));

  // All-pass 1.
  l = clamp16(l - mul(apf1, w.read(addr(0x1F4) - apf1_d)));
  if (enable) w.write(addr(0x1F4), l);
  const i32 a = w.read(addr(0x1F4) - apf1_d);
  r = clamp16(r - mul(apf1, w.read(addr(0x1F6) - apf1_d)));
  if (enable) w.write(addr(0x1F6), r);
  const i32 b = w.read(addr(0x1F6) - apf1_d);

  // All-pass 2.
  l = mul(apf1, l) + a;
  l = clamp16(l - mul(apf2, w.read(addr(0x1F8) - apf2_d)));
  if (enable) w.write(addr(0x1F8), l);
  const i32 c = w.read(addr(0x1F8) - apf2_d);
  r = mul(apf1, r) + b;
  r = clamp16(r - mul(apf2, w.read(addr(0x1FA) - apf2_d)));
  if (enable) w.write(addr(0x1FA), r);
  const i32 d = w.read(addr(0x1FA) - apf2_d);

  spu_core.reverb_out_l = mul(rvol(0x184), clamp16(c + mul(apf2, l)));
  spu_core.reverb_out_r = mul(rvol(0x186), clamp16(d + mul(apf2, r)));

  u32 cur = (spu_core.reverb_cur + 2) & 0x7FFFEu;
  if (cur <= base) cur = base;
  spu_core.reverb_cur = cur;
}
