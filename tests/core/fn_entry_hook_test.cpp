// Function-entry hook: game start, the rings, the function trace and the
// draw-distance clamp sites.
#include "core/fn_entry_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_fixture.h"
#include "core/device_calls.h"
#include "core/mod_hook_gates.h"
#include "core/mod_hook_port.h"
#include "core/run_state_port.h"
#include "state/savestate_dump.h"

// The game-start steps after the first two are observed through these
// replacements of the CD-ROM and save-state services.
static std::vector<std::string> g_steps;
// This start value, like the -1 below, can't pass the later checks, so they succeed only if the
// CD-ROM step really ran and recorded something.
static u32 g_low_word_at_cdrom = 0xFFFFFFFFu;
static int g_started_at_cdrom = -1;
int cdrom_data_loading() { return 0; }
u32 cdrom_apply_speed_divisor() {
  g_steps.push_back("cdrom");
  // ORing the four words gives 0 only if each of them is 0. They are read inside the step, because
  // reading them after the hook returned wouldn't show that the clearing came first.
  g_low_word_at_cdrom = guest_peek_ram32(0) | guest_peek_ram32(4) | guest_peek_ram32(8) |
                        guest_peek_ram32(12);
  g_started_at_cdrom = exec_game_started();
  return 1;
}
void savestate_dump_pending(cpu_state*) { g_steps.push_back("dump"); }
// Fills the port's other slot; returning 0 is all it does.
int no_restart(cpu_state*, u32*) { return 0; }
// The entry point's dump reaches the recorder through the run's port.
const run_state_port k_dump_port = {no_restart, savestate_dump_pending};

namespace {

class FnEntryHook : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    fn_entry_test_reset();
    // The port is kept in a constant with static lifetime, so it stays valid for as long as it is
    // installed. TearDown takes it out again.
    run_set_state_port(&k_dump_port);
    g_steps.clear();
    // The process environment outlives a single test, so a value inherited from the shell is
    // dropped before each one.
    unsetenv("PSX_FNTRACE_ALL");
  }
  void TearDown() override {
    fn_entry_test_reset();
    run_set_state_port(nullptr);
  }
};

// A double of the mod runtime's side: records which entry calls arrive.
std::vector<std::string> g_mod_calls;
int entry_none(cpu_state*, u32) { return 0; }
void site_none(cpu_state*, u32, u32) {}
void plan_record(u32 pc) { g_mod_calls.push_back("plan " + std::to_string(pc)); }
void translate_record(cpu_state* c, u32 pc) {
  g_mod_calls.push_back("translate " + std::to_string(pc));
  // Changing a0 lets the test see that the double received the caller's own registers, and that
  // its change is still there after the hook returns.
  c->gpr[4] = 0x1234u;
}
void save_none(mod_hook_context*) {}
void restore_none(const mod_hook_context*) {}
int running_none() { return 0; }
// The slots are filled by position, so their order must follow the port's declaration. Only the
// plan and translate slots record; the rest do nothing.
const mod_hook_port k_mod_double = {entry_none,       site_none, entry_none,   plan_record,
                                    translate_record, save_none, restore_none, running_none};

TEST_F(FnEntryHook, TheModRuntimeIsCalledOnlyWhileItsGateIsRaised) {
  // The gates are globals shared with other tests, so their values are saved here and put back at
  // the end.
  const u8 saved_plan = mod_ram_plan_pending;
  const u8 saved_live = xlate_entry_hook_live;
  g_mod_calls.clear();
  core_set_mod_port(&k_mod_double);
  struct case_row {
    u8 plan;
    u8 live;
    std::vector<std::string> calls;
  };
  const u32 pc = 0x80010040u;
  const std::string at = std::to_string(pc);
  // The four rows cover each combination of the two gates. With both raised, the plan call must
  // come before the translate call.
  const case_row rows[] = {{0, 0, {}},
                           {1, 0, {"plan " + at}},
                           {0, 1, {"translate " + at}},
                           {1, 1, {"plan " + at, "translate " + at}}};
  for (const case_row& row : rows) {
    mod_ram_plan_pending = row.plan;
    xlate_entry_hook_live = row.live;
    g_mod_calls.clear();
    ctx.gpr[4] = 7;
    fn_entry_hook(&ctx, pc);
    EXPECT_EQ(g_mod_calls, row.calls) << "plan " << int(row.plan) << " live " << int(row.live);
    // a0 stays 7 when only the plan gate is raised, since that double is given the pc alone.
    EXPECT_EQ(ctx.gpr[4], row.live != 0 ? 0x1234u : 7u);
  }
  mod_ram_plan_pending = saved_plan;
  xlate_entry_hook_live = saved_live;
  core_set_mod_port(nullptr);
}

TEST_F(FnEntryHook, TraceBufferIsAllocatedOnTheFirstTracedCall) {
  fn_entry_hook(&ctx, 0x80010000u);
  EXPECT_EQ(fntrace_allocated(), 0);  // nothing armed: no trace, no buffer
  fntrace_arm(0x80010000u);
  fn_entry_hook(&ctx, 0x80010000u);
  EXPECT_EQ(fntrace_allocated(), 1);
  // The sequence is 1 and not 2: the call made before arming left no entry.
  EXPECT_EQ(fntrace_seq, 1u);
}

TEST_F(FnEntryHook, GameStartRunsOnceWithItsStepsInOrder) {
  // Both spellings of the entry must start the game, so the comparison ignores the segment bits:
  // 0x80010000 and 0x00010000 name the same place.
  for (u32 entry : {0x80010000u, 0x00010000u}) {
    fn_entry_test_reset();
    g_steps.clear();
    exec_set_game_entry_pc(0x80010000u);
    // Nonzero words at addresses 0 to 15 make the clearing visible.
    for (u32 i = 0; i < 4; ++i) guest_poke32(i * 4, 0x11111111u);
    fn_entry_hook(&ctx, 0x80020000u);
    EXPECT_EQ(exec_game_started(), 0);
    fn_entry_hook(&ctx, entry);
    EXPECT_EQ(exec_game_started(), 1);
    // The started flag is already raised when the CD-ROM step runs.
    EXPECT_EQ(g_started_at_cdrom, 1);
    EXPECT_EQ(g_low_word_at_cdrom, 0u);  // low words cleared before the CD-ROM step
    // Reaching the entry again, through the hook or through the direct check, must add no further
    // step.
    fn_entry_hook(&ctx, entry);
    exec_check_game_entry(&ctx, entry);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"cdrom", "dump"}));
  }
  // The last pass left the game started; naming an entry address again drops that flag.
  exec_set_game_entry_pc(0x80010000u);
  EXPECT_EQ(exec_game_started(), 0);
  // Any nonzero value is stored as 1.
  exec_set_game_started(5);
  EXPECT_EQ(exec_game_started(), 1);
}

TEST_F(FnEntryHook, RingsAndStackSwitch) {
  ctx.gpr[29] = 0x801FFF00u;
  ctx.gpr[31] = 0x80001234u;
  fn_entry_hook(&ctx, 0x80030000u);
  // The first call only sets the reference stack pointer, so there is no switch to record yet.
  EXPECT_EQ(fn_sp_ring_seq, 0u);
  EXPECT_EQ(fn_last_sp, 0x801FFF00u);
  EXPECT_EQ(fn_dispatch_ring_seq, 1u);
  EXPECT_EQ(fn_dispatch_ring[0].target, 0x80030000u);
  EXPECT_EQ(fn_dispatch_ring[0].sp, 0x801FFF00u);
  // 0x801FFF00 and 0x801FF000 share the upper half 0x801F, so this isn't a switch and the
  // reference stays at the older value. 0x1F8003F0 below has another upper half and is recorded.
  ctx.gpr[29] = 0x801FF000u;  // same 64 KiB region
  fn_entry_hook(&ctx, 0x80030010u);
  EXPECT_EQ(fn_sp_ring_seq, 0u);
  ctx.gpr[29] = 0x1F8003F0u;
  fn_entry_hook(&ctx, 0x80030020u);
  ASSERT_EQ(fn_sp_ring_seq, 1u);
  EXPECT_EQ(fn_sp_ring[0].prev_sp, 0x801FFF00u);  // the last switch, not the last dispatch
  EXPECT_EQ(fn_sp_ring[0].new_sp, 0x1F8003F0u);
  EXPECT_EQ(fn_sp_ring[0].target, 0x80030020u);
  EXPECT_EQ(fn_sp_ring[0].ra, 0x80001234u);
}

TEST_F(FnEntryHook, CallToAddressZeroFreezesTheTraceAfterItself) {
  // This value arms tracing of every target instead of adding an address to the list, so the two
  // different targets below are both recorded.
  fntrace_arm(0xFFFFFFFFu);
  ctx.gpr[4] = 0xA;
  ctx.gpr[19] = 0x33;
  fn_entry_hook(&ctx, 0x80010000u);
  fn_entry_hook(&ctx, 0x00000000u);
  EXPECT_EQ(fntrace_freeze, 1);
  // After the freeze this call leaves no trace, so the sequence stays at 2 and index 2 has no
  // entry.
  fn_entry_hook(&ctx, 0x80010000u);
  ASSERT_EQ(fntrace_seq, 2u);
  EXPECT_EQ(fntrace_entry_at(1)->target, 0u);
  EXPECT_EQ(fntrace_entry_at(0)->a0, 0xAu);
  EXPECT_EQ(fntrace_entry_at(0)->s3, 0x33u);
  EXPECT_EQ(fntrace_entry_at(2), nullptr);
}

TEST_F(FnEntryHook, ArmedListLimitsAndClears) {
  // The list holds 32 addresses and the 33rd is dropped. Slot 31 holds i = 32, which is 0x80000000
  // + 128 = 0x80000080.
  for (u32 i = 1; i <= 33; ++i) fntrace_arm(0x80000000u + i * 4);
  EXPECT_EQ(fntrace_count(), 32u);
  EXPECT_EQ(fntrace_armed_at(31), 0x80000080u);
  EXPECT_EQ(fntrace_armed_at(32), 0u);
  fntrace_arm(0x80000004u);  // already present
  EXPECT_EQ(fntrace_count(), 32u);
  // Arming 0 empties the list, so address 0 can't be armed itself. This is also why reading past
  // the end can return 0 for nothing.
  fntrace_arm(0);
  EXPECT_EQ(fntrace_count(), 0u);
}

TEST_F(FnEntryHook, ArmFromEnvironment) {
  struct row {
    const char* value;
    int all;
    std::vector<u32> armed;
  } rows[] = {
      {"all,0x80012345", 1, {0x80012345u}},
      {"ALL", 1, {}},
      {"allx 0x10", 0, {0x10u}},  // "allx" is no token "all" and no number
      {"0x20;010 junk\t0x30", 0, {0x20u, 010u, 0x30u}},
      {"0x20 0 0x40", 0, {0x40u}},
      {"0xFFFFFFFF", 1, {}},
  };
  // The rows show the parsing rules: commas, blanks, semicolons and tabs separate, unreadable
  // words are skipped, and a leading 0 means octal, so 010 is 8. A 0 clears what came before it,
  // which leaves only 0x40 of "0x20 0 0x40".
  for (const row& r : rows) {
    fntrace_clear();
    setenv("TW_TEST_FNTRACE_ARM", r.value, 1);
    fntrace_init_from_env("TW_TEST_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_all(), r.all) << r.value;
    // A fatal check, because the loop below indexes both lists by this count.
    ASSERT_EQ(fntrace_count(), r.armed.size()) << r.value;
    for (u32 i = 0; i < r.armed.size(); ++i) EXPECT_EQ(fntrace_armed_at(i), r.armed[i]);
  }
  unsetenv("TW_TEST_FNTRACE_ARM");
}

TEST_F(FnEntryHook, ClampKeepsTheFirst256) {
  std::vector<clamp_site> sites(300);
  // Addresses fall as the index rises, so site 0 has the highest one. Sorting by address before
  // cutting to 256 would drop it, and the lookups below would notice.
  for (u32 i = 0; i < 300; ++i) sites[i] = {0x80060000u + (299 - i) * 4, i, 8, 100};
  drawdist_clamp_set_enabled(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(drawdist_clamp_load(sites.data(), 300), 256);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
  EXPECT_EQ(drawdist_clamp_live, 1);
  // The first 256 in configuration order stay: word 0 at the highest address.
  EXPECT_NE(drawdist_clamp_lookup(0x80060000u + 299 * 4, 0), nullptr);
  EXPECT_EQ(drawdist_clamp_lookup(0x80060000u, 299), nullptr);
  // A null list loads nothing whatever count is given, and it also replaces the sites loaded
  // before.
  EXPECT_EQ(drawdist_clamp_load(nullptr, 5), 0);
  EXPECT_EQ(drawdist_clamp_live, 0);
}

TEST_F(FnEntryHook, ClampSitesOfOneAddress) {
  // The sites are deliberately not in address order, and the last two are the same place once the
  // segment bits are gone.
  const clamp_site sites[] = {
      {0x80070000u, 0x1234u, 3, 10},
      {0x80050000u, 0xAAAAu, 5, 400},
      {0x00050000u, 0xBBBBu, 6, 500},
  };
  drawdist_clamp_load(sites, 3);
  // The live flag needs both loaded sites and the enable switch, and it is updated when either
  // changes, so they may come in any order.
  EXPECT_EQ(drawdist_clamp_live, 0);  // not enabled
  drawdist_clamp_set_enabled(1);
  EXPECT_EQ(drawdist_clamp_live, 1);
  const clamp_site* s = drawdist_clamp_lookup(0xA0050000u, 0xAAAAu);
  ASSERT_NE(s, nullptr);
  // The stored address has lost its segment bits, which is why a lookup through 0xA0050000 finds a
  // site given as 0x80050000.
  EXPECT_EQ(s->address, 0x50000u);
  EXPECT_EQ(s->reg, 5u);
  EXPECT_EQ(drawdist_clamp_lookup(0x80050000u, 0xBBBBu), nullptr);  // only the first compared
  u32 reg = 0;
  i32 limit = 0;
  // This form returns 1 on a match and copies the register and limit out instead of handing back
  // the site.
  EXPECT_EQ(drawdist_clamp_lookup(0x80070000u, 0x1234u, &reg, &limit), 1);
  EXPECT_EQ(reg, 3u);
  EXPECT_EQ(limit, 10);
  EXPECT_EQ(drawdist_clamp_lookup(0x80070004u, 0x1234u, &reg, &limit), 0);
}

}  // namespace
