// A program that returns to the BIOS ends the guest run: the BIOS keeps its
// result, records the stage and jumps to pc 0, so sched_run returns with its
// run-ended reason. The program is started through the development entry.
#include <gtest/gtest.h>

#include "bios_boot_support.h"

namespace {

TEST(ProgramReturn, ReturningProgramEndsTheRunWithItsResultKept) {
  cpu_state ctx;
  bios_guest_reset(&ctx);
  const std::vector<u8> exe = file_bytes(TW_RETURNS_EXE);
  ASSERT_GE(exe.size(), 0x800u) << TW_RETURNS_EXE;
  bios_devboot_place(exe);
  const std::vector<manifest_line> image = manifest_read(TW_BIOS_MANIFEST);
  const manifest_line* stage = manifest_named(image, "variable", "rom_boot_stage");
  const manifest_line* result = manifest_named(image, "variable", "rom_program_result");
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(result, nullptr) << "the manifest names rom_program_result";
  ASSERT_TRUE(bios_boot_run(&ctx, exe)) << "the run did not end after the program returned";
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(guest_ram32(0x100000u), 0x52455455u);  // the mailbox
  EXPECT_EQ(guest_ram32(0x100004u), 42u);
  EXPECT_EQ(guest_ram32(stage->num(1) & 0x1FFFFFu), 8u);   // the program returned
  EXPECT_EQ(guest_ram32(result->num(1) & 0x1FFFFFu), 0x2Au);
}

}  // namespace
