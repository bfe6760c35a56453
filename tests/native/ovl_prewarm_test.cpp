// The shard pre-warm: which libraries it queues (region 0x00010000, one to
// eight manifest functions, not suppressed, not switched off by
// PSX_OVERLAY_IMAGE_WARM), the thread that reads them through the trust
// checks once the deadline has passed, and the claim words that the
// emulation thread cancels or takes over while the thread runs, each held
// file released exactly once.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>

#include "native/ovl_prewarm.h"
#include "native/ovl_region.h"
#include "shard_kit.h"
#include "tests/support/env_switch_set.h"

namespace {

using shard_kit::cache_tree;

std::string shard_for(u32 entry) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "void func_%08X(struct ovl_cpu* c) { c->gpr[2] = 1; c->pc = c->gpr[31]; }\n", entry);
  return shard_kit::shard_head() + buf;
}

// A manifest of `n` functions 16 bytes apart from `entry`, CRCs of RAM now.
std::string ranges_for(u32 entry, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    const u32 e = entry + 16u * static_cast<u32>(i);
    char line[96];
    std::snprintf(line, sizeof line, "F %08X %08X\nR %08X 10\n", e, shard_kit::ram_crc(e & 0x7FFFFFu, 16), e);
    text += line;
  }
  return text;
}

int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

class ovl_prewarm : public ::testing::Test {
 protected:
  cache_tree tree;
  void SetUp() override {
    shard_kit::reset_all();
    // jr ra; nop; nop; nop per 16 bytes over 0x10000..0x10FFF.
    for (u32 a = 0x10000; a < 0x11000; a += 16) shard_kit::put_words(a, {0x03E00008u, 0, 0, 0});
  }
  void TearDown() override {
    shard_kit::reset_all();
    switch_unsetenv("PSX_OVERLAY_IMAGE_WARM");
  }
  void init() { overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config); }
  std::string publish(const char* name, u32 entry, int functions) {
    std::string lib = tree.publish("gcc", name, shard_for(entry), ranges_for(entry, functions));
    EXPECT_FALSE(lib.empty()) << name;
    return lib;
  }
  int entry_of(const std::string& lib) { return ovl_cache_find(lib); }
};

TEST_F(ovl_prewarm, queues_the_first_region_with_one_to_eight_functions) {
  const std::string one = publish("00010000_80010000", 0x80010000u, 1);
  const std::string eight = publish("00010000_80010100", 0x80010100u, 8);
  const std::string nine = publish("00010000_80010200", 0x80010200u, 9);
  const std::string other = publish("00020000_80010300", 0x80010300u, 1);
  // The thread waits for boot + 5 s: nothing is read yet. What is seen is
  // kept only when it was all seen before the deadline (a busy machine may
  // hold this test past it: the start is then made again).
  u64 before = 0, after = 0;
  i32 claims[4] = {};
  u64 pending = 0, loaded = 0;
  for (;;) {
    ovl_prewarm_stop();
    before = ovl_prewarm_now_ms();
    init();
    after = ovl_prewarm_now_ms();
    ASSERT_EQ(ovl_cache_index().size(), 4u);
    claims[0] = ovl_prewarm_claim(entry_of(one));
    claims[1] = ovl_prewarm_claim(entry_of(eight));
    claims[2] = ovl_prewarm_claim(entry_of(nine));
    claims[3] = ovl_prewarm_claim(entry_of(other));
    pending = ovl_prewarm_pending();
    loaded = ovl_prewarm_loaded();
    if (ovl_prewarm_now_ms() < ovl_prewarm_deadline_ms) break;
  }
  EXPECT_GE(ovl_prewarm_deadline_ms, before + OVL_PREWARM_DELAY_MS);
  EXPECT_LE(ovl_prewarm_deadline_ms, after + OVL_PREWARM_DELAY_MS);
  EXPECT_EQ(claims[0], OVL_WARM_QUEUED);
  EXPECT_EQ(claims[1], OVL_WARM_QUEUED);
  EXPECT_EQ(claims[2], OVL_WARM_IDLE);
  EXPECT_EQ(claims[3], OVL_WARM_IDLE);
  EXPECT_EQ(pending, 2u);
  EXPECT_EQ(loaded, 0u);
  // Stopping cancels and joins at once, whatever the deadline.
  ovl_prewarm_stop();
  EXPECT_EQ(ovl_prewarm_pending(), 0u);
  EXPECT_EQ(ovl_prewarm_loaded(), 0u);
  EXPECT_EQ(ovl_prewarm_claim(entry_of(one)), OVL_WARM_IDLE);
  // A suppressed entry is left out.
  ovl_cache_index()[static_cast<std::size_t>(entry_of(one))].suppressed = 1;
  EXPECT_EQ(ovl_prewarm_start(ovl_prewarm_now_ms() + 60000), 1);
  EXPECT_EQ(ovl_prewarm_claim(entry_of(one)), OVL_WARM_IDLE);
  EXPECT_EQ(ovl_prewarm_claim(entry_of(eight)), OVL_WARM_QUEUED);
}

TEST_F(ovl_prewarm, switch_table) {
  const std::string lib = publish("00010000_80010000", 0x80010000u, 1);
  const struct {
    const char* value;  // nullptr: unset
    i32 claim;
  } rows[] = {{nullptr, OVL_WARM_QUEUED}, {"1", OVL_WARM_QUEUED}, {"yes", OVL_WARM_QUEUED},
              {"", OVL_WARM_QUEUED},      {"0", OVL_WARM_IDLE},   {"no", OVL_WARM_IDLE},
              {"N", OVL_WARM_IDLE},       {"off", OVL_WARM_QUEUED}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    shard_kit::reset_all();
    for (u32 a = 0x10000; a < 0x11000; a += 16) shard_kit::put_words(a, {0x03E00008u, 0, 0, 0});
    if (r.value)
      switch_setenv("PSX_OVERLAY_IMAGE_WARM", r.value, 1);
    else
      switch_unsetenv("PSX_OVERLAY_IMAGE_WARM");
    // Seen before the pre-warm's deadline (made again when a busy machine
    // held this test past it).
    i32 claim = 0;
    u64 pending = 0;
    do {
      ovl_prewarm_stop();
      init();
      claim = ovl_prewarm_claim(entry_of(lib));
      pending = ovl_prewarm_pending();
    } while (ovl_prewarm_now_ms() >= ovl_prewarm_deadline_ms);
    EXPECT_EQ(claim, r.claim);
    EXPECT_EQ(pending, r.claim == OVL_WARM_QUEUED ? 1u : 0u);
  }
}

TEST_F(ovl_prewarm, the_thread_reads_checked_files_after_the_deadline) {
  const std::string good = publish("00010000_80010000", 0x80010000u, 1);
  const std::string bad = publish("00010000_80010100", 0x80010100u, 1);
  init();
  ovl_prewarm_stop();
  const int fds = open_fds();
  // Changed after publication: its digest no longer matches.
  FILE* f = std::fopen(bad.c_str(), "ab");
  std::fputc(0, f);
  std::fclose(f);
  EXPECT_EQ(ovl_prewarm_start(ovl_prewarm_now_ms()), 2);
  ovl_prewarm_wait();
  EXPECT_EQ(ovl_prewarm_claim(entry_of(good)), OVL_WARM_LOADED);
  EXPECT_EQ(ovl_prewarm_claim(entry_of(bad)), OVL_WARM_FAILED);
  EXPECT_EQ(ovl_prewarm_loaded(), 1u);
  EXPECT_EQ(ovl_prewarm_pending(), 0u);
  EXPECT_EQ(open_fds(), fds + 1);  // the one held file
  // Nothing was loaded as code.
  EXPECT_EQ(ovl_candidate_count(), 0);
  // Recovery of its region gives the held file back and loads the library.
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80010000u), 1);
  EXPECT_EQ(ovl_prewarm_claim(entry_of(good)), OVL_WARM_IDLE);
  EXPECT_EQ(ovl_candidate_count(), 1);
}

TEST_F(ovl_prewarm, cancelling_a_queued_or_held_claim) {
  const std::string a = publish("00010000_80010000", 0x80010000u, 1);
  const std::string b = publish("00010000_80010100", 0x80010100u, 1);
  init();
  ovl_prewarm_stop();
  const int fds = open_fds();
  ASSERT_EQ(ovl_prewarm_start(ovl_prewarm_now_ms() + 60000), 2);
  ovl_prewarm_cancel(entry_of(a));
  EXPECT_EQ(ovl_prewarm_claim(entry_of(a)), OVL_WARM_CANCELLED);
  ovl_prewarm_stop();  // wakes the sleeping thread
  EXPECT_EQ(ovl_prewarm_loaded(), 0u);
  EXPECT_EQ(open_fds(), fds);

  ASSERT_EQ(ovl_prewarm_start(ovl_prewarm_now_ms()), 2);
  ovl_prewarm_wait();
  EXPECT_EQ(open_fds(), fds + 2);
  ovl_prewarm_cancel(entry_of(b));
  EXPECT_EQ(ovl_prewarm_claim(entry_of(b)), OVL_WARM_IDLE);
  EXPECT_EQ(open_fds(), fds + 1);
  ovl_prewarm_cancel(entry_of(b));  // nothing left to release
  ovl_prewarm_stop();
  EXPECT_EQ(open_fds(), fds);
}

TEST_F(ovl_prewarm, the_emulation_thread_cancels_while_the_thread_reads) {
  std::vector<std::string> libs;
  for (int i = 0; i < 12; ++i) {
    char name[32];
    const u32 entry = 0x80010000u + 0x100u * static_cast<u32>(i);
    std::snprintf(name, sizeof name, "00010000_%08X", entry);
    libs.push_back(publish(name, entry, 1));
  }
  init();
  ovl_prewarm_stop();
  const int fds = open_fds();
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(ovl_prewarm_start(ovl_prewarm_now_ms()), 12);
    // Race the reader: cancel every other entry, then everything.
    for (std::size_t i = 0; i < libs.size(); i += 2) ovl_prewarm_cancel(entry_of(libs[i]));
    ovl_prewarm_cancel_all();
    ovl_prewarm_wait();
    EXPECT_EQ(ovl_prewarm_pending(), 0u);
    for (const std::string& l : libs) {
      const i32 c = ovl_prewarm_claim(entry_of(l));
      EXPECT_TRUE(c == OVL_WARM_IDLE || c == OVL_WARM_CANCELLED) << c;
    }
    ovl_prewarm_stop();
    EXPECT_EQ(open_fds(), fds) << "round " << round;
  }
}

}  // namespace
