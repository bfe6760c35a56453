// The DMA controller's registers and timed-transfer progress, the GPU
// ordering-table walker's statistics and cancels, the DMA trace ring and the
// history of CD-ROM transfers.
#include <string>

#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/dma_diag.h"
#include "devices/dma_walker.h"

using ull = unsigned long long;

// Formats the DMA module's registers, statistics and record rings as JSON, building each listing
// in a string that is sent once. The ring dumps share one scheme: a record with sequence number s
// sits in slot s modulo the ring size, oldest_of gives the first number that can still be present,
// and a slot whose stored seq differs is skipped. Size limits are tested before an entry is begun,
// so a list ends between entries and its closing brackets still follow. Only the trace clear
// command changes anything.
void dbg_cmd_dma_state(i32 id, const char*) {
  constexpr std::size_t k_room = 3903;
  dma_state_report r{};
  dma_state_fill(&r);
  // Registers and walker state are fetched by two separate calls before any text is built, so the
  // formatting below works on local data.
  dma_state_report_walk w{};
  dma_state_snapshot(&w);
  const dma_walk_stats& s = w.stats;
  std::string text;
  text.reserve(4096);
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, r.dpcr, r.dicr);
  for (int c = 0; c < 7 && text.size() <= k_room; ++c) {
    const dma_channel_report& ch = r.ch[c];
    dbg_textf(&text,
              "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
              "\"remaining_words\":%u,\"cycles_accum\":%u}",
              dbg_sep(c == 0), c, ch.madr, ch.bcr, ch.chcr, ch.active, ch.remaining_words, ch.cycles_accum);
  }
  text += "]";
  dbg_textf(&text,
            ",\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
            "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,"
            "\"cycles_max\":%llu,\"active\":%u}",
            static_cast<ull>(s.starts), static_cast<ull>(s.starts_dropped), static_cast<ull>(s.completes),
            static_cast<ull>(s.cancels), s.nodes_last, s.nodes_max, s.words_last, s.words_max,
            static_cast<ull>(s.cycles_last), static_cast<ull>(s.cycles_max), static_cast<unsigned>(w.running));
  dbg_textf(&text,
            ",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
            "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
            static_cast<ull>(s.reads_total), static_cast<ull>(s.reads_in_walk), s.cancel_count, w.start_pc);
  if (s.cancel_count != 0 && text.size() <= k_room) {
    // The ring keeps only the newest cancels while cancel_count goes on counting. With a ring of
    // 16 and 20 cancels, k runs from 4 to 19, which reads slots 4 to 15 and then 0 to 3, oldest
    // first.
    const u32 n = s.cancel_count < DMA_WALK_CANCEL_RING ? s.cancel_count : DMA_WALK_CANCEL_RING;
    for (u32 k = s.cancel_count - n; k < s.cancel_count && text.size() < k_room + 1; ++k) {
      const dma_walk_cancel_entry& e = s.cancel_ring[k % DMA_WALK_CANCEL_RING];
      dbg_textf(&text, "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                dbg_sep(k == s.cancel_count - n), e.pc, e.chcr, e.nodes, e.words, e.cycles, e.polls);
    }
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

static const char* trace_kind(u32 kind) {
  switch (kind) {
    case DMA_TRACE_WRITE: return "write";
    case DMA_TRACE_START: return "start";
    case DMA_TRACE_COMPLETE: return "complete";
    // Keeps the result a valid string for %s whatever the record holds.
    default: return "unknown";
  }
}

// First sequence number that can still be in a ring: 5000 records in 4096 slots give 904, and 10
// records give 0. The test comes first because the unsigned subtraction would wrap while the ring
// is not yet full.
static u64 oldest_of(u64 total, u64 capacity) { return total > capacity ? total - capacity : 0; }

void dbg_cmd_dma_trace_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 256, static_cast<i32>(DMA_TRACE_RING));
  const dma_trace_record* ring = nullptr;
  const u64 total = dma_trace_ring(&ring);
  const u64 oldest = oldest_of(total, DMA_TRACE_RING);
  // Budgets 512 bytes for each entry. count must be at least 1, since the loop limit bound - 256
  // is unsigned and would wrap for 0.
  const std::size_t bound = static_cast<std::size_t>(count) * 512;
  std::string text;
  if (!dbg_text_reserve(id, &text, bound + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<ull>(total),
            static_cast<ull>(oldest));
  const u64 want = static_cast<u64>(count);
  // Starts at the later of two points: count records before the end, or the oldest one still held.
  u64 s = total > want ? total - want : 0;
  if (s < oldest) s = oldest;
  int emitted = 0;
  for (; ring != nullptr && s < total && text.size() < bound - 256; ++s) {
    const dma_trace_record& r = ring[s % DMA_TRACE_RING];
    // The slot does not hold the record asked for, so it is passed over; "emitted" can therefore
    // be lower than count.
    if (r.seq != s) continue;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\","
              "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
              "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
              dbg_sep(emitted == 0), static_cast<ull>(r.seq), r.frame, trace_kind(r.kind), r.ch, r.words, r.madr,
              r.bcr, r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.i_stat_before, r.i_stat_after, r.func, r.pc);
    ++emitted;
  }
  dbg_textf(&text, "],\"emitted\":%d}", emitted);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_dma_trace_clear(i32 id, const char*) {
  dma_trace_reset();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

static void word_array(std::string* text, const u32* words, u32 n, std::size_t size) {
  *text += "[";
  // Bounded by the stored count and by the array capacity, so a larger count cannot read past the
  // array. The 16 spare bytes cover one word, which takes at most 13 characters.
  for (u32 i = 0; i < n && i < DMA_CDROM_HELD_WORDS && text->size() < size - 16; ++i)
    dbg_textf(text, "%s\"0x%08X\"", dbg_sep(i == 0), words[i]);
  *text += "]";
}

void dbg_cmd_dma_cdrom_history(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 256, static_cast<i32>(DMA_CDROM_HISTORY));
  const i32 lo = dbg_arg_int(line, "frame_lo", -1);
  const i32 hi = dbg_arg_int(line, "frame_hi", -1);
  const i32 newest = dbg_arg_int(line, "newest", 0);
  const dma_cdrom_record* ring = nullptr;
  const u64 total = dma_cdrom_history_ring(&ring);
  const u64 oldest = oldest_of(total, DMA_CDROM_HISTORY);
  const u64 want = static_cast<u64>(count);
  u64 s = oldest;
  // With newest set the walk starts count records before the end, otherwise at the oldest. For
  // 1000 records, all still held, and count=256 that is 744 or 0. The comparison keeps the start
  // from falling before the oldest record.
  if (newest != 0 && want < total - oldest) s = total - want;
  // Budgets 1152 bytes per entry plus 256 for the header. The loop limit lies one entry budget
  // lower, so for count=1 the size is 1408 and the entry is begun only while the text is under 256
  // bytes.
  const std::size_t size = static_cast<std::size_t>(count) * 1152 + 256;
  std::string text;
  if (!dbg_text_reserve(id, &text, size, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<ull>(total),
            static_cast<ull>(oldest));
  int emitted = 0;
  for (; ring != nullptr && s < total && emitted < count && text.size() < size - 256 - 896; ++s) {
    const dma_cdrom_record& r = ring[s % DMA_CDROM_HISTORY];
    if (r.seq != s) continue;
    const i32 f = static_cast<i32>(r.frame_start);
    // Only the starting frame is tested, both ends inclusive, and a negative bound switches that
    // side off. Rejected records do not use up count, so a walk from the oldest goes on until
    // enough match, whereas with newest the filter can only thin out the last count records.
    if ((lo >= 0 && f < lo) || (hi >= 0 && f > hi)) continue;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
              "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
              "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
              "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
              "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
              dbg_sep(emitted == 0), static_cast<ull>(r.seq), r.frame_start, r.frame_end, r.start_addr, r.final_addr,
              r.requested_words, r.moved_words, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.i_stat_start,
              r.i_stat_end, r.func, r.pc, r.lba, r.sector_size, r.sector_read_pos_start, r.sector_read_pos_end,
              r.mode, static_cast<unsigned>(r.sector_available_start),
              static_cast<unsigned>(r.sector_available_end), static_cast<unsigned>(r.completed));
    // The entry above ends at an open "first_words" key, so the two arrays and the closing brace
    // must follow in this order.
    word_array(&text, r.first_words, r.first_count, size);
    text += ",\"last_words\":";
    word_array(&text, r.last_words, r.last_count, size);
    text += "}";
    ++emitted;
  }
  dbg_textf(&text, "],\"emitted\":%d}", emitted);
  dbg_reply_append(text.c_str());
}
