// Guarded native dispatch: a candidate runs only while its RAM is the code it
// was built from; KSEG2 and unknown addresses fall back (the second miss from
// the negative cache); a store into a running candidate blacklists it for
// good; a bail-out returns to the interpreter; identical rewrites revalidate
// by CRC; a state load forces one revalidation; a library named by the lazy
// index is loaded on its entry's first dispatch.
#include <gtest/gtest.h>

#include <thread>

#include "core/bus.h"
#include "core/code_valid.h"
#include "shard_kit.h"

namespace {

using shard_kit::cache_tree;

const std::vector<u32> k_code = {0x24820001u, 0x03E00008u, 0x00000000u, 0x00000000u};

// func_80100000: v0 = a0 + 1 and a call counter in v1. With a0 = 100 it
// stores into its own code (same bytes); with a0 = 200 it raises the
// bail-out latch.
const char* k_body =
    "static uint32_t calls;\n"
    "void func_80100000(struct ovl_cpu* c) {\n"
    "  ++calls;\n"
    "  c->gpr[2] = c->gpr[4] + 1;\n"
    "  c->gpr[3] = calls;\n"
    "  if (c->gpr[4] == 100) c->write32(0x80100008u, 0);\n"
    "  if (c->gpr[4] == 200) ((void (*)(struct ovl_cpu*, uint32_t, uint32_t))api[OVL_API_BAILOUT])(c, 1, 2);\n"
    "  c->pc = 0;\n"
    "}\n";

class ovl_dispatch : public ::testing::Test {
 protected:
  cache_tree tree;
  cpu_state ctx{};
  std::string lib;
  void SetUp() override {
    unsetenv("PSX_OVERLAY_UNIT_DEFER");
    shard_kit::reset_all();
    overlay_region_floor = 0x98000;
    shard_kit::put_words(0x100000, k_code);
    char ranges[80];
    std::snprintf(ranges, sizeof ranges, "F 80100000 %08X\nR 80100000 10\n", shard_kit::ram_crc(0x100000, 16));
    lib = tree.publish("gcc", "00100000_80100000", shard_kit::shard_head() + k_body, ranges);
    ASSERT_FALSE(lib.empty());
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    ctx.read32 = bus_read32;
    ctx.write32 = bus_write32;
  }
  void TearDown() override { shard_kit::reset_all(); }
  int call(u32 pc, u32 a0) {
    ctx.gpr[4] = a0;
    ctx.gpr[2] = 0;
    return overlay_native_dispatch(&ctx, pc);
  }
};

TEST_F(ovl_dispatch, matching_ram_runs_native) {
  EXPECT_EQ(ovl_candidate_count(), 0);  // indexed, not loaded yet
  ASSERT_EQ(call(0x80100000u, 5), 1) << ovl_last_message();
  EXPECT_EQ(ctx.gpr[2], 6u);
  EXPECT_EQ(ovl_dispatch_stats.lazy_loads, 1u);
  ASSERT_EQ(call(0x80100000u, 6), 1);
  EXPECT_EQ(ctx.gpr[2], 7u);
  EXPECT_EQ(ctx.gpr[3], 2u);
  EXPECT_EQ(ovl_dispatch_stats.dispatch_native, 2u);
  EXPECT_GE(ovl_dispatch_stats.gen_fastpath, 1u);
  EXPECT_EQ(ovl_dispatch_stats.reval_attempts, 0u);
  EXPECT_EQ(ovl_in_progress(), 0u);
  EXPECT_EQ(ovl_native_depth(), 0);
  // Through the interpreter's entry, with unit deferral raising the depth.
  ctx.gpr[4] = 9;
  EXPECT_EQ(overlay_try_native(&ctx, 0x80100000u), 1);
  EXPECT_EQ(ctx.gpr[2], 10u);
  EXPECT_EQ(overlay_try_native(&ctx, 0x80120000u), 0);
  // And through the core's port.
  EXPECT_EQ(native_dispatch(&ctx, 0x80100000u), 1);
}

TEST_F(ovl_dispatch, fallbacks_table) {
  ASSERT_EQ(call(0x80100000u, 1), 1);
  const struct {
    const char* name;
    u32 pc;
  } cases[] = {{"KSEG2", 0xC0100000u}, {"KSEG1 alias without a KSEG1 candidate", 0xA0100000u},
               {"no candidate", 0x80130000u}, {"inside a candidate, not its entry", 0x80100004u}};
  for (const auto& c : cases) {
    u64 fb = ovl_dispatch_stats.dispatch_interp_fallback;
    EXPECT_EQ(call(c.pc, 1), 0) << c.name;
    EXPECT_EQ(ovl_dispatch_stats.dispatch_interp_fallback, fb + 1) << c.name;
  }
  // The second miss of an address is answered by the negative cache.
  u64 neg = ovl_dispatch_stats.negative_hits;
  EXPECT_EQ(call(0x80130000u, 1), 0);
  EXPECT_EQ(ovl_dispatch_stats.negative_hits, neg + 1);
  // Native execution off, and a blocked entry: counted as would-run.
  ovl_set_native_exec(0);
  EXPECT_EQ(call(0x80100000u, 1), 0);
  ovl_set_native_exec(1);
  ovl_native_block_add(0x80100000u);
  EXPECT_EQ(call(0x80100000u, 1), 0);
  EXPECT_EQ(ovl_dispatch_stats.would_run, 2u);
  EXPECT_EQ(ovl_native_block_hits(), 1u);
}

TEST_F(ovl_dispatch, changed_code_falls_back_and_identical_code_revalidates) {
  ASSERT_EQ(call(0x80100000u, 1), 1);
  // Another word: stale until the old bytes are back.
  bus_write32(0x80100008u, 0x24420001u);
  EXPECT_EQ(call(0x80100000u, 1), 0);
  EXPECT_EQ(ovl_dispatch_stats.reval_crc_miss, 1u);
  EXPECT_EQ(ovl_dispatch_stats.invalidations, 1u);
  bus_write32(0x80100008u, 0);
  EXPECT_EQ(call(0x80100000u, 1), 1);
  EXPECT_EQ(ovl_dispatch_stats.revalidations, 1u);
  // The same bytes again: one CRC check, native, no invalidation.
  u64 attempts = ovl_dispatch_stats.reval_attempts;
  bus_write32(0x80100008u, 0);
  EXPECT_EQ(call(0x80100000u, 1), 1);
  EXPECT_EQ(ovl_dispatch_stats.reval_attempts, attempts + 1);
  EXPECT_EQ(ovl_dispatch_stats.invalidations, 1u);
  // A state load: every candidate proves itself once by CRC.
  ovl_regions_invalidate_after_load();
  EXPECT_EQ(call(0x80100000u, 1), 1);
  EXPECT_EQ(ovl_dispatch_stats.reval_attempts, attempts + 2);
}

TEST_F(ovl_dispatch, store_into_running_code_blacklists_for_good) {
  ASSERT_EQ(call(0x80100000u, 1), 1);
  EXPECT_EQ(call(0x80100000u, 100), 1);  // this run completes; its code wrote itself
  EXPECT_EQ(ovl_candidate_at(0).state, OVL_CAND_BLACKLISTED);
  EXPECT_EQ(ovl_dispatch_stats.self_mod_blacklists, 1u);
  EXPECT_STREQ(ovl_last_message(), "blacklist self-mod entry 0x00100000 (write 0x00100008)");
  // Unchanged bytes, and still never native again.
  EXPECT_EQ(shard_kit::ram_crc(0x100000, 16), ovl_candidate_at(0).crc);
  EXPECT_EQ(call(0x80100000u, 1), 0);
  EXPECT_EQ(call(0x80100000u, 1), 0);
  EXPECT_EQ(ovl_loader_stats.registered, 0);
}

TEST_F(ovl_dispatch, bailout_returns_to_the_interpreter) {
  ASSERT_EQ(call(0x80100000u, 1), 1);
  u64 native = ovl_dispatch_stats.dispatch_native, fb = ovl_dispatch_stats.dispatch_interp_fallback;
  EXPECT_EQ(call(0x80100000u, 200), 0);
  EXPECT_EQ(ovl_dispatch_stats.dispatch_native, native);
  EXPECT_EQ(ovl_dispatch_stats.dispatch_interp_fallback, fb + 1);
  EXPECT_EQ(ovl_bailout.flag, 0u);
  EXPECT_EQ(ovl_bailout.count, 1u);
  EXPECT_EQ(call(0x80100000u, 1), 1);  // the latch does not stick
}

TEST_F(ovl_dispatch, refused_library_is_not_retried) {
  // A tampered library: refused once by its digest, then left alone.
  FILE* f = std::fopen(lib.c_str(), "ab");
  std::fputc(0, f);
  std::fclose(f);
  EXPECT_EQ(call(0x80100000u, 1), 0);
  EXPECT_EQ(std::string(ovl_last_message()),
            "native shard " + lib + " refused: SHA-256 differs from the one recorded at publication");
  ovl_set_last_message("%s", "");
  EXPECT_EQ(call(0x80100000u, 1), 0);
  EXPECT_STREQ(ovl_last_message(), "");
  EXPECT_EQ(ovl_candidate_count(), 0);
}

// Start-up runs on the set-up thread while the guest thread already
// dispatches: until the ready flag is published nothing is native, and the
// first dispatch after it sees every table the set-up filled.
TEST_F(ovl_dispatch, setup_thread_publishes_with_the_ready_flag) {
  ovl_runtime_reset();
  ovl_dispatch_reset();
  core_set_native_port(native_core_port());
  ASSERT_FALSE(native_port_live());
  std::atomic<bool> go{false};
  std::thread setup([&] {
    while (!go.load()) {
    }
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
  });
  int before_ready = 0, ran = 0;
  go.store(true);
  for (int i = 0; i < 1000000 && ran == 0; ++i) {
    ctx.gpr[4] = 1;
    ran = native_dispatch(&ctx, 0x80100000u);
    // The flag never falls back, so a native run must find it set after.
    const bool live = native_port_live();
    if (!live && ran) ++before_ready;
  }
  setup.join();
  if (ran == 0) ran = native_dispatch(&ctx, 0x80100000u);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(ctx.gpr[2], 2u);
  EXPECT_EQ(before_ready, 0);
}

}  // namespace
