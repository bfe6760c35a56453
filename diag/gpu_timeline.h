// The GPU timeline: a record per GPU event that matters for pacing and
// presentation (VBlank, display start, drawing area, linked-list walk start
// and end, present, skipped present, display capture, fill) in a
// 32,768-record ring, frozen while a capture mark holds it. The threaded
// OpenGL backend pushes its presents from the render thread while the
// emulation thread pushes the rest, so a push takes one short lock.
#pragma once

#include "core/types.h"

inline constexpr u64 GPU_TIMELINE_CAPACITY = 32768;

// Kinds (gpu_timeline_kind_name).
enum : u8 {
  GPU_TIMELINE_VBLANK = 1,        // a = interlace field
  GPU_TIMELINE_DISP_START = 2,    // a = x, b = y
  GPU_TIMELINE_DRAW_AREA = 3,     // a = left, b = top
  GPU_TIMELINE_WALK_START = 4,    // a = list address, b = 0
  GPU_TIMELINE_WALK_END = 5,      // a = nodes, b = words
  GPU_TIMELINE_PRESENT = 6,       // a = path (1..4), b = size or origin
  GPU_TIMELINE_PRESENT_SKIP = 7,  // a = path (1, 2), b = the skipped present's arguments
  GPU_TIMELINE_DISP_CAPTURE = 8,  // b = display origin
  GPU_TIMELINE_FILL = 9,          // a = position word, b = size word
};

// Present paths (a of GPU_TIMELINE_PRESENT).
enum : u32 {
  GPU_PRESENT_WIDE_OVERSIZE = 1,
  GPU_PRESENT_OVERSIZE = 2,
  GPU_PRESENT_FRAME_BODY = 3,
  GPU_PRESENT_HELD = 4,
};

struct gpu_timeline_record {
  u64 cycle;  // committed guest clock
  u32 frame;  // low 32 bits of the host frame count
  u32 a;
  u32 b;
  u8 kind;
};

// Appends a record unless frozen (the emulation thread: stamped with the
// guest clock and the host frame).
void gpu_timeline_push(u8 kind, u32 a, u32 b);
// A present's record, from whichever thread presents: stamped with the
// given host frame and the cycle of the emulation thread's newest record
// (the render thread never reads the guest clock).
void gpu_timeline_push_present(u8 kind, u32 a, u32 b, u64 host_frame);
void gpu_timeline_set_frozen(int frozen);
int gpu_timeline_frozen();
u64 gpu_timeline_total();
// 1 and the record when seq < total and total - seq <= capacity, else 0.
int gpu_timeline_read(u64 seq, gpu_timeline_record* out);
// "vblank", "disp_start", ... ; "?" for other kinds.
const char* gpu_timeline_kind_name(u8 kind);
// Empties the ring and unfreezes it (tests).
void gpu_timeline_clear();

// Two 16-bit values in one word (low first), as the present kinds pass them.
inline u32 gpu_timeline_pack(u32 lo, u32 hi) { return (lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16); }
