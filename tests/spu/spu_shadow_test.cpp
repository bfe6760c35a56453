// The floating-point shadow mixer: the switch, the monitor's activation on
// an agreeing mix and its single degradation report on noise.
#include <cstdlib>

#include "tests/spu/spu_fixture.h"
#include "tests/support/env_switch_set.h"

using namespace spu_test;

namespace {

class spu_shadow : public spu_fixture {
 protected:
  void TearDown() override {
    switch_unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_default(0);
    spu_fixture::TearDown();
  }
};

TEST_F(spu_shadow, switch_and_default) {
  struct row {
    const char* value;  // null = unset
    int def;
    int on;
  };
  const row rows[] = {{"yes", 0, 1}, {"True", 0, 1}, {"1", 0, 1}, {"no", 1, 0},
                      {"0", 1, 0},   {"", 1, 0},     {nullptr, 1, 1}, {nullptr, 0, 0}};
  for (const row& r : rows) {
    if (r.value) switch_setenv("PSX_AUDIO_SHADOW", r.value, 1);
    else switch_unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_default(r.def);
    EXPECT_EQ(spu_shadow_enabled(), r.on) << (r.value ? r.value : "(unset)") << " " << r.def;
  }
}

TEST_F(spu_shadow, agreeing_mix_activates_and_noise_degrades_once) {
  switch_setenv("PSX_AUDIO_SHADOW", "yes", 1);
  spu_shadow_set_default(0);
  spu_reset();
  at_cycle(0);
  spu_tick();
  wr(0x1AA, 0x8000 | (15u << 10));
  wr(0x180, 0x3FFF);
  wr(0x182, 0x3FFF);
  put_block(0x1000, constant_block(0x03, 0x07, 1));  // a quiet DC level, looped
  start_voice(0, 0x1000, 0x1000, 0x000F, 0);
  testing::internal::CaptureStderr();
  u64 frame = 0;
  auto render = [&](u64 frames) {
    for (u64 i = 0; i < frames; i += 2048) {
      frame += 2048;
      at_frame(frame);
      spu_tick();
      spu_out_ring_reset();
    }
  };
  render(65536 * 2);  // the first window holds the followers rising: no decision
  spu_shadow_status st{};
  spu_shadow_status_copy(&st);
  EXPECT_EQ(st.running, 1u);
  EXPECT_EQ(st.active, 1u) << st.last_correlation << " " << st.last_level_ratio << " " << st.gain;
  EXPECT_EQ(st.degradations, 0u);
  // While active, the shadow mix replaces the canonical frames: the DC level
  // 512 comes out as 511 (float volumes) instead of the integer mix's 507.
  const u32 canon = (((((512 * 32640) >> 15) * 0x7FFF >> 15) * 0x7FFE >> 15) * 0x7FFE) >> 15;
  EXPECT_EQ(canon, 507u);
  frame += 2048;
  at_frame(frame);
  spu_tick();
  const auto shadowed = drain();
  ASSERT_FALSE(shadowed.empty());
  EXPECT_EQ(shadowed.back().left, 511);
  wr(0x194, 1);  // the voice now plays noise: the shadow mix keeps the ADPCM level
  render(65536 * 6);
  const std::string err = testing::internal::GetCapturedStderr();
  spu_shadow_status_copy(&st);
  EXPECT_EQ(st.active, 0u);
  EXPECT_EQ(st.degradations, 1u);
  const std::string line = "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation ";
  const size_t at = err.find(line);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
  EXPECT_NE(err.find("(driver variant or unsupported feature)"), std::string::npos);
  EXPECT_NE(std::string(st.reason).find("level ratio"), std::string::npos);

  // Back to the plain voice: the window of the change is bad, then two good
  // windows in a row are needed to activate again.
  wr(0x194, 0);
  render(65536 * 2);
  spu_shadow_status_copy(&st);
  EXPECT_EQ(st.active, 0u);
  render(65536);
  spu_shadow_status_copy(&st);
  EXPECT_EQ(st.active, 1u);
}

TEST_F(spu_shadow, silent_song_never_activates) {
  switch_setenv("PSX_AUDIO_SHADOW", "1", 1);
  spu_shadow_set_default(0);
  spu_reset();
  at_cycle(0);
  spu_tick();
  wr(0x1AA, 0x8000);
  for (u64 f = 2048; f <= 65536 * 3; f += 2048) {
    at_frame(f);
    spu_tick();
    spu_out_ring_reset();
  }
  spu_shadow_status st{};
  spu_shadow_status_copy(&st);
  EXPECT_EQ(st.active, 0u);
  EXPECT_EQ(st.degradations, 0u);
}

}  // namespace
