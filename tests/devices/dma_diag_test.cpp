// DMA diagnostics: the trace ring, the CD-ROM history, the CD read log, the
// per-channel report and RAM injection.
#include "dma_fixture.h"

#include <vector>

#include "core/native_gates.h"

namespace {

using DmaDiag = DmaTest;

// What the overlay capture was handed through the native port.
struct capture_call {
  char kind;  // 'p' preserve before the write, 'w' the block written
  u32 address, length;
  u32 first_word;
};
// Global because the two hooks below are plain functions without a context argument; a test clears
// it before use.
std::vector<capture_call> g_captured;

void note_preserve(u32 address, u32 length) { g_captured.push_back({'p', address, length, 0}); }
void note_write(u32 address, u32 length, const u8* bytes) {
  // Builds the word little-endian from the first four bytes, so 1, 2, 3, 4 gives 0x04030201. The
  // block must hold at least 4 bytes.
  u32 w = 0;
  for (int i = 3; i >= 0; --i) w = (w << 8) | bytes[i];
  g_captured.push_back({'w', address, length, w});
}

TEST_F(DmaDiag, RingsStayUnallocatedUntilFirstUse) {
  dma_trace_reset();
  const dma_trace_record* t = nullptr;
  const dma_cdrom_record* h = nullptr;
  // The fixture's reset allocates nothing; earlier tests in this process
  // may have, so only the totals are checked here.
  EXPECT_EQ(dma_trace_ring(&t), 0u);
  EXPECT_EQ(dma_cdrom_history_ring(&h), 0u);
  // One register store makes one record. DICR belongs to no channel, so ch is all ones.
  w32(DICR, 0);
  EXPECT_EQ(dma_trace_ring(&t), 1u);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0].kind, static_cast<u32>(DMA_TRACE_WRITE));
  EXPECT_EQ(t[0].ch, 0xFFFFFFFFu);
  EXPECT_EQ(t[0].address, 0x1F8010F4u);
  EXPECT_EQ(t[0].mask, 0xFFFFFFFFu);
}

TEST_F(DmaDiag, TraceRingWrapsBySequence) {
  dma_trace_reset();
  // One store more than the ring holds: record 16384 lands in slot 0 again, while slot 1 still has
  // record 1. The returned value is the total ever recorded, not the number held.
  for (u32 i = 0; i < DMA_TRACE_RING + 1; ++i) w32(DICR, 0);
  const dma_trace_record* t = nullptr;
  EXPECT_EQ(dma_trace_ring(&t), 16385u);
  EXPECT_EQ(t[0].seq, 16384u);
  EXPECT_EQ(t[1].seq, 1u);
}

TEST_F(DmaDiag, StartAndCompleteRecords) {
  dma_trace_reset();
  // This store is record 0; bit 22 enables channel 6's interrupt and bit 23 is the master enable.
  // The MADR and BCR stores add no records, so the start and the completion are records 1 and 2.
  w32(DICR, (1u << 22) | (1u << 23));
  w32(madr(6), 0x100);
  w32(bcr(6), 2);
  exec_store_pc = 0x80010000u;
  w32(chcr(6), 0x11000002u);
  const dma_trace_record* t = nullptr;
  ASSERT_EQ(dma_trace_ring(&t), 3u);
  EXPECT_EQ(t[1].kind, static_cast<u32>(DMA_TRACE_START));
  EXPECT_EQ(t[1].ch, 6u);
  EXPECT_EQ(t[1].words, 2u);
  EXPECT_EQ(t[1].chcr, 0x01000002u);  // trigger cleared
  EXPECT_EQ(t[1].dicr_after, t[1].dicr_before);
  EXPECT_EQ(t[1].pc, 0x80010000u);
  EXPECT_EQ(t[2].kind, static_cast<u32>(DMA_TRACE_COMPLETE));
  EXPECT_EQ(t[2].chcr, 0x00000002u);
  // Bits 22 and 23 as written, bit 30 as channel 6's flag and bit 31 as the resulting interrupt
  // state.
  EXPECT_EQ(t[2].dicr_after, 0x80C00000u | (1u << 30));
  EXPECT_EQ(t[2].i_stat_before, 0u);
  EXPECT_EQ(t[2].i_stat_after, 1u << 3);
}

// CD-ROM transfers of 10 and 40 words: the first and last words held.
TEST_F(DmaDiag, CdromHistoryKeepsFirstAndLastWords) {
  struct row {
    u32 words;
    u32 first_count, first_last;  // count, value of the last first word
    u32 last_count, last_first;   // count, value of the oldest last word
  };
  // With 10 words both windows hold the whole transfer. With 40, the first window holds words 0 to
  // 15 and the last one 24 to 39, as 40 - 16 = 24.
  const row rows[] = {{10, 10, 9, 10, 0}, {40, 16, 15, 16, 24}};
  // The sequence starts at 0 without a reset here, so the test needs the history empty after
  // set-up. It also serves as the index, which holds only while the ring has not wrapped.
  u64 seq = 0;
  for (const row& r : rows) {
    g_ends.cd_words.clear();
    g_ends.cd_pos = 0;
    for (u32 i = 0; i < r.words; ++i) g_ends.cd_words.push_back(i);
    w32(madr(3), 0x9000);
    w32(bcr(3), r.words);
    w32(chcr(3), 0x11000000u);
    // The channel moves one word a cycle, so this is just enough time to finish.
    run(r.words);
    const dma_cdrom_record* h = nullptr;
    ASSERT_EQ(dma_cdrom_history_ring(&h), seq + 1);
    const dma_cdrom_record& e = h[seq];
    EXPECT_EQ(e.seq, seq);
    EXPECT_EQ(e.moved_words, r.words);
    EXPECT_EQ(e.requested_words, r.words);
    EXPECT_EQ(e.completed, 1u);
    EXPECT_EQ(e.first_count, r.first_count);
    EXPECT_EQ(e.first_words[r.first_count - 1], r.first_last);
    EXPECT_EQ(e.last_count, r.last_count);
    // The last words are stored oldest first, however the window was filled: for 40 words, entry 0
    // is 24 and entry 15 is 39.
    EXPECT_EQ(e.last_words[0], r.last_first);
    EXPECT_EQ(e.last_words[r.last_count - 1], r.words - 1);
    EXPECT_EQ(e.start_addr, 0x9000u);
    EXPECT_EQ(e.final_addr, 0x9000u + 4 * r.words);
    ++seq;
  }
  // A cancel closes the record as not completed.
  g_ends.cd_words.assign(100, 7);
  g_ends.cd_pos = 0;
  w32(bcr(3), 100);
  w32(chcr(3), 0x11000000u);
  run(5);
  // Clearing the start bit with 95 of the 100 words still to move cancels the transfer.
  w32(chcr(3), 0);
  const dma_cdrom_record* h = nullptr;
  ASSERT_EQ(dma_cdrom_history_ring(&h), 3u);
  EXPECT_EQ(h[2].completed, 0u);
  EXPECT_EQ(h[2].moved_words, 5u);
}

TEST_F(DmaDiag, ReadLogKeepsTheNewest65536) {
  // Counts are taken relative to base, so entries already in the log do not matter.
  const u32 base = dma_cd_read_log_count();
  i32 lba = 0;
  u32 dest = 0, size = 0;
  // An index with no entry gives lba -1, and the return value is then the oldest index still held
  // instead of a size.
  EXPECT_EQ(dma_cd_read_log_entry(base, &lba, &dest, &size), base > 65536 ? base - 65536 : 0);
  EXPECT_EQ(lba, -1);
  for (u32 i = 0; i < 70000; ++i) dma_cd_read_log_add(static_cast<i32>(i), 4 * i, 2048);
  const u32 total = base + 70000;
  EXPECT_EQ(dma_cd_read_log_count(), total);
  // The first of the 70000 entries is overwritten by now. The answer lets a reader jump ahead to
  // the oldest one left, 4464 entries later.
  EXPECT_EQ(dma_cd_read_log_entry(total - 70000, &lba, &dest, &size), total - 65536);
  EXPECT_EQ(lba, -1);
  EXPECT_EQ(dma_cd_read_log_entry(total - 1, &lba, &dest, &size), 2048u);
  EXPECT_EQ(lba, 69999);
  EXPECT_EQ(dest, 4u * 69999);
  EXPECT_EQ(dma_cd_read_log_entry(total - 65536, &lba, &dest, &size), 2048u);
  // The oldest entry held is the one added with i = 4464.
  EXPECT_EQ(lba, 70000 - 65536);
  EXPECT_EQ(total - 65536 - (total - 70000), 4464u);
}

TEST_F(DmaDiag, InjectWritesRamLikeADma) {
  const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const u32 logged = dma_cd_read_log_count();
  EXPECT_TRUE(dma_inject_ram_block(0x80010000u, data, 8, 321));
  EXPECT_EQ(ram32(0x10000), 0x04030201u);
  EXPECT_EQ(ram32(0x10004), 0x08070605u);
  ASSERT_EQ(dma_cd_read_log_count(), logged + 1);
  i32 lba;
  u32 dest, size;
  dma_cd_read_log_entry(logged, &lba, &dest, &size);
  EXPECT_EQ(lba, 321);
  // The log holds the RAM offset, without the 0x80000000 segment bits of the address passed in.
  EXPECT_EQ(dest, 0x10000u);
  EXPECT_EQ(size, 8u);
  // The injection must leave no trace of a transfer in progress: depth back at 0 and no current
  // channel.
  EXPECT_EQ(dma_access_depth, 0);
  EXPECT_EQ(dma_current.channel, DMA_NO_CHANNEL);
  // Inside the 0x1C0000 window: written, not logged.
  EXPECT_TRUE(dma_inject_ram_block(0x801C0000u, data, 8, 5));
  EXPECT_EQ(ram32(0x1C0000), 0x04030201u);
  EXPECT_EQ(dma_cd_read_log_count(), logged + 1);
  // A negative pattern logs nothing.
  EXPECT_TRUE(dma_inject_ram_block(0x20000, data, 4, -1));
  EXPECT_EQ(dma_cd_read_log_count(), logged + 1);
}

TEST_F(DmaDiag, InjectHandsTheBlockToTheOverlayCaptureThroughTheNativePort) {
  // Starts from the default calls and replaces just the two capture hooks, so the other entries
  // keep working.
  native_port port = native_calls();
  port.capture_preserve_outgoing = note_preserve;
  port.capture_dma_write = note_write;
  core_set_native_port(&port);
  g_captured.clear();
  const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(dma_inject_ram_block(0x80010000u, data, 8, 321));
  // Inside the 0x1C0000 window the capture sees nothing.
  EXPECT_TRUE(dma_inject_ram_block(0x801C0000u, data, 8, 5));
  // Put back before the assertions: a failing ASSERT_EQ returns from the test and would leave the
  // hooks installed for later ones.
  core_set_native_port(nullptr);
  ASSERT_EQ(g_captured.size(), 2u);
  EXPECT_EQ(g_captured[0].kind, 'p');
  EXPECT_EQ(g_captured[0].address, 0x10000u);
  EXPECT_EQ(g_captured[0].length, 8u);
  EXPECT_EQ(g_captured[1].kind, 'w');
  EXPECT_EQ(g_captured[1].address, 0x10000u);
  EXPECT_EQ(g_captured[1].length, 8u);
  EXPECT_EQ(g_captured[1].first_word, 0x04030201u);
  // With the defaults back, an injection reaches no capture.
  EXPECT_TRUE(dma_inject_ram_block(0x80020000u, data, 8, 7));
  EXPECT_EQ(g_captured.size(), 2u);
}

TEST_F(DmaDiag, InjectRefusals) {
  const u8 data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  struct row {
    const char* name;
    u32 address;
    const u8* data;
    u32 length;
    bool ok;
  };
  // Taken from the active RAM size, so the boundary rows follow the configured memory. "past the
  // end" starts on the last valid word and runs 4 bytes over.
  const u32 end = bus_ram_active_size;
  const row rows[] = {
      {"unaligned address", 0x10002, data, 4, false},
      {"unaligned length", 0x10000, data, 6, false},
      {"null data", 0x10000, nullptr, 4, false},
      {"past the end", end - 4, data, 8, false},
      {"zero length", 0x10000, nullptr, 0, true},
      {"last word", end - 4, data, 4, true},
  };
  for (const row& r : rows) {
    // Both target words are zeroed for each row and the data is all 9s, so even a partial write by
    // a refused call shows. A null pointer is accepted only with length 0.
    set_ram32(end - 4, 0);
    set_ram32(0x10000, 0);
    EXPECT_EQ(dma_inject_ram_block(r.address, r.data, r.length, 1), r.ok) << r.name;
    if (!r.ok) {
      EXPECT_EQ(ram32(end - 4), 0u) << r.name;
      EXPECT_EQ(ram32(0x10000), 0u) << r.name;
    }
  }
}

TEST_F(DmaDiag, ChannelReport) {
  w32(madr(4), 0x4000);
  w32(bcr(4), 2);
  // Block mode from RAM; the block count of 0 counts as 1 for this channel, giving 2 words.
  w32(chcr(4), 0x01000201u);
  dma_state_report rep;
  dma_state_fill(&rep);
  EXPECT_EQ(rep.dpcr, ALL_CHANNELS_ON);
  EXPECT_EQ(rep.ch[4].active, 1u);
  EXPECT_EQ(rep.ch[4].remaining_words, 2u);
  // 2 words at 48 cycles each. MADR already stands past the block at 0x4008 while the channel is
  // still active, since only the completion is delayed.
  EXPECT_EQ(rep.ch[4].cycles_accum, 96u);
  EXPECT_EQ(rep.ch[4].madr, 0x4008u);
  EXPECT_EQ(rep.ch[0].active, 0u);
}

}  // namespace
