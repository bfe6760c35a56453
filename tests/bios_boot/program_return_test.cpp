// A program that returns to the BIOS ends the guest run: the BIOS keeps its
// result, records the stage and jumps to pc 0, so sched_run returns with its
// run-ended reason. The program is started through the development entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include "bios_boot_support.h"

namespace {

u64 g_passes = 0;
bool g_runaway = false;

int pass_limit_hook(cpu_state*, u32) {
  if (++g_passes > BIOS_BOOT_PASS_LIMIT) {
    g_runaway = true;
    sched_request_exit();
  }
  return 0;
}

TEST(ProgramReturn, ReturningProgramEndsTheRunWithItsResultKept) {
  cpu_state ctx;
  bios_guest_reset(&ctx);
  const std::vector<u8> exe = file_bytes(TW_RETURNS_EXE);
  ASSERT_GE(exe.size(), 0x800u) << TW_RETURNS_EXE;
  bios_devboot_place(exe);
  u32 t_addr, t_size;
  std::memcpy(&t_addr, exe.data() + 0x18, 4);
  std::memcpy(&t_size, exe.data() + 0x1C, 4);
  const std::vector<manifest_line> image = manifest_read(TW_BIOS_MANIFEST);
  const manifest_line* stage = manifest_named(image, "variable", "rom_boot_stage");
  const manifest_line* result = manifest_named(image, "variable", "rom_program_result");
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(result, nullptr) << "the manifest names rom_program_result";
  bios_run_modules_reset();
  bus_mark_dirty(t_addr & 0x1FFFFFu, t_size);
  g_passes = 0;
  bios_call_hook_ptr = pass_limit_hook;
  bios_boot_watchdog_arm();
  ctx.pc = 0xBFC00000u;
  sched_run(&ctx);
  alarm(0);
  bios_call_hook_ptr = nullptr;
  ASSERT_FALSE(g_runaway) << "the run did not end after the program returned";
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(guest_ram32(0x100000u), 0x52455455u);  // the mailbox
  EXPECT_EQ(guest_ram32(0x100004u), 42u);
  EXPECT_EQ(guest_ram32(stage->num(1) & 0x1FFFFFu), 8u);   // the program returned
  EXPECT_EQ(guest_ram32(result->num(1) & 0x1FFFFFu), 0x2Au);
}

}  // namespace
