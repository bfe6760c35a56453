// Guest thread contexts: the live ring of context saves into and restores
// from thread control blocks, and the restore, thread-switch,
// status-register and probe traces, which this build does not keep (their
// commands check their keys and answer empty results).
#include <new>
#include <string>

#include "core/guest_threads.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"

using ull = unsigned long long;

// Lists the newest saves and restores in the order they happened. "count" defaults to 64. A
// negative count becomes 0 and gives an empty list, and one above the ring size is cut to that
// size.
void dbg_cmd_thread_ctx_ring(i32 id, const char* line) {
  i32 count = dbg_arg_int(line, "count", 64);
  if (count < 0) count = 0;
  if (count > static_cast<i32>(THREAD_CTX_RING)) count = static_cast<i32>(THREAD_CTX_RING);
  const u64 total = thread_ctx_ring_seq;
  // Until the ring has filled once, only the first `total` slots hold entries; after that every
  // slot does.
  const u64 available = total < THREAD_CTX_RING ? total : THREAD_CTX_RING;
  const u64 n = available < static_cast<u64>(count) ? available : static_cast<u64>(count);
  std::string text;
  // The buffer is sized from the entries that will be written, not from the count asked for, so a
  // nearly empty ring needs little memory.
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(n) * 240 + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
            static_cast<ull>(total), static_cast<ull>(available));
  // Entry s lives in slot s % THREAD_CTX_RING. With total 10 and count 3, n is 3 and the loop
  // writes entries 7, 8 and 9. As n never exceeds total, the unsigned subtraction can't wrap.
  for (u64 s = total - n; s < total; ++s) {
    const thread_ctx_entry& e = thread_ctx_ring[s % THREAD_CTX_RING];
    dbg_textf(&text,
              "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
              dbg_sep(s == total - n), e.seq, e.frame, e.op == 0 ? "save" : "restore", e.tcb, e.resume_pc, e.sp,
              e.ra, e.sr, e.epc);
  }
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

// "count" is accepted and ignored: the restore trace is not kept.
void dbg_cmd_restore_trace(i32 id, const char*) {
  std::string text;
  if (!dbg_text_reserve(id, &text, 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[]}", id, 0ull, 0ull);
  dbg_reply_append(text.c_str());
}

// Needs a "byte_seq" of 0 or more; an absent key and a negative value get the same error. The
// value is only echoed, beside an empty list.
void dbg_cmd_restore_trace_window(i32 id, const char* line) {
  const i32 byte_seq = dbg_arg_int(line, "byte_seq", -1);
  if (byte_seq < 0) {
    dbg_reply_error(id, "missing byte_seq");
    return;
  }
  std::string text;
  if (!dbg_text_reserve(id, &text, 4u << 20, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id, 0ull,
            0ull, byte_seq);
  dbg_textf(&text, "],\"emitted\":%d}", 0);
  dbg_reply_append(text.c_str());
}

// The reply is built in two pieces: the first leaves the entries array open and the second closes
// it, so they must stay together and in this order.
void dbg_cmd_thread_trace(i32 id, const char*) {
  std::string text;
  if (!dbg_text_reserve(id, &text, 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
  dbg_textf(&text, "],\"emitted\":%d,\"oldest_seq\":%llu}", 0, 0ull);
  dbg_reply_append(text.c_str());
}

// "count" affects nothing but the memory reserved: 256 gives 256 * 1024 + 256 = 262400 bytes. The
// entries stay empty whatever it is.
void dbg_cmd_sreg_trace_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 256, 4096);
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(count) * 1024 + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id,
            0ull, 0ull, 0ull);
  dbg_textf(&text, "],\"emitted\":%d}", 0);
  dbg_reply_append(text.c_str());
}

// Reads no keys, so every search is answered as not found.
void dbg_cmd_sreg_trace_find(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

// The capacity is a constant in the reply; no buffer here has that size.
void dbg_cmd_sreg_trace_stats(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id, 0ull, 0ull, 262144u);
}

// "count" is accepted and ignored: the probe trace is not kept.
void dbg_cmd_probe_trace(i32 id, const char*) {
  // Leaves the entries array open; the append below closes it and ends the line.
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
  dbg_reply_append("]}\n");
}

// The clear commands of the untracked traces: nothing to empty.
static void reply_ok(i32 id) { dbg_reply_printf("{\"id\":%d,\"ok\":true}", id); }
void dbg_cmd_restore_trace_clear(i32 id, const char*) { reply_ok(id); }
void dbg_cmd_thread_trace_clear(i32 id, const char*) { reply_ok(id); }
void dbg_cmd_sreg_trace_clear(i32 id, const char*) { reply_ok(id); }
void dbg_cmd_probe_clear(i32 id, const char*) { reply_ok(id); }
