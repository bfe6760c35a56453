// Frame generation's capture records: the primitives the GPU captured during
// the current guest frame, the 108-byte capture entry made of each of them
// when the frame closes, the growable entry list and the FNV-1a word hash.
//
// Stand-in header: the presentation subsystem's frame generation replaces
// it.
#pragma once

#include "core/types.h"

// One primitive as captured while the frame was drawn.
struct framegen_source_primitive {
  u32 number;              // the primitive's number in its frame
  i32 x0, y0, x1, y1;      // bounding box, inclusive VRAM pixels
  u32 key;                 // hash key recorded with the primitive
  float x[3], y[3];        // vertex positions, VRAM pixels
  u32 attributes[10];      // everything else, copied as it is
};
// The frame's capture list and its two flags.
struct framegen_frame_capture {
  framegen_source_primitive* items;
  i32 count, capacity;
  u32 primitive_count;     // primitives drawn this frame (numbers below it)
  u8 discard_requested;    // the frame's capture is not to be used
  u8 overflowed;           // a capture did not fit
};
extern framegen_frame_capture framegen_frame;
// Appends a captured primitive (capacity doubling from 1024); 0 out of memory.
int framegen_frame_capture_add(const framegen_source_primitive& p);

// One capture entry of a closed frame (108 bytes).
struct framegen_primitive {
  u32 number;              // primitive number
  i32 box[4];              // bounding box relative to the display origin
  float fbox[4];           // the same as floats
  u32 hash;                // FNV-1a of the box words from the primitive's key
  u32 hash_basis;          // FNV-1a of the box words from the offset basis
  float x[3], y[3];        // vertices relative to the display origin
  u32 attributes[10];
};
static_assert(sizeof(framegen_primitive) == 108);

struct framegen_capture_list {
  framegen_primitive* items;
  i32 count, capacity;
};
void framegen_capture_clear(framegen_capture_list* list);
// 1 appended; 0 when out of memory (the list is unchanged).
int framegen_capture_push(framegen_capture_list* list, const framegen_primitive& entry);
void framegen_capture_free(framegen_capture_list* list);

constexpr u32 FRAMEGEN_FNV_BASIS = 0x811C9DC5u;
// FNV-1a (prime 16777619) over the words' bytes, low byte first, from hash.
u32 framegen_hash_words(u32 hash, const u32* words, i32 count);
