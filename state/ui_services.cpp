// Fixed answers of the left-out features, and the master volume.
#include "state/ui_services.h"

#include <algorithm>
#include <cstdio>

// The reason text produces no code; the assertion only rejects an empty one, since sizeof counts
// the terminator and "" has size 1.
#define UI_DEFINE_NO_IMAGE(name, why)                         \
  static_assert(sizeof(why) > 1);                             \
  int name(const u32** pixels, i32* width, i32* height) {     \
    return no_image(pixels, width, height);                   \
  }

// Each output may be null by itself, so a caller can ask for the size without the pixels.
static int no_image(const u32** pixels, i32* width, i32* height) {
  if (pixels != nullptr) *pixels = nullptr;
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  return 0;
}

UI_FIXED_ANSWERS(FIXED_ANSWER_DEFINE)
UI_NO_EFFECT(FIXED_NO_EFFECT_DEFINE)
UI_NO_IMAGE(UI_DEFINE_NO_IMAGE)

static i32 s_rewind_title_blocked = 0;
static i32 s_master_volume = 100;

void rewind_configure(i32 enable, i32 depth, i32 interval) {
  rewind_set_enabled(enable);
  rewind_set_depth(depth);
  rewind_set_interval(interval);
}
i32 rewind_set_title_blocked(i32 blocked) { return s_rewind_title_blocked = blocked != 0 ? 1 : 0; }
i32 rewind_title_blocked() { return s_rewind_title_blocked; }

void rewind_status_json(i32 id, char* out, std::size_t size) {
  // A zero size leaves no room even for the terminator. Otherwise snprintf cuts a long reply to
  // fit and still terminates it, so a small buffer can hold incomplete JSON.
  if (out == nullptr || size == 0) return;
  std::snprintf(out, size,
                "{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,"
                "\"snaps\":%u}",
                id, rewind_enabled() ? "true" : "false", rewind_menu_open() ? "true" : "false",
                rewind_title_blocked() ? "true" : "false", static_cast<u32>(rewind_snapshot_count()));
}

i32 master_volume_get() { return s_master_volume; }
void master_volume_set(i32 value) { s_master_volume = std::clamp(value, 0, 100); }
// The sum is taken in 64 bits because a step near the i32 limit would overflow before the clamp.
// At volume 98 a step of 5 gives 103, stored as 100.
void master_volume_adjust(i32 step) {
  s_master_volume =
      static_cast<i32>(std::clamp<i64>(static_cast<i64>(s_master_volume) + step, 0, 100));
}
