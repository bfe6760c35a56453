// The replacement slot table: id folding, registration rules and the
// 256 MiB cap, the lazy resolver without recursion, and the draw test.
#include "hdtex/hd_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int resolver_calls = 0;
void resolve_slot(u64 id, i32* w, i32* h) {
  ++resolver_calls;
  *w = 77, *h = 77;  // overridden by the lookup
  i32 nw = 0, nh = 0;
  EXPECT_EQ(hd_slot_lookup(id, &nw, &nh), nullptr);  // a nested lookup: no second call
  const std::vector<u16> px(4 * 2, 0x1234);
  if ((id & 0xFFFF) == 0x700) hd_slot_register(static_cast<u32>(id), 4, 2, px.data());
}

}  // namespace

// One process-wide table: the cases run in one test, in order.
TEST(HdSlots, TableRules) {
  const std::vector<u16> a(16 * 8, 0xABCD), b(16 * 8, 0x1111);
  i32 w = -1, h = -1;
  // Index 0 is never used.
  EXPECT_EQ(hd_slot_register(0x10000, 16, 8, a.data()), 0);
  EXPECT_EQ(hd_slot_lookup(0x10000, &w, &h), nullptr);
  // 0x10001 is slot 1.
  ASSERT_EQ(hd_slot_register(0x10001, 16, 8, a.data()), 1);
  const u16* px = hd_slot_lookup(1, &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(px[0], 0xABCD);
  EXPECT_EQ(hd_slot_lookup(0x50001, &w, &h), px);
  EXPECT_EQ(hd_slot_lookup(1, nullptr, &h), nullptr);
  // Occupied: identical content answers 1, anything else 0, nothing replaced.
  EXPECT_EQ(hd_slot_register(1, 16, 8, a.data()), 1);
  EXPECT_EQ(hd_slot_register(1, 16, 8, b.data()), 0);
  EXPECT_EQ(hd_slot_register(1, 8, 16, a.data()), 0);
  EXPECT_EQ(hd_slot_lookup(1, &w, &h)[0], 0xABCD);
  // Sizes.
  struct {
    u32 w, h;
    int ok;
  } sizes[] = {{0, 1, 0}, {1, 0, 0}, {1025, 1, 0}, {1, 513, 0}, {1024, 512, 1}, {1, 1, 1}};
  std::vector<u16> big(1024 * 512, 7);
  u32 id = 10;
  for (const auto& s : sizes) EXPECT_EQ(hd_slot_register(id++, s.w, s.h, big.data()), s.ok) << s.w << "x" << s.h;
  EXPECT_EQ(hd_slot_register(id++, 4, 4, nullptr), 0);
  // An empty slot reads size 0.
  w = h = 5;
  EXPECT_EQ(hd_slot_lookup(0x600, &w, &h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // The resolver fills an empty slot lazily, and is never called re-entrantly.
  hd_slot_set_resolver(resolve_slot);
  px = hd_slot_lookup(0x700, &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(resolver_calls, 1);
  EXPECT_EQ(hd_slot_lookup(0x701, &w, &h), nullptr);
  EXPECT_EQ(w, 0);  // the resolver's 77 is overridden
  EXPECT_EQ(resolver_calls, 2);
  hd_slot_set_resolver(nullptr);
  // The 256 MiB cap: fill with 1 MiB slots until refused.
  const i64 mib = 1024 * 512 * 2;
  u32 next = 0x1000;
  while (hd_slot_total_bytes() + mib <= HD_SLOT_TOTAL_LIMIT) ASSERT_EQ(hd_slot_register(next++, 1024, 512, big.data()), 1);
  EXPECT_EQ(hd_slot_register(next, 1024, 512, big.data()), 0);
  // Whatever room is left is used to the byte, and then nothing more.
  i64 room = HD_SLOT_TOTAL_LIMIT - hd_slot_total_bytes();
  if (room >= 2048) ASSERT_EQ(hd_slot_register(++next, 1024, static_cast<u32>(room / 2048), big.data()), 1);
  room = HD_SLOT_TOTAL_LIMIT - hd_slot_total_bytes();
  EXPECT_EQ(hd_slot_register(++next, static_cast<u32>(room / 2 + 1), 1, big.data()), 0);
  if (room >= 2) EXPECT_EQ(hd_slot_register(++next, static_cast<u32>(room / 2), 1, big.data()), 1);
  EXPECT_EQ(hd_slot_total_bytes(), HD_SLOT_TOTAL_LIMIT);
  EXPECT_EQ(hd_slot_register(++next, 1, 1, big.data()), 0);
  EXPECT_EQ(hd_slot_register(0x1000, 1024, 512, big.data()), 1);  // identical re-registration
}

TEST(HdSlots, DrawTest) {
  hd_slot_enable(0);
  EXPECT_EQ(hd_slot_lookup_enabled(1, 0, 0), 0);
  hd_slot_enable(1);
  struct {
    int bank, mask;
    unsigned blend;
    int want;
  } cases[] = {{1, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 3, 1}, {1, 0, 2, 0}, {1, 0, 0xFFFFFFFFu, 0},
               {0, 0, 0, 0}, {1, 1, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(hd_slot_lookup_enabled(c.bank, c.mask, c.blend), c.want) << c.bank << c.mask << c.blend;
  hd_slot_enable(0);
}
