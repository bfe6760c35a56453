// The serial port's byte-exchange trace, by count or around one exchange.
// The program-counter and SIO_CTRL write traces are not kept, so their
// commands check their keys and answer empty lists.
#include <string>

#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/sio.h"

static void append_record(const sio_trace_record& r) {
  dbg_reply_printf(
      "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,"
      "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\","
      "\"slot0\":%d,\"slot1\":%d}",
      r.seq, r.tx, r.rx, r.mc_pre, r.mc_post, r.dev_pre, r.dev_post, r.ctrl, r.func, r.abort, r.irq_cd, r.in_exc,
      r.ctr, r.sr, r.slot0, r.slot1);
}

void dbg_cmd_sio_trace(i32 id, const char* line) {
  const i32 want = dbg_arg_count(line, "count", 64, static_cast<i32>(SIO_TRACE_ENTRIES));
  u32 head = 0, total = 0;
  const sio_trace_record* ring = sio_trace_ring(&head, &total);
  if (ring == nullptr) total = 0;
  u32 n = want < 0 ? 0u : static_cast<u32>(want);
  if (n > total) n = total;
  if (n > SIO_TRACE_ENTRIES) n = SIO_TRACE_ENTRIES;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, static_cast<int>(n));
  for (u32 i = 0; i < n; ++i) {
    if (i != 0) dbg_reply_append(",");
    append_record(ring[(head + SIO_TRACE_ENTRIES - n + i) % SIO_TRACE_ENTRIES]);
  }
  dbg_reply_append("]}\n");
}

void dbg_cmd_sio_trace_window(i32 id, const char* line) {
  const i32 seq = dbg_arg_int(line, "seq", -1);
  i32 before = dbg_arg_int(line, "before", 8);
  i32 after = dbg_arg_int(line, "after", 16);
  if (before < 0) before = 0;
  if (after < 0) after = 0;
  if (seq < 0) {
    dbg_reply_error(id, "missing seq");
    return;
  }
  u32 total = 0;
  const sio_trace_record* ring = sio_trace_ring(nullptr, &total);
  if (ring == nullptr) total = 0;
  const u64 oldest = total > SIO_TRACE_ENTRIES ? total - SIO_TRACE_ENTRIES : 0;
  const u64 s = static_cast<u64>(seq);
  const u64 from_req = static_cast<u64>(before) > s ? 0 : s - static_cast<u64>(before);
  const u64 from = from_req > oldest ? from_req : oldest;
  const u64 newest = total == 0 ? 0 : static_cast<u64>(total) - 1;
  const u64 to_req = s + static_cast<u64>(after);
  const u64 to = to_req < newest ? to_req : newest;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
                   static_cast<u32>(oldest), seq);
  int emitted = 0;
  for (u64 q = from; total != 0 && q <= to; ++q) {
    const sio_trace_record& r = ring[q % SIO_TRACE_ENTRIES];
    if (r.seq != static_cast<u32>(q)) continue;
    if (emitted != 0) dbg_reply_append(",");
    append_record(r);
    ++emitted;
  }
  dbg_reply_printf("],\"emitted\":%d}\n", emitted);
}

// "count", "addr_lo" and "addr_hi" are accepted and ignored: the trace is
// not kept.
void dbg_cmd_sio_pc_trace(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[", id, 0ull, 0);
  dbg_reply_append("]}\n");
}

// The window commands of the traces that are not kept: only the exchange
// they are asked about is checked.
static void empty_window(i32 id, const char* line) {
  const i32 byte_seq = dbg_arg_int(line, "byte_seq", -1);
  if (byte_seq < 0) {
    dbg_reply_error(id, "missing byte_seq");
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id, 0ull,
                   0ull, byte_seq);
  dbg_reply_printf("],\"emitted\":%d}\n", 0);
}

// Only "byte_seq" is used; "before", "after", "addr_lo" and "addr_hi" are
// accepted and ignored.
void dbg_cmd_sio_pc_window(i32 id, const char* line) { empty_window(id, line); }

// "count" is accepted and ignored: the trace is not kept.
void dbg_cmd_sio_ctrl_reg_trace(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
  dbg_reply_append("]}\n");
}

void dbg_cmd_sio_ctrl_reg_window(i32 id, const char* line) { empty_window(id, line); }

void dbg_cmd_sio_ctrl_reg_clear(i32 id, const char*) { dbg_reply_printf("{\"id\":%d,\"ok\":true}", id); }
