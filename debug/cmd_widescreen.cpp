// The widescreen engine as the debug client steers it: aspect-cone site
// counters, the cull margin override, HUD tagging and its statistics, the
// X-squash aspect, the native-wide path, the far-geometry threshold, the
// dome projection and its probe, and the fresh-object fix. Changes act from
// the next frame drawn and are not saved.
#include <algorithm>
#include <string>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "frontend/display_aspect.h"
#include "gte/gte.h"
#include "widescreen/ws_cone.h"
#include "widescreen/ws_freshfix.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_status.h"
#include "widescreen/ws_tags.h"
#include "gl/thread/gl_ring_front.h"
#include "gpu/gpu_vblank.h"

using ull = unsigned long long;

// The "t" and "m" keys: this value (or an absent key) only reports.
constexpr i32 k_report_only = -123456789;

// The low 29 bits identify the site, so 0x80012340, 0xA0012340 and 0x00012340 all find the same
// one. The reply always shows the address with the top bit set.
void dbg_cmd_ws_aspect_cone_site(i32 id, const char* line) {
  u64 address = 0;
  if (!dbg_arg_hex(line, "address", &address)) {
    dbg_reply_error(id, "missing address");
    return;
  }
  // Slot 0 returns the site's address and slots 1 to 8 its counters, in the order of the reply's
  // members. A change of order in the engine must be matched here.
  u64 c[9] = {};
  if (ws_aspect_cone_site_stats(static_cast<u32>(address) & 0x1FFFFFFFu, c) == 0) {
    dbg_reply_error(id, "aspect-cone site not configured");
    return;
  }
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
      "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
      "\"queue_reject\":%llu}",
      id, static_cast<u32>(c[0]) | 0x80000000u, static_cast<ull>(c[1]), static_cast<ull>(c[2]),
      static_cast<ull>(c[3]), static_cast<ull>(c[4]), static_cast<ull>(c[5]), static_cast<ull>(c[6]),
      static_cast<ull>(c[7]), static_cast<ull>(c[8]));
}

// -1 is a real request here (clear the override), so -2 stands for an absent key. Anything below
// -1 gets the same error.
void dbg_cmd_ws_margin(i32 id, const char* line) {
  const i32 value = dbg_arg_int(line, "value", -2);
  if (value < -1) {
    dbg_reply_error(id, "missing value (>=0 to force, -1 to clear)");
    return;
  }
  ws_set_margin_override(value);
  // Read after the override is set. "override" echoes the request, while the margins and "active"
  // come from the engine's own status.
  ws_status s{};
  ws_status_snapshot(&s);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                   id, value, s.cull_margin, s.activation_margin, s.active);
}

// Any value above 0 counts as 1. The reply shows what the engine's setter returned, not the
// request.
void dbg_cmd_ws_hud_mode(i32 id, const char* line) {
  const i32 value = dbg_arg_int(line, "tag_rects", -1);
  if (value < 0) {
    dbg_reply_error(id, "missing tag_rects (0|1)");
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, ws_hud_mode_tag_rects(value != 0 ? 1 : 0));
}

void dbg_cmd_ws_tag_stats(i32 id, const char*) {
  char members[1024];
  const int n = ws_tag_stats_json(members, sizeof members);
  if (n <= 0) members[0] = '\0';
  ws_status s{};
  ws_status_snapshot(&s);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":%llu,%s}", id, static_cast<ull>(s.frame), members);
}

// Both numbers must be given and positive, so neither a zero denominator nor half a ratio reaches
// the projection code. There is no form that only reports.
void dbg_cmd_ws_aspect(i32 id, const char* line) {
  const i32 num = dbg_arg_int(line, "num", -1);
  const i32 den = dbg_arg_int(line, "den", -1);
  if (num <= 0 || den <= 0) {
    dbg_reply_error(id, "need num>0 den>0 (4 3 = squash off)");
    return;
  }
  gte_set_squash_aspect(num, den);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

// Two independent switches; an absent or negative key leaves its switch alone, so a call without
// keys only reports. Both are applied before the statistics are read, so the reply reflects the
// new settings.
void dbg_cmd_ws_nw(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  if (on >= 0) display_set_native_wide(static_cast<u32>(on));
  const i32 correction = dbg_arg_int(line, "projection_correction", -1);
  if (correction >= 0) gpu_set_native_wide_geometry(static_cast<u32>(correction));
  u64 vertices = 0;
  const u32 flag = gpu_native_wide_stats(&vertices);
  ws_status s{};
  ws_status_snapshot(&s);
  // The engine rescues no culled triangle through NCLIP, so that count is 0.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,\"projection_correction\":%d,"
      "\"projection_vertices\":%llu,\"nclip_rescues\":%llu,\"oversize_triangles\":%llu}",
      id, static_cast<int>(display_native_wide_get()), s.mode, s.nw_extra, static_cast<int>(flag),
      static_cast<ull>(vertices), 0ull, static_cast<ull>(wide_triangle_recovery_count()));
}

// Negative thresholds are passed on like any other, so -1 can't mean "absent" here; that is why
// the far-off k_report_only is the default.
void dbg_cmd_ws_far_threshold(i32 id, const char* line) {
  const i32 t = dbg_arg_int(line, "t", k_report_only);
  if (t != k_report_only) geom_set_far_threshold(t);
  u32 lo = 0, hi = 0, n = 0, far = 0;
  geom_far_threshold_stats(&lo, &hi, &n, &far);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}",
                   id, geom_far_threshold(), static_cast<int>(lo), static_cast<int>(hi), n, far);
}

// Every call sets the dome: without keys it is switched on at 16 to 9. To switch it off, "on" must
// be given as 0.
void dbg_cmd_ws_dome(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", 1);
  const i32 num = dbg_arg_int(line, "num", 16);
  const i32 den = dbg_arg_int(line, "den", 9);
  geom_set_dome(on != 0 ? 1 : 0, num, den);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0 ? 1 : 0, num, den);
}

// An absent or negative "on" leaves the probe as it is and only reads its results; "thr" is then
// ignored.
void dbg_cmd_ws_dome_probe(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  const i32 thr = dbg_arg_int(line, "thr", -1);
  if (on >= 0) geom_set_dome_probe(on, thr);
  constexpr int k_entries = 48;
  // Parallel arrays: the same index in all three describes one function.
  u32 ra[k_entries], count[k_entries], max_sz[k_entries];
  const int n = geom_dome_probe_results(ra, count, max_sz, k_entries);
  int order[k_entries];
  for (int i = 0; i < n; ++i) order[i] = i;
  // Sorts indices instead of the arrays, which would otherwise have to be moved together. Highest
  // count comes first and ties keep the probe's order: counts 5, 9, 5 give the order 1, 0, 2.
  std::stable_sort(order, order + n, [&](int a, int b) { return count[a] > count[b]; });
  std::string text;
  if (!dbg_text_reserve(id, &text, 4096, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
  // An entry takes at most 56 characters, so 48 of them need 2688 and fit well below the limit. If
  // k_entries grows, the limit and the 4096 reserved above must grow with it, or the least-called
  // functions are left out.
  for (int k = 0; k < n && text.size() < 4016; ++k) {
    const int i = order[k];
    dbg_textf(&text, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", dbg_sep(k == 0), ra[i], count[i],
              static_cast<int>(max_sz[i]));
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// The switch is set first, so a validation asked for in the same call runs under the new setting.
void dbg_cmd_quill5_freshfix(i32 id, const char* line) {
  const i32 on = dbg_arg_int(line, "on", -1);
  if (on >= 0) ws_set_fresh_fix(on != 0 ? 1 : 0);
  // -1 tells "not validated" apart from a validation that found no differences, which reports 0.
  int total = 0, bad = -1;
  if (dbg_arg_int(line, "validate", 0) > 0) {
    u32 differing = 0;
    total = static_cast<int>(ws_fresh_fix_validate(&differing));
    bad = static_cast<int>(differing);
  }
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,\"validate_bad\":%d}",
      id, ws_fresh_fix_enabled(), static_cast<long>(ws_freshfix.fixed_columns), total, bad);
}
