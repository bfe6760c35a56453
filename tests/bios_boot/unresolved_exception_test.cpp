// A program's own handler for exceptions that no interrupt-chain record
// takes: unresolved_exception/main.c points the word at 0x300 at it and
// loads from an odd address. The kernel calls the handler once, with the
// address error's cause and the load's pc saved in the current TCB, and
// the program goes on after the load to its end.
#include <gtest/gtest.h>

#include "bios_boot_support.h"

namespace {

TEST(UnresolvedException, ProgramHandlerRunsOnceAndTheProgramGoesOn) {
  cpu_state ctx;
  bios_guest_reset(&ctx);
  const std::vector<u8> exe = file_bytes(TW_UNRESOLVED_EXCEPTION_EXE);
  ASSERT_GE(exe.size(), 0x800u) << TW_UNRESOLVED_EXCEPTION_EXE;
  bios_devboot_place(exe);
  ASSERT_TRUE(bios_boot_run(&ctx, exe)) << "the run did not end";
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
  auto result = [](u32 i) { return guest_ram32(0x100000u + 4 * i); };
  ASSERT_EQ(result(0), 0x55455843u) << "the program did not start";
  EXPECT_EQ(result(1), 1u) << "handler calls";
  EXPECT_EQ((result(2) >> 2) & 0x1Fu, 4u) << "address error on a load";
  EXPECT_EQ(result(3), result(4)) << "the saved pc is the load's";
  EXPECT_EQ(result(5), 0x444F4E45u) << "the program did not go on to its end";
  EXPECT_EQ(result(11), 7u);
}

}  // namespace
