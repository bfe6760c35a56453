// The host window and 2D renderer: a thin layer over SDL2, so that nothing
// else in the program includes SDL (the audio stream is
// platform/host_audio_stream.h).
//
// Every function returns false (or null) on failure; host_sdl_error() then
// gives SDL's text. Main thread only.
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
