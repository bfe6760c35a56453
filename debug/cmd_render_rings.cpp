// The history the rendering and presentation side keeps about itself, as
// the debug client reads it: the OpenGL backend's coherence and present
// events, the host frame loop's present events, the GPU timeline and the
// texture-window batching sites, and the GPU-timed frame performance.
#include <string>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "diag/gpu_timeline.h"
#include "frontend/frame_diag.h"
#include "frontend/present_route.h"
#include "gl/gl_diag_rings.h"
#include "gl/thread/gl_frame_perf.h"
#include "gl/gl_setting_commands.h"
#include "gl/present/present_commands.h"
#include "platform/host_sdl.h"

using ull = unsigned long long;

// An unlisted kind still yields a string, so the quoted field in the event stays valid JSON.
static const char* present_kind_name(u8 kind) {
  switch (kind) {
    case 0: return "blank";
    case 1: return "native43";
    case 2: return "wide";
    case 3: return "canonical";
    default: return "?";
  }
}

// Builds the whole reply in one string and sends it in a single append. The two present-ring
// handlers below follow the same pattern with other bytes-per-event budgets.
void dbg_cmd_gl_coh_ring(i32 id, const char* line) {
  const i32 n = dbg_arg_count(line, "n", 200, 8192);
  // Frames below this value are left out; a negative value, which is also the default, turns the
  // filter off.
  const i32 frame_min = dbg_arg_int(line, "frame_min", -1);
  std::string text;
  // The helper receives the id and the error text, so the handler only has to return on failure.
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(n) * 64 + 64, "alloc failed")) return;
  const u64 total = coh_total();
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<ull>(total));
  // The size is tested before an event is added, so the last one may run past the limit. With n =
  // 200 the string reserves 12,864 bytes and the loop stops at 12,736, which leaves 128 bytes for
  // that event and the closing brackets.
  const std::size_t limit = static_cast<std::size_t>(n) * 64 - 64;
  bool first = true;
  // Starts n entries before the end, so total = 1000 and n = 200 reads 800 to 999. With total =
  // 150 it starts at 0, because the unsigned subtraction would otherwise wrap.
  for (u64 seq = total > static_cast<u64>(n) ? total - n : 0; seq < total && text.size() < limit; ++seq) {
    gl_coh_event e{};
    // An entry that cannot be read is skipped without a placeholder, so a reply can hold fewer
    // than n events; clients should go by the sequence number in each event.
    if (!coh_get(seq, &e)) continue;
    // The filter only narrows the newest n entries and does not reach further back to make up the
    // count. The sign test comes first, so a negative value is never cast to unsigned.
    if (frame_min >= 0 && e.frame < static_cast<u32>(frame_min)) continue;
    dbg_textf(&text, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", dbg_sep(first), static_cast<ull>(seq), e.frame,
              gl_coh_kind_name(e.kind), e.x1, e.y1, e.x2, e.y2);
    // Cleared only after an event has been printed, so skipped entries cannot leave a leading
    // comma.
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
  // The tick count is cut to 32 bits, so now_ms wraps after about 49.7 days.
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
            static_cast<ull>(total), static_cast<u32>(host_ticks_ms()));
  // At 112 bytes per event, n = 300 reserves 33,696 bytes and stops adding at 33,536, leaving 160
  // bytes for the last event and the tail.
  const std::size_t limit = static_cast<std::size_t>(n) * 112 - 64;
  bool first = true;
  for (u64 seq = total > static_cast<u64>(n) ? total - n : 0; seq < total && text.size() < limit; ++seq) {
    gl_pres_event e{};
    if (!pres_get(seq, &e)) continue;
    // Events are positional, so the field order is part of the protocol. The first bracketed group
    // joins value[0] and value[1] with the source size, the second is the x, y, w, h rectangle,
    // then come the colour, the GL error and the four flags.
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
  // The same reserve scheme at 128 bytes per event: n = 300 reserves 38,496 bytes and stops at
  // 38,368.
  const std::size_t limit = static_cast<std::size_t>(n) * 128 - 32;
  bool first = true;
  for (u64 seq = total > static_cast<u64>(n) ? total - n : 0; seq < total && text.size() < limit; ++seq) {
    present_event e{};
    if (!present_ring_entry(seq, &e)) continue;
    // The columns do not run in pairs: present_width and width come before present_height, and the
    // two ws_counts sit between margin and flag. The cast to long matches %ld whatever the width
    // of the field.
    dbg_textf(&text, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", dbg_sep(first), static_cast<ull>(seq),
              e.frame, present_kind_name(e.kind), e.present_width, e.width, e.present_height, e.ws_state[0],
              e.ws_state[1], e.reserved, static_cast<long>(e.stamp_delta), e.margin, e.ws_counts[0], e.ws_counts[1],
              e.flag);
    first = false;
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// Selects events by frame range rather than by count, so it scans the ring from its oldest entry
// instead of starting n entries from the end.
void dbg_cmd_gpu_timeline(i32 id, const char* line) {
  const u64 total = gpu_timeline_total();
  gpu_timeline_record r{};
  // The test for an empty ring comes first because total - 1 would wrap. An empty ring or an
  // unreadable last record gives frame 0.
  const u32 newest = total != 0 && gpu_timeline_read(total - 1, &r) != 0 ? r.frame : 0;
  const i32 to = dbg_arg_int(line, "to", static_cast<i32>(newest));
  // The default window is eight frames ending at "to": with newest = 100 it covers 93 to 100.
  i32 from = dbg_arg_int(line, "from", to - 7);
  // With newest = 3 the default start would be -4 and becomes 0. Together with the next test this
  // leaves both bounds non-negative, which the unsigned comparisons in the loop depend on.
  if (from < 0) from = 0;
  if (to < from) {
    dbg_reply_error(id, "to < from");
    return;
  }
  std::string text;
  if (!dbg_text_reserve(id, &text, 0x50100, "alloc failed")) return;
  // Sequence numbers keep growing while the ring holds a fixed number of records, so the scan
  // starts at the oldest one that can still be present.
  const u64 first_seq = total > GPU_TIMELINE_CAPACITY ? total - GPU_TIMELINE_CAPACITY : 0;
  // Reuses r, whose newest frame has already been copied out. The "frames" pair in the reply is
  // therefore the span held by the ring, not the span asked for.
  const u32 oldest = total != 0 && gpu_timeline_read(first_seq, &r) != 0 ? r.frame : 0;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id,
            static_cast<ull>(total), oldest, newest);
  int printed = 0;
  // Runs from oldest to newest, so when a limit is reached it is the later events that are left
  // out. The size test keeps the last 128 of the 0x50100 reserved bytes for one more event and the
  // tail.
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
  // Pairs each JSON key with the selector passed to gl_batch_sites, so another table needs only
  // another row here.
  const struct {
    const char* name;
    i32 which;
  } tables[] = {{"tex", 0}, {"flat", 1}};
  for (const auto& t : tables) {
    u32 ids[128];
    u64 counts[128];
    const i32 n = gl_batch_sites(t.which, ids, counts, 128);
    dbg_textf(&text, ",\"%s\":[", t.name);
    // Both tables share the one 8192-byte reservation, so a long first list leaves less room for
    // the second. Stopping past 8127 bytes still lets the closing bracket be written.
    for (i32 i = 0; i < n && text.size() <= 8127; ++i)
      dbg_textf(&text, "%s[%d,%llu]", dbg_sep(i == 0), static_cast<int>(ids[i]), static_cast<ull>(counts[i]));
    text += "]";
  }
  text += "}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_frame_perf(i32 id, const char*) {
  // Zeroed up front because the results of the two narrower aggregate calls below are not checked.
  perf_aggregate_record all{}, wide{}, a43{};
  // The first argument selects the frames: -1 for all samples, 1 for the wide ones and 0 for the
  // 4:3 ones. Only the overall count decides between an error and a report.
  const i32 samples = perf_aggregate(-1, &all);
  if (samples <= 0) {
    dbg_reply_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    return;
  }
  perf_aggregate(1, &wide);
  perf_aggregate(0, &a43);
  double tex_frac = 0.0;
  perf_prim_split(&tex_frac);
  u64 batches[9] = {};
  batch_diag(batches);
  const i32 ablate = ws_ablate_get();
  // Converts milliseconds per frame to microseconds per primitive: 2.0 ms over 4000 primitives
  // gives 0.5. No primitives gives 0, which keeps a division by zero out of the JSON.
  const auto per_prim_us = [](const perf_aggregate_record& r) {
    return r.prims_avg > 0 ? 1000.0 * r.scene_gpu_ms_avg / r.prims_avg : 0.0;
  };
  // Scene time without the mirror share: 5.0 - 1.5 gives 3.5 ms. The result is held at 0 when the
  // mirror average is the larger one.
  const double canon_gpu_ms = wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg > 0
                                  ? wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg
                                  : 0.0;
  // Average cost of one mirror pass: 1.5 ms over 30 passes gives 50 microseconds.
  const double mirror_pass_us =
      wide.mirror_passes_avg > 0 ? 1000.0 * wide.mirror_gpu_ms_avg / wide.mirror_passes_avg : 0.0;
  // Format and arguments must be changed together, since they match by position only. The nine
  // batch counters need nine %llu, and both wide.n and a43.n are passed twice, once at the top
  // level and once in their own block.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,"
      "\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],"
      "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
      "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
      "\"prims_avg\":%.0f},"
      "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
      "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
      "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
      "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
      "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
      "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
      "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
      "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
      id, samples, static_cast<int>(wide.n), static_cast<int>(a43.n), tex_frac, ablate, static_cast<ull>(batches[0]),
      static_cast<ull>(batches[1]), static_cast<ull>(batches[2]), static_cast<ull>(batches[3]),
      static_cast<ull>(batches[4]), static_cast<ull>(batches[5]), static_cast<ull>(batches[6]),
      static_cast<ull>(batches[7]), static_cast<ull>(batches[8]), all.total_ms_avg, all.total_ms_max,
      all.emu_cpu_ms_avg, all.present_wall_ms_avg, all.scene_gpu_ms_avg, all.scene_gpu_ms_max, all.present_gpu_ms_avg,
      all.present_gpu_ms_max, all.prims_avg, static_cast<int>(wide.n), wide.total_ms_avg, wide.emu_cpu_ms_avg,
      wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max, wide.present_gpu_ms_avg, wide.prims_avg, per_prim_us(wide),
      wide.mirror_gpu_ms_avg, wide.mirror_gpu_ms_max, canon_gpu_ms, wide.mirror_passes_avg, mirror_pass_us,
      wide.cpu_flush_ms_avg, wide.cpu_wide_ms_avg, wide.batches_avg, wide.wide_sets_avg, wide.fbo_creates_avg,
      static_cast<int>(a43.n), a43.total_ms_avg, a43.emu_cpu_ms_avg, a43.scene_gpu_ms_avg, a43.scene_gpu_ms_max,
      a43.present_gpu_ms_avg, a43.prims_avg, per_prim_us(a43), a43.cpu_flush_ms_avg, a43.batches_avg);
}
