// Guest programs run in the interpreter: the harness loads a PS-X EXE into
// RAM (its pages marked dirty, so that the slow path interprets them),
// prepares cpu_state, runs sched_run over a BIOS backend whose dispatch
// table is empty until the program returns to pc 0, and compares the RAM
// mailbox with results computed here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bios_fixture.h"
#include "config/psx_exe.h"
#include "core/dispatch_slow.h"
#include "core/interp.h"
#include "core/sched.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_gpu_services.h"

namespace {

constexpr u32 kMailbox = 0x1F0000u;
constexpr u32 kStackTop = 0x801FFF00u;

const bios_dispatch_entry k_no_rows[1] = {};
const bios_backend k_empty_backend = {&bios_builtin_info, bios_dispatch, bios_dispatch_until,
                                      nullptr, 0, nullptr, 0};

class GuestRun : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    dispatch_slow_test_reset();
    sched_test_reset();
    core_set_geometry_port(ws_core_port());  // the engine answers the sites, as at start-up
    bios_dispatch_set_table(k_no_rows, 0);
    ASSERT_EQ(bios_backend_select(&k_empty_backend), 1);
  }
  // Loads <name>.exe and runs it to pc 0; false with a message on failure.
  bool run(const char* name, std::string& error) {
    const std::string path = std::string(TW_GUEST_PROGRAM_DIR) + "/run_" + name + ".exe";
    std::optional<psx_exe> exe = psx_exe_load(path, error);
    if (!exe) return false;
    const u32 pc0 = psx_exe_word(exe->header.data(), 0x10);
    const u32 t_addr = psx_exe_word(exe->header.data(), 0x18);
    const u32 off = t_addr & 0x1FFFFFu;
    if (off + exe->payload.size() > kMailbox) {
      error = "program too large";
      return false;
    }
    std::memcpy(bus_ram + off, exe->payload.data(), exe->payload.size());
    bus_mark_dirty(off, static_cast<u32>(exe->payload.size()));
    ctx.pc = pc0;
    ctx.gpr[29] = kStackTop;
    ctx.gpr[31] = 0;
    const u64 before = exec_dispatch_count;
    sched_run(&ctx);
    if (exec_dispatch_count - before < 20) {
      error = "the program was not interpreted";
      return false;
    }
    if (ctx.pc != 0) {
      error = "run ended with pc != 0";
      return false;
    }
    return true;
  }
  u32 mb(u32 i) const { return guest_peek_ram32(kMailbox + 4 * i); }
  // Compares mailbox words 1..n with expect (word 0 must be n).
  void expect_mailbox(const std::vector<u32>& expect) {
    ASSERT_EQ(mb(0), expect.size());
    for (u32 i = 0; i < expect.size(); ++i) ASSERT_EQ(mb(1 + i), expect[i]) << "mailbox word " << 1 + i;
  }
};

// ---- host models of the programs ----

void div_s(std::vector<u32>& o, i32 a, i32 b) {
  u32 lo, hi;
  if (b == 0) {
    lo = a >= 0 ? 0xFFFFFFFFu : 1u;
    hi = static_cast<u32>(a);
  } else if (static_cast<u32>(a) == 0x80000000u && b == -1) {
    lo = 0x80000000u;
    hi = 0;
  } else {
    lo = static_cast<u32>(a / b);
    hi = static_cast<u32>(a % b);
  }
  o.push_back(lo);
  o.push_back(hi);
}
void div_u(std::vector<u32>& o, u32 a, u32 b) {
  o.push_back(b == 0 ? 0xFFFFFFFFu : a / b);
  o.push_back(b == 0 ? a : a % b);
}

std::vector<u32> arith_expected() {
  const i32 in[6] = {7, -3, 0x7FFFFFFF, static_cast<i32>(0x80000000u), 123456789, -1};
  std::vector<u32> o;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const i32 a = in[i], b = in[j];
      const u32 ua = static_cast<u32>(a), ub = static_cast<u32>(b);
      o.push_back(ua + ub);
      o.push_back(ua - ub);
      o.push_back(ua * ub);
      o.push_back(ua << (ub & 31));
      o.push_back(ua >> (ub & 31));
      o.push_back(static_cast<u32>(a >> (ub & 31)));
      o.push_back(a < b);
      o.push_back(ua < ub);
      o.push_back(ua ^ ub);
      o.push_back(~(ua | ub));
      const i64 p = static_cast<i64>(a) * b;
      o.push_back(static_cast<u32>(p));
      o.push_back(static_cast<u32>(static_cast<u64>(p) >> 32));
      o.push_back(static_cast<u32>((static_cast<u64>(ua) * ub) >> 32));
      div_s(o, a, b);
      div_u(o, ua, ub);
    }
    div_s(o, in[i], 0);
    div_u(o, static_cast<u32>(in[i]), 0);
  }
  div_s(o, static_cast<i32>(0x80000000u), -1);
  return o;
}

std::vector<u32> memops_expected() {
  const u8 buf[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                      0x99, 0xAA, 0xBB, 0xCC, 0x80, 0xFF, 0x7F, 0x01};
  auto word_at = [&](u32 off) {
    u32 w;
    std::memcpy(&w, buf + off, 4);
    return w;
  };
  auto lwl = [&](u32 reg, u32 addr) {
    const u32 w = word_at(addr & ~3u);
    switch (addr & 3u) {
      case 0: return (reg & 0x00FFFFFFu) | (w << 24);
      case 1: return (reg & 0x0000FFFFu) | (w << 16);
      case 2: return (reg & 0x000000FFu) | (w << 8);
      default: return w;
    }
  };
  auto lwr = [&](u32 reg, u32 addr) {
    const u32 w = word_at(addr & ~3u);
    switch (addr & 3u) {
      case 0: return w;
      case 1: return (reg & 0xFF000000u) | (w >> 8);
      case 2: return (reg & 0xFFFF0000u) | (w >> 16);
      default: return (reg & 0xFFFFFF00u) | (w >> 24);
    }
  };
  std::vector<u32> o;
  for (u32 a = 0; a < 4; ++a) {
    const u32 addr = 4 + a;
    o.push_back(lwl(0xAABBCCDDu, addr));
    o.push_back(lwr(0xAABBCCDDu, addr));
    u32 u = 0;
    std::memcpy(&u, buf + addr, 4);  // lwl +3 / lwr +0: the unaligned word
    o.push_back(u);
  }
  for (u32 a = 0; a < 4; ++a) {
    const u32 m = 0x11223344u, v = 0xA1B2C3D4u;
    const u32 swl[4] = {(m & 0xFFFFFF00u) | (v >> 24), (m & 0xFFFF0000u) | (v >> 16),
                        (m & 0xFF000000u) | (v >> 8), v};
    const u32 swr[4] = {v, (m & 0xFFu) | (v << 8), (m & 0xFFFFu) | (v << 16), (m & 0xFFFFFFu) | (v << 24)};
    o.push_back(swl[a]);
    o.push_back(swr[a]);
  }
  o.push_back(static_cast<u32>(static_cast<i32>(static_cast<i8>(buf[12]))));
  o.push_back(buf[12]);
  o.push_back(static_cast<u32>(static_cast<i32>(static_cast<i8>(buf[14]))));
  o.push_back(static_cast<u32>(static_cast<i32>(static_cast<i16>(buf[12] | (buf[13] << 8)))));
  o.push_back(static_cast<u32>(buf[12] | (buf[13] << 8)));
  o.push_back(static_cast<u32>(static_cast<i32>(static_cast<i16>(buf[10] | (buf[11] << 8)))));
  o.push_back(static_cast<u32>(buf[14] | (buf[15] << 8)));
  return o;
}

u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
u32 ack(u32 m, u32 n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

std::vector<u32> calls_expected() {
  std::vector<u32> o;
  auto put64 = [&](u64 v) {
    o.push_back(static_cast<u32>(v));
    o.push_back(static_cast<u32>(v >> 32));
  };
  o.push_back(fib(20));
  o.push_back(ack(2, 3));
  u32 acc = 1;
  for (u32 i = 0; i < 40; ++i) {
    const u32 b = i + 1;
    switch (i & 3) {
      case 0: acc = acc + b; break;
      case 1: acc = acc * b; break;
      case 2: acc = acc ^ b; break;
      default: acc = fib((acc ^ b) & 15); break;
    }
  }
  o.push_back(acc);
  const u64 big[4] = {0x123456789ABCDEF0ull, 0xFFFFFFFFFFFFFFFFull, 0x0000000100000003ull,
                      0x8000000000000000ull};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const u64 a = big[i], b = big[j] | 1;
      put64(a * b);
      put64(a / b);
      put64(a % b);
    }
    put64(big[i] << (i * 13 + 5));
    put64(big[i] >> (i * 11 + 7));
    put64(static_cast<u64>(static_cast<i64>(big[i]) >> (i * 9 + 3)));
  }
  const i64 sbig[3] = {-1000000000000ll, 7ll, -3ll};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      put64(static_cast<u64>(sbig[i] / sbig[j]));
      put64(static_cast<u64>(sbig[i] % sbig[j]));
    }
  }
  return o;
}

TEST_F(GuestRun, IntegerArithmeticShiftsMultiplyDivide) {
  std::string error;
  ASSERT_TRUE(run("arith", error)) << error;
  expect_mailbox(arith_expected());
}

TEST_F(GuestRun, UnalignedAccessAndSignExtension) {
  std::string error;
  ASSERT_TRUE(run("memops", error)) << error;
  expect_mailbox(memops_expected());
}

TEST_F(GuestRun, LoadDelayInLowRamOnly) {
  std::string error;
  ASSERT_TRUE(run("lowdelay", error)) << error;
  expect_mailbox({0x55u, 0xCAFEF00Du, 0xCAFEF00Du, 0xCAFEF00Du});
}

TEST_F(GuestRun, RecursionFunctionPointersAnd64BitHelpers) {
  std::string error;
  ASSERT_TRUE(run("calls", error)) << error;
  expect_mailbox(calls_expected());
}

TEST_F(GuestRun, ExceptionThroughARamHandlerAndSyscall) {
  ctx.cop0[COP0_SR] = 0x00000001u;  // IEc on, BEV off: the RAM vector
  std::string error;
  ASSERT_TRUE(run("exception", error)) << error;
  ASSERT_EQ(mb(0), 5u);
  EXPECT_EQ(mb(1), 0x5A5A5A5Au);  // the faulting load did not write
  const u32 fault_pc = mb(2), bad = mb(3), syscall_pc = mb(5);
  EXPECT_EQ(mb(4), 1u);           // enter critical section: old IEc
  ASSERT_EQ(guest_peek_ram32(kMailbox + 0x4C), 2u);  // two exceptions taken
  // First: address error on load (code 4).
  EXPECT_EQ((guest_peek_ram32(kMailbox + 0x50) >> 2) & 31, 4u);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 0x54), bad);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 0x58), fault_pc);
  // Second: syscall (code 8) at the SYSCALL.
  EXPECT_EQ((guest_peek_ram32(kMailbox + 0x60) >> 2) & 31, 8u);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 0x68), syscall_pc);
}

// A syscall exception's handler returns after the SYSCALL, and the next
// instruction faults at once: the syscall and the address error are each
// taken once, and the code after them runs once.
TEST_F(GuestRun, ExceptionRightAfterASyscallHandlerIsTakenOnce) {
  ctx.cop0[COP0_SR] = 0x00000001u;  // IEc on, BEV off: the RAM vector
  std::string error;
  ASSERT_TRUE(run("syscall_resume", error)) << error;
  ASSERT_EQ(mb(0), 4u);
  EXPECT_EQ(mb(1), 1u) << "the code after the SYSCALL ran more than once";
  EXPECT_EQ(mb(2), 0xC0DEu);  // the faulting load did not write
  ASSERT_EQ(guest_peek_ram32(kMailbox + 0x4C), 2u) << "exceptions taken";
  EXPECT_EQ((guest_peek_ram32(kMailbox + 0x50) >> 2) & 31, 8u);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 0x58), mb(3));
  EXPECT_EQ((guest_peek_ram32(kMailbox + 0x60) >> 2) & 31, 4u);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 0x68), mb(4));
}

// A COP0 word that names no operation (rs 31, function 0) runs as nothing
// in kernel mode, as on the console: no exception, the code after it goes
// on; a jump into the scratchpad raises the bus error of the instruction
// fetch (code 6, EPC the scratchpad address), the one exception taken.
TEST_F(GuestRun, Cop0WordOfNoOperationRunsAndScratchpadFetchRaisesABusError) {
  ctx.cop0[COP0_SR] = 0x00000001u;  // IEc on, BEV off: the RAM vector
  std::string error;
  ASSERT_TRUE(run("fetch_faults", error)) << error;
  ASSERT_EQ(mb(0), 3u);
  ASSERT_EQ(guest_peek_ram32(kMailbox + 0x4C), 1u);  // one exception taken
  EXPECT_EQ(guest_peek_ram32(mb(1)), 0x43E00000u);   // the word the program ran
  EXPECT_EQ(mb(2), 0x600Du);
  EXPECT_EQ((guest_peek_ram32(kMailbox + 0x50) >> 2) & 31, 6u);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 0x58), 0x1F800000u);
  EXPECT_EQ(mb(3), 0x5C7Au);
}

TEST_F(GuestRun, GteTransfersAndCommandsThroughCop2) {
  std::string error;
  ASSERT_TRUE(run("gte", error)) << error;
  ASSERT_EQ(mb(0), 14u);
  const u32 expect[13] = {
      0xF80u, 0xF80u, 0xF80u, 0x7FFFu,  // MTC2 0x7FFF to IRGB: IR1-IR3, ORGB
      32u, 32u, 1u,                     // LZCR of 0, -1, 0x80000000
      0x1000u,                          // CTC2 FLAG 0x1FFF
      0x3FFF0u, 0x81000000u,            // SQR sf of 0x7FFF: MAC1, FLAG
      0u, 0x80040000u,                  // AVSZ3 with a negative ZSF3: OTZ, FLAG
      0u};                              // RTPS with SZ3 0: SZ3
  for (u32 i = 0; i < 13; ++i) EXPECT_EQ(mb(1 + i), expect[i]) << "mailbox word " << 1 + i;
  // ... and H 1: the divide overflows.
  EXPECT_EQ(mb(14) & 0x80020000u, 0x80020000u);
}

// The interpreted cull sites of the widescreen program: with widescreen off
// the game's own compares; with the SLTI listed as an slti site and the BLTZ
// as a bltz site under a 16:9 squash (cull margin 53), x < 320 + 53 and
// x < -53.
TEST_F(GuestRun, WidescreenCullSitesWidenOnlyWhenListed) {
  const i32 xs[8] = {330, 372, 373, -1, -53, -54, 0, 319};
  auto expect_results = [&](i32 margin) {
    ASSERT_EQ(mb(0), 2u + 16u);
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(xs[i]);
      EXPECT_EQ(mb(3 + 2 * i), xs[i] < 320 + margin ? 1u : 0u) << "slti";
      EXPECT_EQ(mb(4 + 2 * i), xs[i] < -margin ? 0u : 1u) << "bltz not taken";
    }
  };
  std::string error;
  ws_engine_reset();
  ASSERT_TRUE(run("widescreen", error)) << error;
  expect_results(0);
  const u32 slti = mb(1), bltz = mb(2);
  ASSERT_NE(slti, 0u);
  ASSERT_EQ(bltz, slti + 8);

  SetUp();
  ws_engine_reset();
  ws_set_full_2d(1);
  ws_configure(16, 9, 0, 0, 1);
  ws_set_bias_slti_range_sites(nullptr, 0, &slti, 1, nullptr, 0);
  ws_set_branch_sites(&bltz, 1, nullptr, 0, nullptr, 0);
  ASSERT_EQ(ws_cull_margin(), 53);
  ASSERT_TRUE(run("widescreen", error)) << error;
  expect_results(53);

  // The same lists with widescreen off: the game's own results again.
  SetUp();
  ws_configure(16, 9, 0, 0, 0);
  ASSERT_EQ(ws_interp_sites_live, 1);
  ASSERT_TRUE(run("widescreen", error)) << error;
  expect_results(0);
  ws_engine_reset();
}

TEST_F(GuestRun, MissingProgramIsAClearError) {
  std::string error;
  EXPECT_FALSE(run("no_such_program", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
