// The host audio resampler: converts the SPU's 44,100 Hz stereo frames to
// the host stream's rate with a windowed-sinc polyphase filter, keeps the
// buffered amount near a target by nudging the conversion ratio (a smoothed
// proportional-integral controller on the fill level, at most a fraction of
// a percent), and fades out on underrun and in again on recovery.
//
// A plain record with no lock of its own: the caller serialises push and
// pull (the audio output does so with the host audio stream's lock). The
// statistics may be read without that lock.
#pragma once

#include "core/types.h"

// The caller's settings, copied whole into the resampler at init.
struct audio_resampler_config {
  i32 channels;           // interleaved channels per frame, 1 or 2
  double in_rate_hz;      // rate of pushed frames
  double out_rate_hz;     // rate of pulled frames
  i32 taps;               // filter length, even, at least 4
  i32 phases;             // fractional positions of the filter bank, at least 16
  double target_ms;       // fill level steered to; also the priming threshold
  double max_ms;          // capacity hint for the ring
  double kp;              // proportional gain
  double ki;              // integral gain, per second
  double max_correction;  // limit of the ratio correction, both signs
  double smoothing_ms;    // time constant of the error smoothing
  double slew_pct_per_s;  // largest change of the applied correction, % per second
  double deadband_ms;     // fill error treated as zero
  double reserved_a;      // carried, read by no step (12)
  double reserved_b;      // carried, read by no step (235)
};

// Copied out whole by resampler_stats_get (48 bytes).
struct audio_resampler_stats {
  u64 frames_pushed;
  u64 frames_pulled;
  u64 underrun_frames;  // output frames made without input after priming
  u64 overflow_frames;  // input frames dropped because the ring was full
  double buffered_ms;   // fill level measured at the last pull
  double correction;    // applied ratio correction after the last pull
};
static_assert(sizeof(audio_resampler_stats) == 48);

struct audio_resampler {
  audio_resampler_config config;
  i32 half_taps;             // taps / 2
  float* filter_bank;        // phases rows of taps coefficients (owned)
  float* ring;               // ring_frames x channels samples, interleaved (owned)
  i64 ring_frames;           // ring capacity in frames
  u64 write_pos;             // frames ever written; next goes to write_pos mod ring_frames
  double read_pos;           // fractional input position of the next output frame
  double step;               // input frames consumed per output frame
  double smoothed_error;     // controller state
  double applied_correction;
  double integrator;
  double gain;               // output fade gain, 0..1
  i32 primed;                // 0 until the fill level once reached target_ms
  float last_left;           // last filtered output sample per channel
  float last_right;          // (stays 0 for mono)
  audio_resampler_stats stats;
};

// resampler_init's results.
enum : i32 {
  RESAMPLER_OK = 0,
  RESAMPLER_ERR_MISSING = 1,   // resampler or configuration missing
  RESAMPLER_ERR_CHANNELS = 2,  // channels not 1 or 2
  RESAMPLER_ERR_TAPS = 3,      // taps below 4 or odd
  RESAMPLER_ERR_PHASES = 4,    // phases below 16
  RESAMPLER_ERR_RATE = 5,      // a rate not above 0
  RESAMPLER_ERR_BANK = 6,      // filter bank allocation failed
  RESAMPLER_ERR_RING = 7,      // ring allocation failed (the bank is freed again)
};

// ---- life cycle ----
// Fills the record with the defaults: stereo, 48,000 Hz both ways, 32 taps,
// 32 phases, target 180 ms, max 280 ms, kp 0.02, ki 0, correction limit
// 0.005, smoothing 75 ms, slew 0.75 %/s, deadband 1 ms.
void resampler_config_defaults(audio_resampler_config* config);
// Validates (codes above, first failing test wins), builds the filter bank
// and the zero-filled ring; on success all state is fresh.
i32 resampler_init(audio_resampler* r, const audio_resampler_config* config);
// Frees the filter bank and ring and clears both pointers; null is ignored.
void resampler_free(audio_resampler* r);

// ---- streaming (caller serialises) ----
// Appends count interleaved s16 frames; when the ring is full the oldest
// frame is dropped and counted. Returns count.
i32 resampler_push(audio_resampler* r, const i16* frames, i32 count);
// Writes exactly count interleaved s16 frames at the output rate (silence
// before priming, a fade to silence on underrun). Returns count.
i32 resampler_pull(audio_resampler* r, i16* out, i32 count);

// ---- state ----
// max(0, write_pos - read_pos) x 1000 / in_rate_hz.
double resampler_buffered_ms(const audio_resampler* r);
void resampler_stats_get(const audio_resampler* r, audio_resampler_stats* stats);
