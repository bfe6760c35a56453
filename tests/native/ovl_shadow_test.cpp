// The shadow comparison: with the diff switch on, a shard that computes what
// the interpreter computes passes 32 times and then runs natively without a
// comparison; one that differs is caught with the kind and register of the
// first difference, the interpreter's result stands and the candidate is
// left to the interpreter from then on.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "native/ovl_shadow.h"
#include "shard_kit.h"

namespace {

using shard_kit::cache_tree;

// addiu v0, a0, 1; jr ra; nop
const std::vector<u32> k_code = {0x24820001u, 0x03E00008u, 0x00000000u, 0x00000000u};
constexpr u32 k_entry = 0x80100000u, k_ra = 0x80100100u;

class ovl_shadow : public ::testing::Test {
 protected:
  cache_tree tree;
  cpu_state ctx{};
  void SetUp() override {
    shard_kit::reset_all();
    overlay_region_floor = 0x98000;
    shard_kit::put_words(0x100000, k_code);
    cpu_state_prepare(&ctx);
    ctx.cop0[COP0_SR] = 0;
  }
  void TearDown() override { shard_kit::reset_all(); }

  cpu_state after{};  // what the interpreter left

  // What the interpreter leaves: cycles spent and the final pc, once the
  // instruction cache holds the code (as it does for every call but the
  // first, which the fixture's own run makes).
  void interpret(u32 a0, u64* cycles, u32* pc) {
    cpu_state warm = ctx;
    warm.gpr[31] = k_ra;
    dispatch_slow_path(&warm, k_entry, k_ra);
    cpu_state c = ctx;
    c.gpr[4] = a0;
    c.gpr[31] = k_ra;
    u64 t0 = clock_now();
    dispatch_slow_path(&c, k_entry, k_ra);
    *cycles = clock_now() - t0;
    *pc = c.pc;
    after = c;
  }

  // A shard computing a0 + add, charging `cycles` and leaving `pc` and the
  // interpreter's timing fields.
  void publish(u32 add, u64 cycles, u32 pc) {
    std::string absorb;
    for (int i = 0; i < 33; ++i) absorb += std::to_string(after.absorb[i]) + (i < 32 ? "," : "");
    char body[1200];
    std::snprintf(body, sizeof body,
                  "static const uint8_t absorb[33] = {%s};\n"
                  "void func_80100000(struct ovl_cpu* c) {\n"
                  "  c->gpr[2] = c->gpr[4] + %u;\n"
                  "  ((void (*)(uint32_t, uint32_t))api[OVL_API_CHARGE])(%lluu, 0);\n"
                  "  for (int i = 0; i < 33; ++i) c->absorb[i] = absorb[i];\n"
                  "  c->absorb_which = %u; c->read_fudge = %u; c->ld_which = %u; c->ld_absorb = %uu;\n"
                  "  c->pc = 0x%08Xu;\n}\n",
                  absorb.c_str(), add, static_cast<unsigned long long>(cycles), after.absorb_which,
                  after.read_fudge, after.ld_which, after.ld_absorb, pc);
    char ranges[80];
    std::snprintf(ranges, sizeof ranges, "F 80100000 %08X\nR 80100000 10\n", shard_kit::ram_crc(0x100000, 16));
    ASSERT_FALSE(tree.publish("gcc", "00100000_80100000", shard_kit::shard_head() + body, ranges).empty());
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    ovl_diff_mode = 1;
  }

  int call(u32 a0) {
    ctx.gpr[4] = a0;
    ctx.gpr[2] = 0;
    ctx.gpr[31] = k_ra;
    return overlay_native_dispatch(&ctx, k_entry);
  }
};

TEST_F(ovl_shadow, agreeing_shard_passes_then_runs_without_comparison) {
  u64 cycles = 0;
  u32 pc = 0;
  interpret(5, &cycles, &pc);
  ASSERT_GT(cycles, 0u);
  publish(1, cycles, pc);
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(call(static_cast<u32>(i)), 1)
        << i << " kind " << (ovl_divergences().empty() ? 0 : ovl_divergences()[0].kind) << " index "
        << (ovl_divergences().empty() ? 0 : ovl_divergences()[0].index) << " " << ovl_last_message();
    EXPECT_EQ(ctx.gpr[2], static_cast<u32>(i) + 1);
  }
  EXPECT_EQ(ovl_shadow_stats.shadow_calls, 32u);
  EXPECT_EQ(ovl_shadow_stats.divergences, 0u) << (ovl_divergences().empty() ? 0 : ovl_divergences()[0].kind);
  ASSERT_GE(ovl_candidate_count(), 1);
  EXPECT_EQ(ovl_candidate_at(0).diff_passes, 32u);
  u64 native = ovl_dispatch_stats.dispatch_native;
  EXPECT_EQ(call(40), 1);
  EXPECT_EQ(ctx.gpr[2], 41u);
  EXPECT_EQ(ovl_shadow_stats.shadow_calls, 32u);
  EXPECT_EQ(ovl_dispatch_stats.dispatch_native, native + 1);
}

TEST_F(ovl_shadow, differing_shard_is_caught_and_left_to_the_interpreter) {
  u64 cycles = 0;
  u32 pc = 0;
  interpret(5, &cycles, &pc);
  publish(2, cycles, pc);
  u64 c0 = clock_now();
  ASSERT_EQ(call(5), 1);
  EXPECT_EQ(ctx.gpr[2], 6u);  // the interpreter's result stands
  EXPECT_EQ(clock_now() - c0, cycles);
  ASSERT_EQ(ovl_divergences().size(), 1u);
  const ovl_divergence& d = ovl_divergences()[0];
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(d.reg, 2);
  EXPECT_EQ(d.native_value, 7u);
  EXPECT_EQ(d.interp_value, 6u);
  EXPECT_EQ(d.entry, 0x00100000u);
  EXPECT_TRUE(ovl_first_divergence().set);
  EXPECT_EQ(ovl_first_divergence().native_gpr[2], 7u);
  EXPECT_EQ(ovl_candidate_at(0).interp_only, 1);
  u64 fb = ovl_dispatch_stats.dispatch_interp_fallback;
  EXPECT_EQ(call(5), 0);
  EXPECT_EQ(ovl_dispatch_stats.dispatch_interp_fallback, fb + 1);
}

TEST_F(ovl_shadow, cycle_difference_is_its_own_kind) {
  u64 cycles = 0;
  u32 pc = 0;
  interpret(5, &cycles, &pc);
  publish(1, cycles + 3, pc);
  ASSERT_EQ(call(5), 1);
  ASSERT_EQ(ovl_divergences().size(), 1u);
  EXPECT_EQ(ovl_divergences()[0].kind, 15);
  EXPECT_EQ(ovl_divergences()[0].native_cycles, cycles + 3);
  EXPECT_EQ(ovl_divergences()[0].interp_cycles, cycles);
}

TEST_F(ovl_shadow, core_slow_path_runs_the_shard_through_its_port) {
  u64 cycles = 0;
  u32 pc = 0;
  interpret(5, &cycles, &pc);
  publish(1, cycles, pc);
  ovl_diff_mode = 0;
  // The interpreted reference, then the same call with the shard live: the
  // core's slow path hands it to native code (one native call), with the
  // same registers, timing fields and cycles.
  cpu_state ref = ctx;
  ref.gpr[4] = 5;
  ref.gpr[31] = k_ra;
  ovl_set_native_exec(0);
  u64 t0 = clock_now();
  dispatch_slow_path(&ref, k_entry, k_ra);
  u64 interp_cycles = clock_now() - t0;
  ovl_set_native_exec(1);
  cpu_state run = ctx;
  run.gpr[4] = 5;
  run.gpr[31] = k_ra;
  u64 native_before = ovl_dispatch_stats.dispatch_native;
  u64 t1 = clock_now();
  dispatch_slow_path(&run, k_entry, k_ra);
  u64 native_cycles = clock_now() - t1;
  EXPECT_EQ(ovl_dispatch_stats.dispatch_native, native_before + 1);
  EXPECT_EQ(native_cycles, interp_cycles);
  EXPECT_EQ(std::memcmp(run.gpr, ref.gpr, sizeof run.gpr), 0);
  EXPECT_EQ(run.pc, ref.pc);
  EXPECT_EQ(run.read_fudge, ref.read_fudge);
  EXPECT_EQ(run.absorb_which, ref.absorb_which);
}

}  // namespace
