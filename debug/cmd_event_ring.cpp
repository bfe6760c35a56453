// The runtime event ring for a debugging client: the whole ring written to
// a file in the output folder, the newest events in the reply, and the
// ring emptied.
#include <cstdio>
#include <string>

#include "debug/dbg_access.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_text.h"
#include "diag/event_ring.h"

// The file is written whole into the output folder; a refused name (an
// absolute one, or one with ".." parts) or a folder on the way that does
// not exist answers the open failure, as a file that cannot be opened.
void dbg_cmd_event_ring_dump(i32 id, const char* line) {
  char path[256];
  if (dbg_request_arg(line, "path", path, sizeof path) == nullptr) std::snprintf(path, sizeof path, "event_ring.json");
  std::string text;
  const i64 n = event_ring_dump_text(&text);
  if (!dbg_output_parent_exists(path) || !dbg_output_write(path, text))
    return dbg_reply_error(id, "event_ring file open failed");
  const std::string shown = dbg_json_escape(path);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown.c_str(), static_cast<int>(n));
}

void dbg_cmd_event_ring_tail(i32 id, const char* line) {
  const i32 n = dbg_arg_count(line, "n", 64, 4000);
  const std::size_t size = static_cast<std::size_t>(n) * 256u + 512u;
  std::string buffer;
  if (!dbg_text_reserve(id, &buffer, size, "alloc failed")) return;
  buffer.resize(size);
  const std::size_t w = event_ring_tail_json(buffer.data(), size - 1, n);
  buffer.resize(w);
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"ring\":", id);
  text += buffer;
  text += "}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_event_ring_clear(i32 id, const char*) {
  event_ring_reset();
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}
