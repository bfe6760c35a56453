// The host audio output: carries the SPU's sound from its output ring to the
// host audio stream. The audio pump (main thread) drains the ring, applies
// the fade-in and the master volume and hands the frames on; in the normal
// mode ("bridge-pull") it pushes them into the resampler under the stream's
// lock and SDL's audio thread pulls converted frames at the stream's rate;
// with TARNWICK_AUDIO_LEGACY set ("legacy-push") it queues them on the
// stream unconverted at 44,100 Hz.
//
// Without a stream (headless runs, no sound device) every pump still drains
// the ring, so the SPU never waits on sound.
//
// What the frame body calls: audio_pump (drain) once per host frame,
// audio_output_hand_off for the faded block of a movie skip, and it owns
// audio_pump_mode, audio_fade_in_frames and audio_underrun_baseline_reset
// (set the last two when output resumes).
// Start-up calls audio_output_open once; shutdown audio_output_shutdown.
#pragma once

#include <cstdio>
#include <vector>

#include "devices/spu.h"

// ---- module state the frame body and save states set (main thread) ----
// 0: the VBlank hook pumps normally; 1: the frame body holds the audio (the
// hook does nothing and the SPU is muted); 2: the hook pumps in drain mode.
extern i32 audio_pump_mode;
// Frames of fade-in still to apply (the frame body sets AUDIO_FADE_IN_FRAMES
// when output resumes).
extern i32 audio_fade_in_frames;
constexpr i32 AUDIO_FADE_IN_FRAMES = 1764;  // 40 ms at 44,100 Hz
// Set after a save-state load: the next pump empties the output path.
extern bool audio_flush_pending;
// The next pump takes the resampler's underrun count as its baseline
// without reporting it.
extern bool audio_underrun_baseline_reset;

// Frames one pump takes from the SPU ring at most.
constexpr u32 AUDIO_PUMP_FRAMES = 2048;

// ---- life cycle ----
// Opens the output (once, at start-up): with `with_device` and SDL's audio
// subsystem up, the stream at `frequency` Hz and, in bridge-pull, the
// resampler steering to `buffer_ms` (30..500). When no device can be opened
// it prints one line to `err` and the run goes on without sound. Then
// registers vblank_audio_hook and audio_mute_query and runs one pump
// (unless the mode holds the audio). Returns the device id, 0 for none.
u32 audio_output_open(i32 frequency, i32 buffer_ms, bool with_device, std::FILE* err);
// Clears and closes the stream and frees the resampler.
void audio_output_shutdown();

// ---- per frame (main thread) ----
// One pump step: spu_tick, then at most AUDIO_PUMP_FRAMES frames from the
// ring (older ones are dropped) through the fade-in and master volume to the
// stream. In drain mode the frames are only counted.
void audio_pump(bool drain = false);
// Hands frames to the host stream as a pump's last step does: queued
// unconverted in legacy-push, else pushed into the resampler under the
// stream's lock. Nothing without a stream (or a ready resampler). The frame
// body hands its fade-out block of a movie skip on this way.
void audio_output_hand_off(const spu_frame* frames, u32 count);
// The VBlank hook: nothing in mode 1, else audio_pump (drain in mode 2).
void vblank_audio_hook();
// The SPU's mute query: true while netplay re-simulates, a self-check window
// runs or the mode holds the audio.
int audio_mute_query(u64 elapsed_cycles, u64 frames, u64 previous_origin);
// TARNWICK_AUDIO_LEGACY, read once: on when set, not empty and not "0...".
bool audio_legacy_enabled();

// ---- audio thread ----
// The stream's callback in bridge-pull (SDL holds the stream's lock): bytes
// / 4 frames from the resampler, noted on the host tap; silence without a
// ready resampler.
void audio_pull_callback(void* user, u8* buffer, i32 bytes);

// ---- statistics (any time; counters read without the lock) ----
// 1 with a stream (or a ready resampler), 0 without.
i32 audio_out_stats_get(double* fill_ms, double* target_ms, u64* underruns, u64* overflows,
                        double* correction, bool* legacy_mode, i32* stream_rate);
// Frames consumed without output in drain mode.
u64 audio_drained_frames_get();
// The resampler's fill level now (taken under the stream's lock); 0
// without a ready resampler. For tests that pace a producer.
double audio_output_fill_ms();

// ---- the pump's shaping, exposed for its tests ----
// The level stage of a pump on `count` frames: the linear fade-in (frame i of
// the buffer gets 1 - (f - i) / 1,764 while f = *fade_in_frames > i; f
// shrinks by the frames scaled) and the master volume `volume` (below 100:
// times volume / 100); single precision, truncated toward zero.
void audio_pump_shape(spu_frame* frames, u32 count, i32* fade_in_frames, i32 volume);

// ---- capture, for tests and benches ----
// Empties the capture and keeps, from now on, every frame later pumps take
// from the SPU ring, as the SPU made them (at most AUDIO_OUTPUT_KEEP_FRAMES).
void audio_output_clear();
// The frames kept since audio_output_clear (none in a normal run).
const std::vector<spu_frame>& audio_output_frames();
constexpr u32 AUDIO_OUTPUT_KEEP_FRAMES = 44100u * 30u;
// The order of pushes into and pulls from the resampler since the last
// audio_output_journal_start: +n for a push of n frames, -n for a pull; at
// most `capacity` entries (room reserved here, so the audio thread never
// allocates); `*complete` false when some were left out.
void audio_output_journal_start(u32 capacity);
std::vector<i32> audio_output_journal(bool* complete);
// The resampler configuration the output uses (valid once opened in
// bridge-pull).
struct audio_resampler_config;
bool audio_output_resampler_config(audio_resampler_config* out);
