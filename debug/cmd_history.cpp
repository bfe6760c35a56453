// Reading the per-frame history: the frames held, one frame's record, a
// range of frames in short or shorter form, the first frame that failed its
// verification, bytes of a frame's RAM snapshots, and the four guest
// addresses the snapshots copy.
#include <string>

#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_run_state.h"
#include "debug/dbg_text.h"

using ull = unsigned long long;

// Answers requests about recorded frames from one shared history state. A frame number leads to a
// slot through held, and matching adds a check of the number stored in the record; a null result
// becomes an error, a placeholder or a skipped frame. Setting a snapshot address changes the
// shared region table, while reading snapshot bytes goes by the addresses kept in the frame's own
// record.
static const dbg_frame_record* held(u64 frame) { return dbg_history_slot(frame); }

// The record only when it stores that frame.
static const dbg_frame_record* matching(u64 frame) {
  const dbg_frame_record* r = held(frame);
  // The record keeps a 32-bit frame number, so the 64-bit one is cut to the same width before
  // comparing. The null test has to come first.
  return r != nullptr && r->frame == static_cast<u32>(frame) ? r : nullptr;
}

void dbg_cmd_history(i32 id, const char*) {
  const dbg_history_state& h = *dbg_history();
  // A count of 500 gives newest 499. With an empty history newest is sent as 0 instead of
  // wrapping, so a client needs count to tell that from frame 0 being held.
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                   static_cast<ull>(h.count), static_cast<ull>(dbg_history_oldest()),
                   static_cast<ull>(h.count != 0 ? h.count - 1 : 0));
}

void dbg_cmd_get_frame(i32 id, const char* line) {
  const i32 frame = dbg_arg_int(line, "frame", -1);
  if (frame < 0) return dbg_reply_error(id, "missing frame");
  const dbg_frame_record* r = held(static_cast<u64>(frame));
  if (r == nullptr) return dbg_reply_error(id, "frame not in buffer");
  if (r->frame != static_cast<u32>(frame)) return dbg_reply_error(id, "frame record mismatch");
  std::string text;
  if (!dbg_text_reserve(id, &text, 8192, "alloc failed")) return;
  const std::string func = dbg_json_escape_capped(r->last_func, sizeof r->last_func, 6 * sizeof r->last_func);
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
            "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
            "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
            "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
            "\"last_func\":\"%s\",\"gpr\":[",
            id, r->frame, r->verify, r->diff_count, r->sr, r->cause, r->epc, r->i_stat, r->i_mask, r->disp_x,
            r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, r->pad_buttons, r->sio_stat, r->sio_ctrl,
            r->dispatch_count, static_cast<ull>(r->total_dispatches), func.c_str());
  for (int i = 0; i < 32; ++i) dbg_textf(&text, "%s\"0x%08X\"", dbg_sep(i == 0), r->gpr[i]);
  text += "]}";
  dbg_reply_append(text.c_str());
}

// The start and end of a range request; false after answering the error.
static bool range_args(i32 id, const char* line, i32* start, i32* end) {
  *start = dbg_arg_int(line, "start", -1);
  *end = dbg_arg_int(line, "end", -1);
  if (*start < 0 || *end < 0) {
    dbg_reply_error(id, "missing start/end");
    return false;
  }
  // Both are 0 or more, so the difference cannot wrap; the walks below
  // count in 64 bits so that an end of INT_MAX still stops.
  if (static_cast<i64>(*end) - *start >= 200) {
    // The limit counts both ends: start 0 with end 199 is 200 frames and passes, end 200 is
    // refused.
    dbg_reply_error(id, "max 200 frames per request");
    return false;
  }
  // An end below start also arrives here, since the difference is negative; the walks then run
  // zero times and the reply holds an empty list.
  return true;
}

void dbg_cmd_frame_range(i32 id, const char* line) {
  i32 start = 0, end = 0;
  if (!range_args(id, line, &start, &end)) return;
  std::string text;
  // Room for the 200 frames that range_args allows: 200 * 256 + 256 = 51456 bytes.
  if (!dbg_text_reserve(id, &text, 51456, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
  // A frame that is not held still gets an entry, so entry k belongs to frame start + k.
  for (i64 f = start; f <= end; ++f) {
    const dbg_frame_record* r = matching(static_cast<u64>(f));
    if (r != nullptr)
      dbg_textf(&text, "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                dbg_sep(f == start), r->frame, r->verify, r->sr, r->i_stat, r->pad_buttons);
    else
      dbg_textf(&text, "%s{\"frame\":%lld,\"available\":false}", dbg_sep(f == start), static_cast<long long>(f));
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// The same walk with shorter keys. A frame that is not held is a bare null, so its number follows
// from its place in the list.
void dbg_cmd_frame_timeseries(i32 id, const char* line) {
  i32 start = 0, end = 0;
  if (!range_args(id, line, &start, &end)) return;
  std::string text;
  if (!dbg_text_reserve(id, &text, 64256, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"ts\":[", id);
  for (i64 f = start; f <= end; ++f) {
    const dbg_frame_record* r = matching(static_cast<u64>(f));
    if (r != nullptr)
      dbg_textf(&text,
                "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                "\"dc\":%u}",
                dbg_sep(f == start), r->frame, r->verify, r->sr, r->i_stat, r->i_mask, r->pad_buttons,
                r->dispatch_count);
    else
      dbg_textf(&text, "%snull", dbg_sep(f == start));
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_first_failure(i32 id, const char*) {
  const dbg_history_state& h = *dbg_history();
  // Runs from the oldest frame upward, so the first hit is the earliest failure still held.
  // Without records the loop ends at once and the "no failures" reply follows.
  for (u64 f = dbg_history_oldest(); h.records != nullptr && f < h.count; ++f) {
    const dbg_frame_record* r = matching(f);
    if (r != nullptr && r->verify == 0) {
      dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame, r->diff_count);
      return;
    }
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void dbg_cmd_read_frame_ram(i32 id, const char* line) {
  const i32 frame = dbg_arg_int(line, "frame", -1);
  if (frame < 0) return dbg_reply_error(id, "missing frame");
  const dbg_history_state& h = *dbg_history();
  if (h.records == nullptr) return dbg_reply_error(id, "ring buffer not allocated");
  u64 addr64 = 0;
  if (!dbg_arg_hex(line, "addr", &addr64)) return dbg_reply_error(id, "missing addr");
  const u32 addr = static_cast<u32>(addr64);
  const i32 len = dbg_arg_count(line, "len", 1, static_cast<i32>(k_dbg_snapshot_bytes));
  const dbg_frame_record* r = held(static_cast<u64>(frame));
  if (r == nullptr) return dbg_reply_error(id, "frame not in buffer");
  // The bytes asked for must lie inside one snapshot; a span across two is not pieced together.
  // Where snapshots overlap, the lowest slot answers.
  for (int i = 0; i < 4; ++i) {
    const u64 s = r->snap_addr[i];
    // An address of 0 marks an unused slot. Ruling out s > addr keeps addr - s below from
    // wrapping, and adding in 64 bits keeps the end right near the top of the address space. With
    // s 0x1000, addr 0x1010 and len 16, the end 0x1020 must not pass s plus the snapshot size, and
    // reading starts at offset 0x10.
    if (s == 0 || s > addr || static_cast<u64>(addr) + static_cast<u64>(len) > s + k_dbg_snapshot_bytes) continue;
    std::string hex;
    for (i32 b = 0; b < len; ++b) dbg_textf(&hex, "%02x", r->snap[i][addr - s + static_cast<u32>(b)]);
    dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id, frame,
                     addr, len, hex.c_str());
    return;
  }
  dbg_reply_error(id, "address not in any snapshot region for this frame");
}

void dbg_cmd_set_snapshot(i32 id, const char* line) {
  const i32 slot = dbg_arg_int(line, "slot", -1);
  if (slot < 0 || slot > 3) return dbg_reply_error(id, "invalid slot (0-3)");
  u64 addr = 0;
  if (!dbg_arg_hex(line, "addr", &addr)) return dbg_reply_error(id, "missing addr");
  // An address of 0 is accepted and makes get_snapshots report the slot as inactive.
  dbg_history()->region[slot] = static_cast<u32>(addr);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, static_cast<u32>(addr));
}

void dbg_cmd_get_snapshots(i32 id, const char*) {
  const u32* g = dbg_history()->region;
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":1,"
      "\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":3,"
      "\"addr\":\"0x%08X\",\"active\":%d}]}",
      id, g[0], g[0] != 0 ? 1 : 0, g[1], g[1] != 0 ? 1 : 0, g[2], g[2] != 0 ? 1 : 0, g[3], g[3] != 0 ? 1 : 0);
}
