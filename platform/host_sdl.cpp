#include "platform/host_sdl.h"

#include <SDL.h>

struct host_window {
  SDL_Window* window;
};
struct host_renderer {
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  i32 texture_w, texture_h;
};

static host_audio_pull_fn s_pull = nullptr;
static Uint32 s_started = 0;  // subsystems started here

bool host_sdl_init_video(bool with_gamepads) {
  Uint32 want = SDL_INIT_VIDEO | (with_gamepads ? static_cast<Uint32>(SDL_INIT_GAMECONTROLLER) : 0u);
  if (SDL_WasInit(want) == want) return true;
  if (SDL_InitSubSystem(want) != 0) return false;
  s_started |= want;
  return true;
}

bool host_sdl_init_audio() {
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  s_started |= SDL_INIT_AUDIO;
  return true;
}

const char* host_sdl_error() {
  const char* e = SDL_GetError();
  return e != nullptr ? e : "";
}

void host_sdl_set_hint(const char* name, const char* value, bool override_priority) {
  SDL_SetHintWithPriority(name, value, override_priority ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL);
}

void host_sdl_quit() {
  if (s_started != 0) SDL_QuitSubSystem(s_started);
  s_started = 0;
  SDL_Quit();
}

void host_gl_request_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

host_window* host_window_create(const char* title, i32 width, i32 height, u32 flags) {
  Uint32 f = 0;
  if (flags & HOST_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
  if (flags & HOST_WINDOW_OPENGL) f |= SDL_WINDOW_OPENGL;
  if (flags & HOST_WINDOW_HIGH_DENSITY) f |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (flags & HOST_WINDOW_VULKAN) f |= SDL_WINDOW_VULKAN;
  if (flags & HOST_WINDOW_HIDDEN) f |= SDL_WINDOW_HIDDEN;
  SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, f);
  if (w == nullptr) return nullptr;
  return new host_window{w};
}

void host_window_destroy(host_window* w) {
  if (w == nullptr) return;
  SDL_DestroyWindow(w->window);
  delete w;
}

bool host_window_is_hidden(host_window* w) {
  return w != nullptr && (SDL_GetWindowFlags(w->window) & SDL_WINDOW_HIDDEN) != 0;
}

i32 host_window_display_height(host_window* w) {
  if (w == nullptr) return 0;
  int index = SDL_GetWindowDisplayIndex(w->window);
  SDL_DisplayMode mode;
  if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
  return mode.h;
}

bool host_window_set_display_mode(host_window* w, i32 mode) {
  if (w == nullptr) return false;
  Uint32 f = mode == 1   ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP)
             : mode == 2 ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN)
                         : 0u;
  return SDL_SetWindowFullscreen(w->window, f) == 0;
}

host_renderer* host_renderer_create(host_window* w, bool vsync, const char* driver) {
  if (w == nullptr) return nullptr;
  int index = -1;
  if (driver != nullptr) {
    for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcmp(info.name, driver) == 0) index = i;
    }
    if (index < 0) return nullptr;
  }
  Uint32 f = vsync ? static_cast<Uint32>(SDL_RENDERER_PRESENTVSYNC) : 0u;
  SDL_Renderer* r = SDL_CreateRenderer(w->window, index, f);
  if (r == nullptr) return nullptr;
  return new host_renderer{r, nullptr, 0, 0};
}

void host_renderer_destroy(host_renderer* r) {
  if (r == nullptr) return;
  if (r->texture != nullptr) SDL_DestroyTexture(r->texture);
  SDL_DestroyRenderer(r->renderer);
  delete r;
}

bool host_renderer_set_logical_size(host_renderer* r, i32 width, i32 height) {
  return r != nullptr && SDL_RenderSetLogicalSize(r->renderer, width, height) == 0;
}

bool host_renderer_ensure_texture(host_renderer* r, i32 width, i32 height) {
  if (r == nullptr) return false;
  if (r->texture != nullptr && r->texture_w >= width && r->texture_h >= height) return true;
  SDL_Texture* t = SDL_CreateTexture(r->renderer, SDL_PIXELFORMAT_RGBA8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
  if (t == nullptr) return false;
  if (r->texture != nullptr) SDL_DestroyTexture(r->texture);
  r->texture = t;
  r->texture_w = width;
  r->texture_h = height;
  return true;
}

void host_renderer_draw_area(host_renderer* r, i32* width, i32* height) {
  int w = 0, h = 0;
  if (r != nullptr) {
    SDL_RenderGetLogicalSize(r->renderer, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(r->renderer, &w, &h);
  }
  if (w <= 0 || h <= 0) w = 640, h = 480;
  *width = w;
  *height = h;
}

void host_overlay_release(host_overlay_cache* cache) {
  if (cache == nullptr) return;
  if (cache->texture != nullptr) SDL_DestroyTexture(static_cast<SDL_Texture*>(cache->texture));
  *cache = host_overlay_cache{};
}

void host_overlay_blit(host_renderer* r, host_overlay_cache* cache, const u32* pixels, i32 width,
                       i32 height, i32 y, i32 dest_w, i32 dest_h) {
  if (r == nullptr || cache == nullptr || pixels == nullptr || width <= 0 || height <= 0) return;
  if (cache->texture == nullptr || cache->width != width || cache->height != height ||
      cache->owner != r) {
    host_overlay_release(cache);
    SDL_Texture* t = SDL_CreateTexture(r->renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, width, height);
    if (t == nullptr) return;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    cache->texture = t;
    cache->owner = r;
    cache->width = width;
    cache->height = height;
  }
  SDL_Texture* t = static_cast<SDL_Texture*>(cache->texture);
  void* dst = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(t, nullptr, &dst, &pitch) != 0) return;
  for (i32 row = 0; row < height; ++row)
    SDL_memcpy(static_cast<u8*>(dst) + static_cast<size_t>(row) * pitch,
               pixels + static_cast<size_t>(row) * width, static_cast<size_t>(width) * 4);
  SDL_UnlockTexture(t);
  SDL_Rect rect{0, y, dest_w > 0 ? dest_w : width, dest_h > 0 ? dest_h : height};
  SDL_RenderCopy(r->renderer, t, nullptr, &rect);
}

static void audio_callback(void*, Uint8* stream, int len) {
  if (s_pull != nullptr)
    s_pull(reinterpret_cast<i16*>(stream), len / 4);
  else
    SDL_memset(stream, 0, static_cast<size_t>(len));
}

u32 host_audio_open(i32 rate, i32 channels, i32 samples, host_audio_pull_fn pull, i32* granted) {
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = static_cast<Uint16>(samples);
  want.callback = audio_callback;
  s_pull = pull;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id == 0) return 0;
  if (granted != nullptr) *granted = have.freq;
  return id;
}

void host_audio_start(u32 device) {
  if (device != 0) SDL_PauseAudioDevice(device, 0);
}

void host_audio_close(u32 device) {
  if (device != 0) SDL_CloseAudioDevice(device);
}
