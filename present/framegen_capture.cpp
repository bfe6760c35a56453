/*
 * Keeps a growable array of primitive records and hashes words into the keys that identify them. A
 * clear leaves the storage for later pushes to reuse, while a free returns the list to the empty
 * state from which the next push allocates again. Both keys run the same hash over the four clip
 * words and differ only in the value they start from.
 */
#include "present/framegen_capture.h"

#include <cstdlib>

void framegen_capture_clear(framegen_capture_list* list) { list->count = 0; }

void framegen_capture_free(framegen_capture_list* list) {
  std::free(list->items);
  *list = framegen_capture_list{};
}

int framegen_capture_push(framegen_capture_list* list, const framegen_primitive* p) {
  if (list->count == list->capacity) {
    // The doubled size must still fit the 32-bit count and the byte count.
    if (list->capacity > 0x7FFFFFFFu / sizeof(framegen_primitive)) return 0;
    const u32 next = list->capacity > 0 ? list->capacity * 2 : 1024;
    // realloc returning null leaves the old block allocated, so items is replaced only after
    // success.
    void* grown = std::realloc(list->items, static_cast<size_t>(next) * sizeof(framegen_primitive));
    if (grown == nullptr) return 0;
    list->items = static_cast<framegen_primitive*>(grown);
    list->capacity = next;
  }
  list->items[list->count++] = *p;
  return 1;
}

u32 framegen_hash_words(u32 hash, const u32* words, int count) {
  for (int i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) {
      hash ^= (words[i] >> (8 * b)) & 0xFFu;
      hash *= 16777619u;
    }
  return hash;
}

static void clip_words(const i32 clip[4], u32 out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<u32>(clip[i]);
}

u32 framegen_primitive_key(u32 appearance, const i32 clip[4]) {
  u32 w[4];
  clip_words(clip, w);
  return framegen_hash_words(appearance, w, 4);
}

u32 framegen_view_key(const i32 clip[4]) {
  u32 w[4];
  clip_words(clip, w);
  return framegen_hash_words(FRAMEGEN_FNV_BASIS, w, 4);
}
