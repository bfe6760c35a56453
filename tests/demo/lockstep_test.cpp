// The demo in the verification build: every translated block start is
// announced to lockstep, which replays the block in the interpreter and
// compares its bus operations. Over the whole demo no block diverges, every
// check of the demo passes and the pictures and sound are the approved ones
// of the plain run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/lockstep.h"
#include "demo_run.h"
#include "tests/support/scratch_dir.h"
#include "g_demo_lockstep.h"

namespace {

// The approved hash of key in the demo's goldens ("key hash" lines, "#"
// comments).
std::string golden(const std::string& key) {
  std::ifstream in(TW_DEMO_GOLDENS);
  std::string k, v;
  while (in >> k) {
    if (k[0] == '#') {
      std::getline(in, v);
    } else if (in >> v && k == key) {
      return v;
    }
  }
  return "(none)";
}

TEST(demo_lockstep, no_block_diverges) {
  tw_test::scratch_dir cards("demo_lockstep");
  lockstep_window_set(0, 0xFFFFFFFFu);
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, &g_demo_lockstep_table, cards.path(),
                                           TW_DEMO_DISC_DIR "/demo.cue");
  lockstep_window_set(0, 0);
  ASSERT_TRUE(r.finished);
  EXPECT_GT(lockstep_blocks_checked, 0u);
  static char report[8192];
  lockstep_report_json(report, sizeof report);
  EXPECT_EQ(lockstep_block_divergence.found, 0u)
      << "divergence at pc 0x" << std::hex << lockstep_block_divergence.pc << " kind "
      << lockstep_block_kind_name(lockstep_block_divergence.kind) << " block 0x"
      << lockstep_block_divergence.entry << " addr 0x" << lockstep_block_divergence.addr
      << " interpreter 0x" << lockstep_block_divergence.interp_expected << " compiled 0x"
      << lockstep_block_divergence.compiled_actual << " ops " << std::dec
      << lockstep_block_divergence.trace_ops << "/" << lockstep_block_divergence.replay_ops
      << "\n" << report;
  EXPECT_EQ(r.block[3], (1u << demo_run::k_checks) - 1) << "checks passed";
  for (u32 i = 0; i < 3; ++i) {
    const std::string f = std::to_string(demo_run::k_shots[i]);
    EXPECT_EQ(r.shots[i].vram_sha, golden("vram_" + f)) << "VRAM at VBlank " << f;
    EXPECT_EQ(r.shots[i].display_sha, golden("display_" + f)) << "picture at VBlank " << f;
  }
  EXPECT_EQ(r.spu_sha, golden("spu"));
  std::printf("lockstep: %llu blocks checked\n", static_cast<unsigned long long>(lockstep_blocks_checked));
}

}  // namespace
