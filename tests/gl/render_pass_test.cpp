// The render pass's small utilities: the 32-bit word hash and the span
// table. The passes themselves, with the sandbox under them, are tested in
// tests/state/sandbox_test.cpp.
#include <gtest/gtest.h>

#include "gl/render_pass/render_pass.h"

namespace {

TEST(RenderPassUtilities, WordHashAndSpanTable) {
  // FNV-1a 32 of twelve zero bytes, and of the bytes 01 00 00 00 02 00 00 00 03 00 00 00.
  EXPECT_EQ(fnv1a32_words3(0, 0, 0), 0xE23C62B5u);
  u32 h = 0x811C9DC5u;
  for (u8 b : {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}) h = (h ^ b) * 16777619u;
  EXPECT_EQ(fnv1a32_words3(1, 2, 3), h);
  span_table* t = span_table_new(3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 3u);
  EXPECT_EQ(t->first[3 * 64 - 1], 0);
  EXPECT_EQ(t->third[3 * 8 - 1], 0);
  span_table_free(t);
  span_table_free(nullptr);
}

}  // namespace
