// The OpenGL backend's own history: the VRAM-coherence events (each time
// the GPU-side VRAM and the CPU copy are brought together, which rectangle
// and why) and the present events (which path drew the picture and what it
// saw). Both are written by the thread that owns the GL context at the time
// (the render thread, or the emulation thread while it holds the context;
// the hand-over orders the two) and read by the debug commands; neither
// costs memory until its first event.
#pragma once

#include "core/types.h"

constexpr u64 GL_COH_RING_CAPACITY = 65536;
constexpr u64 GL_PRES_RING_CAPACITY = 4096;

// Why a coherence event happened.
enum gl_coh_kind : u8 {
  GL_COH_FLUSH = 1,
  GL_COH_FILL = 2,
  GL_COH_COPY_SRC = 3,
  GL_COH_COPY = 4,
  GL_COH_DRAW = 5,
  GL_COH_PACK = 6,
  GL_COH_ENSURE = 7,
  GL_COH_PRESENT = 8,
  GL_COH_UPLOAD = 9,
  GL_COH_PEEK = 10,
  GL_COH_DIFF = 11,
};

// One coherence event; the rectangle's corners are both inclusive.
struct gl_coh_event {
  u32 frame;
  u8 kind;
  i16 x1, y1, x2, y2;
};

// Which path drew a presented picture.
enum gl_pres_path : u8 {
  GL_PRES_VRAM = 0,
  GL_PRES_WIDE = 1,
  GL_PRES_CPU = 2,
  GL_PRES_BLANK = 3,
  GL_PRES_INTERP = 4,
  GL_PRES_STEREO = 5,
};

// One present event: the two values are the present path's own (what it
// chose to note), src_w/src_h the source picture, x/y/w/h the image
// rectangle in the window, rgb the picture's centre pixel.
struct gl_pres_event {
  u32 frame;
  u32 time_ms;
  u8 path;
  u8 rgb[3];
  u16 gl_error;
  i16 value[2];
  i16 src_w, src_h;
  i16 x, y, w, h;
  u8 flags[4];
};

// The writer (the GL context's thread): a few stores per event.
void gl_coh_push(u32 frame, u8 kind, i32 x1, i32 y1, i32 x2, i32 y2);

// The frame number events are stamped with, published by the frame loop
// each frame, so that the render thread never reads the loop's own counter.
void gl_diag_frame_publish(u64 frame);
u32 gl_diag_frame();
void gl_pres_push(const gl_pres_event& e);

// The last present's image rectangle in the default framebuffer (GL
// origin, bottom-left), recorded by every present.
struct gl_present_rect {
  i32 x, y, w, h;
};
extern gl_present_rect gl_last_present_rect;
// One present event in the GL present ring, by the thread that presented:
// the host frame it belongs to, the path (gl_pres_path), the source
// size and the path's two values, with the image rectangle of the last
// present.
void present_gl_note(u32 frame, u8 path, i32 src_w, i32 src_h, i32 value0, i32 value1);

// Readers: the number of events ever pushed (after a synchronisation with
// the render thread when it runs), and event n while it is held.
u64 coh_total();
bool coh_get(u64 n, gl_coh_event* out);
u64 pres_total();
bool pres_get(u64 n, gl_pres_event* out);

// The names of a kind and a path ("?" for any other value).
const char* gl_coh_kind_name(u8 kind);
const char* gl_pres_path_name(u8 path);

// Both rings emptied (tests and an explicit clear only).
void gl_diag_rings_reset();
