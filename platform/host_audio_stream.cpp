#include "platform/host_audio_stream.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

static SDL_AudioDeviceID s_device = 0;
// Written on the main thread while the device is closed or locked, read on
// the audio thread under the same lock.
static void (*s_callback)(void*, u8*, i32) = nullptr;
static void* s_user = nullptr;

void audio_stream_adapter(void* user_data, u8* buffer, i32 bytes) {
  (void)user_data;
  i32 done = 0;
  while (done < bytes) {
    void (*cb)(void*, u8*, i32) = s_callback;
    if (cb == nullptr) break;
    const i32 n = bytes - done < 16384 ? bytes - done : 16384;
    cb(s_user, buffer + done, n);
    done += n;
  }
  if (done < bytes) std::memset(buffer + done, 0, static_cast<size_t>(bytes - done));
}

static void sdl_callback(void* user, Uint8* stream, int len) {
  audio_stream_adapter(user, stream, len);
}

u32 audio_stream_open(const audio_stream_request* request, audio_stream_request* obtained) {
  if (request == nullptr || s_device != 0) return 0;
  const bool pull = request->callback != nullptr;
  s_callback = request->callback;
  s_user = request->user_data;
  SDL_AudioSpec want{};
  want.freq = request->freq;
  want.format = static_cast<SDL_AudioFormat>(request->format);
  want.channels = request->channels;
  want.samples = request->samples;
  want.callback = pull ? sdl_callback : nullptr;
  SDL_AudioSpec have{};
  // No allowed changes: SDL converts to whatever the device takes, so the
  // callback always sees the source format.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    s_callback = nullptr;
    s_user = nullptr;
    return 0;
  }
  s_device = id;
  if (obtained != nullptr) {
    *obtained = audio_stream_request{};
    obtained->freq = request->freq;
    obtained->format = request->format;
    obtained->channels = request->channels;
    obtained->samples = request->samples;
  }
  return id;
}

i32 audio_stream_start(u32) {
  if (s_device == 0) return -1;
  SDL_PauseAudioDevice(s_device, 0);
  return SDL_GetAudioDeviceStatus(s_device) == SDL_AUDIO_PLAYING ? 0 : -1;
}

void audio_stream_close() {
  if (s_device != 0) SDL_CloseAudioDevice(s_device);
  s_device = 0;
  s_callback = nullptr;
  s_user = nullptr;
}

void audio_stream_clear(u32) {
  if (s_device != 0) SDL_ClearQueuedAudio(s_device);
}

u32 audio_stream_queued_bytes() { return s_device != 0 ? SDL_GetQueuedAudioSize(s_device) : 0; }

i32 audio_stream_put(u32, const void* frames, u32 bytes) {
  if (s_device == 0) return -1;
  return SDL_QueueAudio(s_device, frames, bytes) == 0 ? 0 : -1;
}

void audio_stream_lock(u32) {
  if (s_device != 0) SDL_LockAudioDevice(s_device);
}

void audio_stream_unlock(u32) {
  if (s_device != 0) SDL_UnlockAudioDevice(s_device);
}

// libasound's error handler type is variadic; a handler that prints nothing.
static void alsa_silent(const char*, int, const char*, int, const char*, ...) {}

void audio_stream_quiet_backend() {
  static bool done = false;
  if (done) return;
  done = true;
  // SDL loads the same library by this name, so the handler set here is
  // the one its ALSA backend reports through. The library stays loaded.
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (lib == nullptr) return;
  using handler_fn = void (*)(const char*, int, const char*, int, const char*, ...);
  using set_fn = int (*)(handler_fn);
  auto set = reinterpret_cast<set_fn>(dlsym(lib, "snd_lib_error_set_handler"));
  if (set != nullptr) set(alsa_silent);
}
