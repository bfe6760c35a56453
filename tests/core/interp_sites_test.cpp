// Code-site analysis caches: the backdrop detector on the division idiom,
// the backdrop rewrite, the code window bounds, the register tracers, and
// the cache keys (word, pc, and every store into the analysed window).
#include <gtest/gtest.h>

#include <cstring>

#include "bios_fixture.h"
#include "core/bus.h"
#include "core/code_valid.h"
#include "core/geometry_port.h"
#include "core/interp.h"
#include "core/interp_sites.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_backdrop.h"

namespace {

u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
constexpr u32 kNop = 0;
constexpr u32 kBase = 0x80020000u;  // the backdrop fixture
constexpr u32 kSiteA = kBase + 9 * 4;
constexpr u32 kSiteB = kBase + 10 * 4;

// r8 = 0x66666667, r11 = the scratchpad halfword + 16, MULT, MFHI, SRA 5
// into r13, then ADDIU r14, r13, 20 and ADDIU r15, r13, -12.
const u32 k_backdrop[] = {
    i_type(0x0F, 0, 8, 0x6666),       // 0 lui r8, 0x6666
    i_type(0x0D, 8, 8, 0x6667),       // 1 ori r8, r8, 0x6667
    i_type(0x0F, 0, 9, 0x1F80),       // 2 lui r9, 0x1f80
    i_type(0x21, 9, 10, 0x0176),      // 3 lh r10, 0x176(r9)
    i_type(0x09, 10, 10, 0x10),       // 4 addiu r10, r10, 16
    i_type(0x09, 10, 11, 0),          // 5 addiu r11, r10, 0
    r_type(0x18, 8, 11, 0),           // 6 mult r8, r11
    r_type(0x10, 0, 0, 12),           // 7 mfhi r12
    r_type(0x03, 0, 12, 13, 5),       // 8 sra r13, r12, 5
    i_type(0x09, 13, 14, 20),         // 9 addiu r14, r13, 20
    i_type(0x09, 13, 15, 0xFFF4),     // 10 addiu r15, r13, -12
    kNop,
};

class InterpSites : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    interp_sites_test_reset();
    ws_backdrop_seen = 0;
    ws_backdrop_ref_words[0] = ws_backdrop_ref_words[1] = 0;
    core_set_geometry_port(ws_core_port());  // the engine answers the sites, as at start-up
  }
  void TearDown() override {
    interp_sites_test_reset();
    core_set_geometry_port(nullptr);
  }
  void put(u32 pc, const u32* words, u32 n) {
    for (u32 i = 0; i < n; ++i) guest_poke32((pc & 0x1FFFFFFFu) + 4 * i, words[i]);
  }
  void put_backdrop(u32 at = kBase) { put(at, k_backdrop, sizeof k_backdrop / 4); }
};

TEST_F(InterpSites, BackdropFixtureGivesTwoSitesWithOppositeDirections) {
  put_backdrop();
  i32 amount = 0;
  EXPECT_EQ(interp_backdrop_lookup(kSiteA, &amount), 2);  // second < first
  EXPECT_EQ(amount, 32);
  EXPECT_EQ(interp_backdrop_lookup(kSiteB, &amount), 1);
  EXPECT_EQ(amount, 32);
  EXPECT_EQ(interp_backdrop_lookup(kBase + 8 * 4, &amount), 0);  // the SRA is no site
  EXPECT_EQ(interp_backdrop_lookup(kBase + 11 * 4, &amount), 0);
}

TEST_F(InterpSites, BackdropNeedsTheWholeIdiom) {
  struct variant {
    const char* name;
    u32 index;
    u32 word;
  } cases[] = {
      {"other constant", 1, i_type(0x0D, 8, 8, 0x6668)},
      {"other scratchpad address", 3, i_type(0x21, 9, 10, 0x0178)},
      {"shift by 4", 8, r_type(0x03, 0, 12, 13, 4)},
      {"equal immediates", 10, i_type(0x09, 13, 15, 20)},
      {"second offset into R itself first", 9, i_type(0x09, 13, 13, 20)},
      {"a branch before the shift", 7, 0x10000002u},
      {"a call clobbers the constant", 2, (3u << 26) | 0x100u},
  };
  for (const variant& c : cases) {
    SetUp();
    put_backdrop();
    guest_poke32((kBase & 0x1FFFFFFFu) + 4 * c.index, c.word);
    EXPECT_EQ(interp_backdrop_lookup(kSiteB, nullptr), 0) << c.name;
  }
}

TEST_F(InterpSites, AStoreIntoTheWindowForcesANewAnalysis) {
  put_backdrop();
  overlay_region_floor = 0x200000u;  // a clean page: no validity counter moves on a store
  EXPECT_EQ(interp_backdrop_lookup(kSiteA, nullptr), 2);
  EXPECT_EQ(interp_backdrop_lookup(kSiteA, nullptr), 2);
  EXPECT_EQ(interp_site_stats.backdrop, 1u);  // the second lookup was a hit
  const u32 dirty_gen = bus_dirty_generation;
  // The guest rewrites the constant two words before the MULT: the word at
  // the site itself is unchanged.
  bus_write32(kBase + 4, i_type(0x0D, 8, 8, 0x6668));
  EXPECT_EQ(bus_dirty_generation, dirty_gen);
  EXPECT_EQ(interp_backdrop_lookup(kSiteA, nullptr), 0);
  EXPECT_EQ(interp_site_stats.backdrop, 2u);
  // A store outside the window's pages keeps the entry.
  bus_write32(kBase + 0x3000u, 1);
  EXPECT_EQ(interp_backdrop_lookup(kSiteA, nullptr), 0);
  EXPECT_EQ(interp_site_stats.backdrop, 2u);
  // Writes that bypass the bus count too.
  guest_poke32((kBase & 0x1FFFFFFFu) + 4, i_type(0x0D, 8, 8, 0x6667));
  bus_mark_dirty(kBase & 0x1FFFFFFFu, 4);
  EXPECT_EQ(interp_backdrop_lookup(kSiteA, nullptr), 2);
  EXPECT_EQ(interp_site_stats.backdrop, 3u);
  overlay_region_floor = 0x98000u;
}

TEST_F(InterpSites, WordAndPcKeys) {
  put_backdrop();
  EXPECT_EQ(interp_backdrop_lookup(kSiteA, nullptr), 2);
  // The word at the cached pc rewritten without any notification.
  guest_poke32(kSiteA & 0x1FFFFFFFu, i_type(0x09, 13, 14, 21));
  i32 amount = 0;
  EXPECT_EQ(interp_backdrop_lookup(kSiteA, &amount), 2);
  EXPECT_EQ(amount, 33);
  EXPECT_EQ(interp_site_stats.backdrop, 2u);
  // Two pcs 0x8000 apart share one entry and evict each other.
  put_backdrop();
  const u32 other = kSiteA + 0x8000u;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(interp_backdrop_lookup(kSiteA, nullptr), 2);
    EXPECT_EQ(interp_backdrop_lookup(other, nullptr), 0);
  }
  EXPECT_EQ(interp_site_stats.backdrop, 6u);
  // The same code at a KUSEG alias is its own entry with the same answer.
  EXPECT_EQ(interp_backdrop_lookup(kSiteA & 0x1FFFFFFFu, nullptr), 2);
}

TEST_F(InterpSites, BackdropRewrite) {
  put_backdrop();
  const u32 table = 0x80030000u;
  guest_poke32((table & 0x1FFFFFFFu) + 12, 0x50u);
  ctx.gpr[13] = 100;
  ctx.gpr[14] = 7;
  ctx.gpr[23] = 3;
  ctx.gpr[20] = table;
  ctx.gpr[16] = table;
  const u32 seq = ws_backdrop_ring.seq;
  EXPECT_EQ(interp_backdrop_site(&ctx, kSiteA, k_backdrop[9]), 1);
  EXPECT_EQ(ctx.gpr[14], 120u);  // 100 + 20, extended by the engine (margin 0)
  // One ring entry, with the site's context.
  ASSERT_EQ(ws_backdrop_ring.seq, seq + 1);
  const ws_backdrop_ring_entry& e = ws_backdrop_ring.entries[seq & 511];
  EXPECT_EQ(e.pc, kSiteA);
  EXPECT_EQ(e.input_x, 120);
  EXPECT_EQ(e.base, table);
  EXPECT_EQ(ws_backdrop_seen, 1);
  EXPECT_EQ(ws_backdrop_ref_words[0], table);
  EXPECT_EQ(ws_backdrop_ref_words[1], 0x50u + table + 0x400u);
  // ADDU form: the value of rt (or rs when rt is r0).
  const u32 addu_site[] = {r_type(0x21, 0, 13, 14)};
  put(kSiteA, addu_site, 1);
  ctx.gpr[13] = 0x9000;  // the extension is off: the value passes unchanged
  EXPECT_EQ(interp_backdrop_site(&ctx, kSiteA, addu_site[0]), 1);
  EXPECT_EQ(ctx.gpr[14], 0x9000u);
  // Not a site: nothing happens.
  ctx.gpr[14] = 7;
  EXPECT_EQ(interp_backdrop_site(&ctx, kBase + 11 * 4, kNop), 0);
  EXPECT_EQ(ctx.gpr[14], 7u);
}

// The analysers observed by the screen caches.
int g_calls = 0;
int g_count = 0;
int g_index = -1;
u32 g_first = 0, g_last = 0;
int g_answer = 1;
int record_compare(const u32* words, int count) {
  ++g_calls;
  g_count = count;
  g_first = words[0];
  g_last = words[count - 1];
  return g_answer;
}
int record_bound(const u32*, int, int index) {
  g_index = index;
  return 1;
}

struct window_case {
  const char* name;
  u32 pc;
  u32 start;     // physical start
  int count;     // words copied
  int pc_index;  // index of the pc's word
};

TEST_F(InterpSites, ScreenCachesAndTheirWindows) {
  const window_case cases[] = {
      {"first bytes of RAM", 0x80000100u, 0, 0x2F8 / 4 + 1, 0x40},
      {"middle", 0x80040000u, 0x3FE00u, 0x3F8 / 4 + 1, 0x80},
      {"end of active RAM", 0x801FFFF0u, 0x1FFDF0u, 0x208 / 4 + 1, 0x80},
      {"KUSEG alias folded", 0x00240000u, 0x3FE00u, 0x3F8 / 4 + 1, 0x80},
  };
  for (const window_case& c : cases) {
    SetUp();
    for (u32 a = 0; a < 0x200000u; a += 0x100u) guest_poke32(a, a | 1u);
    for (int i = 0; i < 0x400; ++i) guest_poke32(c.start + 4 * i, c.start + 4 * i);
    static core_geometry_port analysers;
    analysers = core_geometry();
    analysers.code_compares_screen_wh = record_compare;
    analysers.code_is_signed_x_bound = record_bound;
    core_set_geometry_port(&analysers);
    g_calls = 0;
    EXPECT_EQ(interp_screen_bound_site(c.pc), 1) << c.name;
    EXPECT_EQ(g_count, c.count) << c.name;
    EXPECT_EQ(g_first, c.start) << c.name;
    EXPECT_EQ(g_last, c.start + 4 * (c.count - 1)) << c.name;
    EXPECT_EQ(g_index, c.pc_index) << c.name;
    EXPECT_EQ(interp_screen_compare_site(c.pc), 1) << c.name;
    EXPECT_EQ(g_calls, 2) << c.name;
    EXPECT_EQ(interp_screen_bound_site(c.pc), 1) << c.name;
    EXPECT_EQ(interp_screen_compare_site(c.pc), 1) << c.name;
    EXPECT_EQ(g_calls, 2) << c.name;  // both hits
  }
  // The backdrop window reaches one word further.
  interp_site_window_fill(0x80040000u, 0x204u);
  EXPECT_EQ(interp_site_window.count, 0x3FC / 4 + 1);
  // A store into the window renews the screen answers as well.
  g_calls = 0;
  EXPECT_EQ(interp_screen_compare_site(0x80040000u), 1);
  EXPECT_EQ(interp_screen_compare_site(0x80040000u), 1);
  EXPECT_EQ(g_calls, 1);
  g_answer = 0;
  bus_write32(0x80040100u, 5);
  EXPECT_EQ(interp_screen_compare_site(0x80040000u), 0);
  EXPECT_EQ(g_calls, 2);
  g_answer = 1;
  // Outside RAM the window is empty and nothing is a site.
  EXPECT_EQ(interp_screen_compare_site(0xBFC00000u), 0);
}

struct trace_case {
  const char* name;
  std::initializer_list<u32> words;  // the word after the last is the query point
  u32 reg;
  int ok;
  u32 value;
};

TEST_F(InterpSites, ConstantTracer) {
  const u32 jal = (3u << 26) | 0x100u;
  const u32 j = (2u << 26) | 0x100u;
  const trace_case cases[] = {
      {"lui/ori", {i_type(0x0F, 0, 8, 0x1234), i_type(0x0D, 8, 8, 0x5678)}, 8, 1, 0x12345678u},
      {"lui/addiu negative", {i_type(0x0F, 0, 8, 0x1234), i_type(0x09, 8, 8, 0xFFFF)}, 8, 1, 0x1233FFFFu},
      {"ori from r0", {i_type(0x0D, 0, 8, 0x42)}, 8, 1, 0x42u},
      {"move", {i_type(0x0F, 0, 8, 0x10), r_type(0x21, 8, 0, 9)}, 9, 1, 0x100000u},
      {"two sources", {i_type(0x0F, 0, 8, 0x10), r_type(0x21, 8, 10, 9)}, 9, 0, 0},
      {"unrelated words passed", {i_type(0x0F, 0, 8, 0x10), i_type(0x2B, 8, 9, 0), r_type(0x18, 9, 10, 0)}, 8, 1, 0x100000u},
      {"a load is no constant", {i_type(0x23, 9, 8, 0)}, 8, 0, 0},
      {"call clobbers", {i_type(0x0F, 0, 8, 0x10), jal, kNop}, 8, 0, 0},
      {"call keeps s0", {i_type(0x0F, 0, 16, 0x10), jal, kNop}, 16, 1, 0x100000u},
      {"join through one branch",
       {i_type(0x0F, 0, 8, 0x1111), i_type(0x04, 1, 2, 3), kNop, j, kNop, i_type(0x09, 8, 9, 1)}, 9, 1,
       0x11110001u},
      {"join through two branches",
       {i_type(0x0F, 0, 8, 0x1111), i_type(0x04, 1, 2, 4), i_type(0x05, 1, 2, 3), kNop, j, kNop,
        i_type(0x09, 8, 9, 1)},
       9, 0, 0},
      {"join without a branch", {i_type(0x0F, 0, 8, 0x1111), kNop, j, kNop, i_type(0x09, 8, 9, 1)}, 9, 0, 0},
  };
  const u32 at = 0x80050000u;
  for (const trace_case& c : cases) {
    SetUp();
    // A NOP before the code: the word at the floor itself is never examined.
    u32 a = (at & 0x1FFFFFFFu) - 4;
    guest_poke32(a, kNop);
    for (u32 w : c.words) guest_poke32(a += 4, w);
    const u32 query = at + 4 * static_cast<u32>(c.words.size());
    ASSERT_GT(interp_site_window_fill(query, 0x204u), 0) << c.name;
    const int index = interp_site_window.pc_index;
    const int floor = index - static_cast<int>(c.words.size()) - 1;
    u32 v = 0xDEADu;
    EXPECT_EQ(interp_scan_reg_const(index, floor, static_cast<int>(c.reg), 4, &v), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(v, c.value) << c.name;
  }
}

TEST_F(InterpSites, ScratchTracer) {
  // lh r10, 0x176(r9) with r9 = 0x1F800000, then ADDU r11, r12, r10 and
  // SUBU r13, r11, r12: both derive from the scratchpad halfword.
  const u32 words[] = {kNop, i_type(0x0F, 0, 9, 0x1F80), i_type(0x21, 9, 10, 0x176),
                       r_type(0x21, 12, 10, 11), r_type(0x23, 11, 12, 13), r_type(0x23, 12, 11, 14)};
  put(0x80050000u, words, 6);
  interp_site_window_fill(0x80050000u + 6 * 4, 0x204u);
  const int idx = interp_site_window.pc_index;
  const int floor = idx - 7;
  EXPECT_EQ(interp_scan_reg_from_scratch(idx, floor, 11, 8), 1);   // ADDU tries rs, then rt
  EXPECT_EQ(interp_scan_reg_from_scratch(idx, floor, 13, 8), 1);   // SUBU follows rs
  EXPECT_EQ(interp_scan_reg_from_scratch(idx, floor, 14, 8), 0);   // ... and only rs
  EXPECT_EQ(interp_scan_reg_from_scratch(idx, floor, 13, 1), 0);   // budget too small
  EXPECT_EQ(interp_scan_reg_from_scratch(idx, floor, 0, 8), 0);
}

}  // namespace
