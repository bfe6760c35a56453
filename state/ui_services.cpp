// Fixed answers of the left-out features, and the master volume.
#include "state/ui_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"

static i32 s_rewind_title_blocked = 0;
static i32 s_master_volume = 100;

void rewind_set_enabled(i32) {}
void rewind_set_depth(i32) {}
void rewind_set_interval(i32) {}
void rewind_configure(i32 enable, i32 depth, i32 interval) {
  rewind_set_enabled(enable);
  rewind_set_depth(depth);
  rewind_set_interval(interval);
}
i32 rewind_set_title_blocked(i32 blocked) { return s_rewind_title_blocked = blocked != 0 ? 1 : 0; }
i32 rewind_title_blocked() { return s_rewind_title_blocked; }
i32 rewind_enabled() { return 0; }
i32 rewind_menu_open() { return 0; }
i32 rewind_snapshot_count() { return 0; }
i32 rewind_open_menu() { return 0; }
void rewind_block_boundary_hook(cpu_state*, u32) {}
void rewind_shutdown() {}

i32 rb_catchup_active() { return 0; }
u32 rb_boot_mismatch_ms() { return 0; }
int rb_restart_query(cpu_state*, u32*) { return 0; }
u32 rb_sticky_resume_pc() { return 0; }
void rb_copy_cpu_record(cpu_state* dst, const cpu_state* src) {
  if (dst == nullptr || src == nullptr) return;
  std::memcpy(dst, src, sizeof *dst);
  dst->pc = 0;
}
u32 savestate_pad_type_clamp(u32 type) { return type <= 3 ? type : 0; }

void ui_show_notice(const char*, u32) {}
void ui_set_perf_text(const char*) {}
static int no_image(const u32** pixels, i32* width, i32* height) {
  if (pixels != nullptr) *pixels = nullptr;
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  return 0;
}
int ui_bottom_panel_image(const u32** p, i32* w, i32* h) { return no_image(p, w, h); }
double ui_bottom_panel_slide() { return 0.0; }
int ui_osd_text_image(const u32** p, i32* w, i32* h) { return no_image(p, w, h); }
int ui_overlay_image_2(const u32** p, i32* w, i32* h) { return no_image(p, w, h); }
void ui_before_present_hook() {}

void rewind_status_json(i32 id, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  std::snprintf(out, size,
                "{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,"
                "\"snaps\":%d}",
                id, rewind_enabled() ? "true" : "false", rewind_menu_open() ? "true" : "false",
                rewind_title_blocked() ? "true" : "false", rewind_snapshot_count());
}

i32 master_volume_get() { return s_master_volume; }
void master_volume_set(i32 value) { s_master_volume = std::clamp(value, 0, 100); }
void master_volume_adjust(i32 step) {
  s_master_volume =
      static_cast<i32>(std::clamp<i64>(static_cast<i64>(s_master_volume) + step, 0, 100));
}
