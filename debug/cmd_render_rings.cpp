// The history the rendering and presentation side keeps about itself, as
// the debug client reads it: the OpenGL backend's coherence and present
// events, the host frame loop's present events, the GPU timeline and the
// texture-window batching sites.
#include <string>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "diag/gpu_timeline.h"
#include "frontend/frame_diag.h"
#include "frontend/present_route.h"
#include "gl/gl_diag_rings.h"
#include "gl/gl_setting_commands.h"
#include "platform/host_sdl.h"

using ull = unsigned long long;

static const char* present_kind_name(u8 kind) {
  switch (kind) {
    case 0: return "blank";
    case 1: return "native43";
    case 2: return "wide";
    case 3: return "canonical";
    default: return "?";
  }
}

void dbg_cmd_gl_coh_ring(i32 id, const char* line) {
  const i32 n = dbg_arg_count(line, "n", 200, 8192);
  const i32 frame_min = dbg_arg_int(line, "frame_min", -1);
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(n) * 64 + 64, "alloc failed")) return;
  const u64 total = coh_total();
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<ull>(total));
  const std::size_t limit = static_cast<std::size_t>(n) * 64 - 64;
  bool first = true;
  for (u64 seq = total > static_cast<u64>(n) ? total - n : 0; seq < total && text.size() < limit; ++seq) {
    gl_coh_event e{};
    if (!coh_get(seq, &e)) continue;
    if (frame_min >= 0 && e.frame < static_cast<u32>(frame_min)) continue;
    dbg_textf(&text, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", dbg_sep(first), static_cast<ull>(seq), e.frame,
              gl_coh_kind_name(e.kind), e.x1, e.y1, e.x2, e.y2);
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_gl_present_ring(i32 id, const char* line) {
  const i32 n = dbg_arg_count(line, "n", 300, 4096);
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(n) * 112 + 96, "alloc failed")) return;
  const u64 total = pres_total();
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
            static_cast<ull>(total), static_cast<u32>(host_ticks_ms()));
  const std::size_t limit = static_cast<std::size_t>(n) * 112 - 64;
  bool first = true;
  for (u64 seq = total > static_cast<u64>(n) ? total - n : 0; seq < total && text.size() < limit; ++seq) {
    gl_pres_event e{};
    if (!pres_get(seq, &e)) continue;
    dbg_textf(&text, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", dbg_sep(first),
              static_cast<ull>(seq), e.frame, gl_pres_path_name(e.path), e.time_ms, e.value[0], e.value[1], e.src_w,
              e.src_h, e.x, e.y, e.w, e.h, e.rgb[0], e.rgb[1], e.rgb[2], e.gl_error, e.flags[0], e.flags[1],
              e.flags[2], e.flags[3]);
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_present_ring(i32 id, const char* line) {
  const i32 n = dbg_arg_count(line, "n", 300, 4096);
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(n) * 128 + 96, "alloc failed")) return;
  const u64 total = present_ring_count();
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<ull>(total));
  const std::size_t limit = static_cast<std::size_t>(n) * 128 - 32;
  bool first = true;
  for (u64 seq = total > static_cast<u64>(n) ? total - n : 0; seq < total && text.size() < limit; ++seq) {
    present_event e{};
    if (!present_ring_entry(seq, &e)) continue;
    dbg_textf(&text, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", dbg_sep(first), static_cast<ull>(seq),
              e.frame, present_kind_name(e.kind), e.present_width, e.width, e.present_height, e.ws_state[0],
              e.ws_state[1], e.reserved, static_cast<long>(e.stamp_delta), e.margin, e.ws_counts[0], e.ws_counts[1],
              e.flag);
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_gpu_timeline(i32 id, const char* line) {
  const u64 total = gpu_timeline_total();
  gpu_timeline_record r{};
  const u32 newest = total != 0 && gpu_timeline_read(total - 1, &r) != 0 ? r.frame : 0;
  const i32 to = dbg_arg_int(line, "to", static_cast<i32>(newest));
  i32 from = dbg_arg_int(line, "from", to - 7);
  if (from < 0) from = 0;
  if (to < from) {
    dbg_reply_error(id, "to < from");
    return;
  }
  std::string text;
  if (!dbg_text_reserve(id, &text, 0x50100, "alloc failed")) return;
  const u64 first_seq = total > GPU_TIMELINE_CAPACITY ? total - GPU_TIMELINE_CAPACITY : 0;
  const u32 oldest = total != 0 && gpu_timeline_read(first_seq, &r) != 0 ? r.frame : 0;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id,
            static_cast<ull>(total), oldest, newest);
  int printed = 0;
  for (u64 seq = first_seq; seq < total && printed < 4096 && text.size() <= 327807; ++seq) {
    if (gpu_timeline_read(seq, &r) == 0) continue;
    if (r.frame < static_cast<u32>(from) || r.frame > static_cast<u32>(to)) continue;
    dbg_textf(&text, "%s[%llu,%llu,%u,\"%s\",%u,%u]", dbg_sep(printed == 0), static_cast<ull>(seq),
              static_cast<ull>(r.cycle), r.frame, gpu_timeline_kind_name(r.kind), r.a, r.b);
    ++printed;
  }
  dbg_textf(&text, "],\"truncated\":%s}", printed == 4096 ? "true" : "false");
  dbg_reply_append(text.c_str());
}

void dbg_cmd_batch_sites(i32 id, const char*) {
  std::string text;
  if (!dbg_text_reserve(id, &text, 8192, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true", id);
  const struct {
    const char* name;
    i32 which;
  } tables[] = {{"tex", 0}, {"flat", 1}};
  for (const auto& t : tables) {
    u32 ids[128];
    u64 counts[128];
    const i32 n = gl_batch_sites(t.which, ids, counts, 128);
    dbg_textf(&text, ",\"%s\":[", t.name);
    for (i32 i = 0; i < n && text.size() <= 8127; ++i)
      dbg_textf(&text, "%s[%d,%llu]", dbg_sep(i == 0), static_cast<int>(ids[i]), static_cast<ull>(counts[i]));
    text += "]";
  }
  text += "}";
  dbg_reply_append(text.c_str());
}
