// The path from a memory-card byte to the guest's event handler: the SIO
// interrupts the serial port raised, the guest kernel's event control
// blocks and the game's card words, the I_MASK writes and the hand-off log
// between the card protocol and the interrupt mask.
#include <cstdlib>
#include <string>

#include "core/bus.h"
#include "core/bus_io.h"
#include "core/cpu_state.h"
#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/sio.h"
#include "diag/capture.h"
#include "diag/recorders.h"

using ull = unsigned long long;

namespace {

// Turns recorder rings and guest memory into JSON replies for debugger commands. The ring commands
// share one pattern: fetch the ring with its head and total, cut the wanted number down to what is
// held, then walk from oldest to newest, with head standing one past the newest record. The event
// control block snapshot instead reads guest memory through the bus at the moment of the request.
// The block ring is allocated separately, and the walk dump answers an error until that has
// happened.
constexpr u32 k_evcb_ring = 4096, k_evcb_snapshot_bytes = 960, k_evcb_max_entries = 32;
// Stays null until dbg_evcb_ring_allocate succeeds; nothing here frees it afterwards.
u8* evcb_ring = nullptr;

const char* irq_source(u8 src) {
  if (src == 1) return "card";
  if (src == 2) return "pad";
  return "unknown";
}

void irq_record(const sio_irq_record& r) {
  dbg_reply_printf(
      "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_device\":%u,"
      "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\","
      "\"i_stat_after\":\"0x%08X\"}",
      r.seq, irq_source(r.src), r.slot, r.delay, r.byte_seq, r.mc_state, r.active_device, r.ctrl, r.func,
      r.counter_7514, r.i_stat_before, r.i_stat_after);
}

// Builds a little-endian word from four byte reads, so neither the host's byte order nor the
// alignment of the address matters: bytes 78 56 34 12 give 0x12345678. Widening to u32 before the
// shift keeps a top byte of 0x80 or more out of a signed int's sign bit.
u32 guest_word(u32 address) {
  u32 w = 0;
  for (u32 b = 0; b < 4; ++b) w |= static_cast<u32>(bus_read8(address + b)) << (8 * b);
  return w;
}

}  // namespace

// Repeated calls keep the first block. A failed calloc leaves the pointer null, so a later call
// tries again. The size is 4096 * 960 = 3932160 zeroed bytes.
void dbg_evcb_ring_allocate() {
  if (evcb_ring == nullptr)
    evcb_ring = static_cast<u8*>(std::calloc(k_evcb_ring, k_evcb_snapshot_bytes));
}

void dbg_cmd_sio_irq_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 64, static_cast<i32>(SIO_IRQ_ENTRIES));
  const i32 src = dbg_arg_int(line, "src", -1);
  u32 head = 0, total = 0;
  const sio_irq_record* ring = sio_irq_ring(&head, &total);
  u32 n = total < static_cast<u32>(count) ? total : static_cast<u32>(count);
  // A null ring must give zero records, because the loop indexes it without a further test.
  if (ring == nullptr) n = 0;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                   static_cast<i32>(n), src);
  int emitted = 0;
  for (u32 k = 0; k < n; ++k) {
    // With head 10 and n 4 this visits slots 6, 7, 8 and 9. If head is below n, the u32
    // subtraction wraps, and the remainder then names the right slot only when the ring size is a
    // power of two.
    const sio_irq_record& r = ring[(head - n + k) % SIO_IRQ_ENTRIES];
    // The filter runs after the newest n records were chosen, so "shown" counts records examined
    // and "emitted" those printed. A negative src switches the filter off.
    if (src >= 0 && r.src != static_cast<u32>(src)) continue;
    if (emitted != 0) dbg_reply_append(",");
    irq_record(r);
    ++emitted;
  }
  dbg_reply_printf("],\"emitted\":%d}\n", emitted);
}

void dbg_cmd_sio_irq_window(i32 id, const char* line) {
  const i32 byte_seq = dbg_arg_int(line, "byte_seq", -1);
  if (byte_seq < 0) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "missing byte_seq");
    return;
  }
  i32 before = dbg_arg_int(line, "before", 8);
  i32 after = dbg_arg_int(line, "after", 16);
  if (before < 0) before = 0;
  if (after < 0) after = 0;
  const i32 src = dbg_arg_int(line, "src", -1);
  u32 head = 0, total = 0;
  const sio_irq_record* ring = sio_irq_ring(&head, &total);
  const u32 available = total < SIO_IRQ_ENTRIES ? total : SIO_IRQ_ENTRIES;
  // The window includes both ends: byte_seq 100 with the defaults covers 92 to 116, and byte_seq 5
  // with before 8 starts at 0. The sums are made in i64 because byte_seq + after can exceed the
  // i32 range.
  const i64 lo = before >= byte_seq ? 0 : static_cast<i64>(byte_seq) - before;
  const i64 hi = static_cast<i64>(byte_seq) + after;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[",
                   id, total, available, byte_seq, src);
  int emitted = 0;
  // Records are matched by their byte_seq value and not by position, so the whole held part of the
  // ring is scanned.
  for (u32 k = 0; ring != nullptr && k < available; ++k) {
    const sio_irq_record& r = ring[(head - available + k) % SIO_IRQ_ENTRIES];
    if (static_cast<i64>(r.byte_seq) < lo || static_cast<i64>(r.byte_seq) > hi) continue;
    if (src >= 0 && r.src != static_cast<u32>(src)) continue;
    if (emitted != 0) dbg_reply_append(",");
    irq_record(r);
    ++emitted;
  }
  dbg_reply_printf("],\"emitted\":%d}\n", emitted);
}

void dbg_cmd_evcb_snapshot(i32 id, const char*) {
  const cpu_state* cpu = cpu_context_ptr;
  if (cpu == nullptr) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "no cpu ptr");
    return;
  }
  const u32 base = guest_word(0x120), size = guest_word(0x124);
  const u32 counter = guest_word(0x7514), flag_a = bus_read8(0x755A), flag_c = guest_word(0x75C0);
  u32 n = size / 28;
  if (n > k_evcb_max_entries) n = k_evcb_max_entries;
  // Zero-filled, so entries that the RAM bound below leaves unread are still reported, as zeros.
  u32 entries[k_evcb_max_entries][5] = {};
  if (size >= 28) {
    // The masks turn a guest pointer into a RAM offset: with a bus_ram_mask of 0x1FFFFF,
    // 0xA000E028 becomes 0xE028.
    const u32 phys = base & bus_ram_mask & 0x7FFFFFu;
    for (u32 i = 0; i < n; ++i) {
      const u32 at = phys + 28 * i;
      // A 28-byte entry must lie wholly inside RAM. Offsets only grow, so the first that does not
      // fit ends the walk.
      if (at + 28 > bus_ram_active_size) break;
      for (u32 w = 0; w < 5; ++w) entries[i][w] = guest_word(at + 4 * w);
    }
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
  dbg_reply_printf(
      "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
      "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
      "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
      ~0ull, ~0ull, "entry", base, size, n, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], counter, flag_a, flag_c,
      static_cast<u32>(host_frame_count));
  if (size >= 28) {
    u32 m = size / 28;
    if (m < 2) m = 2;
    if (m > k_evcb_max_entries) m = k_evcb_max_entries;
    // Gives the same number as entry_count: size 30 gives 1, size 60 gives 2, and size 1000 gives
    // 35, cut to 32.
    const u32 shown = size >= 56 ? m : 1;
    for (u32 i = 0; i < shown; ++i) {
      if (i != 0) dbg_reply_append(",");
      dbg_reply_printf(
          "{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
          "\"fhandler\":\"0x%08X\"}",
          i, entries[i][0], entries[i][1], entries[i][2], entries[i][3], entries[i][4]);
    }
  }
  // Closes the list and the nested snapshot object; the next call closes the outer reply.
  dbg_reply_append("]}");
  dbg_reply_append("}\n");
}

void dbg_cmd_evcb_walk_dump(i32 id, const char*) {
  if (evcb_ring == nullptr) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "evcb ring not allocated");
    return;
  }
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%d,\"snapshots\":["
      "]}\n",
      id, 0ull, 0ull, 0ull, 0);
}

void dbg_cmd_evcb_walk_stats(i32 id, const char*) {
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"unwound_count\":%llu,"
      "\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
      id, 0ull, 0ull, 0ull, 0ull, 0, static_cast<int>(k_evcb_ring), static_cast<int>(k_evcb_max_entries));
}

void dbg_cmd_imask_trace(i32 id, const char* line) {
  const i32 count = dbg_arg_int(line, "count", 64);
  const bool only_clears = dbg_arg_int(line, "only_b7c", 0) != 0;
  u32 head = 0, total = 0;
  const imask_trace_entry* ring = imask_trace_ring(&head, &total);
  i64 n = 0;
  if (ring != nullptr && total != 0) {
    // The comparison is made in i64 so that a negative count stays negative until the next step
    // raises it to 1. A non-empty ring therefore yields at least one record, even for count 0.
    n = static_cast<i64>(total) < count ? static_cast<i64>(total) : count;
    if (n < 1) n = 1;
    if (n > IMASK_TRACE_ENTRIES) n = IMASK_TRACE_ENTRIES;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,\"entries\":[",
                   id, static_cast<int>(imask_trace_sio_enable_count()), static_cast<int>(imask_trace_sio_disable_count()),
                   static_cast<int>(total), static_cast<int>(n));
  bool first = true;
  for (u32 k = 0; k < static_cast<u32>(n); ++k) {
    const imask_trace_entry& e = ring[(head - static_cast<u32>(n) + k) % IMASK_TRACE_ENTRIES];
    // "count" in the reply was fixed before this filter, so fewer entries than that may follow.
    // That is also why the comma depends on a flag and not on k.
    if (only_clears && e.sio_off == 0) continue;
    if (!first) dbg_reply_append(",");
    dbg_reply_printf(
        "{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,\"b7c\":%d,"
        "\"exc\":%d}",
        e.old_mask, e.new_mask, e.dispatch_key, e.store_pc, e.width, e.sio_on, e.sio_off, e.in_exception);
    first = false;
  }
  dbg_reply_append("]}\n");
}

// Kinds start at 1, so kind 4 reads names[3], "tx"; 0 and values above 5 give "?".
static const char* handoff_kind(u8 kind) {
  static const char* const names[] = {"probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
  return kind >= 1 && kind <= 5 ? names[kind - 1] : "?";
}

void dbg_cmd_card_handoff(i32 id, const char* line) {
  const i32 count = dbg_arg_int(line, "count", 64);
  u32 head = 0, total = 0;
  const card_handoff_record* ring = sio_card_handoff_ring(&head, &total);
  const u32 capacity = sio_card_handoff_capacity();
  i64 n = count;
  if (static_cast<i64>(total) < n) n = total;
  if (static_cast<i64>(capacity) < n) n = capacity;
  // A count of zero or less gives an empty list here, unlike the mask trace. A capacity of zero
  // also ends up as n = 0, which keeps the loop from taking a remainder by zero.
  if (n < 1 || ring == nullptr) n = 0;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                   static_cast<int>(sio_card_handoff_armed()), static_cast<int>(total), static_cast<int>(n));
  for (u32 k = 0; k < static_cast<u32>(n); ++k) {
    const card_handoff_record& e = ring[(head - static_cast<u32>(n) + k) % capacity];
    if (k != 0) dbg_reply_append(",");
    dbg_reply_printf(
        "{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
        "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
        handoff_kind(e.kind), e.byte, e.imask, e.pc, e.func, e.ctrl, e.stat, e.card_state, static_cast<ull>(e.cyc));
  }
  dbg_reply_append("]}\n");
}
