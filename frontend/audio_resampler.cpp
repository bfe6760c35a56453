/*
 * Keeps a float ring addressed by two running positions: resampler_push writes whole frames at
 * write_pos, and resampler_pull filters around the fractional read_pos and advances it by step.
 * Each pull first runs control, which turns the fill level into a slightly larger or smaller step,
 * so that the two sides' clocks stay matched. The fraction of read_pos picks a filter row that
 * build_bank computed at init. Push and pull do not test the buffers, so resampler_init must have
 * succeeded first.
 */
#include "frontend/audio_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

static constexpr double k_pi = 3.14159265358979323846;

void resampler_config_defaults(audio_resampler_config* c) {
  if (c == nullptr) return;
  c->channels = 2;
  c->in_rate_hz = 48000.0;
  c->out_rate_hz = 48000.0;
  c->taps = 32;
  c->phases = 32;
  c->target_ms = 180.0;
  c->max_ms = 280.0;
  c->kp = 0.02;
  c->ki = 0.0;
  c->max_correction = 0.005;
  c->smoothing_ms = 75.0;
  c->slew_pct_per_s = 0.75;
  c->deadband_ms = 1.0;
  c->reserved_a = 12.0;
  c->reserved_b = 235.0;
}

// Blackman-windowed sinc, one row per fractional phase, each row scaled to
// unit gain at DC.
static void build_bank(audio_resampler* r) {
  const audio_resampler_config& c = r->config;
  // The cutoff follows the lower of the two rates, so going down removes what the output cannot
  // carry: 44,100 to 22,050 Hz gives 0.46, while going up stays at 0.92.
  const double fc = c.out_rate_hz < c.in_rate_hz ? 0.92 * c.out_rate_hz / c.in_rate_hz : 0.92;
  for (i32 p = 0; p < c.phases; ++p) {
    float* row = r->filter_bank + static_cast<size_t>(p) * c.taps;
    double sum = 0.0;
    for (i32 j = 0; j < c.taps; ++j) {
      // Distance in input frames from tap j to the output position. With 32 taps and phase 0, tap
      // 15 has distance 0. The window in resampler_pull relies on this alignment, so both must
      // change together.
      const double d = j - r->half_taps + 1 - static_cast<double>(p) / c.phases;
      const double v = d / r->half_taps;
      double window = 0.0;
      if (std::fabs(v) < 1.0) {
        const double t = (v + 1.0) * k_pi;
        window = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
      }
      const double x = d * fc;
      const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(k_pi * x) / (k_pi * x);
      const double coeff = window * sinc * fc;
      row[j] = static_cast<float>(coeff);
      sum += coeff;
    }
    // Unscaled rows would differ slightly in their sums, and a constant input would ripple as the
    // phase moves.
    if (sum > 1e-12) {
      const float scale = static_cast<float>(1.0 / sum);
      for (i32 j = 0; j < c.taps; ++j) row[j] *= scale;
    }
  }
}

i32 resampler_init(audio_resampler* r, const audio_resampler_config* config) {
  if (r == nullptr || config == nullptr) return RESAMPLER_ERR_MISSING;
  const audio_resampler_config& c = *config;
  if (c.channels != 1 && c.channels != 2) return RESAMPLER_ERR_CHANNELS;
  if (c.taps < 4 || (c.taps & 1) != 0) return RESAMPLER_ERR_TAPS;
  if (c.phases < 16) return RESAMPLER_ERR_PHASES;
  // The negated form also refuses NaN, which fails every comparison.
  if (!(c.in_rate_hz > 0.0) || !(c.out_rate_hz > 0.0)) return RESAMPLER_ERR_RATE;
  // This clears the buffer pointers without freeing them, so a record that owns buffers must go
  // through resampler_free before another init.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->config = c;
  r->half_taps = c.taps / 2;
  r->filter_bank = new (std::nothrow) float[static_cast<size_t>(c.phases) * c.taps];
  if (r->filter_bank == nullptr) return RESAMPLER_ERR_BANK;
  build_bank(r);
  // The ring must hold more than the target, or priming could not be reached. At 44,100 Hz with 32
  // taps, target 180 and max 280 give 12,348 + 34 frames; target 500 outgrows max, and 540 ms are
  // used.
  r->ring_frames = static_cast<i64>(std::max(c.target_ms + 40.0, c.max_ms) * c.in_rate_hz / 1000.0) +
                   c.taps + 2;
  r->ring = new (std::nothrow) float[static_cast<size_t>(r->ring_frames) * c.channels]();
  if (r->ring == nullptr) {
    delete[] r->filter_bank;
    r->filter_bank = nullptr;
    return RESAMPLER_ERR_RING;
  }
  r->write_pos = 0;
  // Places the first window exactly on frames 0 to taps - 1; with 32 taps this is position 15.
  r->read_pos = r->half_taps - 1;
  r->step = c.in_rate_hz / c.out_rate_hz;
  r->gain = 0.0;
  r->primed = 0;
  r->smoothed_error = r->applied_correction = r->integrator = 0.0;
  return RESAMPLER_OK;
}

void resampler_free(audio_resampler* r) {
  if (r == nullptr) return;
  delete[] r->filter_bank;
  delete[] r->ring;
  r->filter_bank = nullptr;
  r->ring = nullptr;
}

double resampler_buffered_ms(const audio_resampler* r) {
  const double fill = std::max(0.0, static_cast<double>(r->write_pos) - r->read_pos);
  return fill * 1000.0 / r->config.in_rate_hz;
}

i32 resampler_push(audio_resampler* r, const i16* frames, i32 count) {
  const i32 ch = r->config.channels;
  const double full = static_cast<double>(r->ring_frames - 1);
  for (i32 i = 0; i < count; ++i) {
    // Advancing by exactly one drops the oldest frame but keeps the fraction, so the filter phase
    // does not jump.
    if (static_cast<double>(r->write_pos) - r->read_pos >= full) {
      r->read_pos += 1.0;
      r->stats.overflow_frames++;
    }
    float* slot = r->ring + static_cast<size_t>(r->write_pos % static_cast<u64>(r->ring_frames)) * ch;
    for (i32 k = 0; k < ch; ++k) slot[k] = static_cast<float>(frames[i * ch + k]) / 32768.0f;
    r->write_pos++;
  }
  r->stats.frames_pushed += static_cast<u64>(count);
  return count;
}

// Once per pull: the fill level steers the ratio correction, smoothed,
// limited and slew-limited.
static void control(audio_resampler* r, i32 count) {
  const audio_resampler_config& c = r->config;
  const double fill = resampler_buffered_ms(r);
  r->stats.buffered_ms = fill;
  // Priming latches: a later underrun does not wait for the target again, and output resumes as
  // soon as a full window is available.
  if (r->primed == 0 && fill >= c.target_ms) r->primed = 1;
  const double dt = std::clamp(count * 1000.0 / c.out_rate_hz, 0.1, 100.0);
  double e = 0.0;
  if (!(c.target_ms - c.deadband_ms < fill && fill < c.target_ms + c.deadband_ms))
    e = (fill - c.target_ms) / c.target_ms;
  // A fill of 198 ms against a target of 180 is an error of 0.1. A pull of 1,024 frames at 48,000
  // Hz lasts 21.3 ms, so with 75 ms smoothing about 0.022 of it arrives in the first step.
  r->smoothed_error += (e - r->smoothed_error) * dt / (c.smoothing_ms + dt);
  const double m = c.max_correction;
  const double u = c.kp * r->smoothed_error + r->integrator;
  // The integrator moves only while the output is within its limit or the error pulls it back;
  // otherwise it would wind up during a long deviation and overshoot afterwards.
  if ((u >= -m && u <= m) || (u > m && r->smoothed_error < 0.0) || (u < -m && r->smoothed_error > 0.0))
    r->integrator = std::clamp(r->integrator + c.ki * r->smoothed_error * dt / 1000.0, -m, m);
  const double wanted = std::clamp(u, -m, m);
  // At 0.75 % per second, a 21.3 ms pull may change the correction by about 0.00016, which keeps
  // pitch changes gradual. A positive correction enlarges step and drains a ring that is too full.
  const double limit = c.slew_pct_per_s / 100.0 * dt / 1000.0;
  r->applied_correction += std::clamp(wanted - r->applied_correction, -limit, limit);
  r->step = (1.0 + r->applied_correction) * c.in_rate_hz / c.out_rate_hz;
  r->stats.correction = r->applied_correction;
}

static inline i16 to_s16(float y, double gain) {
  // Clamped before the conversion, since full scale 1.0 gives 32,768, one more than an i16 holds.
  const double v = std::clamp(static_cast<double>(y) * gain * 32768.0, -32768.0, 32767.0);
  return static_cast<i16>(std::lrint(v));
}

i32 resampler_pull(audio_resampler* r, i16* out, i32 count) {
  control(r, count);
  const audio_resampler_config& c = r->config;
  const i32 ch = c.channels, taps = c.taps, half = r->half_taps;
  const i64 ring = r->ring_frames;
  // A full fade takes 3 ms, which is 144 output frames at 48,000 Hz.
  const double gain_step = 1.0 / (0.003 * c.out_rate_hz);
  for (i32 i = 0; i < count; ++i) {
    const i64 base = static_cast<i64>(std::floor(r->read_pos));
    // The window reaches half frames past base, so its last frame must already have been written.
    const bool have = base + half < static_cast<i64>(r->write_pos);
    if (r->primed != 0 && have && base - half >= -1) {
      // A fraction of 0.5 with 32 phases picks row 16. The upper bound guards against rounding up
      // to a row past the bank.
      const i32 phase = std::min(static_cast<i32>(c.phases * (r->read_pos - base)), c.phases - 1);
      const float* row = r->filter_bank + static_cast<size_t>(phase) * taps;
      // Frames base-half+1 .. base+half, in order; the window wraps at most once.
      const i64 first = (base - half + 1) % ring;
      const i32 before_wrap = static_cast<i32>(std::min<i64>(taps, ring - first));
      float y0 = 0.0f, y1 = 0.0f;
      const float* s = r->ring + first * ch;
      if (ch == 2) {
        for (i32 k = 0; k < before_wrap; ++k) {
          y0 += row[k] * s[2 * k];
          y1 += row[k] * s[2 * k + 1];
        }
        for (i32 k = before_wrap, w = 0; k < taps; ++k, w += 2) {
          y0 += row[k] * r->ring[w];
          y1 += row[k] * r->ring[w + 1];
        }
      } else {
        for (i32 k = 0; k < before_wrap; ++k) y0 += row[k] * s[k];
        for (i32 k = before_wrap, w = 0; k < taps; ++k, ++w) y0 += row[k] * r->ring[w];
      }
      r->last_left = y0;
      r->last_right = ch == 2 ? y1 : 0.0f;
      r->read_pos += r->step;
      r->gain = std::min(1.0, r->gain + gain_step);
    } else {
      // read_pos stays put and the last filtered sample is repeated at falling gain, which avoids
      // a click. Waiting for the first priming is not counted as an underrun.
      r->gain = std::max(0.0, r->gain - gain_step);
      if (r->primed != 0 && !have) r->stats.underrun_frames++;
    }
    out[i * ch] = to_s16(r->last_left, r->gain);
    if (ch == 2) out[i * ch + 1] = to_s16(r->last_right, r->gain);
  }
  r->stats.frames_pulled += static_cast<u64>(count);
  return count;
}

void resampler_stats_get(const audio_resampler* r, audio_resampler_stats* stats) {
  if (r != nullptr && stats != nullptr) *stats = r->stats;
}
