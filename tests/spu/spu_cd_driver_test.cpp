// The CD-audio input ring with its save section, and the host SPU driver.
#include "tests/spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Pushes numbered frames through the CD input ring and plays sample banks through console and
// driver voices, checking the results in counters, events, interrupt bits and output. Frame values
// encode their position, so the first frame taken tells how many were lost. The voice tests
// register a bank, start a voice on it, move the guest clock to a frame and call spu_tick() to
// render up to there. Each test that registers a bank uses a number of its own, because a
// registered bank cannot be replaced.
class spu_cd : public spu_fixture {};

std::vector<spu_frame> ramp(u32 n, i32 first) {
  std::vector<spu_frame> f(n);
  // Values wrap at 16 bits on long ramps, so expected values need the same cast.
  for (u32 i = 0; i < n; ++i) f[i] = {static_cast<i16>(first + i), static_cast<i16>(-(first + i))};
  return f;
}

TEST_F(spu_cd, overflow_keeps_the_newest_frames) {
  struct row {
    u32 queued;
    u32 push;
    u32 dropped;
  };
  // The ring holds 352800 frames: 400000 pushed into an empty ring drop 47200, 352000 + 1000 drop
  // 200, and an exact fill drops none.
  for (const row r : {row{0, 400000, 47200}, row{352000, 1000, 200}, row{0, 352800, 0}}) {
    // Empties the ring and zeroes its counters, so that each row starts afresh.
    SetUp();
    const auto a = ramp(r.queued, 0);
    spu_cd_audio_push(a.data(), static_cast<i32>(a.size()));
    const auto b = ramp(r.push, 7);
    spu_cd_audio_push(b.data(), static_cast<i32>(b.size()));
    EXPECT_EQ(spu_cd_audio_count(), std::min(352800u, r.queued + r.push));
    EXPECT_EQ(spu_cd_counters.dropped, r.dropped);
    EXPECT_EQ(spu_cd_counters.pushed, static_cast<u64>(r.queued) + r.push);
    // The oldest frame left is the first one not dropped.
    spu_frame f{};
    ASSERT_TRUE(spu_cd_audio_take(&f));
    // Drops eat the first ramp before the second. In row two, 200 of 352000 are gone, so the
    // oldest value is 200; in row one nothing was queued, so it is 7 + 47200 = 47207, which wraps
    // to -18329.
    const i32 oldest = r.dropped < r.queued ? static_cast<i32>(r.dropped) : 7 + static_cast<i32>(r.dropped - r.queued);
    EXPECT_EQ(f.left, static_cast<i16>(oldest));
  }
  // The tap runs on across the three SetUp() calls and counts every frame pushed, including those
  // the ring dropped.
  EXPECT_EQ(audio_tap_frames(AUDIO_TAP_CD_IN), 352800u + 0u + 352000u + 1000u + 400000u);
}

TEST_F(spu_cd, push_ignores_empty_input_and_logs_its_event) {
  spu_cd_audio_push(nullptr, 5);
  const auto f = ramp(3, 0);
  spu_cd_audio_push(f.data(), 0);
  EXPECT_EQ(spu_cd_audio_count(), 0u);
  const u64 before = audio_events_total();
  at_cycle(12345);
  spu_cd_audio_push(f.data(), 3);
  std::vector<audio_event> ev(1);
  // One push logs one event whatever its length, with the guest cycle in a and the frame count in
  // b.
  ASSERT_EQ(audio_events_total(), before + 1);
  audio_events_copy(ev.data(), 1);
  EXPECT_EQ(ev[0].kind, AUDIO_EV_CD_PUSH);
  EXPECT_EQ(ev[0].a, 12345u);
  EXPECT_EQ(ev[0].b, 3u);
}

TEST_F(spu_cd, save_section_round_trip_and_refusals) {
  const auto f = ramp(1000, 100);
  spu_cd_audio_push(f.data(), 1000);
  spu_frame skip;
  for (int i = 0; i < 10; ++i) spu_cd_audio_take(&skip);
  std::vector<u8> sec(spu_cd_audio_state_size());
  // The section is a 32-bit frame count followed by 4 bytes per queued frame. The 10 frames
  // already taken are not saved, so the first one loaded back is 100 + 10 = 110.
  ASSERT_EQ(sec.size(), 4u + 4u * 990u);
  spu_cd_audio_state_save(sec.data());
  spu_cd_audio_clear();
  ASSERT_EQ(spu_cd_audio_state_load(sec.data(), static_cast<u32>(sec.size())), 1);
  EXPECT_EQ(spu_cd_audio_count(), 990u);
  spu_frame g{};
  spu_cd_audio_take(&g);
  EXPECT_EQ(g.left, 110);
  EXPECT_EQ(g.right, -110);

  // Refused: ring keeps its contents.
  const u32 before = spu_cd_audio_count();
  // The size must agree with the stored count: 990 frames need 3964 bytes, so 3960 is refused.
  // Three bytes cannot even hold the count.
  EXPECT_EQ(spu_cd_audio_state_load(sec.data(), static_cast<u32>(sec.size()) - 4), 0);
  EXPECT_EQ(spu_cd_audio_state_load(sec.data(), 3), 0);
  EXPECT_EQ(spu_cd_audio_state_load(nullptr, 4), 0);
  std::vector<u8> big(4, 0);
  const u32 too_many = 352801;
  std::memcpy(big.data(), &too_many, 4);
  EXPECT_EQ(spu_cd_audio_state_load(big.data(), 4), 0);
  EXPECT_EQ(spu_cd_audio_count(), before);

  // A full ring: head and tail both 0.
  std::vector<u8> full(4 + 4 * 352800u, 0);
  const u32 n = 352800;
  std::memcpy(full.data(), &n, 4);
  full[4] = 0x34;
  ASSERT_EQ(spu_cd_audio_state_load(full.data(), static_cast<u32>(full.size())), 1);
  EXPECT_EQ(spu_cd_audio_count(), 352800u);
  spu_cd_audio_take(&g);
  EXPECT_EQ(g.left, 0x34);
  const auto one = ramp(1, 9);
  spu_cd_audio_push(one.data(), 1);  // overwrites the slot just freed (index 0)
  // The take left 352799 frames, so this push fills the ring again without dropping one.
  EXPECT_EQ(spu_cd_audio_count(), 352800u);
}

class spu_driver : public spu_fixture {};

TEST_F(spu_driver, bank_registration_never_replaces) {
  std::vector<u8> a(64, 0x11), b(64, 0x22);
  EXPECT_EQ(spu_driver_bank_register(3, a.data(), 64), 1);
  EXPECT_EQ(spu_driver_bank_register(3, a.data(), 64), 1);
  EXPECT_EQ(spu_driver_bank_register(3, b.data(), 64), 0);
  // The same leading bytes with a shorter length still count as a different bank.
  EXPECT_EQ(spu_driver_bank_register(3, a.data(), 48), 0);
  EXPECT_EQ(spu_driver_bank_block(3, 0)[0], 0x11);
  struct row {
    u32 bank;
    u32 length;
  };
  // Bank numbers 0 and 32 are out of range. A length must be non-zero, a multiple of 16 and no
  // more than 0x80000; 0x80010 is a multiple of 16 and fails on size alone.
  for (const row r : {row{0, 64}, row{32, 64}, row{4, 0}, row{4, 40}, row{4, 0x80010}}) {
    // The extra 16 bytes keep the pointer non-null for the zero-length row, so that the length is
    // what gets refused.
    std::vector<u8> d(r.length + 16, 0);
    EXPECT_EQ(spu_driver_bank_register(r.bank, d.data(), r.length), 0) << r.bank << " " << r.length;
  }
  EXPECT_EQ(spu_driver_bank_register(4, nullptr, 64), 0);
  EXPECT_EQ(spu_driver_voice_bind(0, 7), 0);  // not registered
  EXPECT_EQ(spu_driver_voice_bind(24, 3), 0);
  EXPECT_EQ(spu_driver_voice_bind(0, 3), 1);
}

TEST_F(spu_driver, bound_console_voice_plays_the_bank) {
  const auto blk = constant_block(0x00, 0x00, 3);
  ASSERT_EQ(spu_driver_voice_bind(5, 2), 0);  // not registered yet
  wr(0x1AA, 0x8040);
  wr(0x1A4, 0x2000 / 8);  // a sound-RAM fetch at the voice's address would raise it
  irq_status = 0;
  spu_core.irq_flag = 0;
  // The voice's start address becomes an offset into the bank, so the block sits at 0x2000 there
  // and the bank ends right after it.
  std::vector<u8> data(0x2010, 0);
  std::memcpy(data.data() + 0x2000, blk.data(), 16);
  ASSERT_EQ(spu_driver_bank_register(2, data.data(), 0x2010), 1);
  ASSERT_EQ(spu_driver_voice_bind(5, 2), 1);
  start_voice(5, 0x2000, 0x1000, 0x000F, 0);
  at_frame(1);
  spu_tick();
  EXPECT_EQ(spu_core.voices[5].bank, 2u);
  // Nibble 3 with shift 0 and filter 0 decodes to 3 << 12 = 12288, which shows that the bank was
  // read.
  EXPECT_EQ(spu_core.voices[5].samples[0], 3 << 12);
  EXPECT_EQ(irq_status & 0x200u, 0u);
}

TEST_F(spu_driver, driver_voice_past_its_bank_ends_with_end_stop) {
  wr(0x1AA, 0x8000);
  wr(0x180, 0x3FFF);
  wr(0x182, 0x3FFF);
  const auto blk = constant_block(0x00, 0x00, 3);
  ASSERT_EQ(spu_driver_bank_register(5, blk.data(), 16), 1);
  // The words follow the order of a voice's registers: two volumes, pitch, start address in 8-byte
  // units, then the envelope. Address 0x100 is byte 0x800, far past this 16-byte bank.
  const u16 params[8] = {0x3FFF, 0x3FFF, 0x1000, 0x100, 0x000F, 0, 0, 0};
  EXPECT_EQ(spu_driver_voice_start(0, 5, params, 4), 0);   // mode out of range
  EXPECT_EQ(spu_driver_voice_start(0, 6, params, 0), 0);   // bank not registered
  ASSERT_EQ(spu_driver_voice_start(0, 5, params, 0), 1);
  EXPECT_EQ(spu_driver_active_mask(), 1u);
  EXPECT_EQ(spu_state_size(), SPU_STATE_LONG);
  // Pitch 0x1000 plays one sample per frame, so the 28 samples of the silent block last until
  // frame 28 and the voice stops at frame 29.
  at_frame(28);
  spu_tick();
  EXPECT_EQ(spu_core.voices[24].samples[0], 0);  // the silent end block
  for (const spu_frame& f : drain()) EXPECT_EQ(f.left, 0);
  at_frame(29);
  spu_tick();
  EXPECT_EQ(spu_driver_active_mask(), 0u);
  const auto ev = events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.front().kind, SPU_EV_KEYON);
  // Driver voices follow the 24 console voices, so driver voice 0 is core voice 24.
  EXPECT_EQ(ev.front().voice, 24);
  EXPECT_EQ(ev.back().kind, SPU_EV_END_STOP);
  EXPECT_EQ(ev.back().voice, 24);
}

TEST_F(spu_driver, driver_voice_plays_sends_and_releases) {
  wr(0x1AA, 0x8000);
  wr(0x180, 0x3FFF);
  wr(0x182, 0x3FFF);
  const auto blk = constant_block(0x00, 0x03, 2);  // loops on itself
  ASSERT_EQ(spu_driver_bank_register(1, blk.data(), 16), 1);
  const u16 params[8] = {0x2000, 0x1000, 0x1000, 0, 0x000F, 0x0000, 0, 0};
  ASSERT_EQ(spu_driver_voice_start(3, 1, params, 0), 1);
  at_frame(20);
  spu_tick();
  const auto out = drain();
  EXPECT_GT(out.back().left, out.back().right);
  EXPECT_GT(out.back().right, 0);
  ASSERT_EQ(spu_driver_voice_set_volume(3, 0, 0), 1);
  at_frame(21);
  spu_tick();
  // Discards frame 21, so that the zero volume is checked on frame 22 alone.
  drain();
  at_frame(22);
  spu_tick();
  EXPECT_EQ(drain().back().left, 0);
  // Takes a mask of driver voices, not an index. The envelope then has until frame 40 to run out,
  // which clears the voice from the active mask.
  spu_driver_voices_release(1u << 3);
  at_frame(40);
  spu_tick();
  EXPECT_EQ(spu_driver_active_mask(), 0u);
  EXPECT_EQ(spu_driver_voice_set_volume(24, 0, 0), 0);
}

}  // namespace
