// Fatal CPU exceptions, the crash file, the unknown-target handler with its
// thunks and quiet stops, and the hot-loop sampler.
#include "core/fatal_cpu.h"

#include <sys/stat.h>

#include "core/aot_abi.h"
#include "diag/capture.h"
#include "sched_fixture.h"

namespace {

using FatalCpu = SchedFixture;

// ---- crash file and fatal lines ----

TEST_F(FatalCpu, BreakWritesItsLineAndExitsWithOne) {
  // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test and register
  // changes made there are lost. The crash file is on disk, which is why the parent can read it
  // afterwards. The code is printed as five hex digits: 7 gives 0x00007.
  EXPECT_EXIT(cpu_break_fatal(&ctx, 7, 0xBFC03AE4u), ::testing::ExitedWithCode(1),
              "FATAL: BREAK @ PC=0xBFC03AE4, code=0x00007");
  EXPECT_EQ(read_file("psx_crash.txt"), "BREAK @ PC=0xBFC03AE4, code=0x00007\n");
}

TEST_F(FatalCpu, OverflowNamesThePcTheCallerLeft) {
  // The overflow handler gets no address argument. It reports what ctx.pc holds, so the caller
  // must store the faulting address there before the call.
  ctx.pc = 0xBFC01234u;
  EXPECT_EXIT(cpu_overflow_fatal(&ctx), ::testing::ExitedWithCode(1), "OVERFLOW");
  EXPECT_EQ(read_file("psx_crash.txt"), "OVERFLOW @ PC=0xBFC01234\n");
}

TEST_F(FatalCpu, AddressErrorReportListsTheCallbackTable) {
  ctx.gpr[31] = 0x80011110u;
  ctx.gpr[2] = 2;
  ctx.gpr[4] = 4;
  ctx.gpr[25] = 25;
  ctx.gpr[16] = 16;
  ctx.gpr[17] = 17;
  ctx.gpr[18] = 18;
  // Eleven table words go to 0xDFEE0 up to 0xDFF08, holding 0xA0 to 0xAA, so each printed slot can
  // be told apart. The mask is the word right after them, at 0xDFF0C. The pokes use physical
  // addresses while the report prints the table as 0x800DFEE0.
  for (u32 i = 0; i < 11; ++i) guest_poke32(0xDFEE0u + 4 * i, 0xA0 + i);
  guest_poke32(0xDFF0Cu, 0xFFu);
  EXPECT_EXIT(cpu_address_error_fatal(&ctx, 0x80100003u, 0xBFC05000u),
              ::testing::ExitedWithCode(1), "ADEL");
  // Register values appear in hex, so t9 = 25 is expected as 0x19 and s0 = 16 as 0x10.
  const std::string expect =
      "ADEL: addr=0x80100003 PC=0xBFC05000 ra=0x80011110 v0=0x00000002 a0=0x00000004 "
      "t9=0x00000019 (hit #1)\n  Callback table at 0x800DFEE0: [0]=0x000000A0 [1]=0x000000A1 "
      "[2]=0x000000A2 [3]=0x000000A3 [4]=0x000000A4 [5]=0x000000A5 [6]=0x000000A6 "
      "[7]=0x000000A7 [8]=0x000000A8 [9]=0x000000A9 [10]=0x000000AA\n  Mask=0x000000FF "
      "s0=0x00000010 s1=0x00000011 s2=0x00000012\n";
  EXPECT_EQ(read_file("psx_crash.txt"), expect);
}

TEST_F(FatalCpu, CrashFileIsReplacedWholeAndNeverFollowsALink) {
  // A link planted at the name points at a file that must stay untouched.
  {
    std::ofstream victim("victim.txt");
    victim << "keep me";
  }
  ASSERT_EQ(symlink("victim.txt", "psx_crash.txt"), 0);
  ASSERT_TRUE(crash_file_write("first"));
  EXPECT_EQ(read_file("victim.txt"), "keep me");
  struct stat st;
  // lstat looks at the name itself. Plain stat would follow a link that was still there and report
  // the regular file behind it.
  ASSERT_EQ(lstat("psx_crash.txt", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file("psx_crash.txt"), "first\n");
  // A shorter line replaces a longer one completely.
  ASSERT_TRUE(crash_file_write("x"));
  EXPECT_EQ(read_file("psx_crash.txt"), "x\n");
}

TEST_F(FatalCpu, UnwritableFolderStillHalts) {
  // Mode 0500 lets the owner enter and list the folder but not create files in it, so the write
  // fails although the path exists.
  ASSERT_EQ(mkdir("ro", 0500), 0);
  ASSERT_EQ(chdir("ro"), 0);
  if (geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
  EXPECT_FALSE(crash_file_write("nowhere"));
  // The halt must not depend on the file: the message still reaches stderr and the exit code is
  // still 1.
  EXPECT_EXIT(crash_file_and_halt("nowhere"), ::testing::ExitedWithCode(1), "FATAL: nowhere");
}

// ---- unknown targets: quiet stops and thunks ----

TEST_F(FatalCpu, NullTargetStopsQuietly) {
  // A nonzero pc beforehand makes the 0 checked below proof that the handler stored it.
  ctx.pc = 0x1234u;
  const u64 misses = dbg_dispatch_miss_total();
  // Called directly and not through EXPECT_EXIT, because returning to the caller is part of what
  // is tested. A quiet stop neither counts as a miss nor leaves a crash text.
  dispatch_unknown_target(&ctx, 0, 0);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(dbg_dispatch_miss_total(), misses);
  EXPECT_EQ(read_file("psx_crash.txt"), "");
}

TEST_F(FatalCpu, KernelStopAddressEndsTheDispatchQuietly) {
  ctx.pc = 0x1234u;
  const u64 misses = dbg_dispatch_miss_total();
  // This address also ends with pc = 0 and no miss counted. An ordinary unknown target ends with
  // pc = 0 too, so the unchanged miss total is what tells the two apart.
  dispatch_unknown_target(&ctx, 0x80000E10u, 0xE10u);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(dbg_dispatch_miss_total(), misses);
}

// One thunk case: words at the target, registers before, expected outcome.
struct thunk_case {
  const char* name;
  // Rows with fewer than eight words are filled with zeros, and a zero word is a MIPS nop.
  u32 words[8];
  // 0 means no preset, which costs nothing because register 0 is hardwired to zero on MIPS.
  u32 reg;        // register preset to `value`
  u32 value;
  // This also decides the expected miss count: a row with 0 must add one miss, any other row none.
  u32 expect_pc;  // 0 = not emulated (unknown)
  u32 check_reg;  // register checked afterwards (0 = none)
  u32 check_val;
};

constexpr u32 kT = 0x80020000u;  // thunk address
constexpr u32 kTable = 0x80030000u;

// addiu sign-extends, so 0x80010000 + 0xFFF0 gives 0x8000FFF0, while ori zero-extends and gives
// 0x80011234. Rows that check t0 or t1 for 0 show that the scratch register isn't written back,
// whereas the addiu in a delay slot does set a0 to 5. The loop itself zeroes only t0 between rows,
// so the row expecting t1 = 0 stands before those that preset t1.
const thunk_case kThunks[] = {
    {"lui/addiu/jr", {0x3C088001u, 0x2508FFF0u, 0x01000008u, 0}, 0, 0, 0x8000FFF0u, 8, 0},
    {"lui/ori/jr", {0x3C088001u, 0x35081234u, 0x01000008u, 0}, 0, 0, 0x80011234u, 8, 0},
    {"addiu/jr/addiu", {0x24190040u, 0x03200008u, 0x24040005u}, 0, 0, 0x40u, 4, 5},
    {"addiu/jr/nop", {0x240900B0u, 0x01200008u, 0}, 0, 0, 0xB0u, 9, 0},
    {"jr t1 / nop", {0x01200008u, 0}, 9, 0x80045678u, 0x80045678u, 0, 0},
    {"j / nop", {0x08004000u, 0}, 0, 0, 0x80010000u, 0, 0},
    // The jump-table form: lui t0, 0x8003; addiu t0, t0, 0; sll t1, a0, 2;
    // addu t0, t0, t1; lw t0, 8(t0); nop; jr t0; nop. Entry a0 = 3 is read at
    // V + 12 + 8 (the load's offset counts).
    {"table with offset", {0x3C088003u, 0x25080000u, 0x00044880u, 0x01094021u, 0x8D080008u, 0,
                           0x01000008u, 0}, 4, 3, 0x80077777u, 0, 0},
    {"table, jr right after lw", {0x3C088003u, 0x25080000u, 0x00044880u, 0x01094021u,
                                  0x8D080000u, 0x01000008u, 0}, 4, 3, 0x80066666u, 0, 0},
    // Delay slots that do something: the thunk is not emulated.
    {"jr with busy slot", {0x01200008u, 0x24040001u}, 9, 0x80045678u, 0, 0, 0},
    {"j with busy slot", {0x08004000u, 0x24040001u}, 0, 0, 0, 0, 0},
    {"lui/addiu/jr busy slot", {0x3C088001u, 0x2508FFF0u, 0x01000008u, 0x24040001u}, 0, 0, 0, 0,
     0},
    {"addiu/jr/other slot", {0x24190040u, 0x03200008u, 0x00851021u}, 0, 0, 0, 0, 0},
    {"table, busy slot", {0x3C088003u, 0x25080000u, 0x00044880u, 0x01094021u, 0x8D080008u, 0,
                          0x01000008u, 0x24040001u}, 4, 3, 0, 0, 0},
    {"lui then nothing", {0x3C088001u, 0x00000000u}, 0, 0, 0, 0, 0},
    {"plain nop", {0}, 0, 0, 0, 0, 0},
};

TEST_F(FatalCpu, ThunkTable) {
  for (const thunk_case& c : kThunks) {
    reset_modules();
    // With this variable at 0 an unknown target returns with pc = 0. Otherwise the rows that
    // expect no emulation would end the test process.
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    // All eight words are rewritten for each row, so no instruction of the previous thunk remains
    // behind a shorter one. The mask turns the guest address into a RAM offset, 0x80020000 into
    // 0x20000.
    for (u32 i = 0; i < 8; ++i) guest_poke32((kT & 0x7FFFFFu) + 4 * i, c.words[i]);
    // Index a0 = 3 is scaled to 12. The row with load offset 0 reads this word, and the row with
    // offset 8 reads the one at 12 + 8 = 20. Different values show whether the offset was applied.
    guest_poke32((kTable & 0x7FFFFFu) + 12, 0x80066666u);
    guest_poke32((kTable & 0x7FFFFFu) + 20, 0x80077777u);
    if (c.reg) ctx.gpr[c.reg] = c.value;
    // This comes after the preset, so a row can't use t0 as its preset register.
    ctx.gpr[8] = 0;
    const u64 misses = dbg_dispatch_miss_total();
    dispatch_unknown_target(&ctx, kT, kT & 0x1FFFFFFFu);
    EXPECT_EQ(ctx.pc, c.expect_pc) << c.name;
    if (c.check_reg) {
      EXPECT_EQ(ctx.gpr[c.check_reg], c.check_val) << c.name;
    }
    EXPECT_EQ(dbg_dispatch_miss_total(), misses + (c.expect_pc == 0 ? 1u : 0u)) << c.name;
  }
  unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
}

// Unlike the tests around it, this one doesn't set the variable to 0, so the same call halts
// instead of returning.
TEST_F(FatalCpu, FailFastUnknownTargetWritesTheReportAndHalts) {
  ctx.gpr[31] = 0x80011110u;
  ctx.gpr[4] = 0x44u;
  ctx.gpr[5] = 0x55u;
  EXPECT_EXIT(dispatch_unknown_target(&ctx, kT, kT & 0x1FFFFFFFu), ::testing::ExitedWithCode(1),
              "FAIL-FAST unknown dispatch");
  const std::string crash = read_file("psx_crash.txt");
  // rfind with position 0 can match only at the very start, which makes this a prefix test. The
  // text after the prefix is left open.
  EXPECT_EQ(crash.rfind("FAIL-FAST unknown dispatch: addr=0x80020000 phys=0x00020000 "
                        "ra=0x80011110 a0=0x00000044 a1=0x00000055 \xE2\x80\x94 see "
                        "psx_last_run_report.json\n(recompiler discovery gap",
                        0),
            0u)
      << crash;
  // The last-run report was written (first with the fail-fast reason, then by
  // the halt with the full text).
  EXPECT_NE(read_file("psx_last_run_report.json").find("unknown"), std::string::npos);
}

TEST_F(FatalCpu, SentinelOutsideADeliveryIsAnUnknownTarget) {
  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
  // A zero word at the target decodes as a nop, so no thunk form matches there and the call falls
  // through to the unknown case.
  guest_poke32(0x48u, 0);
  const u64 misses = dbg_dispatch_miss_total();
  dispatch_unknown_target(&ctx, EXC_SENTINEL, 0x48u);
  unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
  EXPECT_EQ(ctx.pc, 0u);
  // The hit is counted twice, in the sentinel's own counter and in the general miss total.
  EXPECT_EQ(dispatch_unknown_sentinel_hits, 1u);
  EXPECT_EQ(dbg_dispatch_miss_total(), misses + 1);
}

TEST_F(FatalCpu, MisalignedTargetReportsBothFormsAndScansRam) {
  // The misaligned value is planted once and its aligned form, 0x80012342 with the low two bits
  // cleared, twice. The scans must keep the two apart and list several hits in ascending address
  // order.
  guest_poke32(0x1000u, 0x80012342u);
  guest_poke32(0x2000u, 0x80012340u);
  guest_poke32(0x2004u, 0x80012340u);
  ctx.cop0[COP0_SR] = 0x401u;
  EXPECT_EXIT(dispatch_unknown_target(&ctx, 0x80012342u, 0x12342u), ::testing::ExitedWithCode(1),
              "DISPATCH FATAL: misaligned target 0x80012342");
  const std::string r = read_file("psx_crash.txt");
  EXPECT_NE(r.find("  aligned form: 0x80012340\n  physical:     0x00012342\n"), std::string::npos);
  EXPECT_NE(r.find("  COP0_SR:      0x00000401\n"), std::string::npos);
  // Nothing was dispatched before the call, so the tail section is present but empty.
  EXPECT_NE(r.find("\n  dispatch_tail (last 0 of 0):\n"), std::string::npos);
  EXPECT_NE(r.find("\n  RAM scan for 0x80012342:\n    RAM[0x80001000] = 0x80012342\n"),
            std::string::npos);
  EXPECT_NE(r.find("\n  RAM scan for 0x80012340:\n    RAM[0x80002000] = 0x80012340\n"
                   "    RAM[0x80002004] = 0x80012340\n"),
            std::string::npos);
}

TEST_F(FatalCpu, MisalignedScanSaysNotFound) {
  // Neither value is planted here, so the scan must say so instead of printing an empty list.
  EXPECT_EXIT(dispatch_unknown_target(&ctx, 0x80012342u, 0x12342u), ::testing::ExitedWithCode(1),
              "misaligned");
  const std::string r = read_file("psx_crash.txt");
  EXPECT_NE(r.find("RAM scan for 0x80012342:\n    (not found in live PSX RAM)\n"),
            std::string::npos);
}

// ---- hot-loop sampler ----

TEST_F(FatalCpu, SamePairCountsInOneEntry) {
  // The key is the first and third argument. The second changes on each call, yet all 1000 samples
  // land in one entry, which keeps the value 0x11 it was created with.
  for (int i = 0; i < 1000; ++i) hotloop_sample(0x80010000u, 0x11u + i, 0x80020000u, 0x22u);
  u32 a, b, v, w, distinct;
  u64 count;
  hotloop_max_entry(&a, &b, &v, &w, &count, &distinct);
  EXPECT_EQ(a, 0x80010000u);
  EXPECT_EQ(b, 0x80020000u);
  EXPECT_EQ(v, 0x11u);  // from the first occurrence
  EXPECT_EQ(w, 0x22u);
  EXPECT_EQ(count, 1000u);
  EXPECT_EQ(distinct, 1u);
  EXPECT_TRUE(hotloop_first.taken);
  EXPECT_EQ(hotloop_first.a, 0x80010000u);
}

TEST_F(FatalCpu, SeventeenthPairWithTheSameHomeChargesTheHomeEntry) {
  // (a * 433) ^ (b * 567) with b = 0: a = k * 1024 * inverse keeps the home
  // at 0; a = 1024 * k does (433 * 1024 * k has no low ten bits).
  for (u32 k = 0; k < 17; ++k) hotloop_sample(1024u * (k + 1), 0, 0, 0);
  // Entries 0 to 15 take the first sixteen pairs one after the other. The seventeenth finds no
  // place within sixteen probes, so it isn't stored or counted as distinct, and entry 16 stays
  // free. Its sample raises the home entry's count from 1 to 2.
  EXPECT_EQ(hotloop_distinct, 16u);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_TRUE(hotloop_table[i].used) << i;
    EXPECT_EQ(hotloop_table[i].a, 1024u * (i + 1)) << i;
  }
  EXPECT_FALSE(hotloop_table[16].used);
  EXPECT_EQ(hotloop_table[0].count, 2u);
}

TEST_F(FatalCpu, MaxEntryOnEmptyAndOnTies) {
  // Starting from 9 shows that an empty table writes zeros to the outputs and doesn't leave them
  // alone.
  u32 a = 9, b = 9, v = 9, w = 9, distinct = 9;
  u64 count = 9;
  hotloop_max_entry(&a, &b, &v, &w, &count, &distinct);
  EXPECT_EQ(a | b | v | w | distinct, 0u);
  EXPECT_EQ(count, 0u);
  hotloop_max_entry(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);  // all skipped
  // Two pairs, two samples each: the one earlier in the table wins.
  const u32 a1 = 5, a2 = 3;  // homes (5*433)&1023 = 117 and (3*433)&1023 = 275
  for (int i = 0; i < 2; ++i) {
    // a2 is sampled first but sits later in the table, at 275 against 117. A win for a1 therefore
    // shows that position decides a tie, not the order of arrival.
    hotloop_sample(a2, 0, 0, 0);
    hotloop_sample(a1, 0, 0, 0);
  }
  hotloop_max_entry(&a, nullptr, nullptr, nullptr, &count, &distinct);
  EXPECT_EQ(a, a1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(distinct, 2u);
}

TEST_F(FatalCpu, FirstEventLatchNeedsRaOne) {
  ctx.gpr[31] = 5;
  // Everything but ra would be accepted here: the same arguments latch further down once ra is 1.
  hotloop_first_event(&ctx, 2, 3, 4);
  EXPECT_FALSE(hotloop_event.taken);
  ctx.gpr[31] = 1;
  hotloop_first_event(&ctx, 1, 3, 4);  // a = 1 is refused
  EXPECT_FALSE(hotloop_event.taken);
  ctx.gpr[29] = 0x801FFE00u;
  hotloop_first_event(&ctx, 2, 3, 4);
  ASSERT_TRUE(hotloop_event.taken);
  EXPECT_EQ(hotloop_event.sp, 0x801FFE00u);
  // ra is still 1 and a is valid, so only the latch already being taken can refuse this event.
  hotloop_first_event(&ctx, 7, 7, 7);  // closed
  EXPECT_EQ(hotloop_event.a, 2u);
}

}  // namespace
