// BIOS backend registry: slot 0, duplicates, capacity, selection and the
// forwarders.
#include "core/bios_backend.h"
#include "core/bios_dispatch.h"

#include <gtest/gtest.h>

#include "bios_fixture.h"

namespace {

// Checks how backend records are registered, selected and reached through the two forwarders,
// using a fake module beside the built-in record. The fixture resets registry, selection and guest
// state before each test, so the registry starts empty. A test that needs the forwarders selects a
// record from make_module; its fake entry points store what they received in g_log, which the test
// then reads. That log is shared between tests, so SetUp clears it too.
struct forward_log {
  int enters = 0;
  int calls = 0;
  u32 pc = 0;
  u32 target = 0;
  u32 link = 0;
};
forward_log g_log;

void fake_enter(cpu_state*, u32 pc) {
  ++g_log.enters;
  g_log.pc = pc;
}
void fake_call(cpu_state*, u32 target, u32 link) {
  ++g_log.calls;
  g_log.target = target;
  g_log.link = link;
}

// Start, end and ROM offset differ from the built-in record's 0x500, 0x4BA0 and 0x1E4D4, so a view
// still showing the built-in after a selection is noticed. The two halves of the fingerprint
// differ as well, which tells the low word from the high one.
const bios_backend_info k_module_info = {0x600, 0x5000, 0x20000, 0, 0x1234, 0x80000,
                                         0xDEADBEEF00C0FFEEull, "ab", "MODULE", 0, 0};
const kernel_extent k_module_extents[] = {{0x600, 0x600, 0x700}};

// Records made here have equal contents and share one description. Tests that register several of
// them rely on the record's address alone to tell them apart.
bios_backend make_module() {
  return {&k_module_info, fake_enter, fake_call, k_module_extents, 1, nullptr, 0};
}

int fake_hook(cpu_state*, u32) { return 1; }

class BiosBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_fixture_reset(&ctx);
    g_log = {};
  }
  cpu_state ctx;
};

TEST_F(BiosBackend, FirstQueryFindsBuiltinInSlotZero) {
  // Must be read before any lookup: the lookup on the next line is what puts the built-in into
  // slot 0.
  EXPECT_EQ(bios_backend_count, 0u);
  EXPECT_EQ(bios_backend_find_native(), &bios_builtin_backend);
  EXPECT_EQ(bios_backend_count, 1u);
  EXPECT_EQ(bios_backend_registry[0], &bios_builtin_backend);
  EXPECT_EQ(bios_backend_any_non_native(), 0);
  EXPECT_STREQ(bios_builtin_info.name, "OPENBIOS");
  EXPECT_EQ(bios_builtin_info.kernel_start, 0x500u);
  EXPECT_EQ(bios_builtin_info.kernel_end, 0x4BA0u);
  EXPECT_EQ(bios_builtin_info.kernel_rom_offset, 0x1E4D4u);
  EXPECT_EQ(bios_builtin_info.shell_entry, 0x30000u);
  EXPECT_EQ(bios_builtin_backend.patch_range_count, bios_generated_patch_range_count);
}

TEST_F(BiosBackend, RegisteringBuiltinAgainTakesNoSecondSlot) {
  EXPECT_EQ(bios_backend_register(&bios_builtin_backend), 1);
  EXPECT_EQ(bios_backend_count, 1u);
  EXPECT_EQ(bios_backend_register(&bios_builtin_backend), 1);
  EXPECT_EQ(bios_backend_count, 1u);
}

TEST_F(BiosBackend, NinthDistinctBackendIsRefused) {
  // The registry holds addresses, not copies, so the records are static and outlive the test body.
  static bios_backend modules[8];
  for (auto& m : modules) m = make_module();
  // Seven modules fill the registry although its capacity is eight, because the built-in takes
  // slot 0 without being asked for.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bios_backend_register(&modules[i]), 1) << i;
  EXPECT_EQ(bios_backend_count, 8u);
  EXPECT_EQ(bios_backend_register(&modules[7]), 0);
  EXPECT_EQ(bios_backend_count, 8u);
  // Already registered records are still accepted when full.
  EXPECT_EQ(bios_backend_register(&modules[3]), 1);
  EXPECT_EQ(bios_backend_register(&bios_builtin_backend), 1);
  EXPECT_EQ(bios_backend_count, 8u);
  EXPECT_EQ(bios_backend_registry[0], &bios_builtin_backend);
  EXPECT_EQ(bios_backend_any_non_native(), 1);
}

TEST_F(BiosBackend, NullRecordsAreRefusedEverywhere) {
  bios_backend no_info = make_module();
  no_info.info = nullptr;
  // Both registrations are refused, yet by the time the count is read the built-in sits in slot 0,
  // hence 1 and not 0.
  EXPECT_EQ(bios_backend_register(nullptr), 0);
  EXPECT_EQ(bios_backend_register(&no_info), 0);
  EXPECT_EQ(bios_backend_count, 1u);  // only the built-in
  EXPECT_EQ(bios_backend_select(nullptr), 0);
  EXPECT_EQ(bios_backend_select(&no_info), 0);
  EXPECT_EQ(bios_backend_current, nullptr);
}

TEST_F(BiosBackend, SelectCopiesTheDescriptionAndRemovesTheCallHook) {
  static bios_backend module = make_module();
  // The fixture leaves this pointer null, so a hook has to be installed first for the null after
  // the selection to prove anything.
  bios_call_hook_ptr = fake_hook;
  ASSERT_EQ(bios_backend_select(&module), 1);
  EXPECT_EQ(bios_call_hook_ptr, nullptr);
  EXPECT_EQ(bios_backend_current, &module);
  // A byte compare also covers the fields that are not checked by name below.
  EXPECT_EQ(std::memcmp(&bios_backend_current_info, &k_module_info, sizeof(k_module_info)), 0);
  EXPECT_EQ(bios_kernel_extents, k_module_extents);
  EXPECT_EQ(bios_kernel_function_count, 1u);
  EXPECT_EQ(bios_kernel_patch_range_count, 0u);
  const bios_backend_view* v = bios_backend_view_active();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->fingerprint_lo, 0x00C0FFEEu);
  EXPECT_EQ(v->kernel_start, 0x600u);
  EXPECT_EQ(v->kernel_end, 0x5000u);
  EXPECT_EQ(v->kernel_rom_offset, 0x20000u);
  EXPECT_EQ(v->extents, k_module_extents);
  // Selection does not register.
  EXPECT_EQ(bios_backend_count, 0u);

  ASSERT_EQ(bios_backend_select(&bios_builtin_backend), 1);
  // The built-in patch ranges are the generated ones (from the image's manifest).
  ASSERT_EQ(bios_backend_view_active()->patch_count, bios_generated_patch_range_count);
  for (u32 i = 0; i < bios_generated_patch_range_count; ++i) {
    EXPECT_EQ(bios_kernel_patch_ranges[i].start, bios_generated_patch_ranges[i].start);
    EXPECT_EQ(bios_kernel_patch_ranges[i].end, bios_generated_patch_ranges[i].end);
  }
  // A refused selection leaves the current backend.
  EXPECT_EQ(bios_backend_select(nullptr), 0);
  EXPECT_EQ(bios_backend_current, &bios_builtin_backend);
}

TEST_F(BiosBackend, ForwardersDoNothingWithoutABackend) {
  // The fixture sets pc to 0; a non-zero value makes a forwarder that clears pc visible too.
  ctx.pc = 0x1234;
  bios_backend_enter(&ctx, 0x80010000);
  bios_backend_call(&ctx, 0x80010000, 0x80020000);
  EXPECT_EQ(ctx.pc, 0x1234u);

  // Second case: a backend is current but both its entry points are null.
  static bios_backend no_entries = make_module();
  no_entries.enter = nullptr;
  no_entries.call = nullptr;
  bios_backend_select(&no_entries);
  bios_backend_enter(&ctx, 0x80010000);
  bios_backend_call(&ctx, 0x80010000, 0x80020000);
  EXPECT_EQ(g_log.enters + g_log.calls, 0);
  EXPECT_EQ(ctx.pc, 0x1234u);
}

TEST_F(BiosBackend, ForwardersReachTheCurrentBackend) {
  static bios_backend module = make_module();
  bios_backend_select(&module);
  bios_backend_enter(&ctx, 0xBFC00000);
  bios_backend_call(&ctx, 0x80010000, 0x80020000);
  EXPECT_EQ(g_log.enters, 1);
  EXPECT_EQ(g_log.pc, 0xBFC00000u);
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_EQ(g_log.target, 0x80010000u);
  EXPECT_EQ(g_log.link, 0x80020000u);
}

// A fake translated function: returns to its caller.
int g_callee_runs = 0;
void fake_callee(cpu_state* c) {
  ++g_callee_runs;
  c->pc = c->gpr[31];
}

TEST_F(BiosBackend, BuiltinCallRunsUntilTheLinkIsReached) {
  // The row holds 0x10000, the key that 0x80010000 folds to. There is no row for the link address,
  // so the loop has to stop there instead of looking it up.
  static const bios_dispatch_entry rows[] = {{0x10000, 0, fake_callee}};
  bios_dispatch_set_table(rows, 1);
  bios_backend_select(&bios_builtin_backend);
  g_callee_runs = 0;
  // The test loads r31 itself, as a guest call would, because fake_callee returns through it.
  ctx.gpr[31] = 0x80020000u;
  bios_backend_call(&ctx, 0x80010000u, 0x80020000u);
  EXPECT_EQ(g_callee_runs, 1);
  // A finished call leaves pc at 0, not at the link address.
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(ctx.gpr[29], 0x801FFF00u);
  EXPECT_EQ(bios_dispatch_depth, 0);
}

}  // namespace
