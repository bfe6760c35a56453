// The host audio resampler: its edge cases as tables, and its output
// against a Python model of the filter, the controller and the fades.
#include "frontend/audio_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/audio_replay.h"
#include "tests/support/scratch_dir.h"

namespace {

audio_resampler_config config(double in, double out, double target_ms, i32 channels = 2) {
  audio_resampler_config c;
  resampler_config_defaults(&c);
  c.channels = channels;
  c.in_rate_hz = in;
  c.out_rate_hz = out;
  c.target_ms = target_ms;
  return c;
}

struct rs {
  audio_resampler r{};
  explicit rs(const audio_resampler_config& c) { EXPECT_EQ(resampler_init(&r, &c), RESAMPLER_OK); }
  ~rs() { resampler_free(&r); }
};

std::vector<i16> constant(i32 frames, i16 left, i16 right) {
  std::vector<i16> v(static_cast<size_t>(frames) * 2);
  for (i32 i = 0; i < frames; ++i) {
    v[2 * i] = left;
    v[2 * i + 1] = right;
  }
  return v;
}

TEST(audio_resampler, defaults_and_the_system_ring) {
  audio_resampler_config c;
  resampler_config_defaults(&c);
  EXPECT_EQ(c.channels, 2);
  EXPECT_EQ(c.in_rate_hz, 48000.0);
  EXPECT_EQ(c.taps, 32);
  EXPECT_EQ(c.phases, 32);
  EXPECT_EQ(c.target_ms, 180.0);
  EXPECT_EQ(c.max_ms, 280.0);
  EXPECT_EQ(c.max_correction, 0.005);
  EXPECT_EQ(c.slew_pct_per_s, 0.75);
  rs s(config(44100, 48000, 180));
  EXPECT_EQ(s.r.ring_frames, 12382);
  EXPECT_EQ(s.r.read_pos, 15.0);
  EXPECT_EQ(s.r.step, 44100.0 / 48000.0);
  EXPECT_EQ(s.r.gain, 0.0);
  EXPECT_EQ(sizeof(audio_resampler_stats), 48u);
}

TEST(audio_resampler, init_errors_in_their_order) {
  const struct {
    i32 channels, taps, phases;
    double in, out;
    i32 code;
  } rows[] = {
      {3, 32, 32, 44100, 48000, RESAMPLER_ERR_CHANNELS}, {0, 31, 8, 44100, 48000, RESAMPLER_ERR_CHANNELS},
      {2, 30, 8, 44100, 48000, RESAMPLER_ERR_PHASES},    {2, 31, 32, 44100, 48000, RESAMPLER_ERR_TAPS},
      {1, 2, 32, 44100, 48000, RESAMPLER_ERR_TAPS},      {2, 32, 16, 0, 48000, RESAMPLER_ERR_RATE},
      {2, 32, 32, 44100, -1, RESAMPLER_ERR_RATE},        {1, 4, 16, 1, 1, RESAMPLER_OK},
  };
  for (const auto& row : rows) {
    audio_resampler_config c = config(row.in, row.out, 180, row.channels);
    c.taps = row.taps;
    c.phases = row.phases;
    audio_resampler r{};
    EXPECT_EQ(resampler_init(&r, &c), row.code) << row.channels << " " << row.taps << " " << row.phases;
    resampler_free(&r);
    EXPECT_EQ(r.filter_bank, nullptr);
  }
  audio_resampler r{};
  audio_resampler_config c = config(44100, 48000, 180);
  EXPECT_EQ(resampler_init(nullptr, &c), RESAMPLER_ERR_MISSING);
  EXPECT_EQ(resampler_init(&r, nullptr), RESAMPLER_ERR_MISSING);
  resampler_free(nullptr);
}

// Nothing is heard until target_ms is buffered; then the input sounds.
TEST(audio_resampler, silent_until_the_target_is_buffered) {
  for (double out : {22050.0, 44100.0, 48000.0}) {
    rs s(config(44100, out, 50));
    const std::vector<i16> in = constant(441, 12000, -9000);  // 10 ms
    std::vector<i16> pulled(2 * 256);
    bool sounded = false;
    for (int step = 0; step < 12; ++step) {
      const double before = resampler_buffered_ms(&s.r);
      resampler_pull(&s.r, pulled.data(), 256);
      bool zero = true;
      for (i16 v : pulled) zero &= v == 0;
      if (before < 50.0) {
        EXPECT_TRUE(zero) << out << " step " << step << " at " << before << " ms";
      }
      sounded |= !zero;
      resampler_push(&s.r, in.data(), 441);
    }
    EXPECT_TRUE(sounded) << out;
  }
}

// Equal rates, a steady producer and a fill within 1 ms of the target:
// the correction stays 0 and the step exactly 1, so every output frame is
// the filter's phase 0 at a whole input frame.
TEST(audio_resampler, equal_rates_step_exactly_one) {
  rs s(config(44100, 44100, 180));
  // 180 ms past the first read position: primed at the first pull.
  const std::vector<i16> fill = constant(7953, 1000, -1000);
  resampler_push(&s.r, fill.data(), 7953);
  std::vector<i16> pulled(2 * 441);
  for (int i = 0; i < 200; ++i) {
    resampler_pull(&s.r, pulled.data(), 441);
    ASSERT_EQ(s.r.applied_correction, 0.0) << i;
    ASSERT_EQ(s.r.step, 1.0) << i;
    ASSERT_EQ(s.r.read_pos, std::floor(s.r.read_pos)) << i;
    resampler_push(&s.r, fill.data(), 441);
  }
  EXPECT_EQ(s.r.stats.underrun_frames, 0u);
  EXPECT_EQ(s.r.stats.overflow_frames, 0u);
  EXPECT_EQ(pulled[0], 1000);  // unit DC gain
  EXPECT_EQ(pulled[1], -1000);
}

// Far above the target the correction climbs at most 0.0075 per second of
// pulled audio and stops at 0.005; far below it falls the same way to
// -0.005.
TEST(audio_resampler, correction_is_slew_limited_and_capped) {
  const struct {
    i32 start_frames;  // buffered before the first pull
    i32 refill;        // pushed after each 10 ms pull
    double final;
  } rows[] = {{12000, 441, 0.005}, {4851, 220, -0.005}};
  for (const auto& row : rows) {
    rs s(config(44100, 48000, 100));
    const std::vector<i16> in = constant(row.start_frames, 500, 500);
    resampler_push(&s.r, in.data(), row.start_frames);
    std::vector<i16> pulled(2 * 480);
    double last = 0.0;
    for (int i = 0; i < 400; ++i) {  // 4 s of 10 ms pulls
      resampler_pull(&s.r, pulled.data(), 480);
      const double c = s.r.stats.correction;
      ASSERT_LE(std::fabs(c - last), 0.0075 * 0.010 + 1e-15) << i;
      ASSERT_LE(std::fabs(c), 0.005) << i;
      if (row.final > 0 && i == 49) {
        EXPECT_NEAR(c, 50 * 0.0075 * 0.010, 1e-12);  // the full slew
      }
      last = c;
      resampler_push(&s.r, in.data(), row.refill);
    }
    EXPECT_EQ(last, row.final);
    EXPECT_EQ(s.r.step, (1.0 + row.final) * 44100.0 / 48000.0);
  }
}

// More than ring_frames - 1 frames pushed without a pull: the newest stay,
// the rest are counted as overflow.
TEST(audio_resampler, overflow_keeps_the_newest_frames) {
  rs s(config(44100, 44100, 180));
  const i64 ring = s.r.ring_frames;
  std::vector<i16> in(static_cast<size_t>(ring + 14 + 100) * 2);
  for (size_t i = 0; i < in.size() / 2; ++i) in[2 * i] = in[2 * i + 1] = static_cast<i16>(i & 0x3FFF);
  resampler_push(&s.r, in.data(), static_cast<i32>(in.size() / 2));
  EXPECT_EQ(s.r.stats.overflow_frames, 100u);
  EXPECT_EQ(static_cast<double>(s.r.write_pos) - s.r.read_pos, static_cast<double>(ring - 1));
  EXPECT_EQ(s.r.stats.frames_pushed, static_cast<u64>(ring + 114));
}

// Input running out after priming: the last sample is held while the gain
// falls to 0 within 3 ms, each frame without input counts one underrun,
// and the read position stays (no input is skipped).
TEST(audio_resampler, underrun_fades_out_and_counts) {
  rs s(config(44100, 44100, 30));
  const std::vector<i16> in = constant(1400, 16384, -16384);
  resampler_push(&s.r, in.data(), 1400);
  std::vector<i16> pulled(2 * 2000);
  resampler_pull(&s.r, pulled.data(), 1000);  // fades in over 3 ms, then plays
  EXPECT_EQ(pulled[2 * 999], 16384);
  const i64 left = static_cast<i64>(s.r.write_pos) - static_cast<i64>(std::floor(s.r.read_pos)) - 16;
  ASSERT_GT(left, 0);
  resampler_pull(&s.r, pulled.data(), 2000);
  const double parked = s.r.read_pos;
  EXPECT_EQ(s.r.stats.underrun_frames, static_cast<u64>(2000 - left));
  // The held sample decays to 0 within 0.003 x 44,100 = 132.3 frames.
  i32 zero_at = -1;
  for (i32 i = static_cast<i32>(left); i < 2000; ++i) {
    EXPECT_LE(pulled[2 * i], i == left ? 16384 : pulled[2 * (i - 1)]) << i;
    if (pulled[2 * i] == 0 && zero_at < 0) zero_at = i;
  }
  EXPECT_GE(zero_at - left, 132);
  EXPECT_LE(zero_at - left, 133);
  resampler_pull(&s.r, pulled.data(), 100);
  EXPECT_EQ(s.r.read_pos, parked);
  // New input: playing resumes at once (priming happens once) with a ramp.
  resampler_push(&s.r, in.data(), 100);
  resampler_pull(&s.r, pulled.data(), 50);
  EXPECT_GT(s.r.read_pos, parked);
  EXPECT_GT(pulled[2 * 49], pulled[0]);
}

TEST(audio_resampler, mono_reads_and_writes_one_sample_a_frame) {
  rs s(config(44100, 44100, 30, 1));
  std::vector<i16> in(2000, 7000);
  resampler_push(&s.r, in.data(), 2000);
  std::vector<i16> out(1001, 123);
  resampler_pull(&s.r, out.data(), 1000);
  EXPECT_EQ(out[999], 7000);
  EXPECT_EQ(out[1000], 123);  // nothing written past the frames asked for
  EXPECT_EQ(s.r.last_right, 0.0f);
  audio_resampler_stats st{};
  resampler_stats_get(&s.r, &st);
  EXPECT_EQ(st.frames_pulled, 1000u);
  EXPECT_EQ(st.frames_pushed, 2000u);
}

// The signal table: silence, a 1 kHz sine and a step, stereo (and a mono
// sine), 10 ms pushes and pulls over a 30 ms target from 40 ms buffered.
std::vector<i16> signal(const std::string& kind, i32 frames, i32 channels) {
  std::vector<i16> v(static_cast<size_t>(frames) * channels, 0);
  for (i32 i = 0; i < frames; ++i)
    for (i32 c = 0; c < channels; ++c) {
      double x = 0;
      if (kind == "sine") x = 12000.0 * std::sin(2 * M_PI * 1000.0 * i / 44100.0 + c);
      if (kind == "step") x = i < frames / 3 ? 0 : (c == 0 ? 20000 : -20000);
      v[static_cast<size_t>(i) * channels + c] = static_cast<i16>(std::lrint(x));
    }
  return v;
}

TEST(audio_resampler, agrees_with_the_model) {
  tw_test::scratch_dir dir("resampler_model");
  ASSERT_FALSE(dir.path().empty());
  struct row {
    i32 out_rate;
    const char* kind;
    i32 channels;
  };
  std::vector<row> rows;
  for (i32 rate : {22050, 44100, 48000, 96000})
    for (const char* kind : {"silence", "sine", "step"}) rows.push_back({rate, kind, 2});
  rows.push_back({48000, "sine", 1});
  for (const row& r : rows) {
    const std::string tag = std::to_string(r.out_rate) + r.kind + std::to_string(r.channels);
    const i32 iterations = 14;
    std::vector<i32> journal = {1764};
    for (i32 i = 0; i < iterations; ++i) {
      journal.push_back(-(r.out_rate / 100));
      journal.push_back(441);
    }
    const i32 frames = 1764 + 441 * iterations;
    const std::vector<i16> in = signal(r.kind, frames, r.channels);
    const std::string in_path = (dir.path() / (tag + ".in")).string();
    const std::string sched_path = (dir.path() / (tag + ".txt")).string();
    const std::string out_path = (dir.path() / (tag + ".out")).string();
    {
      std::ofstream f(in_path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * 2));
      std::ofstream s(sched_path);
      for (i32 e : journal) s << e << "\n";
    }
    const std::string cmd = "python3 " TW_SOURCE_DIR "/tests/frontend/resampler_model.py " +
                            std::to_string(r.channels) + " 44100 " + std::to_string(r.out_rate) +
                            " 30 " + in_path + " " + sched_path + " " + out_path;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<i16> model = tw_test::read_s16(out_path);

    rs s(config(44100, r.out_rate, 30, r.channels));
    std::vector<i16> got;
    size_t pos = 0;
    for (i32 e : journal) {
      if (e > 0) {
        resampler_push(&s.r, in.data() + pos * r.channels, e);
        pos += static_cast<size_t>(e);
      } else {
        const size_t at = got.size();
        got.resize(at + static_cast<size_t>(-e) * r.channels);
        resampler_pull(&s.r, got.data() + at, -e);
      }
    }
    ASSERT_EQ(got.size(), model.size()) << tag;
    size_t differ = 0, first = got.size();
    bool loud = false;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != model[i] && differ++ == 0) first = i;
      loud |= std::abs(got[i]) > 1000;
    }
    EXPECT_EQ(differ, 0u) << tag << ": first at sample " << first << " (" << got[first] << " vs "
                          << model[first] << ")";
    EXPECT_EQ(loud, std::string(r.kind) != "silence") << tag;
    // The fill level sat above the target, so the controller moved the ratio.
    EXPECT_GT(s.r.stats.correction, 0.0) << tag;
  }
}

}  // namespace
