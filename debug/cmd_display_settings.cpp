// The host frame loop's display settings as the debug client changes them:
// the display aspect, the window size, the scanline effect, and the debug
// keys (not built into this program). Nothing is written to the settings
// file.
#include <cmath>
#include <string>

#include "frontend/frontend_values.h"
#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "frontend/display_aspect.h"
#include "frontend/frame_diag.h"
#include "frontend/window_cadence.h"
#include "platform/host_sdl.h"

void dbg_cmd_display_aspect(i32 id, const char* line) {
  const i32 num = dbg_arg_int(line, "num", -1);
  const i32 den = dbg_arg_int(line, "den", -1);
  const i32 adaptive = dbg_arg_int(line, "adaptive", 0) != 0 ? 1 : 0;
  // A missing or negative term is refused before it could wrap into range.
  if (num < 0 || den < 0 ||
      !display_set_aspect(static_cast<u32>(num), static_cast<u32>(den), adaptive != 0)) {
    dbg_reply_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void dbg_cmd_window_size(i32 id, const char* line) {
  const i32 w = dbg_arg_int(line, "w", -1);
  const i32 h = dbg_arg_int(line, "h", -1);
  host_window* window = window_current();
  if (w < 64 || w > 16384 || h < 64 || h > 16384 || window == nullptr || !host_window_set_size(window, w, h)) {
    dbg_reply_error(id, "need a window and 64<=w,h<=16384");
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void dbg_cmd_scanline(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  const i32 pct = dbg_arg_int(line, "pct", -1);
  float strength = 0.0f;
  const int current = frontend_scanlines_get(&strength);
  frontend_set_scanlines(on < 0 ? current : (on != 0 ? 1 : 0),
                         pct >= 0 && pct <= 100 ? static_cast<float>(pct) / 100.0f : strength);
  const int now = frontend_scanlines_get(&strength);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now,
                   static_cast<int>(strength * 100.0f + 0.5f));
}

void dbg_cmd_debug_key(i32 id, const char* line) {
  const i32 key = dbg_arg_int(line, "key", -1);
  char state[256] = "";
  int ok = 0;
  char name[2] = {0, 0};
  if (key >= 0 && key <= 9)
    name[0] = static_cast<char>('0' + key);
  else if (key >= 110 && key <= 112)
    name[0] = static_cast<char>(key - 12);
  if (name[0] != 0) ok = debug_key_unavailable(name, state, sizeof state);
  for (char* c = state; *c != '\0'; ++c)
    if (*c == '"' || *c == '\\') *c = '\'';
  dbg_reply_printf("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, ok != 0 ? "true" : "false", state);
}
