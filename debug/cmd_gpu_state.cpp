// The GPU's display and drawing state with the widescreen engine's status,
// and the precision-geometry (PGXP) switches as the debug client sets them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "gte/geom_correction.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp.h"
#include "widescreen/ws_status.h"
#include "widescreen/ws_suppress.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_vblank.h"

using ull = unsigned long long;

// Turns live GPU and PGXP state into JSON replies carrying the request's id, and applies the
// switches a request names. The ring views share one pattern: take the ring's base, capacity and
// running total, choose sequence numbers, map a number to its slot by modulo capacity, then print
// oldest first. Long replies are built in a string whose size is reserved beforehand and are sent
// at the end; short ones are formatted straight into the reply.
void dbg_cmd_gpu_state(i32 id, const char*) {
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  u32 x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
  gpu_display_range(&x1, &x2, &y1, &y2, &hres1, &hres2);
  u64 nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
  gpu_state_counters(&nop, &fill, &draw, &env, &copy);
  gpu_draw_area_record area{};
  gpu_state_draw_area(&area);
  u32 split = 0, left_age = 0, right_age = 0;
  gpu_state_split_screen_info(&split, &left_age, &right_age);
  ws_status s{};
  ws_status_snapshot(&s);
  char ws[4096] = "";
  // An error or an empty result leaves an empty string, so the reply ends in "ws":{} and stays
  // valid JSON; half-written text would break the whole object.
  if (ws_status_json(&s, ws, sizeof ws) <= 0) ws[0] = '\0';
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
      "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
      "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
      "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
      "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},\"ws\":{%s}}",
      id, d.display_x, d.display_y, d.width, d.height, d.screen_offset_y, d.depth24 != 0 ? 24 : 15, d.depth24,
      d.disabled, x1, x2, y1, y2, hres1, hres2, gpu_read_status(), static_cast<ull>(gpu_gp0_write_count),
      static_cast<ull>(nop), static_cast<ull>(fill), static_cast<ull>(draw), static_cast<ull>(env),
      static_cast<ull>(copy), static_cast<u32>(area.left), static_cast<u32>(area.top), static_cast<u32>(area.right),
      static_cast<u32>(area.bottom), area.offset_x, area.offset_y, static_cast<int>(split),
      static_cast<int>(left_age), static_cast<int>(right_age), ws);
}

// A decimal fraction after the key, taken only when it begins with a digit,
// a point or a minus sign.
static bool fraction_arg(const char* line, const char* key, float* out) {
  char text[64];
  if (dbg_request_arg(line, key, text, sizeof text) == nullptr) return false;
  const char c = text[0];
  // strtof returns 0 for text that holds no number, so without this test a word such as "abc"
  // would quietly become 0. Text after a valid number is ignored: "0.5x" gives 0.5.
  if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  *out = std::strtof(text, nullptr);
  return true;
}

// Applies the switches present in the request, then answers with values read back from the
// getters, so the reply shows the state after the changes. For an on/off switch 0 means off, a
// positive number on, and a negative or missing one leaves it alone.
void dbg_cmd_pgxp(i32 id, const char* line) {
  const i32 geometry = dbg_arg_int(line, "geometry", -1);
  if (geometry >= 0) geom_set_correction(geometry != 0 ? 1 : 0);
  // This has to follow the geometry switch. A request with geometry=1 and no texture reaches the
  // else branch, which hands the texture side its own current value: the setting stays the same
  // while the setter still runs.
  const i32 texture = dbg_arg_int(line, "texture", -1);
  if (texture >= 0)
    gpu_set_geometry_correction(texture != 0 ? 1 : 0);
  else if (geometry >= 0)
    // The texture side re-arms its tables against the new geometry setting.
    gpu_set_geometry_correction(gpu_geometry_correction_enabled());
  const struct {
    const char* key;
    void (*set)(int);
  } options[] = {{"cpu_mode", pgxp_set_cpu_mode},
                 {"position_fallback", pgxp_set_position_fallback},
                 {"preserve_projection", pgxp_set_preserve_projection},
                 {"culling", pgxp_set_culling}};
  for (const auto& o : options) {
    const i32 v = dbg_arg_int(line, o.key, -1);
    if (v >= 0) o.set(v != 0 ? 1 : 0);
  }
  float tolerance = 0.0f;
  if (fraction_arg(line, "tolerance", &tolerance)) pgxp_set_tolerance(tolerance);
  // Clears are counted by their reason (area, fill, depth jump); the OpenGL
  // renderer counts neither depth-tested nor dilated triangles.
  u64 reasons[3] = {};
  pgxp_depth_clear_reasons(reasons);
  const u64 clears = reasons[0] + reasons[1] + reasons[2];
  // depth_tris, seam_tris and the config and present reasons are sent as a constant 0; area, fill
  // and threshold take reasons[0], [1] and [2].
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
      "\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,"
      "\"depth_tris\":%llu,\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,"
      "\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,\"present\":%llu}}",
      id, pgxp_tracking_enabled(), pgxp_cpu_mode_enabled(), static_cast<double>(pgxp_tolerance()),
      pgxp_position_fallback_on(), pgxp_preserve_projection_on(), pgxp_culling_on(),
      static_cast<u32>(pgxp_suspend_depth()), pgxp_active(), gl_pgxp_cfg.depth != 0 ? 1 : 0, 0ull,
      static_cast<ull>(clears), 0ull, 0ull, static_cast<ull>(reasons[0]), static_cast<ull>(reasons[1]),
      static_cast<ull>(reasons[2]), 0ull);
}

// The newest `want` sequence numbers among the last min(total, capacity)
// that pass `keep`, oldest first.
template <typename Keep>
static std::vector<u64> ring_pick(u64 total, u32 capacity, i32 want, Keep keep) {
  std::vector<u64> picked;
  // Older records have been overwritten once total passes capacity. With total 1000 and capacity
  // 256 the walk covers sequences 999 down to 744; with total 0 the span is 0, which also keeps
  // total - 1 from wrapping.
  const u64 span = total < capacity ? total : capacity;
  // Walking from the newest end lets the loop stop as soon as enough records pass, so the limit
  // drops the oldest matches. A limit of 0 or less gives an empty list.
  for (u64 k = 0; k < span && static_cast<i32>(picked.size()) < want; ++k) {
    const u64 seq = total - 1 - k;
    if (keep(seq)) picked.push_back(seq);
  }
  return std::vector<u64>(picked.rbegin(), picked.rend());
}

void dbg_cmd_pgxp_store_ring(i32 id, const char* line) {
  const pgxp_store_record* ring = nullptr;
  u32 capacity = 0;
  const u64 total = pgxp_store_ring_view(&ring, &capacity);
  // Both tests come before the first lookup, because the slot is found with seq % capacity and a
  // capacity of 0 would divide by zero.
  if (capacity == 0 || ring == nullptr) {
    dbg_reply_error(id, "pgxp store ring not allocated (engine never armed)");
    return;
  }
  // The address range is half open: addr_lo=0x1000 with addr_hi=0x1004 matches 0x1000 to 0x1003.
  u64 lo = 0, hi = 0xFFFFFFFFull, pc = 0;
  dbg_arg_hex(line, "addr_lo", &lo);
  dbg_arg_hex(line, "addr_hi", &hi);
  const bool by_pc = dbg_arg_hex(line, "pc", &pc);
  const i32 frame = dbg_arg_int(line, "frame", -1);
  const i32 count = dbg_arg_count(line, "count", 1024, 65536);
  const std::vector<u64> seqs = ring_pick(total, capacity, count, [&](u64 seq) {
    const pgxp_store_record& r = ring[seq % capacity];
    if (frame >= 0 && r.context_a != static_cast<u32>(frame)) return false;
    if (by_pc && r.context_b != static_cast<u32>(pc)) return false;
    return r.address >= lo && r.address < hi;
  });
  std::string text;
  // Reserved after the selection, so the size follows the matches found and not the limit asked
  // for: 10 matches reserve 10 * 256 + 256 = 2816 bytes.
  if (!dbg_text_reserve(id, &text, seqs.size() * 256 + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, static_cast<ull>(total),
            static_cast<int>(seqs.size()));
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    const pgxp_store_record& r = ring[seqs[i] % capacity];
    // Some keys differ from the record's field names: "op" is kind, "src_live" is reg_current,
    // "src_flags" is reg_flags and "dst_flags" is mem_flags.
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
              "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
              dbg_sep(i == 0), static_cast<ull>(r.sequence), r.context_a, r.context_b, r.address, r.value, r.kind,
              r.reg, r.reg_current, r.reg_flags, r.mem_flags, r.x, r.y);
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

static const char* miss_reason(u8 reason) {
  switch (reason) {
    case 1: return "untracked";
    case 2: return "mismatch";
    case 3: return "partial";
    case 4: return "no_z";
    default: return "?";
  }
}

void dbg_cmd_pgxp_miss_ring(i32 id, const char* line) {
  i32 count = dbg_arg_int(line, "count", 256);
  // A count of 0 or less asks for no entries and still gets the total. The clamp also keeps a
  // negative count from turning into a huge unsigned number in the comparison below.
  if (count < 1) count = 0;
  const pgxp_miss_record* ring = nullptr;
  u32 capacity = 0;
  const u64 total = pgxp_miss_ring_view(&ring, &capacity);
  u64 n = total < capacity ? total : capacity;
  if (n > static_cast<u64>(count)) n = static_cast<u64>(count);
  // A missing ring gives an empty list here, not an error. Capacity 0 has already made n 0, so the
  // loop does not reach the modulo.
  if (ring == nullptr) n = 0;
  std::string text;
  if (!dbg_text_reserve(id, &text, n * 160 + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  for (u64 k = 0; k < n; ++k) {
    // No filter runs here, so the newest n records are one unbroken stretch. With total 1000,
    // capacity 256 and n 10, k walks sequences 990 to 999, in slots 222 to 231.
    const pgxp_miss_record& r = ring[(total - n + k) % capacity];
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
              "\"live\":%u,\"reason\":\"%s\"}",
              dbg_sep(k == 0), static_cast<ull>(r.sequence), r.address, r.asked, r.shadow, r.flags,
              r.generation_matched, miss_reason(r.reason));
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_nclip_stats(i32 id, const char* line) {
  // Being static, the arrays stay off the stack but are shared between calls: two calls at once
  // would overwrite each other's rows. Their size must match the limits passed below.
  static nclip_stat_entry funcs[256], sites[256];
  const int nf = nclip_stats_functions(funcs, 256);
  const int ns = nclip_stats_sites(sites, 256);
  u64 hits = 0, fallbacks = 0, disagreements = 0;
  nclip_stats_counters(&hits, &fallbacks, &disagreements);
  std::string text;
  // Leaving here on failure also skips the reset and the exact switch at the end, so a request
  // that gets the error has changed neither.
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(nf + ns) * 72 + 256, "alloc failed")) return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
            "\"disagreements\":%llu,\"funcs\":[",
            id, ws_precise_nclip_active(), nclip_exact_enabled(), static_cast<ull>(hits), static_cast<ull>(fallbacks),
            static_cast<ull>(disagreements));
  const auto list = [&text](const nclip_stat_entry* e, int n) {
    for (int i = 0; i < n; ++i)
      dbg_textf(&text, "%s[\"0x%08X\",%u,%u,%u,%u]", dbg_sep(i == 0), e[i].key, e[i].count, e[i].disagreements,
                e[i].third, e[i].last_frame);
  };
  list(funcs, nf);
  text += "],\"sites\":[";
  list(sites, ns);
  text += "]}";
  // The reply shows the state before the changes.
  if (dbg_arg_int(line, "reset", 0) != 0) nclip_stats_reset();
  const i32 exact = dbg_arg_int(line, "exact", -1);
  if (exact >= 0) nclip_set_exact(exact != 0 ? 1 : 0);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_pgxp_tri_ring(i32 id, const char* line) {
  const i32 frame = dbg_arg_int(line, "frame", -1);
  const i32 pass = dbg_arg_int(line, "pass", -1);
  const i32 x0 = dbg_arg_int(line, "x0", -2048), y0 = dbg_arg_int(line, "y0", -2048);
  const i32 x1 = dbg_arg_int(line, "x1", 2047), y1 = dbg_arg_int(line, "y1", 2047);
  const i32 count = dbg_arg_count(line, "count", 4096, 16384);
  // Only a request naming "x0" filters by the rectangle.
  char probe[32];
  const bool by_rect = dbg_request_arg(line, "x0", probe, sizeof probe) != nullptr;
  const u8* base = nullptr;
  u32 capacity = 0;
  const u64 total = pgxp_tri_ring_view(&base, &capacity);
  // The ring is handed out as raw bytes, so the record is copied with memcpy; reading it through a
  // cast pointer would assume an alignment that a byte pointer does not promise.
  const auto rec = [&](u64 seq) {
    gpu_tri_record r;
    std::memcpy(&r, base + (seq % capacity) * sizeof(gpu_tri_record), sizeof r);
    return r;
  };
  std::vector<u64> seqs;
  // A missing ring leaves seqs empty and the reply ok with no triangles. The test also guards rec,
  // which divides by capacity.
  if (base != nullptr && capacity != 0)
    seqs = ring_pick(total, capacity, count, [&](u64 seq) {
      const gpu_tri_record r = rec(seq);
      if (frame >= 0 && r.frame != static_cast<u32>(frame)) return false;
      if (pass >= 0 && r.in_pass != static_cast<u8>(pass & 0xFF)) return false;
      if (!by_rect) return true;
      // One corner inside is enough, edges included. A triangle that spans the rectangle with its
      // three corners outside is not listed.
      for (const gpu_tri_vertex& v : r.v)
        if (v.x >= x0 && v.x <= x1 && v.y >= y0 && v.y <= y1) return true;
      return false;
    });
  std::string text;
  if (!dbg_text_reserve(id, &text, seqs.size() * 400 + 256, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, static_cast<ull>(total),
            static_cast<int>(seqs.size()));
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    const gpu_tri_record r = rec(seqs[i]);
    dbg_textf(&text, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[", dbg_sep(i == 0),
              static_cast<ull>(seqs[i]), r.frame, r.address, r.opcode, r.in_pass);
    for (int k = 0; k < 3; ++k) {
      const gpu_tri_vertex& v = r.v[k];
      // The depth passes through u16 before it is widened, so a negative 16-bit value prints as
      // its bit pattern: -1 becomes 65535 and not 4294967295.
      dbg_textf(&text, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", dbg_sep(k == 0), v.word_index, v.word, v.x, v.y,
                v.sent_x, v.sent_y, v.kind != 0 ? 1u : 0u, static_cast<u32>(static_cast<u16>(v.depth)));
    }
    text += "]}";
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_pgxp_shadow(i32 id, const char* line) {
  char space_text[16] = "";
  dbg_request_arg(line, "space", space_text, sizeof space_text);
  // Anything but "gpr" or "gte", a missing argument included, selects space 0, which is keyed by
  // address; the other two are keyed by index.
  const int space = std::strcmp(space_text, "gpr") == 0 ? 1 : std::strcmp(space_text, "gte") == 0 ? 2 : 0;
  const i32 index = dbg_arg_int(line, "index", 0);
  u64 addr = 0;
  dbg_arg_hex(line, "addr", &addr);
  const i32 count = dbg_arg_count(line, "count", 1, 256);
  std::string text;
  if (!dbg_text_reserve(id, &text, 28800, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
  // An entry takes about 110 characters, so one begun at 28671 still fits, with the closing
  // brackets, into the 28800 reserved.
  for (i32 n = 0; n < count && text.size() <= 28671; ++n) {
    // Addresses advance by a word and register numbers by one: addr 0x80010000 with count 3 looks
    // at 0x80010000, 0x80010004 and 0x80010008, while index 5 looks at 5, 6 and 7.
    const u32 key = space == 0 ? static_cast<u32>(addr) + 4u * static_cast<u32>(n) : static_cast<u32>(index) + static_cast<u32>(n);
    int current = 0;
    u32 value = 0;
    u16 flags = 0;
    i32 x = 0, y = 0;
    i16 z = 0;
    // A result of 0 ends the list without failing the request, so the reply may hold fewer slots
    // than asked for, or none.
    if (pgxp_shadow_inspect(space, key, &current, &value, &flags, &x, &y, &z) == 0) break;
    dbg_textf(&text, "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
              dbg_sep(n == 0), key, current != 0 ? 1 : 0, value, flags, x, y, static_cast<u32>(static_cast<u16>(z)));
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_geom_correction(i32 id, const char*) {
  u32 lookups = 0, hits = 0, stale = 0, ambiguous = 0;
  geom_correction_stats(&lookups, &hits, &stale, &ambiguous);
  // The texture side's w-hook: calls, w values sent, switch off, no packet
  // address, lookup failed.
  u64 tex[5] = {};
  gpu_geometry_correction_stats(tex);
  u64 c[PGXP_COUNTER_COUNT] = {};
  geom_correction_counters_copy(c);
  std::string counters;
  // A name belongs to the counter at the same position. A counter added without its name shifts
  // the labels after it, and a list that is too short leaves a null pointer at the end for the %s
  // below. The six word counters are printed in an object of their own.
  static const char* const keys[PGXP_COUNTER_COUNT - 6] = {
      "lookups", "dataflow_hit", "fallback_hit", "native", "value_mismatch", "trunc_reject", "tolerance_reject",
      "depth_only", "w_valid", "produced", "swc2_stores", "ppp_produced", "ppp_window_fallback", "tri_precise",
      "tri_mixed", "tri_native", "rect_bypass", "rect_partial", "nclip_precise", "nclip_disagree", "nclip_corrected"};
  for (int i = 0; i < PGXP_COUNTER_COUNT - 6; ++i)
    dbg_textf(&counters, ",\"%s\":%llu", keys[i], static_cast<ull>(c[i]));
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
      "\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
      "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,"
      "\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,\"preserve_projection\":%d,"
      "\"culling\":%d%s,\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,"
      "\"no_z\":%llu}}}",
      id, geom_correction_enabled(), static_cast<int>(gpu_geometry_correction_enabled()), hits,
      static_cast<u32>(gpu_depth_params_count()), static_cast<ull>(tex[0]), static_cast<ull>(tex[1]),
      static_cast<ull>(tex[2]), static_cast<ull>(tex[3]), static_cast<ull>(tex[4]), lookups, stale, ambiguous,
      pgxp_tracking_enabled(), pgxp_cpu_mode_enabled(), static_cast<double>(pgxp_tolerance()),
      pgxp_position_fallback_on(), pgxp_preserve_projection_on(), pgxp_culling_on(), counters.c_str(),
      static_cast<ull>(c[PGXP_C_WORD_LOOKUPS]), static_cast<ull>(c[PGXP_C_WORD_HIT]),
      static_cast<ull>(c[PGXP_C_WORD_UNTRACKED]), static_cast<ull>(c[PGXP_C_WORD_MISMATCH]),
      static_cast<ull>(c[PGXP_C_WORD_PARTIAL]), static_cast<ull>(c[PGXP_C_WORD_NO_Z]));
}
