// The GPU's display and drawing state with the widescreen engine's status,
// and the precision-geometry (PGXP) switches as the debug client sets them.
#include <cstdlib>
#include <string>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "geometry/geom_correction.h"
#include "geometry/pgxp.h"
#include "geometry/ws_status.h"
#include "gl/gl_pgxp_depth.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_vblank.h"

using ull = unsigned long long;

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
  if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  *out = std::strtof(text, nullptr);
  return true;
}

void dbg_cmd_pgxp(i32 id, const char* line) {
  const i32 geometry = dbg_arg_int(line, "geometry", -1);
  if (geometry >= 0) geom_set_correction(geometry != 0 ? 1 : 0);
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
