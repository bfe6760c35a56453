// How the guest talks to the memory cards: whole card transactions, the
// first card reads with their RAM destination, the guest's stores of card
// data, and the card byte trace (not kept).
#include <cstdio>
#include <string>

#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/sio.h"
#include "diag/card_trace.h"

using ull = unsigned long long;

// Formats the memory card histories as JSON, oldest entry first. Transactions are sent to the
// reply piece by piece, while the read summary and the data writes are collected in one string
// that stops growing near a fixed size. In both rings head is the slot after the newest entry, so
// the last n entries start at head - n. The byte trace has no entries to give and answers with an
// empty list that echoes the request.
void dbg_cmd_card_trace_dump(i32 id, const char* line) {
  i32 count = dbg_arg_int(line, "count", 200);
  if (count > 65536) count = 65536;
  char value[32];
  // Only the presence of either bound counts; the value read into the buffer is not used.
  const bool filtered = dbg_request_arg(line, "addr_lo", value, sizeof value) != nullptr ||
                        dbg_request_arg(line, "addr_hi", value, sizeof value) != nullptr;
  std::string text;
  if (!dbg_text_reserve(id, &text, 2u << 20, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, 0ull,
            count, filtered ? 1 : 0);
  dbg_reply_append(text.c_str());
}

static void bytes_pieces(const u8* bytes, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    // The comma goes before each byte but the first, so n = 0 leaves a valid empty list.
    if (i != 0) dbg_reply_append(",");
    dbg_reply_printf("\"0x%02X\"", bytes[i]);
  }
}

static void txn_pieces(const card_txn_record& t, bool live) {
  dbg_reply_printf(
      "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
      "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
      "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
      t.txn_seq, t.slot, t.cmd, t.sector, t.bytes, t.acks, t.start_byte_seq, t.end_byte_seq, t.start_func,
      t.end_func, card_txn_end_name(t.end_reason), t.terminal_state, live ? "true" : "false");
  // The lists stop at 256 bytes although "bytes" reports the full number: a transaction of 300
  // bytes prints 300 there and 256 list elements.
  const u32 n = t.bytes < 256 ? t.bytes : 256;
  bytes_pieces(t.tx, n);
  dbg_reply_append("],\"rx\":[");
  bytes_pieces(t.rx, n);
  dbg_reply_append("]}");
}

void dbg_cmd_card_txn_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 16, static_cast<i32>(SIO_TXN_ENTRIES));
  const i32 slot = dbg_arg_int(line, "slot", -1);
  u32 head = 0, closed = 0;
  bool open = false;
  const card_txn_record* ring = sio_card_txn_ring(&head, &open, &closed);
  const card_txn_record* live = sio_card_txn_current();
  // Limited by what was asked for, by what has been closed so far and by the ring size, so no slot
  // is read that was not yet written.
  u32 n = closed < static_cast<u32>(count) ? closed : static_cast<u32>(count);
  if (n > SIO_TXN_ENTRIES) n = SIO_TXN_ENTRIES;
  // This count is taken before the slot filter and leaves out the open transaction; "emitted" at
  // the end gives the number of entries really sent.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,\"entries\":[", id,
      closed, open && live != nullptr ? "true" : "false", slot, static_cast<i32>(n));
  int emitted = 0;
  const auto print = [&](const card_txn_record& t, bool is_live) {
    if (slot >= 0 && t.slot != static_cast<u32>(slot)) return;
    // The separator depends on the entries sent, not on the loop index, because a filtered record
    // must not leave a comma behind.
    if (emitted != 0) dbg_reply_append(",");
    txn_pieces(t, is_live);
    ++emitted;
  };
  for (u32 k = 0; ring != nullptr && k < n; ++k)
    print(ring[(head - n + k) % SIO_TXN_ENTRIES], false);
  // The open transaction is the newest, so it comes last, and it passes through the same slot
  // filter.
  if (open && live != nullptr) print(*live, true);
  dbg_reply_printf("],\"emitted\":%d}\n", emitted);
}

void dbg_cmd_card_read_summary(i32 id, const char*) {
  constexpr std::size_t k_buffer = 16384, k_next_at = 15871;
  const card_read_summary_entry* table = nullptr;
  const u32 count = card_read_summary_view(&table);
  std::string text;
  text.reserve(k_buffer);
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, count, 32);
  // An entry is begun only while at least 513 of the 16384 reserved characters remain for it and
  // the closing brackets. The list can therefore be shorter than the count printed above.
  for (u32 i = 0; table != nullptr && i < count && text.size() <= k_next_at; ++i) {
    const card_read_summary_entry& e = table[i];
    // Sixteen bytes give 32 digits plus the terminator. Each snprintf ends with a terminator that
    // the next one overwrites.
    char peek[33];
    for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", e.data_peek[b]);
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
              "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
              "\"data_peek\":\"%s\"}",
              dbg_sep(i == 0), static_cast<ull>(e.seq), static_cast<ull>(e.cyc), e.slot, e.cmd, e.sector, e.checksum,
              e.data_idx, e.current_func, e.last_store_pc, e.dest_ram, peek);
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_card_read_summary_reset(i32 id, const char*) {
  card_read_summary_clear();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}\n", id);
}

void dbg_cmd_card_data_writes(i32 id, const char* line) {
  constexpr u32 k_ring = 4096;
  constexpr std::size_t k_buffer = 65536, k_next_below = 65024;
  const i32 count = dbg_arg_count(line, "count", 256, static_cast<i32>(k_ring));
  const card_data_write_entry* ring = nullptr;
  u64 writes = 0;
  u32 head = 0;
  const u32 avail = card_data_writes_view(&ring, &writes, &head);
  const u32 n = static_cast<u32>(count) < avail ? static_cast<u32>(count) : avail;
  std::string text;
  text.reserve(k_buffer);
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
            static_cast<ull>(writes), avail, static_cast<i32>(n));
  // Stops once fewer than 513 of the 65536 characters are left. As the oldest entries come first,
  // it is the newest that are missing from a cut list.
  for (u32 k = 0; ring != nullptr && k < n && text.size() < k_next_below; ++k) {
    // With head 2 and n 5 the u32 subtraction wraps and the remainder by 4096 gives 4093, so slots
    // 4093, 4094, 4095, 0 and 1 are read.
    const card_data_write_entry& e = ring[(head - n + k) % k_ring];
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
              "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
              dbg_sep(k == 0), static_cast<ull>(e.seq), static_cast<ull>(e.cyc), e.addr, e.value, e.width,
              e.mc_state, e.mc_idx, e.slot, e.store_pc, e.func);
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_card_data_writes_reset(i32 id, const char*) {
  card_data_writes_clear();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}\n", id);
}
