/*
 * Creates and drives OpenGL contexts of two kinds: windowed ones through SDL, and headless ones
 * through EGL functions looked up at run time. Both come back as one host_gl_context, whose
 * headless flag picks the branch in later calls. The first successful load fills the shared EGL
 * table; calls on a headless context use it unchecked, since such a context cannot exist before
 * the table does. A creation that fails leaves its reason in `why` and releases the display,
 * surface or context it had obtained.
 */
#include "platform/host_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/host_sdl_window.h"

// The fields of the kind not in use hold null or EGL's "none" values. The window is borrowed:
// destroying the context leaves it open.
struct host_gl_context {
  bool headless;
  SDL_Window* window;     // windowed: the SDL window
  SDL_GLContext sdl;      // windowed: SDL's context
  EGLDisplay display;     // headless: the EGL display
  EGLContext egl;         // headless: the EGL context
  EGLSurface surface;     // headless: EGL_NO_SURFACE or a 16 x 16 pbuffer
};

// ---- EGL, loaded at run time so that a machine without it still starts ----

struct egl_api {
  // Non-null only once the table is complete, so it doubles as the mark that EGL is loaded.
  void* lib;
  PFNEGLGETPROCADDRESSPROC get_proc;
  PFNEGLGETDISPLAYPROC get_display;
  PFNEGLINITIALIZEPROC initialize;
  PFNEGLTERMINATEPROC terminate;
  PFNEGLQUERYSTRINGPROC query_string;
  PFNEGLCHOOSECONFIGPROC choose_config;
  PFNEGLBINDAPIPROC bind_api;
  PFNEGLCREATECONTEXTPROC create_context;
  PFNEGLDESTROYCONTEXTPROC destroy_context;
  PFNEGLCREATEPBUFFERSURFACEPROC create_pbuffer;
  PFNEGLDESTROYSURFACEPROC destroy_surface;
  PFNEGLMAKECURRENTPROC make_current;
  PFNEGLGETERRORPROC get_error;
  PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display;  // may be null
};
static egl_api s_egl;

static bool egl_load(char* why, size_t why_size) {
  if (s_egl.lib != nullptr) return true;
  void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::snprintf(why, why_size, "no EGL library (libEGL.so.1)");
    return false;
  }
  auto get = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(lib, "eglGetProcAddress"));
  if (get == nullptr) {
    std::snprintf(why, why_size, "libEGL.so.1 has no eglGetProcAddress");
    dlclose(lib);
    return false;
  }
  // Filled locally and copied to s_egl only when every required entry was found; after a failure
  // the shared table is still empty and a later call tries again.
  egl_api a{};
  a.lib = lib;
  a.get_proc = get;
  bool ok = true;
  auto need = [&](auto& slot, const char* name) {
    // The exported symbol comes first, because eglGetProcAddress need not return core functions
    // before EGL 1.5; it serves as the fallback.
    void* p = dlsym(lib, name);
    if (p == nullptr) p = reinterpret_cast<void*>(get(name));
    if (p == nullptr) ok = false;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
  };
  need(a.get_display, "eglGetDisplay");
  need(a.initialize, "eglInitialize");
  need(a.terminate, "eglTerminate");
  need(a.query_string, "eglQueryString");
  need(a.choose_config, "eglChooseConfig");
  need(a.bind_api, "eglBindAPI");
  need(a.create_context, "eglCreateContext");
  need(a.destroy_context, "eglDestroyContext");
  need(a.create_pbuffer, "eglCreatePbufferSurface");
  need(a.destroy_surface, "eglDestroySurface");
  need(a.make_current, "eglMakeCurrent");
  need(a.get_error, "eglGetError");
  if (!ok) {
    std::snprintf(why, why_size, "libEGL.so.1 lacks EGL 1.4 entry points");
    dlclose(lib);
    return false;
  }
  // Looked up without `need`, so its absence does not fail the load; egl_open_display then uses
  // the default display.
  a.get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get("eglGetPlatformDisplayEXT"));
  s_egl = a;
  return true;
}

// Finds whole words in a space-separated list: "EGL_KHR_image" does not match inside
// "EGL_KHR_image_base", because the character after the match is neither a space nor the end. A
// null list holds no words.
static bool has_word(const char* list, const char* word) {
  if (list == nullptr) return false;
  const size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// A display without a window system: Mesa's surfaceless platform when the
// client extensions offer it, else the default display.
static EGLDisplay egl_open_display() {
  // Without a display this asks for the client extensions; an EGL that does not support the query
  // returns null.
  const char* client = s_egl.query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (s_egl.get_platform_display != nullptr && has_word(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = s_egl.get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                              nullptr);
    EGLint major = 0, minor = 0;
    if (d != EGL_NO_DISPLAY && s_egl.initialize(d, &major, &minor)) return d;
  }
  // Also reached when the surfaceless display exists but does not initialise.
  EGLDisplay d = s_egl.get_display(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (d != EGL_NO_DISPLAY && s_egl.initialize(d, &major, &minor)) return d;
  return EGL_NO_DISPLAY;
}

host_gl_context* host_gl_context_create_headless(char* why, size_t why_size) {
  if (!egl_load(why, why_size)) return nullptr;
  EGLDisplay d = egl_open_display();
  if (d == EGL_NO_DISPLAY) {
    std::snprintf(why, why_size, "no EGL display (error 0x%X)", s_egl.get_error());
    return nullptr;
  }
  // With this extension a context can be made current with no surface at all; otherwise a small
  // pbuffer is created to stand in for one.
  const bool surfaceless = has_word(s_egl.query_string(d, EGL_EXTENSIONS),
                                    "EGL_KHR_surfaceless_context");
  const EGLint config_attrs[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,      EGL_RED_SIZE,    8,
                                 EGL_GREEN_SIZE,      8,               EGL_BLUE_SIZE,
                                 8,                   EGL_ALPHA_SIZE,  8,
                                 EGL_STENCIL_SIZE,    8,               EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, so the count is checked as well.
  if (!s_egl.choose_config(d, config_attrs, &config, 1, &count) || count < 1) {
    std::snprintf(why, why_size, "no EGL config for desktop OpenGL");
    s_egl.terminate(d);
    return nullptr;
  }
  // Must come before create_context: EGL creates contexts for the API bound to the calling thread,
  // and its default is OpenGL ES.
  if (!s_egl.bind_api(EGL_OPENGL_API)) {
    std::snprintf(why, why_size, "EGL cannot bind desktop OpenGL");
    s_egl.terminate(d);
    return nullptr;
  }
  const EGLint context_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext ctx = s_egl.create_context(d, config, EGL_NO_CONTEXT, context_attrs);
  if (ctx == EGL_NO_CONTEXT) {
    // The error is read before terminate, since eglGetError reports only on the latest EGL call.
    std::snprintf(why, why_size, "no OpenGL 3.3 core context (EGL error 0x%X)",
                  s_egl.get_error());
    s_egl.terminate(d);
    return nullptr;
  }
  EGLSurface surface = EGL_NO_SURFACE;
  if (!surfaceless) {
    const EGLint pbuffer_attrs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    surface = s_egl.create_pbuffer(d, config, pbuffer_attrs);
    if (surface == EGL_NO_SURFACE) {
      std::snprintf(why, why_size, "no EGL pbuffer (error 0x%X)", s_egl.get_error());
      s_egl.destroy_context(d, ctx);
      s_egl.terminate(d);
      return nullptr;
    }
  }
  // Surface may be EGL_NO_SURFACE here, which is valid only with the surfaceless extension found
  // above.
  if (!s_egl.make_current(d, surface, surface, ctx)) {
    std::snprintf(why, why_size, "eglMakeCurrent failed (error 0x%X)", s_egl.get_error());
    if (surface != EGL_NO_SURFACE) s_egl.destroy_surface(d, surface);
    s_egl.destroy_context(d, ctx);
    s_egl.terminate(d);
    return nullptr;
  }
  return new host_gl_context{true, nullptr, nullptr, d, ctx, surface};
}

host_gl_context* host_gl_context_create(host_window* w, const char** stage, char* why,
                                        size_t why_size) {
  *stage = "create";
  if (w == nullptr || w->window == nullptr) {
    std::snprintf(why, why_size, "no window");
    return nullptr;
  }
  // SDL reads these attributes when it creates a context, so they are set first. They stay set
  // afterwards, and host_gl_context_create_shared relies on them for the same version and profile.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GLContext ctx = SDL_GL_CreateContext(w->window);
  if (ctx == nullptr) {
    std::snprintf(why, why_size, "%s", SDL_GetError());
    return nullptr;
  }
  // From here on a failure is reported under the second stage name, and the new context has to be
  // deleted.
  if (SDL_GL_MakeCurrent(w->window, ctx) != 0) {
    *stage = "make_current";
    std::snprintf(why, why_size, "%s", SDL_GetError());
    SDL_GL_DeleteContext(ctx);
    return nullptr;
  }
  return new host_gl_context{false, w->window, ctx, EGL_NO_DISPLAY, EGL_NO_CONTEXT,
                             EGL_NO_SURFACE};
}

// Shares objects such as textures and buffers with whichever context is current on the calling
// thread, so `main` must be current there; only its window is taken from the argument. SDL makes
// the new context current as it creates it, so the caller has to make `main` current again before
// drawing with it.
host_gl_context* host_gl_context_create_shared(host_gl_context* main, char* why,
                                               size_t why_size) {
  if (main == nullptr || main->headless) {
    std::snprintf(why, why_size, "no window");
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext ctx = SDL_GL_CreateContext(main->window);
  // Reset before the result is checked, so that contexts created later do not share by accident,
  // whether or not this one succeeded.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  if (ctx == nullptr) {
    std::snprintf(why, why_size, "%s", SDL_GetError());
    return nullptr;
  }
  return new host_gl_context{false, main->window, ctx, EGL_NO_DISPLAY, EGL_NO_CONTEXT,
                             EGL_NO_SURFACE};
}

void host_gl_context_destroy(host_gl_context* c) {
  if (c == nullptr) return;
  if (c->headless) {
    // Released first, because EGL puts off destroying a context or surface that is still current.
    // The display goes last, as the other two belong to it.
    s_egl.make_current(c->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (c->surface != EGL_NO_SURFACE) s_egl.destroy_surface(c->display, c->surface);
    s_egl.destroy_context(c->display, c->egl);
    s_egl.terminate(c->display);
  } else {
    SDL_GL_MakeCurrent(c->window, nullptr);
    SDL_GL_DeleteContext(c->sdl);
  }
  delete c;
}

bool host_gl_make_current(host_gl_context* c) {
  if (c == nullptr) return false;
  if (c->headless) return s_egl.make_current(c->display, c->surface, c->surface, c->egl);
  // SDL signals success with 0 and EGL with a true value; both become true here.
  return SDL_GL_MakeCurrent(c->window, c->sdl) == 0;
}

void host_gl_release_current(host_gl_context* c) {
  if (c == nullptr) return;
  if (c->headless)
    s_egl.make_current(c->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  else
    SDL_GL_MakeCurrent(c->window, nullptr);
}

// Frees the data SDL keeps for the calling thread, which SDL does by itself only for threads it
// created.
void host_gl_thread_end() { SDL_TLSCleanup(); }

// A non-null answer does not prove that the context supports the function: the lookup may return
// an address for a name the driver does not implement.
void* host_gl_proc(host_gl_context* c, const char* name) {
  if (c == nullptr) return nullptr;
  if (c->headless) return reinterpret_cast<void*>(s_egl.get_proc(name));
  return SDL_GL_GetProcAddress(name);
}

bool host_gl_set_swap_interval(host_gl_context* c, i32 interval) {
  if (c == nullptr) return false;
  // Nothing is presented without a window, so any interval counts as accepted.
  if (c->headless) return true;
  return SDL_GL_SetSwapInterval(interval) == 0;
}

void host_gl_swap(host_gl_context* c) {
  // Does nothing for a headless context, so one frame loop can serve both kinds.
  if (c != nullptr && !c->headless) SDL_GL_SwapWindow(c->window);
}

bool host_gl_is_headless(const host_gl_context* c) { return c != nullptr && c->headless; }
