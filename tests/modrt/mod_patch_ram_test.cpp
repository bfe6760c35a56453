// RAM patches at the game's entry pc: the all-or-nothing guard, sparse
// pieces, and the after-restore guard.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "modrt/mod_entry_services.h"
#include "modrt/mod_patches.h"
#include "tests/modrt/modrt_fixture.h"

using namespace tw_test;
using TarnwickV4::MOD_TARGET_DISC_RAW;
using TarnwickV4::MOD_TARGET_MAIN_EXE;

namespace {

// Fills emulated RAM with known bytes, puts a plan in force and calls the entry step or the
// after-restore step, then reads the bytes back. The entry step acts only while
// mod_ram_plan_pending is set and the pc matches, and it checks the guards of the whole plan
// before it writes a byte. The after-restore step also accepts bytes the plan has already written,
// and it is what runs the plugins' restore handlers.
constexpr u32 ENTRY = 0x80010000u;

class mod_ram_test : public modrt_test {
 protected:
  void poke(u32 address, std::vector<u8> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bus_host_write8(address + static_cast<u32>(i), bytes[i]);
  }
  std::vector<u8> peek(u32 address, std::size_t n) {
    std::vector<u8> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(bus_read8(address + static_cast<u32>(i)));
    return out;
  }
  // Two patches: 0x80020000 (matches) and 0x80020100 (its third byte is the guard).
  TarnwickV4::ModPlan two_patches() {
    TarnwickV4::ModPlan plan = plan_named("ab12");
    plan.writes.push_back(write(MOD_TARGET_MAIN_EXE, 0x80020000u, {1, 2, 3, 4}, {9, 9, 9, 9}));
    plan.writes.push_back(write(MOD_TARGET_MAIN_EXE, 0x80020100u, {5, 6, 7}, {8, 8, 8}));
    // The plugin plays no part in the writes; it lets the restore tests see whether its restore
    // handler was called.
    plan.plugins = {plugin("h.a", "pkg.a")};
    return plan;
  }
};

TEST_F(mod_ram_test, a_second_guard_failure_writes_nothing) {
  poke(0x80020000u, {1, 2, 3, 4});
  // The first patch matches and the second fails at its third byte, 0x80020100 + 2. Checking and
  // writing patch by patch would have left 9s at 0x80020000 by then.
  poke(0x80020100u, {5, 6, 0xEE});
  start_with(two_patches());
  testing::internal::CaptureStderr();
  mod_apply_ram_plan(ENTRY);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: mod plan ab12 rejected at 0x80020102 (expected-byte guard failed; booting unmodified)\n");
  EXPECT_EQ(peek(0x80020000u, 4), (std::vector<u8>{1, 2, 3, 4}));
  EXPECT_EQ(peek(0x80020100u, 3), (std::vector<u8>{5, 6, 0xEE}));
  // plan_applied is 1 after a rejection too, so it says that the entry step is over and not that
  // bytes were written.
  EXPECT_EQ(mod_runtime_get()->plan_applied, 1);
  EXPECT_EQ(mod_ram_plan_pending, 0);
  // The whole plan is rejected: the disc side is off as well.
  EXPECT_EQ(mod_runtime_disc()->disc_overlay_disabled, 1);
}

TEST_F(mod_ram_test, matching_guards_write_every_patch_once_at_the_entry_pc) {
  poke(0x80020000u, {1, 2, 3, 4});
  poke(0x80020100u, {5, 6, 7});
  start_with(two_patches());
  mod_apply_ram_plan(0x80010004u);  // not the entry pc
  EXPECT_EQ(peek(0x80020000u, 4), (std::vector<u8>{1, 2, 3, 4}));
  EXPECT_EQ(mod_ram_plan_pending, 1);
  testing::internal::CaptureStdout();
  // The segment bits are ignored in the comparison: 0xA0010000 and 0x80010000 both mask to
  // 0x00010000.
  mod_apply_ram_plan(0xA0010000u);  // the entry pc through KSEG1
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: applied mod plan ab12\n");
  EXPECT_EQ(peek(0x80020000u, 4), (std::vector<u8>{9, 9, 9, 9}));
  EXPECT_EQ(peek(0x80020100u, 3), (std::vector<u8>{8, 8, 8}));
  EXPECT_EQ(mod_ram_plan_pending, 0);
  // The stock bytes are put back so that the guard would match again. Only the cleared pending
  // flag keeps the second call from writing.
  poke(0x80020000u, {1, 2, 3, 4});
  mod_apply_ram_plan(ENTRY);  // once per start-up
  EXPECT_EQ(peek(0x80020000u, 4), (std::vector<u8>{1, 2, 3, 4}));
}

TEST_F(mod_ram_test, sparse_pieces_write_only_their_bytes) {
  poke(0x80030000u, {1, 2, 3, 4, 5, 6});
  TarnwickV4::ModPlan plan = plan_named("sp");
  TarnwickV4::ModPlanWrite w = write(MOD_TARGET_MAIN_EXE, 0x80030000u, {1, 2, 3, 4, 5, 6}, {});
  // Offsets 1 and 4 count from 0x80030000, so 0xA1 goes to 0x80030001 and 0xB4, 0xB5 to 0x80030004
  // and 0x80030005. Bytes 2 and 3 are guarded but must keep their values.
  w.pieces = {{1, {0xA1}}, {4, {0xB4, 0xB5}}};
  plan.writes.push_back(w);
  start_with(plan);
  testing::internal::CaptureStdout();
  mod_apply_ram_plan(ENTRY);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(peek(0x80030000u, 6), (std::vector<u8>{1, 0xA1, 3, 4, 0xB4, 0xB5}));
}

TEST_F(mod_ram_test, a_plan_of_disc_patches_only_is_reported_applied) {
  TarnwickV4::ModPlan plan = plan_named("disc");
  // With no RAM write there is nothing to guard at the entry pc, but the plan's line is still
  // printed.
  plan.writes.push_back(write(MOD_TARGET_DISC_RAW, 16 * 2352 + 30, {1}, {2}));
  start_with(plan);
  testing::internal::CaptureStdout();
  mod_apply_ram_plan(ENTRY);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: applied mod plan disc\n");
}

TEST_F(mod_ram_test, no_mods_no_entry_step) {
  // No plan was started, so the right pc alone does nothing.
  EXPECT_EQ(mod_ram_plan_pending, 0);
  poke(0x80020000u, {1, 2, 3, 4});
  mod_apply_ram_plan(ENTRY);
  EXPECT_EQ(peek(0x80020000u, 4), (std::vector<u8>{1, 2, 3, 4}));
}

TEST_F(mod_ram_test, a_state_saved_after_the_plan_passes_the_restore_guard) {
  poke(0x80020000u, {9, 9, 9, 9});  // as the plan left them
  poke(0x80020100u, {5, 6, 7});      // as the game had them
  start_with(two_patches());
  testing::internal::CaptureStdout();
  // The two patches are in different states, one already written and one still stock, and both
  // pass. The entry step has not run here: the restore step does the writing itself and clears the
  // pending flag, so the entry pc cannot apply the plan again.
  mod_reapply_after_restore();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: reapplied mod plan ab12 after savestate restore\n");
  EXPECT_EQ(peek(0x80020100u, 3), (std::vector<u8>{8, 8, 8}));
  EXPECT_EQ(mod_runtime_get()->plan_applied, 1);
  EXPECT_EQ(mod_ram_plan_pending, 0);
  EXPECT_EQ(registry_double::get().calls, (std::vector<std::string>{"restore:h.a"}));
}

TEST_F(mod_ram_test, foreign_bytes_fail_the_restore_guard) {
  // 0x55 is neither the stock 3 nor the patched 9, so the guard fails at 0x80020002.
  poke(0x80020000u, {9, 9, 0x55, 9});
  poke(0x80020100u, {5, 6, 7});
  start_with(two_patches());
  testing::internal::CaptureStderr();
  mod_reapply_after_restore();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: mod plan ab12 rejected after savestate restore at 0x80020002 (expected-byte guard failed)\n");
  // The second patch matched, but it is not written and no restore handler runs: the restore step
  // is all-or-nothing as well.
  EXPECT_EQ(peek(0x80020100u, 3), (std::vector<u8>{5, 6, 7}));
  EXPECT_TRUE(registry_double::get().calls.empty());
}

}  // namespace
