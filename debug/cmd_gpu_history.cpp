// The GPU's command stream as the debug client sees it: per-opcode GP0
// counts, the command ring (not recorded: its views are empty), the
// histories of CPU-to-VRAM uploads and VRAM-to-CPU downloads, and the
// one-shot capture of drawn quadrilaterals.
#include <memory>
#include <new>
#include <string>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_tags.h"

using ull = unsigned long long;

// Formats the GPU module's counters and histories as JSON replies, reading them through accessor
// functions and keeping no state of its own. Each listing reserves its text first and answers an
// error if that fails, then appends entries until the data or the space runs out. The upload,
// download and quad loops stop some way below the reserved size, so that a last entry and the
// closing brackets still fit. Quads take two commands: one arms the capture, and a later one
// fetches what it gathered.
void dbg_cmd_gpu_opcodes(i32 id, const char*) {
  std::string text;
  if (!dbg_text_reserve(id, &text, 4096, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
  bool first = true;
  for (u32 op = 0; op < 256; ++op) {
    const u32 n = gpu_opcode_count(op);
    // Opcodes with a zero count are left out, so the separator follows the first entry written
    // rather than op being 0.
    if (n == 0) continue;
    dbg_textf(&text, "%s\"0x%02X\":%u", dbg_sep(first), op, n);
    first = false;
  }
  text += "}}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_gpu_ring_stats(i32 id, const char*) {
  u32 oldest = 0, newest = 0;
  gpu_ring_range_none(&oldest, &newest);
  // The max_words key is filled from gpu_ring_capacity, as in the frame dump, while the capacity
  // key comes from gpu_ring_stats_none2.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
      "\"newest_frame\":%u}",
      id, static_cast<ull>(gpu_ring_stats_none()), gpu_ring_stats_none2(), gpu_ring_capacity(), oldest, newest);
}

void dbg_cmd_gpu_frame_dump(i32 id, const char* line) {
  const i32 frame = dbg_arg_int(line, "frame", -1);
  // The default of -1 makes an absent frame and a negative one the same error; frame 0 is valid.
  if (frame < 0) {
    dbg_reply_error(id, "missing frame");
    return;
  }
  const i32 count = dbg_arg_count(line, "count", 8192, 65536);
  // The command ring is not recorded, so no frame has commands to copy; the
  // record buffer is still taken as a dump with commands would take it.
  std::unique_ptr<u32[]> records(new (std::nothrow) u32[static_cast<std::size_t>(count) * 26]);
  // The nothrow allocation yields null instead of an exception, so a shortage becomes an error
  // reply. At 26 words a record, a count of 65536 needs 6815744 bytes.
  if (!records) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  const u32 n = gpu_frame_dump_none();
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(n) * 400 + 256, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[",
            id, static_cast<u32>(frame), static_cast<int>(n), gpu_ring_capacity());
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_a0_history(i32 id, const char*) {
  std::string text;
  try {
    text.reserve(65536);
  } catch (const std::bad_alloc&) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
    return;
  }
  const i32 count = gpu_upload_history_count();
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
  // Stopping at 65036 leaves 500 of the reserved 65536 bytes, and an entry takes up to about 425.
  // The count key is written beforehand, so it can exceed the number of uploads listed.
  for (i32 i = 0; i < count && text.size() < 65036; ++i) {
    u32 x = 0, y = 0, w = 0, h = 0, w0 = 0, w1 = 0, words = 0, key = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0,
        a1 = 0, frame = 0;
    u32 stk[10] = {};
    // Three calls with the same index gather one record. The variables are zeroed anew on each
    // turn, so a field left unfilled prints 0 and not the previous upload's value.
    gpu_upload_history_entry(i, &x, &y, &w, &h, &w0, &w1, &words);
    gpu_upload_history_words(i, &key, &sp, &ra, &s1, stk);
    gpu_upload_history_extra(i, &s2, &a0, &a1, &frame);
    dbg_textf(&text,
              "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
              "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
              "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[\"0x%08X\",\"0x%08X\",\"0x%08X\","
              "\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
              dbg_sep(i == 0), i, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
              static_cast<int>(h), w0, w1, static_cast<int>(words), key, sp, ra, s1, s2, a0, a1, frame, stk[0],
              stk[1], stk[2], stk[3], stk[4], stk[5], stk[6], stk[7], stk[8], stk[9]);
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_c0_history(i32 id, const char*) {
  std::string text;
  if (!dbg_text_reserve(id, &text, 65536, "alloc failed")) return;
  const u64 total = gpu_download_history_total();
  const u64 count = gpu_download_history_count();
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, static_cast<int>(count),
            static_cast<ull>(total));
  // Entries here are shorter than uploads, about 215 characters at most, so a margin of 300 bytes
  // is enough.
  for (u64 i = 0; i < count && text.size() < 65236; ++i) {
    u32 x = 0, y = 0, w = 0, h = 0, key = 0, sp = 0, s1 = 0, w0 = 0, w1 = 0, reads = 0;
    gpu_download_history_entry(i, &x, &y, &w, &h, &key, &sp, &s1, &w0, &w1, &reads);
    dbg_textf(&text,
              "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
              "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
              dbg_sep(i == 0), static_cast<int>(i), gpu_download_history_time(i), static_cast<int>(x),
              static_cast<int>(y), static_cast<int>(w), static_cast<int>(h), key, sp, s1, w0, w1,
              static_cast<int>(reads));
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_capture_quads(i32 id, const char*) {
  gpu_capture_quads_arm();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_get_quads(i32 id, const char*) {
  const gpu_quad_record* quads = nullptr;
  // The records are lent through the pointer and not freed here. The loop below also tests for
  // null, so a missing array gives an empty list whatever n says.
  const i32 n = gpu_capture_quads_take(&quads);
  std::string text;
  if (!dbg_text_reserve(id, &text, 8192, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, n);
  for (i32 i = 0; i < n && quads != nullptr && text.size() < 7936; ++i) {
    const gpu_quad_record& q = quads[i];
    // Corners are written as x, y pairs in index order. The colour format pads to six digits but
    // does not cut: 0xFF prints as 0x0000FF, while a value with bits above the low 24 prints
    // longer.
    dbg_textf(&text,
              "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
              dbg_sep(i == 0), q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.color[0],
              q.color[1], q.color[2], q.color[3]);
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}
