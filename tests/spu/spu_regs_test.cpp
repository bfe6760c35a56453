// SPU register window, sound RAM transfers, the address interrupt, key
// on/off and the output ring.
#include "devices/dma.h"
#include "tests/spu/spu_fixture.h"

using namespace spu_test;

namespace {

class spu_regs : public spu_fixture {};

TEST_F(spu_regs, transfer_address_equal_to_irq_address_raises_once) {
  wr(0x1A4, 0x0100);
  wr(0x1AA, 0x8040);  // checks transfer address 0: no match
  EXPECT_EQ(irq_status & 0x200u, 0u);
  wr(0x1A6, 0x0100);
  EXPECT_EQ(irq_status & 0x200u, 0x200u);
  EXPECT_EQ(rd(0x1AE) & 0x40u, 0x40u);
  const auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, SPU_EV_IRQ);
  EXPECT_EQ(ev[0].voice, 255);
  EXPECT_EQ(ev[0].addr, 0x800u);
  irq_status = 0;
  wr(0x1A6, 0x0100);
  EXPECT_EQ(irq_status, 0u);  // the flag is still set
  wr(0x1AA, 0x8000);          // bit 6 clear acknowledges
  EXPECT_EQ(rd(0x1AE) & 0x40u, 0u);
  wr(0x1AA, 0x8040);
  wr(0x1A6, 0x0100);
  EXPECT_EQ(irq_status & 0x200u, 0x200u);
}

TEST_F(spu_regs, irq_check_covers_port_and_dma_accesses) {
  struct row {
    u32 start_unit;  // transfer address / 8
    bool dma;        // one DMA word (4 bytes) or one port halfword
    u32 irq_unit;
    bool fires;
  };
  const row rows[] = {
      {0x10, false, 0x10, true}, {0x10, false, 0x11, false}, {0x10, true, 0x10, true},
      {0x10, true, 0x11, false},
  };
  for (const row& r : rows) {
    SetUp();
    wr(0x1A4, r.irq_unit);
    wr(0x1A6, r.start_unit);
    wr(0x1AA, 0x8040);
    irq_status = 0;
    spu_core.irq_flag = 0;
    if (r.dma) spu_transfer_write(0x11223344u);
    else wr(0x1A8, 0xBEEF);
    EXPECT_EQ((irq_status & 0x200u) != 0, r.fires) << r.start_unit << " " << r.irq_unit;
  }
}

TEST_F(spu_regs, dma_word_at_end_of_sound_ram) {
  wr(0x1A6, 0xFFFF);  // 0x7FFF8
  spu_transfer_write(0x11111111u);
  EXPECT_EQ(spu_transfer_write(0xAABBCCDDu), 0u);  // 0x7FFFC stored, wraps to 0
  EXPECT_EQ(spu_ram_base()[0x7FFFC], 0xDD);
  EXPECT_EQ(spu_ram_base()[0x7FFFF], 0xAA);
  spu_core.transfer_addr = 0x7FFFE;
  spu_ram_base()[0] = 0x5A;
  EXPECT_EQ(spu_transfer_write(0x12345678u), 2u);  // dropped, wraps to 2
  EXPECT_EQ(spu_ram_base()[0x7FFFE], 0xBB);
  EXPECT_EQ(spu_ram_base()[0], 0x5A);
  spu_core.transfer_addr = 0x7FFFE;
  EXPECT_EQ(spu_transfer_read(), 0u);
  wr(0x1A6, 0x0002);  // 0x10
  spu_transfer_write(0xCAFEF00Du);
  wr(0x1A6, 0x0002);
  EXPECT_EQ(spu_transfer_read(), 0xCAFEF00Du);
}

TEST_F(spu_regs, data_port_writes_halfwords_and_drops_the_last_byte) {
  wr(0x1A6, 0x0004);
  wr(0x1A8, 0x1234);
  wr(0x1A8, 0x5678);
  EXPECT_EQ(spu_ram_base()[0x20], 0x34);
  EXPECT_EQ(spu_ram_base()[0x23], 0x56);
  EXPECT_EQ(spu_core.transfer_addr, 0x24u);
  spu_core.transfer_addr = 0x7FFFF;
  wr(0x1A8, 0xFFFF);
  EXPECT_EQ(spu_ram_base()[0x7FFFF], 0);
  EXPECT_EQ(spu_core.transfer_addr, 1u);
}

TEST_F(spu_regs, endx_is_read_only_and_key_on_clears_its_bit) {
  spu_core.endx = 0xFFFFFF;
  wr(0x19C, 0);
  wr(0x19E, 0);
  EXPECT_EQ(rd(0x19C), 0xFFFFu);
  EXPECT_EQ(rd(0x19E), 0xFFu);
  wr(0x188, 1u << 2);
  wr(0x18A, 1u << 1);  // voice 17
  EXPECT_EQ(spu_core.endx, 0xFFFFFFu & ~(1u << 2) & ~(1u << 17));
  EXPECT_EQ(spu_core.key_on_count, 2u);
}

TEST_F(spu_regs, envelope_register_reads_the_internal_level) {
  spu_core.voices[5].env = 0x1357;
  voice_wr(5, 0xC, 0x7777);
  EXPECT_EQ(rd(5 * 16 + 0xC), 0x1357u);
}

TEST_F(spu_regs, volume_registers_and_current_volumes) {
  voice_wr(3, 0x0, 0x2000);  // fixed: level 0x4000
  EXPECT_EQ(spu_read_reg(0x1F801E00u + 12), 0x4000u);
  spu_core.vol[3][0].counter = 77;
  voice_wr(3, 0x0, 0x8000 | 0x7F);  // sweep mode keeps the level, restarts the counter
  EXPECT_EQ(spu_core.vol[3][0].level, 0x4000);
  EXPECT_EQ(spu_core.vol[3][0].counter, 0);
  EXPECT_EQ(spu_read_reg(0x1F801E00u + 12), 0x4000u);
  voice_wr(3, 0x2, 0x7FFF);  // negative 15-bit value, doubled
  EXPECT_EQ(spu_read_reg(0x1F801E02u + 12), 0xFFFEu);
  wr(0x180, 0x3FFF);
  EXPECT_EQ(rd(0x1B8), 0x7FFEu);
  EXPECT_EQ(spu_read_reg(0x1F801E60u), 0u);
  EXPECT_EQ(spu_read_reg(0x1F802000u), 0u);
}

TEST_F(spu_regs, repeat_register_sets_the_internal_repeat_address) {
  voice_wr(1, 0xE, 0x1235);
  EXPECT_EQ(spu_core.voices[1].repeat_addr, (0x1235u * 8u) & 0x7FFF0u);
  EXPECT_EQ(rd(16 + 0xE), 0x1235u);
}

TEST_F(spu_regs, key_on_and_key_off_take_effect_at_once) {
  voice_wr(4, 0x4, 0x1000);
  voice_wr(4, 0x6, 0x0201);
  voice_wr(4, 0xE, 0x0301);
  wr(0x188, 1u << 4);
  const spu_voice& v = spu_core.voices[4];
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(v.cur_addr, 0x200u * 8u);     // start & 0xFFFE
  EXPECT_EQ(v.repeat_addr, 0x300u * 8u);
  EXPECT_EQ(v.sample_idx, 28);
  EXPECT_EQ(spu_core.kon_latch, 1u << 4);
  wr(0x18C, 1u << 4 | 1u << 6);  // voice 6 is not active: no event
  EXPECT_EQ(v.env_phase, SPU_RELEASE);
  const auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, SPU_EV_KEYON);
  EXPECT_EQ(ev[0].pitch, 0x1000);
  EXPECT_EQ(ev[0].addr, 0x1000u);
  EXPECT_EQ(ev[1].kind, SPU_EV_KEYOFF);
  EXPECT_EQ(rd(0x188), 1u << 4);  // not cleared
}

TEST_F(spu_regs, status_bits_follow_control_and_capture_position) {
  wr(0x1AA, 0x8000 | 0x20 | 0x05);
  EXPECT_EQ(rd(0x1AE) & 0xFFu, 0x80u | 0x25u);
  std::vector<u32> bit11;
  for (u32 f = 1; f <= 1024; ++f) {
    at_frame(f);
    bit11.push_back((rd(0x1AE) >> 11) & 1u);
  }
  for (u32 f = 1; f <= 1024; ++f) EXPECT_EQ(bit11[f - 1], (f / 256) & 1u) << f;
}

// Bits 8-10 in the DMA transfer modes: ready for a transfer (bit 9 in DMA
// write, bit 8 in DMA read), before, during and after channel 4's transfer;
// busy (bit 10) never shows, neither while the channel waits for its
// completion nor after it; nothing in the stop and manual modes.
TEST_F(spu_regs, status_reports_dma_request_and_busy) {
  struct row {
    u32 cnt;
    u32 bits;
  };
  const row rows[] = {{0x8000, 0}, {0x8010, 0}, {0x8020, 0x200}, {0x8030, 0x100}, {0xC020, 0x200}};
  dma_reset();
  for (const row& r : rows) {
    wr(0x1AA, r.cnt);
    EXPECT_EQ(rd(0x1AE) & 0x700u, r.bits) << std::hex << r.cnt;
  }
  wr(0x1AA, 0x8020);
  dma_write_reg32(0x1F8010F0u, 0x0FEDCBA9u);  // every channel on
  dma_write_reg32(0x1F8010C0u, 0x1000);       // MADR 4
  dma_write_reg32(0x1F8010C4u, 0x00010010u);  // 16 words
  dma_write_reg32(0x1F8010C8u, 0x01000201u);  // block mode, from RAM
  ASSERT_TRUE(dma_channel_busy(4));
  EXPECT_EQ(rd(0x1AE) & 0x700u, 0x200u);
  dma_advance(16 * 48);
  EXPECT_FALSE(dma_channel_busy(4));
  EXPECT_EQ(rd(0x1AE) & 0x700u, 0x200u);
  dma_reset();
}

TEST_F(spu_regs, output_ring_displaces_the_oldest_frame_when_full) {
  std::vector<spu_frame> f(SPU_OUT_RING_FRAMES + 5);
  for (u32 i = 0; i < f.size(); ++i) f[i] = {static_cast<i16>(i), 0};
  spu_out_ring_push(f.data(), static_cast<u32>(f.size()));
  EXPECT_EQ(spu_out_ring_count(), SPU_OUT_RING_FRAMES);
  EXPECT_EQ(spu_out_drops_get(), 5u);
  spu_frame first{};
  EXPECT_EQ(spu_out_ring_read(&first, 1), 1u);
  EXPECT_EQ(first.left, 5);
  spu_out_ring_skip(100);
  EXPECT_EQ(spu_out_ring_count(), SPU_OUT_RING_FRAMES - 101);
  spu_out_ring_reset();
  EXPECT_EQ(spu_out_ring_count(), 0u);
  spu_reset();
  EXPECT_EQ(spu_out_drops_get(), 5u);  // survives a reset
}

TEST_F(spu_regs, muted_calls_render_but_do_not_queue) {
  static u64 seen_frames = 0;
  spu_set_mute_query([](u64, u64 frames, u64) {
    seen_frames = frames;
    return 1;
  });
  wr(0x1AA, 0x8000);
  at_frame(10);
  spu_tick();
  EXPECT_EQ(seen_frames, 10u);
  EXPECT_EQ(spu_out_ring_count(), 0u);
  EXPECT_EQ(spu_counters.rendered, 10u);
}

// A clock far ahead of the sound chip (ten seconds, or a day) renders only
// the last second in one call; the chip's time origin still moves to the
// clock, so the next call renders only what came after.
TEST_F(spu_regs, a_catch_up_renders_at_most_one_second) {
  struct seen_call {
    u64 elapsed, frames, origin;
  };
  static seen_call seen{};
  spu_set_mute_query([](u64 elapsed, u64 frames, u64 origin) {
    seen = {elapsed, frames, origin};
    return 1;
  });
  wr(0x1AA, 0x8000);
  at_frame(3);
  spu_tick();
  u64 rendered = spu_counters.rendered;
  for (u64 gap : {441000ull, 44100ull * 86400ull}) {
    const u64 from = spu_clock_origin;
    at_cycle(from + gap * SPU_CYCLES_PER_FRAME + 5);
    spu_tick();
    EXPECT_EQ(seen.frames, SPU_CATCHUP_MAX_FRAMES) << gap;
    EXPECT_EQ(spu_counters.rendered - rendered, SPU_CATCHUP_MAX_FRAMES) << gap;
    EXPECT_EQ(spu_clock_origin, from + gap * SPU_CYCLES_PER_FRAME) << gap;
    EXPECT_EQ(seen.origin, spu_clock_origin - u64{SPU_CATCHUP_MAX_FRAMES} * SPU_CYCLES_PER_FRAME) << gap;
    EXPECT_EQ(seen.elapsed, u64{SPU_CATCHUP_MAX_FRAMES} * SPU_CYCLES_PER_FRAME + 5) << gap;
    rendered = spu_counters.rendered;
  }
  // A gap under the bound renders whole.
  at_cycle(spu_clock_origin + 700 * SPU_CYCLES_PER_FRAME);
  spu_tick();
  EXPECT_EQ(seen.frames, 700u);
  EXPECT_EQ(spu_counters.rendered - rendered, 700u);
}

TEST_F(spu_regs, ram_read_and_bus_routing) {
  spu_ram_base()[0x7FFFE] = 9;
  u8 buf[8] = {};
  EXPECT_EQ(spu_ram_read(0x7FFFE, buf, 8), 2u);
  EXPECT_EQ(buf[0], 9);
  EXPECT_EQ(spu_ram_read(0x80000, buf, 8), 0u);
  EXPECT_EQ(spu_ram_read(0, nullptr, 8), 0u);
  spu_install_io();
  bus_io_write16(0x1F801DAAu, 0xC001u);
  EXPECT_EQ(spu_ctrl_get(), 0xC001u);
  EXPECT_EQ(bus_io_read16(0x1F801DAAu), 0xC001u);
  bus_io_devices_clear();
}

}  // namespace
