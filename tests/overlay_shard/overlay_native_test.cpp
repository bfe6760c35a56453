// The overlay program run on a shard of its own overlay: the translator's
// shard emitter turned OVL.EXE into C and its ".ranges" manifest (at build
// time); here gcc or tcc builds the library, it is published into a private
// cache, and the program boots under the bundled BIOS with the native
// overlay runtime live. The results block, the overlay hash and the final
// cycle equal the interpreted run's; the calls before the rewrite run
// natively, the rewritten entry falls back to the interpreter; a tampered,
// other-writable or foreign-owned library is refused and the run is the
// interpreter's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "overlay_boot.h"
#include "shard_kit.h"

namespace {

using run_result = overlay_run_result;

std::string read_text(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct OverlayNative : overlay_boot_fixture {
  shard_kit::cache_tree tree;
  void SetUp() override {
    unsetenv("PSX_OVERLAY_NATIVE_OFF");
    shard_kit::reset_all();
  }
  void TearDown() override {
    overlay_boot_fixture::TearDown();
    shard_kit::reset_all();
  }
  // Publishes the emitted shard built by `toolchain`; the library's path.
  std::string publish(const char* toolchain) {
    const std::string src = read_text(TW_OVERLAY_SHARD_C);
    const std::string ranges = read_text(TW_OVERLAY_SHARD_RANGES);
    EXPECT_FALSE(src.empty());
    EXPECT_NE(ranges.find("F 80140000 "), std::string::npos);
    return tree.publish(toolchain, "00140000_80140000", src, ranges);
  }
  void native_on() {
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    core_set_native_port(native_core_port());
  }
  void native_run_matches(const char* tc);
  // The interpreted run, with the runtime not live.
  run_result interpreted() {
    shard_kit::reset_all();
    run_result r = boot();
    TearDown();
    return r;
  }
};

// One toolchain per test: a library stays mapped for the rest of the
// process once loaded, so each build is run in a process of its own.
void OverlayNative::native_run_matches(const char* tc) {
  const run_result want = interpreted();
  ASSERT_EQ(want.block.size(), 12u);
  ASSERT_EQ(want.block[10], 0x444F4E45u) << "the interpreted program did not finish";
  ASSERT_EQ(want.block[8], 0u);
  shard_kit::reset_all();
  const std::string lib = publish(tc);
  ASSERT_FALSE(lib.empty()) << "the emitted shard did not build with " << tc;
  native_on();
  const run_result got = boot();
  EXPECT_EQ(got.block, want.block) << ovl_last_message();
  EXPECT_EQ(got.cycle, want.cycle);
  // Entries 0, 1 and 2 and the bodies they jump to ran natively; the call
  // of entry 2 after its rewrite found other bytes and fell back.
  EXPECT_GE(ovl_dispatch_stats.dispatch_native, 6u) << ovl_last_message();
  EXPECT_GE(ovl_dispatch_stats.reval_crc_miss, 1u);
  EXPECT_GE(ovl_dispatch_stats.stale_blocked, 1u);
  EXPECT_EQ(got.block[7], 1000003u - 77u);
}

TEST_F(OverlayNative, GccShardRunsNativelyWithTheInterpretersResults) { native_run_matches("gcc"); }
TEST_F(OverlayNative, TccShardRunsNativelyWithTheInterpretersResults) { native_run_matches("tcc"); }

TEST_F(OverlayNative, RefusedShardLeavesTheRunToTheInterpreter) {
  const run_result want = interpreted();
  ASSERT_EQ(want.block[10], 0x444F4E45u);
  struct refusal {
    const char* name;
    void (*spoil)(const std::string& lib);
    const char* reason;
  };
  const refusal cases[] = {
      {"tampered after publication",
       [](const std::string& l) {
         std::FILE* f = std::fopen(l.c_str(), "ab");
         ASSERT_NE(f, nullptr);
         std::fputc(0, f);
         std::fclose(f);
       },
       "SHA-256 differs"},
      {"writable by others", [](const std::string& l) { chmod(l.c_str(), 0757); }, "writable by others"},
      {"foreign owner", [](const std::string& l) { (void)!chown(l.c_str(), 4242, 4242); }, "not owned by this user"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "foreign owner" && geteuid() != 0) continue;  // only root gives a file away
    shard_kit::reset_all();
    const std::string lib = publish("gcc");
    ASSERT_FALSE(lib.empty());
    c.spoil(lib);
    ::testing::internal::CaptureStderr();
    native_on();
    const run_result got = boot();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.block, want.block);
    EXPECT_EQ(got.cycle, want.cycle);
    EXPECT_EQ(ovl_dispatch_stats.dispatch_native, 0u);
    EXPECT_EQ(ovl_candidate_count(), 0);
    EXPECT_NE(said.find("refused: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    TearDown();
  }
}

}  // namespace
