// The guest cycle profile: the scheduler's sampling with weights, the
// ring's window and the CSV dump.
#include "diag/cycle_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/clock.h"
#include "core/clock_tu.h"
#include "diag/diag_probe.h"
#include "diag/recorders.h"
#include "tests/core/scripted_devices.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/env_switch_set.h"

namespace {

// The clock, the device list and the sampler hook are globals, so SetUp puts them back to a known
// start. TearDown unhooks the sampler and unsets the variable, so neither reaches a later test. A
// sched_sampler_next of 0 makes the first run only schedule a sample.
class CycleProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diag_probe_reset();
    gcp_clear();
    clock_reset();
    sched_reset_devices();
    scripted_devices_install();
    sched_set_vblank_pace([] {});
    sched_sampler_next = 0;
  }
  void TearDown() override {
    sched_sampler_period = 0;
    sched_sampler_callback = nullptr;
    sched_reset_devices();
    switch_unsetenv("PSX_GCP_PERIOD");
  }
  static void install(u32 period) {
    sched_sampler_period = period;
    sched_sampler_callback = gcp_sample;
  }
  // Jumps the clock to an absolute cycle and runs the due events once, so a test decides how late
  // the scheduler arrives.
  static void run_at(u64 cycle) {
    clock_cycles = cycle;
    sched_run_due_events();
  }
};

TEST_F(CycleProfileTest, PeriodComesFromTheEnvironment) {
  struct row {
    const char* value;
    u32 period;
  };
  // Unset, empty and "0" all turn sampling off, and a 0x prefix is read as hexadecimal.
  for (const row& r : {row{nullptr, 0}, row{"", 0}, row{"0", 0}, row{"4096", 4096}, row{"0x100", 256}, row{"1000", 1000}}) {
    if (r.value != nullptr) switch_setenv("PSX_GCP_PERIOD", r.value, 1); else switch_unsetenv("PSX_GCP_PERIOD");
    EXPECT_EQ(gcp_configure(), r.period) << (r.value ? r.value : "(unset)");
    EXPECT_EQ(gcp_period(), r.period);
  }
}

TEST_F(CycleProfileTest, LateRunTakesOneSampleWeighingThePeriodsItCovers) {
  install(4096);
  run_at(100);  // first run: only schedules the first sample
  EXPECT_EQ(gcp_total(), 0u);
  EXPECT_EQ(sched_sampler_next, 100u + 4096u);
  const u64 due = sched_sampler_next;
  run_at(due + 10000);
  ASSERT_EQ(gcp_total(), 1u);
  gcp_record r{};
  ASSERT_EQ(gcp_read(0, &r), 1);
  // The sample was due at 4196 and the run comes at 14196. 10000 / 4096 gives 2 further whole
  // periods, so the weight is 1 + 2 = 3. The next sample is at due + 3 * 4096, on the old grid and
  // not one period after the late run.
  EXPECT_EQ(r.weight, 3u);
  EXPECT_EQ(r.cycle, due + 10000);
  EXPECT_EQ(sched_sampler_next, due + 12288u);
  run_at(due + 10001);  // not due yet
  EXPECT_EQ(gcp_total(), 1u);
}

TEST_F(CycleProfileTest, PeriodZeroTakesNoSamplesAndLeavesTheDeadline) {
  install(0);
  run_at(100);
  run_at(100000);
  EXPECT_EQ(gcp_total(), 0u);
  clock_cycles = 1000;
  sched_last_cycle = 1000;
  EXPECT_EQ(sched_recompute_deadline(), 0x4000u);
}

TEST_F(CycleProfileTest, SampleTakesWhatRunsNow) {
  const u32 key = 0x80041000u, disp = 0x80040000u;
  diag_probe_port p{};
  // The port holds the addresses of these locals, so the sample must be taken while they are in
  // scope.
  p.block_key = &key;
  p.last_dispatch_key = &disp;
  p.phase = [] { return static_cast<i32>(5); };
  p.in_exception = [] { return 1; };
  diag_set_probe_port(&p);
  const u64 saved = host_frame_count;
  host_frame_count = 0x100000007ull;
  gcp_sample(777, 1);
  // Restored before the first assertion, since a failing ASSERT returns at once and would leave
  // the global changed.
  host_frame_count = saved;
  gcp_record r{};
  ASSERT_EQ(gcp_read(0, &r), 1);
  EXPECT_EQ(r.cycle, 777u);
  // The record keeps the low 32 bits of the frame count: 0x100000007 becomes 7.
  EXPECT_EQ(r.frame, 7u);
  EXPECT_EQ(r.fn, key);
  EXPECT_EQ(r.disp, disp);
  EXPECT_EQ(r.block, 0u);
  EXPECT_EQ(r.phase, 5u);
  EXPECT_EQ(r.flags, 1u);
  EXPECT_EQ(r.ra, 0u) << "no CPU record registered";
}

TEST_F(CycleProfileTest, ReadWindowFollowsTheConvention) {
  // 524288 + 5 pushes leave sequence numbers 5 to 524292 readable: 4 is overwritten and the total
  // itself is not yet written.
  for (u64 i = 0; i < GCP_CAPACITY + 5; ++i) gcp_sample(i, 1);
  const u64 t = gcp_total();
  gcp_record r{};
  EXPECT_EQ(gcp_read(t, &r), 0);
  EXPECT_EQ(gcp_read(t - GCP_CAPACITY, &r), 1);
  EXPECT_EQ(r.cycle, t - GCP_CAPACITY);
  EXPECT_EQ(gcp_read(t - GCP_CAPACITY - 1, &r), 0);
  EXPECT_EQ(gcp_oldest(), 5u);
  EXPECT_EQ(gcp_capacity(), 524288u);
}

TEST_F(CycleProfileTest, CsvDumpsTheFrameRange) {
  tw_test::scratch_dir dir("gcp_csv");
  const u64 saved = host_frame_count;
  for (u32 f = 0; f < 4; ++f) {
    host_frame_count = f;
    gcp_sample(1000 + f, f + 1);
  }
  host_frame_count = saved;
  const std::string path = (dir.path() / "g.csv").string();
  // Starting at 99 shows that the dump sets both results itself.
  u64 rows = 99, sum = 99;
  ASSERT_EQ(gcp_dump_csv(path.c_str(), 1, 2, &rows, &sum), 1);
  EXPECT_EQ(rows, 2u);
  // Both ends of the range count: frames 1 and 2 carry weights 2 and 3.
  EXPECT_EQ(sum, 5u);
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(),
            "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n"
            "1,1001,1,2,0,0,00000000,00000000,00000000,00000000,00000000\n"
            "2,1002,2,3,0,0,00000000,00000000,00000000,00000000,00000000\n");
  // A reversed range matches nothing but is still a success, unlike the path below that can't be
  // opened.
  ASSERT_EQ(gcp_dump_csv(path.c_str(), 3, 1, &rows, &sum), 1);
  EXPECT_EQ(rows, 0u);
  EXPECT_EQ(gcp_dump_csv("/nonexistent-dir/g.csv", 0, 9, &rows, nullptr), 0);
  EXPECT_EQ(starv_ring_total(), 0u);
  EXPECT_EQ(starv_ring_read(0, nullptr), 0);
}

}  // namespace
