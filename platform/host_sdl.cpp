/*
 * Wraps SDL2's subsystems, window, displays, 2D renderer and event queue behind opaque handles.
 * Start-up runs from subsystem to window to renderer, and teardown has to run in reverse, since
 * each rests on the one before. A software frame goes through the present texture: ensure its
 * size, upload pixels, clear, draw, shade or overlay, then present. Size changes mark the window's
 * size as unconfirmed, and the size queries then ask the window system until it agrees with SDL.
 */
#include "platform/host_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#include "platform/host_input.h"
#include "platform/host_sdl_window.h"

// Owns both SDL objects. The texture is null until host_renderer_ensure_texture first succeeds,
// and its size is the allocated one, which can be larger than the picture last uploaded.
struct host_renderer {
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  i32 texture_w, texture_h;
  bool linear;  // filtering of the present texture
};

static Uint32 s_started = 0;  // subsystems started here

bool host_sdl_init_video(bool with_gamepads) {
  Uint32 want = SDL_INIT_VIDEO | (with_gamepads ? static_cast<Uint32>(SDL_INIT_GAMECONTROLLER) : 0u);
  // Every wanted bit must be up to return early. With video running but controllers not, the start
  // goes ahead for both, which for video only raises SDL's use count.
  if (SDL_WasInit(want) == want) return true;
  if (SDL_InitSubSystem(want) != 0) return false;
  s_started |= want;
  return true;
}

const char* host_sdl_video_driver() {
  const char* d = SDL_GetCurrentVideoDriver();
  return d != nullptr ? d : "";
}

bool host_sdl_init_audio() {
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  s_started |= SDL_INIT_AUDIO;
  return true;
}

namespace {
std::string s_last_failure;
}

const char* host_sdl_error() {
  const char* e = SDL_GetError();
  // Copied because SDL's own text changes with later SDL calls. The returned pointer holds until
  // the next host_sdl_error.
  s_last_failure = e != nullptr ? e : "";
  return s_last_failure.c_str();
}

const char* host_sdl_last_failure() { return s_last_failure.c_str(); }

void host_sdl_set_hint(const char* name, const char* value, bool override_priority) {
  SDL_SetHintWithPriority(name, value, override_priority ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL);
}

void host_sdl_quit() {
  // Gives back the subsystems started here; SDL_Quit then shuts down whatever else is still up.
  // Clearing the mask lets a later start begin afresh.
  if (s_started != 0) SDL_QuitSubSystem(s_started);
  s_started = 0;
  SDL_Quit();
}

void host_gl_request_attributes() {
  // SDL reads these attributes when it creates an OpenGL window and its context, so they must be
  // set before host_window_create.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

host_window* host_window_create(const char* title, i32 width, i32 height, u32 flags) {
  // The flags are mapped one by one because their bits differ from SDL's: resizable is 0x01 here
  // and 0x20 in SDL.
  Uint32 f = 0;
  if (flags & HOST_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
  if (flags & HOST_WINDOW_OPENGL) f |= SDL_WINDOW_OPENGL;
  if (flags & HOST_WINDOW_HIGH_DENSITY) f |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (flags & HOST_WINDOW_VULKAN) f |= SDL_WINDOW_VULKAN;
  if (flags & HOST_WINDOW_HIDDEN) f |= SDL_WINDOW_HIDDEN;
  SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, f);
  if (w == nullptr) return nullptr;
  host_display_loss_watch(w);
  return new host_window{w};
}

void host_window_destroy(host_window* w) {
  if (w == nullptr) return;
  // A renderer made on this window has to be destroyed first, as it draws into it.
  SDL_DestroyWindow(w->window);
  delete w;
}

const char* host_window_title(host_window* w) {
  if (w == nullptr) return "";
  const char* t = SDL_GetWindowTitle(w->window);
  return t != nullptr ? t : "";
}

void host_window_set_title(host_window* w, const char* title) {
  if (w != nullptr && title != nullptr) SDL_SetWindowTitle(w->window, title);
}

bool host_window_set_icon_rgba(host_window* w, const u8* pixels, i32 width, i32 height) {
  if (w == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
  // The surface borrows the caller's pixels without copying, with rows of width * 4 bytes.
  // SDL_SetWindowIcon takes its own copy, so the surface can be freed at once and the caller keeps
  // its buffer.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<u8*>(pixels), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_RGBA32);
  if (s == nullptr) return false;
  SDL_SetWindowIcon(w->window, s);
  SDL_FreeSurface(s);
  return true;
}

bool host_window_is_hidden(host_window* w) {
  return w != nullptr && (SDL_GetWindowFlags(w->window) & SDL_WINDOW_HIDDEN) != 0;
}

// The window's size as the window system has it (X11), which SDL's cached
// size can differ from while a fullscreen request is not granted; false when
// the window system cannot be asked.
static bool system_size(host_window* w, int* width, int* height) {
#if defined(TW_HAVE_X11)
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo checks this version and fails if it has not been filled in.
  SDL_VERSION(&info.version);
  // Under another video driver, such as Wayland, the subsystem differs and the function reports
  // that it cannot ask.
  if (SDL_GetWindowWMInfo(w->window, &info) && info.subsystem == SDL_SYSWM_X11) {
    XWindowAttributes a;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a) == 0) return false;
    *width = a.width;
    *height = a.height;
    return true;
  }
#else
  (void)w;
  (void)width;
  (void)height;
#endif
  return false;
}

// SDL's size of the window, or the window system's while a switch is not
// confirmed (and the check ends once the two agree).
static void checked_size(host_window* w, int* width, int* height) {
  SDL_GetWindowSize(w->window, width, height);
  if (!w->size_unconfirmed) return;
  int rw = 0, rh = 0;
  // Say SDL already reports 1920 x 1080 while X11 still has 1280 x 720: the caller gets 1280 x 720
  // and the flag stays set. Once both match, or when the system cannot be asked, the flag clears
  // and later calls trust SDL alone.
  if (!system_size(w, &rw, &rh) || (rw == *width && rh == *height)) {
    w->size_unconfirmed = false;
    return;
  }
  *width = rw;
  *height = rh;
}

bool host_window_set_display_mode(host_window* w, i32 mode) {
  if (w == nullptr) return false;
  // Any mode other than 1 or 2 means windowed.
  Uint32 f = mode == 1   ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP)
             : mode == 2 ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN)
                         : 0u;
  const Uint32 fullscreen_bits = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;
  const bool was_fullscreen = (SDL_GetWindowFlags(w->window) & fullscreen_bits) != 0;
  // The size is saved only when leaving a window, and before the switch. Going from mode 1 to 2
  // therefore keeps the earlier windowed size instead of saving the fullscreen one.
  if (f != 0 && !was_fullscreen) checked_size(w, &w->windowed_w, &w->windowed_h);
  if (SDL_SetWindowFullscreen(w->window, f) != 0) return false;
  // Back in a window: the size it had, whatever became of the fullscreen
  // request.
  if (f == 0 && was_fullscreen && w->windowed_w > 0 && w->windowed_h > 0)
    SDL_SetWindowSize(w->window, w->windowed_w, w->windowed_h);
  // The window system may grant the change later or not at all, so size queries check with it from
  // here on.
  w->size_unconfirmed = true;
  return true;
}

host_renderer* host_renderer_create(host_window* w, bool vsync, const char* driver) {
  if (w == nullptr) return nullptr;
  // -1 lets SDL choose. A driver asked for by name but not found fails below instead of falling
  // back to another one.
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
  return new host_renderer{r, nullptr, 0, 0, false};
}

void host_renderer_destroy(host_renderer* r) {
  if (r == nullptr) return;
  // The texture goes first: destroying the renderer frees its textures too, which would leave this
  // pointer dangling.
  if (r->texture != nullptr) SDL_DestroyTexture(r->texture);
  SDL_DestroyRenderer(r->renderer);
  delete r;
}

bool host_renderer_set_logical_size(host_renderer* r, i32 width, i32 height) {
  return r != nullptr && SDL_RenderSetLogicalSize(r->renderer, width, height) == 0;
}

bool host_renderer_ensure_texture(host_renderer* r, i32 width, i32 height) {
  if (r == nullptr) return false;
  // The texture never shrinks, so switching between sizes does not re-create it each time. With
  // 640 x 480 held, a request for 320 x 600 makes 640 x 600. A new texture does not carry over the
  // old pixels, so they must be uploaded again.
  if (r->texture != nullptr && r->texture_w >= width && r->texture_h >= height) return true;
  const i32 w = width > r->texture_w ? width : r->texture_w;
  const i32 h = height > r->texture_h ? height : r->texture_h;
  SDL_Texture* t = SDL_CreateTexture(r->renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, w, h);
  if (t == nullptr) return false;
  // Filtering belongs to the texture, so the stored choice has to be applied to each new one.
  SDL_SetTextureScaleMode(t, r->linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  if (r->texture != nullptr) SDL_DestroyTexture(r->texture);
  r->texture = t;
  r->texture_w = w;
  r->texture_h = h;
  return true;
}

void host_renderer_draw_area(host_renderer* r, i32* width, i32* height) {
  int w = 0, h = 0;
  if (r != nullptr) {
    SDL_RenderGetLogicalSize(r->renderer, &w, &h);
    // SDL gives 0 x 0 when no logical size is set.
    if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(r->renderer, &w, &h);
  }
  if (w <= 0 || h <= 0) w = 640, h = 480;
  *width = w;
  *height = h;
}

void host_overlay_release(host_overlay_cache* cache) {
  if (cache == nullptr) return;
  // Call this while the owning renderer still exists, since destroying a renderer frees its
  // textures and the cached pointer would then be stale.
  if (cache->texture != nullptr) SDL_DestroyTexture(static_cast<SDL_Texture*>(cache->texture));
  *cache = host_overlay_cache{};
}

void host_overlay_blit(host_renderer* r, host_overlay_cache* cache, const u32* pixels, i32 width,
                       i32 height, i32 y, i32 dest_w, i32 dest_h) {
  if (r == nullptr || cache == nullptr || pixels == nullptr || width <= 0 || height <= 0) return;
  // A texture works only with the renderer that made it, so a change of owner forces a new one
  // just as a change of size does.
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
  // Copied row by row because the locked pitch can exceed the image's: 100 pixels take 400 bytes,
  // but the texture's rows may lie further apart.
  for (i32 row = 0; row < height; ++row)
    SDL_memcpy(static_cast<u8*>(dst) + static_cast<size_t>(row) * pitch,
               pixels + static_cast<size_t>(row) * width, static_cast<size_t>(width) * 4);
  SDL_UnlockTexture(t);
  SDL_Rect rect{0, y, dest_w > 0 ? dest_w : width, dest_h > 0 ? dest_h : height};
  SDL_RenderCopy(r->renderer, t, nullptr, &rect);
}

void host_renderer_texture_size(host_renderer* r, i32* width, i32* height) {
  *width = r != nullptr ? r->texture_w : 0;
  *height = r != nullptr ? r->texture_h : 0;
}

bool host_renderer_upload(host_renderer* r, i32 x, i32 y, i32 width, i32 height, const u32* pixels,
                          i32 pitch_bytes) {
  if (r == nullptr || r->texture == nullptr || width <= 0 || height <= 0) return false;
  // The rectangle is in texture pixels. pitch_bytes is the distance between source rows, so a part
  // of a wider image can be uploaded directly.
  SDL_Rect rect{x, y, width, height};
  return SDL_UpdateTexture(r->texture, &rect, pixels, pitch_bytes) == 0;
}

void host_renderer_set_linear(host_renderer* r, bool linear) {
  if (r == nullptr) return;
  // Kept even without a texture, so that host_renderer_ensure_texture can apply it later.
  r->linear = linear;
  if (r->texture != nullptr)
    SDL_SetTextureScaleMode(r->texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool host_renderer_set_vsync(host_renderer* r, bool on) {
  return r != nullptr && SDL_RenderSetVSync(r->renderer, on ? 1 : 0) == 0;
}

bool host_renderer_output_size(host_renderer* r, i32* width, i32* height) {
  return r != nullptr && SDL_GetRendererOutputSize(r->renderer, width, height) == 0;
}

void host_renderer_clear(host_renderer* r) {
  if (r == nullptr) return;
  // With logical size and viewport reset, rectangles drawn afterwards count in output pixels. A
  // logical size set before this call is lost.
  SDL_RenderSetLogicalSize(r->renderer, 0, 0);
  SDL_RenderSetViewport(r->renderer, nullptr);
  SDL_SetRenderDrawColor(r->renderer, 0, 0, 0, 255);
  SDL_RenderClear(r->renderer);
}

bool host_renderer_draw(host_renderer* r, i32 sx, i32 sy, i32 sw, i32 sh, i32 dx, i32 dy, i32 dw,
                        i32 dh) {
  if (r == nullptr || r->texture == nullptr) return false;
  SDL_Rect src{sx, sy, sw, sh}, dst{dx, dy, dw, dh};
  return SDL_RenderCopy(r->renderer, r->texture, &src, &dst) == 0;
}

bool host_renderer_shade_rows(host_renderer* r, i32 dx, i32 dy, i32 dw, i32 dh, const u8* factors) {
  if (r == nullptr || factors == nullptr || dw <= 0 || dh <= 0) return false;
  SDL_BlendMode old = SDL_BLENDMODE_NONE;
  SDL_GetRenderDrawBlendMode(r->renderer, &old);
  // This mode multiplies what is already drawn by the colour: a factor of 128 turns a channel of
  // 200 into about 100. It must therefore run after the picture is drawn and before it is
  // presented.
  SDL_SetRenderDrawBlendMode(r->renderer, SDL_BLENDMODE_MOD);
  bool ok = true;
  for (i32 i = 0; i < dh; ++i) {
    // 255 multiplies by one, so the row would not change and the draw call is saved.
    if (factors[i] == 255) continue;
    SDL_SetRenderDrawColor(r->renderer, factors[i], factors[i], factors[i], 255);
    const SDL_Rect row{dx, dy + i, dw, 1};
    // The fill stands before `&& ok` so that one failed row does not stop the remaining rows from
    // being drawn.
    ok = SDL_RenderFillRect(r->renderer, &row) == 0 && ok;
  }
  SDL_SetRenderDrawBlendMode(r->renderer, old);
  SDL_SetRenderDrawColor(r->renderer, 0, 0, 0, 255);
  return ok;
}

void host_renderer_present(host_renderer* r) {
  if (r != nullptr) SDL_RenderPresent(r->renderer);
}

bool host_renderer_read_pixels(host_renderer* r, u32* out, i32 width, i32 height) {
  if (r == nullptr || out == nullptr || width <= 0 || height <= 0) return false;
  // Read before presenting, as SDL does not guarantee the back buffer's contents afterwards.
  SDL_Rect rect{0, 0, width, height};
  return SDL_RenderReadPixels(r->renderer, &rect, SDL_PIXELFORMAT_ARGB8888, out, width * 4) == 0;
}

bool host_window_closest_mode(host_window* w, i32 width, i32 height, double refresh_hz, i32* out_w,
                              i32* out_h, double* out_hz) {
  if (w == nullptr) return false;
  const int display = SDL_GetWindowDisplayIndex(w->window);
  SDL_DisplayMode want{}, got{};
  want.w = width;
  want.h = height;
  // SDL2 keeps refresh rates in whole Hz, so the value is rounded: 59.94 becomes 60.
  want.refresh_rate = static_cast<int>(refresh_hz + 0.5);
  if (display < 0 || SDL_GetClosestDisplayMode(display, &want, &got) == nullptr) return false;
  *out_w = got.w;
  *out_h = got.h;
  *out_hz = got.refresh_rate;
  return true;
}

bool host_window_set_fullscreen_mode(host_window* w, i32 width, i32 height, double refresh_hz) {
  if (w == nullptr) return false;
  SDL_DisplayMode m{};
  m.w = width;
  m.h = height;
  m.refresh_rate = static_cast<int>(refresh_hz + 0.5);
  // This only stores the mode. Exclusive fullscreen uses it, while desktop fullscreen keeps the
  // desktop's own mode.
  return SDL_SetWindowDisplayMode(w->window, &m) == 0;
}

bool host_window_set_size(host_window* w, i32 width, i32 height) {
  if (w == nullptr || width <= 0 || height <= 0) return false;
  SDL_SetWindowSize(w->window, width, height);
  w->size_unconfirmed = true;
  return true;
}

bool host_window_size(host_window* w, i32* width, i32* height) {
  if (w == nullptr) return false;
  checked_size(w, width, height);
  return true;
}

bool host_window_size_in_pixels(host_window* w, i32* width, i32* height) {
  if (w == nullptr) return false;
  if (w->size_unconfirmed) {
    // The window system's size (X11 has no pixel scaling of its own).
    int cw = 0, ch = 0;
    checked_size(w, &cw, &ch);
    // Tested again because checked_size may just have cleared the flag. If it did, SDL's size is
    // confirmed and the drawable size below, which includes high-density scaling, can be used.
    if (w->size_unconfirmed) {
      *width = cw;
      *height = ch;
      return true;
    }
  }
  SDL_GL_GetDrawableSize(w->window, width, height);
  if (*width <= 0 || *height <= 0) SDL_GetWindowSize(w->window, width, height);
  return true;
}

i32 host_window_display_index(host_window* w) {
  return w != nullptr ? SDL_GetWindowDisplayIndex(w->window) : -1;
}

bool host_display_usable_bounds(i32* width, i32* height) {
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return false;
  *width = r.w;
  *height = r.h;
  return true;
}

bool host_display_current_mode(i32 display, i32* width, i32* height, double* refresh_hz) {
  SDL_DisplayMode m;
  // A negative index, which host_window_display_index gives on failure, falls back to display 0.
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &m) != 0) return false;
  *width = m.w;
  *height = m.h;
  *refresh_hz = m.refresh_rate > 0 ? m.refresh_rate : 0.0;
  return true;
}

double host_display_max_refresh(i32 display, i32 width, i32 height) {
  double best = 0.0;
  // On failure SDL returns a negative count, the loop does not run and the result is 0.
  const int n = SDL_GetNumDisplayModes(display < 0 ? 0 : display);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(display < 0 ? 0 : display, i, &m) == 0 && m.w == width &&
        m.h == height && m.refresh_rate > best)
      best = m.refresh_rate;
  }
  return best;
}

u64 host_ticks_ms() { return SDL_GetTicks64(); }

bool host_events_drain() { return host_events_drain_to(nullptr); }

// Empties the whole queue even after a quit is seen. A quit or close event sets the result and is
// also handed to on_event, so the callback sees it too.
bool host_events_drain_to(void (*on_event)(const host_input_event& event)) {
  bool quit = false;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    if (e.type == SDL_QUIT) quit = true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
    host_input_event ev;
    if (on_event != nullptr && host_input_event_from_sdl(&e, &ev)) on_event(ev);
  }
  return quit;
}

u32 host_window_id(host_window* w) { return w != nullptr ? SDL_GetWindowID(w->window) : 0; }

bool host_window_input_focused(host_window* w) {
  // SDL's focus window is compared by pointer, so focus on another window of the program counts as
  // not focused.
  if (w == nullptr || SDL_GetKeyboardFocus() != w->window) return false;
  return (SDL_GetWindowFlags(w->window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

bool host_window_set_relative_mouse(host_window* w, bool on) {
  if (w == nullptr) return !on;
  // In SDL2 relative mode applies to the mouse as a whole, not to one window; `w` serves only for
  // the null check above.
  return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}
