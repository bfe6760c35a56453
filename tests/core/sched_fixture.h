// Shared set-up of the scheduler, guest-thread, kernel-call and fatal-path
// tests: each test runs in a temporary folder of its own (psx_crash.txt is
// written to the current directory), every module it touches is back at its
// start state, and a small guest kernel thread layout lies in RAM.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bios_fixture.h"
#include "core/fatal_cpu.h"
#include "core/guest_threads.h"
#include "core/sched.h"
#include "core/syscall.h"

// Guest kernel thread data used by the tests.
constexpr u32 kHolder = 0x80000200u;     // word holding the current TCB
constexpr u32 kTcbBase = 0x80001000u;    // TCB table (4 slots)
constexpr u32 kTcbCount = 4u;
inline constexpr u32 tcb_at(u32 k) { return kTcbBase + k * TCB_BYTES; }

class SchedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/tw_sched_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    char* old = getcwd(nullptr, 0);
    old_cwd_ = old;
    std::free(old);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    reset_modules();
  }
  void TearDown() override {
    reset_modules();
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  void reset_modules() {
    guest_fixture_reset(&ctx);
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");  // the switch at its default (on)
    hle_threads_test_reset();
    sched_test_reset();
    syscall_test_reset();
    fatal_cpu_test_reset();
  }
  // The kernel words: holder at 0x108, table at 0x110/0x114, no thread yet.
  void install_kernel() {
    ctx.write32(0x108u, kHolder);
    ctx.write32(kHolder, 0);
    ctx.write32(0x110u, kTcbBase);
    ctx.write32(0x114u, kTcbCount * TCB_BYTES);
  }
  // A TCB with the given status and resume pc; registers r = base + r.
  void make_tcb(u32 k, u32 status, u32 resume_pc, u32 base) {
    const u32 t = tcb_at(k);
    ctx.write32(t + TCB_STATUS, status);
    for (u32 r = 1; r < 32; ++r) ctx.write32(t + TCB_GPR + 4 * r, base + r);
    ctx.write32(t + TCB_RESUME_PC, resume_pc);
    ctx.write32(t + TCB_HI, base + 0x100u);
    ctx.write32(t + TCB_LO, base + 0x200u);
    ctx.write32(t + TCB_SR, 0x00000404u);  // pushed: IEc was set
    ctx.write32(t + TCB_CAUSE, 0);
  }
  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  cpu_state ctx;
  std::string dir_;
  std::string old_cwd_;
};
