// Presentation services offered to mod code.
#include "modrt/mod_present_services.h"

#include "widescreen/ws_margin.h"
#include "widescreen/ws_tags.h"
#include "gpu/gpu_display.h"

i32 mod_ws_cull_margin() { return ws_cull_margin(); }
i32 mod_ws_native_wide_margin() { return ws_native_wide_margin_export(); }
void mod_ws_set_packet_anchor(u32 packet_address, i32 side) { ws_set_packet_anchor(packet_address, side); }
int mod_ws_tag_hud_packet(u32 packet_address, i32 side) { return ws_tag_hud_packet(packet_address, side); }
int mod_ws_tag_backdrop_quad(u32 packet_address) { return ws_tag_backdrop_quad(packet_address); }
int mod_ws_tag_backdrop_stretch(u32 packet_address, float factor) {
  return ws_tag_backdrop_stretch(packet_address, factor);
}
void mod_ws_set_packet_flag(u32 packet_address, int flag) { ws_set_packet_flag(packet_address, flag); }
void mod_ws_set_backdrop_auto(int on) { ws_set_backdrop_auto(on); }

// Takes a new snapshot on each call and keeps nothing. Width and height are therefore read from
// two separate snapshots, so a caller that asks for both can get values from before and after a
// change of display mode. The state starts zeroed, so a field the snapshot does not fill reads as
// 0.
static gpu_display_state display_now() {
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  return d;
}
i32 mod_display_width() { return i32(display_now().width); }
i32 mod_display_height() { return i32(display_now().height); }
