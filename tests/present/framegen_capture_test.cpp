// The captured primitive list (growth, failure-free clear, free) and the
// FNV-1a word hash with the two keys made from it.
#include "present/framegen_capture.h"

#include <gtest/gtest.h>

namespace {

// FNV-1a over bytes, written out from the rule.
u32 fnv_bytes(u32 h, const u8* b, int n) {
  for (int i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
  return h;
}

TEST(FramegenHash, Words) {
  EXPECT_EQ(framegen_hash_words(FRAMEGEN_FNV_BASIS, nullptr, 0), 0x811C9DC5u);
  EXPECT_EQ(framegen_hash_words(7, nullptr, -3), 7u);
  const u32 zero = 0;
  const u8 four[4] = {0, 0, 0, 0};
  EXPECT_EQ(framegen_hash_words(FRAMEGEN_FNV_BASIS, &zero, 1), fnv_bytes(0x811C9DC5u, four, 4));
  const u32 w[2] = {0x04030201u, 0xFFFFFFFEu};
  const u8 bytes[8] = {1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(framegen_hash_words(0x1234u, w, 2), fnv_bytes(0x1234u, bytes, 8));
  // The keys: the clip words continue the appearance hash, or the basis.
  const i32 clip[4] = {-4, 0, 319, 239};
  EXPECT_EQ(framegen_view_key(clip), framegen_hash_words(FRAMEGEN_FNV_BASIS, reinterpret_cast<const u32*>(clip), 4));
  EXPECT_EQ(framegen_primitive_key(0xABCu, clip), framegen_hash_words(0xABCu, reinterpret_cast<const u32*>(clip), 4));
}

TEST(FramegenCaptureList, GrowsFrom1024ByDoubling) {
  framegen_capture_list l{};
  framegen_primitive p{};
  p.command = 1;
  ASSERT_EQ(framegen_capture_push(&l, &p), 1);
  EXPECT_EQ(l.capacity, 1024u);
  for (u32 i = 1; i < 1024; ++i) {
    p.command = i + 1;
    ASSERT_EQ(framegen_capture_push(&l, &p), 1);
  }
  EXPECT_EQ(l.capacity, 1024u);
  p.command = 1025;
  ASSERT_EQ(framegen_capture_push(&l, &p), 1);  // the 1025th
  EXPECT_EQ(l.capacity, 2048u);
  EXPECT_EQ(l.count, 1025u);
  EXPECT_EQ(l.items[0].command, 1u);
  EXPECT_EQ(l.items[1024].command, 1025u);
  framegen_capture_clear(&l);
  EXPECT_EQ(l.count, 0u);
  EXPECT_EQ(l.capacity, 2048u);
  EXPECT_NE(l.items, nullptr);
  framegen_capture_free(&l);
  EXPECT_EQ(l.items, nullptr);
  EXPECT_EQ(l.count, 0u);
  EXPECT_EQ(l.capacity, 0u);
}

TEST(FramegenCaptureList, AFullListThatCannotGrowIsUnchanged) {
  // A capacity whose doubled byte size does not fit: refused before any
  // allocation, the list as it was.
  framegen_primitive one{};
  framegen_capture_list l{&one, 0x40000000u, 0x40000000u};
  framegen_primitive p{};
  EXPECT_EQ(framegen_capture_push(&l, &p), 0);
  EXPECT_EQ(l.items, &one);
  EXPECT_EQ(l.count, 0x40000000u);
  EXPECT_EQ(l.capacity, 0x40000000u);
}

}  // namespace
