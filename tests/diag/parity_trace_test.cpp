// The parity trace (thread filter, trigger freeze, watched-word latches),
// the device-event trace, and the readers of the save-state VRAM mirror.
#include "diag/parity_trace.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "diag/device_trace.h"
#include "diag/diag_probe.h"
#include "diag/vram_mirror.h"

namespace {

// Guest words of the test: 0x108 -> the PCB, whose first word is the
// current TCB.
std::map<u32, u32> g_words;
// An address missing from the map reads as 0, and find adds no entry, so a test fills in only the
// words it cares about. Keys are full guest addresses with no masking.
u32 read_word(void*, u32 address) {
  const auto it = g_words.find(address);
  return it != g_words.end() ? it->second : 0;
}

constexpr u32 k_pcb = 0x8000E000u;
constexpr u32 k_tcb_a = 0xA000E35Cu, k_tcb_b = 0xA000E400u;

// The trace's state is global to the process, so SetUp clears it, disarms it and drops the target,
// trigger and watches before each test. A test that needs records arms the trace itself.
class ParityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diag_probe_reset();
    parity_reset();
    parity_set_armed(0);
    // 136 is the offset from the TCB at which the trace finds epc; TargetFiltersAndReadsItsWords
    // plants its value at k_tcb_a + 136.
    parity_configure(0, 0, 136, 0, nullptr, 0);
    g_words = {{PARITY_PCB_PTR, k_pcb}, {k_pcb, k_tcb_a}};
  }
  void enter(u32 pc) { parity_record_transition(PARITY_DISPATCH, pc, 0x80010000u, 0x801FFF00u, pc, read_word, nullptr); }
};

TEST_F(ParityTest, UnarmedRecordsNothing) {
  enter(0x80020000u);
  EXPECT_EQ(parity_total(), 0u);
  parity_set_armed(1);
  // Armed this time, but without a reader the current thread cannot be looked up, so the
  // transition is dropped.
  parity_record_transition(0, 1, 2, 3, 4, nullptr, nullptr);
  EXPECT_EQ(parity_total(), 0u) << "no reader";
}

TEST_F(ParityTest, TargetZeroFollowsEveryThread) {
  parity_set_armed(1);
  enter(0x80020000u);
  // Rewriting the first word of the PCB is how these tests switch threads; the next transition
  // reads the new TCB through it.
  g_words[k_pcb] = k_tcb_b;
  enter(0x80020010u);
  ASSERT_EQ(parity_total(), 2u);
  parity_record r[2];
  ASSERT_EQ(parity_copy_latest(r, 2), 2u);
  EXPECT_EQ(r[0].cur_tcb, k_tcb_a);
  EXPECT_EQ(r[1].cur_tcb, k_tcb_b);
  EXPECT_EQ(r[1].seq, 1u);
  EXPECT_EQ(r[0].epc, 0u) << "no target: no TCB words";
}

TEST_F(ParityTest, TargetFiltersAndReadsItsWords) {
  // The zero in the middle keeps its slot: w[1] stays 0 and the third address still lands in w[2].
  const u32 watch[] = {0x800CD3F8u, 0, 0x80030000u};
  g_words[k_tcb_a + 136] = 0x80041234u;
  g_words[k_tcb_a] = 7;
  g_words[0x800CD3F8u] = 0x11;
  g_words[0x80030000u] = 0x33;
  parity_configure(k_tcb_a, 0, 136, 0, watch, 3);
  parity_set_armed(1);
  enter(0x80020000u);
  g_words[k_pcb] = k_tcb_b;
  enter(0x80020004u);  // another thread: dropped
  ASSERT_EQ(parity_total(), 1u);
  parity_record r{};
  ASSERT_EQ(parity_copy_latest(&r, 1), 1u);
  EXPECT_EQ(r.epc, 0x80041234u);
  EXPECT_EQ(r.state, 7u);
  EXPECT_EQ(r.w[0], 0x11u);
  EXPECT_EQ(r.w[1], 0u);
  EXPECT_EQ(r.w[2], 0x33u);
  EXPECT_EQ(r.w[3], 0u);
  EXPECT_EQ(r.target, 0x80020000u);
}

TEST_F(ParityTest, TriggerRecordsKindSixAndFreezes) {
  const u32 trigger = 0x800CD3F8u;
  const u32 watch[] = {0x80050000u};
  parity_configure(0, trigger, 136, 0, watch, 1);
  parity_set_armed(1);
  enter(0x80020000u);
  EXPECT_EQ(parity_watch_armed, 1);
  // The trigger transition is itself recorded before the freeze takes hold, so the total is 2: one
  // ordinary record, then the trigger.
  enter(trigger);
  EXPECT_EQ(parity_total(), 2u);
  EXPECT_EQ(parity_frozen(), 1);
  EXPECT_EQ(parity_watch_armed, 0) << "a frozen trace needs no stores";
  parity_record r[2];
  parity_copy_latest(r, 2);
  EXPECT_EQ(r[1].kind, PARITY_TRIGGER);
  EXPECT_STREQ(parity_kind_name(r[1].kind), "trigger");
  for (int i = 0; i < 5; ++i) enter(0x80020000u + 4 * i);
  parity_note_watch_hit(0x50000, 4, 0x80099999u);
  EXPECT_EQ(parity_total(), 2u) << "frozen until a reset";
  // The reset lifts the freeze and empties the trace but leaves it armed, since the next
  // transition is recorded without another parity_set_armed.
  parity_reset();
  EXPECT_EQ(parity_frozen(), 0);
  EXPECT_EQ(parity_total(), 0u);
  enter(0x80020000u);
  EXPECT_EQ(parity_total(), 1u);
}

TEST_F(ParityTest, StoresLatchTheWatchesTheyOverlap) {
  const u32 watch[] = {0x80050000u, 0x80050004u};
  parity_configure(0, 0, 136, 0, watch, 2);
  parity_set_armed(1);
  enter(0x80020000u);  // caches the current TCB
  struct row {
    u32 offset, size;
    bool first, second;
  };
  // A store covers offset to offset + size - 1, and a watch covers the four bytes of its word. Two
  // bytes at 0x50003 reach 0x50004 and so touch both words, while four bytes at 0x4FFFC end at
  // 0x4FFFF, just short of the first.
  const row rows[] = {
      {0x50002, 1, true, false},   // byte 2 of the first word
      {0x50004, 1, false, true},   // + 4: the second word only
      {0x50003, 2, true, true},    // straddles both
      {0x4FFFC, 4, false, false},  // just below
      {0x50008, 4, false, false},  // just above
      {0x80050000u, 4, true, false},  // a KSEG0 offset masks to the same word
  };
  for (const row& r : rows) {
    parity_configure(0, 0, 136, 0, watch, 2);  // clears the latches
    // A store comes with no reader, so the thread latched in wwt is the one cached by an earlier
    // transition. The latch shows up in the next record, hence the enter that follows.
    parity_note_watch_hit(r.offset, r.size, 0x80012340u);
    enter(0x80020000u);
    parity_record rec{};
    parity_copy_latest(&rec, 1);
    EXPECT_EQ(rec.wwpc[0] == 0x80012340u, r.first) << std::hex << r.offset;
    EXPECT_EQ(rec.wwpc[1] == 0x80012340u, r.second) << std::hex << r.offset;
    if (r.first) {
      EXPECT_EQ(rec.wwt[0], k_tcb_a);
    }
  }
}

TEST_F(ParityTest, CopyLatestGivesWhatThereIs) {
  parity_set_armed(1);
  for (int i = 0; i < 3; ++i) enter(0x80020000u + 4 * i);
  std::vector<parity_record> out(10);
  // Asking for more than was recorded returns the real count, with the oldest record first.
  ASSERT_EQ(parity_copy_latest(out.data(), 10), 3u);
  for (u64 i = 0; i < 3; ++i) EXPECT_EQ(out[i].seq, i);
  EXPECT_EQ(parity_copy_latest(nullptr, 10), 0u);
  EXPECT_EQ(parity_copy_latest(out.data(), 0), 0u);
  EXPECT_STREQ(parity_kind_name(3), "yield");
  EXPECT_STREQ(parity_kind_name(7), "?");
}

TEST_F(ParityTest, ConfigureClampsTheWatchCount) {
  const u32 watch[] = {1, 2, 3, 4, 5, 6, 7, 8};
  parity_configure(0, 0, 136, 0, watch, 8);
  parity_set_armed(1);
  // Each watch address doubles as its map key, so a slot filled from the wrong entry would show
  // 0x77 or 0 instead of 0x66.
  g_words[7] = 0x77;
  g_words[6] = 0x66;
  enter(0x80020000u);
  parity_record r{};
  parity_copy_latest(&r, 1);
  EXPECT_EQ(r.w[5], 0x66u) << "six watches, the seventh left out";
}

TEST(DeviceTrace, RecordsOnlyWhileArmed) {
  devtrace_reset();
  devtrace_set_armed(0);
  devtrace_emit(2, 5);
  EXPECT_EQ(devtrace_total(), 0u);
  devtrace_set_armed(1);
  for (u32 i = 0; i < 4; ++i) devtrace_emit(i, 100 + i);
  devtrace_set_armed(0);
  ASSERT_EQ(devtrace_total(), 4u);
  devtrace_record r[4];
  // Three of four records are asked for, so seq 0 is left out and the copy runs from seq 1 to 3,
  // with details 101 to 103.
  ASSERT_EQ(devtrace_copy_latest(r, 3), 3u);
  EXPECT_EQ(r[0].seq, 1u);
  EXPECT_EQ(r[0].source, 1u);
  EXPECT_EQ(r[2].detail, 103u);
  devtrace_reset();
  EXPECT_EQ(devtrace_total(), 0u);
  const char* names[] = {"vblank", "gpu", "cdrom", "dma", "timer0", "timer1", "timer2", "sio0", "sio1", "spu", "pio", "?"};
  // Index 11 is one past the last named source and must give the fallback "?".
  for (u32 s = 0; s <= 11; ++s) EXPECT_STREQ(devtrace_source_name(s), names[s]) << s;
}

// The mirror as its owner would keep it.
struct fake_mirror {
  int valid = 1;
  u32 rows = 7;
  i32 incremental = 1;
};
// The port's lambdas capture nothing, so they reach the mirror through this global.
fake_mirror g_mirror;

TEST(VramMirror, ReadersAnswerZeroWithoutTheOwnerThenFollowIt) {
  diag_set_vram_mirror_port(nullptr);
  vram_mirror_invalidate();  // nothing to reset: no effect, no crash
  EXPECT_EQ(vram_mirror_dirty_rows(), 0u);
  EXPECT_EQ(vram_mirror_incremental(), 0);

  vram_mirror_port p{};
  p.dirty_rows = [] { return g_mirror.rows; };
  p.incremental = [] { return g_mirror.incremental; };
  p.invalidate = [] {
    g_mirror.valid = 0;
    g_mirror.rows = 512;
    g_mirror.incremental = 0;
  };
  diag_set_vram_mirror_port(&p);
  struct row {
    u32 rows;
    i32 incremental;
  };
  // The mirror is replaced after the port is set, so matching answers show that the readers ask
  // the owner on each call and pass 0, 511 and 512 through unchanged.
  for (const row& r : {row{0, 0}, row{1, 1}, row{511, 1}, row{512, 0}}) {
    g_mirror = fake_mirror{1, r.rows, r.incremental};
    EXPECT_EQ(vram_mirror_dirty_rows(), r.rows);
    EXPECT_EQ(vram_mirror_incremental(), r.incremental);
  }
  // The defaults, 7 rows and incremental 1, differ from the 512 and 0 that the callback writes, so
  // the checks below fail if the invalidate never reaches it.
  g_mirror = fake_mirror{};
  vram_mirror_invalidate();
  EXPECT_EQ(g_mirror.valid, 0);
  EXPECT_EQ(vram_mirror_dirty_rows(), 512u);
  EXPECT_EQ(vram_mirror_incremental(), 0);
  // The port p is local to this test, so it is detached before it goes out of scope.
  diag_set_vram_mirror_port(nullptr);
}

}  // namespace
