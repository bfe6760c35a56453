// Guest run scheduler: the start pc, restarts, exit requests, the fatal
// lines, the clean-up after an unwind and the HLE scheduler switch.
#include "core/sched.h"

#include "core/device_deadlines.h"
#include "core/irq_state.h"
#include "sched_fixture.h"
#include "unwind_depths_check.h"
#include "tests/support/env_switch_set.h"

namespace {

// What the fake translated functions saw.
struct run_log {
  int calls[4];
  u32 sp_seen;   // r29 when fn_thread ran
  u32 action;    // what fn_first does: 0 stop, 1 restart, 2 exit, 3 fatal escape,
                 // 4 restart from inside a device register access, 5 restart
                 // with every depth of the unwind record raised
};
run_log g_log;

void fn_reset(cpu_state* c) {
  ++g_log.calls[0];
  c->pc = 0;
}

void fn_first(cpu_state* c) {
  ++g_log.calls[1];
  clock_pending_cycles = 50;  // deferred, never committed
  exec_nesting_depth = 3;     // translated frames that the unwind abandons
  switch (g_log.action) {
    case 1:
      sched_restart_at(0x80020000u);
    case 2:
      sched_request_exit();
      break;
    case 3:
      sched_fatal_escape();
    case 4:
      device_access_enter();  // the access whose interrupt restarts the run
      sched_restart_at(0x80020000u);
    case 5: {
      // Frames of every kind open on the host stack when the run restarts.
      unwind_depths open{};
      open.host_call = 2;
      open.nesting = 3;
      open.device_access = 1;
      open.dma = 1;
      open.host_write = 1;
      open.bios_dispatch = 2;
      open.reentry = 1;
      open.scheduler_busy = 1;
      open.native_call = 1;
      open.mod_hook.depth = 1;
      open.mod_hook.package = 3;
      open.mod_hook.ctx = c;
      open.mod_hook.skip = 1;
      unwind_depths_restore(&open);
      sched_restart_at(0x80020000u);
    }
    default:
      break;
  }
  if (g_log.action != 0) ADD_FAILURE() << "unwind returned";
  c->pc = 0;
}

void fn_second(cpu_state* c) {
  ++g_log.calls[2];
  c->pc = 0;
}

void fn_thread(cpu_state* c) {
  ++g_log.calls[3];
  g_log.sp_seen = c->gpr[29];
  c->pc = 0;
}

class Sched : public SchedFixture {
 protected:
  void SetUp() override {
    SchedFixture::SetUp();
    g_log = {};
    static const bios_dispatch_entry rows[] = {{0x10000u, 0, fn_first},
                                               {0x20000u, 0, fn_second},
                                               {0x50000u, 0, fn_thread},
                                               {0x1FC00000u, 0, fn_reset}};
    bios_dispatch_set_table(rows, 4);
    bios_backend_select(&bios_builtin_backend);
  }
};

TEST_F(Sched, EmptyKernelStartsAtTheResetPc) {
  ctx.pc = CPU_RESET_PC;
  sched_run(&ctx);
  EXPECT_EQ(g_log.calls[0], 1);
  EXPECT_EQ(sched_running, 0);
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  EXPECT_EQ(sched_unwinds, 0u);
}

TEST_F(Sched, ValidCurrentThreadStartsFromItsTcb) {
  install_kernel();
  make_tcb(2, TCB_STATUS_IN_USE, 0x80050000u, 0x500u);
  ctx.write32(kHolder, tcb_at(2));
  ctx.pc = CPU_RESET_PC;
  sched_run(&ctx);
  EXPECT_EQ(g_log.calls[0], 0);
  EXPECT_EQ(g_log.calls[3], 1);
  EXPECT_EQ(g_log.sp_seen, 0x500u + 29);
  EXPECT_EQ(ctx.gpr[26], 0x80050000u);
}

TEST_F(Sched, RestartResumesAtItsPcAndDropsPendingCycles) {
  g_log.action = 1;
  ctx.pc = 0x80010000u;
  const u64 before = clock_cycles;
  sched_run(&ctx);
  EXPECT_EQ(g_log.calls[1], 1);
  EXPECT_EQ(g_log.calls[2], 1);
  EXPECT_EQ(sched_unwinds, 1u);
  EXPECT_EQ(clock_cycles, before);  // the 50 deferred cycles are not added
  EXPECT_EQ(clock_pending_cycles, 0u);
  EXPECT_EQ(exec_nesting_depth, 0);
  EXPECT_EQ(bios_dispatch_depth, 0);
  EXPECT_EQ(sched_restart_pending(), 1);
  EXPECT_EQ(irq_resume_pc_get(), 0x80020000u);
  sched_clear_restart();
  EXPECT_EQ(sched_restart_pending(), 0);
}

// An unwind from inside a register access leaves no access open: the
// schedule's deadline hold (which waits for the depth to reach 0) works
// again after it.
TEST_F(Sched, AnUnwindFromInsideADeviceAccessClosesIt) {
  g_log.action = 4;
  ctx.pc = 0x80010000u;
  const i32 before = device_deadlines_access_depth;
  sched_run(&ctx);
  EXPECT_EQ(g_log.calls[1], 1);
  EXPECT_EQ(g_log.calls[2], 1);
  EXPECT_EQ(sched_unwinds, 1u);
  EXPECT_EQ(device_deadlines_access_depth, before);
  EXPECT_EQ(device_deadlines_access_depth, 0);
  sched_clear_restart();
}

// The escape frame is the outermost level: whatever the abandoned frames
// had open, every depth of the unwind record is back at 0 after a restart.
TEST_F(Sched, AnUnwindPutsEveryDepthBack) {
  g_log.action = 5;
  ctx.pc = 0x80010000u;
  sched_run(&ctx);
  EXPECT_EQ(g_log.calls[1], 1);
  EXPECT_EQ(g_log.calls[2], 1);
  EXPECT_EQ(sched_unwinds, 1u);
  expect_unwind_depths_outermost("after the restart");
  sched_clear_restart();
}

TEST_F(Sched, ExitRequestEndsTheRun) {
  sched_request_exit();  // not running: only the flag
  EXPECT_EQ(sched_exit_requested(), 1);
  EXPECT_EQ(sched_reason, SCHED_REASON_NONE);
  sched_clear_exit();
  g_log.action = 2;
  ctx.pc = 0x80010000u;
  sched_run(&ctx);
  EXPECT_EQ(g_log.calls[1], 1);
  EXPECT_EQ(sched_reason, SCHED_REASON_EXIT);
  EXPECT_EQ(sched_exit_requested(), 1);
  EXPECT_EQ(sched_running, 0);
}

TEST_F(Sched, NonDispatchableTcbResumePcIsFatal) {
  install_kernel();
  make_tcb(1, TCB_STATUS_IN_USE, 0, 0);
  ctx.write32(kHolder, tcb_at(1));
  EXPECT_EXIT(sched_run(&ctx), ::testing::ExitedWithCode(1), "non-dispatchable");
  EXPECT_EQ(read_file("psx_crash.txt"),
            "scheduler: TCB 0x800010C0 has non-dispatchable resume PC 0x00000000\n");
}

TEST_F(Sched, RestartAtTheSentinelIsFatal) {
  EXPECT_EXIT(sched_restart_at(EXC_SENTINEL), ::testing::ExitedWithCode(1), "savestate restore");
  EXPECT_EQ(read_file("psx_crash.txt"),
            "savestate restore: non-dispatchable resume PC 0x80000048\n");
}

TEST_F(Sched, RestartOrSwitchWithoutARunIsFatalNotAWildJump) {
  EXPECT_EXIT(sched_restart_at(0x80010000u), ::testing::ExitedWithCode(1),
              "restart without a scheduler run");
  EXPECT_EXIT(sched_hand_thread_switch(), ::testing::ExitedWithCode(1),
              "thread switch without a scheduler run");
}

TEST_F(Sched, StructuredFatalEscapeHalts) {
  g_log.action = 3;
  ctx.pc = 0x80010000u;
  EXPECT_EXIT(sched_run(&ctx), ::testing::ExitedWithCode(1), "structured FATAL escape");
  EXPECT_EQ(read_file("psx_crash.txt"), "scheduler: structured FATAL escape\n");
}

TEST_F(Sched, HleSchedulerSwitchTable) {
  struct row {
    const char* value;  // null = unset
    i32 def;
    int expect;
  } rows[] = {{nullptr, 1, 1}, {nullptr, 0, 0}, {"", 1, 1},  {"", 0, 0},
              {"0", 1, 0},     {"1", 0, 1},     {"yes", 0, 1}, {"0x", 1, 0}};
  for (const row& r : rows) {
    sched_test_reset();
    if (r.value)
      switch_setenv("PSX_HLE_SCHEDULER", r.value, 1);
    else
      switch_unsetenv("PSX_HLE_SCHEDULER");
    sched_set_hle_default(r.def);
    EXPECT_EQ(sched_hle_enabled(), r.expect) << (r.value ? r.value : "(unset)") << r.def;
    switch_setenv("PSX_HLE_SCHEDULER", r.expect ? "0" : "1", 1);
    EXPECT_EQ(sched_hle_enabled(), r.expect);  // cached
  }
  switch_unsetenv("PSX_HLE_SCHEDULER");
}

TEST_F(Sched, ExitOriginKeepsTheLastNonNullName) {
  EXPECT_STREQ(sched_exit_origin, "unknown");
  sched_set_exit_origin("console");
  sched_set_exit_origin(nullptr);
  EXPECT_STREQ(sched_exit_origin, "console");
}

}  // namespace
