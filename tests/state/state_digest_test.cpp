// State digests: what enters each word and what does not.
#include <cstdlib>

#include "platform/hash.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "state/state_digest.h"
#include "tests/state/state_fixture.h"
#include "tests/support/env_switch_set.h"

using namespace state_test;

namespace {

// Finds out what each digest word covers in two ways: flipping a bit of console state and
// digesting again, or recomputing the CRC-32 from the serialised bytes. The fixture gives each
// test a freshly reset console filled with a fixed pattern. Flips are XORs, so repeating one
// restores the state for the next check. The digest switches are remembered after their first
// reading, so a changed variable counts only after rb_digest_reset_switches().
class state_digest : public state_fixture {};

TEST_F(state_digest, the_pc_does_not_enter_the_frame) {
  state_digest_frame a{}, b{};
  state_digest_capture(&cpu, &a);
  cpu.pc += 0x40;
  state_digest_capture(&cpu, &b);
  EXPECT_EQ(a.cpu.cpu, b.cpu.cpu);
  // The core word is a CRC over other words, the CPU word among them, so a PC that leaked into
  // that one would show here too.
  EXPECT_EQ(a.cpu.core, b.cpu.core);
  cpu.gpr[3] ^= 1;
  state_digest_capture(&cpu, &b);
  EXPECT_NE(a.cpu.cpu, b.cpu.cpu);
  EXPECT_EQ(a.cpu.ram, b.cpu.ram);
}

TEST_F(state_digest, av_ignores_the_gpu_tail_but_not_a_vram_pixel) {
  const u32 before = rb_digest_av();
  EXPECT_EQ(rb_digest_av(), before);
  gpu_vram.px[200][300] ^= 1;
  EXPECT_NE(rb_digest_av(), before);
  gpu_vram.px[200][300] ^= 1;
  // Returning to the first value shows that the digest depends on the state alone, not on how
  // often it was taken.
  EXPECT_EQ(rb_digest_av(), before);
  // The host-side pacing words of the GPU state are left out; the
  // draw-mode words after them (GP1(09h) permission, rectangle flips) count.
  const u32 n = gpu_state_size();
  ASSERT_GE(n, GPU_STATE_HOST_TAIL + GPU_STATE_HOST_TAIL_BYTES);
  std::vector<u8> block(n);
  gpu_state_save(block.data());
  u32 crc_tail = 0;
  {
    std::vector<u8> zeroed = block;
    // The tail is zeroed, not cut out, so its bytes still count towards the length the CRC runs
    // over.
    std::memset(zeroed.data() + GPU_STATE_HOST_TAIL, 0, GPU_STATE_HOST_TAIL_BYTES);
    // The running value is passed on uncomplemented and inverted only at the end, which makes this
    // one CRC over the GPU block followed by VRAM.
    u32 c = util_crc32_update(0xFFFFFFFFu, zeroed.data(), n);
    c = util_crc32_update(c, reinterpret_cast<const u8*>(gpu_vram.px), sizeof gpu_vram.px);
    crc_tail = ~c;
  }
  EXPECT_EQ(before, crc_tail);
  // Both fields lie in the zeroed tail; rect_flip_x below lies after it and must count.
  gpu.fmv_settle_frames = 3;
  gpu.last_display_height = 17;
  EXPECT_EQ(rb_digest_av(), before);
  gpu.rect_flip_x = 1;
  EXPECT_NE(rb_digest_av(), before);
  gpu.rect_flip_x = 0;
}

TEST_F(state_digest, sound_ram_enters_aux_unless_regs_only) {
  const u32 a = rb_digest_aux();
  spu_ram_base()[77] ^= 0x10;
  EXPECT_NE(rb_digest_aux(), a);
  spu_ram_base()[77] ^= 0x10;
  switch_setenv("PSX_RB_SPU_DIG_REGS_ONLY", "10", 1);
  rb_digest_reset_switches();
  const u32 b = rb_digest_aux();
  spu_ram_base()[77] ^= 0x10;
  EXPECT_NE(rb_digest_aux(), b) << "\"10\" leaves the switch off";
  spu_ram_base()[77] ^= 0x10;
  switch_setenv("PSX_RB_SPU_DIG_REGS_ONLY", "1", 1);
  rb_digest_reset_switches();
  // Capture has to start before the first digest after the reset, since that call prints the
  // notice. Two digests follow but the notice is expected once.
  testing::internal::CaptureStderr();
  const u32 c = rb_digest_aux();
  spu_ram_base()[77] ^= 0x10;
  EXPECT_EQ(rb_digest_aux(), c);
  spu_ram_base()[77] ^= 0x10;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in "
            "spu/aux)\n");
  // Without the unset and the reset, the remembered switch would carry over into later tests.
  switch_unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
  rb_digest_reset_switches();
}

TEST_F(state_digest, words_follow_the_saved_bytes) {
  cpu_state_digest d;
  rb_digest_cpu(&cpu, &d);
  EXPECT_EQ(d.ram, util_crc32(bus_ram_base(), bus_ram_size()));
  EXPECT_EQ(d.hook, 0u);
  u8 w[20];
  // Core hashes these five words in this order, each little-endian; the hook word is not among
  // them.
  const u32 words[5] = {d.cpu, d.clk, d.tim, d.ram, d.dirty};
  for (int i = 0; i < 5; ++i) set32(w + 4 * i, words[i]);
  EXPECT_EQ(d.core, util_crc32(w, 20));
  EXPECT_EQ(rb_digest_core(&cpu), d.core);
  EXPECT_EQ(rb_digest_scratchpad(), util_crc32(bus_scratchpad_base(), 1024));
  // A digest over two ranges is the CRC-32 of their concatenation.
  const u8 x[] = {1, 2, 3}, y[] = {4, 5};
  const u8 xy[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(~util_crc32_update(util_crc32_update(0xFFFFFFFFu, x, 3), y, 2), util_crc32(xy, 5));
  // The five SIO parts cover the whole serialised state.
  u32 parts[5];
  rb_digest_sio_parts(parts);
  // The offsets are the ends of the parts: part 0 is [0, off[0]), part 4 is [off[3], off[4]), and
  // off[4] equals the total size.
  u32 off[5];
  sio_state_region_offsets(off);
  std::vector<u8> s(sio_state_size());
  sio_state_save(s.data());
  ASSERT_EQ(off[4], s.size());
  EXPECT_EQ(parts[0], util_crc32(s.data(), off[0]));
  EXPECT_EQ(parts[4], util_crc32(s.data() + off[3], s.size() - off[3]));
  // The combined SIO word stops at off[3], so the fifth part is left out of it.
  EXPECT_EQ(rb_digest_sio(), util_crc32(s.data(), off[3]));
  state_digest_frame f{};
  state_digest_capture(&cpu, &f);
  EXPECT_EQ(f.dma, rb_digest_dma());
  EXPECT_EQ(f.cd, rb_digest_cdrom());
}

}  // namespace
