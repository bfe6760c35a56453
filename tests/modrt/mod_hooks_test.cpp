// The four hook kinds in plan order: function entry (before, replace, skip),
// sprite tags, instruction sites, game filters; the sandbox of own-view
// hooks while mods are blocked; the hook context.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/mod_hook_port.h"
#include "modrt/mod_entry_hooks.h"
#include "modrt/mod_hooks.h"
#include "tests/modrt/modrt_fixture.h"

using namespace tw_test;

namespace {

// Hook entries below are registered under the physical address, FN & 0x1FFFFFFF = 0x00040000,
// while the dispatch calls take the full guest address.
constexpr u32 FN = 0x80040000u;
// SetUp puts this into register 31. A pc equal to RA therefore means that a hook took the call and
// returned to the caller in place of the function.
constexpr u32 RA = 0x80012344u;

std::vector<std::string> g_trace;

// The trace holds the owner's package beside the hook's letter, so one comparison checks both the
// order and the package each hook ran for.
void before_a(cpu_state*, u32) { g_trace.push_back("a:" + (mod_current_owner() ? mod_current_owner()->package : "")); }
void before_b(cpu_state*, u32) { g_trace.push_back("b:" + (mod_current_owner() ? mod_current_owner()->package : "")); }
void before_skip(cpu_state* ctx, u32) {
  g_trace.push_back("skip");
  mod_hook_skip_function(ctx);
}
// Returning 0 declines the call and leaves it to the next entry. Returning 1, as replace_yes does,
// takes it.
i32 replace_no(cpu_state*, u32) {
  g_trace.push_back("replace0");
  return 0;
}
i32 replace_yes(cpu_state*, u32) {
  g_trace.push_back("replace1");
  return 1;
}
void filter_before(cpu_state*, u32) { g_trace.push_back("filter"); }

class mod_hooks_test : public modrt_test {
 protected:
  void SetUp() override {
    modrt_test::SetUp();
    g_trace.clear();
    ctx = cpu_state{};
    ctx.gpr[31] = RA;
    ctx.pc = FN;
    // The state gets the plain bus accessors, so a hook's reads and writes through ctx reach guest
    // memory unless the hook layer puts something in between, as the sandbox test expects.
    ctx.read32 = bus_read32;
    ctx.write32 = bus_write32;
    ctx.read16 = bus_read16;
    ctx.write16 = bus_write16;
    ctx.read8 = bus_read8;
    ctx.write8 = bus_write8;
  }
  // Two packages in plan order h.first, h.second; activation builds the tables.
  void activate(bool second_own_view = false) {
    // Tests fill the registry double before they call this, because a hook added later stays out
    // of the tables until the next activation. The flag marks h.second as an own-view plugin.
    TarnwickV4::ModPlan plan = plan_named("hooks");
    plan.plugins = {plugin("h.first", "pkg.first"), plugin("h.second", "pkg.second", "main", second_own_view)};
    start_with(plan);
    mod_activate_selected();
  }
  registry_double& reg() { return registry_double::get(); }
  cpu_state ctx;
};

TEST_F(mod_hooks_test, before_hooks_run_in_plan_order_then_the_function) {
  // h.second is registered first on purpose: the expected trace shows that the plan's order
  // decides, not the order of registration.
  reg().entry["h.second"].push_back({FN & 0x1FFFFFFFu, before_b, nullptr});
  reg().entry["h.first"].push_back({FN & 0x1FFFFFFFu, before_a, nullptr});
  activate();
  EXPECT_EQ(mod_function_entry_hook_count, 2u);
  EXPECT_EQ(mod_function_entry_hook(&ctx, FN), 0);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"a:pkg.first", "b:pkg.second"}));
  EXPECT_EQ(ctx.pc, FN);
  EXPECT_EQ(mod_current_owner(), nullptr);
  EXPECT_FALSE(mod_hook_in_progress());
}

TEST_F(mod_hooks_test, skip_returns_to_ra_and_later_hooks_do_not_run) {
  reg().entry["h.first"].push_back({FN & 0x1FFFFFFFu, before_skip, nullptr});
  reg().entry["h.second"].push_back({FN & 0x1FFFFFFFu, before_b, nullptr});
  activate();
  // 0xA0040000 & 0x1FFFFFFF is 0x00040000, the same physical address as FN.
  EXPECT_EQ(mod_function_entry_hook(&ctx, 0xA0040000u), 1);  // KSEG1 finds the same hooks
  EXPECT_EQ(g_trace, (std::vector<std::string>{"skip"}));
  EXPECT_EQ(ctx.pc, RA);
  // The skip request is used up by the call that honoured it, so it cannot skip the next function
  // as well.
  EXPECT_EQ(mod_runtime_get()->skip, 0);
}

TEST_F(mod_hooks_test, a_replace_of_0_lets_the_next_entry_and_the_filters_run) {
  reg().entry["h.first"].push_back({FN & 0x1FFFFFFFu, nullptr, replace_no});
  reg().entry["h.second"].push_back({FN & 0x1FFFFFFFu, nullptr, replace_no});
  activate();
  ASSERT_EQ(mod_game_filter_add_before(FN, filter_before), 1);
  EXPECT_EQ(mod_game_filter_add_before(FN, filter_before), 1);  // already there
  // Two replace entries and one filter make 3. The second add of the same filter reported success
  // without adding an entry.
  EXPECT_EQ(mod_function_entry_hook_count, 3u);
  setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "1", 1);
  EXPECT_EQ(mod_function_entry_hook(&ctx, FN), 0);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"replace0", "replace0", "filter"}));
  g_trace.clear();
  // The edit is made in the registry double, so the tables have to be rebuilt before the
  // dispatcher sees it. The second replace then takes the call, and the filter no longer shows up
  // in the trace.
  reg().entry["h.second"][0].replace = replace_yes;
  mod_activate_selected();
  EXPECT_EQ(mod_function_entry_hook(&ctx, FN), 1);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"replace0", "replace1"}));
  EXPECT_EQ(ctx.pc, RA);
}

TEST_F(mod_hooks_test, skip_with_another_cpu_state_does_nothing) {
  // A lambda without captures is needed to convert to a plain function pointer, and it can still
  // use a static local.
  static cpu_state other;
  // The hook traces what the skip call returned. A "0" means it was refused, because the state
  // passed in is not the one the hook runs on.
  reg().entry["h.first"].push_back({FN & 0x1FFFFFFFu,
                                    [](cpu_state*, u32) { g_trace.push_back(std::to_string(mod_hook_skip_function(&other))); },
                                    nullptr});
  activate();
  EXPECT_EQ(mod_function_entry_hook(&ctx, FN), 0);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"0"}));
  EXPECT_EQ(ctx.pc, FN);
  EXPECT_EQ(mod_hook_skip_function(&ctx), 0);  // no hook runs
}

TEST_F(mod_hooks_test, blocked_mods_run_own_view_before_hooks_sandboxed) {
  bus_write32(0x80050000u, 0x11223344u);
  static u32 seen_a0 = 0, read_back = 0;
  // If this package still ran, before_a would fill the trace and replace_yes would make the
  // dispatcher return 1. The checks below rule out both.
  reg().entry["h.first"].push_back({FN & 0x1FFFFFFFu, before_a, replace_yes});  // not own view
  reg().entry["h.second"].push_back({FN & 0x1FFFFFFFu,
                                     [](cpu_state* c, u32) {
                                       seen_a0 = c->gpr[4];
                                       c->write32(0x80050000u, 0xDEADBEEFu);
                                       c->write8(0x80050001u, 0x99);
                                       // Reading back after the two writes gives the old word, so
                                       // sandboxed writes are dropped and not held for the hook's
                                       // own later reads.
                                       read_back = c->read32(0x80050000u);
                                       c->gpr[4] = 0;
                                       // The skip has no effect here either: the dispatcher
                                       // returns 0 and pc stays at FN.
                                       mod_hook_skip_function(c);
                                     },
                                     nullptr});
  activate(true);
  ctx.gpr[4] = 0x1234u;
  mods_set_blocked(1);
  EXPECT_EQ(mod_function_entry_hook(&ctx, FN), 0);
  EXPECT_TRUE(g_trace.empty());  // the other package's hooks are off
  EXPECT_EQ(seen_a0, 0x1234u);
  EXPECT_EQ(read_back, 0x11223344u);
  EXPECT_EQ(bus_read32(0x80050000u), 0x11223344u);  // writes dropped
  EXPECT_EQ(ctx.gpr[4], 0x1234u);
  EXPECT_EQ(ctx.pc, FN);
  // The word 0x11223344 lies in memory as 44 33 22 11, so the byte at offset 1 is 0x33 and the
  // halfword at offset 2 is 0x1122.
  EXPECT_EQ(mod_sandbox_read8(0x80050001u), 0x33);
  EXPECT_EQ(mod_sandbox_read16(0x80050002u), 0x1122);
  EXPECT_EQ(mod_sandbox_read32(0xFFFE0130u), 0u);  // KSEG2 reads 0
}

TEST_F(mod_hooks_test, sprite_tag_hooks_take_the_call) {
  reg().sprite["h.first"].push_back({FN & 0x1FFFFFFFu, before_a});
  activate();
  EXPECT_EQ(mod_sprite_tag_hook_count, 1u);
  // Four bytes past the hooked address nothing is found, so the match is exact.
  EXPECT_EQ(mod_sprite_tag_hook(&ctx, FN + 4), 0);
  // A sprite tag hook returns nothing and so cannot decline. Once it ran, the call counts as taken
  // and pc goes to RA.
  EXPECT_EQ(mod_sprite_tag_hook(&ctx, FN), 1);
  EXPECT_EQ(ctx.pc, RA);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"a:pkg.first"}));
  mods_set_blocked(1);
  // The hook that ran before moved pc to RA, so pc is set back to the function for the blocked
  // call.
  ctx.pc = FN;
  EXPECT_EQ(mod_sprite_tag_hook(&ctx, FN), 0);
}

TEST_F(mod_hooks_test, site_hooks_fire_only_on_their_word_in_memory) {
  const u32 word = 0x24020007u;  // addiu v0, zero, 7
  bus_write32(FN, word);
  reg().site["h.first"].push_back({FN & 0x1FFFFFFFu, word, [](cpu_state* c, u32) {
                                     g_trace.push_back("site");
                                     c->gpr[2] = 42;
                                     // Register 0 reads as zero on this CPU, so what a hook leaves
                                     // there must be cleared before guest code goes on.
                                     c->gpr[0] = 5;
                                   }});
  activate();
  EXPECT_EQ(mod_instruction_site_hook_count, 1u);
  mod_instruction_site_hook(&ctx, FN, word);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"site"}));
  EXPECT_EQ(ctx.gpr[2], 42u);
  EXPECT_EQ(ctx.gpr[0], 0u);
  bus_write32(FN, 0x24020008u);  // the code was replaced
  // The first call passes the registered word, but memory now holds another. The second passes the
  // word that is in memory, but no hook is registered for it. Neither may fire, so the trace stays
  // at one entry.
  mod_instruction_site_hook(&ctx, FN, word);
  mod_instruction_site_hook(&ctx, FN, 0x24020008u);
  EXPECT_EQ(g_trace.size(), 1u);
}

TEST_F(mod_hooks_test, a_site_hook_that_moves_pc_ends_the_run) {
  const u32 word = 0x24020007u;
  bus_write32(FN, word);
  // A site hook runs in the middle of a function and may change registers, but not where execution
  // goes on. Adding 8 to pc ends the process with code 1.
  reg().site["h.first"].push_back({FN & 0x1FFFFFFFu, word, [](cpu_state* c, u32) { c->pc += 8; }});
  activate();
  // The call ends the process, so the check runs it in a child process. The message names the
  // package, the site and both pc values.
  EXPECT_EXIT(mod_instruction_site_hook(&ctx, FN, word), testing::ExitedWithCode(1),
              "mod instruction-site hook of pkg.first at 0x80040000 moved pc from 0x80040000 to 0x80040008");
}

TEST_F(mod_hooks_test, context_save_and_restore_round_trip) {
  // A depth other than 0 is what makes a hook count as in progress, so restoring this context
  // changes the answer although no hook runs.
  mod_hook_context in{2, 7, &ctx, 1, 0};
  mod_hook_context_restore(&in);
  mod_hook_context out{};
  mod_hook_context_save(&out);
  EXPECT_EQ(out.depth, 2);
  EXPECT_EQ(out.package, 7);
  EXPECT_EQ(out.ctx, &ctx);
  EXPECT_EQ(out.skip, 1);
  EXPECT_TRUE(mod_hook_in_progress());
  // The zeroed context has to go back in, or the hook state set here would outlive the test.
  const mod_hook_context none{};
  mod_hook_context_restore(&none);
  EXPECT_FALSE(mod_hook_in_progress());
}

TEST_F(mod_hooks_test, registration_by_id_reaches_the_tables_at_the_next_activation) {
  activate();
  // Address 0 and a null id are refused with 0, and neither leaves an entry behind: the count
  // reaches just 1 at the end.
  EXPECT_EQ(mod_hook_entry_before_register("h.first", 0, before_a), 0);
  EXPECT_EQ(mod_hook_entry_before_register(nullptr, FN, before_a), 0);
  EXPECT_EQ(mod_hook_entry_before_register("h.first", FN, before_a), 1);
  EXPECT_EQ(mod_function_entry_hook_count, 0u);
  mod_activate_selected();
  EXPECT_EQ(mod_function_entry_hook_count, 1u);
}

TEST_F(mod_hooks_test, the_dispatchers_reach_the_hooks_through_their_port) {
  const u32 word = 0x24020007u;
  bus_write32(FN, word);
  reg().entry["h.first"].push_back({FN & 0x1FFFFFFFu, before_a, nullptr});
  // The sprite hook sits 8 bytes past the entry hook, so each call through the port can match one
  // hook alone.
  reg().sprite["h.second"].push_back({(FN + 8) & 0x1FFFFFFFu, before_b});
  reg().site["h.first"].push_back({FN & 0x1FFFFFFFu, word, [](cpu_state*, u32) { g_trace.push_back("site"); }});
  activate();

  // Cleared, the port answers as a run without mods.
  core_set_mod_port(nullptr);
  EXPECT_EQ(core_mods().function_entry(&ctx, FN), 0);
  EXPECT_EQ(core_mods().sprite_tag(&ctx, FN + 8), 0);
  core_mods().instruction_site(&ctx, FN, word);
  EXPECT_TRUE(g_trace.empty());
  const mod_hook_context running{1, 2, &ctx, 0, 0};
  core_mods().context_restore(&running);
  // The fields start with values other than 0, so the zeros expected below prove that the cleared
  // port wrote an empty context.
  mod_hook_context seen{3, 3, &ctx, 1, 0};
  core_mods().context_save(&seen);
  EXPECT_EQ(seen.depth, 0);
  EXPECT_EQ(seen.ctx, nullptr);
  EXPECT_EQ(core_mods().in_progress(), 0);
  // The restore through the cleared port did not reach the live context either.
  EXPECT_FALSE(mod_hook_in_progress());

  // Filled, every call reaches the live tables and the hook context.
  core_set_mod_port(mod_hooks_core_port());
  EXPECT_EQ(core_mods().function_entry(&ctx, FN), 0);
  EXPECT_EQ(core_mods().sprite_tag(&ctx, FN + 8), 1);
  EXPECT_EQ(ctx.pc, RA);
  core_mods().instruction_site(&ctx, FN, word);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"a:pkg.first", "b:pkg.second", "site"}));
  core_mods().context_restore(&running);
  EXPECT_EQ(core_mods().in_progress(), 1);
  core_mods().context_save(&seen);
  EXPECT_EQ(seen.depth, 1);
  EXPECT_EQ(seen.package, 2);
  EXPECT_EQ(seen.ctx, &ctx);
  const mod_hook_context none{};
  core_mods().context_restore(&none);
  EXPECT_EQ(core_mods().in_progress(), 0);
}

// No fixture is used, so no runtime is started here. The counts are shared by the whole process,
// and tests that ran before must have left them at 0.
TEST(mod_hooks_no_mods, counts_stay_0) {
  EXPECT_EQ(mod_function_entry_hook_count, 0u);
  EXPECT_EQ(mod_sprite_tag_hook_count, 0u);
  EXPECT_EQ(mod_instruction_site_hook_count, 0u);
}

}  // namespace
