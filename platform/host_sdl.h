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
// SDL's last error text (never null), asked for after a call that failed:
// the text is also kept as the last failure.
const char* host_sdl_error();
// The text host_sdl_error last gave, empty when no call has failed. SDL
// leaves texts behind from calls that went well, so a report that is not
// about a failure reads this instead.
const char* host_sdl_last_failure();
// A hint; `override_priority` sets it over the environment.
void host_sdl_set_hint(const char* name, const char* value, bool override_priority);
// Shuts SDL down (every subsystem started here).
void host_sdl_quit();

// ---- window ----
// The name of the video driver SDL started with ("x11", "wayland",
// "offscreen", ...); empty before it started.
const char* host_sdl_video_driver();
// Asks for an OpenGL 3.3 core context with a depth-less double buffer.
void host_gl_request_attributes();
host_window* host_window_create(const char* title, i32 width, i32 height, u32 flags);
void host_window_destroy(host_window* w);
// The window's title (never null; empty without a window) and a new one.
const char* host_window_title(host_window* w);
void host_window_set_title(host_window* w, const char* title);
// Sets the window icon from tight RGBA rows (bytes R, G, B, A).
bool host_window_set_icon_rgba(host_window* w, const u8* pixels, i32 width, i32 height);
// True when the window is hidden.
bool host_window_is_hidden(host_window* w);
// Height in pixels of the display the window is on (0 when unknown).
// Fullscreen mode 0 windowed, 1 desktop fullscreen, 2 exclusive; false on failure.
bool host_window_set_display_mode(host_window* w, i32 mode);
// The display mode closest to width x height at refresh_hz on the window's
// display: its size and refresh; false when there is none.
bool host_window_closest_mode(host_window* w, i32 width, i32 height, double refresh_hz, i32* out_w,
                              i32* out_h, double* out_hz);
// The mode exclusive fullscreen uses (before switching to it).
bool host_window_set_fullscreen_mode(host_window* w, i32 width, i32 height, double refresh_hz);
// Resizes the window (screen units); false without a window or for a side
// that is not positive.
bool host_window_set_size(host_window* w, i32 width, i32 height);
// The window's size in screen units and in pixels; false without a window.
bool host_window_size(host_window* w, i32* width, i32* height);
bool host_window_size_in_pixels(host_window* w, i32* width, i32* height);
// The index of the display the window is on (-1 when unknown).
i32 host_window_display_index(host_window* w);
// The usable area (without panels) of the primary display.
bool host_display_usable_bounds(i32* width, i32* height);
// The current mode of a display: size and refresh in Hz (0 when unknown).
bool host_display_current_mode(i32 display, i32* width, i32* height, double* refresh_hz);
// The largest refresh among the display's modes of the given size (0 none).
double host_display_max_refresh(i32 display, i32 width, i32 height);
// Milliseconds since SDL started.
u64 host_ticks_ms();

// ---- events ----
// Drains the event queue; true when the user asked to quit (the window's
// close button or a quit event). The frame loop's event step calls it.
bool host_events_drain();
// The same, handing every other event to `on_event` (translated as
// platform/host_input.h reads them); null drops them.
struct host_input_event;
bool host_events_drain_to(void (*on_event)(const host_input_event& event));

// ---- 2D present renderer (software backend) ----
// A renderer on the window; `driver` names SDL's driver (null: SDL's choice).
host_renderer* host_renderer_create(host_window* w, bool vsync, const char* driver);
void host_renderer_destroy(host_renderer* r);
// Letterboxed logical presentation of width x height.
bool host_renderer_set_logical_size(host_renderer* r, i32 width, i32 height);
// The streaming present texture of at least width x height (ARGB8888,
// pixels 0xAARRGGBB). A larger request grows each side to the larger of
// old and new; the old texture stays when the new one cannot be made.
bool host_renderer_ensure_texture(host_renderer* r, i32 width, i32 height);
// The present texture's size (0 x 0 before the first ensure).
void host_renderer_texture_size(host_renderer* r, i32* width, i32* height);
// Uploads rows of 0xAARRGGBB pixels at (x, y) of the present texture.
bool host_renderer_upload(host_renderer* r, i32 x, i32 y, i32 width, i32 height, const u32* pixels,
                          i32 pitch_bytes);
// Linear (true) or nearest filtering of the present texture.
void host_renderer_set_linear(host_renderer* r, bool linear);
// Turns vsync of the renderer on or off; false when the driver refuses.
bool host_renderer_set_vsync(host_renderer* r, bool on);
// The output size in pixels; logical presentation is switched off by
// host_renderer_clear.
bool host_renderer_output_size(host_renderer* r, i32* width, i32* height);
// Clears the whole output to opaque black (logical presentation off).
void host_renderer_clear(host_renderer* r);
// Draws the texture's source rectangle into the output rectangle.
bool host_renderer_draw(host_renderer* r, i32 sx, i32 sy, i32 sw, i32 sh, i32 dx, i32 dy, i32 dw,
                        i32 dh);
// Multiplies each output row of the rectangle by its factor (0..255 for
// 0..1): factors[i] darkens row dy + i.
bool host_renderer_shade_rows(host_renderer* r, i32 dx, i32 dy, i32 dw, i32 dh, const u8* factors);
void host_renderer_present(host_renderer* r);
// Reads the output back as 0xAARRGGBB rows (width x height, tight).
bool host_renderer_read_pixels(host_renderer* r, u32* out, i32 width, i32 height);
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

