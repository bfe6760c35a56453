// Stand-in for frame generation's capture records, replaced by the
// presentation subsystem: the lists grow as the records need and nothing
// captures into the frame list yet but its callers.
#include "present/framegen_capture.h"

#include <cstdlib>

framegen_frame_capture framegen_frame = {};

// Grows an array of `size`-byte items to hold one more (from 1024,
// doubling); false when out of memory, the array unchanged.
static bool grow(void** items, i32 count, i32* capacity, size_t size) {
  if (count < *capacity) return true;
  const i32 next = *capacity > 0 ? *capacity * 2 : 1024;
  void* p = std::realloc(*items, static_cast<size_t>(next) * size);
  if (p == nullptr) return false;
  *items = p;
  *capacity = next;
  return true;
}

int framegen_frame_capture_add(const framegen_source_primitive& p) {
  framegen_frame_capture& f = framegen_frame;
  if (!grow(reinterpret_cast<void**>(&f.items), f.count, &f.capacity, sizeof p)) {
    f.overflowed = 1;
    return 0;
  }
  f.items[f.count++] = p;
  return 1;
}

void framegen_capture_clear(framegen_capture_list* list) { list->count = 0; }

int framegen_capture_push(framegen_capture_list* list, const framegen_primitive& entry) {
  if (!grow(reinterpret_cast<void**>(&list->items), list->count, &list->capacity, sizeof entry))
    return 0;
  list->items[list->count++] = entry;
  return 1;
}

void framegen_capture_free(framegen_capture_list* list) {
  std::free(list->items);
  *list = framegen_capture_list{};
}

u32 framegen_hash_words(u32 hash, const u32* words, i32 count) {
  for (i32 i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) {
      hash ^= (words[i] >> (8 * b)) & 0xFFu;
      hash *= 16777619u;
    }
  return hash;
}
