// The OpenGL backend on the render thread: when the threaded front may run,
// its start and stop, the make-current callback, the front synchronisation
// that every OpenGL query or setting made on the emulation thread performs
// first, and the end-of-frame hand-over that gives the context back to the
// render thread (or keeps it on the front) once per host frame.
//
// While the render thread runs, the renderer's CPU-side VRAM image is a
// private 1 MiB shadow; the console's image is the renderer's again during
// a hold, and the synchronisation and the hand-over copy between the two
// with the context held. Emulation thread only, except the make-current
// callback, which runs on whichever thread takes or gives up the context.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "gl/thread/gl_front_sync.h"

struct vram_image;

// 1 threaded front on (also when it already was); 0 not eligible or not
// started (the direct backend stays). Frames in flight clamped to 1..8.
int gl_threads_start(i32 max_frames);
// Stops the render thread (everything queued runs first), puts the console
// image back as the renderer's image with what the render thread wrote to
// the shadow, and re-points the GPU at the direct table. Nothing when off.
void gl_threads_stop();
// The make-current callback of the render thread (1 acquire, 0 release).
void gl_render_thread_make_current(u64 context, int acquire);
// The end-of-frame hand-over, once per host frame.
void gl_threading_ineligible();
// True while the threaded front is active.
bool gl_threaded_get();
// 1 when every condition for running the threaded front holds now.
int gl_threading_eligible();
// The console image remembered at start is replaced, and the shadow bound,
// through gl/thread/gl_front_sync.h.
// The statistics of the render thread as JSON members without braces
// (snprintf semantics: the length the whole text needs).
int render_thread_stats_json(char* buffer, size_t capacity);
