// What frame generation's control asks of the OpenGL renderer's render
// thread: whether the emulation thread must queue through its ring (the
// thread's switch and named synchronisation are gl_front_sync.h's), sending a
// ring record, its nanosecond clock, the swap count of its present path,
// the restart of its frame capture and the release of the generation
// targets it owns.
#pragma once

#include "core/types.h"
#include "gl/thread/gl_front_sync.h"  // gl_render_thread_on, gl_sync_named

// 1 when a caller on this thread must queue its work through the ring (the
// render thread runs, the caller is not it and holds no context).
int gl_front_must_queue();
// Reserves a ring record of `kind`, copies `size` payload bytes and commits
// it; 0 when nothing was sent.
int gl_ring_send(i32 kind, const void* payload, u32 size);
// The render thread's clock, nanoseconds.
u64 gl_clock_ns();
// Buffer swaps the present path counted.
u64 gl_present_swaps();
// 1 when a GL context exists.
int gl_context_exists();
// Restarts frame capture: every slot invalid, the recorded slot emptied,
// the flip tracking and the staged primitives cleared.
void gl_framegen_capture_restart();
// Deletes the generated-image targets and the held-image target.
void gl_framegen_release_targets();
// Deletes the reprojection targets, buffers, programs and host arrays.
void gl_framegen_release_reprojection();
