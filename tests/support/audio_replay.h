// Replays the host audio output's push/pull journal through a fresh
// resampler: what the audio device must have received, frame for frame,
// from the frames the pumps took.
#pragma once

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/spu.h"
#include "frontend/audio_resampler.h"

namespace tw_test {

// The pulls of `journal` (in order) made from `pushed` by a resampler of
// `config`, as interleaved stereo s16; empty when the journal pushes more
// frames than `pushed` holds. `positions` (optional) receives the input
// frame each output frame was read at (-1 for a frame made without input:
// before priming or in an underrun), `stats`
// (optional) the resampler's statistics at the end.
inline std::vector<i16> audio_replay(const audio_resampler_config& config,
                                     const std::vector<i32>& journal,
                                     const std::vector<spu_frame>& pushed,
                                     std::vector<double>* positions = nullptr,
                                     audio_resampler_stats* stats = nullptr) {
  audio_resampler r;
  std::vector<i16> out;
  if (resampler_init(&r, &config) != RESAMPLER_OK) return out;
  size_t pos = 0;
  for (i32 e : journal) {
    if (e > 0) {
      if (pos + static_cast<size_t>(e) > pushed.size()) {
        out.clear();
        break;
      }
      resampler_push(&r, reinterpret_cast<const i16*>(pushed.data() + pos), e);
      pos += static_cast<size_t>(e);
    } else {
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(-e) * 2);
      const double from = r.read_pos;
      resampler_pull(&r, out.data() + at, -e);
      if (positions != nullptr) {
        // The step is fixed within a pull and the read position stops for
        // good at the first frame without input.
        const i64 read = std::llround((r.read_pos - from) / r.step);
        for (i32 j = 0; j < -e; ++j)
          positions->push_back(j < read ? from - (r.half_taps - 1) + j * r.step : -1.0);
      }
    }
  }
  if (stats != nullptr) resampler_stats_get(&r, stats);
  resampler_free(&r);
  return out;
}

// The s16 samples of a raw little-endian file.
inline std::vector<i16> read_s16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<i16> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<i16>(static_cast<u8>(bytes[2 * i]) | static_cast<u8>(bytes[2 * i + 1]) << 8);
  return s;
}

}  // namespace tw_test
