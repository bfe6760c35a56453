// The host audio resampler's cost: ten emulated seconds of stereo at
// 44,100 Hz converted to 48,000 Hz in the pump's and the device's chunk
// sizes (735-frame pushes, 1,024-frame pulls), as a ratio to real time on
// one core.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "frontend/audio_resampler.h"

int main() {
  audio_resampler_config c;
  resampler_config_defaults(&c);
  c.in_rate_hz = 44100.0;
  c.out_rate_hz = 48000.0;
  audio_resampler r{};
  if (resampler_init(&r, &c) != RESAMPLER_OK) return 1;
  constexpr int k_seconds = 10;
  std::vector<i16> in(735 * 2);
  for (int i = 0; i < 735; ++i)
    in[2 * i] = in[2 * i + 1] = static_cast<i16>(std::lrint(12000.0 * std::sin(i * 0.0712)));
  std::vector<i16> out(1024 * 2);
  long long sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  long long pushed = 0, pulled = 0;
  while (pushed < 44100LL * k_seconds) {
    resampler_push(&r, in.data(), 735);
    pushed += 735;
    while (pulled * 44100 < pushed * 48000 - 1024LL * 44100) {
      resampler_pull(&r, out.data(), 1024);
      pulled += 1024;
      sum += out[100];
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  resampler_free(&r);
  std::printf("[BENCH] resampler 44100->48000: %d emulated s in %.4f s: %.0fx real time (%lld)\n",
              k_seconds, wall, k_seconds / wall, sum & 1);
  return 0;
}
