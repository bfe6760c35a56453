// The SPU reverb: reads of a stale work area with writes off, wrapping of
// the current address and of far offsets, and interrupts from the work area.
#include "tests/spu/spu_fixture.h"

using namespace spu_test;

namespace {

class spu_reverb : public spu_fixture {
 protected:
  void SetUp() override {
    spu_fixture::SetUp();
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
  }
  static void fill(u32 from, u32 to, u16 v) {
    for (u32 a = from; a < to; a += 2) {
      spu_ram_base()[a] = static_cast<u8>(v);
      spu_ram_base()[a + 1] = static_cast<u8>(v >> 8);
    }
  }
};

TEST_F(spu_reverb, stale_buffer_keeps_sounding_with_writes_off) {
  wr(0x1A2, 0x70000 / 8);
  fill(0x70000, 0x80000, 0x1000);
  wr(0x184, 0x4000);       // output volumes
  wr(0x186, 0x4000);
  wr(0x1C6, 0x4000);       // comb 1
  wr(0x1D8, 0x100);        // comb 1 left / right addresses
  wr(0x1DA, 0x200);
  wr(0x1AA, 0x8000);       // reverb master enable clear
  std::vector<u8> before(spu_ram_base() + 0x70000, spu_ram_base() + 0x80000);
  at_frame(2);
  spu_tick();
  EXPECT_EQ(spu_core.reverb_cur, 0x70002u);
  // comb 1 * 0x1000 = 0x800; all-pass factors 0: c = 0x1000 (the apf2 read).
  EXPECT_EQ(spu_core.reverb_out_l, (0x4000 * 0x1000) >> 15);
  at_frame(100);
  spu_tick();
  EXPECT_EQ(spu_core.reverb_cur, 0x70000u + 100u);
  const auto out = drain();
  EXPECT_NE(out.back().left, 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), spu_ram_base() + 0x70000));
}

TEST_F(spu_reverb, writes_land_only_with_the_master_enable) {
  wr(0x1A2, 0x7F000 / 8);
  wr(0x1D4, 0x10);  // same-side write left at +0x80
  wr(0x1C4, 0x7FFF);  // IIR
  wr(0x1FC, 0x7FFF);  // input volume left
  wr(0x1AA, 0x8080);
  spu_core.reverb_phase = 1;
  spu_reverb_step(0x4000, 0, 1);
  const i16 w = static_cast<i16>(spu_ram_base()[0x7F080] | (spu_ram_base()[0x7F081] << 8));
  // lin = 0x7FFF * 0x4000 >> 15; v = 0 + IIR * (lin - 0) >> 15.
  const i32 lin = (0x7FFF * 0x4000) >> 15;
  EXPECT_EQ(w, (0x7FFF * lin) >> 15);
  spu_reverb_step(0x4000, 0, 0);
  EXPECT_EQ(spu_ram_base()[0x7F082], 0);
}

TEST_F(spu_reverb, current_address_wraps_at_the_end) {
  struct row {
    u16 base_unit;
    u32 cur;
    u32 next;
  };
  for (const row r : {row{0, 0x7FFFE, 0}, row{0x7000, 0x7FFFE, 0x38000}, row{0x7000, 0x38000, 0x38002}}) {
    SetUp();
    wr(0x1A2, r.base_unit);
    spu_core.reverb_cur = r.cur;
    spu_reverb_step(0, 0, 0);
    EXPECT_EQ(spu_core.reverb_cur, r.next) << r.base_unit << " " << r.cur;
  }
}

TEST_F(spu_reverb, far_offsets_wrap_inside_the_work_area) {
  // Base 0x7FF00, size 0x100: the all-pass 2 address 0x2000 (x 8 = 0x10000)
  // wraps to base + 0x10000 mod 0x100 = base, not to 0x0FF00.
  wr(0x1A2, 0x7FF00 / 8);
  fill(0x7FF00, 0x80000, 0);
  fill(0x7FF00, 0x7FF02, 0x4000);
  fill(0x0FF00, 0x0FF02, 0x1111);
  wr(0x1F8, 0x2000);
  wr(0x184, 0x7FFF);
  spu_reverb_step(0, 0, 0);
  EXPECT_EQ(spu_core.reverb_out_l, (0x7FFF * 0x4000) >> 15);
}

TEST_F(spu_reverb, far_negative_offsets_wrap_inside_the_work_area) {
  // Base 0x7FF00, size 0x100: the all-pass 1 read at 0 - 0x10010 (its delay
  // 0x2002 x 8) wraps to base + 0xF0, not below the base or to 0x0FFF0.
  wr(0x1A2, 0x7FF00 / 8);
  fill(0x7FF00, 0x80000, 0);
  fill(0x7FFF0, 0x7FFF2, 0x4000);
  fill(0x0FFF0, 0x0FFF2, 0x1111);
  fill(0x6FFF0, 0x6FFF2, 0x2222);
  wr(0x1C0, 0x2002);
  wr(0x1D2, 0x7FFF);  // all-pass 2 volume: its input reaches the output
  wr(0x184, 0x7FFF);
  spu_reverb_step(0, 0, 0);
  EXPECT_EQ(spu_core.reverb_out_l, (0x7FFF * ((0x7FFF * 0x4000) >> 15)) >> 15);
}

TEST_F(spu_reverb, irq_address_inside_the_work_area_fires_with_reverb_off) {
  wr(0x1A2, 0x60000 / 8);
  wr(0x1A4, (0x60000 + 0x400) / 8);
  wr(0x1F4, 0x400 / 8);  // all-pass 1 left at +0x400
  wr(0x1AA, 0x8040);
  irq_status = 0;
  at_frame(2);
  spu_tick();
  EXPECT_EQ(irq_status & 0x200u, 0x200u);
  const auto ev = events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().kind, SPU_EV_IRQ);
  EXPECT_EQ(ev.back().addr, 0x60400u);
}

}  // namespace
