/*
 * Carries sound in two halves that meet at the resampler or at the device queue. audio_pump
 * advances the SPU, takes frames into one static buffer, shapes them in place and gives them to
 * audio_output_hand_off; in bridge-pull, audio_pull_callback later converts them when the stream
 * asks. s_device and s_resampler_ready decide which steps run, so audio_output_open sets them and
 * audio_output_shutdown clears them. While the stream runs, pushes, pulls and journal entries
 * happen under its lock.
 */
#include "frontend/audio_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "devices/irq.h"
#include "frontend/audio_resampler.h"
#include "platform/host_audio_stream.h"
#include "platform/host_sdl.h"
#include "state/ui_services.h"

i32 audio_pump_mode = 0;
i32 audio_fade_in_frames = 0;
bool audio_flush_pending = false;
bool audio_underrun_baseline_reset = false;

// Legacy queue level (bytes) at which a pump drops its frames: about 200 ms
// of 44,100 Hz stereo s16.
static constexpr u32 k_legacy_queue_full = 35281;

static u32 s_device = 0;             // device id of the open stream; 0 none
static bool s_resampler_ready = false;  // bridge-pull resampler initialised
static audio_resampler s_resampler{};
static i32 s_stream_rate_hz = 0;     // the stream's source rate (statistics)
static spu_frame s_pump_buffer[AUDIO_PUMP_FRAMES];
static u64 s_drained_frames = 0;
static u64 s_legacy_underruns = 0;
static bool s_legacy_started = false;
static u64 s_underrun_baseline = 0;

// Test seams: the capture of taken frames and the push/pull journal (the
// journal is written under the stream's lock).
static bool s_capture_on = false;
static std::vector<spu_frame> s_capture;
static bool s_journal_on = false;
static bool s_journal_complete = true;
static std::vector<i32> s_journal;

// Called with the stream's lock held. The size test keeps push_back inside storage already
// reserved, so it does not reallocate; an entry that does not fit is left out and clears
// s_journal_complete.
static void journal_note(i32 entry) {
  if (!s_journal_on) return;
  if (s_journal.size() < s_journal.capacity())
    s_journal.push_back(entry);
  else
    s_journal_complete = false;
}

bool audio_legacy_enabled() {
  // Evaluated on the first call and then fixed. Open, pump, hand-off and statistics all branch on
  // this answer, so it must not change while a stream is open.
  static const bool on = [] {
    const char* v = std::getenv("TARNWICK_AUDIO_LEGACY");
    return v != nullptr && v[0] != '\0' && v[0] != '0';
  }();
  return on;
}

void audio_pull_callback(void*, u8* buffer, i32 bytes) {
  if (!s_resampler_ready) {
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    return;
  }
  const i32 frames = bytes / 4;
  resampler_pull(&s_resampler, reinterpret_cast<i16*>(buffer), frames);
  // A byte count that is no multiple of 4 leaves a tail that no whole frame fills: 4,098 bytes
  // give 1,024 frames, and the last 2 bytes are zeroed here.
  if (bytes > frames * 4) std::memset(buffer + frames * 4, 0, static_cast<size_t>(bytes - frames * 4));
  journal_note(-frames);
  audio_tap_note(AUDIO_TAP_HOST, reinterpret_cast<const spu_frame*>(buffer), frames);
}

u32 audio_output_open(i32 frequency, i32 buffer_ms, bool with_device, std::FILE* err) {
  if (with_device) {
    audio_stream_quiet_backend();
    if (host_sdl_init_audio()) {
      const bool legacy = audio_legacy_enabled();
      audio_stream_request req{};
      req.freq = frequency;
      req.format = AUDIO_FORMAT_S16LSB;
      req.channels = 2;
      req.samples = 1024;
      req.pull = legacy ? 0 : 1;
      req.callback = legacy ? nullptr : audio_pull_callback;
      req.user_data = nullptr;
      audio_stream_request got{};
      s_device = audio_stream_open(&req, &got);
      if (s_device != 0) {
        if (!legacy) {
          // Filter size and controller limits keep their defaults. The output rate is the one
          // reported in got, not the one requested, because filter and step are computed from it.
          audio_resampler_config c;
          resampler_config_defaults(&c);
          c.channels = 2;
          c.in_rate_hz = 44100.0;
          c.out_rate_hz = got.freq;
          c.target_ms = std::clamp(buffer_ms, 30, 500);
          // Settled before audio_stream_start, so the callback finds the resampler ready. If init
          // fails the flag is false: the callback writes silence and normal pumps discard what
          // they take.
          s_resampler_ready = resampler_init(&s_resampler, &c) == RESAMPLER_OK;
        }
        s_stream_rate_hz = got.freq;
        audio_tap_set_rate(AUDIO_TAP_HOST, static_cast<u32>(got.freq));
        audio_stream_start(s_device);
      }
    }
    if (s_device == 0)
      std::fprintf(err, "tarnwick: no audio device could be opened (%s); running without sound\n",
                   host_sdl_error()[0] != '\0' ? host_sdl_error() : "no reason given");
  }
  vblank_set_hook(vblank_audio_hook);
  spu_set_mute_query(audio_mute_query);
  if (audio_pump_mode != 1) audio_pump(audio_pump_mode == 2);
  return s_device;
}

// The stream is closed first because its callback pulls from the buffers that resampler_free
// deletes. Clearing s_legacy_started keeps the still empty queue of a later stream from counting
// as an underrun.
void audio_output_shutdown() {
  if (s_device != 0) {
    audio_stream_clear(s_device);
    audio_stream_close();
  }
  s_device = 0;
  if (s_resampler_ready) resampler_free(&s_resampler);
  s_resampler_ready = false;
  s_stream_rate_hz = 0;
  s_legacy_started = false;
}

// The ramp continues across calls through *fade_in_frames. With 1,764 left and 735 frames, the
// gains run from 0 to about 0.42 and 1,029 remain, where the next call picks up. The divisor is
// fixed, so the count must not start above 1,764.
void audio_pump_shape(spu_frame* frames, u32 count, i32* fade_in_frames, i32 volume) {
  const i32 f = *fade_in_frames;
  if (f > 0) {
    const u32 m = std::min<u32>(static_cast<u32>(f), count);
    for (u32 i = 0; i < m; ++i) {
      const float g = 1.0f - static_cast<float>(f - static_cast<i32>(i)) / 1764.0f;
      frames[i].left = static_cast<i16>(static_cast<float>(frames[i].left) * g);
      frames[i].right = static_cast<i16>(static_cast<float>(frames[i].right) * g);
    }
    *fade_in_frames = f - static_cast<i32>(m);
  }
  if (volume < 100) {
    // Volume 50 halves the samples and a negative volume counts as 0. From 100 up they stay
    // untouched, so this stage never amplifies.
    const float g = static_cast<float>(std::max(volume, 0)) / 100.0f;
    for (u32 i = 0; i < count; ++i) {
      frames[i].left = static_cast<i16>(static_cast<float>(frames[i].left) * g);
      frames[i].right = static_cast<i16>(static_cast<float>(frames[i].right) * g);
    }
  }
}

void audio_pump(bool drain) {
  const bool legacy = audio_legacy_enabled();
  // Output level and underrun bookkeeping.
  bool allowed = false;
  u32 level = 0;
  if (!drain) {
    if (legacy && s_device != 0) {
      const u32 q = audio_stream_queued_bytes();
      // An empty queue counts only after a first hand-off; before that nothing was there to run
      // out.
      if (q == 0 && s_legacy_started) {
        s_legacy_underruns++;
        audio_event_note(AUDIO_EV_UNDERRUN, 0, 0);
      }
      // This only leaves allowed false. The frames are still taken from the ring further down and
      // then dropped, so the SPU's backlog does not grow while the queue plays down.
      if (q >= k_legacy_queue_full) {
        audio_event_note(AUDIO_EV_SKIP, q, 0);
      } else {
        allowed = true;
        level = q;
      }
    } else if (!legacy && s_device != 0 && s_resampler_ready) {
      // Read under the stream's lock: the audio thread writes these.
      audio_stream_lock(s_device);
      const u64 u = s_resampler.stats.underrun_frames;
      const double fill = s_resampler.stats.buffered_ms;
      audio_stream_unlock(s_device);
      if (audio_underrun_baseline_reset) {
        s_underrun_baseline = u;
        audio_underrun_baseline_reset = false;
      } else if (u > s_underrun_baseline) {
        audio_event_note(AUDIO_EV_UNDERRUN, static_cast<u32>(u - s_underrun_baseline), 1);
        s_underrun_baseline = u;
      }
      allowed = true;
      // The render event thus carries whole milliseconds in bridge-pull, but queued bytes in
      // legacy-push.
      level = static_cast<u32>(fill);
    }
  }
  // The SPU up to now.
  spu_tick();
  // A flush empties the output path.
  if (audio_flush_pending) {
    // spu_tick has already run, so the frames it just made are discarded with the older ones, and
    // this pump hands nothing on.
    spu_out_ring_reset();
    audio_flush_pending = false;
    if (legacy && s_device != 0)
      audio_stream_clear(s_device);
    else
      audio_underrun_baseline_reset = true;
    return;
  }
  // At most one buffer; an older backlog is dropped.
  u32 n = spu_out_ring_count();
  if (n == 0) return;
  if (n > AUDIO_PUMP_FRAMES) {
    // With 3,000 frames waiting, the oldest 952 are skipped and 2,048 are read, which is all
    // s_pump_buffer holds. Drain mode counts both parts, 3,000 in total.
    spu_out_ring_skip(n - AUDIO_PUMP_FRAMES);
    if (drain) s_drained_frames += n - AUDIO_PUMP_FRAMES;
    n = AUDIO_PUMP_FRAMES;
  }
  // Take the frames.
  audio_event_note(AUDIO_EV_RENDER, n, level);
  const u32 got = spu_out_ring_read(s_pump_buffer, n);
  if (s_capture_on) {
    // The insert below is limited to room, so the capture cannot pass the limit and this
    // subtraction cannot wrap. The copy precedes the shaping, so it shows neither fade nor volume.
    const size_t room = AUDIO_OUTPUT_KEEP_FRAMES - s_capture.size();
    s_capture.insert(s_capture.end(), s_pump_buffer, s_pump_buffer + std::min<size_t>(got, room));
  }
  // Drain mode only counts them.
  if (drain) {
    s_drained_frames += got;
    audio_event_note(AUDIO_EV_SINK_DROP, got, 0);
    // Leaving before audio_pump_shape keeps audio_fade_in_frames unspent, so a pending fade-in
    // starts with the first frames that go to the output.
    return;
  }
  // Nowhere to go.
  if (!allowed || s_device == 0) return;
  // Fade-in and master volume.
  audio_pump_shape(s_pump_buffer, got, &audio_fade_in_frames, master_volume_get());
  // Hand-off.
  audio_output_hand_off(s_pump_buffer, got);
}

void audio_output_hand_off(const spu_frame* frames, u32 count) {
  if (s_device == 0 || count == 0) return;
  if (audio_legacy_enabled()) {
    // Noted here in legacy-push, but after conversion by the callback in bridge-pull, so in both
    // modes the tap gets the frames in the form the stream receives.
    audio_tap_note(AUDIO_TAP_HOST, frames, static_cast<i32>(count));
    audio_stream_put(s_device, frames, count * 4);
    s_legacy_started = true;
  } else if (s_resampler_ready) {
    audio_stream_lock(s_device);
    resampler_push(&s_resampler, reinterpret_cast<const i16*>(frames), static_cast<i32>(count));
    journal_note(static_cast<i32>(count));
    audio_stream_unlock(s_device);
  }
}

void vblank_audio_hook() {
  if (audio_pump_mode == 1) return;
  audio_pump(audio_pump_mode == 2);
}

int audio_mute_query(u64, u64, u64) {
  return net_is_resimulating() || selfcheck_window_active() || audio_pump_mode == 1 ? 1 : 0;
}

i32 audio_out_stats_get(double* fill_ms, double* target_ms, u64* underruns, u64* overflows,
                        double* correction, bool* legacy_mode, i32* stream_rate) {
  const bool legacy = audio_legacy_enabled();
  if (legacy_mode != nullptr) *legacy_mode = legacy;
  if (stream_rate != nullptr) *stream_rate = s_stream_rate_hz;
  if (!legacy && s_resampler_ready) {
    audio_resampler_stats st{};
    // Copying under the lock makes the counters belong to one moment. The target is read after
    // unlocking, as the configuration does not change after init.
    audio_stream_lock(s_device);
    resampler_stats_get(&s_resampler, &st);
    audio_stream_unlock(s_device);
    if (fill_ms != nullptr) *fill_ms = st.buffered_ms;
    if (target_ms != nullptr) *target_ms = s_resampler.config.target_ms;
    if (underruns != nullptr) *underruns = st.underrun_frames;
    if (overflows != nullptr) *overflows = st.overflow_frames;
    if (correction != nullptr) *correction = st.correction;
    return 1;
  }
  // 176,400 bytes are one second of 44,100 Hz stereo s16, so 17,640 queued bytes read as 100 ms.
  if (fill_ms != nullptr)
    *fill_ms = s_device != 0 ? audio_stream_queued_bytes() / 176400.0 * 1000.0 : 0.0;
  if (target_ms != nullptr) *target_ms = 0.0;
  if (underruns != nullptr) *underruns = s_legacy_underruns;
  if (overflows != nullptr) *overflows = 0;
  if (correction != nullptr) *correction = 0.0;
  return s_device != 0 ? 1 : 0;
}

u64 audio_drained_frames_get() { return s_drained_frames; }

double audio_output_fill_ms() {
  // A ready resampler implies an open stream, so s_device is a valid id for the lock below.
  if (!s_resampler_ready) return 0.0;
  audio_stream_lock(s_device);
  const double fill = resampler_buffered_ms(&s_resampler);
  audio_stream_unlock(s_device);
  return fill;
}

void audio_output_clear() {
  s_capture.clear();
  // Reserving all 1,323,000 frames now spares the pumps a reallocation in the middle of a capture.
  s_capture.reserve(AUDIO_OUTPUT_KEEP_FRAMES);
  s_capture_on = true;
}

const std::vector<spu_frame>& audio_output_frames() { return s_capture; }

void audio_output_journal_start(u32 capacity) {
  // The callback may be appending at this moment, so the journal is swapped out under the lock.
  // Without a device there is no callback to exclude.
  if (s_device != 0) audio_stream_lock(s_device);
  s_journal.clear();
  s_journal.reserve(capacity);
  s_journal_complete = true;
  s_journal_on = true;
  if (s_device != 0) audio_stream_unlock(s_device);
}

std::vector<i32> audio_output_journal(bool* complete) {
  if (s_device != 0) audio_stream_lock(s_device);
  std::vector<i32> out = s_journal;
  if (complete != nullptr) *complete = s_journal_complete;
  if (s_device != 0) audio_stream_unlock(s_device);
  return out;
}

bool audio_output_resampler_config(audio_resampler_config* out) {
  if (!s_resampler_ready || out == nullptr) return false;
  *out = s_resampler.config;
  return true;
}
