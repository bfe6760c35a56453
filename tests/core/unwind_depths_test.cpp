// The unwind record's comparison: the field table names each field of the
// record once, a change of any one field is reported as that field alone,
// and the report is cut to the caller's buffer.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/unwind_depths.h"

namespace {

struct raise_case {
  void (*raise)(unwind_depths* d);  // raises one field by one
  const char* report;               // what the diff must say
};

const raise_case kRaises[] = {
    {[](unwind_depths* d) { ++d->host_call; }, "host adapter depth +1"},
    {[](unwind_depths* d) { ++d->nesting; }, "cycle deferral +1"},
    {[](unwind_depths* d) { ++d->device_access; }, "device access depth +1"},
    {[](unwind_depths* d) { ++d->dma; }, "DMA depth +1"},
    {[](unwind_depths* d) { ++d->host_write; }, "host store depth +1"},
    {[](unwind_depths* d) { ++d->bios_dispatch; }, "BIOS dispatch depth +1"},
    {[](unwind_depths* d) { ++d->reentry; }, "dispatch re-entry +1"},
    {[](unwind_depths* d) { ++d->scheduler_busy; }, "scheduler busy +1"},
    {[](unwind_depths* d) { ++d->native_call; }, "call unit +1"},
    {[](unwind_depths* d) { ++d->mod_hook.depth; }, "mod entries +1"},
    {[](unwind_depths* d) { ++d->mod_hook.package; }, "mod owner"},
    {[](unwind_depths* d) {
       d->mod_hook.ctx = reinterpret_cast<cpu_state*>(reinterpret_cast<std::uintptr_t>(d->mod_hook.ctx) + 1);
     },
     "mod completion context"},
    {[](unwind_depths* d) { ++d->mod_hook.skip; }, "mod skip"},
};
static_assert(std::size(kRaises) == UNWIND_DEPTHS_FIELD_COUNT, "one case per field of the table");

TEST(UnwindDepthsDiff, EachFieldRaisedByOneIsNamedAlone) {
  u32 seen = 0;
  for (const raise_case& c : kRaises) {
    const unwind_depths base{};
    unwind_depths raised{};
    c.raise(&raised);
    char report[96] = "";
    int items = 0;
    const u32 mask = unwind_depths_diff(&base, &raised, report, sizeof report, &items);
    ASSERT_EQ(std::popcount(mask), 1) << c.report;
    EXPECT_EQ(std::string(report), c.report);
    EXPECT_EQ(items, 1) << c.report;
    const u32 bit = static_cast<u32>(std::countr_zero(mask));
    EXPECT_EQ(std::string(c.report).rfind(unwind_depths_fields[bit].label, 0), 0u) << c.report;
    EXPECT_EQ(seen & mask, 0u) << c.report << ": two fields share a row";
    seen |= mask;
    // Back to the base: the same field, lowered.
    report[0] = '\0';
    EXPECT_EQ(unwind_depths_diff(&raised, &base, report, sizeof report, nullptr), mask);
    if (unwind_depths_fields[bit].signed_depth) {
      EXPECT_NE(std::string(report).find(" -1"), std::string::npos) << report;
    }
  }
  EXPECT_EQ(seen, (1u << UNWIND_DEPTHS_FIELD_COUNT) - 1);
}

TEST(UnwindDepthsDiff, EqualRecordsAndPaddingGiveNoItem) {
  unwind_depths a{}, b{};
  a.dma = b.dma = 3;
  a.mod_hook.pad = 7;  // padding, not state
  char report[32] = "";
  EXPECT_EQ(unwind_depths_diff(&a, &b, report, sizeof report, nullptr), 0u);
  EXPECT_STREQ(report, "");
  EXPECT_EQ(unwind_depths_diff(nullptr, &b, report, sizeof report, nullptr), 0u);
  EXPECT_EQ(unwind_depths_diff(&a, &b, nullptr, 0, nullptr), 0u);
}

TEST(UnwindDepthsDiff, SeveralItemsJoinAndAreCutToTheBuffer) {
  unwind_depths a{}, b{};
  b.dma = 2;
  b.native_call = -1;
  b.mod_hook.package = 4;
  char report[96] = "";
  int items = 0;
  const u32 mask = unwind_depths_diff(&a, &b, report, sizeof report, &items);
  EXPECT_EQ(std::popcount(mask), 3);
  EXPECT_EQ(items, 3);
  EXPECT_STREQ(report, "DMA depth +2, call unit -1, mod owner");
  // A report that already holds an item gets a separator first.
  char joined[64] = "guest span";
  unwind_depths_diff(&a, &b, joined, sizeof joined, nullptr);
  EXPECT_STREQ(joined, "guest span, DMA depth +2, call unit -1, mod owner");
  // A short buffer keeps a terminated prefix; the mask still names all.
  char small[12];
  std::memset(small, 'x', sizeof small);
  small[0] = '\0';
  EXPECT_EQ(unwind_depths_diff(&a, &b, small, sizeof small, nullptr), mask);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_EQ(std::string(small), std::string("DMA depth +2").substr(0, sizeof small - 1));
}

}  // namespace
