// The backdrop extension: backdrop X coordinates that the interpreter or
// native code computes are moved outward by the cull margin scaled to the
// drawn width, so that full-screen 2D backdrops cover the widened picture.
// Every extension is recorded in a 512-entry ring for diagnosis, reported
// as a JSON body. Emulation thread only.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "widescreen/widescreen_services.h"  // the extension, its record and one-shot flag

inline constexpr u32 k_ws_backdrop_ring_size = 512;

// Field order of the ring's entries (the JSON keys in brackets).
struct ws_backdrop_ring_entry {
  u32 frame;     // ["f"]
  u32 pc;        // ["pc"]
  i32 input_x;   // ["o"]
  i32 final_x;   // ["fin"]
  u32 base;      // ["base"]
  u32 display_list;  // ["dl"]
  i32 kind;      // ["k"] 1 left, 2 right
  i32 width;     // ["wc"]
  i32 extent;    // ["ext"]
  i32 camera;    // ["cam"]
  i32 count;     // ["cnt"]
};
struct ws_backdrop_ring_record_t {
  ws_backdrop_ring_entry entries[k_ws_backdrop_ring_size];
  u32 seq;  // entries ever written; the next goes to seq & 511
};
extern ws_backdrop_ring_record_t ws_backdrop_ring;

// Writes the ring as the members "seq", "n" and "ents" (the n most recent
// entries oldest first) into buf of capacity len; returns the characters
// written. Entries that do not fit are left out, the array still closed;
// a buffer too small for the bare members gets an empty string.
int ws_backdrop_ring_json(char* buf, size_t len);

void ws_backdrop_reset();
