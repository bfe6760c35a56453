// Frame generation's captured primitives: the record kept for every drawn
// triangle (or projected oversize primitive) of a real guest frame that
// overlaps the display, the growable list one capture slot holds, and the
// FNV-1a word hash that makes the records' primitive and view keys. The
// render thread fills a list when it closes a capture slot; the camera-pose
// solver and the motion model read two of them.
#pragma once

#include "core/types.h"

// One captured primitive: 28 four-byte words in this order. Positions are
// relative to the display origin; the provenance fields (identities,
// view-space positions, projection distances) are 0 when no geometry
// record linked to the primitive.
struct framegen_primitive {
  u32 command;      // index of its command in the same slot's command list
  u32 key;          // primitive key: appearance hash continued over clip
  u32 view_key;     // view key: hash of clip from the FNV offset basis
  float clip[4];    // clip rectangle: left, top, right, bottom
  u32 id[3];        // source identity of vertex 0, 1, 2 (0 = no provenance)
  float sx[3];      // screen x of vertex 0, 1, 2
  float sy[3];      // screen y of vertex 0, 1, 2
  float pos[9];     // view-space x, y, z of vertex 0, then 1, then 2
  float h[3];       // projection distance H of vertex 0, 1, 2
};
static_assert(sizeof(framegen_primitive) == 112);

// The primitives of one real frame, in draw order.
struct framegen_capture_list {
  framegen_primitive* items;
  u32 count;
  u32 capacity;
};

// count = 0; the storage stays allocated.
void framegen_capture_clear(framegen_capture_list* list);
// Frees the storage and zeroes the list.
void framegen_capture_free(framegen_capture_list* list);
// Appends a copy of *p, growing the storage to twice its capacity (1024 at
// first). 1 appended; 0 when the storage cannot grow (the list unchanged).
int framegen_capture_push(framegen_capture_list* list, const framegen_primitive* p);

constexpr u32 FRAMEGEN_FNV_BASIS = 0x811C9DC5u;
// FNV-1a (prime 16777619) continued from hash over the words' bytes, each
// word lowest byte first; count <= 0 returns hash.
u32 framegen_hash_words(u32 hash, const u32* words, int count);
// The primitive key and the view key of a primitive with the given
// appearance hash and clip rectangle words (relative to the display origin).
u32 framegen_primitive_key(u32 appearance, const i32 clip[4]);
u32 framegen_view_key(const i32 clip[4]);
