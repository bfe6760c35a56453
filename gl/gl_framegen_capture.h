// The context thread's side of frame generation between drawing and
// presentation: closing the list of primitives captured during a guest
// frame into one of four rotating capture slots (the planner and the
// reprojection work from the current and the previous slot), presenting an
// image that was held back, noting refusals of frame generation, and
// unpacking the display-frame record that carries a main-thread present to
// the render thread. Context thread only.
#pragma once

#include "core/types.h"
#include "present/framegen_capture.h"

// The draw state a capture slot starts its frame with.
struct gl_draw_snapshot {
  i32 area_left, area_top, area_right, area_bottom;
  i32 semi_transparent, semi_mode;
  i32 set_mask_bit, check_mask_bit;
};

struct gl_capture_slot {
  u8 valid;
  i32 display_x, display_y, display_w, display_h;
  i32 wide_width, wide_margin;
  i32 effective_scale;
  framegen_capture_list list;
  i32* index_map;       // primitive number -> list position (-1 not captured)
  i32 index_map_size;
  gl_draw_snapshot draw_state;
  i32 draw_offset_y;
  u32 wide_target;      // native-wide framebuffer current at the frame start
  u8 wide_active;       // native-wide rendering active at the frame start
};

// A held generated image and the present waiting for it.
struct gl_present_hold {
  u8 held;              // a generated image is held; held_slots are in use
  i32 held_slots[2];
  u8 pending;           // a present of image_fbo is due
  u32 image_fbo;
  i32 image_w, image_h;
  i32 pending_count, pending_limit;  // presents queued and their limit
  u64 stalls;           // slot choices that had to present the held image first
  u64 presents;         // held images presented
  double interval_s;    // smoothed time between presents (0 = none yet)
  double last_present_s;
};

struct gl_capture_state {
  gl_capture_slot slots[4];
  i32 current;          // slot the frame being drawn captures into
  i32 previous;         // the last closed slot (-1 none)
  gl_present_hold hold;
};
extern gl_capture_state gl_capture;

// Closes the frame's capture list into the current slot and moves on to the
// next slot (presenting a held image first when no slot is free).
void gl_framegen_capture_list();
// Presents the held image, when one is pending, 1:1 at the window's
// lower-left corner (black around it when the sizes differ), swaps and
// counts it, and frees the slots it held. Without a window the pending
// image is dropped uncounted.
void gl_flush_pending_present();
// Notes a refusal of frame generation ("guest late" or "queue backed up"):
// the back-off record (re-initialised when the generation method changed),
// the per-reason counters and the lowered frame-depth ceiling; returns the
// back-off in seconds.
double gl_framegen_cadence_sample(const char* reason);
struct gl_cadence_counters {
  u64 guest_late;     // reasons beginning with "g"
  u64 other;          // every other reason
};
extern gl_cadence_counters gl_cadence;
// Display-frame records (ring kinds 31 and 32): twenty 32-bit words (modal,
// image mask, four widths, four heights, slide, eight arguments, argument
// count), then the images of the mask's bits in bit order.
enum : i32 { GL_RECORD_DISPLAY_FRAME = 31, GL_RECORD_DISPLAY_FRAME_WIDE = 32 };
constexpr u32 GL_DISPLAY_FRAME_HEADER = 80;
// Points the present path's overlay images at the record's pixels and runs
// its oversize present (kind 31, six arguments) or wide present (kind 32,
// four). A record whose images do not fit its size, or another kind, is
// refused (-1) before anything is touched; else the present's result.
int gl_unpack_display_frame_record(i32 kind, const u8* record, u32 size);
// Frees every slot's lists and resets the rotation.
void gl_capture_reset();
