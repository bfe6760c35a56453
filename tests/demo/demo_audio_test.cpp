// The demo's sound reaching an audio device: the demo runs on the test
// harness (interpreted, no window) with the host audio output open on SDL's
// "disk" driver, paced by the device's pulls. What the device wrote must be,
// sample for sample, what the resampler makes of the SPU's output (the
// approved golden) given the pushes and pulls of the run; its length must
// follow the rate ratio and the demo's tone keep its pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <thread>

#include "demo_run.h"
#include "frontend/audio_output.h"
#include "frontend/audio_resampler.h"
#include "platform/host_sdl.h"
#include "tests/support/audio_replay.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string k_disc = TW_DEMO_DISC_DIR "/demo.cue";

std::string golden_spu() {
  std::ifstream in(TW_DEMO_GOLDENS);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("spu ", 0) == 0) return line.substr(4);
  return {};
}

// The producer waits while more than the target (plus one pump) is
// buffered, as a paced run would.
void pace() {
  for (;;) {  // the device takes it, however long a busy machine makes that take
    if (audio_output_fill_ms() < 190.0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

struct audio_run {
  demo_run::result run;
  std::vector<spu_frame> pushed;  // the frames the pumps took
  std::vector<i16> expected;      // the replay of the run's pushes and pulls
  std::vector<i16> written;       // what the device wrote, silence before start dropped
  std::vector<double> positions;  // the input frame each written frame was read at
  u64 overflows = 0;
  u64 underruns = 0;              // output frames made without input (a slow producer)
};

audio_run run_with_device(i32 rate) {
  audio_run a;
  tw_test::scratch_dir dir("demo_audio");
  const std::string file = (dir.path() / "stream.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  audio_output_journal_start(1u << 16);
  if (audio_output_open(rate, 180, true, stderr) == 0) {
    ADD_FAILURE() << "the disk driver did not open: " << host_sdl_error();
    return a;
  }
  demo_run::g_after_pump = pace;
  tw_test::scratch_dir cards("demo_audio_cards");
  a.run = demo_run::run(TW_DEMO_EXE, nullptr, cards.path(), k_disc);
  demo_run::g_after_pump = nullptr;
  double fill = 0;
  audio_out_stats_get(&fill, nullptr, nullptr, &a.overflows, nullptr, nullptr, nullptr);
  audio_resampler_config config{};
  EXPECT_TRUE(audio_output_resampler_config(&config));
  audio_output_shutdown();
  host_sdl_quit();
  bool complete = false;
  const std::vector<i32> journal = audio_output_journal(&complete);
  EXPECT_TRUE(complete);
  a.pushed = audio_output_frames();
  audio_resampler_stats stats{};
  a.expected = tw_test::audio_replay(config, journal, a.pushed, &a.positions, &stats);
  a.underruns = stats.underrun_frames;
  std::vector<i16> file_samples = tw_test::read_s16(file);
  if (file_samples.size() < a.expected.size()) {
    ADD_FAILURE() << "the device wrote " << file_samples.size() << " samples, the pulls made "
                  << a.expected.size();
    return a;
  }
  const size_t prefix = file_samples.size() - a.expected.size();
  for (size_t i = 0; i < prefix; ++i)
    if (file_samples[i] != 0) {
      ADD_FAILURE() << "sound before the device started, at sample " << i;
      break;
    }
  a.written.assign(file_samples.begin() + static_cast<std::ptrdiff_t>(prefix), file_samples.end());
  return a;
}

// The strongest frequency (in half hertz steps, 50..2,000 Hz) of the left
// channel of `count` frames from `first`: a Hann window (so that a tone
// between steps loses little) and the Goertzel recurrence.
double peak_hz(const i16* stereo, size_t first, size_t count, double rate) {
  std::vector<double> x(count);
  for (size_t i = 0; i < count; ++i)
    x[i] = stereo[2 * (first + i)] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / (count - 1)));
  double best = 0, best_power = -1;
  for (double f = 50; f <= 2000; f += 0.5) {
    const double w = 2.0 * std::cos(2.0 * M_PI * f / rate);
    double s1 = 0, s2 = 0;
    for (double v : x) {
      const double s0 = v + w * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - w * s1 * s2;
    if (power > best_power) {
      best_power = power;
      best = f;
    }
  }
  return best;
}

TEST(demo_audio, the_device_gets_the_spu_output_through_the_resampler) {
  for (i32 rate : {44100, 48000}) {
    audio_run a = run_with_device(rate);
    ASSERT_TRUE(a.run.finished) << rate;
    // The SPU made exactly the approved sound, and all of it reached the
    // resampler.
    EXPECT_EQ(a.run.spu_sha, golden_spu()) << rate;
    EXPECT_EQ(a.pushed.size(), a.run.spu_frames) << rate;
    EXPECT_EQ(a.overflows, 0u) << rate;
    ASSERT_EQ(a.written.size(), a.expected.size()) << rate;
    size_t differ = 0, first = a.written.size();
    for (size_t i = 0; i < a.written.size(); ++i)
      if (a.written[i] != a.expected[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << rate << ": first at sample " << first;

    // Length: the frames read from input (not the silence before priming
    // nor the frames of an underrun, when the run fell behind the device)
    // follow the rate ratio within what the ring holds (280 ms) and what
    // the ratio correction (at most 0.5 %) moves.
    const double frames_read = static_cast<double>(
        std::count_if(a.positions.begin(), a.positions.end(), [](double p) { return p >= 0; }));
    const double want = a.pushed.size() * rate / 44100.0;
    EXPECT_LE(std::fabs(frames_read - want), 0.280 * rate + 0.005 * want)
        << rate << ": " << frames_read << " vs " << want;

    // Pitch: the strongest tone of one second of the SPU's output, two
    // seconds after its sound starts, and of the second of written frames
    // read from there on.
    size_t spu_at = 0;
    while (spu_at < a.pushed.size() && a.pushed[spu_at].left == 0) ++spu_at;
    spu_at += 2 * 44100;
    ASSERT_LE(spu_at + 44100, a.pushed.size());
    // The frames read from there on, those made without input (the run fell
    // behind the device) left out.
    size_t out_at = 0;
    while (out_at < a.positions.size() && a.positions[out_at] < static_cast<double>(spu_at)) ++out_at;
    std::vector<i16> read;
    for (size_t k = out_at; k < a.positions.size() && read.size() < 2 * static_cast<size_t>(rate); ++k)
      if (a.positions[k] >= 0) read.insert(read.end(), {a.written[2 * k], a.written[2 * k + 1]});
    ASSERT_EQ(read.size(), 2 * static_cast<size_t>(rate));
    const double tone = peak_hz(reinterpret_cast<const i16*>(a.pushed.data()), spu_at, 44100, 44100);
    const double heard = peak_hz(read.data(), 0, static_cast<size_t>(rate), rate);
    std::printf("rate %d: %zu frames written (%llu without input) for %zu SPU frames; tone %.1f Hz, "
                "heard %.1f Hz\n",
                rate, a.written.size() / 2, static_cast<unsigned long long>(a.underruns),
                a.pushed.size(), tone, heard);
    // The ratio correction moves the pitch by at most its limit, 0.5 %
    // (and each measure is within a step of the peak).
    EXPECT_LE(std::fabs(heard - tone), tone * 0.005 + 1.0) << rate;
  }
}

}  // namespace
