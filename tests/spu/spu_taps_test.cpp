// Audio taps, the audio event ring with its pump counters, the SPU event
// ring and the reports.
#include <thread>

#include "tests/spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Checks the counters and rings that record audio on its way through the SPU and the host output.
// Each test feeds in frames or events by hand, or renders a voice, and compares a snapshot with
// totals worked out from that input. The taps are shared state, so SetUp clears them after the
// base fixture has run and the counts start from zero. Tap rates survive that clearing, so a test
// that changes one puts it back.
class spu_taps : public spu_fixture {
 protected:
  void SetUp() override {
    spu_fixture::SetUp();
    audio_taps_reset();
  }
};

TEST_F(spu_taps, tap_counts_nonzero_audible_and_peak) {
  // Three frames have a nonzero sample, but only two count as audible: a magnitude of 256 is still
  // too quiet, while 257 on the right channel alone is enough. The peak is a magnitude, so -32768
  // gives 32768, which a signed 16-bit value could not hold.
  const spu_frame f[] = {{-32768, 0}, {0, 0}, {256, -256}, {0, 257}};
  audio_tap_note(1, f, 4);
  // Tap index 4, a null buffer and a count of zero must each leave the counters alone.
  audio_tap_note(4, f, 4);
  audio_tap_note(1, nullptr, 4);
  audio_tap_note(1, f, 0);
  audio_stats st{};
  audio_stats_snapshot(&st);
  EXPECT_EQ(st.frames[1], 4u);
  EXPECT_EQ(st.nonzero[1], 3u);
  EXPECT_EQ(st.audible[1], 2u);
  EXPECT_EQ(st.peak[1], 32768);
  EXPECT_EQ(audio_tap_frames(4), 0u);
  EXPECT_EQ(audio_tap_rate(2), 44100u);
  audio_tap_set_rate(2, 48000);
  // A rate of 0 is ignored, so 48000 stays.
  audio_tap_set_rate(2, 0);
  EXPECT_EQ(audio_tap_rate(2), 48000u);
  EXPECT_EQ(audio_tap_rate(9), 44100u);
  audio_taps_reset();
  EXPECT_EQ(audio_tap_rate(2), 48000u);
  EXPECT_EQ(audio_tap_frames(1), 0u);
  audio_tap_set_rate(2, 44100);
}

TEST_F(spu_taps, host_tap_from_another_thread) {
  const spu_frame f[] = {{100, -300}, {0, 0}};
  std::thread t([&] {
    for (int i = 0; i < 20000; ++i) audio_tap_note(AUDIO_TAP_HOST, f, 2);
  });
  u64 last = 0;
  bool monotonic = true;
  while (audio_tap_frames(AUDIO_TAP_HOST) < 40000) {
    const u64 now = audio_tap_frames(AUDIO_TAP_HOST);
    monotonic &= now >= last;
    last = now;
  }
  // The frame count can reach 40000 before the last call has returned, so the thread is joined
  // before the other counters are read.
  t.join();
  EXPECT_TRUE(monotonic);
  audio_stats st{};
  audio_stats_snapshot(&st);
  EXPECT_EQ(st.frames[2], 40000u);
  EXPECT_EQ(st.nonzero[2], 20000u);
  EXPECT_EQ(st.audible[2], 20000u);
  EXPECT_EQ(st.peak[2], 300);
}

TEST_F(spu_taps, audio_events_and_pump_counters) {
  audio_events_set_tag(77);
  audio_event_note(AUDIO_EV_RENDER, 0, 500);
  audio_event_note(AUDIO_EV_RENDER, 0, 200);
  audio_event_note(AUDIO_EV_RENDER, 0, 900);
  audio_event_note(AUDIO_EV_SKIP, 0, 0);
  audio_event_note(AUDIO_EV_UNDERRUN, 0, 0);
  audio_event_note(AUDIO_EV_MUTE, 0, 0);
  audio_event_note(AUDIO_EV_UNMUTE, 0, 0);
  // Kind 11 has no name and moves no pump counter, yet it takes a place in the ring and raises the
  // total to 8.
  audio_event_note(11, 5, 6);
  audio_stats st{};
  audio_stats_snapshot(&st);
  EXPECT_EQ(st.pump_calls, 3u);
  EXPECT_EQ(st.queue_hiwater, 900u);
  EXPECT_EQ(st.queue_lowater, 200u);
  EXPECT_EQ(st.pump_skips, 1u);
  EXPECT_EQ(st.underruns, 1u);
  EXPECT_EQ(st.mutes, 1u);
  EXPECT_EQ(st.unmutes, 1u);
  EXPECT_EQ(st.events_total, 8u);
  std::vector<audio_event> ev(20);
  ASSERT_EQ(audio_events_copy(ev.data(), 20), 8u);
  EXPECT_EQ(ev[7].kind, 11);
  EXPECT_EQ(ev[7].a, 5u);
  EXPECT_EQ(ev[7].frame, 77u);
  EXPECT_STREQ(audio_event_kind_name(11), "?");
  EXPECT_STREQ(audio_event_kind_name(0), "?");
  EXPECT_STREQ(audio_event_kind_name(7), "CD_PUSH");
  EXPECT_EQ(audio_taps_reset(), 77u);
  audio_stats_snapshot(&st);
  EXPECT_EQ(st.queue_lowater, 0u);
  EXPECT_EQ(st.events_total, 0u);
  EXPECT_EQ(audio_wav_capture(0, "x.wav", -1), -1);
}

TEST_F(spu_taps, spu_event_ring_copies_the_newest) {
  for (int i = 0; i < 3; ++i) spu_event_log(SPU_EV_KEYON, static_cast<u8>(i), 0, 0, 0, 0, 0, 0);
  std::vector<spu_event> ev(10);
  EXPECT_EQ(spu_events_copy(ev.data(), 10), 3u);
  EXPECT_EQ(spu_events_copy(nullptr, 10), 0u);
  EXPECT_EQ(spu_events_copy(ev.data(), 0), 0u);
  spu_events_clear();
  // One event more than the ring holds: number 0 is overwritten and the copy starts at 1. This
  // relies on the clear restarting the numbering, or the three earlier events would shift it.
  for (u32 i = 0; i < SPU_EVENT_RING + 1; ++i) spu_event_log(SPU_EV_IRQ, 255, 0, i, 0, 0, 0, 0);
  std::vector<spu_event> all(SPU_EVENT_RING);
  ASSERT_EQ(spu_events_copy(all.data(), SPU_EVENT_RING), SPU_EVENT_RING);
  EXPECT_EQ(all[0].seq, 1u);
  EXPECT_EQ(all.back().seq, SPU_EVENT_RING);
  EXPECT_STREQ(spu_event_kind_name(9), "?");
  EXPECT_STREQ(spu_event_kind_name(SPU_EV_END_LOOP), "END_LOOP");
}

TEST_F(spu_taps, taps_of_a_render) {
  wr(0x1AA, 0x8000);
  wr(0x180, 0x3FFF);
  wr(0x182, 0x3FFF);
  put_block(0x1000, constant_block(0x00, 0x07, 2));
  start_voice(0, 0x1000, 0x1000, 0x000F, 0);
  at_frame(3000);
  spu_tick();
  EXPECT_EQ(audio_tap_frames(AUDIO_TAP_SPU_OUT), 3000u);
  EXPECT_EQ(audio_tap_frames(AUDIO_TAP_VOICES), 3000u);
  spu_status_report st{};
  spu_status_fill(&st);
  EXPECT_EQ(st.ctrl, 0x8000);
  EXPECT_EQ(st.active_mask, 1u);
  EXPECT_EQ(st.main_l, 0x3FFF);
  EXPECT_EQ(st.render_frames, 3000u);
  EXPECT_GT(st.peak, 0);
  spu_regs_report rr{};
  spu_regs_snapshot(&rr);
  EXPECT_EQ(rr.kon, 1u);
  // The capture position moves 2 bytes per frame and wraps at 0x400: 6000 becomes 880.
  EXPECT_EQ(rr.capture_pos, (3000u * 2u) & 0x3FFu);
  spu_voice_report vr{};
  spu_voice_snapshot(0, &vr);
  EXPECT_EQ(vr.active, 1);
  EXPECT_EQ(vr.pitch, 0x1000);
  EXPECT_EQ(vr.cur_vol_l, 0x7FFE);
  // Index 24 is past the last voice. The report still holds voice 0's values, so the zeros show
  // that the call clears it.
  spu_voice_snapshot(24, &vr);
  EXPECT_EQ(vr.active, 0);
  EXPECT_EQ(vr.pitch, 0);
}

}  // namespace
