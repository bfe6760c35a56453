// DMA controller: registers, DICR acknowledge and interrupt, starts of every
// channel, deferred completion, timed MDEC and CD-ROM channels, queries and
// the 253-byte save block.
#include <random>

#include "dma_fixture.h"

namespace {

using Dma = DmaTest;

TEST_F(Dma, ResetValuesAndRegisterMap) {
  dma_reset();
  EXPECT_EQ(r32(DPCR), DMA_DPCR_RESET);
  EXPECT_EQ(r32(DICR), 0u);
  w32(madr(5), 0x12345678u);
  w32(bcr(5), 0x00020010u);
  EXPECT_EQ(r32(madr(5)), 0x12345678u);
  EXPECT_EQ(r32(bcr(5)), 0x00020010u);
  EXPECT_EQ(r32(madr(5) + 0xC), 0u);
  const u64 unassigned = bus_io_unassigned_read_count;
  EXPECT_EQ(dma_read_reg(0x1F8010F8u), 0u);
  EXPECT_EQ(dma_read_reg(0x1F801082u), 0u);
  EXPECT_EQ(bus_io_unassigned_read_count, unassigned + 2);
  const u64 unw = bus_io_unassigned_write_count;
  dma_write_reg32(0x1F8010FCu, 1);
  EXPECT_EQ(bus_io_unassigned_write_count, unw + 1);
  // A 16-bit store to DPCR's upper half replaces only that half.
  bus_io_write16(DPCR + 2, 0xABCD);
  EXPECT_EQ(r32(DPCR), 0xABCD4321u);
  w32(DPCR, ALL_CHANNELS_ON);
}

// Only a channel's control word reads quietly: base, block and the
// interrupt and priority registers, and anything past the channels, do not.
TEST_F(Dma, OnlyChannelControlReadsAreQuiet) {
  for (u32 a = 0x1F801080u; a < 0x1F801100u; a += 4) {
    const bool chcr = a < 0x1F8010F0u && (a & 0xFu) == 8;
    EXPECT_EQ(dma_read_is_quiet(a), chcr) << std::hex << a;
  }
}

TEST_F(Dma, DicrAcknowledgeTable) {
  struct row {
    u32 stored, value, expect;
  };
  const row rows[] = {
      {0x7F000000u, 0x00FF0000u, 0x7FFF0000u},  // enables written, flags kept
      {0x7F000000u, 0x7F000000u, 0x00000000u},  // every flag acknowledged
      {0x7FFF803Fu, 0x04000000u, 0x7B000000u},  // one flag; the rest written 0
      {0x00000000u, 0xFFFFFFFFu, 0x00FF807Fu},  // flags written 1 acknowledge; bit 31 not stored
  };
  for (const row& r : rows) {
    dma_ctl.dicr = r.stored;
    w32(DICR, r.value);
    EXPECT_EQ(dma_ctl.dicr, r.expect) << std::hex << r.stored << " " << r.value;
  }
}

TEST_F(Dma, ForceBitRaisesOnceAndReadsBit31) {
  w32(DICR, 0x8000u);
  EXPECT_EQ(irq_status, 1u << 3);
  EXPECT_EQ(r32(DICR), 0x80008000u);
  irq_status = 0;
  w32(DICR, 0x8000u);
  EXPECT_EQ(irq_status, 0u);
  w32(DICR, 0u);
  EXPECT_EQ(r32(DICR), 0u);
  // Master enable with a flag already set: bit 31, and a raise when the
  // line goes up.
  dma_ctl.dicr = 0x01000000u;
  EXPECT_EQ(r32(DICR), 0x01000000u);
  w32(DICR, 0x00800000u);
  EXPECT_EQ(irq_status, 1u << 3);
  EXPECT_EQ(r32(DICR) >> 31, 1u);
}

TEST_F(Dma, CompletionFlagsNeedEnableAndMaster) {
  // Channel 2, bit 18 without the master bit: no flag, no interrupt.
  w32(DICR, 1u << 18);
  w32(madr(2), 0x1000);
  w32(bcr(2), 0x00000001u);
  w32(chcr(2), 0x01000201u);  // block mode, BA = 0: completes at once
  EXPECT_EQ(r32(chcr(2)) & (1u << 24), 0u);
  EXPECT_EQ(dma_ctl.dicr & 0x7F000000u, 0u);
  EXPECT_EQ(irq_status, 0u);
  w32(DICR, (1u << 18) | (1u << 23));
  w32(chcr(2), 0x01000201u);
  EXPECT_EQ(dma_ctl.dicr & 0x7F000000u, 1u << 26);
  EXPECT_EQ(irq_status, 1u << 3);
  irq_status = 0;
  w32(chcr(2), 0x01000201u);  // the flag is still set: nothing new
  EXPECT_EQ(irq_status, 0u);
}

TEST_F(Dma, ChcrStartNeedsTheBusyLaneAndTheChannelEnable) {
  w32(madr(6), 0x2000);
  w32(bcr(6), 1);
  // A store that does not cover bit 24 neither starts nor cancels.
  bus_io_write16(chcr(6), 0x0002);
  EXPECT_EQ(ram32(0x2000), 0u);
  // Upper-half 16-bit store with bit 24: starts.
  bus_io_write16(chcr(6) + 2, 0x1100);
  EXPECT_EQ(ram32(0x2000), 0xFFFFFFu);
  EXPECT_EQ(r32(chcr(6)), 0x00000002u);  // busy and trigger cleared
  // DPCR bit 27 clear: the start bit stays, nothing moves.
  set_ram32(0x2000, 0);
  w32(DPCR, ALL_CHANNELS_ON & ~(1u << 27));
  w32(chcr(6), 0x11000002u);
  EXPECT_EQ(ram32(0x2000), 0u);
  EXPECT_EQ(r32(chcr(6)), 0x11000002u);
}

TEST_F(Dma, OrderingTableClear) {
  w32(madr(6), 0x80003010u);
  w32(bcr(6), 4);
  w32(chcr(6), 0x11000002u);
  EXPECT_EQ(ram32(0x3010), 0x300Cu);
  EXPECT_EQ(ram32(0x300C), 0x3008u);
  EXPECT_EQ(ram32(0x3008), 0x3004u);
  EXPECT_EQ(ram32(0x3004), 0xFFFFFFu);
  EXPECT_EQ(ram32(0x3000), 0u);
  EXPECT_EQ(r32(madr(6)), 0x80003010u);  // MADR stays
  // BS = 0: 0x10000 entries, the last at MADR - 0x3FFFC.
  w32(madr(6), 0x00050000u);
  w32(bcr(6), 0);
  w32(chcr(6), 0x11000002u);
  EXPECT_EQ(ram32(0x50000), 0x4FFFCu);
  EXPECT_EQ(ram32(0x50000 - 0x3FFFC), 0xFFFFFFu);
  EXPECT_EQ(ram32(0x50000 - 0x40000), 0u);
}

// The ordering-table channel's CHCR keeps only the start/busy and trigger
// bits a program writes; bit 1 (backwards) always reads 1 and the sync mode
// 0. So whatever mode or direction a program writes, the start clears the
// table, and a stored CHCR reads back the fixed form.
TEST_F(Dma, OrderingTableChcrHasFixedBits) {
  struct row {
    u32 written, held;  // held: read back while the channel is disabled
  };
  const row rows[] = {
      {0x11000002u, 0x11000002u},  // the usual start
      {0x01000000u, 0x01000002u},  // no trigger, no direction
      {0x11000202u, 0x11000002u},  // sync mode 1 written
      {0x11000401u, 0x11000002u},  // sync mode 2, from RAM
      {0x51770703u, 0x11000002u},  // every other bit set
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.written);
    w32(DPCR, ALL_CHANNELS_ON & ~(1u << 27));
    w32(chcr(6), c.written);
    EXPECT_EQ(r32(chcr(6)), c.held);
    w32(chcr(6), 0);
    EXPECT_EQ(r32(chcr(6)), 0x00000002u);
    w32(DPCR, ALL_CHANNELS_ON);
    for (u32 a = 0x4000; a < 0x4010; a += 4) set_ram32(a, 0x5A5A5A5Au);
    w32(madr(6), 0x8000400Cu);
    w32(bcr(6), 3);
    w32(chcr(6), c.written);
    EXPECT_EQ(ram32(0x400C), 0x4008u);
    EXPECT_EQ(ram32(0x4008), 0x4004u);
    EXPECT_EQ(ram32(0x4004), 0xFFFFFFu);
    EXPECT_EQ(ram32(0x4000), 0x5A5A5A5Au);
    EXPECT_EQ(r32(chcr(6)), 0x00000002u) << "the transfer ended";
  }
}

TEST_F(Dma, SpuTransferCompletesAfter48CyclesAWord) {
  w32(DICR, (1u << 20) | (1u << 23));
  w32(madr(4), 0x4000);
  w32(bcr(4), 0x00010010u);  // 16 words (sync 1, BA = 1)
  w32(chcr(4), 0x01000201u);
  EXPECT_EQ(r32(madr(4)), 0x4040u);
  EXPECT_EQ(dma_cycles_to_next_progress(), 768u);
  run(767);
  EXPECT_NE(r32(chcr(4)) & (1u << 24), 0u);
  EXPECT_EQ(irq_status, 0u);
  run(1);
  EXPECT_EQ(r32(chcr(4)) & (1u << 24), 0u);
  EXPECT_EQ(irq_status, 1u << 3);
}

TEST_F(Dma, BlockCountZeroDiffersBetweenGpuAndSpu) {
  w32(madr(4), 0x4000);
  w32(bcr(4), 0x00000010u);  // BA = 0 counts as 1 for the SPU
  w32(chcr(4), 0x01000201u);
  EXPECT_EQ(r32(madr(4)), 0x4040u);
  EXPECT_EQ(dma_ctl.completion[4].words, 16u);
  w32(madr(2), 0x4000);
  w32(bcr(2), 0x00000010u);  // BA = 0 moves nothing for the GPU
  w32(chcr(2), 0x01000201u);
  EXPECT_EQ(r32(madr(2)), 0x4000u);
  EXPECT_EQ(r32(chcr(2)) & (1u << 24), 0u);
  // GPU block from RAM, one cycle a word.
  w32(bcr(2), 0x00020004u);
  w32(chcr(2), 0x01000201u);
  EXPECT_EQ(r32(madr(2)), 0x4020u);
  EXPECT_EQ(dma_ctl.completion[2].cycles_left, 8u);
}

TEST_F(Dma, PioAndBackwardsSteps) {
  for (u32 i = 0; i < 4; ++i) set_ram32(0x5000 - 4 * i, 0xAAAA0000u + i);
  w32(madr(5), 0x5000);
  w32(bcr(5), 3);
  w32(chcr(5), 0x01000002u);  // towards RAM, backwards: zeroes
  EXPECT_EQ(ram32(0x5000), 0u);
  EXPECT_EQ(ram32(0x4FFC), 0u);
  EXPECT_EQ(ram32(0x4FF8), 0u);
  EXPECT_EQ(ram32(0x4FF4), 0xAAAA0003u);
  EXPECT_EQ(r32(madr(5)), 0x4FF4u);
  // Wrapping below 0 stays in RAM.
  w32(madr(5), 0x4);
  w32(bcr(5), 3);
  w32(chcr(5), 0x01000002u);
  EXPECT_EQ(r32(madr(5)), (0u - 8u) & 0x1FFFFCu);
}

TEST_F(Dma, MdecOutMovesOneWordPer14Cycles) {
  g_ends.mdec_out = {11, 22, 33};
  w32(madr(1), 0x6000);
  w32(bcr(1), 0x00010003u);
  w32(chcr(1), 0x01000200u);
  EXPECT_EQ(dma_cycles_to_next_progress(), 14u);
  dma_advance(13);
  EXPECT_EQ(g_ends.mdec_out_pos, 0u);
  EXPECT_EQ(dma_cycles_to_next_progress(), 1u);
  dma_advance(1);
  EXPECT_EQ(g_ends.mdec_out_pos, 1u);
  EXPECT_EQ(ram32(0x6000), 11u);
  dma_advance(28);
  EXPECT_EQ(ram32(0x6008), 33u);
  EXPECT_EQ(r32(chcr(1)) & (1u << 24), 0u);
  EXPECT_EQ(r32(madr(1)), 0x600Cu);
}

// Only the steps that write RAM count as its next write: the MDEC output
// towards RAM does, the SPU block from RAM (its completion a progress
// event too) does not.
TEST_F(Dma, NextRamWriteIsTheTransferTowardsRam) {
  EXPECT_EQ(dma_cycles_to_next_ram_write(), CLOCK_NO_EVENT);
  w32(madr(4), 0x4000);
  w32(bcr(4), 0x00010010u);
  w32(chcr(4), 0x01000201u);  // SPU, from RAM
  EXPECT_NE(dma_cycles_to_next_progress(), CLOCK_NO_EVENT);
  EXPECT_EQ(dma_cycles_to_next_ram_write(), CLOCK_NO_EVENT);
  g_ends.mdec_out = {11, 22, 33};
  w32(madr(1), 0x6000);
  w32(bcr(1), 0x00010003u);
  w32(chcr(1), 0x01000200u);  // MDEC out, towards RAM
  EXPECT_EQ(dma_cycles_to_next_ram_write(), 14u);
  dma_advance(13);
  EXPECT_EQ(dma_cycles_to_next_ram_write(), 1u);
  dma_advance(1 + 28);
  EXPECT_EQ(ram32(0x6008), 33u);
  EXPECT_EQ(dma_cycles_to_next_ram_write(), CLOCK_NO_EVENT);
}

TEST_F(Dma, MdecInTakesRunsAndCountsTheTotal) {
  for (u32 i = 0; i < 8; ++i) set_ram32(0x7000 + 4 * i, i + 1);
  w32(madr(0), 0x7000);
  w32(bcr(0), 0x00020004u);
  w32(chcr(0), 0x01000201u);
  dma_advance(5);
  EXPECT_EQ(g_ends.mdec_in.size(), 5u);
  dma_advance(10);
  ASSERT_EQ(g_ends.mdec_in.size(), 8u);
  EXPECT_EQ(g_ends.mdec_in[7], 8u);
  EXPECT_EQ(g_ends.mdec_in_total, 8u);
  EXPECT_EQ(r32(chcr(0)) & (1u << 24), 0u);
  // The wrong direction ends at the next advance without moving data.
  g_ends.mdec_in.clear();
  w32(chcr(0), 0x01000200u);
  dma_advance(1);
  EXPECT_TRUE(g_ends.mdec_in.empty());
  EXPECT_EQ(r32(chcr(0)) & (1u << 24), 0u);
}

TEST_F(Dma, CdromSectorSizeWithZeroBlockSize) {
  g_ends.cd_sector_words = 6;
  for (u32 i = 0; i < 10; ++i) g_ends.cd_words.push_back(0xC0DE0000u + i);
  g_ends.cd_lba = 1234;
  w32(madr(3), 0x8000);
  w32(bcr(3), 0);
  w32(chcr(3), 0x11000000u);
  EXPECT_TRUE(dma_cdrom_pending());
  EXPECT_EQ(dma_cycles_to_next_progress(), 1u);
  run(3);  // one word a cycle
  EXPECT_EQ(g_ends.cd_pos, 3u);
  run(10);
  EXPECT_EQ(g_ends.cd_pos, 6u);
  EXPECT_EQ(ram32(0x8014), 0xC0DE0005u);
  EXPECT_EQ(ram32(0x8018), 0u);
  EXPECT_FALSE(dma_cdrom_pending());
  i32 lba = 0;
  u32 dest = 0, size = 0;
  ASSERT_EQ(dma_cd_read_log_count(), 1u);
  EXPECT_EQ(dma_cd_read_log_entry(0, &lba, &dest, &size), 24u);
  EXPECT_EQ(lba, 1234);
  EXPECT_EQ(dest, 0x8000u);
  // From RAM: the start bit is cleared without completion.
  w32(DICR, (1u << 19) | (1u << 23));
  w32(chcr(3), 0x11000001u);
  EXPECT_EQ(r32(chcr(3)), 0x00000001u);
  EXPECT_EQ(irq_status, 0u);
}

// A manual transfer (sync mode 0, start and trigger) of the MDEC's output or
// the drive's data ends with the device idle: the words read as 0, the busy
// bit clears and the channel's flag is raised. In block mode the channel
// waits for the device.
TEST_F(Dma, ManualTransfersFromIdleDevicesEnd) {
  struct row {
    u32 channel;
    u32 chcr;
    bool ends;
  };
  const row rows[] = {
      {1, 0x11000000u, true},   // MDEC out, manual
      {3, 0x11000000u, true},   // CD-ROM, manual
      {1, 0x01000200u, false},  // MDEC out, block mode: waits for output
      {3, 0x11000200u, false},  // CD-ROM, block mode: waits for data
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.channel * 0x10000000u + r.chcr);
    reset_all();
    w32(DPCR, ALL_CHANNELS_ON);
    w32(DICR, (1u << (16 + r.channel)) | (1u << 23));
    set_ram32(0x9000, 0xDEADBEEFu);
    w32(madr(r.channel), 0x9000);
    w32(bcr(r.channel), 1);
    w32(chcr(r.channel), r.chcr);
    EXPECT_EQ(dma_cycles_to_next_progress() != CLOCK_NO_EVENT, r.ends);
    run(100);
    EXPECT_EQ((r32(chcr(r.channel)) & (1u << 24)) == 0, r.ends);
    EXPECT_EQ((r32(DICR) & (1u << (24 + r.channel))) != 0, r.ends);
    EXPECT_EQ(ram32(0x9000), r.ends ? 0u : 0xDEADBEEFu);
  }
}

TEST_F(Dma, CancelStopsWithoutCompletion) {
  w32(DICR, (1u << 20) | (1u << 23));
  w32(madr(4), 0x4000);
  w32(bcr(4), 0x10);
  w32(chcr(4), 0x01000201u);
  w32(chcr(4), 0x00000201u);  // cancel
  run(2000);
  EXPECT_EQ(irq_status, 0u);
  EXPECT_EQ(dma_ctl.completion[4].active, 0u);
  EXPECT_EQ(dma_cycles_to_next_progress(), 0xFFFFFFFFu);
}

TEST_F(Dma, QueriesHonourTheMask) {
  w32(madr(4), 0x4000);
  w32(bcr(4), 2);
  w32(chcr(4), 0x01000201u);
  EXPECT_EQ(dma_cycles_to_next_completion(0xFF), 96u);
  EXPECT_EQ(dma_cycles_to_next_completion(0xF7), 0xFFFFFFFFu);
  EXPECT_EQ(dma_cycles_to_next_irq(0xFF), 0xFFFFFFFFu);  // no enable in DICR
  w32(DICR, (1u << 20) | (1u << 23));
  EXPECT_EQ(dma_cycles_to_next_irq(0xFF), 96u);
  EXPECT_EQ(dma_cycles_to_next_irq(0x01), 0xFFFFFFFFu);
}

// ---- save block ----

TEST_F(Dma, SaveBlockRoundTripsAndRefusesWrongSizes) {
  w32(DICR, 0x00FF0000u | (1u << 23));
  w32(madr(4), 0x4000);
  w32(bcr(4), 3);
  w32(chcr(4), 0x01000201u);
  g_ends.mdec_out = {1, 2};
  w32(madr(1), 0x6000);
  w32(bcr(1), 0x00010002u);
  w32(chcr(1), 0x01000200u);
  dma_advance(20);
  ASSERT_EQ(dma_state_size(), 253u);
  std::vector<u8> a(253), b(253);
  dma_state_save(a.data());
  const dma_controller saved = dma_ctl;
  dma_reset();
  ASSERT_TRUE(dma_state_load(a.data(), 253));
  dma_state_save(b.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::memcmp(&saved.channels, &dma_ctl.channels, sizeof saved.channels), 0);
  EXPECT_EQ(dma_ctl.completion[4].cycles_left, saved.completion[4].cycles_left);
  EXPECT_EQ(dma_ctl.mdec[1].cycles_accum, 6u);
  // Offsets of the layout.
  u32 dpcr, cycles_left4;
  std::memcpy(&dpcr, a.data() + 84, 4);
  std::memcpy(&cycles_left4, a.data() + 190 + 9 * 4 + 5, 4);
  EXPECT_EQ(dpcr, ALL_CHANNELS_ON);
  EXPECT_EQ(cycles_left4, saved.completion[4].cycles_left);
  EXPECT_EQ(a[92 + 18], 1u);  // MDEC-out record active

  for (u32 size : {0u, 252u, 254u}) {
    std::vector<u8> other(size + 1, 0x5A);
    std::vector<u8> before(253), after(253);
    dma_state_save(before.data());
    EXPECT_FALSE(dma_state_load(other.data(), size)) << size;
    dma_state_save(after.data());
    EXPECT_EQ(before, after) << size;
  }
}

TEST_F(Dma, BadWalkerFieldsInABlockChangeNothing) {
  std::vector<u8> good(253);
  dma_state_save(good.data());
  struct row {
    const char* name;
    u32 offset;
    u32 value;
    u32 width;
  };
  const row rows[] = {
      {"state 4", 147, 4, 1},
      {"index above count", 146 + 4 + 16, 9, 4},  // count 0, index 9
      {"count above a header's", 146 + 4 + 12, 0x100, 4},
      {"next beyond 24 bits", 146 + 4 + 8, 0x1000000, 4},
      {"marker beyond the headers read", 146 + 4 + 36, 0x7FFFFFFF, 4},  // nodes 0
      {"marker below -1", 146 + 4 + 36, 0xFFFFFFFEu, 4},
      {"node limit above a walk's", 146 + 4 + 28, GPU_WALK_MAX_NODES + 1, 4},
      {"headers read past the node limit", 146 + 4 + 24, GPU_WALK_MAX_NODES + 1, 4},
      {"remaining above total", 92 + 6, 5, 4},
      {"more words than a start accepts", 128 + 2, 0x80001, 4},
  };
  w32(madr(0), 0x1234);  // a live value that a refused load must keep
  for (const row& r : rows) {
    std::vector<u8> bad = good;
    std::memcpy(bad.data() + r.offset, &r.value, r.width);
    EXPECT_FALSE(dma_state_load(bad.data(), 253)) << r.name;
    EXPECT_EQ(r32(madr(0)), 0x1234u) << r.name;
  }
}

// Seeded random blocks of values the loader keeps as they are come back byte
// for byte: loading and saving walk the same fields in the same order.
TEST_F(Dma, SeededRandomBlocksRoundTrip) {
  std::mt19937 rng(253);
  auto put32 = [](std::vector<u8>& b, u32 at, u32 v) { std::memcpy(b.data() + at, &v, 4); };
  for (int i = 0; i < 300; ++i) {
    std::vector<u8> b(253);
    for (u8& v : b) v = static_cast<u8>(rng());
    b[91] &= 0x7F;  // DICR bit 31 is never stored
    for (u32 at : {92u, 110u, 128u}) {
      const u32 total = rng() % (DMA_INSANE_WORDS + 1);
      put32(b, at + 2, total);
      put32(b, at + 6, total == 0 ? 0 : rng() % (total + 1));
    }
    b[146] = 0;  // no walk in progress: a loaded walk would scan guest memory
    b[147] = static_cast<u8>(rng() % (WALK_PAYLOAD + 1));
    const u32 count = rng() % 256, max_nodes = rng() % (GPU_WALK_MAX_NODES + 1);
    const u32 nodes = max_nodes == 0 ? 0 : rng() % (max_nodes + 1);
    put32(b, 158, rng() % (GPU_LIST_END + 1));
    put32(b, 162, count);
    put32(b, 166, rng() % (count + 1));
    put32(b, 174, nodes);
    put32(b, 178, max_nodes);
    put32(b, 186, static_cast<u32>(static_cast<i32>(rng() % (nodes + 2)) - 1));
    ASSERT_TRUE(dma_state_load(b.data(), 253)) << "seed step " << i;
    std::vector<u8> again(253);
    dma_state_save(again.data());
    ASSERT_EQ(again, b) << "seed step " << i;
  }
}

}  // namespace
