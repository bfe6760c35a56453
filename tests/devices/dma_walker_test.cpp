// The linked-list walker (generic, with recording callbacks) and channel 2's
// walk with the DMA hold.
#include <vector>

#include "core/irq_state.h"
#include "dma_fixture.h"

namespace {

// A walk over a RAM image with recording callbacks.
struct recorder {
  std::vector<u32> ram = std::vector<u32>(64, 0);
  std::vector<std::pair<u32, u32>> headers, nodes, words;
  int ends = 0;
  // Starts at a value the walker does not report in these tests, so a later 0 or 1 shows that
  // rec_end really ran.
  u32 limit = 0xFF;
  bool accept = true;
};
// Turns a byte address into a word index and wraps it at 64 words, so address 0x14 reads ram[5]
// and no address can leave the vector.
u32 rec_read(void* c, u32 a) { return static_cast<recorder*>(c)->ram[(a / 4) % 64]; }
void rec_header(void* c, u32 n, u32 h) { static_cast<recorder*>(c)->headers.push_back({n, h}); }
// The answer tells the walker whether to deliver the node's words. Zero suppresses the rec_word
// calls but not their cycles.
u32 rec_node(void* c, u32 n, u32 k) {
  auto* r = static_cast<recorder*>(c);
  r->nodes.push_back({n, k});
  return r->accept;
}
void rec_word(void* c, u32 a, u32 w) { static_cast<recorder*>(c)->words.push_back({a, w}); }
void rec_end(void* c, u32 l) {
  auto* r = static_cast<recorder*>(c);
  ++r->ends;
  r->limit = l;
}
// Holds no recorder itself. The recorder travels as the last argument of gpu_walker_step and comes
// back as each callback's first one.
const gpu_walker_callbacks REC = {nullptr, rec_read, rec_header, rec_node, rec_word, rec_end};

// Steps one cycle at a time; answers the cycles until the end.
u32 cycles_to_end(gpu_list_walker& w, recorder& r, u32 limit = 100000) {
  u32 c = 0;
  // The limit bounds the loop, so a walker that never ends shows up as a wrong cycle count instead
  // of a hang.
  while (w.running && c < limit) {
    gpu_walker_step(&w, 1, &REC, &r);
    ++c;
  }
  return c;
}

// A header holds the word count in its top byte and the next address in the low 24 bits, with
// 0xFFFFFF as the end. 0x03FFFFFF is thus three words and no successor: one cycle for the header
// and one for each word, 4 in all.
TEST(Walker, ThreeWordNodeTakesFourCycles) {
  recorder r;
  r.ram[0] = 0x03FFFFFFu;
  r.ram[1] = 0xA1;
  r.ram[2] = 0xA2;
  r.ram[3] = 0xA3;
  gpu_list_walker w;
  gpu_walker_begin(&w, 0, GPU_WALK_MAX_NODES);
  EXPECT_EQ(gpu_walker_cycles_to_next(&w), 1u);
  EXPECT_EQ(cycles_to_end(w, r), 4u);
  ASSERT_EQ(r.words.size(), 3u);
  EXPECT_EQ(r.words[0], (std::pair<u32, u32>{4, 0xA1}));
  EXPECT_EQ(r.words[2], (std::pair<u32, u32>{12, 0xA3}));
  EXPECT_EQ(r.ends, 1);
  EXPECT_EQ(r.limit, 0u);
  // The walker's word count includes the header, hence 4 here against the three words the callback
  // saw.
  EXPECT_EQ(w.words, 4u);
  EXPECT_EQ(w.nodes, 1u);
  // A finished walker reports the largest value, so it never becomes the nearest event.
  EXPECT_EQ(gpu_walker_cycles_to_next(&w), 0xFFFFFFFFu);
}

// The node callback runs even for a node without words, and the header alone costs its one cycle.
TEST(Walker, EmptyEndNodeTakesOneCycleAndSeesCountZero) {
  recorder r;
  r.ram[0] = 0x00FFFFFFu;
  gpu_list_walker w;
  gpu_walker_begin(&w, 0, GPU_WALK_MAX_NODES);
  EXPECT_EQ(cycles_to_end(w, r), 1u);
  EXPECT_TRUE(r.words.empty());
  ASSERT_EQ(r.nodes.size(), 1u);
  EXPECT_EQ(r.nodes[0].second, 0u);
  EXPECT_EQ(w.marker, 0);
}

TEST(Walker, ChainCostsAndRejectedNodes) {
  // 0: two words -> 16: empty -> 20: one word, end. 3 + 1 + 2 cycles.
  recorder r;
  // Next address 0x10 is ram[4], whose own next address 0x14 is ram[5]. The two data words at 4
  // and 8 stay zero, since just their number matters.
  r.ram[0] = 0x02000010u;
  r.ram[4] = 0x00000014u;
  r.ram[5] = 0x01FFFFFFu;
  gpu_list_walker w;
  gpu_walker_begin(&w, 0, GPU_WALK_MAX_NODES);
  EXPECT_EQ(cycles_to_end(w, r), 6u);
  EXPECT_EQ(r.words.size(), 3u);
  EXPECT_EQ(r.headers.size(), 3u);
  // A node callback that declines: same cycles, no words.
  recorder q = r;
  q.words.clear();
  q.accept = false;
  gpu_walker_begin(&w, 0, GPU_WALK_MAX_NODES);
  EXPECT_EQ(cycles_to_end(w, q), 6u);
  EXPECT_TRUE(q.words.empty());
  // One big budget runs the whole chain in one call.
  recorder big = r;
  big.words.clear();
  gpu_walker_begin(&w, 0, GPU_WALK_MAX_NODES);
  gpu_walker_step(&w, 6, &REC, &big);
  EXPECT_FALSE(w.running);
  gpu_walker_begin(&w, 0, GPU_WALK_MAX_NODES);
  // One cycle short of the chain's six must leave the walk running, which pins the budget as
  // exact.
  gpu_walker_step(&w, 5, &REC, &big);
  EXPECT_TRUE(w.running);
}

TEST(Walker, NodeLimitAndBadStateEndWithLimitHit) {
  recorder r;
  r.ram[0] = 0x00000000u;  // points at itself
  gpu_list_walker w;
  gpu_walker_begin(&w, 0, 10);
  // Ten visits to the one-cycle node use the limit up, and an eleventh step finds it reached and
  // ends the walk.
  EXPECT_EQ(cycles_to_end(w, r), 11u);
  EXPECT_EQ(r.limit, 1u);
  EXPECT_EQ(w.nodes, 10u);
  gpu_walker_begin(&w, 0, 10);
  w.state = 7;
  cycles_to_end(w, r);
  EXPECT_EQ(r.limit, 1u);
  // No read callback: never steps.
  const gpu_walker_callbacks no_read = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  gpu_walker_begin(&w, 0, 10);
  gpu_walker_step(&w, 100, &no_read, &r);
  EXPECT_TRUE(w.running);
  EXPECT_EQ(w.nodes, 0u);
}

// ---- channel 2 ----

using Walk = DmaTest;

// CHCR goes last because its bit 24 starts the transfer, and the list address must be in MADR by
// then. With a hold or in the sandbox the whole walk happens inside that last write.
void start_walk(u32 list) {
  bus_io_write32(madr(2), list);
  bus_io_write32(bcr(2), 0);
  bus_io_write32(chcr(2), 0x01000401u);
}

TEST_F(Walk, HoldRunsASingleNodeToItsEnd) {
  set_ram32(0x1000, 0x03FFFFFFu);
  // Bit 18 enables channel 2's interrupt and bit 23 is the master enable. Without both, the
  // completion would not raise the DMA line, bit 3 of I_STAT.
  w32(DICR, (1u << 18) | (1u << 23));
  const u64 before = clock_cycles;
  start_walk(0x80001000u);
  EXPECT_EQ(clock_cycles - before, 4u);
  // MADR ends up holding the end marker taken from the last header, not the address of that node.
  EXPECT_EQ(r32(madr(2)), 0xFFFFFFu);
  EXPECT_EQ(r32(chcr(2)) & (1u << 24), 0u);
  EXPECT_EQ(irq_status, 1u << 3);
  EXPECT_EQ(dma_walk_stats_now.completes, 1u);
  EXPECT_EQ(dma_walk_stats_now.words_last, 4u);
  dma_hold_stats hs;
  const dma_hold_record* ring = nullptr;
  dma_hold_stats_snapshot(&hs, &ring);
  EXPECT_EQ(hs.count, 1u);
  EXPECT_EQ(hs.held_cycles, 4u);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring[0].words, 4u);
  EXPECT_EQ(ring[0].still_active, 0u);
  EXPECT_EQ(ring[0].madr, 0xFFFFFFu);
}

TEST_F(Walk, CyclicListStopsAtTheNodeLimit) {
  set_ram32(0x2000, 0x00002004u);
  set_ram32(0x2004, 0x00002000u);
  start_walk(0x2000);
  EXPECT_FALSE(dma_gpu_walk_active());
  EXPECT_EQ(dma_walk_stats_now.nodes_last, GPU_WALK_MAX_NODES);
  EXPECT_EQ(r32(madr(2)), 0x2000u);  // the node where it stopped
  EXPECT_EQ(r32(chcr(2)) & (1u << 24), 0u);
}

TEST_F(Walk, SandboxFinishesBeforeTheStartReturnsWithoutAHold) {
  set_ram32(0x1000, 0x01001008u);
  set_ram32(0x1008, 0x02FFFFFFu);
  // The flag is a global, so it is raised just around the start and dropped before the checks. The
  // two nodes would cost 2 + 3 cycles, yet the clock must not move.
  exec_sandbox_active = 1;
  const u64 before = clock_cycles;
  start_walk(0x1000);
  exec_sandbox_active = 0;
  EXPECT_FALSE(dma_gpu_walk_active());
  EXPECT_EQ(clock_cycles, before);
  EXPECT_EQ(r32(madr(2)), 0xFFFFFFu);
  dma_hold_stats hs;
  dma_hold_stats_snapshot(&hs, nullptr);
  EXPECT_EQ(hs.count, 0u);
}

TEST_F(Walk, WithoutHoldTheWalkFollowsTheClockAndDropsSecondStarts) {
  set_ram32(0x1000, 0x05FFFFFFu);  // 6 cycles
  clock_nested_active = 0;
  // Needed just while CHCR is written: the choice to hold is made at the start, and the walk stays
  // unheld after the flag is cleared.
  lockstep_replaying = 1;  // no hold while replaying
  start_walk(0x1000);
  lockstep_replaying = 0;
  EXPECT_TRUE(dma_gpu_walk_active());
  start_walk(0x1000);
  // The second start is counted as dropped and leaves the running walk's timing alone, so it still
  // ends 6 cycles after the first start.
  EXPECT_EQ(dma_walk_stats_now.starts_dropped, 1u);
  EXPECT_EQ(dma_walk_stats_now.starts, 1u);
  // Polls of CHCR while it runs.
  r32(chcr(2));
  r32(chcr(2));
  EXPECT_EQ(dma_walk_stats_now.polls, 2u);
  EXPECT_EQ(dma_walk_stats_now.reads_in_walk, 2u);
  run(5);
  EXPECT_TRUE(dma_gpu_walk_active());
  run(1);
  EXPECT_FALSE(dma_gpu_walk_active());
  EXPECT_EQ(r32(madr(2)), 0xFFFFFFu);
  // The MADR read just above does not add to this count, which stays at the two CHCR polls.
  EXPECT_EQ(dma_walk_stats_now.reads_total, 2u);
}

TEST_F(Walk, CancelAbandonsTheWalkWithoutCompletion) {
  set_ram32(0x1000, 0x05FFFFFFu);
  w32(DICR, (1u << 18) | (1u << 23));
  lockstep_replaying = 1;
  start_walk(0x1000);
  lockstep_replaying = 0;
  exec_store_pc = 0x80012340u;
  // Writing CHCR with bit 24 clear during a walk cancels it. The store's program counter, set
  // above, goes into the cancel ring.
  w32(chcr(2), 0x00000401u);
  EXPECT_FALSE(dma_gpu_walk_active());
  EXPECT_EQ(dma_walk_stats_now.cancels, 1u);
  EXPECT_EQ(dma_walk_stats_now.cancel_ring[0].pc, 0x80012340u);
  // Runs well past the 6 cycles the walk would have taken, so a completion left scheduled would
  // show. DICR's enables are set, so it would raise both the channel flag and I_STAT.
  run(100);
  EXPECT_EQ(irq_status, 0u);
  EXPECT_EQ(dma_ctl.dicr & 0x7F000000u, 0u);
}

TEST_F(Walk, HoldDeliversDeviceEventsOnTheWay) {
  // A walk longer than a frame's remainder: VBlank falls inside the hold.
  for (u32 i = 0; i < 40; ++i) set_ram32(0x3000 + 4 * i, 0x00003000u + 4 * (i + 1));
  set_ram32(0x3000 + 4 * 40, 0x00FFFFFFu);
  // Puts VBlank 10 cycles away. The 41 empty nodes take one cycle each, so it falls due about a
  // quarter of the way through the hold.
  vblank_accum_set(video_timing.vblank_cycles - 10);
  start_walk(0x3000);
  EXPECT_EQ(irq_status & 1u, 1u);
  EXPECT_EQ(vblank_paced_raises, 1u);
  EXPECT_EQ(dma_walk_stats_now.nodes_last, 41u);
}

TEST_F(Walk, SaveBlockOfARunningWalkResumes) {
  set_ram32(0x1000, 0x05FFFFFFu);
  lockstep_replaying = 1;
  start_walk(0x1000);
  lockstep_replaying = 0;
  run(3);
  // The size must match the length given to dma_state_load below.
  std::vector<u8> block(253);
  dma_state_save(block.data());
  // Lets the live walk finish, so the load has to bring it back. Saved after 3 of 6 cycles, it
  // must run 3 more from the load, although the clock has since moved on.
  run(10);
  EXPECT_FALSE(dma_gpu_walk_active());
  ASSERT_TRUE(dma_state_load(block.data(), 253));
  EXPECT_TRUE(dma_gpu_walk_active());
  run(2);
  EXPECT_TRUE(dma_gpu_walk_active());
  run(1);
  EXPECT_FALSE(dma_gpu_walk_active());
}

}  // namespace
