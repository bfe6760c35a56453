// Address aliases and segment misses: alias resolution, the ring, the site
// table and its ranking.
#include "memory_fixture.h"

namespace {

using segment_miss_test = memory_test;

u32 g_accept_only;
// The resolver takes a plain function here, so the address to accept reaches it through
// g_accept_only, which must be set before each call.
int accept_only(u32 pc) { return pc == g_accept_only ? 1 : 0; }

struct alias_case {
  u32 pc;
  u32 accepted;     // the one address accept takes
  u32 expect;       // result
  u64 recorded;     // misses recorded
};

TEST_F(segment_miss_test, alias_table) {
  const alias_case cases[] = {
      {0x00030000, 0x80030000, 0x80030000, 1},
      {0x80030000, 0x80030000, 0, 0},  // accepted itself
      {0xA0000000, 0x00000000, 0, 0},  // alias 0 counts as none
      {0xA0001000, 0x00001000, 0x00001000, 1},
      {0x80001000, 0xA0001000, 0xA0001000, 1},
      {0x00001000, 0x00002000, 0, 0},  // nothing accepted
  };
  for (const auto& c : cases) {
    // The reset makes the total count this case alone and puts its miss, if there is one, at entry
    // 0.
    segmiss_test_reset();
    g_accept_only = c.accepted;
    // The arguments 1, 2 and 3 come back as ra, sp and frame; distinct values expose a swap.
    EXPECT_EQ(dispatch_alias_resolve(c.pc, accept_only, 1, 2, 3), c.expect) << std::hex << c.pc;
    EXPECT_EQ(segmiss_total(), c.recorded) << std::hex << c.pc;
    if (c.recorded) {
      const segmiss_entry_record e = segmiss_entry(0);
      EXPECT_EQ(e.pc, c.pc);
      EXPECT_EQ(e.home, c.expect);
      EXPECT_EQ(e.kind, 0u);
      EXPECT_EQ(e.ra, 1u);
      EXPECT_EQ(e.sp, 2u);
      EXPECT_EQ(e.frame, 3u);
    }
  }
  EXPECT_EQ(dispatch_alias_resolve(0x1000, nullptr, 0, 0, 0), 0u);
}

TEST_F(segment_miss_test, ring_and_site_table_limits) {
  // 1025 distinct pcs are one more than the site table holds: the total still counts the last one,
  // but the site count stays at 1024.
  for (u32 i = 0; i < 1025; ++i) segmiss_record(0x1000 + 4 * i, 0x80001000 + 4 * i, 0, 0, 0, 1);
  EXPECT_EQ(segmiss_total(), 1025u);
  EXPECT_EQ(segmiss_site_count(), 1024u);
  EXPECT_EQ(segmiss_entry(1024).seq, 1024u);
  EXPECT_EQ(segmiss_entry(1024).pc, 0x1000u + 4 * 1024);
  EXPECT_EQ(segmiss_entry(0).seq, 0u);
  // These records take sequence numbers 1025 to 5120, so 4096 replaces 0 at index 0.
  for (u32 i = 0; i < 4096; ++i) segmiss_record(0, 0, 0, 0, 0, 1);
  EXPECT_EQ(segmiss_entry(0).seq, 4096u);  // wrapped
  EXPECT_STREQ(segmiss_kind_name(1), "bios");
  EXPECT_STREQ(segmiss_kind_name(0), "game");
  EXPECT_STREQ(segmiss_kind_name(7), "game");
}

TEST_F(segment_miss_test, top_sites_order) {
  // The single-hit sites go in as 0x3000, 0x2000, 0x1000, so insertion order cannot pass for
  // ascending pc.
  segmiss_record(0x3000, 0x80003000, 0, 0, 0, 1);
  segmiss_record(0x2000, 0x80002000, 0, 0, 0, 0);
  segmiss_record(0x5000, 0x80005000, 0, 0, 0, 1);
  segmiss_record(0x5000, 0x99999999, 0, 0, 0, 0);  // keeps first home and kind
  segmiss_record(0x1000, 0x80001000, 0, 0, 0, 1);
  u32 pcs[8], homes[8], kinds[8];
  u64 counts[8];
  ASSERT_EQ(segmiss_top_sites(pcs, homes, counts, kinds, 8), 4u);
  EXPECT_EQ(pcs[0], 0x5000u);
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(homes[0], 0x80005000u);
  EXPECT_EQ(kinds[0], 1u);
  EXPECT_EQ(pcs[1], 0x1000u);  // equal counts: ascending pc
  EXPECT_EQ(pcs[2], 0x2000u);
  EXPECT_EQ(pcs[3], 0x3000u);
  // Null output arrays are skipped. The limit applies after ranking: 0x1000 was recorded last, yet
  // makes the top two.
  EXPECT_EQ(segmiss_top_sites(pcs, nullptr, nullptr, nullptr, 2), 2u);
  EXPECT_EQ(pcs[1], 0x1000u);
}

}  // namespace
