// The autocompile's child run, with a python3 stand-in for the overlay
// compiler: the child gets an argument vector (no shell reads it), the
// PSX_OVERLAY_* environment, its own process group, the parent-death
// signal, /dev/null as standard input and its working folder; its output
// is read into the protocol; a published path outside the cache root is a
// failed publication; the wall-clock limit kills it; a failure backs off.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "native/ovl_autocompile.h"
#include "shard_kit.h"

namespace {

u64 s_fake_now = 0;
u64 fake_now() { return s_fake_now; }

const char* k_child =
    "import ctypes, os, sys, time\n"
    "print('ARGS ' + '|'.join(sys.argv[1:]))\n"
    "for k in ('PSX_OVERLAY_CACHE_DIR', 'PSX_OVERLAY_CAPTURES', 'PSX_OVERLAY_LIVE_AUTOCOMPILE',\n"
    "          'PSX_OVERLAY_FLAVOR', 'PSX_OVERLAY_ARCH_ABI', 'PSX_OVERLAY_GAME', 'PSX_OVERLAY_CONFIG_HASH'):\n"
    "    print('ENV %s=%s' % (k, os.environ.get(k, '-')))\n"
    "print('PGRP ' + ('own' if os.getpgrp() == os.getpid() else 'shared'))\n"
    "sig = ctypes.c_int(0)\n"
    "ctypes.CDLL(None).prctl(2, ctypes.byref(sig), 0, 0, 0)\n"
    "print('PDEATHSIG %d' % sig.value)\n"
    "print('STDIN ' + ('eof' if sys.stdin.read() == '' else 'data'))\n"
    "print('CWD ' + os.getcwd())\n"
    "mode = sys.argv[1]\n"
    "if mode == 'sleep':\n"
    "    sys.stdout.flush(); time.sleep(60)\n"
    "if mode == 'outside':\n"
    "    print('PSX_SHARD_PUBLISHED /tmp/00140000_80140000.so')\n"
    "print('PSX_SHARD_RESULT ok=1 failed=0 skipped=0 ms=150')\n"
    "sys.exit(3 if mode == 'exit3' else 0)\n";

class autocompile_run : public ::testing::Test {
 protected:
  shard_kit::cache_tree tree;
  std::string script, work;
  void SetUp() override {
    shard_kit::reset_all();
    ovl_autocompile_reset();
    tree.make_dirs(tree.root());
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    script = tree.dir.path().string() + "/child.py";
    shard_kit::write_text(script, k_child);
    work = tree.dir.path().string() + "/work";
    tree.make_dirs(work);
  }
  void TearDown() override {
    ovl_autocompile_reset();
    shard_kit::reset_all();
  }
  void configure(const char* mode, u32 limit_ms = 60000) {
    ovl_autocompile_config c;
    c.command = {"python3", script, mode, "$(id)", "a b;c"};
    c.cwd = work;
    c.cache_dir = tree.root();
    c.capture_path = "/x/overlay_captures.json";
    c.game_id = "TESTGAME";
    c.config_hash = 0x00C0FFEEu;
    c.wall_limit_ms = limit_ms;
    ovl_autocompile_configure(c);
  }
  ovl_autocompile_status run_to_end() {
    for (int i = 0; i < 3000 && ovl_autocompile_running(); ++i) {
      ovl_autocompile_collect();
      usleep(10000);
    }
    return ovl_autocompile_status_get();
  }
};

TEST_F(autocompile_run, child_gets_argv_environment_group_and_null_stdin) {
  configure("plain");
  ASSERT_TRUE(overlay_autocompile_spawn());
  EXPECT_FALSE(overlay_autocompile_spawn()) << "a second run while one is running";
  ovl_autocompile_status st = run_to_end();
  ASSERT_EQ(st.state, 0);
  const std::string& t = st.tail;
  EXPECT_NE(t.find("ARGS plain|$(id)|a b;c\n"), std::string::npos) << t;
  for (const std::string& want :
       {"ENV PSX_OVERLAY_CACHE_DIR=" + tree.root(), std::string("ENV PSX_OVERLAY_CAPTURES=/x/overlay_captures.json"),
        std::string("ENV PSX_OVERLAY_LIVE_AUTOCOMPILE=1"), std::string("ENV PSX_OVERLAY_FLAVOR=2"),
        std::string("ENV PSX_OVERLAY_ARCH_ABI=linux-x64"), std::string("ENV PSX_OVERLAY_GAME=TESTGAME"),
        std::string("ENV PSX_OVERLAY_CONFIG_HASH=00C0FFEE"), std::string("PGRP own"),
        std::string("PDEATHSIG 9"), std::string("STDIN eof"), "CWD " + work})
    EXPECT_NE(t.find(want + "\n"), std::string::npos) << want << "\n" << t;
  // The program's own environment is untouched.
  EXPECT_EQ(getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
  EXPECT_TRUE(st.result_seen);
  EXPECT_EQ(st.result.ok, 1u);
  EXPECT_EQ(st.last_exit, 0);
  EXPECT_EQ(st.consecutive_fails, 0u);
  EXPECT_EQ(st.rescans, 1u);
}

TEST_F(autocompile_run, failures_table_and_backoff) {
  ovl_autocompile_set_clock(fake_now);
  struct row {
    const char* mode;
    u32 limit;
    int exit_code;
    u32 failed_publications;
    bool killed;
  } rows[] = {{"outside", 60000, 0, 1, false}, {"exit3", 60000, 3, 0, false}, {"sleep", 400, -1, 0, true}};
  u32 n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.mode);
    configure(r.mode, r.limit);
    s_fake_now += 400000;  // past any backoff
    ASSERT_TRUE(overlay_autocompile_spawn());
    ovl_autocompile_status st = run_to_end();
    ++n;
    EXPECT_EQ(st.last_exit, r.exit_code);
    EXPECT_EQ(st.failed_publications, r.failed_publications);
    EXPECT_EQ(st.killed, r.killed);
    EXPECT_EQ(st.fails, n);
    EXPECT_EQ(st.consecutive_fails, n);
    // The backoff: no start before it has passed.
    EXPECT_EQ(st.retry_ms, ovl_backoff_delay_ms(n));
    EXPECT_FALSE(overlay_autocompile_spawn());
    s_fake_now += st.retry_ms;
  }
  EXPECT_NE(ovl_autocompile_status_get().degraded.find("failed 3 consecutive runs"), std::string::npos);
  // An interpreter that does not exist: a failed run, never a crash.
  ovl_autocompile_config c;
  c.command = {"/no/such/interpreter"};
  ovl_autocompile_configure(c);
  s_fake_now += 400000;
  overlay_autocompile_spawn();
  ovl_autocompile_status st = run_to_end();
  EXPECT_EQ(st.fails, 4u);
}

// A child that announces the library named by its argument and ends well.
const char* k_announcer =
    "import sys\n"
    "print('PSX_SHARD_PUBLISHED ' + sys.argv[1])\n"
    "print('PSX_SHARD_RESULT ok=1 failed=0 skipped=0 ms=5')\n";

// A library announced while it is still being moved into place is adopted
// by a later try, and the run counts as good; one that never arrives is
// given up after three tries 100 ms apart, a failed publication.
TEST_F(autocompile_run, adoption_is_tried_again_while_the_library_moves_into_place) {
  const std::string lib = tree.publish("gcc", "00010000_80010000",
                                       shard_kit::shard_head() +
                                           "void func_80010000(struct ovl_cpu* c) { c->gpr[2] = 1; c->pc = 0; }\n",
                                       "F 80010000 0\nR 80010000 10\n");
  ASSERT_FALSE(lib.empty());
  const std::string moving = lib + ".moving";
  ASSERT_EQ(std::rename(lib.c_str(), moving.c_str()), 0);
  const std::string announcer = tree.dir.path().string() + "/announcer.py";
  shard_kit::write_text(announcer, k_announcer);
  ovl_autocompile_config c;
  c.command = {"python3", announcer, lib};
  c.cwd = work;
  c.cache_dir = tree.root();
  ovl_autocompile_configure(c);
  ASSERT_TRUE(overlay_autocompile_spawn());
  // The first try finds nothing there.
  for (int i = 0; i < 3000 && ovl_autocompile_status_get().prepare_count == 0; ++i) {
    ovl_autocompile_collect();
    usleep(1000);
  }
  ovl_autocompile_status st = ovl_autocompile_status_get();
  ASSERT_EQ(st.prepare_count, 1u);
  EXPECT_EQ(st.adopted, 0u);
  EXPECT_EQ(st.state != 0, true) << "the run waits for the library's next try";
  ASSERT_EQ(std::rename(moving.c_str(), lib.c_str()), 0);
  st = run_to_end();
  EXPECT_EQ(st.state, 0);
  EXPECT_EQ(st.adopted, 1u);
  EXPECT_EQ(st.failed_publications, 0u);
  EXPECT_GE(st.prepare_retry, 1u);
  EXPECT_EQ(st.prepare_fail, 0u);
  EXPECT_EQ(st.fails, 0u);
  EXPECT_EQ(st.consecutive_fails, 0u);
  EXPECT_EQ(st.retry_ms, 0u);

  // A library that never arrives: three tries, then a failed run.
  const std::string missing = tree.toolchain_dir("gcc") + "/00020000_80020000.so";
  c.command = {"python3", announcer, missing};
  ovl_autocompile_configure(c);
  ASSERT_TRUE(overlay_autocompile_spawn());
  const auto start = std::chrono::steady_clock::now();
  st = run_to_end();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(st.state, 0);
  EXPECT_EQ(st.prepare_count, 3u);
  EXPECT_EQ(st.prepare_retry, 2u);
  EXPECT_EQ(st.prepare_fail, 1u);
  EXPECT_EQ(st.failed_publications, 1u);
  EXPECT_EQ(st.consecutive_fails, 1u);
}

}  // namespace
