// The context thread's side of frame generation between drawing and
// presentation: closing the list of primitives captured during a guest
// frame into one of four rotating capture slots (the planner and the
// reprojection work from the current and the previous slot), presenting an
// image that was held back, noting refusals of frame generation, and
// unpacking the display-frame record that carries a main-thread present to
// the render thread. Context thread only.
#pragma once

#include "core/types.h"
#include "gl/gl_resources.h"
#include "present/framegen_capture.h"
#include "present/framegen_pacing.h"

// One primitive as captured while the frame was drawn.
struct framegen_source_primitive {
  u32 number;              // the primitive's number in its frame
  i32 x0, y0, x1, y1;      // clip rectangle, inclusive VRAM pixels
  u32 key;                 // appearance hash recorded with the primitive
  float x[3], y[3];        // vertex positions, VRAM pixels
  u32 attributes[10];      // everything else, copied as it is
};
// The frame's staged primitives and its two flags.
struct framegen_frame_capture {
  framegen_source_primitive* items;
  i32 count, capacity;
  u32 primitive_count;     // primitives drawn this frame (numbers below it)
  u8 discard_requested;    // the frame's capture is not to be used
  u8 overflowed;           // a capture did not fit
};
extern framegen_frame_capture framegen_frame;
// Appends a staged primitive (capacity doubling from 1024); 0 out of memory.
int framegen_frame_capture_add(const framegen_source_primitive& p);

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
  u8 wide_present;      // the frame was presented native-wide (record kind 32)
  i32 present_words[2]; // its present's linear flag, and (kind 31) its 4:3 fit flag
};

// The image held back while a plan's in-between frames are shown (the
// plan's newer real frame) and the present waiting for it.
struct gl_present_hold {
  u8 held;              // an image is held; held_slots are in use
  i32 held_slots[2];
  u8 pending;           // a present of image_fbo is due
  u32 image_fbo;
  i32 image_w, image_h;
  u8 capturing;         // the window's framebuffer and swap go to the image
  gl_surface image;     // the hold's own window-sized image (with depth-stencil)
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
// The same for a frame shown at (display_x, display_y) with the given size:
// the render thread knows the display of the frame it closes from its
// records, while the GPU's display state is the emulation thread's.
void gl_framegen_capture_list_at(i32 display_x, i32 display_y, i32 width, i32 height);
// Presents the held image, when one is pending, 1:1 at the window's
// lower-left corner (black around it when the sizes differ), swaps and
// counts it, and frees the slots it held. Without a window the pending
// image is dropped uncounted.
void gl_flush_pending_present();
// Starts holding the next present back as the image of a plan whose
// frames lie in capture slots older and newer: until gl_present_hold_end,
// binding framebuffer 0 binds the hold's window-sized image and the end of
// frame makes it the pending image instead of swapping. A pending image
// left from before is presented first. 0 (nothing held, presents go to the
// window) without a window or when the image cannot be made.
int gl_present_hold_begin(i32 older, i32 newer);
// Ends the redirection; the hold stays when a present ended its frame into
// the image, else it is dropped. Bindings of the image become framebuffer 0.
void gl_present_hold_end();
// The end of frame while a hold captures: 1 when the frame became the
// pending image (the caller does not swap).
int gl_present_hold_take_swap();
// The framebuffer that framebuffer 0 stands for while a hold captures (0
// when none captures).
u32 gl_present_hold_target();
// Presents a pending image, then deletes the hold's image surface (the
// renderer's objects are released).
void gl_present_hold_release();
// Notes a refusal of frame generation ("guest late" or "queue backed up"):
// the process's back-off record (re-initialised when the generation method
// changed), the per-reason counters and the lowered frame-depth ceiling;
// returns the current refusal length in seconds.
double gl_framegen_cadence_sample(const char* reason);
// The frame-depth ceiling the refusals lower, and the frames in flight of
// the direct pipeline (0) and of the one behind a held image (1).
extern framegen_ceiling framegen_depth_limit;
extern i32 framegen_depth_count[2];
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
// Points the present path's overlay images at the record's pixels (the
// same checks) and copies its eight argument words; 0 when refused.
int gl_display_frame_attach(i32 kind, const u8* record, u32 size, i32 args[8]);
// Forgets the attached images.
void gl_display_frame_detach();
// Frees every slot's lists and resets the rotation.
void gl_capture_reset();
