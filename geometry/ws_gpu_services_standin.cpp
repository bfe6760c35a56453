// The GPU-facing widescreen answers. The game.toml switches are read from
// the engine's configuration; the HUD and packet tags, the native-wide HUD
// and backdrop answers and the side figures stand in for the HUD-tag module
// that replaces this file: by default no primitive is tagged or treated as
// HUD, and tests set other answers through ws_standin. Geometry correction
// stands in for the precision module (off).
#include "geometry/ws_gpu_services.h"

#include "geometry/ws_config.h"

ws_standin_record ws_standin;

void ws_standin_reset() {
  ws_standin = {};
  ws_engine_reset();
}

void ws_native_wide_sides(i32 sides[5]) {
  const i32 m = ws_native_wide_in_effect() ? ws_native_wide_margin() : 0;
  sides[0] = sides[1] = m;
  sides[2] = sides[3] = sides[4] = 0;
}
int ws_primitive_is_hud() { return 0; }
int ws_current_packet_tag() { return ws_standin.packet_tag; }
int ws_primitive_sprite_tag() { return ws_mode() ? ws_standin.sprite_tag : 0; }
int ws_clear_reveal() { return ws_config.clear_reveal ? 1 : 0; }

int ws_auto_ui_squash() { return ws_config.auto_ui_squash ? 1 : 0; }
int ws_auto_ui_anchor_in_place() { return ws_config.auto_ui_anchor; }
int ws_auto_ui_size_proportional() { return ws_config.auto_ui_size; }
int ws_gte_game_mode() { return ws_config.gte_game_mode ? 1 : 0; }
int ws_sprite_tags_on() { return ws_standin.sprite_tags; }
int ws_hud_squash_on() { return ws_standin.hud_squash; }
int ws_nw_hud_corners() { return ws_standin.nw_hud_corners; }
int ws_tag_rects() { return ws_standin.tag_rects; }
int ws_nw_backdrop() { return ws_standin.nw_backdrop; }
void ws_nw_left_hud_packet_range(u32* lo, u32* hi) {
  *lo = ws_standin.left_hud_lo & 0x1FFFFFFF;
  *hi = ws_standin.left_hud_hi & 0x1FFFFFFF;
}
