// The one host audio stream: the default playback device, fed either by a
// pull callback on SDL's audio thread or by frames queued from the main
// thread. A thin layer over SDL2's audio device; only one stream exists and
// every operation acts on it whatever device id it is given.
//
// Main thread only, except the stored callback, which SDL's audio thread
// runs while it holds the stream's lock (the lock audio_stream_lock takes).
#pragma once

#include "core/types.h"

// The request handed to audio_stream_open; the "obtained" record has the
// same layout and receives freq, format, channels and samples of the
// request, everything else zero.
struct audio_stream_request {
  i32 freq;        // frames per second of the source data
  i32 format;      // SDL audio format; 0x8010 is signed 16-bit little-endian
  u8 channels;
  u16 samples;     // frames per device buffer (a hint)
  i32 pull;        // 1 when a callback feeds the stream
  void (*callback)(void* user_data, u8* buffer, i32 bytes);
  void* user_data;
};
constexpr i32 AUDIO_FORMAT_S16LSB = 0x8010;

// Opens the stream on the default playback device, paused. 0 when the
// request is missing, a stream is already open or SDL cannot open one (the
// stored callback is cleared again); else the device id, with `obtained`
// (optional) filled. SDL converts to the device's own format, so the source
// format is always the one asked for. The audio subsystem must be up
// (host_sdl_init_audio).
u32 audio_stream_open(const audio_stream_request* request, audio_stream_request* obtained);
// Resumes the device: 0, or -1 on failure or without a stream.
i32 audio_stream_start(u32 device);
// Closes the device (its thread has ended when this returns) and clears the
// stored stream, callback and user data.
void audio_stream_close();
// Discards the frames queued on the stream.
void audio_stream_clear(u32 device);
// Bytes queued on the stream; 0 without a stream.
u32 audio_stream_queued_bytes();
// Queues bytes of s16 frames: 0, or -1 on failure or without a stream.
i32 audio_stream_put(u32 device, const void* frames, u32 bytes);
// The stream's lock, held by SDL around every callback; nothing without a
// stream.
void audio_stream_lock(u32 device);
void audio_stream_unlock(u32 device);

// SDL's callback into the stored callback: asks it for at most 16,384 bytes
// at a time until `bytes` are filled; without a stored callback (removed
// meanwhile) the rest is silence.
void audio_stream_adapter(void* user_data, u8* buffer, i32 bytes);

// Keeps the messages of the ALSA library (printed when it finds no sound
// card) off standard error, so that a run without sound says so in one line
// of its own. Call before the audio subsystem starts; idempotent.
void audio_stream_quiet_backend();
