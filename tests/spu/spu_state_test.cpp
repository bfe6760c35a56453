// The SPU save block: sizes, round trips, the remainder of the frame grid,
// and refused blocks that change nothing.
#include <random>

#include "tests/spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Saves a running sound chip into a byte block, patches fields at fixed offsets and checks what
// loading does with the result. Each test starts with two voices playing and the clock 100 cycles
// into a frame. Loading depends on the clock: the time origin becomes the current cycle minus the
// remainder stored in the block, so a replay must set the clock before it loads. The block has 512
// bytes of registers, 24 voices of 114 bytes, a 64-byte tail, optional driver voices and the
// remainder.
class spu_state : public spu_fixture {
 protected:
  void SetUp() override {
    spu_fixture::SetUp();
    // Fills 32 blocks from 0x1000 to 0x11F0; only the last has the end-and-repeat flags, which
    // keep the voices sounding past the end of the data.
    for (u32 a = 0; a < 0x200; a += 16) put_block(0x1000 + a, constant_block(0x12, a == 0x1F0 ? 0x03 : 0x04, 5));
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x1AA, 0x8080);
    wr(0x1A2, 0xF000);
    start_voice(0, 0x1000, 0x0F00, 0x8A3F, 0x4C85);
    start_voice(7, 0x1080, 0x2000, 0x0F0F, 0x0005);
    wr(0x198, 1u << 7);
    // 300 whole frames of 768 cycles plus 100, so the saved remainder is not zero.
    at_cycle(768 * 300 + 100);
  }
  static std::vector<u8> save() {
    std::vector<u8> b(spu_state_size());
    spu_state_save(b.data());
    return b;
  }
};

TEST_F(spu_state, sizes) {
  EXPECT_EQ(spu_state_size(), SPU_STATE_SHORT);
  // 3312 is 512 + 24 * 114 + 64, and the long form adds 24 * 131 = 3144 to give 6456. Either may
  // carry 4 more bytes for the remainder.
  for (u32 s : {3312u, 3316u, 6456u, 6460u}) EXPECT_EQ(spu_state_size_ok(s), 1) << s;
  for (u32 s : {0u, 3315u, 3317u, 6459u, 6461u}) EXPECT_EQ(spu_state_size_ok(s), 0) << s;
  EXPECT_EQ(save().size(), 3316u);
}

TEST_F(spu_state, round_trip_renders_the_same_frames) {
  const auto block = save();
  // Discards what was queued up to the save, so that expect covers the same stretch as the replay,
  // from frame 300 to frame 900.
  drain();
  at_cycle(768 * 900);
  spu_tick();
  const auto expect = drain();
  const auto after = save();
  ASSERT_EQ(spu_state_load(block.data(), static_cast<u32>(block.size())), 1);
  // The origin is now minus the saved remainder (100): rewind the clock too.
  at_cycle(768 * 300 + 100);
  ASSERT_EQ(spu_state_load(block.data(), static_cast<u32>(block.size())), 1);
  // The clock is at 230500, and 230500 - 100 = 230400, the start of frame 300.
  EXPECT_EQ(spu_clock_origin, 768u * 300u);
  EXPECT_EQ(spu_out_ring_count(), 0u);
  // A 3316-byte block cannot hold the 512 KiB of sound RAM, so the replay depends on the samples
  // still being there.
  at_cycle(768 * 900);
  spu_tick();
  const auto got = drain();
  ASSERT_EQ(got.size(), expect.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].left, expect[i].left) << i;
    ASSERT_EQ(got[i].right, expect[i].right) << i;
  }
  EXPECT_EQ(save(), after);
}

TEST_F(spu_state, remainder_is_taken_modulo_the_frame) {
  auto block = save();
  const u32 r = 1000;
  // The remainder is the last word of the block; 1000 mod 768 = 232.
  std::memcpy(block.data() + 3312, &r, 4);
  at_cycle(50000);
  ASSERT_EQ(spu_state_load(block.data(), 3316), 1);
  EXPECT_EQ(spu_clock_origin, 50000u - 232u);
  at_cycle(100);
  ASSERT_EQ(spu_state_load(block.data(), 3316), 1);
  // Subtracting 232 from 100 would wrap the unsigned origin to a huge value.
  EXPECT_EQ(spu_clock_origin, 100u);  // now < remainder: now
  at_cycle(50000);
  // Without the last 4 bytes there is no remainder to subtract.
  ASSERT_EQ(spu_state_load(block.data(), 3312), 1);
  EXPECT_EQ(spu_clock_origin, 50000u);
}

TEST_F(spu_state, bad_blocks_change_nothing) {
  const auto good = save();
  struct row {
    const char* what;
    u32 offset;  // byte to overwrite
    u32 value;
    u32 width;
  };
  // Voice n starts at 512 + n * 114, so the second row hits voice 7. A sample index may be 0 to
  // 28, where 28 is also the value key-on sets.
  const row rows[] = {
      {"sample_idx 29", 512 + 82, 29, 4},         {"sample_idx -1", 512 + 7 * 114 + 82, 0xFFFFFFFFu, 4},
      {"bank 32", 512 + 12, 32, 4},               {"bound bank 40", 512 + 16, 40, 4},
      {"envelope phase 4", 512 + 101, 4, 1},      {"transfer address", 3248, 0x80000, 4},
      {"capture position", 3296, 0x400, 4},       {"noise timer", 3271, 0x80000000u, 4},
  };
  // Renders up to the clock first, so that no frame still owed can change the state or the origin
  // between the two saves.
  spu_tick();
  for (const row& r : rows) {
    auto bad = good;
    // Copies the low bytes of value, as the host is little-endian. The phase is one byte wide, and
    // a wider write would spill into the sweep fields at 102.
    std::memcpy(bad.data() + r.offset, &r.value, r.width);
    const auto before = save();
    const u64 origin = spu_clock_origin;
    EXPECT_EQ(spu_state_load(bad.data(), static_cast<u32>(bad.size())), 0) << r.what;
    EXPECT_EQ(save(), before) << r.what;
    EXPECT_EQ(spu_clock_origin, origin) << r.what;
  }
  EXPECT_EQ(spu_state_load(good.data(), 3315), 0);
  EXPECT_EQ(spu_state_load(nullptr, 3316), 0);
}

// Values no real console can hold would overflow the next frame's mix or
// sweep step: the held reverb sends (beyond the wet sum of 49 full-scale
// samples), the reverb outputs (outside 16 bits) and every envelope and
// sweep counter (outside 0..0x7FFF). Each limit loads; one past it does not.
TEST_F(spu_state, values_past_what_the_mix_can_hold_are_refused) {
  const auto good = save();
  struct row {
    const char* what;
    u32 offset;
    i32 value;
    int loads;
  };
  // 49 * 32768 = 1605632, the bound on either side of zero.
  constexpr i32 H = 49 * 32768;
  // A sweep takes 6 bytes with its counter at +2: a voice's sweeps at 102 and 108 have counters at
  // 104 and 110, and the main ones at 3300 and 3306 have theirs at 3302 and 3308.
  const row rows[] = {
      {"hold l at +limit", 3280, H, 1},          {"hold l past +limit", 3280, H + 1, 0},
      {"hold r at -limit", 3284, -H, 1},         {"hold r past -limit", 3284, -H - 1, 0},
      {"hold l INT_MIN", 3280, INT32_MIN, 0},    {"out l 32767", 3288, 32767, 1},
      {"out l 32768", 3288, 32768, 0},           {"out r -32768", 3292, -32768, 1},
      {"out r -32769", 3292, -32769, 0},         {"env counter 0x7FFF", 512 + 97, 0x7FFF, 1},
      {"env counter 0x8000", 512 + 97, 0x8000, 0}, {"env counter -1", 512 + 97, -1, 0},
      {"env counter INT_MAX", 512 + 7 * 114 + 97, INT32_MAX, 0},
      {"voice sweep l 0x7FFF", 512 + 104, 0x7FFF, 1},
      {"voice sweep l 0x8000", 512 + 104, 0x8000, 0},
      {"voice sweep r 0x8000", 512 + 110, 0x8000, 0},
      {"main sweep l 0x7FFF", 3302, 0x7FFF, 1},  {"main sweep l 0x8000", 3302, 0x8000, 0},
      {"main sweep r -1", 3308, -1, 0},
  };
  spu_tick();
  for (const row& r : rows) {
    auto bad = good;
    std::memcpy(bad.data() + r.offset, &r.value, 4);
    // The check and the load must give the same verdict on every row.
    EXPECT_EQ(spu_state_check(bad.data(), static_cast<u32>(bad.size())), r.loads) << r.what;
    const auto before = save();
    EXPECT_EQ(spu_state_load(bad.data(), static_cast<u32>(bad.size())), r.loads) << r.what;
    if (!r.loads) {
      EXPECT_EQ(save(), before) << r.what;
      continue;
    }
    // A block at the limit renders frames without overflow (UBSan builds trap).
    at_cycle(clock_now() + 768 * 4);
    spu_tick();
    drain();
    // Puts ordinary values back, so the limit just tested does not carry over into the next row.
    ASSERT_EQ(spu_state_load(good.data(), static_cast<u32>(good.size())), 1);
  }
}

TEST_F(spu_state, long_block_with_driver_voices) {
  const auto blk = constant_block(0x00, 0x03, 2);
  ASSERT_EQ(spu_driver_bank_register(1, blk.data(), 16), 1);
  const u16 params[8] = {0x2000, 0x1000, 0x1000, 0, 0x000F, 0x0000, 0, 0};
  // Starts driver voice 2 on bank 1 in mode 3; this one voice is enough to make the save take the
  // long form.
  ASSERT_EQ(spu_driver_voice_start(2, 1, params, 3), 1);
  at_cycle(768 * 400);
  auto block = save();
  ASSERT_EQ(block.size(), 6460u);
  const auto saved = block;
  // A mode above 3 refuses the block.
  block[3312 + 2 * 131 + 16] = 4;
  EXPECT_EQ(spu_state_load(block.data(), 6460), 0);
  ASSERT_EQ(spu_state_load(saved.data(), 6460), 1);
  EXPECT_EQ(spu_core.driver_in_use, 1u);
  EXPECT_EQ(spu_core.driver_modes[2], 3u);
  // A short block clears the driver voices.
  std::vector<u8> short_block(saved.begin(), saved.begin() + 3312);
  ASSERT_EQ(spu_state_load(short_block.data(), 3312), 1);
  EXPECT_EQ(spu_core.driver_in_use, 0u);
  EXPECT_EQ(spu_driver_active_mask(), 0u);
  EXPECT_EQ(spu_state_size(), SPU_STATE_SHORT);
}

TEST_F(spu_state, digest_parts_follow_the_block) {
  u32 a[3], b[3];
  spu_tick();
  spu_state_digest_parts(a);
  spu_state_digest_parts(b);
  EXPECT_EQ(a[0], b[0]);
  wr(0x1DC0 - 0x1C00, 0x1234);
  spu_state_digest_parts(b);
  EXPECT_NE(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  const auto block = save();
  // Part 0 is the CRC-32 of the register bytes alone, which is why the register write above
  // changes it and leaves part 1 as it was.
  EXPECT_EQ(b[0], util_crc32(block.data(), 512));
}

// Seeded random blocks of both forms, with values the loader keeps as they
// are, come back byte for byte: loading and saving walk the same fields in
// the same order.
TEST_F(spu_state, seeded_random_blocks_round_trip) {
  std::mt19937 rng(3316);
  auto put32 = [](std::vector<u8>& b, u32 at, u32 v) { std::memcpy(b.data() + at, &v, 4); };
  auto sweep = [&](std::vector<u8>& b, u32 at) { put32(b, at + 2, rng() % (SPU_COUNTER_MAX + 1)); };
  auto voice = [&](std::vector<u8>& b, u32 at) {
    put32(b, at + 12, rng() % SPU_DRIVER_BANKS);
    put32(b, at + 16, rng() % SPU_DRIVER_BANKS);
    put32(b, at + 82, rng() % 29);
    put32(b, at + 97, rng() % (SPU_COUNTER_MAX + 1));
    b[at + 101] = static_cast<u8>(rng() % (SPU_RELEASE + 1));
    sweep(b, at + 102);
    sweep(b, at + 108);
  };
  // Both ends are included, so the limits themselves can be drawn.
  auto signed_in = [&](i32 lo, i32 hi) {
    return static_cast<u32>(lo + static_cast<i32>(rng() % static_cast<u32>(hi - lo + 1)));
  };
  constexpr u32 k_voice = 114, k_tail = 512 + SPU_VOICES * k_voice;
  for (int i = 0; i < 200; ++i) {
    const bool long_form = i % 2 == 1;
    std::vector<u8> b(long_form ? SPU_STATE_LONG : SPU_STATE_SHORT);
    // Every byte starts random; the writes below then bring the restricted fields into range, and
    // a new restricted field needs a write here too.
    for (u8& v : b) v = static_cast<u8>(rng());
    for (u32 v = 0; v < SPU_VOICES; ++v) voice(b, 512 + v * k_voice);
    put32(b, k_tail, rng() % 0x80000);
    b[k_tail + 11] = 0;  // ENDX holds 24 bits
    b[k_tail + 20] = static_cast<u8>(rng() % 2);
    put32(b, k_tail + 23, signed_in(-0x20000, 0x20000));
    put32(b, k_tail + 27, rng() % 0x80000);
    b[k_tail + 31] = static_cast<u8>(rng() % 2);
    put32(b, k_tail + 32, signed_in(-SPU_HOLD_MAX, SPU_HOLD_MAX));
    put32(b, k_tail + 36, signed_in(-SPU_HOLD_MAX, SPU_HOLD_MAX));
    put32(b, k_tail + 40, signed_in(-0x8000, 0x7FFF));
    put32(b, k_tail + 44, signed_in(-0x8000, 0x7FFF));
    put32(b, k_tail + 48, rng() % 0x400);
    sweep(b, k_tail + 52);
    sweep(b, k_tail + 58);
    u32 at = k_tail + 64;
    if (long_form) {
      // Steps 131 bytes per driver voice and leaves at on the remainder, which the size assertion
      // below confirms.
      for (u32 v = 0; v < SPU_VOICES; ++v, at += 17 + k_voice) {
        b[at + 16] = static_cast<u8>(rng() % 4);
        voice(b, at + 17);
      }
    }
    // Has to be below 768 to come back unchanged, since 1000 would return as 232. It also means no
    // whole frame is due after the load, so saving finds the state as loaded.
    put32(b, at, rng() % SPU_CYCLES_PER_FRAME);
    ASSERT_EQ(b.size(), at + 4u);
    ASSERT_EQ(spu_state_load(b.data(), static_cast<u32>(b.size())), 1) << "seed step " << i;
    ASSERT_EQ(save(), b) << "seed step " << i;
  }
}

}  // namespace
