// The floating-point shadow mixer: while on, the sample engine records what
// every voice played each frame; after each chunk the voices are re-mixed in
// floating point with Catmull-Rom interpolation, and a monitor compares the
// slow level envelopes of the two mixes. Only while they agree does the
// shadow mix replace the canonical frames.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "devices/spu.h"
#include "platform/env_switches.h"

namespace {
constexpr u32 k_window = 1024;
constexpr u32 k_lags = 29;
// Must be at least the largest lag tried, (29 - 1) * 2 = 56, or side_corr would index before the
// start of the shadow window.
constexpr u32 k_lag_base = 56;

struct monitor {
  float follow[4];            // canon l, canon r, shadow l, shadow r
  float canon[k_window][2];
  float shadow[k_window][2];
  u32 fill;
  u32 decimate;
  float gain;
  int calibrated;
  float cal[3];
  u32 cal_count;              // samples taken
  int active;
  u32 good, bad;
  // Good windows in a row needed before the shadow mix takes over; it doubles with each fallback.
  u32 required;
  u64 degradations;
  float last_w, last_u;
  char pending[160];
};
}  // namespace

static int s_default = 0;
static int s_decision = -1;   // -1 = not taken
static std::unique_ptr<spu_shadow_frame[]> s_capture;
static u32 s_capture_count = 0;
static monitor s_mon;
static spu_shadow_status s_status;

// Zero would be wrong for two fields: a gain of 0 would silence the shadow mix, and required = 0
// would activate it on the first judged window, even a bad one.
static void monitor_clear() {
  std::memset(&s_mon, 0, sizeof s_mon);
  s_mon.gain = 1.0f;
  s_mon.required = 1;
}

void spu_shadow_set_default(int on) {
  s_default = on != 0;
  // Drops the cached decision, so the next query looks at the environment switch again; that
  // switch still wins over the default.
  s_decision = -1;
}

int spu_shadow_enabled() {
  if (s_decision < 0) {
    const char* e = env_switch_value("PSX_AUDIO_SHADOW");
    // Only the first character counts. The zero test is needed because strchr also finds the
    // terminating zero.
    if (e != nullptr) s_decision = e[0] != 0 && std::strchr("OTYoty1", e[0]) != nullptr;
    else s_decision = s_default;
  }
  return s_decision;
}

void spu_shadow_reset() {
  monitor_clear();
  std::memset(&s_status, 0, sizeof s_status);
  s_status.running = static_cast<u32>(spu_shadow_enabled());
  s_status.gain = 1.0f;
  s_capture_count = 0;
}

void spu_shadow_capture_begin() {
  // The buffer is allocated once and then reused. If that fails it stays null, capture_next
  // returns null, and spu_shadow_mix leaves the frames alone.
  if (!s_capture) s_capture.reset(new (std::nothrow) spu_shadow_frame[SPU_CHUNK_FRAMES]);
  s_capture_count = 0;
}

spu_shadow_frame* spu_shadow_capture_next() {
  // Null means there is no buffer or the chunk is full, so callers must check it. The limit also
  // keeps spu_shadow_mix within its own chunk-sized array.
  if (!s_capture || s_capture_count >= SPU_CHUNK_FRAMES) return nullptr;
  spu_shadow_frame* f = &s_capture[s_capture_count++];
  std::memset(f, 0, sizeof *f);
  return f;
}

void spu_shadow_status_copy(void* dst) {
  if (dst != nullptr) std::memcpy(dst, &s_status, sizeof s_status);
}

// Pearson correlation of canon side s entries 56..1023 against shadow
// entries 56-lag..1023-lag; false when either variance is too small.
static bool side_corr(u32 s, u32 lag, double* out) {
  // Leaves 968 pairs for every lag, so the results can be compared. A positive lag pairs a canon
  // entry with an earlier shadow entry, which allows for a canon mix that runs late.
  const u32 n = k_window - k_lag_base;
  double mc = 0, ms = 0;
  for (u32 i = 0; i < n; ++i) {
    mc += s_mon.canon[k_lag_base + i][s];
    ms += s_mon.shadow[k_lag_base - lag + i][s];
  }
  mc /= n;
  ms /= n;
  double cov = 0, vc = 0, vs = 0;
  for (u32 i = 0; i < n; ++i) {
    const double a = s_mon.canon[k_lag_base + i][s] - mc;
    const double b = s_mon.shadow[k_lag_base - lag + i][s] - ms;
    cov += a * b;
    vc += a * a;
    vs += b * b;
  }
  vc /= n;
  vs /= n;
  // A flat envelope has no usable correlation, and dividing by its variance would blow up.
  if (vc <= 1e-12 || vs <= 1e-12) return false;
  *out = (cov / n) / std::sqrt(vc * vs);
  return true;
}

static void evaluate_window() {
  double canon = 0, shadow = 0;
  for (u32 i = 0; i < k_window; ++i) {
    canon += s_mon.canon[i][0] + s_mon.canon[i][1];
    shadow += s_mon.shadow[i][0] + s_mon.shadow[i][1];
  }
  canon /= 2.0 * k_window;
  shadow /= 2.0 * k_window;
  // Near silence says nothing about agreement and would make the ratio meaningless, so the window
  // is skipped and all counters stay as they are.
  if (canon < 0.002) return;
  const double u = shadow / canon;
  double var = 0;
  for (u32 s = 0; s < 2; ++s) {
    double m = 0;
    for (u32 i = 0; i < k_window; ++i) m += s_mon.canon[i][s];
    m /= k_window;
    for (u32 i = 0; i < k_window; ++i) var += (s_mon.canon[i][s] - m) * (s_mon.canon[i][s] - m);
  }
  var /= k_window;
  double w = 0;
  if (var <= 1e-10) {
    // A steady canon level cannot be correlated, so the level ratio alone decides.
    w = 1;
  } else {
    bool any = false;
    for (u32 l = 0; l < k_lags; ++l) {
      double sum = 0;
      u32 sides = 0;
      for (u32 s = 0; s < 2; ++s) {
        double c;
        if (side_corr(s, l * 2, &c)) {
          sum += c;
          ++sides;
        }
      }
      if (sides == 0) continue;
      const double v = sum / sides;
      // The best lag wins, so a constant delay between the mixes is not held against the shadow.
      // The any flag lets a negative first value replace the initial 0.
      if (!any || v > w) w = v;
      any = true;
    }
    if (!any) w = 0;
  }
  s_mon.last_w = static_cast<float>(w);
  s_mon.last_u = static_cast<float>(u);

  // Calibration takes only windows that match in shape but differ in level by more than 15
  // percent. After six samples without success it is given up, and windows are judged as usual.
  if (!s_mon.calibrated && s_mon.cal_count < 6 && w >= 0.7 && u >= 0.2 && u <= 5.0 &&
      (u < 0.85 || u > 1.15)) {
    // The index wraps, so from the third sample on the latest three are compared.
    s_mon.cal[s_mon.cal_count % 3] = static_cast<float>(u);
    ++s_mon.cal_count;
    if (s_mon.cal_count >= 3) {
      const float m = (s_mon.cal[0] + s_mon.cal[1] + s_mon.cal[2]) / 3.0f;
      bool close = true;
      for (float c : s_mon.cal) close &= std::fabs(c - m) <= 0.1f * m;
      if (close) {
        // Ratios 0.50, 0.52 and 0.48 average 0.50 and lie within 10 percent of it, so a gain of 1
        // becomes 2 and the level ratio moves to about 1.
        float g = s_mon.gain / m;
        s_mon.gain = g < 0.25f ? 0.25f : (g > 4.0f ? 4.0f : g);
        s_mon.calibrated = 1;
        s_mon.bad = 0;
      }
    }
    return;
  }

  const bool good = w >= 0.5 && u >= 0.55 && u <= 1.6;
  if (!s_mon.active) {
    s_mon.good = good ? s_mon.good + 1 : 0;
    if (s_mon.good >= s_mon.required) {
      s_mon.active = 1;
      s_mon.bad = 0;
    }
  } else {
    if (good) {
      // Good windows pay back bad ones one at a time: bad, bad, good, bad, bad counts 1, 2, 1, 2,
      // 3 and ends in a fallback.
      if (s_mon.bad > 0) --s_mon.bad;
    } else {
      ++s_mon.bad;
    }
    if (s_mon.bad > 2) {
      s_mon.active = 0;
      // The wait grows 1, 2, 4, 8, 16 and stays there, so a mix that keeps failing does not switch
      // back and forth often.
      s_mon.required = s_mon.required * 2 > 16 ? 16 : s_mon.required * 2;
      s_mon.good = s_mon.bad = 0;
      ++s_mon.degradations;
      std::snprintf(s_mon.pending, sizeof s_mon.pending,
                    "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                    w, u);
    }
  }
}

static void render_frame(const spu_shadow_frame& f, float* l, float* r) {
  *l = *r = 0;
  if (!f.enabled) return;
  float sl = 0, sr = 0;
  for (const spu_shadow_voice_slot& v : f.voice) {
    if (!v.valid) continue;
    const float a = v.a, b = v.b, c = v.c, d = v.d, t = v.t;
    // Catmull-Rom through four neighbouring samples: t = 0 gives exactly b and t = 1 gives c,
    // while a and d only shape the slopes.
    const float y =
        b + t * (0.5f * (c - a) + t * ((a - 2.5f * b + 2.0f * c - 0.5f * d) + t * (1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d)));
    const float s = (y / 32768.0f) * (static_cast<float>(v.env) / 32768.0f);
    // A volume of 16384 is unity: a sample of 16384 at full envelope and volume 8192 adds about
    // 0.25.
    sl += s * static_cast<float>(v.vol_l) / 16384.0f;
    sr += s * static_cast<float>(v.vol_r) / 16384.0f;
  }
  *l = sl * (static_cast<float>(f.main_l) / 16384.0f) * s_mon.gain;
  *r = sr * (static_cast<float>(f.main_r) / 16384.0f) * s_mon.gain;
}

static i16 to_i16(float x) {
  float v = x * 32768.0f;
  // The clamp must come before the cast, as converting a float outside the range of i16 is
  // undefined.
  if (v < -32768.0f) v = -32768.0f;
  if (v > 32767.0f) v = 32767.0f;
  return static_cast<i16>(v);
}

void spu_shadow_mix(spu_frame* frames, i32 n) {
  if (n < 1 || frames == nullptr || !spu_shadow_enabled() || s_capture_count == 0 || !s_capture) return;
  const int was_active = s_mon.active;
  const u32 k = static_cast<u32>(n) < s_capture_count ? static_cast<u32>(n) : s_capture_count;
  static float out[SPU_CHUNK_FRAMES][2];
  for (u32 i = 0; i < k; ++i) {
    float sl, sr;
    render_frame(s_capture[i], &sl, &sr);
    out[i][0] = sl;
    out[i][1] = sr;
    const float x[4] = {frames[i].left / 32768.0f, frames[i].right / 32768.0f, sl, sr};
    // A one-pole follower on the absolute value, with a time constant of about 133 frames. It
    // tracks loudness, so differences in waveform detail hardly matter.
    for (u32 j = 0; j < 4; ++j) s_mon.follow[j] += (std::fabs(x[j]) - s_mon.follow[j]) * 0.0075f;
    if (++s_mon.decimate == 64) {
      s_mon.decimate = 0;
      s_mon.canon[s_mon.fill][0] = s_mon.follow[0];
      s_mon.canon[s_mon.fill][1] = s_mon.follow[1];
      s_mon.shadow[s_mon.fill][0] = s_mon.follow[2];
      s_mon.shadow[s_mon.fill][1] = s_mon.follow[3];
      if (++s_mon.fill == k_window) {
        evaluate_window();
        s_mon.fill = 0;
      }
    }
  }
  s_status.running = 1;
  s_status.active = static_cast<u32>(s_mon.active);
  s_status.degradations = s_mon.degradations;
  s_status.last_correlation = s_mon.last_w;
  s_status.last_level_ratio = s_mon.last_u;
  s_status.gain = s_mon.gain;
  // The reason is published only on the change from active to inactive, so each fallback is
  // reported once.
  if (was_active && !s_mon.active && s_mon.pending[0] != 0) {
    std::memcpy(s_status.reason, s_mon.pending, sizeof s_status.reason);
    std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_mon.pending);
    s_mon.pending[0] = 0;
  }
  if (s_mon.active) {
    // Replacement waits until the loop is done, so the monitor has measured the untouched
    // canonical frames. A decision made in mid-chunk applies to all k frames; frames beyond the
    // captured ones stay canonical.
    for (u32 i = 0; i < k; ++i) frames[i] = {to_i16(out[i][0]), to_i16(out[i][1])};
  }
}
