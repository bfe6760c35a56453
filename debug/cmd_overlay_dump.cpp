// What the native code caches know about overlay code the game loads at
// run time: the written RAM pages dumped to files named by their CRC-32,
// the recent native overlay calls and the shadow comparison of native and
// interpreted execution, and the function-pointer log written to a file.
#include <cstdio>
#include <new>
#include <string>

#include "core/bus.h"
#include "core/code_valid.h"
#include "debug/dbg_access.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_text.h"
#include "native/ovl_diag.h"
#include "platform/hash.h"

static constexpr u32 k_page = 4096;

// Each run of written pages from the first page on becomes one file in
// "dir" inside the output folder; a file that cannot be written is left
// out silently, and a refused folder name writes nothing.
void dbg_cmd_overlay_dump(i32 id, const char* line) {
  const u32 first = static_cast<u32>(dbg_arg_u64(line, "lo", 152u * k_page) / k_page);
  char dir[512];
  if (dbg_request_arg(line, "dir", dir, sizeof dir) == nullptr) std::snprintf(dir, sizeof dir, "overlays");
  const bool folder = dbg_output_make_folder(dir);
  const u32 pages = 32u * bus_dirty_page_word_count();
  auto written = [](u32 p) { return ((bus_dirty_page_word(p / 32) >> (p & 31)) & 1u) != 0; };
  const u8* ram = bus_ram_base();
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
  bool any = false;
  for (u32 p = first; p < pages;) {
    if (!written(p)) {
      ++p;
      continue;
    }
    u32 q = p;
    while (q < pages && written(q)) ++q;
    const u32 offset = p * k_page, size = (q - p) * k_page;
    const u32 crc = util_crc32(ram + offset, size);
    char name[16];
    std::snprintf(name, sizeof name, "%08X.bin", crc);
    if (folder) {
      const std::string bytes(reinterpret_cast<const char*>(ram + offset), size);
      dbg_output_write((std::string(dir) + "/" + name).c_str(), bytes);
    }
    if (text.size() < 64u * 1024u - 160u)
      dbg_textf(&text, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", dbg_sep(!any),
                offset, size, crc, name);
    any = true;
    p = q;
  }
  text += "]}\n";
  dbg_reply_printf("%s", text.c_str());
}

void dbg_cmd_overlay_static_entries(i32 id, const char*) {
  dbg_reply_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void dbg_cmd_overlay_native_ring(i32 id, const char*) {
  static char ring[2u * 1024u * 1024u];
  const int n = ovl_native_ring_json(ring, sizeof ring);
  std::string text;
  try {
    text.reserve(static_cast<std::size_t>(n > 0 ? n : 0) + 128u);
  } catch (const std::bad_alloc&) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
    return;
  }
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"ring\":", id);
  text += ring;
  text += "}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_overlay_shadow_dump(i32 id, const char*) {
  static char shadow[256u * 1024u];
  ovl_shadow_dump_json(shadow, sizeof shadow);
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"shadow\":", id);
  text += shadow;
  text += "}\n";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_overlay_shadow_detail(i32 id, const char*) {
  static char detail[8u * 1024u];
  ovl_shadow_detail_json(detail, sizeof detail);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id, detail);
}

// The function-pointer log as a JSON file in the output folder; "entries"
// is -1 when the file cannot be written there (a refused name included).
void dbg_cmd_overlay_fp_dump(i32 id, const char* line) {
  char path[512];
  if (dbg_request_arg(line, "path", path, sizeof path) == nullptr) std::snprintf(path, sizeof path, "overlay_fp.json");
  std::string text;
  int entries = ovl_fp_log_text(&text);
  if (!dbg_output_write(path, text)) entries = -1;
  const std::string shown = dbg_json_escape(path);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown.c_str(), entries);
}
