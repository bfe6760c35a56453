// The translated kernel against the real runtime: patch-range guards stop a
// function whose range was rewritten, a resume row continues inside its
// function, a kernel JAL leaves the RAM return address, and a store into a
// kernel extent outside the patch ranges ends the function's blessing.
#include <gtest/gtest.h>

#include "bios_boot_support.h"
#include "core/clock.h"

namespace {

constexpr u32 TCB_PC = 0x88;  // EPC slot of a thread control block

struct Kernel : ::testing::Test {
  void SetUp() override {
    bios_guest_reset(&ctx);
    bios_copy_kernel();
    image = manifest_read(TW_BIOS_MANIFEST);
    ASSERT_GT(bios_generated_patch_range_count, 0u);
  }
  u32 function_entry(const char* name) {
    const manifest_line* f = manifest_named(image, "function", name);
    return f ? f->num(1) : 0;
  }
  cpu_state ctx;
  std::vector<manifest_line> image;
};

// A read slot that rewrites one word of the first patch range (as another
// agent's store would) when the guard of the range's second instruction
// begins, i.e. while the first instruction of the range has run.
static int s_first_word_reads = 0;
static u32 s_poke_address = 0;
static u32 rewriting_read32(u32 address) {
  if (address == bios_generated_patch_ranges[0].start && ++s_first_word_reads == 2)
    bus_write32(s_poke_address, 0x2402BEEFu);  // addiu v0, zero, 0xBEEF
  return bus_read32(address);
}

// The exception entry saves the interrupted context into the current TCB.
// With the TCB placed so that its EPC slot lands inside the first patch
// range, the function's own store rewrites the range before it gets there.
TEST_F(Kernel, PatchRangeGuardStopsBeforeTheNextInstruction) {
  const bios_patch_range pr = bios_generated_patch_ranges[0];
  const u32 fn = bios_generated_kernel_extents[0].key;
  ASSERT_TRUE(fn < pr.start);
  const bios_dispatch_entry* row = bios_dispatch_find(fn);
  ASSERT_NE(row, nullptr);
  struct guard_case {
    const char* what;
    bool tcb_in_range;   // the function's own EPC store lands in the range
    bool rewrite_midway; // a store while the range's first instruction runs
    u32 expect_pc;
  };
  const guard_case cases[] = {
      {"own store before the range", true, false, pr.start},
      {"store while in the range", false, true, pr.start + 4},
  };
  for (const auto& c : cases) {
    SetUp();
    const u32 tcb = c.tcb_in_range ? (pr.start + 4) - TCB_PC : 0x8000u;
    bus_write32(0x108u, 0x7000u);  // the PCB pointer word
    bus_write32(0x7000u, tcb);     // PCB: current TCB
    ctx.cop0[14] = 0x12345678u;    // EPC, stored into the TCB
    s_first_word_reads = 0;
    s_poke_address = pr.start + 8;
    if (c.rewrite_midway) ctx.read32 = rewriting_read32;
    const u32 sp = ctx.gpr[29];
    ctx.pc = 0;
    row->fn(&ctx);
    EXPECT_EQ(ctx.pc, c.expect_pc) << c.what;
    EXPECT_EQ(ctx.gpr[29], sp) << c.what << ": code after the range ran";
    EXPECT_EQ(exec_nesting_depth, 0) << c.what;
    // No row leads into the rewritten code: it is the slow path's.
    EXPECT_EQ(bios_dispatch_find(c.expect_pc), nullptr) << c.what;
  }
}

// Intact ranges: the function runs through its range and leaves at its call
// with the kernel's RAM return address in ra.
TEST_F(Kernel, IntactRangeRunsOnAndAJalLeavesTheRamReturnAddress) {
  const u32 fn = bios_generated_kernel_extents[0].key;
  bus_write32(0x108u, 0x7000u);
  bus_write32(0x7000u, 0x8000u);
  ctx.pc = 0;
  bios_dispatch_find(fn)->fn(&ctx);
  const u32 handler = function_entry("kernel_exception");
  ASSERT_NE(handler, 0u);
  EXPECT_EQ(ctx.pc, handler);
  EXPECT_LT(ctx.gpr[31], bios_builtin_info.kernel_end);
  EXPECT_GT(ctx.gpr[31], bios_generated_patch_ranges[0].end);
  // The return point is a resume row of this function.
  const bios_dispatch_entry* ret = bios_dispatch_find(ctx.gpr[31]);
  ASSERT_NE(ret, nullptr);
  EXPECT_NE(ret->fn, bios_dispatch_find(fn)->fn);
}

// The resume row at the first patch range's end continues there: nothing
// before it runs (no TCB store), the block key is the containing function's.
TEST_F(Kernel, ResumeRowContinuesInsideItsFunction) {
  const u32 end = bios_generated_patch_ranges[0].end;
  const bios_dispatch_entry* row = bios_dispatch_find(end);
  ASSERT_NE(row, nullptr);
  bus_write32(0x108u, 0x7000u);
  bus_write32(0x7000u, 0x8000u);
  ctx.cop0[14] = 0x12345678u;
  ctx.pc = 0;
  row->fn(&ctx);
  EXPECT_EQ(exec_current_block_key, bios_generated_kernel_extents[0].key);
  EXPECT_EQ(ctx.pc, function_entry("kernel_exception"));
  EXPECT_EQ(guest_ram32(0x8000u + TCB_PC), 0u) << "the function ran from its entry";
  EXPECT_NE(ctx.gpr[29], 0x801FFF00u);
}

// Blessing: intact RAM runs the translated function through the table; a
// store into its extent (outside the patch ranges) fails the next check.
TEST_F(Kernel, StoreInsideAnExtentEndsBlessing) {
  const u32 fn = function_entry("kernel_current_tcb");
  ASSERT_NE(fn, 0u);
  const manifest_line* pcb = manifest_named(image, "variable", "kernel_pcb");
  ASSERT_NE(pcb, nullptr);
  bus_write32(pcb->num(1), 0x8000u);  // current TCB, the PCB's first word
  ctx.gpr[31] = 0;  // its return ends the run
  const u64 hits = dispatch_static_hits;
  bios_dispatch(&ctx, fn);
  EXPECT_EQ(dispatch_static_hits, hits + 1);
  EXPECT_EQ(ctx.gpr[2], 0x8000u);  // v0 = current TCB

  bus_write32(fn + 4, bus_read32(fn + 4) ^ 0x00010000u);
  EXPECT_EQ(bus_kernel_bless_check(fn), 0);
  bus_kernel_bless_stats_record st{};
  bus_kernel_bless_stats(&st);
  EXPECT_EQ(st.failed, 1u);
  EXPECT_EQ(st.unbless_events, 1u);
}

}  // namespace
