// The interpreter's decode cache and its threaded run: guest routines run
// through the dispatch slow path once with the cache and once with every
// instruction through the per-instruction step must leave the same
// registers, memory, cycle count, instruction count, absorb counters and
// I-cache tags. Code overwritten after it ran (a guest store, an ordering
// table DMA) runs in its new form; stores the isolated cache takes leave
// the code as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bios_fixture.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/interp_decode.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/dma.h"
#include "devices/irq.h"

namespace {

u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
u32 regimm(u32 rt, u32 rs, u32 off) { return (1u << 26) | (rs << 21) | (rt << 16) | (off & 0xFFFFu); }
u32 mtc0(u32 rt, u32 rd) { return 0x40800000u | (rt << 16) | (rd << 11); }
constexpr u32 kJrRa = 0x03E00008u;
constexpr u32 kNop = 0;

constexpr u32 kCode = 0x80100000u;  // interpreted: above the game's text
constexpr u32 kData = 0x80110000u;  // the routines' data buffer
constexpr u32 kDataBytes = 0x400;

// A device in the serial port's slot with an event every 37 cycles: the
// cycle counter at each of its steps shows when the schedule ran.
std::vector<u64> g_event_log;
u64 g_event_next = 0;
void pulse_step(u32) {
  g_event_log.push_back(clock_cycles);
  while (g_event_next <= clock_cycles) g_event_next += 37;
}
u32 pulse_query(u32) {
  return static_cast<u32>(g_event_next > clock_cycles ? g_event_next - clock_cycles : 0);
}

// Everything a run leaves that the guest or the timing model can see.
struct snapshot {
  u32 gpr[32];
  u32 hi, lo;
  u64 cycles;
  u64 insns;
  u8 absorb[33];
  u8 absorb_which, ld_which, read_fudge;
  std::vector<u8> data;
  std::vector<u32> tags;
  std::vector<u64> events;  // cycle counter at each step of the pulse device
  u64 misses;
};

void expect_same(const snapshot& a, const snapshot& b, const char* what) {
  for (int i = 0; i < 32; ++i) EXPECT_EQ(a.gpr[i], b.gpr[i]) << what << " r" << i;
  EXPECT_EQ(a.hi, b.hi) << what;
  EXPECT_EQ(a.lo, b.lo) << what;
  EXPECT_EQ(a.cycles, b.cycles) << what;
  EXPECT_EQ(a.insns, b.insns) << what;
  EXPECT_EQ(0, std::memcmp(a.absorb, b.absorb, sizeof a.absorb)) << what;
  EXPECT_EQ(a.absorb_which, b.absorb_which) << what;
  EXPECT_EQ(a.ld_which, b.ld_which) << what;
  EXPECT_EQ(a.read_fudge, b.read_fudge) << what;
  EXPECT_TRUE(a.data == b.data) << what << ": the data buffer differs";
  EXPECT_TRUE(a.tags == b.tags) << what << ": the I-cache tags differ";
  EXPECT_TRUE(a.events == b.events) << what << ": the schedule ran at other cycles";
}

class InterpDecode : public ::testing::Test {
 public:
  cpu_state ctx{};
  void TearDown() override {
    interp_threaded_enabled = 1;
    sched_reset_devices();
  }
  // Every module back to its start state, the devices installed (their
  // events fall inside the runs), the DMA channels enabled.
  void reset() {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    dispatch_slow_test_reset();
    dma_reset();
    // The VBlank pacing is the VBlank module's own: without its reset the
    // accumulator a run leaves moves the next run's VBlank events.
    vblank_reset();
    devices_install();
    cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
    bus_io_write32(0x1F8010F0u, 0x0FEDCBA9u);
    bus_set_status_reg_ptr(&ctx.cop0[COP0_SR]);
    icache_reset();
    g_event_log.clear();
    g_event_next = clock_cycles + 37;
    sched_set_device(SCHED_DEV_SIO, {pulse_step, pulse_query});
    sched_recompute_deadline();
  }
  // Places the routine, runs it to its JR ra through the slow path and
  // returns what it left. regs: initial r1..r31 values (r0 ignored).
  snapshot run(const std::vector<u32>& code, const u32* regs, bool threaded) {
    return run_at(kCode, code, regs, threaded, 0);
  }
  // The same with the routine at `at`, the slow path's return address
  // return_pc (where its runs stop) and exec_nesting_depth set to nesting
  // during the run (as inside a translated function, where the cycles of
  // each charge collect in the pending count).
  snapshot run_at(u32 at, const std::vector<u32>& code, const u32* regs, bool threaded,
                  u32 return_pc, i32 nesting = 0) {
    reset();
    interp_threaded_enabled = threaded ? 1 : 0;
    for (size_t i = 0; i < code.size(); ++i) guest_poke32((at & 0x1FFFFFFFu) + 4 * i, code[i]);
    for (u32 i = 0; i < kDataBytes; i += 4) guest_poke32((kData & 0x1FFFFFFFu) + i, 0x9E3779B9u * (i + 1));
    std::memcpy(ctx.gpr, regs, sizeof ctx.gpr);
    ctx.gpr[0] = 0;
    ctx.gpr[31] = 0;
    const u64 insn0 = exec_dispatch_count;
    const u64 miss0 = interp_decode_misses;
    const i32 saved_nesting = exec_nesting_depth;
    exec_nesting_depth = nesting;
    u32 pc = at;
    for (int steps = 0; pc != 0 && pc != return_pc && steps < 100000; ++steps) {
      if (dispatch_slow_path(&ctx, pc, return_pc) == 0) {
        ADD_FAILURE() << "the slow path declined pc " << std::hex << pc;
        break;
      }
      pc = ctx.pc;
    }
    if (nesting != 0) clock_flush_pending();  // what the function's return would commit
    exec_nesting_depth = saved_nesting;
    EXPECT_EQ(pc, return_pc) << "the routine did not return";
    snapshot s{};
    std::memcpy(s.gpr, ctx.gpr, sizeof s.gpr);
    s.hi = ctx.hi;
    s.lo = ctx.lo;
    s.cycles = clock_now();
    s.insns = exec_dispatch_count - insn0;
    std::memcpy(s.absorb, ctx.absorb, sizeof s.absorb);
    s.absorb_which = ctx.absorb_which;
    s.ld_which = ctx.ld_which;
    s.read_fudge = ctx.read_fudge;
    s.data.assign(bus_ram + (kData & 0x1FFFFFFFu), bus_ram + (kData & 0x1FFFFFFFu) + kDataBytes);
    s.tags.assign(icache_tags, icache_tags + ICACHE_WORDS);
    s.events = g_event_log;
    s.misses = interp_decode_misses - miss0;
    return s;
  }
};

// Register 26 holds the data buffer, 27 the loop counter; the others are
// the random instructions' operands.
u32 any_reg(std::mt19937& rng) { return 1 + rng() % 25; }

// One random instruction of the kinds the threaded run handles or leaves
// to the per-instruction step (loads and stores on the data buffer).
u32 random_insn(std::mt19937& rng) {
  const u32 s = any_reg(rng), t = any_reg(rng), d = any_reg(rng), imm = rng();
  const u32 off = (rng() % (kDataBytes / 4)) * 4;
  switch (rng() % 26) {
    case 0: return r_type(0x00, 0, t, d, imm & 31);
    case 1: return r_type(0x02, 0, t, d, imm & 31);
    case 2: return r_type(0x03, 0, t, d, imm & 31);
    case 3: return r_type(0x04 + 2 * (rng() % 2), s, t, d);
    case 4: return r_type(0x07, s, t, d);
    case 5: return r_type(0x20 + rng() % 8, s, t, d);
    case 6: return r_type(0x2A + rng() % 2, s, t, d);
    case 7: return i_type(0x08 + rng() % 7, s, t, imm);
    case 8: return i_type(0x0F, 0, t, imm);
    case 9: case 10: return i_type(0x23, 26, t, off);              // LW
    case 11: return i_type(0x2B, 26, t, off);                     // SW
    case 12: return i_type(0x29, 26, t, off + 2 * (rng() % 2));   // SH
    case 13: return i_type(0x28, 26, t, off + rng() % 4);         // SB
    case 14: return i_type(0x20 + 4 * (rng() % 2), 26, t, off + rng() % 4);  // LB, LBU
    case 15: return i_type(0x21 + 4 * (rng() % 2), 26, t, off + 2 * (rng() % 2));  // LH, LHU
    case 16: return r_type(0x18 + rng() % 2, s, t, 0);           // MULT, MULTU
    case 17: return r_type(0x10 + 2 * (rng() % 2), 0, 0, d);     // MFHI, MFLO
    case 18: return r_type(0x11 + 2 * (rng() % 2), s, 0, 0);     // MTHI, MTLO
    case 19: return i_type(0x22 + 4 * (rng() % 2), 26, t, off + rng() % 4);  // LWL, LWR
    case 20: return r_type(0x01, s, t, d);                       // a funct outside the table
    default: return r_type(0x21, s, t, d);
  }
}

// A routine of random blocks with forward branches, a loop around them and
// a JR ra at the end.
std::vector<u32> random_routine(std::mt19937& rng, u32 loops) {
  std::vector<u32> c;
  c.push_back(i_type(0x0F, 0, 26, kData >> 16));
  c.push_back(i_type(0x09, 0, 27, loops));
  const size_t top = c.size();
  for (int block = 0; block < 12; ++block) {
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) c.push_back(random_insn(rng));
    const u32 skip = rng() % 3;  // instructions jumped over when taken
    const u32 s = any_reg(rng), t = any_reg(rng);
    switch (rng() % 7) {
      case 0: c.push_back(i_type(0x04, s, t, 1 + skip)); break;
      case 1: c.push_back(i_type(0x05, s, t, 1 + skip)); break;
      case 2: c.push_back(i_type(0x06, s, 0, 1 + skip)); break;
      case 3: c.push_back(i_type(0x07, s, 0, 1 + skip)); break;
      case 4: c.push_back(regimm(rng() % 2, s, 1 + skip)); break;
      case 5: c.push_back((2u << 26) | (((kCode & 0x0FFFFFFFu) >> 2) + static_cast<u32>(c.size()) + 2 + skip)); break;
      default: c.push_back(i_type(0x04, 0, 0, 1 + skip)); break;  // always taken
    }
    c.push_back(random_insn(rng));  // the delay slot
    for (u32 i = 0; i < skip; ++i) c.push_back(random_insn(rng));
  }
  c.push_back(i_type(0x09, 27, 27, 0xFFFF));
  c.push_back(i_type(0x05, 27, 0, static_cast<u32>(static_cast<i32>(top) - static_cast<i32>(c.size()) - 1)));
  c.push_back(kNop);
  c.push_back(kJrRa);
  c.push_back(kNop);
  return c;
}

// The end of the invalidation routines: t0 counts the passes down, back to
// the word at index top while it is nonzero, then JR ra.
void append_pass_loop(std::vector<u32>& c, size_t at, u32 top) {
  c.resize(std::max(c.size(), at + 5), kNop);
  c[at] = i_type(0x09, 8, 8, 0xFFFF);  // addiu t0, t0, -1
  c[at + 1] = i_type(0x05, 8, 0, static_cast<u32>(static_cast<i32>(top) - static_cast<i32>(at) - 2));
  c[at + 2] = kNop;
  c[at + 3] = kJrRa;
  c[at + 4] = kNop;
}

// Rounds of random routines, each run threaded and stepwise, with
// exec_nesting_depth = nesting during the runs.
void agree_on_random_routines(InterpDecode* t, u32 seed, int rounds, u32 loops, i32 nesting) {
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    const std::vector<u32> code = random_routine(rng, loops + rng() % loops);
    u32 regs[32];
    for (u32& r : regs) r = rng();
    const snapshot threaded = t->run_at(kCode, code, regs, true, 0, nesting);
    const snapshot stepwise = t->run_at(kCode, code, regs, false, 0, nesting);
    expect_same(threaded, stepwise, "random routine");
    EXPECT_GT(threaded.misses, 0u) << "the threaded run never used the cache";
    EXPECT_EQ(stepwise.misses, 0u);
    EXPECT_GT(threaded.events.size(), 10u) << "the schedule never ran inside the routine";
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

TEST_F(InterpDecode, ThreadedAndStepwiseRunsAgreeOnRandomRoutines) {
  agree_on_random_routines(this, 20261227, 40, 50, 0);
}

// Inside a translated function every charge only collects in the pending
// count: the threaded run's loads must leave the same count and commits.
TEST_F(InterpDecode, ThreadedAndStepwiseRunsAgreeInsideTranslatedFunctions) {
  agree_on_random_routines(this, 20261228, 12, 20, 1);
}

// Straight-line code across a page end and up to the slow path's return
// address: each run stops where the per-instruction loop stops, on both
// sides of the page end, with the same counts and cycles.
TEST_F(InterpDecode, StraightRunsStopAtPageEndsAndTheReturnAddress) {
  constexpr u32 kAt = kCode + 0xF80;  // 32 words before the page end
  std::mt19937 rng(7);
  std::vector<u32> c;
  c.push_back(i_type(0x0F, 0, 26, kData >> 16));  // lui k0, data
  for (int i = 0; i < 60; ++i) c.push_back(i % 5 == 4 ? i_type(0x23, 26, any_reg(rng), 4 * i) : random_insn(rng));
  c.push_back(kJrRa);
  c.push_back(kNop);
  const u32 ends[] = {kAt + 4 * 20, kAt + 0x7C, kAt + 0x80, kAt + 0x84, kAt + 4 * 50, 0};
  for (const u32 ret : ends) {
    u32 regs[32];
    for (u32& r : regs) r = rng();
    const snapshot threaded = run_at(kAt, c, regs, true, ret);
    const snapshot stepwise = run_at(kAt, c, regs, false, ret);
    expect_same(threaded, stepwise, "straight run");
    EXPECT_GT(threaded.insns, 0u);
    if (ret != 0) {
      EXPECT_EQ(threaded.insns, (ret - kAt) / 4) << "stopped elsewhere than at 0x" << std::hex << ret;
    }
  }
}

// A store over an instruction the run already executed: the second pass
// runs the stored word.
TEST_F(InterpDecode, GuestStoreOverCodeAlreadyRunIsSeen) {
  const u32 patched = i_type(0x09, 2, 2, 16);  // addiu v0, v0, 16
  std::vector<u32> c = {
      i_type(0x09, 0, 2, 0),                        // addiu v0, zero, 0
      i_type(0x09, 0, 8, 2),                        // addiu t0, zero, 2
      i_type(0x0F, 0, 9, kCode >> 16),              // lui   t1, code
      i_type(0x0F, 0, 10, patched >> 16),           // lui   t2, hi(patched)
      i_type(0x0D, 10, 10, patched & 0xFFFFu),      // ori   t2, t2, lo(patched)
      i_type(0x09, 2, 2, 1),                        // 5: addiu v0, v0, 1 (patched)
      i_type(0x2B, 9, 10, 5 * 4),                   // sw    t2, 20(t1)
  };
  append_pass_loop(c, c.size(), 5);
  const u32 regs[32] = {};
  const snapshot threaded = run(c, regs, true);
  EXPECT_EQ(threaded.gpr[2], 1u + 16u);
  EXPECT_EQ(guest_peek_ram32((kCode & 0x1FFFFFFFu) + 20), patched);
  const snapshot stepwise = run(c, regs, false);
  expect_same(threaded, stepwise, "guest store");
}

// An ordering-table DMA over code the run executed: the channel writes
// 0x00FFFFFF (a funct outside the table: no operation) at the lowest word
// and the address of the word below into the one above, here 0x00101020 =
// ADD v0, zero, s0, so the second pass leaves v0 = s0 + 1.
TEST_F(InterpDecode, DmaOverCodeAlreadyRunIsSeen) {
  constexpr u32 kTable = 0x80101020u;  // the two words the DMA writes
  std::vector<u32> c(0x1100 / 4, kNop);
  const u32 at = (kTable - kCode) / 4;
  auto put = [&](u32& k, u32 w) { c[k++] = w; };
  u32 k = 0;
  put(k, i_type(0x09, 0, 2, 0));                        // addiu v0, zero, 0
  put(k, i_type(0x09, 0, 8, 2));                        // addiu t0, zero, 2
  put(k, i_type(0x0F, 0, 9, 0x1F80));                   // lui   t1, 0x1F80
  put(k, i_type(0x0F, 0, 10, (kTable + 4) >> 16));      // lui   t2, hi(table + 4)
  put(k, i_type(0x0D, 10, 10, (kTable + 4) & 0xFFFFu)); // ori   t2, t2, lo(table + 4)
  put(k, i_type(0x09, 0, 11, 2));                       // addiu t3, zero, 2
  put(k, i_type(0x0F, 0, 12, 0x1100));                  // lui   t4, 0x1100
  put(k, i_type(0x0D, 12, 12, 0x0002));                 // ori   t4, t4, 2
  put(k, (2u << 26) | ((kTable & 0x0FFFFFFFu) >> 2));   // j     table
  put(k, kNop);
  u32 p = at;
  put(p, i_type(0x09, 2, 2, 1));                        // table: addiu v0, v0, 1
  put(p, i_type(0x09, 2, 2, 1));                        //        addiu v0, v0, 1
  put(p, i_type(0x09, 2, 2, 1));                        //        addiu v0, v0, 1
  put(p, i_type(0x2B, 9, 10, 0x10E0));                  // sw    t2, MADR6(t1)
  put(p, i_type(0x2B, 9, 11, 0x10E4));                  // sw    t3, BCR6(t1)
  put(p, i_type(0x2B, 9, 12, 0x10E8));                  // sw    t4, CHCR6(t1)
  append_pass_loop(c, p, at);
  u32 regs[32] = {};
  regs[16] = 0x1234u;
  const snapshot threaded = run(c, regs, true);
  EXPECT_EQ(guest_peek_ram32(kTable & 0x1FFFFFFFu), 0x00FFFFFFu);
  EXPECT_EQ(guest_peek_ram32((kTable & 0x1FFFFFFFu) + 4), 0x00101020u);
  EXPECT_EQ(guest_peek_ram32((kTable & 0x1FFFFFFFu) + 8), c[at + 2]);
  EXPECT_EQ(threaded.gpr[2], 0x1235u);
  const snapshot stepwise = run(c, regs, false);
  expect_same(threaded, stepwise, "ordering-table DMA");
}

// The cache flush's isolated stores: zeros stored over the routine's own
// code while SR isolates the cache reach the I-cache, not RAM, so the code
// runs unchanged on the second pass.
TEST_F(InterpDecode, IsolatedCacheStoresLeaveCodeAsItWas) {
  std::vector<u32> c = {
      i_type(0x09, 0, 2, 0),                    // addiu v0, zero, 0
      i_type(0x09, 0, 8, 2),                    // addiu t0, zero, 2
      i_type(0x0F, 0, 9, kCode >> 16),          // lui   t1, code
      i_type(0x0F, 0, 10, 1),                   // lui   t2, 1 (SR.IsC)
      i_type(0x09, 2, 2, 5),                    // 4: addiu v0, v0, 5
      mtc0(10, COP0_SR),                        // mtc0  t2, SR
      i_type(0x2B, 9, 0, 4 * 4),                // sw    zero, 16(t1)
      i_type(0x2B, 9, 0, 5 * 4),                // sw    zero, 20(t1)
      mtc0(0, COP0_SR),                         // mtc0  zero, SR
  };
  append_pass_loop(c, c.size(), 4);
  const u32 regs[32] = {};
  const snapshot threaded = run(c, regs, true);
  EXPECT_EQ(threaded.gpr[2], 10u);
  EXPECT_EQ(guest_peek_ram32((kCode & 0x1FFFFFFFu) + 16), c[4]);
  const snapshot stepwise = run(c, regs, false);
  expect_same(threaded, stepwise, "isolated stores");
}

// A record never written is the decode of word 0, and a record compared
// against another word is decoded again.
TEST_F(InterpDecode, RecordsFollowTheWordInRam) {
  const u32 index = (0x00123450u & bus_ram_mask) >> 2;
  interp_decoded_table[index] = {};
  const interp_decoded zero = interp_decoded_get(index, 0);
  EXPECT_EQ(zero.kind, IK_SLL);
  const u64 misses = interp_decode_misses;
  const u32 addu = r_type(0x21, 3, 4, 5);
  const interp_decoded d = interp_decoded_get(index, addu);
  EXPECT_EQ(interp_decode_misses, misses + 1);
  EXPECT_EQ(d.word, addu);
  EXPECT_EQ(d.kind, IK_ADDU);
  EXPECT_EQ(d.rs, 3);
  EXPECT_EQ(d.rt, 4);
  EXPECT_EQ(d.rd, 5);
  (void)interp_decoded_get(index, addu);
  EXPECT_EQ(interp_decode_misses, misses + 1) << "a hit decodes nothing";
  const interp_decoded lw = interp_decoded_get(index, i_type(0x23, 26, 7, 8));
  EXPECT_EQ(lw.kind, IK_LW);
  EXPECT_EQ(interp_decode_kind(mtc0(1, 12)), IK_OTHER);
  EXPECT_EQ(interp_decode_kind(regimm(0x10, 1, 4)), IK_OTHER);  // BLTZAL links
  interp_decoded_table[index] = {};
}

}  // namespace
