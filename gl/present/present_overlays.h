// The present path's host overlay images and its two oversize presents, as
// the render thread's unpacking of a display-frame record hands them over.
#pragma once

#include "core/types.h"

// Overlay images in bit order: 0 OSD text, 1 second overlay, 2 bottom
// panel, 3 save-state menu.
struct present_overlay_state {
  const u32* pixels[4];  // 32-bit pixels, rows top to bottom (null = none)
  i32 width[4], height[4];
  u8 modal;              // a full-screen host overlay is open
  float slide;           // the bottom panel's slide-in fraction
  u8 from_record;        // a display-frame record is being presented
  u64 frame;             // the host frame the record was queued in
};
// Each thread has its own: the render thread's is set while it presents a
// record, the emulation thread's stays empty.
extern thread_local present_overlay_state present_overlays;

// The host frame of what the calling thread draws or presents: the frame
// of the display-frame record being presented; else, on the render thread,
// the frame of the latest record it took (what it executes after a record
// was queued after that record's present); elsewhere the host frame
// counter. Shots and frame stamps read this, never the counter itself,
// which the emulation thread alone writes.
u64 present_host_frame();
// Remembers the frame of a display-frame record taken (render thread).
void present_note_record_frame(u64 frame);

// Runs the present a display-frame record asks for: kind 31 the oversize
// present with its six arguments (x, y, width, height, linear filter, 4:3
// base), kind 32 the native-wide one with four (origin x, y, height, linear
// filter; gl/present/present_path.h), while `present_overlays` holds the
// record's images. Its result: 1 when presented.
int present_oversize_from_record(i32 kind, const i32* args);
// The last such present: kind 31 or 32, its arguments and the overlay
// state it saw (for diagnostics).
struct present_oversize_call {
  i32 kind;
  i32 args[6];
  present_overlay_state overlays;
};
extern present_oversize_call present_oversize_last;
