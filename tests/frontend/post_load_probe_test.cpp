// The post-load probe over scripted machine samples: a stall (VBlanks
// without GP0 writes) fills the two address tables, its end prints them
// with the STALL_END line, a watch that ends still stalled prints them
// before the DONE line, the tables keep 8 distinct addresses with saturating
// counts, and after the 32nd tick drawing VBlanks report only every 15th.
#include "frontend/post_load_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/frontend_values.h"

namespace {

std::vector<post_load_probe_sample> g_script;
size_t g_next = 0;

void scripted(post_load_probe_sample* out) {
  *out = g_next < g_script.size() ? g_script[g_next] : g_script.back();
  ++g_next;
}

// A sample with `gp0` writes so far, at the given pcs.
post_load_probe_sample at(u64 gp0, u32 irq_pc, u32 resume, u32 func, u32 live) {
  post_load_probe_sample m{};
  m.gp0_writes = gp0;
  m.irq_pc = irq_pc;
  m.resume_pc = resume;
  m.func = func;
  m.live_pc = live;
  m.ra = 0x80010100u;
  return m;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class post_load_probe_test : public ::testing::Test {
 protected:
  void SetUp() override {
    post_load_probe_reset();
    post_load_probe_set_source(scripted);
    g_script.clear();
    g_next = 0;
  }
  void TearDown() override {
    post_load_probe_set_source(nullptr);
    post_load_probe_reset();
    fe_run.post_load_probe_vblanks = 0;
  }
  // Arms the probe for the script's length and runs it; standard error.
  static std::string run(bool presented = true) {
    fe_run.post_load_probe_vblanks = static_cast<i32>(g_script.size());
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < g_script.size(); ++i) post_load_probe_tick(false, presented);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(post_load_probe_test, a_stall_that_ends_prints_its_tables_once) {
  g_script = {at(100, 0, 0, 0, 0),
              at(150, 0, 0, 0, 0),
              at(150, 0x80001000u, 0x80002000u, 0x80030000u, 0x80040000u),   // stalled
              at(150, 0, 0x80002000u, 0x80030000u, 0x80040004u),             // irq pc 0: the resume pc
              at(150, 0x80001000u, 0x80002000u, 0x80030000u, 0x80040000u),
              at(170, 0x80001000u, 0x80002000u, 0x80030000u, 0x80040000u),   // drawing again
              at(190, 0, 0, 0, 0)};
  const std::string err = run();
  EXPECT_NE(err.find("post_load_probe STALL_END at #6 after 3 vblanks (irq_pc=0x80001000 resume=0x80002000 "
                     "func=0x80030000 live=0x80040000 ra=0x80010100)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("post_load_probe stall_pcs (end): 0x80001000\u00D72 0x80030000\u00D73 0x80002000\u00D71\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("post_load_probe live_pcs (end): 0x80040000\u00D72 0x80040004\u00D71\n"), std::string::npos)
      << err;
  EXPECT_EQ(count_of(err, "stall_pcs"), 1) << "the tables are cleared after the stall";
  EXPECT_EQ(count_of(err, "done-still-stalled"), 0);
  EXPECT_NE(err.find("post_load_probe DONE: n=7 swap_tot=7 skip_tot=0 dirty_tot=0 gp0_tot=90\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(count_of(err, "post_load_probe #"), 7);
  EXPECT_EQ(fe_run.post_load_probe_vblanks, 0);
}

TEST_F(post_load_probe_test, a_stall_that_never_ends_prints_the_tables_before_done) {
  g_script = {at(5, 0x80001000u, 0, 0x80030000u, 0x80040000u),
              at(5, 0x80001000u, 0, 0x80030000u, 0x80040000u),
              at(5, 0x80001000u, 0, 0x80030000u, 0x80040000u)};
  const std::string err = run(false);
  const size_t tables = err.find("post_load_probe stall_pcs (done-still-stalled): 0x80001000\u00D72 0x80030000\u00D72\n");
  const size_t live = err.find("post_load_probe live_pcs (done-still-stalled): 0x80040000\u00D72\n");
  const size_t done = err.find("post_load_probe DONE: n=3 swap_tot=0 skip_tot=3 dirty_tot=0 gp0_tot=0\n");
  ASSERT_NE(tables, std::string::npos) << err;
  ASSERT_NE(live, std::string::npos) << err;
  ASSERT_NE(done, std::string::npos) << err;
  EXPECT_LT(tables, done);
  EXPECT_LT(live, done);
  EXPECT_EQ(count_of(err, "STALL_END"), 0);
  // Idle again: further ticks print nothing.
  testing::internal::CaptureStderr();
  post_load_probe_tick(false, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(post_load_probe_test, tables_keep_eight_addresses_and_saturate) {
  post_load_probe_table t{};
  for (u32 i = 1; i <= 10; ++i) post_load_probe_table_add(&t, 0x80000000u + 4 * i);
  post_load_probe_table_add(&t, 0);
  EXPECT_EQ(t.count, 8u) << "the ninth and tenth do not fit; 0 is never kept";
  EXPECT_EQ(t.addr[7], 0x80000020u);
  t.hits[0] = 0xFFFFFFFEu;
  post_load_probe_table_add(&t, 0x80000004u);
  post_load_probe_table_add(&t, 0x80000004u);
  EXPECT_EQ(t.hits[0], 0xFFFFFFFFu);
}

TEST_F(post_load_probe_test, drawing_vblanks_after_the_32nd_report_every_15th_and_the_last) {
  for (u64 i = 0; i < 50; ++i) g_script.push_back(at(10 * i, 0, 0, 0, 0));
  const std::string err = run();
  // 1..32, then 45, and 50 (the last).
  EXPECT_EQ(count_of(err, "post_load_probe #"), 34);
  EXPECT_NE(err.find("post_load_probe #45:"), std::string::npos);
  EXPECT_NE(err.find("post_load_probe #50:"), std::string::npos);
  EXPECT_EQ(err.find("post_load_probe #33:"), std::string::npos);
}

}  // namespace
