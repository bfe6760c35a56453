// SYSCALL in translated game code: function 1 is handled in place; any other
// code enters the syscall exception with EPC = the SYSCALL's own address and
// the program continues where the handler returns (after the SYSCALL).
#include "game_run.h"
#include TW_GAME_HEADER

namespace {

using namespace game_run;

TEST(GameSyscall, OtherCodesEnterTheExceptionAtTheSyscallAndReturn) {
  cpu_state ctx{};
  program p;
  std::string error;
  ASSERT_TRUE(load_program(TW_GAME_PROGRAM, p, error)) << error;
  end_state s{};
  ASSERT_TRUE(run(&ctx, p, &TW_GAME_TABLE, s, error)) << error;
  auto mb = [](u32 off) { return guest_peek_ram32(kMailbox + off); };
  ASSERT_EQ(mb(0), 5u);              // main returned: execution came back
  EXPECT_EQ(mb(16), 1u);             // enter critical section: old IEc
  ASSERT_EQ(mb(0x4C), 2u);           // the address error and the syscall
  // The address error of the misaligned load, raised in place: its cause,
  // BadVaddr and EPC as the program saw them, and the load wrote nothing.
  EXPECT_EQ((mb(0x50) >> 2) & 31, 4u);
  EXPECT_EQ(mb(0x54), mb(12));
  EXPECT_EQ(mb(0x58), mb(8));
  EXPECT_EQ(mb(0x50) & 0x80000000u, 0u);  // not in a delay slot
  EXPECT_EQ(mb(4), 0x5A5A5A5Au);
  EXPECT_EQ((mb(0x60) >> 2) & 31, 8u);
  EXPECT_EQ(mb(0x68), mb(20));       // EPC = the SYSCALL's address
  EXPECT_NE(mb(20), 0u);
  // The SYSCALL itself is translated code.
  EXPECT_NE(game_dispatch_row(TW_GAME_TABLE.rows[0].guest_addr), nullptr);
}

}  // namespace
