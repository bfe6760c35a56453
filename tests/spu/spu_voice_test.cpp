// The SPU sample engine: tick scheduling, block fetches and ends, ADPCM
// decoding, the envelope, CD-audio draining and the main volume.
#include "tests/spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Drives the SPU sample engine through its registers and the guest clock, then checks voice state,
// events and output frames. run_to moves the clock to an absolute frame and ticks, so a test can
// stop at the exact frame where something changes. Draining the output just before that frame
// leaves it alone in the next drain. SetUp turns the SPU on at nearly full main volume, and tests
// that loop over rows call it again so that each row begins from a fresh engine.
class spu_voice_engine : public spu_fixture {
 protected:
  void SetUp() override {
    spu_fixture::SetUp();
    // A fixed volume is written at half its level: 0x3FFF plays as 0x7FFE, slightly below full
    // scale, and the expected samples in these tests include that small loss.
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x1AA, 0x8000);
  }
  // Renders frame by frame up to frame f (absolute).
  static void run_to(u64 f) {
    at_frame(f);
    spu_tick();
  }
};

TEST_F(spu_voice_engine, tick_renders_whole_frames_and_keeps_the_remainder) {
  struct row {
    u64 cycles;
    u64 frames;
    u64 pending;
  };
  // A frame lasts 768 cycles, so 2000 cycles make 2 frames (1536) and leave 464.
  const row rows[] = {{767, 0, 767}, {768, 1, 0}, {2000, 2, 464}, {768 * 5000 + 1, 5000, 1}};
  for (const row& r : rows) {
    SetUp();
    at_cycle(r.cycles);
    spu_tick();
    EXPECT_EQ(spu_counters.rendered, r.frames) << r.cycles;
    // The origin moves on by whole frames only, which is how the leftover cycles count towards the
    // next tick.
    EXPECT_EQ(clock_now() - spu_clock_origin, r.pending) << r.cycles;
    EXPECT_EQ(spu_out_ring_count(), r.frames < SPU_OUT_RING_FRAMES ? r.frames : SPU_OUT_RING_FRAMES);
  }
}

TEST_F(spu_voice_engine, chunked_and_frame_by_frame_renders_agree) {
  std::vector<spu_frame> runs[2];
  for (int by_frame = 0; by_frame < 2; ++by_frame) {
    SetUp();
    // Fills 64 blocks with shift 1. The bits a & 0x30 land in the filter nibble, so filters 0 to 3
    // take turns, and a >> 4 runs the sample nibble through 0 to 15. Only the last block, at
    // 0x3F0, has the end and repeat flags.
    for (u32 a = 0; a < 0x400; a += 16) put_block(0x1000 + a, constant_block(0x01 | (a & 0x30), a == 0x3F0 ? 3 : 0, (a >> 4) & 0xF));
    start_voice(0, 0x1000, 0x0E00, 0x8A3F, 0x4C85);
    start_voice(5, 0x1200, 0x1F00, 0x0F0F, 0x0005);
    // Bit 7 enables reverb and register 0x198 sends voice 0 into it, so the comparison also covers
    // what reverb carries from one frame to the next.
    wr(0x1AA, 0x8080);
    wr(0x198, 1);
    if (by_frame) {
      for (u32 f = 1; f <= 5000; ++f) {
        run_to(f);
        const auto part = drain();
        runs[1].insert(runs[1].end(), part.begin(), part.end());
      }
    } else {
      // Each chunk is drained before the next is rendered, because the output ring has a limited
      // size and the comparison needs all 5000 frames.
      for (u32 f = 1000; f <= 5000; f += 1000) {
        run_to(f);
        const auto part = drain();
        runs[0].insert(runs[0].end(), part.begin(), part.end());
      }
    }
  }
  ASSERT_EQ(runs[0].size(), 5000u);
  ASSERT_EQ(runs[1].size(), 5000u);
  for (u32 i = 0; i < 5000; ++i) {
    ASSERT_EQ(runs[0][i].left, runs[1][i].left) << i;
    ASSERT_EQ(runs[0][i].right, runs[1][i].right) << i;
  }
}

TEST_F(spu_voice_engine, rewound_clock_restarts_the_grid) {
  run_to(10);
  // Ten frames put the origin at cycle 7680, so cycle 100 lies behind it. The tick must take 100
  // as the new origin and render nothing, as an unsigned difference would come out as a huge
  // number of frames.
  at_cycle(100);
  spu_tick();
  EXPECT_EQ(spu_clock_origin, 100u);
  EXPECT_EQ(spu_counters.rendered, 10u);
}

TEST_F(spu_voice_engine, pitch_moves_samples_and_blocks) {
  for (u32 a = 0; a < 0x100; a += 16) put_block(0x1000 + a, constant_block(0x00, 0x00, 1));
  start_voice(0, 0x1000, 0x1000, 0x000F, 0x0000);
  run_to(1);
  EXPECT_EQ(spu_core.voices[0].sample_idx, 1);
  // The address already points at the next block once a block has been fetched.
  EXPECT_EQ(spu_core.voices[0].cur_addr, 0x1010u);
  run_to(28);
  // Index 28 is one past the last sample. The next block is fetched only when frame 29 needs it,
  // which is why the address has not moved yet.
  EXPECT_EQ(spu_core.voices[0].sample_idx, 28);
  EXPECT_EQ(spu_core.voices[0].cur_addr, 0x1010u);
  run_to(29);
  EXPECT_EQ(spu_core.voices[0].cur_addr, 0x1020u);
  start_voice(1, 0x1000, 0x3FFF, 0x000F, 0x0000);
  run_to(30);
  // Pitch 0x3FFF is 3 whole samples plus 0xFFF/0x1000 of another per frame.
  EXPECT_EQ(spu_core.voices[1].sample_idx, 3);
  EXPECT_EQ(spu_core.voices[1].phase, 0xFFFu);
}

TEST_F(spu_voice_engine, end_without_repeat_stops_and_with_repeat_loops) {
  struct row {
    u8 flags;
    u8 event;
    bool still_active;
  };
  for (const row r : {row{0x01, SPU_EV_END_STOP, false}, row{0x03, SPU_EV_END_LOOP, true}}) {
    SetUp();
    put_block(0x2000, constant_block(0x00, r.flags, 1));
    put_block(0x3000, constant_block(0x00, 0x00, 1));
    // The repeat address is given in units of 8 bytes. The block at 0x2000 has no loop-start flag,
    // so fetching it does not replace this value.
    voice_wr(0, 0xE, 0x3000 / 8);
    start_voice(0, 0x2000, 0x1000, 0x000F, 0x0000);
    run_to(28);  // all 28 samples of the block
    EXPECT_EQ(spu_core.voices[0].active, 1);
    EXPECT_EQ(spu_core.endx & 1u, 1u);  // set when the end block was fetched
    drain();
    run_to(29);
    const auto out = drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(spu_core.voices[0].active, r.still_active ? 1 : 0);
    if (!r.still_active) EXPECT_EQ(out[0].left, 0);
    else EXPECT_NE(out[0].left, 0);
    const auto ev = events();
    ASSERT_EQ(ev.back().kind, r.event);
    // The stop event carries the repeat address too, not just the loop event.
    EXPECT_EQ(ev.back().addr, 0x3000u);
  }
}

TEST_F(spu_voice_engine, loop_start_flag_sets_the_repeat_address) {
  put_block(0x4000, constant_block(0x00, 0x04, 1));
  start_voice(2, 0x4000, 0x1000, 0x000F, 0x0000);
  run_to(1);
  EXPECT_EQ(spu_core.voices[2].repeat_addr, 0x4000u);
  EXPECT_EQ(rd(2 * 16 + 0xE), 0x4000u / 8);
}

TEST_F(spu_voice_engine, shift_and_filter_nibbles_out_of_range) {
  struct row {
    u8 header_a, header_b;
  };
  const std::array<u8, 28> nib = {1, 7, 8, 15, 3, 0, 9, 2, 4, 5, 6, 10, 11, 12,
                                  13, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Each row pairs an out-of-range header with the one it must decode like: shifts 13 and 15 match
  // shift 12, filters 5 and 15 match filter 0.
  for (const row r : {row{0x0D, 0x0C}, row{0x0F, 0x0C}, row{0x52, 0x02}, row{0xF0, 0x00}}) {
    SetUp();
    put_block(0x1000, block(r.header_a, 0, nib));
    put_block(0x2000, block(r.header_b, 0, nib));
    start_voice(0, 0x1000, 0x1000, 0x000F, 0);
    start_voice(1, 0x2000, 0x1000, 0x000F, 0);
    run_to(1);
    for (u32 i = 0; i < 28; ++i) EXPECT_EQ(spu_core.voices[0].samples[i], spu_core.voices[1].samples[i]) << i;
  }
}

TEST_F(spu_voice_engine, adpcm_filters_decode_as_specified) {
  // Filter 2 (115, -52), shift 4, starting from zero history.
  const std::array<u8, 28> nib = {7, 8, 1, 15, 0, 0, 3, 12, 7, 7, 7, 7, 8, 8,
                                  8, 8, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12};
  put_block(0x1000, block(0x24, 0, nib));
  start_voice(0, 0x1000, 0x1000, 0x000F, 0);
  run_to(1);
  i32 s1 = 0, s2 = 0;
  for (u32 i = 0; i < 28; ++i) {
    // The nibble becomes the top of a signed 16-bit value before the shift: 7 gives 28672 >> 4 =
    // 1792, and 8 gives -32768 >> 4 = -2048. With the filter, the first sample is 1792 and the
    // second -2048 + 3220 = 1172.
    i32 t = static_cast<i32>(nib[i]) << 12;
    if (nib[i] >= 8) t -= 0x10000;
    t >>= 4;
    i32 s = t + ((115 * s1 - 52 * s2 + 32) >> 6);
    // The clamped value, not the raw sum, goes into the history, so one clipped sample affects
    // those that follow.
    s = s < -0x8000 ? -0x8000 : (s > 0x7FFF ? 0x7FFF : s);
    s2 = s1;
    s1 = s;
    EXPECT_EQ(spu_core.voices[0].samples[i], s) << i;
  }
}

TEST_F(spu_voice_engine, envelope_edges) {
  for (u32 a = 0; a < 0x400; a += 16) put_block(0x1000 + a, constant_block(0x00, 0x00, 1));
  // Attack rate 0, linear: 7 << 11 per frame, clamped in the third frame.
  start_voice(0, 0x1000, 0x1000, 0x000F, 0x0000);
  run_to(1);
  EXPECT_EQ(spu_core.voices[0].env, 7 << 11);
  run_to(2);
  EXPECT_EQ(spu_core.voices[0].env, 14 << 11);
  run_to(3);
  EXPECT_EQ(spu_core.voices[0].env, 0x7FFF);
  // Reaching the top does not change the phase in the same frame; decay takes its first step in
  // frame 4.
  EXPECT_EQ(spu_core.voices[0].env_phase, SPU_ATTACK);
  run_to(4);
  // Sustain level 0xF: decay ends below 0x8000 on its first step.
  EXPECT_EQ(spu_core.voices[0].env_phase, SPU_SUSTAIN);
  EXPECT_LT(spu_core.voices[0].env, 0x7FFF);

  // Release rate 31 never decreases the level.
  start_voice(1, 0x1000, 0x1000, 0x000F, 0x001F);
  run_to(8);
  const i16 before = spu_core.voices[1].env;
  wr(0x18C, 1u << 1);
  run_to(2000);
  EXPECT_EQ(spu_core.voices[1].env, before);
  EXPECT_EQ(spu_core.voices[1].active, 1);

  // Release rate 0: linear -8 << 11 per frame down to 0, then inactive.
  start_voice(2, 0x1000, 0x1000, 0x000F, 0x0000);
  run_to(2010);
  wr(0x18C, 1u << 2);
  // Ten frames are ample: even from 0x7FFF the level goes 32767, 16383, 0.
  run_to(2020);
  EXPECT_EQ(spu_core.voices[2].active, 0);
  EXPECT_EQ(spu_core.voices[2].env, 0);
}

TEST_F(spu_voice_engine, sweep_rule_table) {
  // In reg, bit 15 selects sweep mode, bit 14 exponential, bit 13 decrease and bit 12 negative
  // phase; the low 7 bits are the rate. An exponential decrease scales the step by the level: at
  // 0x4000 the step of 16384 is halved to 8192, leaving 0x2000.
  struct row {
    u16 reg;
    i16 start;
    u32 frames;
    i16 expect;
  };
  const row rows[] = {
      {0x8000 | 0x00, 0, 1, 7 << 11},                // linear increase, rate 0
      {0x8000 | 0x00, 0x7000, 1, 0x7FFF},            // clamped
      {0x8000 | 0x2000 | 0x00, 0x7000, 1, 0x7000 - (8 << 11)},  // linear decrease
      {0x8000 | 0x2000 | 0x00, 100, 1, 0},           // clamped at 0
      {0x8000 | 0x1000 | 0x00, -100, 1, -(100 + (7 << 11))},    // negative phase
      {0x8000 | 0x7F, 0x1000, 1000, 0x1000},         // slowest rate never steps
      {0x8000 | 0x2000 | 0x4000 | 0x00, 0x4000, 1, 0x2000},       // exponential decrease
  };
  for (const row& r : rows) {
    spu_volume_sweep s{r.start, 0};
    for (u32 i = 0; i < r.frames; ++i) spu_volume_sweep_step(&s, r.reg);
    EXPECT_EQ(s.level, r.expect) << std::hex << r.reg;
  }
  spu_volume_sweep s{123, 5};
  spu_volume_sweep_step(&s, 0x7FFF);  // fixed mode: nothing
  EXPECT_EQ(s.level, 123);
  EXPECT_EQ(s.counter, 5);
}

TEST_F(spu_voice_engine, cd_ring_drains_with_cd_audio_disabled) {
  std::vector<spu_frame> cd(100, spu_frame{1000, -1000});
  spu_cd_audio_push(cd.data(), 100);
  run_to(40);
  // One CD frame is used up per rendered frame even though its sound is not mixed in, so 40 of the
  // 100 are gone.
  EXPECT_EQ(spu_cd_audio_count(), 60u);
  for (const spu_frame& f : drain()) EXPECT_EQ(f.left, 0);
  // Capture buffers hold the raw CD frames.
  EXPECT_EQ(spu_ram_base()[0] | (spu_ram_base()[1] << 8), 1000);
  wr(0x1AA, 0x8001);
  wr(0x1B0, 0x4000);
  wr(0x1B2, 0x4000);
  run_to(41);
  const auto out = drain();
  ASSERT_EQ(out.size(), 1u);
  // CD volume comes first, then main volume, each rounding down: 1000 becomes 500, then 499.
  EXPECT_EQ(out[0].left, ((1000 * 0x4000) >> 15) * 0x7FFE >> 15);
  run_to(200);  // 100 - 41 left, then empty with CD audio on
  EXPECT_EQ(spu_cd_counters.underflows, 200u - 100u);
}

TEST_F(spu_voice_engine, main_volume_scales_the_clamped_sum) {
  struct row {
    u8 nibble;
    i16 expect;
  };
  // Two loud voices overflow 16 bits, so the sum is clamped before main volume scales it: 32767 *
  // 0x7FFE >> 15 is 0x7FFD, and -32768 gives -0x7FFE. Clamping after the scaling would give 0x7FFF
  // instead.
  for (const row r : {row{7, 0x7FFD}, row{8, -0x7FFE}}) {
    SetUp();
    put_block(0x1000, constant_block(0x00, 0x07, r.nibble));  // loops on itself
    start_voice(0, 0x1000, 0x1000, 0x000F, 0x0000);
    start_voice(1, 0x1000, 0x1000, 0x000F, 0x0000);
    run_to(10);
    drain();
    run_to(11);
    const auto out = drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].left, r.expect);
    EXPECT_EQ(out[0].right, r.expect);
  }
}

TEST_F(spu_voice_engine, sweep_mode_main_volume_follows_its_level) {
  // A sweep goes on from the current level, so the fixed volume left by SetUp is first brought
  // down to 0. Two steps of 14336 then give 28672, and the third is clamped.
  wr(0x180, 0x0000);
  wr(0x180, 0x8000 | 0x00);  // linear increase from 0, rate 0
  run_to(2);
  EXPECT_EQ(rd(0x1B8), static_cast<u32>(2 * (7 << 11)));
  run_to(3);
  EXPECT_EQ(rd(0x1B8), 0x7FFFu);
}

TEST_F(spu_voice_engine, disabled_spu_renders_silence_and_advances_nothing) {
  std::vector<spu_frame> cd(10, spu_frame{5, 5});
  spu_cd_audio_push(cd.data(), 10);
  wr(0x1AA, 0x0000);
  run_to(5);
  // Unlike switching off CD audio alone, clearing the enable bit also stops the ring from
  // draining.
  EXPECT_EQ(spu_cd_audio_count(), 10u);
  EXPECT_EQ(spu_core.capture_pos, 0u);
  for (const spu_frame& f : drain()) EXPECT_EQ(f.left, 0);
}

TEST_F(spu_voice_engine, noise_generator_steps_its_lfsr) {
  // Shift 15 and step 3, where a step field of 3 counts as 4 + 3 = 7.
  wr(0x1AA, 0x8000 | (15u << 10) | (3u << 8));
  run_to(1);
  // timer 0 - 7 < 0: one step from level 0 gives 1.
  EXPECT_EQ(spu_core.noise_level, 1u);
  run_to(2);
  // Level 1 shifts left to 2 and takes in a 1 bit, giving 3.
  EXPECT_EQ(spu_core.noise_level, 3u);
}

}  // namespace
