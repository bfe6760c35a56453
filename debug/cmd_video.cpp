// The video side as the debug client reports and steers it: the resolution
// picture (window, drawable, internal scale, OpenGL limits, displayed
// area), the HD texture
// pack (replacement and dumping switches, reload), and the dynamic
// resolution levels (status, forcing a level, and a check that stepping
// through levels keeps VRAM's contents).
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "config/resolution.h"
#include "frontend/frame_diag.h"
#include "frontend/window_cadence.h"
#include "gl/gl_setting_commands.h"
#include "gl/surfaces/dynres_switch.h"
#include "gl/present/present_commands.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer.h"
#include "hdtex/hd_session.h"
#include "platform/host_sdl.h"

using ull = unsigned long long;

// Any kind other than 1 and 2 is reported as software, so a new renderer kind needs its own case
// here to show up by name.
static const char* backend_name() {
  switch (renderer_kind()) {
    case 1: return "opengl";
    case 2: return "vulkan";
    default: return "software";
  }
}

// `text` escaped for JSON, cut before the escape that would pass `limit`.
static std::string escaped(const char* text, std::size_t limit) {
  std::string out;
  // A null text counts as empty, so callers can pass pointers that were never set.
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    // Escaping one character at a time keeps each escape whole: a piece of two characters with one
    // byte left is dropped, not split. The loop ends there, even if a later, shorter piece would
    // fit, so the result is always a prefix of the text.
    const std::string piece = dbg_json_escape(std::string(1, *c).c_str());
    if (out.size() + piece.size() > limit) break;
    out += piece;
  }
  return out;
}

// Without any of its keys the command only reports. A change of either switch, or a reload, needs
// a configured pack root, and a failed change answers with an error in place of the statistics.
void dbg_cmd_hd_textures(i32 id, const char* line) {
  const i32 replacements = dbg_arg_int(line, "replacements", -1);
  const i32 dump = dbg_arg_int(line, "dump", -1);
  const i32 reload = dbg_arg_int(line, "reload", 0);
  // Taken before any change because the change needs the current root and dump setting; it is
  // taken again afterwards so that the reply shows the new state.
  hd_diag_info d{};
  hd_diag(&d);
  if (replacements != -1 || dump != -1 || reload != 0) {
    // -1 passes this check because it means "leave as it is", whether the key was absent or given
    // as -1.
    if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1) {
      dbg_reply_error(id, "replacements and dump must be 0 or 1");
      return;
    }
    // Copied because d.root is a pointer into storage this function doesn't own, and the calls
    // below reopen the pack that it names.
    const std::string root = d.root != nullptr ? d.root : "";
    if (root.empty()) {
      dbg_reply_error(id, "no texture pack is configured; enable the mod and click Play");
      return;
    }
    char error[512] = "";
    if (replacements != -1) {
      // Opening the pack sets both switches at once, so a dump setting that wasn't asked for is
      // carried over from the snapshot: replacements=1 alone, with dumping on, opens with 1 and 1.
      // "reload" isn't looked at on this path.
      if (texture_pack_open(root.c_str(), replacements, dump != -1 ? dump : d.dump, error, sizeof error) == 0) {
        dbg_reply_error(id, error);
        return;
      }
    } else {
      // Dumping is switched before the reload, so the new setting stays even when the reload fails
      // and the reply is an error.
      if (dump != -1) hd_set_dump(dump);
      if (reload != 0 && texture_pack_reload(error, sizeof error) == 0) {
        dbg_reply_error(id, error);
        return;
      }
    }
    d = hd_diag_info{};
    hd_diag(&d);
  }
  const bool gl = renderer_kind() == 1;
  // The strings made by escaped() are temporaries that live until this whole call has ended, so
  // their c_str() pointers stay valid while the reply is formatted.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
      "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
      "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
      "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
      "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
      "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
      id, escaped(d.root, 8191).c_str(), d.active != 0 ? "true" : "false", d.replacements != 0 ? "true" : "false",
      d.dump != 0 ? "true" : "false", d.format, backend_name(), gl ? "true" : "false",
      static_cast<ull>(d.replacement_count), static_cast<ull>(d.draw_queries), static_cast<ull>(d.matched_draws),
      static_cast<ull>(d.ready_draws), static_cast<ull>(d.applied_draws), static_cast<ull>(d.dumped_textures),
      static_cast<ull>(d.pending_dump_sources), static_cast<ull>(d.composition_hits),
      static_cast<ull>(d.composition_builds), static_cast<ull>(d.composition_pixels), static_cast<ull>(d.gl_uploads),
      static_cast<ull>(d.gl_evictions), static_cast<ull>(d.decoded_images), static_cast<ull>(d.decode_evictions),
      static_cast<ull>(d.decoded_bytes), escaped(d.diagnostic, 4095).c_str());
}

void dbg_cmd_dynres(i32 id, const char*) {
  char body[2048] = "";
  const int n = dynres_status_json(body, sizeof body);
  // A failed or cut status is dropped whole, since half a member list would break the JSON. A
  // result of 2047 still fits with its terminator; 2048 does not.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof body) body[0] = '\0';
  // Without a controller the status has no members: no comma then.
  dbg_reply_printf("{\"id\":%d,\"ok\":true%s%s}", id, body[0] != '\0' ? "," : "", body);
}

// A scale above 0 forces a level and 0 releases it; a missing or negative one is an error. "level"
// is what the controller answered, while "forced" only tells which of the two was asked for.
void dbg_cmd_dynres_force(i32 id, const char* line) {
  const i32 scale = dbg_arg_int(line, "scale", -1);
  if (scale < 0) {
    dbg_reply_error(id, "need scale (0 releases)");
    return;
  }
  const i32 level = dynres_force_level(scale);
  if (level == -1) {
    dbg_reply_error(id, "dynamic resolution is not on");
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

// 64-bit FNV-1a over VRAM, row by row, each pixel low byte first.
static u64 vram_hash() {
  u64 h = 14695981039346656037ull;
  for (u32 y = 0; y < VRAM_HEIGHT; ++y)
    for (u32 x = 0; x < VRAM_WIDTH; ++x) {
      const u16 p = gpu_vram_peek(x, y);
      // The order of bytes and rows is part of the result: pixel 0x7C1F feeds 0x1F, then 0x7C.
      // Hashes can be compared only when made the same way.
      h = (h ^ (p & 0xFFu)) * 0x100000001B3ull;
      h = (h ^ (p >> 8)) * 0x100000001B3ull;
    }
  return h;
}

// Hashes VRAM, steps the live renderer through the comma-separated levels in "seq", and hashes
// again after each step to see whether the contents changed. The level in force at the start is
// requested again at the end.
void dbg_cmd_dynres_check(i32 id, const char* line) {
  char seq[256];
  if (dbg_request_arg(line, "seq", seq, sizeof seq) == nullptr) {
    dbg_reply_error(id, "need seq");
    return;
  }
  dynres_switch_stats s{};
  dynres_stats_snapshot(&s);
  // With a ceiling of 1 there is no other level to step to, so the check would prove nothing.
  if (s.ceiling <= 1) {
    dbg_reply_error(id, "runtime scale steps are not available");
    return;
  }
  const i32 start_level = s.level;
  // Each hash in this function follows a sync_cpu(), so that the reference and the later hashes
  // are read under the same conditions.
  sync_cpu();
  const u64 hash0 = vram_hash();
  int mismatches = 0;
  std::string steps = "[";
  bool first = true;
  // strtok cuts up the local copy in place and skips empty items, so "2,,4" makes two steps. Once
  // the report reaches 3936 characters, the remaining levels are neither tried nor listed.
  for (char* token = std::strtok(seq, ","); token != nullptr && steps.size() < 3936;
       token = std::strtok(nullptr, ",")) {
    const i32 level = static_cast<i32>(std::strtol(token, nullptr, 10));
    // The level isn't checked here, and text that is no number arrives as 0. The reply therefore
    // gives the level asked for, the call's result and the level in force afterwards.
    const i32 ok = dynres_set_level(level);
    dynres_stats_snapshot(&s);
    sync_cpu();
    const bool same = vram_hash() == hash0;
    if (!same) ++mismatches;
    dbg_textf(&steps, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}", dbg_sep(first),
              level, ok, s.level, same ? 1 : 0, s.last_ms, s.last_rects);
    first = false;
  }
  steps += "]";
  dynres_set_level(start_level);
  sync_cpu();
  // The return to the start level is checked too, but has no entry in "steps": three steps can
  // give up to four mismatches.
  if (vram_hash() != hash0) ++mismatches;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":%s}", id,
                   static_cast<ull>(hash0), mismatches, start_level, steps.c_str());
}

void dbg_cmd_video_info(i32 id, const char*) {
  bool dynamic = false;
  i32 level = 0, floor = 0, ceiling = 0;
  dynres_info_get(&dynamic, &level, &floor, &ceiling);
  gl_scale_info_record g{};
  // g starts zeroed and is not filled under another backend, so the OpenGL members then read 0.
  const bool gl = renderer_kind() == 1 && gl_scale_info(&g) != 0;
  // The resolution request start-up resolved: the lines asked for (the
  // environment's over the configuration's; 0 none), the reference lines
  // and the internal scale they gave.
  const i32 preset = res_settings.env_lines != 0 ? res_settings.env_lines : res_settings.config_lines;
  const i32 reference = res_settings.reference_lines > 0 ? res_settings.reference_lines : DYNRES_REFERENCE_LINES;
  // These stay 0 when there is no window, and the reply is still complete.
  i32 window_w = 0, window_h = 0, drawable_w = 0, drawable_h = 0;
  host_window* window = window_current();
  if (window != nullptr) {
    host_window_size(window, &window_w, &window_h);
    host_window_size_in_pixels(window, &drawable_w, &drawable_h);
  }
  // More drawable pixels than window units across means a high-density display: a window of 1280
  // with a drawable of 2560 gives 1. Without a window it is 0.
  const int hidpi = window_w > 0 && drawable_w > window_w ? 1 : 0;
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  // A scale below 1 counts as 1 for "internal_lines": scale 4 and a displayed height of 240 give
  // 960, scale 0 gives 240.
  const i32 scale = renderer_get_scale();
  // Values are matched to the format by position alone, so a new member must be added at the same
  // place in both lists.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
      "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
      "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
      "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
      "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
      "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
      "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
      "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
      id, dynamic ? 1 : 0, level, floor, gl ? g.alloc_scale : 0, backend_name(), preset, reference,
      res_settings.internal_scale, scale, renderer_get_texture_filter(),
      static_cast<u32>((scale > 1 ? scale : 1) * (d.height > 0 ? d.height : 0)), gl ? 1 : 0, g.gl_max_dim,
      g.gl_max_scale, get_swap_interval(), g.gl_clamp_reason, g.gl_alloc_retries, g.gl_budget_mib, g.fbo_w, g.fbo_h,
      hidpi, window_w, window_h, drawable_w, drawable_h, static_cast<u32>(d.display_x), static_cast<u32>(d.display_y),
      static_cast<u32>(d.width), static_cast<u32>(d.height), g.hr_scale, g.windowed, g.hires_window_x,
      g.hires_window_w, g.hires_fbo_w, g.hires_fbo_h, g.hires_window_grows, g.hires_window_tiles,
      g.hires_window_mib);
}
