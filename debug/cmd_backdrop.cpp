// The widescreen backdrop and UI-group views and switches: the backdrop
// ring, the UI-group state, the backdrop extension amount, the backdrop
// stretch settings the software rasteriser and the OpenGL batches read, the
// debug HUD stretch of the HUD classifier, and the GPU's primitive census.
#include <cstring>
#include <memory>
#include <new>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "diag/gpu_diag_services.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_status.h"
#include "widescreen/ws_tags.h"
#include "gpu/gpu_dispatch.h"

using ull = unsigned long long;

// Turns backdrop, UI-group and census commands into reads and writes of the widescreen settings,
// and answers each with one JSON line. The setters treat a missing argument as "leave alone" and
// then print the stored globals, so a command without arguments is a plain query. Most use -1 for
// missing; this far-off value stands in where negative amounts have a meaning of their own. The
// two large dumps go through one helper that frames the text of a member writer.
constexpr i32 k_report_only = -123456789;

// "{"id":N,"ok":true," + the members a writer puts into `size` bytes + "}".
static void reply_members(i32 id, std::size_t size, std::size_t spare, int (*writer)(char*, size_t)) {
  // Allocation failure yields a null pointer here instead of an exception, so the client still
  // gets an error reply.
  std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
  if (!buf) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  const int prefix = std::snprintf(buf.get(), size, "{\"id\":%d,\"ok\":true,", id);
  // The writer sees only what is left after the prefix, less the spare bytes that hold the closing
  // brace and the terminator; spare must therefore be at least 2.
  const int n = writer(buf.get() + prefix, size - static_cast<std::size_t>(prefix) - spare);
  std::size_t end = static_cast<std::size_t>(prefix) + (n > 0 ? static_cast<std::size_t>(n) : 0);
  // No members: drop the comma that would precede them.
  if (n <= 0) --end;
  // With id 7 the prefix is 18 characters, its comma at index 17. A writer that returns 0 or less
  // moves end from 18 to 17, so the brace replaces the comma and the reply is {"id":7,"ok":true}.
  buf[end] = '}';
  buf[end + 1] = '\0';
  dbg_reply_append(buf.get());
}

void dbg_cmd_ws_backdrop_ring(i32 id, const char*) { reply_members(id, 65536, 4, ws_backdrop_ring_json); }

void dbg_cmd_ws_ui_groups(i32 id, const char*) { reply_members(id, 524288, 2, ws_ui_groups_json); }

// The test for -2 must come before the general negative one: -2 is adaptive, -1 whole-row, 0 off
// and 24 widen-cols.
static const char* backdrop_mode_name(i32 amount) {
  if (amount == -2) return "adaptive";
  if (amount < 0) return "whole-row";
  return amount == 0 ? "off" : "widen-cols";
}

void dbg_cmd_ws_backdrop_margin(i32 id, const char* line) {
  const i32 m = dbg_arg_int(line, "m", k_report_only);
  // The amount is stored without a range check, and the reply prints it back from the global
  // together with its mode name.
  if (m != k_report_only) ws_tags.backdrop_amount = m;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, ws_tags.backdrop_amount,
                   backdrop_mode_name(ws_tags.backdrop_amount));
}

void dbg_cmd_ws_backdrop_stretch(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  const i32 pct = dbg_arg_int(line, "pct", -1);
  const i32 thresh = dbg_arg_int(line, "thresh", -1);
  const i32 mode = dbg_arg_int(line, "mode", -1);
  // Zero is a real value for all four settings, so only negative or absent arguments leave them
  // unchanged.
  if (on >= 0) ws_backdrop_stretch_on = on;
  if (pct >= 0) ws_backdrop_stretch_pct = pct;
  if (thresh >= 0) ws_backdrop_stretch_thresh = thresh;
  if (mode >= 0) ws_backdrop_stretch_mode = mode;
  // The OpenGL renderer keeps no record of its last oversize present and the
  // classifier no stretch bounds, so those diagnostics read 0.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,\"prims\":%d,"
      "\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\","
      "\"src_hi\":\"%08x\"}}",
      id, ws_backdrop_stretch_on, ws_backdrop_stretch_pct, ws_backdrop_stretch_thresh, ws_backdrop_stretch_mode, 0,
      0, 0, 0, 0, 0, 0u, 0u, 0u, 0u);
}

void dbg_cmd_ws_dbg_stretch(i32 id, const char* line) {
  const i32 mode = dbg_arg_int(line, "mode", -1);
  const i32 pct = dbg_arg_int(line, "pct", -1);
  // The current values serve as defaults, because the setter below takes all four at once and
  // would otherwise overwrite those the request leaves out.
  i32 debug_mode = ws_tags.debug_mode;
  u32 lo = ws_tags.debug_lo, hi = ws_tags.debug_hi, clut = ws_tags.debug_value;
  if (mode >= 0) {
    debug_mode = mode;
    // Any mode from 0 up, including 0 itself, also switches the backdrop stretch on and selects
    // its mode 1.
    ws_backdrop_stretch_on = 1;
    ws_backdrop_stretch_mode = 1;
  }
  if (pct >= 0) ws_backdrop_stretch_pct = pct;
  u64 v = 0;
  // The mask drops the top three address bits, so cached, uncached and physical forms of an
  // address compare alike: 0x801F0000 becomes 0x001F0000.
  if (dbg_arg_hex(line, "lo", &v)) lo = static_cast<u32>(v) & 0x1FFFFFFFu;
  if (dbg_arg_hex(line, "hi", &v)) hi = static_cast<u32>(v) & 0x1FFFFFFFu;
  if (dbg_arg_hex(line, "clut", &v)) clut = static_cast<u32>(v) & 0xFFFFu;
  ws_set_hud_debug_mode(debug_mode, lo, hi, clut);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\","
      "\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
      id, ws_tags.debug_mode, ws_backdrop_stretch_on, ws_backdrop_stretch_pct, ws_tags.debug_lo, ws_tags.debug_hi,
      ws_tags.debug_value & 0xFFFFu, static_cast<int>(ws_tags.debug_last_matched),
      static_cast<int>(ws_tags.debug_last_matched_tagged), 0);
}

void dbg_cmd_ws_census(i32 id, const char* line) {
  char action[16];
  if (dbg_request_arg(line, "action", action, sizeof action) != nullptr &&
      (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0)) {
    // Only "on" and "off" get here, so the second letter is enough to tell them apart. Any other
    // action falls through to the range dump.
    const int on = action[1] == 'n' ? 1 : 0;
    gpu_census_enable(on);
    dbg_reply_printf("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on, static_cast<ull>(gpu_census_count()));
    return;
  }
  const i32 start = dbg_arg_int(line, "start", -1);
  const i32 end = dbg_arg_int(line, "end", -1);
  if (start < 0 || end < 0) {
    dbg_reply_error(id, "missing start/end (or action on|off)");
    return;
  }
  char out[256];
  if (dbg_request_arg(line, "out", out, sizeof out) == nullptr) std::strcpy(out, "psx_census.csv");
  const i32 rows = gpu_census_write_csv(static_cast<u32>(start), static_cast<u32>(end), out);
  // A negative row count means the file could not be opened; 0 rows is still a successful dump.
  if (rows < 0) {
    dbg_reply_error(id, "census dump: cannot open file");
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows,
                   dbg_json_escape(out).c_str(), static_cast<ull>(gpu_census_count()));
}
