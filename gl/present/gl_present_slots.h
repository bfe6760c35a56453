// The renderer's side of the present thread: the swap-slot framebuffers
// sized to the window, the redirection of framebuffer 0 to the current slot,
// the end of frame (hand the slot over with a fence, or swap the window when
// there is no present thread), the three callbacks the present thread runs
// on its own shared context, and its start and shutdown.
//
// Slot objects are made on the renderer's context; the present thread reads
// the slot texture through framebuffers of its own (framebuffer objects are
// never shared between contexts). The two sides are ordered by GPU fences
// only: neither blocks the CPU on one.
#pragma once

#include "core/types.h"

// Present thread requested or not, and its slot count (clamped to 2..4).
void present_thread_configure(int on, i32 slots);
bool present_thread_requested();
i32 present_thread_configured_slots();

// 1 while the present thread takes the swaps.
extern u8 gl_present_thread_on;

// Starts the present thread on a second context sharing the renderer's
// (the renderer's context current on the calling thread, the window
// present). Prints why and leaves the swaps on the renderer when it cannot.
void gl_present_thread_begin();
// Stops the present thread (it presents what is queued first), deletes the
// slot objects and the shared context, makes the renderer's context current
// and binds framebuffer 0. Nothing when it is off.
void gl_present_thread_shutdown();

// The current slot's framebuffer, made or remade at the window's size in
// pixels (each side at least 1); 0 when the present thread is off.
u32 gl_present_slot_fbo();
// The renderer's bind-framebuffer entry point: with the present thread on,
// framebuffer 0 means the current slot's framebuffer (and, while frame
// generation holds a present back, the held image).
void gl_make_current_cb(u32 target, u32 framebuffer);
// Installs gl_make_current_cb in the entry-point table, keeping the loaded
// entry point (called once the table is loaded).
void gl_present_slots_install();
// Ends a frame on the renderer's context (a held present's frame ends in
// its image: nothing is swapped).
void gl_swap_buffers();

// The swap interval the present thread applies from its next present on.
void gl_present_thread_note_swap_interval(i32 interval);

// The present thread's callbacks.
int gl_present_thread_make_current(u64 context, int make);
u64 gl_present_thread_present_slot(u64 context, i32 slot, u64 fence);
void gl_delete_fence(u64 context, u64 fence);

// One slot's objects as the renderer made them (for tests and reports).
struct gl_present_slot_info {
  u32 texture, depth_stencil, framebuffer;
  i32 width, height;
  u32 generation;
};
gl_present_slot_info gl_present_slot_get(i32 slot);

// The end-of-frame timing on the render thread.
struct gl_swap_timing {
  u64 ends;            // ends of frame
  u64 total_ns;        // time in the hand-over or swap on the render thread
  double smoothed_s;   // 0.9 old + 0.1 new; the first value as is
  double last_s;       // the last hand-over's duration
};
gl_swap_timing gl_swap_timing_get();
