// The display-frame record by which a present asked for on the main thread
// reaches the render thread: the host overlay images it must draw and the
// present's arguments, packed into one render-ring record (kinds 31 and
// 32). The render thread unpacks it with gl_unpack_display_frame_record
// (gl/framegen/gl_framegen_capture.h).
#pragma once

#include "core/types.h"
#include "gl/present/present_overlays.h"

// Where the record's overlay images come from on the main thread; entries
// left null give no image (and no modal overlay, no slide).
struct gl_overlay_providers {
  bool (*modal_open)();  // a full-screen host overlay is open
  // Image of bit i (0 OSD text, 1 second overlay, 2 bottom panel, 3 the
  // save-state menu): nonzero with 32-bit pixels, rows top to bottom.
  int (*image[4])(const u32** pixels, i32* width, i32* height);
  double (*slide)();     // the bottom panel's slide-in fraction
  void (*before_present)();  // told after each queued record
};
extern gl_overlay_providers gl_overlays;

// The host overlays the calling thread shows with its present now: the
// copies of the display-frame record it presents; else, off the render
// thread, the providers' images (their pixels valid until the next call);
// the render thread outside a record has none, as the providers are the
// emulation thread's. from_record tells which.
present_overlay_state gl_overlays_now();

// The render ring as the record sees it: reserve returns room for a payload
// of `size` bytes of `kind` (null when refused), commit publishes the last
// reserved record. Null entries refuse every record.
struct gl_display_frame_ring {
  u8* (*reserve)(i32 kind, u32 size);
  void (*commit)();
};
extern gl_display_frame_ring gl_display_ring;

// One record before packing.
struct gl_display_frame {
  u32 modal;                // 1 when a full-screen host overlay is open
  u32 mask;                 // bit i: image i present
  u32 width[4], height[4];  // 0 for absent images
  float slide;
  i32 args[8];              // unused words 0; 6 and 7 the host frame
  u32 arg_count;
  const u32* pixels[4];     // image i, for the bits of mask
};

// 80 bytes plus 4 x width x height per image of the mask; 0 when that does
// not fit in 32 bits.
u32 gl_display_frame_size(const gl_display_frame& f);
// Writes the record (gl_display_frame_size bytes) to out, little-endian;
// an image of the mask without pixels is written as zeros.
void gl_display_frame_pack(const gl_display_frame& f, u8* out);
// Collects the images (from the providers, or from the record being
// presented when one is), builds a record of kind 31 or 32 with up to 6
// argument words (words 6 and 7 carry the host frame counter, low word
// first, so that the render thread never reads the counter itself) and
// commits it to the ring. 1 when committed; 0 when the
// ring refused it (the caller then presents directly).
int gl_queue_display_frame(i32 kind, i32 arg_count, const i32* args);
// Records committed by gl_queue_display_frame.
extern u64 gl_display_frames_queued;
