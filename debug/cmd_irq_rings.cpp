// The interrupt, DMA-hold, stack and call rings of the guest execution
// core and the DMA controller, and the cycle watch that times guest code at
// one address or between two.
#include <new>
#include <string>

#include "core/bus.h"
#include "core/clock.h"
#include "core/fn_entry_hook.h"
#include "core/irq_service.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/dma_walker.h"
#include "diag/capture.h"
#include "diag/guest_watch.h"
#include "diag/recorders.h"

using ull = unsigned long long;

// The window of the last n of `total` records (n = min(count, total, cap)).
static u64 window_start(u64 total, u64 count, u64 cap) {
  // The clamp to total keeps the subtraction below from wrapping under zero when fewer records
  // exist than were asked for: total 10 with count 64 gives n = 10 and a start of 0.
  u64 n = count < total ? count : total;
  // Records further back than cap have been overwritten in their slots, so they are left out even
  // if asked for: total 1000, count 500 and cap 256 start at 744.
  if (n > cap) n = cap;
  return total - n;
}

// A negative bound means no limit on that side, which is why the callers default both to -1. Both
// ends are inclusive: lo 100 and hi 120 accept frames 100 to 120.
static bool frame_in(i32 lo, i32 hi, u32 frame) {
  const i32 f = static_cast<i32>(frame);
  return (lo < 0 || f >= lo) && (hi < 0 || f <= hi);
}

void dbg_cmd_d44_ring(i32 id, const char*) {
  const u64 total = bus_note_write_seq;
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  bool first = true;
  for (u64 s = window_start(total, BUS_NOTE_WRITE_ENTRIES, BUS_NOTE_WRITE_ENTRIES); s < total && text.size() < 7936;
       ++s) {
    // The sequence number keeps counting up while the slot is its remainder by the ring size, so s
    // both finds the record and serves as its reported seq.
    const bus_note_write_entry& e = bus_note_write_ring[s % BUS_NOTE_WRITE_ENTRIES];
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
              "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
              dbg_sep(first), static_cast<ull>(s), e.frame, e.old_value, e.new_value, e.store_pc,
              static_cast<i32>(e.dma_depth), static_cast<i32>(e.dma_channel), e.dma_base, e.dma_block);
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// Takes the window of the latest records first and applies the frame bounds to it afterwards.
// count therefore limits how many records are looked at, not how many are printed, and a narrow
// frame range may give an empty list.
void dbg_cmd_irqctx_ring(i32 id, const char* line) {
  const i32 lo = dbg_arg_int(line, "frame_lo", -1);
  const i32 hi = dbg_arg_int(line, "frame_hi", -1);
  const i32 count = dbg_arg_count(line, "count", 128, static_cast<i32>(IRQ_CONTEXT_RING));
  const u64 total = irq_context_ring_seq;
  const u64 start = window_start(total, static_cast<u64>(count), IRQ_CONTEXT_RING);
  // Allows 480 characters a record; the 512 added below are for the opening and closing text. An
  // empty window makes cap 0, which doesn't matter because the loop then has no record to visit.
  const std::size_t cap = static_cast<std::size_t>(total - start) * 480;
  std::string text;
  // On failure the "oom" reply has already gone out, so a second reply here would answer the same
  // request twice.
  if (!dbg_text_reserve(id, &text, cap + 512, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  // Counts the printed records and also decides the separator. Testing the loop position instead
  // would put a comma before the first entry whenever the frame bounds skip the start of the
  // window.
  int emitted = 0;
  for (u64 s = start; s < total && text.size() < cap; ++s) {
    const irq_context_entry& e = irq_context_ring[s % IRQ_CONTEXT_RING];
    if (!frame_in(lo, hi, e.frame)) continue;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
              "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
              "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
              "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
              "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\","
              "\"pump_site\":%u,\"exit_cycle\":%llu}",
              dbg_sep(emitted == 0), static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.frame, e.vblank, e.d44,
              e.cdrom_active, e.dma_depth, e.sr, e.istat, e.imask, e.take_pc, e.real_epc, e.exit_pc, e.exit_reason,
              e.same_thread, e.restored, e.v0_exit, e.v0_saved, e.v1_exit, e.v1_saved, e.ra_exit, e.ra_saved,
              e.redirects, e.entry_sp, e.pump_site, static_cast<ull>(e.exit_cycle));
    ++emitted;
  }
  dbg_textf(&text, "],\"emitted\":%d}", emitted);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_irq_exc_stats(i32 id, const char*) {
  // The name at index i labels irq_source_stats[i], so this order has to follow the source
  // numbers. If IRQ_SOURCE_COUNT grows without a new name here, the array still compiles and its
  // last pointers are null.
  static const char* const names[IRQ_SOURCE_COUNT] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                                      "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};
  std::string text;
  // The delivery count is the sequence counter of the interrupt context ring, the same number
  // dbg_cmd_irqctx_ring reports as total.
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
            "\"exc_cycles\":%llu,\"src\":{",
            id, static_cast<ull>(clock_now()), static_cast<ull>(host_frame_count),
            static_cast<ull>(irq_context_ring_seq), static_cast<ull>(exc_exits), static_cast<ull>(exc_cycles));
  for (u32 i = 0; i < IRQ_SOURCE_COUNT && text.size() < 2000; ++i)
    dbg_textf(&text, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", dbg_sep(i == 0), names[i],
              static_cast<ull>(irq_source_stats[i].n), static_cast<ull>(irq_source_stats[i].cyc));
  text += "}}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_dma_hold_stats(i32 id, const char*) {
  dma_hold_stats s{};
  // The null second argument asks for the totals without the ring; dbg_cmd_dma_hold_ring passes a
  // pointer there to get both from one call.
  dma_hold_stats_snapshot(&s, nullptr);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,\"words\":%llu,"
      "\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu}",
      id, static_cast<ull>(host_frame_count), static_cast<ull>(s.count), static_cast<ull>(s.held_cycles),
      static_cast<ull>(s.host_us), static_cast<ull>(s.words), static_cast<ull>(s.steps),
      static_cast<ull>(s.exc_count), static_cast<ull>(s.exc_held_cycles), static_cast<ull>(s.exc_host_us));
}

void dbg_cmd_dma_hold_ring(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 256, static_cast<i32>(DMA_HOLD_RING));
  const i32 lo = dbg_arg_int(line, "frame_lo", -1);
  const i32 hi = dbg_arg_int(line, "frame_hi", -1);
  dma_hold_stats s{};
  const dma_hold_record* ring = nullptr;
  dma_hold_stats_snapshot(&s, &ring);
  // Without a ring the window is made empty, so the loop can't index a null pointer. The reply
  // still gives s.count as its total.
  const u64 total = ring != nullptr ? s.count : 0;
  const u64 start = window_start(total, static_cast<u64>(count), DMA_HOLD_RING);
  const std::size_t n = static_cast<std::size_t>(total - start);
  std::string text;
  if (!dbg_text_reserve(id, &text, n * 260 + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(s.count));
  int emitted = 0;
  // The allowance of 260 characters a record also has to hold the opening text, which is already
  // in the buffer. For a single record the limit is 260 and the opening takes about 40, so that
  // record is still written.
  for (u64 q = start; q < total && text.size() + 4 < n * 260; ++q) {
    const dma_hold_record& r = ring[q % DMA_HOLD_RING];
    if (!frame_in(lo, hi, r.frame)) continue;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,"
              "\"host_us\":%u,\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
              dbg_sep(emitted == 0), static_cast<ull>(r.seq), static_cast<ull>(r.cycle), r.frame, r.held_cycles,
              r.words, r.steps, r.host_us, r.kick_pc, r.madr, static_cast<unsigned>(r.in_exc),
              static_cast<unsigned>(r.still_active));
    ++emitted;
  }
  dbg_textf(&text, "],\"emitted\":%d}", emitted);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_sp_ring(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 64, static_cast<i32>(FN_SP_RING_ENTRIES));
  const u64 total = fn_sp_ring_seq;
  const u64 start = window_start(total, static_cast<u64>(count), FN_SP_RING_ENTRIES);
  const std::size_t n = static_cast<std::size_t>(total - start);
  std::string text;
  if (!dbg_text_reserve(id, &text, n * 200 + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  bool first = true;
  for (u64 q = start; q < total && text.size() < n * 200; ++q) {
    const fn_sp_ring_entry& e = fn_sp_ring[q % FN_SP_RING_ENTRIES];
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
              "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
              dbg_sep(first), static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.frame, e.prev_sp, e.new_sp,
              e.target, e.ra, e.tcb);
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_disp_ring(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 64, static_cast<i32>(FN_DISPATCH_RING_ENTRIES));
  const u64 total = fn_dispatch_ring_seq;
  const u64 start = window_start(total, static_cast<u64>(count), FN_DISPATCH_RING_ENTRIES);
  const std::size_t n = static_cast<std::size_t>(total - start);
  std::string text;
  if (!dbg_text_reserve(id, &text, n * 130 + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  bool first = true;
  for (u64 q = start; q < total && text.size() < n * 130 + 56; ++q) {
    const fn_dispatch_ring_entry& e = fn_dispatch_ring[q % FN_DISPATCH_RING_ENTRIES];
    // Here seq is the loop's q, while the stack ring prints the number stored in its record. q
    // must therefore stay the full sequence number and not the remainder.
    dbg_textf(&text, "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
              dbg_sep(first), static_cast<ull>(q), static_cast<ull>(e.cycle), e.target, e.ra, e.sp);
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// The addresses as received; the recording itself keeps their physical
// forms (diag/capture.h).
static u32 s_cw_anchor = 0, s_cw_end = 0, s_cw_max = 0;

// Opens the JSON object and leaves it unclosed, so the caller has to add its own fields, starting
// with a comma, and the final brace. The mask drops the top three address bits, which on the MIPS
// select the segment: 0x80012340 and 0xA0012340 both show 0x00012340. region depends on the masked
// end, so an end of 0x80000000 counts as none, just like 0.
static void cycle_watch_head(std::string* text, i32 id) {
  dbg_textf(text, "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                  "\"end_phys\":\"0x%08X\",\"region\":%d",
            id, s_cw_anchor, s_cw_anchor & 0x1FFFFFFFu, s_cw_end, s_cw_end & 0x1FFFFFFFu,
            (s_cw_end & 0x1FFFFFFFu) != 0 ? 1 : 0);
}

// Order matters: the old watch is cleared, the new addresses are stored for later replies, the
// watch is armed with them, and the dispatch probe is updated last, once the new state is in
// place.
void dbg_cyc_watch_set(u32 pc, u32 end, u32 max_hits) {
  dbg_cycle_watch_clear();
  s_cw_anchor = pc;
  s_cw_end = end;
  s_cw_max = max_hits;
  dbg_cycle_watch_arm(s_cw_anchor, s_cw_end, s_cw_max);
  dbg_dispatch_probe_update();
}

void dbg_cmd_cyc_watch(i32 id, const char* line) {
  u64 pc = 0, end = 0;
  if (!dbg_arg_hex(line, "pc", &pc)) {
    dbg_reply_error(id, "cyc_watch requires pc");
    return;
  }
  // The result is ignored because end is optional. It starts at 0, which gives region 0 in the
  // reply: a watch on one address instead of a span between two.
  dbg_arg_hex(line, "end", &end);
  const i32 n = dbg_arg_count(line, "n", 16, static_cast<i32>(CYCLE_WATCH_CAPACITY));
  // The casts keep the low 32 bits, so an address sent sign-extended, such as 0xFFFFFFFF80012340,
  // becomes 0x80012340.
  dbg_cyc_watch_set(static_cast<u32>(pc), static_cast<u32>(end), static_cast<u32>(n));
  std::string text;
  cycle_watch_head(&text, id);
  dbg_textf(&text, ",\"max_hits\":%u}", s_cw_max);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_cyc_watch_dump(i32 id, const char*) {
  const cycle_watch_record* records = nullptr;
  const u32 hits = dbg_cycle_watch_view(&records);
  std::string head;
  cycle_watch_head(&head, id);
  dbg_textf(&head, ",\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[", dbg_cycle_watch_armed(), s_cw_max, hits);
  // The reply goes out in pieces, the head first and then one piece a hit, so no large text has to
  // be reserved and there is no "oom" path.
  dbg_reply_append(head.c_str());
  for (u32 i = 0; i < hits; ++i)
    dbg_reply_printf("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", dbg_sep(i == 0), records[i].index,
                     records[i].target, static_cast<ull>(records[i].cycle));
  dbg_reply_append("]}");
}

void dbg_cmd_cyc_watch_clear(i32 id, const char*) {
  dbg_cycle_watch_clear();
  dbg_dispatch_probe_update();
  // Zeroed so that a later dump doesn't report the addresses of a watch that is gone.
  s_cw_anchor = s_cw_end = s_cw_max = 0;
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}
