// The overlay program with the autocompile and the project's toolchain
// (tools/native_toolchain/compile_overlays.py): a capture of the overlay in
// the capture store's format is compiled by the child run into a published
// shard ("PSX_SHARD_RESULT ok=1 failed=0 skipped=0"), the library is
// adopted, and the program then runs it natively with the interpreter's
// results and final cycle. A second compile of the same capture publishes
// nothing new. A later run (another process) finds the published shard in
// the cache by itself and runs natively too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/fn_entry_hook.h"
#include "diag/recorders.h"
#include "native/ovl_autocompile.h"
#include "native/ovl_capture.h"
#include "native/ovl_capture_settings.h"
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

// The frame loop of a run under test: a dispatcher pass of the boot after
// the overlay's functions ran stands in for a host frame (200 frames late),
// on which the native code caches' frame step runs once.
int s_frames_left = 0;
int frame_pass_hook(cpu_state* ctx, u32 pc) {
  // The game has started once main has marked its results block (the run
  // has no game configuration to name its entry point).
  if (!exec_game_started() && guest_ram32(0x100000u) == 0x4F564C31u) exec_set_game_started(1);
  if (s_frames_left > 0 && guest_ram32(0x100000u + 4 * 6) != 0) {
    --s_frames_left;
    host_frame_count += 200;
    ovl_native_frame_step();
  }
  return bios_boot_pass_hook(ctx, pc);
}

struct overlay_autocompile_fixture : overlay_boot_fixture {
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
  void configure(const std::vector<std::string>& cmd) {
    ovl_autocompile_config c;
    c.command = cmd;
    c.cache_dir = tree.root();
    c.capture_path = captures;
    c.game_id = shard_kit::k_game;
    c.config_hash = shard_kit::k_config;
    ovl_autocompile_configure(c);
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
    // Until the child ended, however long a busy machine makes its compile
    // take (one that hangs is ended by the test's own time limit).
    while (ovl_autocompile_running()) {
      ovl_autocompile_collect();
      usleep(10000);
    }
    return ovl_autocompile_status_get();
  }
};

// The frame loop of a run under test after the guest program ended: frame
// steps until the written capture went to the child and the child ended
// (or nothing was captured, so that nothing will start), however long a busy
// machine makes that take.
void frames_until_compiled() {
  while (ovl_autocapture_status_get().triggers == 0 || ovl_autocompile_running()) {
    host_frame_count += 1;
    ovl_native_frame_step();
    if (ovl_autocapture_status_get().triggers == 0 && !ovl_autocapture_status_get().provider_pending &&
        ovl_autocapture_status_get().write_state == 0 && !ovl_autocapture_status_get().write_job_pending)
      break;
    usleep(10000);
  }
}

// The runs ("R start length") of the ".ranges" manifests published under a
// cache root, and how many manifests there are.
struct published_code {
  std::vector<std::pair<u32, u32>> runs;
  unsigned manifests = 0;
  bool covers(u32 addr) const {
    for (const auto& r : runs)
      if (addr >= r.first && addr - r.first < r.second) return true;
    return false;
  }
};
published_code published_ranges(const std::string& root) {
  published_code code;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".ranges") continue;
    ++code.manifests;
    std::ifstream in(it->path());
    std::string line;
    unsigned start = 0, length = 0;
    while (std::getline(in, line))
      if (std::sscanf(line.c_str(), "R %x %x", &start, &length) == 2) code.runs.emplace_back(start, length);
  }
  return code;
}

struct OverlayAutocompile : overlay_autocompile_fixture {
  // Run 1: the run records the overlay's DMA load, the frame step's
  // autocapture writes the evidence, the child compiles it and the library
  // is adopted. Returns the capture file's text.
  std::string capture_run(const overlay_run_result& want, unsigned shards = 1) {
    const std::string run_dir = tree.dir.path().string() + "/run";
    mkdir(run_dir.c_str(), 0700);
    captures = run_dir + "/overlay_captures.json";
    ovl_capture_reset();
    ovl_capture_settings_reset();
    shard_kit::reset_all();
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    core_set_native_port(native_core_port());
    EXPECT_TRUE(ovl_capture_set_path(captures));
    ovl_capture_set_enabled(true);
    ovl_autocapture_set_enabled(true);
    configure(command());
    s_frames_left = 1;
    const overlay_run_result got = boot(frame_pass_hook);
    EXPECT_EQ(got.block, want.block);
    EXPECT_EQ(ovl_capture_entry_count(), 2u);  // the overlay's header and body sectors
    EXPECT_TRUE(ovl_autocapture_status_get().capture_active);
    frames_until_compiled();
    const ovl_autocompile_status st = ovl_autocompile_status_get();
    EXPECT_EQ(ovl_autocapture_status_get().triggers, 1u);
    const std::string result = "PSX_SHARD_RESULT ok=" + std::to_string(shards) + " failed=0 skipped=0";
    EXPECT_NE(st.tail.find(result), std::string::npos) << st.tail;
    EXPECT_EQ(st.last_exit, 0) << st.tail;
    EXPECT_EQ(st.adopted, shards) << st.tail << ovl_last_message();
    std::ifstream in(captures, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ovl_capture_reset();
    ovl_capture_settings_reset();
    overlay_boot_fixture::TearDown();
    return text;
  }
  // Run 2, in this process (told the cache): the fresh start finds the
  // published shard and runs it natively with the interpreter's results and
  // final cycle.
  void later_run(const char* cache, const overlay_run_result& want) {
    shard_kit::reset_all();
    overlay_native_init(cache, shard_kit::k_game, shard_kit::k_config);
    core_set_native_port(native_core_port());
    const overlay_run_result next = boot();
    EXPECT_EQ(next.block, want.block);
    EXPECT_EQ(next.cycle, want.cycle);
    EXPECT_GE(ovl_dispatch_stats.lazy_loads, 1u) << ovl_last_message();
    EXPECT_GE(ovl_dispatch_stats.dispatch_native, 1u) << ovl_last_message();
    std::printf("later run: %llu native dispatches, %llu interpreter fallbacks\n",
                static_cast<unsigned long long>(ovl_dispatch_stats.dispatch_native),
                static_cast<unsigned long long>(ovl_dispatch_stats.dispatch_interp_fallback));
  }
  // Run 2 in a process of its own (a library stays mapped in this one).
  int later_run_process(const char* test_name) {
    setenv("TW_OVERLAY_E2E_CACHE", tree.root().c_str(), 1);
    const int rc = shard_kit::run({"/proc/self/exe", std::string("--gtest_filter=OverlayAutocompile.") + test_name});
    unsetenv("TW_OVERLAY_E2E_CACHE");
    return rc;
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
    core_set_native_port(native_core_port());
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
  core_set_native_port(native_core_port());
  EXPECT_EQ(ovl_candidate_count(), 0);  // indexed, loaded on first dispatch
  const overlay_run_result got = boot();
  EXPECT_EQ(got.block, want.block);
  EXPECT_EQ(got.cycle, want.cycle);
  EXPECT_GE(ovl_dispatch_stats.dispatch_native, 6u) << ovl_last_message();
  EXPECT_GE(ovl_dispatch_stats.lazy_loads, 1u);
}

// The program that rewrites its overlay's slot before the first frame: the
// evidence of the overlay's page is gone, the capture holds main's code.
TEST_F(OverlayAutocompile, ARunCapturesItsCodeTheChildBuildsItAndTheNextRunRunsItNatively) {
  const overlay_run_result want = interpreted();
  ASSERT_EQ(want.block[10], 0x444F4E45u);
  if (const char* given = std::getenv("TW_OVERLAY_E2E_CACHE")) return later_run(given, want);
  const std::string text = capture_run(want);
  EXPECT_NE(text.find("\"load_addr\": \"0x80010000\""), std::string::npos);
  EXPECT_EQ(later_run_process("ARunCapturesItsCodeTheChildBuildsItAndTheNextRunRunsItNatively"), 0);
}

// The program whose overlay stays loaded and runs across host frames: the
// capture records the overlay, the published shard covers its entry table,
// and the next run calls the overlay natively.
TEST_F(OverlayAutocompile, AnOverlayRunAcrossFramesIsCapturedBuiltAndRunNatively) {
  exe_path = TW_OVERLAY_STAY_EXE;
  iso_path = TW_OVERLAY_STAY_ISO;
  const overlay_run_result want = interpreted();
  ASSERT_EQ(want.block[10], 0x444F4E45u);
  ASSERT_EQ(want.block[8], 0u);
  if (const char* given = std::getenv("TW_OVERLAY_E2E_CACHE")) {
    later_run(given, want);
    // Every round calls the three entries: most dispatches are the overlay's.
    EXPECT_GE(ovl_dispatch_stats.dispatch_native, 3u * 2000u) << ovl_last_message();
    return;
  }
  // Two regions were run: main's and the overlay's, each its own shard.
  const std::string text = capture_run(want, 2);
  EXPECT_NE(text.find("\"load_addr\": \"0x80140000\""), std::string::npos) << text.substr(0, 2000);
  // The overlay's functions, where its entry table jumps ("j target").
  const std::vector<u8> ovl = file_bytes(TW_OVERLAY_OVL_EXE);
  ASSERT_GE(ovl.size(), 0x800u + 24u);
  const published_code code = published_ranges(tree.root());
  EXPECT_GE(code.manifests, 2u);
  for (u32 slot = 0; slot < 3; ++slot) {
    u32 word = 0;
    std::memcpy(&word, ovl.data() + 0x800 + 8 * slot, 4);
    ASSERT_EQ(word >> 26, 2u) << "slot " << slot << " is not a jump";
    const u32 target = 0x80000000u | ((word & 0x03FFFFFFu) << 2);
    EXPECT_GE(target, 0x80140000u);
    EXPECT_TRUE(code.covers(target)) << std::hex << target;
  }
  EXPECT_EQ(later_run_process("AnOverlayRunAcrossFramesIsCapturedBuiltAndRunNatively"), 0);
}

}  // namespace
