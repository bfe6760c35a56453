// The overlay program with the autocompile and the project's toolchain
// (tools/native_toolchain/compile_overlays.py): a capture of the overlay in
// the capture store's format is compiled by the child run into a published
// shard ("PSX_SHARD_RESULT ok=1 failed=0 skipped=0"), the library is
// adopted, and the program then runs it natively with the interpreter's
// results and final cycle. A second compile of the same capture publishes
// nothing new. A later run (another process) finds the published shard in
// the cache by itself and runs natively too.
#include <gtest/gtest.h>

#include "native/ovl_autocompile.h"
#include "overlay_boot.h"
#include "shard_kit.h"

namespace {

std::string b64(const u8* p, std::size_t n) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    u32 v = static_cast<u32>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<u32>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < n ? k[(v >> 6) & 63] : '=';
    out += i + 2 < n ? k[v & 63] : '=';
  }
  return out;
}

// The capture of the overlay as the capture store writes it: the region's
// bytes and the entries its dispatches reached (the three table slots).
std::string overlay_capture() {
  const std::vector<u8> ovl = file_bytes(TW_OVERLAY_OVL_EXE);
  const exe_text_range t = exe_text(ovl);
  std::string pcs = "\"0x80140000\", \"0x80140008\", \"0x80140010\"";
  char head[256];
  std::snprintf(head, sizeof head,
                "[\n  {\n    \"schema\": \"tarnwick overlay capture v3\",\n    \"load_addr\": \"0x%08X\",\n"
                "    \"size\": %u,\n    \"guard_bytes\": 0,\n    \"bytes_b64\": \"",
                t.addr, t.size);
  return std::string(head) + b64(ovl.data() + 0x800, t.size) + "\",\n    \"executed_pcs\": [" + pcs +
         "],\n    \"dispatch_entry_pcs\": [" + pcs + "],\n    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [" +
         pcs + "], \"kseg1\": []},\n    \"function_entry_pcs\": [],\n    \"seeds\": [" + pcs + "]\n  }\n]\n";
}

struct OverlayAutocompile : overlay_boot_fixture {
  shard_kit::cache_tree tree;
  std::string captures;
  void SetUp() override {
    shard_kit::reset_all();
    ovl_autocompile_reset();
    tree.make_dirs(tree.root());
    captures = tree.dir.path().string() + "/overlay_captures.json";
    shard_kit::write_text(captures, overlay_capture());
  }
  void TearDown() override {
    overlay_boot_fixture::TearDown();
    ovl_autocompile_reset();
    shard_kit::reset_all();
  }
  std::vector<std::string> command() const {
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08X", shard_kit::k_config);
    return {"python3", std::string(TW_SOURCE_DIR) + "/tools/native_toolchain/compile_overlays.py",
            "--captures", captures, "--out-dir", tree.root(), "--game", shard_kit::k_game,
            "--config-hash", hash, "--compiler", "gcc", "--gcc", TW_HOST_GCC,
            "--runtime-include", TW_SOURCE_DIR};
  }
  overlay_run_result interpreted() {
    shard_kit::reset_all();
    overlay_run_result r = boot();
    overlay_boot_fixture::TearDown();
    return r;
  }
  ovl_autocompile_status compile_run() {
    ovl_autocompile_config c;
    c.command = command();
    c.cache_dir = tree.root();
    c.capture_path = captures;
    c.game_id = shard_kit::k_game;
    c.config_hash = shard_kit::k_config;
    ovl_autocompile_configure(c);
    EXPECT_TRUE(overlay_autocompile_spawn());
    for (int i = 0; i < 6000 && ovl_autocompile_running(); ++i) {
      ovl_autocompile_collect();
      usleep(10000);
    }
    return ovl_autocompile_status_get();
  }
};

TEST_F(OverlayAutocompile, ChildPublishesAShardThatIsAdoptedAndRunsNatively) {
  const overlay_run_result want = interpreted();
  ASSERT_EQ(want.block.size(), 12u);
  ASSERT_EQ(want.block[10], 0x444F4E45u);

  // At start-up, before the game runs: the runtime starts with an empty
  // cache, the child compiles the capture and its library is adopted.
  ovl_autocompile_status st;
  after_reset = [&] {
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    native_install();
    st = compile_run();
  };
  const overlay_run_result got = boot();
  after_reset = nullptr;
  EXPECT_NE(st.tail.find("PSX_SHARD_RESULT ok=1 failed=0 skipped=0"), std::string::npos) << st.tail;
  EXPECT_EQ(st.last_exit, 0) << st.tail;
  EXPECT_EQ(st.adopted, 1u) << st.tail << ovl_last_message();
  EXPECT_EQ(st.failed_publications, 0u);
  EXPECT_EQ(st.consecutive_fails, 0u);
  EXPECT_GE(ovl_candidate_count(), 6);
  EXPECT_EQ(got.block, want.block);
  EXPECT_EQ(got.cycle, want.cycle);
  EXPECT_GE(ovl_dispatch_stats.dispatch_native, 6u)
      << "native " << ovl_dispatch_stats.dispatch_native << " fallback " << ovl_dispatch_stats.dispatch_interp_fallback
      << " stale " << ovl_dispatch_stats.stale_blocked << " miss " << ovl_dispatch_stats.reval_crc_miss << " reval "
      << ovl_dispatch_stats.revalidations << " neg " << ovl_dispatch_stats.negative_hits << " fast "
      << ovl_dispatch_stats.gen_fastpath;

  // The same capture again: the shard exists with the same code.
  st = compile_run();
  EXPECT_NE(st.tail.find("PSX_SHARD_RESULT ok=0 failed=0 skipped=1"), std::string::npos) << st.tail;
  EXPECT_EQ(st.adopted, 0u);
}

TEST_F(OverlayAutocompile, NextRunFindsThePublishedShard) {
  const overlay_run_result want = interpreted();
  ASSERT_EQ(want.block[10], 0x444F4E45u);
  // The toolchain run alone (as a previous session left it), then a fresh start.
  std::vector<std::string> argv = command();
  argv.insert(argv.begin(), "/usr/bin/env");
  ASSERT_EQ(shard_kit::run(argv), 0);
  overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
  native_install();
  EXPECT_EQ(ovl_candidate_count(), 0);  // indexed, loaded on first dispatch
  const overlay_run_result got = boot();
  EXPECT_EQ(got.block, want.block);
  EXPECT_EQ(got.cycle, want.cycle);
  EXPECT_GE(ovl_dispatch_stats.dispatch_native, 6u) << ovl_last_message();
  EXPECT_GE(ovl_dispatch_stats.lazy_loads, 1u);
}

}  // namespace
