// The render thread as the modules that draw, record or read on its behalf
// see it: whether the threaded front is active, the synchronisation that
// drains the ring and holds the context on the calling thread before an
// OpenGL query or setting, and the CPU-side images the threaded front's
// init slot hands over. Its start, stop and hand-over are gl_threads.h's.
#pragma once

#include "core/types.h"

struct vram_image;

// 1 while the threaded front is active.
extern u8 gl_render_thread_on;

// Drains the ring and holds the context on the calling thread until the
// next hand-over; nothing off the front, on the render thread or when held.
void gl_front_sync(const char* reason);
// The same, for code outside the renderer.
void gl_sync_named(const char* reason);

// The threaded front's init slot: the image the GPU gives replaces the
// console image remembered at start.
void gl_threads_set_console_image(vram_image* image);
// Makes the shadow the renderer's CPU-side image again (threaded, not held).
void gl_threads_bind_shadow();
