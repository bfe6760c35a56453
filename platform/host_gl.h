// OpenGL contexts for the renderer: one on an SDL window, or one without any
// window or display (EGL, surfaceless or a tiny pbuffer) for headless
// validation and the tests. The renderer reaches every GL entry point
// through host_gl_proc, so nothing outside this layer includes SDL or EGL.
//
// Functions return false (or null) on failure with the reason in the
// caller's buffer. The context is used on one thread at a time.
#pragma once

#include <cstddef>

#include "core/types.h"

struct host_window;
struct host_gl_context;  // opaque: an SDL GL context or an EGL context

// Creates an OpenGL 3.3 core context for the window (double-buffered with an
// 8-bit stencil) and makes it current. `stage` receives "create" or
// "make_current" for the step that failed, `why` SDL's text.
host_gl_context* host_gl_context_create(host_window* w, const char** stage, char* why,
                                        size_t why_size);
// Creates a windowless OpenGL 3.3 core context through EGL and makes it
// current; null with the reason (no EGL library, no device, no GL 3.3 core).
host_gl_context* host_gl_context_create_headless(char* why, size_t why_size);
// Creates a second context for the same window that shares objects with
// `main` (current on the calling thread) and leaves the new one current;
// null with SDL's reason, or for a windowless `main`.
host_gl_context* host_gl_context_create_shared(host_gl_context* main, char* why, size_t why_size);
void host_gl_context_destroy(host_gl_context* c);
bool host_gl_make_current(host_gl_context* c);
// Makes no context current on the calling thread (the context can then be
// made current on another one).
void host_gl_release_current(host_gl_context* c);
// The last call of a thread that made a context current and was not
// started through SDL: frees what SDL keeps for that thread (its current
// window and context, its error text), which SDL frees by itself only for
// its own threads.
void host_gl_thread_end();
// The entry point of that name, or null.
void* host_gl_proc(host_gl_context* c, const char* name);
// Applies a swap interval (negative = adaptive); false when refused. A
// headless context accepts every value.
bool host_gl_set_swap_interval(host_gl_context* c, i32 interval);
void host_gl_swap(host_gl_context* c);
// True for a windowless context.
bool host_gl_is_headless(const host_gl_context* c);
