// What the native code caches know about overlay code the game loads at
// run time: the written RAM pages dumped to files named by their CRC-32,
// the loader's state and counters, the loaded regions and their candidates,
// the recent native overlay calls and the shadow comparison of native and
// interpreted execution, and the function-pointer log written to a file.
#include <cstdio>
#include <new>
#include <string>

#include "core/bus.h"
#include "core/code_valid.h"
#include "core/irq_state.h"
#include "debug/dbg_access.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_text.h"
#include "native/ovl_diag.h"
#include "native/ovl_prewarm.h"
#include "native/ovl_runtime.h"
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

using ull = unsigned long long;

// The cache folder and the last message are printed as JSON string bodies
// (a quote or control byte in either would otherwise break the reply).
void dbg_cmd_overlay_loader_status(i32 id, const char*) {
  u32 ready = 0, last_crc = 0, file_found = 0;
  i64 registered = 0;
  int regions_checked = 0, checked_count = 0;
  char root[1024] = {}, game[64] = {};
  u32 checked[8] = {};
  ovl_loader_status_read(&ready, &registered, &regions_checked, root, sizeof root, game, sizeof game, checked, 8,
                         &checked_count, &last_crc, &file_found);
  if (checked_count < 0) checked_count = 0;
  if (checked_count > 8) checked_count = 8;
  const std::string cache_dir = dbg_json_escape_capped(root, sizeof root, 765);
  const std::string game_id = dbg_json_escape_capped(game, sizeof game, 63);
  const char* message = ovl_last_message();
  const std::string last_msg = dbg_json_escape_capped(message != nullptr ? message : "", static_cast<std::size_t>(-1), 509);
  std::string text;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
            "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
            id, static_cast<int>(ready), static_cast<int>(registered), regions_checked, last_crc,
            static_cast<int>(file_found), cache_dir.c_str(), game_id.c_str(), last_msg.c_str());
  if (checked_count > 0) {
    text += ",\"checked\":[";
    for (int i = 0; i < checked_count; ++i) dbg_textf(&text, "%s\"0x%08X\"", dbg_sep(i == 0), checked[i]);
    text += "]";
  }
  const ovl_loader_counter_set c = ovl_loader_counters_read();
  dbg_textf(&text,
            ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
            "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
            "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
            static_cast<int>(c.loads), static_cast<unsigned>(c.loads), static_cast<unsigned>(c.invalidations),
            static_cast<unsigned>(c.revalidations), static_cast<unsigned>(c.unregistered_funcs),
            static_cast<ull>(c.dispatch_native), static_cast<ull>(c.dispatch_interp_fallback),
            static_cast<ull>(c.stale_blocked), c.last_write_pc, c.last_write_addr, c.last_write_size);
  const ovl_region0_figures r = ovl_region0_status();
  dbg_textf(&text,
            ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
            "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
            "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
            "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
            "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
            static_cast<int>(r.registered), static_cast<unsigned>(r.self_mod_blacklists),
            static_cast<u32>(r.candidates), static_cast<u32>(r.loads), r.crc_live,
            static_cast<unsigned>(r.reval_attempts), static_cast<unsigned>(r.reval_crc_miss), r.last_reval_crc,
            static_cast<ull>(ovl_stat_gen_fastpath()), static_cast<int>(ovl_stat_range_links()),
            static_cast<int>(ovl_stat_range_index_overflow()), static_cast<int>(ovl_stat_lazy_manifests()),
            static_cast<int>(ovl_stat_lazy_manifest_overflow()), static_cast<ull>(ovl_stat_candidate_overflow()),
            static_cast<ull>(ovl_stat_pair_aliases()), static_cast<ull>(ovl_stat_segment_alias_interp()),
            static_cast<ull>(ovl_stat_segment_native()));
  u64 defer = 0, delivery = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
  cpu_irq_gate_stats(&defer, &delivery, &none, &sr, &cooldown, &nested);
  dbg_textf(&text,
            ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
            "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
            static_cast<ull>(defer), static_cast<ull>(delivery), static_cast<ull>(none), static_cast<ull>(sr),
            static_cast<ull>(cooldown), static_cast<ull>(nested));
  dbg_textf(&text, ",\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld}\n",
            static_cast<long>(ovl_prewarm_loaded()), static_cast<long>(ovl_prewarm_pending()));
  dbg_reply_printf("%s", text.c_str());
}

// Without "pc" every loaded region; with "pc" the candidates of that
// entry, or with a non-zero "lazy" the region recovery would take for it
// and the lazy manifest records of that entry.
void dbg_cmd_overlay_candidates(i32 id, const char* line) {
  static char candidates[64u * 1024u];
  candidates[0] = '\0';
  u64 pc = 0;
  if (!dbg_arg_hex(line, "pc", &pc))
    ovl_regions_json(candidates, sizeof candidates);
  else if (dbg_arg_int(line, "lazy", 0) == 0)
    ovl_candidates_json(static_cast<u32>(pc), candidates, sizeof candidates);
  else
    ovl_recovered_region_json(static_cast<u32>(pc), candidates, sizeof candidates);
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"candidates\":", id);
  text += candidates;
  text += "}\n";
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
