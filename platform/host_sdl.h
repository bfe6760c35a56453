// The host window, 2D renderer and audio stream: a thin layer over SDL2, so
// that nothing else in the program includes SDL.
//
// Every function returns false (or null) on failure; host_sdl_error() then
// gives SDL's text. Main thread only, except the audio pull callback, which
// SDL calls on its audio thread.
#pragma once

#include "core/types.h"

struct host_window;    // opaque: an SDL window
struct host_renderer;  // opaque: an SDL 2D renderer with its present texture

enum : u32 {
  HOST_WINDOW_RESIZABLE = 1u << 0,
  HOST_WINDOW_OPENGL = 1u << 1,
  HOST_WINDOW_HIGH_DENSITY = 1u << 2,
  HOST_WINDOW_VULKAN = 1u << 3,
  HOST_WINDOW_HIDDEN = 1u << 4,
};

// ---- subsystems ----
// Video and game controllers: true when already up or started now.
bool host_sdl_init_video(bool with_gamepads);
// Audio: true when started.
bool host_sdl_init_audio();
// SDL's last error text (never null).
const char* host_sdl_error();
// A hint; `override_priority` sets it over the environment.
void host_sdl_set_hint(const char* name, const char* value, bool override_priority);
// Shuts SDL down (every subsystem started here).
void host_sdl_quit();

// ---- window ----
// Asks for an OpenGL 3.3 core context with a depth-less double buffer.
void host_gl_request_attributes();
host_window* host_window_create(const char* title, i32 width, i32 height, u32 flags);
void host_window_destroy(host_window* w);
// True when the window is hidden.
bool host_window_is_hidden(host_window* w);
// Height in pixels of the display the window is on (0 when unknown).
i32 host_window_display_height(host_window* w);
// Fullscreen mode 0 windowed, 1 desktop fullscreen, 2 exclusive; false on failure.
bool host_window_set_display_mode(host_window* w, i32 mode);

// ---- 2D present renderer (software backend) ----
// A renderer on the window; `driver` names SDL's driver (null: SDL's choice).
host_renderer* host_renderer_create(host_window* w, bool vsync, const char* driver);
void host_renderer_destroy(host_renderer* r);
// Letterboxed logical presentation of width x height.
bool host_renderer_set_logical_size(host_renderer* r, i32 width, i32 height);
// The streaming present texture of at least width x height (RGBA8888).
bool host_renderer_ensure_texture(host_renderer* r, i32 width, i32 height);
// The drawing area: the logical size when one is set with both sides above
// 0, else the output size; 640 x 480 when neither is positive.
void host_renderer_draw_area(host_renderer* r, i32* width, i32* height);
// One overlay's streaming ARGB texture, re-created when its size or renderer
// changes (blended).
struct host_overlay_cache {
  void* texture = nullptr;
  const host_renderer* owner = nullptr;
  i32 width = 0, height = 0;
};
// Uploads width x height ARGB pixels (rows of width words) and draws them at
// (0, y) scaled to dest_w x dest_h (the image size when not positive). A
// failed creation or lock skips the upload.
void host_overlay_blit(host_renderer* r, host_overlay_cache* cache, const u32* pixels, i32 width,
                       i32 height, i32 y, i32 dest_w, i32 dest_h);
// Destroys the cached texture.
void host_overlay_release(host_overlay_cache* cache);

// ---- audio ----
using host_audio_pull_fn = void (*)(i16* frames, i32 count);
// Opens the default playback device for signed 16-bit stereo at `rate`
// with `samples` frames per device buffer, fed by `pull`; the device id
// (0 on failure) and the rate granted.
u32 host_audio_open(i32 rate, i32 channels, i32 samples, host_audio_pull_fn pull, i32* granted);
void host_audio_start(u32 device);
void host_audio_close(u32 device);
