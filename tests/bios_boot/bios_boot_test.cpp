// Headless boot of the translated BIOS from the reset vector through the
// guest run scheduler: the kernel is copied and blessed, the vectors are
// installed, the shell is entered at its RAM entry and returns, and the
// development entry starts the probe program placed in RAM, which runs to
// its end. The probe calls the kernel through the A0 and B0 vectors (string
// functions, events, a second thread it switches to and back from) and
// leaves its results in RAM. Then host-made kernel calls on the booted
// kernel behave as a program expects.
//
// How the run ends: the probe's own start-up (probe/start.S) stores main's
// result and jumps to pc 0. A pc of 0 at the outermost dispatch level ends
// the dispatcher's loop; sched_run then hands the processor back to the
// thread that last switched away through ChangeThread (the probe's second
// thread), which records that it ran again and returns to its start return
// address, 0, too. With no thread left to hand back to, sched_run returns
// with SCHED_REASON_RUN_ENDED; no hook has to stop it. A BIOS call hook only watches the dispatcher's
// passes (shell and program entries) and, should the boot run away, asks the
// scheduler to exit (SCHED_REASON_EXIT), which the test reports as a failure.
#include <gtest/gtest.h>

#include "bios_boot_support.h"
#include "core/dispatch_slow.h"
#include "core/fatal_cpu.h"
#include "core/guest_threads.h"
#include "core/interp.h"
#include "core/sched.h"
#include "core/syscall.h"

namespace {

constexpr u32 BOOT_STAGE_SHELL = 3, BOOT_STAGE_SHELL_DONE = 4, BOOT_STAGE_DEVEXE = 5;

struct boot_watch {
  u32 exe_entry;       // physical entry of the program
  u32 shell_entry;     // physical shell entry
  u32 stage_addr;      // rom_boot_stage
  bool shell_seen;     // a pass at the shell entry
  u32 stage_at_shell;  // boot stage when the shell was entered
  bool entry_seen;     // a pass at the program entry
  u32 sp_at_entry;     // r29 when the program was entered
  u32 stage_at_entry;  // boot stage when the program was entered
};
boot_watch g_watch;

// Every dispatcher pass: note the shell and program entries. Never handles
// a pass itself (returns 0); a runaway boot is ended through the scheduler.
int boot_hook(cpu_state* ctx, u32 phys) {
  if (phys == g_watch.shell_entry && !g_watch.shell_seen) {
    g_watch.shell_seen = true;
    g_watch.stage_at_shell = guest_ram32(g_watch.stage_addr);
  }
  if (phys == g_watch.exe_entry && !g_watch.entry_seen) {
    g_watch.entry_seen = true;
    g_watch.sp_at_entry = ctx->gpr[29];
    g_watch.stage_at_entry = guest_ram32(g_watch.stage_addr);
  }
  bios_boot_count_pass();
  return 0;
}

struct Boot : ::testing::Test {
  void SetUp() override {
    bios_guest_reset(&ctx);
    image = manifest_read(TW_BIOS_MANIFEST);
    exe = file_bytes(TW_BOOT_PROBE_EXE);
    ASSERT_GE(exe.size(), 0x800u) << TW_BOOT_PROBE_EXE;
    bios_devboot_place(exe);
    std::memcpy(&pc0, exe.data() + 0x10, 4);
    t_addr = exe_text(exe).addr;
  }
  // Runs the guest from the reset vector with sched_run until the run ends.
  void boot() {
    const manifest_line* stage = manifest_named(image, "variable", "rom_boot_stage");
    ASSERT_NE(stage, nullptr);
    g_watch = {};
    g_watch.exe_entry = pc0 & 0x1FFFFFFFu;
    g_watch.shell_entry = bios_builtin_info.shell_entry;
    g_watch.stage_addr = stage->num(1) & 0x1FFFFFu;
    // The probe has no translation: bios_boot_run marks its load range as
    // code that needs the interpreter (the BIOS's copy of the body does not
    // change that; program-RAM stores mark nothing by themselves).
    ASSERT_TRUE(bios_boot_run(&ctx, exe, boot_hook)) << "the boot did not end within the pass limit";
  }
  // The probe's result words.
  u32 result(u32 i) const { return guest_ram32(0x100000u + 4 * i); }
  // A kernel call as a program makes it: t1 = function number, ra = a return
  // address, run until the vector's function returns there.
  u32 kernel_call(u32 vector, u32 fn, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) {
    constexpr u32 ret = 0x80010000u;  // any address: the call ends on reaching it
    ctx.gpr[9] = fn;
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    ctx.gpr[6] = a2;
    ctx.gpr[31] = ret;
    ctx.gpr[2] = 0xDEADBEEFu;
    ctx.pc = 0;
    bios_backend_call(&ctx, vector, ret);
    return ctx.gpr[2];
  }
  cpu_state ctx;
  std::vector<manifest_line> image;
  std::vector<u8> exe;
  u32 pc0 = 0, t_addr = 0;
};

TEST_F(Boot, ResetVectorBootsThroughTheShellIntoTheProgram) {
  boot();
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  EXPECT_EQ(ctx.pc, 0u);
  // Kernel copied and blessed.
  const bios_backend_info& i = bios_builtin_info;
  EXPECT_EQ(std::memcmp(bus_ram + i.kernel_start, bus_bios_rom + i.kernel_rom_offset,
                        bios_generated_kernel_extents[bios_generated_kernel_extent_count - 1].end -
                            i.kernel_start),
            0);
  for (u32 k = 0; k < bios_generated_kernel_extent_count; ++k)
    EXPECT_EQ(bus_kernel_bless_check(bios_generated_kernel_extents[k].key), 1)
        << std::hex << bios_generated_kernel_extents[k].key;
  // Vectors installed: each holds its stub template.
  for (const auto& v : manifest_kind(image, "vector")) {
    if (v.w[1] == "bev") continue;
    for (u32 w = 0; w < 4; ++w)
      EXPECT_EQ(guest_ram32(v.num(2) + 4 * w), guest_ram32(v.num(4) + 4 * w)) << v.w[1];
  }
  // The shell was entered at its RAM entry and returned.
  EXPECT_TRUE(g_watch.shell_seen);
  EXPECT_EQ(g_watch.stage_at_shell, BOOT_STAGE_SHELL);
  // The development entry took the program: status word, consumed block,
  // stage, the entry reached with a stack.
  EXPECT_EQ(guest_ram32(BIOS_DEVBOOT_ADDR + 12), 1u);
  EXPECT_EQ(guest_ram32(BIOS_DEVBOOT_ADDR), 0u);  // the block was consumed
  EXPECT_TRUE(g_watch.entry_seen);
  EXPECT_EQ(g_watch.stage_at_entry, BOOT_STAGE_DEVEXE);
  EXPECT_GT(BOOT_STAGE_DEVEXE, BOOT_STAGE_SHELL_DONE);
  EXPECT_NE(g_watch.sp_at_entry, 0u);
  // The program's code is in RAM as the file holds it (its data words have
  // been written by the run since).
  EXPECT_EQ(std::memcmp(bus_ram + (t_addr & 0x1FFFFFu), exe.data() + 0x800, 0x100), 0);
  EXPECT_EQ(exec_nesting_depth, 0);
  EXPECT_EQ(bios_dispatch_depth, 0);
}

// The probe ran to its end: every kernel call gave what the program expects.
TEST_F(Boot, ProbeProgramRunsToItsEndAndLeavesItsResults) {
  boot();
  ASSERT_TRUE(g_watch.entry_seen);
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  EXPECT_EQ(result(0), 0x50524F42u);   // entered
  EXPECT_EQ(result(1), 8u);            // strlen("tarnwick")
  EXPECT_EQ(result(2), 1u);            // strcmp("abc", "abd") < 0
  EXPECT_EQ(result(3) & 0xFFFF0000u, 0xF1000000u) << std::hex << result(3);  // OpenEvent
  EXPECT_EQ(result(4), 1u);            // EnableEvent
  EXPECT_EQ(result(5), 0u);            // TestEvent before DeliverEvent
  EXPECT_EQ(result(6), 1u);            // TestEvent after it
  EXPECT_EQ(result(7) & 0xFF000000u, 0xFF000000u) << std::hex << result(7);  // OpenThread
  EXPECT_NE(result(7), 0xFF000000u);   // not the running thread
  EXPECT_EQ(result(8), 0x7EADu);       // the second thread ran
  EXPECT_EQ(result(9), 1u);            // ChangeThread back in the first thread
  EXPECT_EQ(result(10), 0x444F4E45u);  // done
  EXPECT_EQ(result(11), 11u);          // main returned to the probe's start
  EXPECT_EQ(result(12), 1u);           // the second thread was handed the processor back
  // The run ended in the second thread: its TCB is the current one.
  const u32 tcb_base = guest_ram32(0x110);
  const u32 current = guest_ram32(guest_ram32(0x108) & 0x1FFFFFu);
  EXPECT_EQ(current, tcb_base + 192 * (result(7) & 0xFFFFu));
  EXPECT_EQ(sched_switched_from, 0u);
}

// A boot after another boot in one process starts from the power-on state:
// cold instruction cache included, so it ends at the first boot's cycle and
// with its results.
TEST_F(Boot, SecondBootInOneProcessEndsAtTheFirstBootsCycle) {
  boot();
  ASSERT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  const u64 first = clock_now();
  std::vector<u32> first_results;
  for (u32 i = 0; i < 13; ++i) first_results.push_back(result(i));
  SetUp();
  boot();
  ASSERT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  std::vector<u32> second_results;
  for (u32 i = 0; i < 13; ++i) second_results.push_back(result(i));
  EXPECT_EQ(second_results, first_results);
  EXPECT_EQ(clock_now(), first);
}

TEST_F(Boot, KernelCallsOnTheBootedKernel) {
  boot();
  ASSERT_TRUE(g_watch.entry_seen);
  ctx.gpr[29] = 0x801FF000u;
  // A0: string functions.
  const char name[] = "tarnwick";
  std::memcpy(bus_ram + 0x100000u, name, sizeof name);
  std::memcpy(bus_ram + 0x100010u, "abc", 4);
  std::memcpy(bus_ram + 0x100020u, "abd", 4);
  EXPECT_EQ(kernel_call(0xA0u, 0x1Bu, 0x80100000u), 8u);  // strlen
  EXPECT_LT(static_cast<i32>(kernel_call(0xA0u, 0x17u, 0x80100010u, 0x80100020u)), 0);  // strcmp
  EXPECT_EQ(kernel_call(0xA0u, 0x17u, 0x80100010u, 0x80100010u), 0u);
  // B0: events. OpenEvent(class, spec, mode MARK), EnableEvent, TestEvent,
  // DeliverEvent, TestEvent.
  const u32 ev = kernel_call(0xB0u, 0x08u, 0xF0000010u, 0x0002u, 0x2000u);
  EXPECT_EQ(ev & 0xFFFF0000u, 0xF1000000u) << std::hex << ev;
  EXPECT_EQ(kernel_call(0xB0u, 0x0Cu, ev), 1u);
  EXPECT_EQ(kernel_call(0xB0u, 0x0Bu, ev), 0u);
  kernel_call(0xB0u, 0x07u, 0xF0000010u, 0x0002u);
  EXPECT_EQ(kernel_call(0xB0u, 0x0Bu, ev), 1u);
  EXPECT_EQ(kernel_call(0xB0u, 0x0Bu, ev), 0u);  // TestEvent consumed it
  // B0: OpenThread gives a handle.
  const u32 th = kernel_call(0xB0u, 0x0Eu, 0x80010000u, 0x801F0000u, 0);
  EXPECT_EQ(th & 0xFF000000u, 0xFF000000u) << std::hex << th;
}

}  // namespace
