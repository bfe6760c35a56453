// The executed-code and entry bitmaps as the dispatch slow path and the
// interpreter's threaded run feed them: nothing while nobody records; while
// the overlay capture records, exactly the words that ran, the entry the
// slow path dispatched (in its segment's bitmap too) and their pages; a
// guest store into such a page clears that page's evidence; the clearing
// calls clear what they name and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/bios_backend.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/interp.h"
#include "core/sched.h"

namespace {

u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) { return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn; }
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }

constexpr u32 kCode = 0x100000u;  // above the overlay floor: interpreted

bool bit(const u32* map, u32 i) { return ((map[i >> 5] >> (i & 31)) & 1u) != 0; }

// The byte offsets of the set bits (a word bitmap) or the page numbers
// times 4 (the page bitmap, 64 words).
std::set<u32> set_words(const u32* map, u32 words = EXEC_WORD_BITMAP_WORDS) {
  std::set<u32> out;
  for (u32 i = 0; i < words; ++i)
    for (u32 b = 0; b < 32; ++b)
      if ((map[i] >> b) & 1u) out.insert((i * 32 + b) * 4);
  return out;
}

class exec_evidence : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    bus_test_reset();
    bus_io_test_reset();
    bus_code_test_reset();
    clock_reset();
    sched_reset_devices();
    interp_test_reset();
    dispatch_slow_test_reset();
    cpu_state_prepare(&ctx);
    ctx.cop0[COP0_SR] = 0;
    // sum(t1 = 8) -> v0, with a loop and a return.
    const u32 words[] = {
        i_type(0x09, 0, 9, 8),       // addiu t1, zero, 8
        r_type(0x21, 0, 0, 2),       // addu  v0, zero, zero
        r_type(0x21, 2, 9, 2),       // loop: addu v0, v0, t1
        i_type(0x05, 9, 0, 0xFFFE),  // bne   t1, zero, loop
        i_type(0x09, 9, 9, 0xFFFF),  // addiu t1, t1, -1 (delay slot)
        r_type(0x08, 31, 0, 0),      // jr    ra
        0,                           // nop
        0x0000000Du,                 // break: never reached
    };
    std::memcpy(bus_ram + kCode, words, sizeof words);
  }
  void TearDown() override {
    exec_evidence_set_enabled(false);
    exec_evidence_clear();
  }
  void run(u32 entry) {
    ctx.gpr[31] = 0;
    u32 pc = entry;
    while (pc != 0) {
      ASSERT_NE(dispatch_slow_path(&ctx, pc, 0), 0);
      pc = ctx.pc;
    }
    EXPECT_EQ(ctx.gpr[2], 8u * 9u / 2u + 0u);
  }
};

TEST_F(exec_evidence, OffLeavesEveryBitmapEmpty) {
  run(0x80000000u | kCode);
  EXPECT_TRUE(set_words(interp_insn_bitmap).empty());
  EXPECT_TRUE(set_words(dispatch_entry_bitmap).empty());
  for (const auto& seg : dispatch_segment_bitmaps) EXPECT_TRUE(set_words(seg).empty());
  EXPECT_TRUE(set_words(interp_page_bitmap, 64).empty());
}

TEST_F(exec_evidence, OnMarksTheWordsThatRanAndTheDispatchedEntry) {
  struct row {
    u32 entry;
    int segment;  // 0 kuseg, 1 kseg0, 2 kseg1
  } rows[] = {{0x80000000u | kCode, 1}, {0xA0000000u | kCode, 2}, {kCode, 0}};
  for (const row& r : rows) {
    exec_evidence_clear();
    exec_evidence_set_enabled(true);
    run(r.entry);
    const std::set<u32> want = {kCode, kCode + 4, kCode + 8, kCode + 12, kCode + 16, kCode + 20, kCode + 24};
    EXPECT_EQ(set_words(interp_insn_bitmap), want) << std::hex << r.entry;
    EXPECT_TRUE(bit(dispatch_entry_bitmap, kCode / 4));
    for (int s = 0; s < 3; ++s) EXPECT_EQ(bit(dispatch_segment_bitmaps[s], kCode / 4), s == r.segment) << s;
    EXPECT_TRUE(bit(interp_page_bitmap, kCode / 4096));
    EXPECT_EQ(set_words(interp_page_bitmap, 64).size(), 1u);
  }
}

TEST_F(exec_evidence, AStoreIntoAPageWithEvidenceClearsThatPage) {
  exec_evidence_set_enabled(true);
  run(0x80000000u | kCode);
  // Evidence on the next page too.
  interp_insn_bitmap[(kCode + 4096) / 128] |= 1u;
  interp_page_bitmap[((kCode + 4096) / 4096) >> 5] |= 1u << (((kCode + 4096) / 4096) & 31);
  bus_write32(0x80000000u | (kCode + 0x800), 0x12345678u);
  EXPECT_FALSE(bit(interp_insn_bitmap, kCode / 4));
  EXPECT_FALSE(bit(dispatch_entry_bitmap, kCode / 4));
  EXPECT_FALSE(bit(interp_page_bitmap, kCode / 4096));
  EXPECT_TRUE(bit(interp_insn_bitmap, (kCode + 4096) / 4));
  exec_evidence_clear_pages((kCode + 4096) / 4096, (kCode + 4096) / 4096);
  EXPECT_TRUE(set_words(interp_insn_bitmap).empty());
  EXPECT_EQ(set_words(interp_page_bitmap, 64).size(), 0u);
}

}  // namespace
