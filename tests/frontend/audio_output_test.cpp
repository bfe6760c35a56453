// The audio pump and the host audio stream: the pump's edge cases on the
// SPU's output ring, the switches, the line of a run without a sound
// device, and both output modes through SDL's "disk" audio driver (SDL's
// audio thread pulls while the pump pushes).
#include "frontend/audio_output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "frontend/audio_resampler.h"
#include "platform/host_sdl.h"
#include "state/ui_services.h"
#include "tests/support/audio_replay.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<spu_frame> numbered(u32 n, i32 first = 0) {
  std::vector<spu_frame> v(n);
  for (u32 i = 0; i < n; ++i) {
    v[i].left = static_cast<i16>(first + static_cast<i32>(i));
    v[i].right = static_cast<i16>(-(first + static_cast<i32>(i)));
  }
  return v;
}

void ring_fill(const std::vector<spu_frame>& v) {
  spu_out_ring_push(v.data(), static_cast<u32>(v.size()));
}

struct pump_fixture : ::testing::Test {
  void SetUp() override {
    spu_out_ring_reset();
    audio_pump_mode = 0;
    audio_fade_in_frames = 0;
    audio_flush_pending = false;
    audio_output_clear();
  }
};

TEST_F(pump_fixture, five_thousand_waiting_give_the_newest_2048) {
  ring_fill(numbered(5000));
  audio_pump();
  const std::vector<spu_frame>& got = audio_output_frames();
  ASSERT_EQ(got.size(), 2048u);
  EXPECT_EQ(got.front().left, 2952);
  EXPECT_EQ(got.back().left, 4999);
  EXPECT_EQ(spu_out_ring_count(), 0u);
}

TEST_F(pump_fixture, drain_mode_counts_what_it_takes) {
  const u64 before = audio_drained_frames_get();
  ring_fill(numbered(5000));
  audio_pump(true);
  EXPECT_EQ(audio_drained_frames_get() - before, 5000u);  // 2,952 dropped and 2,048 taken
  ring_fill(numbered(700));
  audio_pump_mode = 2;
  vblank_audio_hook();
  EXPECT_EQ(audio_drained_frames_get() - before, 5700u);
  EXPECT_EQ(spu_out_ring_count(), 0u);
}

TEST_F(pump_fixture, hold_mode_leaves_the_ring_and_mutes) {
  ring_fill(numbered(700));
  EXPECT_EQ(audio_mute_query(0, 0, 0), 0);
  audio_pump_mode = 1;
  vblank_audio_hook();
  EXPECT_EQ(spu_out_ring_count(), 700u);
  EXPECT_EQ(audio_mute_query(0, 0, 0), 1);
  audio_pump_mode = 0;
}

TEST_F(pump_fixture, a_flush_empties_the_ring_and_outputs_nothing) {
  ring_fill(numbered(900));
  audio_flush_pending = true;
  audio_underrun_baseline_reset = false;
  audio_pump();
  EXPECT_EQ(spu_out_ring_count(), 0u);
  EXPECT_TRUE(audio_output_frames().empty());
  EXPECT_FALSE(audio_flush_pending);
  EXPECT_TRUE(audio_underrun_baseline_reset);
  audio_underrun_baseline_reset = false;
}

// Output resuming with a 1,764-frame fade-in and pumps of 735 frames.
TEST(audio_pump_shape, fade_in_over_three_pumps) {
  i32 fade = AUDIO_FADE_IN_FRAMES;
  const struct {
    u32 pump, frame;
    i16 value;  // of a 10,000 sample
  } rows[] = {{0, 0, 0},       {0, 1, 5},         {0, 441, 2500},    {0, 734, 4160},
              {1, 0, 4166},    {1, 147, 5000},    {1, 734, 8327},    {2, 0, 8333},
              {2, 293, 9994},  {2, 294, 10000},   {2, 734, 10000}};
  std::vector<spu_frame> pumps[3];
  const i32 fade_after[3] = {1029, 294, 0};
  for (u32 p = 0; p < 3; ++p) {
    pumps[p].assign(735, spu_frame{10000, -10000});
    audio_pump_shape(pumps[p].data(), 735, &fade, 100);
    EXPECT_EQ(fade, fade_after[p]);
  }
  for (const auto& r : rows) {
    EXPECT_EQ(pumps[r.pump][r.frame].left, r.value) << r.pump << ":" << r.frame;
    EXPECT_EQ(pumps[r.pump][r.frame].right, -r.value) << r.pump << ":" << r.frame;
  }
  // Frame i of pump p has gain (735 p + i) / 1,764 until full.
  for (u32 p = 0; p < 3; ++p)
    for (u32 i = 0; i < 735; ++i) {
      const double want = std::min(1.0, (735.0 * p + i) / 1764.0) * 10000.0;
      EXPECT_NEAR(pumps[p][i].left, want, 1.0) << p << ":" << i;
    }
}

TEST(audio_pump_shape, master_volume) {
  const struct {
    i32 volume;
    i16 in, out;
  } rows[] = {{100, -3, -3},      {100, -32768, -32768}, {100, 32767, 32767}, {150, 1234, 1234},
              {50, -3, -1},       {50, 3, 1},            {50, -32768, -16384}, {50, 32767, 16383},
              {0, -32768, 0},     {0, 32767, 0},         {33, 100, 33},       {-5, 1000, 0}};
  for (const auto& r : rows) {
    spu_frame f{r.in, r.in};
    i32 fade = 0;
    audio_pump_shape(&f, 1, &fade, r.volume);
    EXPECT_EQ(f.left, r.out) << r.volume << " " << r.in;
    EXPECT_EQ(f.right, r.out) << r.volume << " " << r.in;
  }
  EXPECT_EQ(master_volume_get(), 100);
}

// Runs one of the DISABLED_ tests below in a fresh process (the legacy
// switch is read once per process) with extra environment: its exit status
// and its standard error.
std::pair<int, std::string> in_child(const std::string& test,
                                     const std::vector<std::pair<std::string, std::string>>& env,
                                     bool with_report = false) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    // The child's own test report joins its stderr where the caller wants
    // to see why it failed.
    dup2(with_report ? fds[1] : open("/dev/null", O_WRONLY), 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const std::string filter = "--gtest_filter=audio_output_child.DISABLED_" + test;
    execl("/proc/self/exe", "test", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(audio_output_child, DISABLED_legacy_switch) {
  const bool want = std::getenv("TW_WANT_LEGACY")[0] == '1';
  EXPECT_EQ(audio_legacy_enabled(), want);
  setenv("TARNWICK_AUDIO_LEGACY", want ? "0" : "1", 1);
  EXPECT_EQ(audio_legacy_enabled(), want);  // read once
}

TEST(audio_output_child, DISABLED_no_device) {
  const u32 dev = audio_output_open(44100, 180, true, stderr);
  if (dev != 0) std::_Exit(3);  // this machine has a device
  std::vector<spu_frame> v(3000);
  spu_out_ring_push(v.data(), 3000);
  audio_pump();
  EXPECT_EQ(spu_out_ring_count(), 0u);
}

TEST(audio_output, the_legacy_switch) {
  const struct {
    const char* value;  // null: unset
    int legacy;
  } rows[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0yes", 0}, {"1", 1}, {"yes", 1}, {"off", 1}};
  for (const auto& r : rows) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"TW_WANT_LEGACY", r.legacy ? "1" : "0"}};
    if (r.value != nullptr) env.push_back({"TARNWICK_AUDIO_LEGACY", r.value});
    if (r.value == nullptr) unsetenv("TARNWICK_AUDIO_LEGACY");
    auto [code, err] = in_child("legacy_switch", env);
    EXPECT_EQ(code, 0) << (r.value ? r.value : "(unset)") << ": " << err;
  }
}

// Without a sound device the run says so in one line of its own (none of
// the audio library's) and goes on: the pumps still drain the ring.
TEST(audio_output, no_device_is_one_line_and_the_run_goes_on) {
  for (const char* driver : {"alsa", "no-such-driver"}) {
    auto [code, err] = in_child("no_device", {{"SDL_AUDIODRIVER", driver}});
    if (code == 3) {
      GTEST_SKIP() << "an audio device opened through " << driver << " on this machine";
    }
    EXPECT_EQ(code, 0) << driver;
    EXPECT_EQ(err.rfind("tarnwick: no audio device could be opened (", 0), 0u) << driver << ": " << err;
    EXPECT_NE(err.find("); running without sound\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  }
}

// A sine pushed through the ring and pumped while SDL's disk driver pulls:
// the file holds the device's silence before start, then exactly what a
// resampler given the same pushes and pulls in the same order makes.
void bridge_run(i32 rate, const std::string& file) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  spu_out_ring_reset();
  audio_output_journal_start(1u << 16);
  const u32 dev = audio_output_open(rate, 60, true, stderr);
  ASSERT_NE(dev, 0u) << host_sdl_error();
  audio_output_clear();
  std::vector<spu_frame> chunk(735);
  for (u32 pump = 0; pump < 90; ++pump) {  // 1.5 s
    for (u32 i = 0; i < 735; ++i) {
      const double t = (pump * 735.0 + i) / 44100.0;
      chunk[i].left = static_cast<i16>(std::lrint(9000.0 * std::sin(2 * M_PI * 440.0 * t)));
      chunk[i].right = static_cast<i16>(std::lrint(7000.0 * std::sin(2 * M_PI * 660.0 * t)));
    }
    spu_out_ring_push(chunk.data(), 735);
    audio_pump();
    // Paced by the clock alone, so that the pump's lock is the only order
    // between this thread and SDL's (a missing lock shows under
    // ThreadSanitizer): about real time.
    std::this_thread::sleep_for(std::chrono::microseconds(16500));
  }
  double fill = 0, target = 0, correction = 0;
  u64 underruns = 0, overflows = 0;
  bool legacy = true;
  i32 stream_rate = 0;
  ASSERT_EQ(audio_out_stats_get(&fill, &target, &underruns, &overflows, &correction, &legacy,
                                &stream_rate),
            1);
  EXPECT_FALSE(legacy);
  EXPECT_EQ(stream_rate, rate);
  EXPECT_EQ(target, 60.0);
  audio_resampler_config config{};
  ASSERT_TRUE(audio_output_resampler_config(&config));
  audio_output_shutdown();
  bool complete = false;
  const std::vector<i32> journal = audio_output_journal(&complete);
  ASSERT_TRUE(complete);
  const std::vector<i16> want = tw_test::audio_replay(config, journal, audio_output_frames());
  const std::vector<i16> file_samples = tw_test::read_s16(file);
  ASSERT_GE(file_samples.size(), want.size());
  const size_t prefix = file_samples.size() - want.size();
  for (size_t i = 0; i < prefix; ++i) ASSERT_EQ(file_samples[i], 0) << i;
  size_t differ = 0;
  for (size_t i = 0; i < want.size(); ++i) differ += file_samples[prefix + i] != want[i];
  EXPECT_EQ(differ, 0u);
  i32 peak = 0;
  for (i16 s : want) peak = std::max(peak, std::abs(static_cast<i32>(s)));
  EXPECT_GT(peak, 8000);  // the sine was heard
  EXPECT_EQ(audio_output_frames().size(), 90u * 735u);
  host_sdl_quit();
}

TEST(audio_output, bridge_pull_through_the_disk_driver) {
  tw_test::scratch_dir dir("audio_bridge");
  ASSERT_FALSE(dir.path().empty());
  for (i32 rate : {44100, 48000}) bridge_run(rate, (dir.path() / ("out" + std::to_string(rate))).string());
}

TEST(audio_output_child, DISABLED_legacy_push) {
  ASSERT_NE(audio_output_open(44100, 180, true, stderr), 0u);
  audio_output_clear();
  for (i32 pump = 0; pump < 20; ++pump) {
    const std::vector<spu_frame> v = numbered(500, 1 + pump * 500);
    spu_out_ring_push(v.data(), 500);
    audio_pump();
    // Stay below the 200 ms at which a pump drops its frames.
    double queued = 0;
    for (;;) {  // however long a busy machine keeps the device from taking it
      audio_out_stats_get(&queued, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (queued < 100) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  double fill = 1;
  while (fill > 0) {  // drained, however long a busy machine makes that take
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    audio_out_stats_get(&fill, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  audio_output_shutdown();
  EXPECT_EQ(audio_output_frames().size(), 10000u);
}

// Legacy-push queues the pumped frames unconverted: they reach the file
// in order, one after the other. Where the queue ran dry between two pumps
// (a loaded machine can hold the pumping thread back longer than the queue
// lasts) the device plays silence; the numbered frames are never zero, so
// those frames are left out of the comparison.
TEST(audio_output, legacy_push_through_the_disk_driver) {
  tw_test::scratch_dir dir("audio_legacy");
  ASSERT_FALSE(dir.path().empty());
  const std::string file = (dir.path() / "out").string();
  auto [code, err] = in_child("legacy_push", {{"TARNWICK_AUDIO_LEGACY", "1"},
                                              {"SDL_AUDIODRIVER", "disk"},
                                              {"SDL_DISKAUDIOFILE", file}},
                                     true);
  ASSERT_EQ(code, 0) << err;
  const std::vector<i16> s = tw_test::read_s16(file);
  std::vector<std::pair<i16, i16>> heard;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    if (s[i] != 0 || s[i + 1] != 0) heard.emplace_back(s[i], s[i + 1]);
  }
  ASSERT_EQ(heard.size(), 10000u);
  for (i32 i = 0; i < 10000; ++i) {
    ASSERT_EQ(heard[i].first, static_cast<i16>(1 + i)) << i;
    ASSERT_EQ(heard[i].second, static_cast<i16>(-(1 + i))) << i;
  }
}

}  // namespace
