#include "app/gpu_ports.h"

#include "gl/framegen_control.h"
#include "gl/gl_direct.h"
#include "gl/gl_services.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"
#include "widescreen/ws_gpu_services.h"
#include "gl/gl_texture_banks.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_gl_port.h"
#include "gpu/gpu_hd_port.h"
#include "gpu/gpu_mod_port.h"
#include "gpu/gpu_present_port.h"
#include "hdtex/hd_services.h"
#include "modrt/mod_gpu_services.h"
#include "present/crt_lut.h"

// The GPU reads the tracker's vertex kinds by its own names.
static_assert(int{GPU_VERTEX_NATIVE} == int{PGXP_NATIVE} && int{GPU_VERTEX_FALLBACK} == int{PGXP_FALLBACK} &&
              int{GPU_VERTEX_PRECISE} == int{PGXP_PRECISE});

namespace {

// A preset whose table is the plain expansion reads out as no table.
u8* screen_table_build(i32 preset) {
  const crt_lut_params params = {preset, -1.0, 0};
  u8* table = crt_build_color_lut(&params);
  if (table != nullptr && crt_lut_is_identity(table)) {
    crt_color_lut_free(table);
    return nullptr;
  }
  return table;
}

void draw_projected_oversize(const projected_oversize_record* rec, u16 texpage, u16 clut_x, u16 clut_y,
                             i32 raw, i32 semi, i32 perspective) {
  projected_oversize(rec, texpage, clut_x, clut_y, raw, semi, perspective);
}

}  // namespace

void app_install_gpu_ports() {
  gpu_geometry_port geometry{};
  geometry.ws_display_width = ws_display_width;
  geometry.ws_margin_doubling_configured = ws_margin_doubling_configured;
  geometry.ws_mode = ws_mode;
  geometry.ws_native_wide_margin = ws_native_wide_margin;
  geometry.ws_native_wide_sides = ws_native_wide_sides;
  geometry.ws_primitive_is_hud = ws_primitive_is_hud;
  geometry.ws_primitive_sprite_tag = ws_primitive_sprite_tag;
  geometry.ws_suppressed = ws_suppressed;
  geometry.geom_correction_enabled = geom_correction_enabled;
  geometry.geom_projection_capture_follow = geom_projection_capture_follow;
  geometry.geom_triangle_provenance = geom_triangle_provenance;
  geometry.pgxp_gpu_vertex_lookup = pgxp_gpu_vertex_lookup;
  geometry.pgxp_gpu_vertex_precise = pgxp_gpu_vertex_precise;
  geometry.pgxp_perspective_texturing_on = pgxp_perspective_texturing_on;
  geometry.pgxp_tri_ring_push = pgxp_tri_ring_push;
  geometry.pgxp_triangle_quality = pgxp_triangle_quality;
  geometry.ws_auto_ui_size_proportional = ws_auto_ui_size_proportional;
  geometry.ws_current_packet_tag = ws_current_packet_tag;
  geometry.ws_hud_squash_on = ws_hud_squash_on;
  geometry.ws_local_viewport_query = ws_local_viewport_query;
  geometry.ws_local_viewport_x_present = ws_local_viewport_x_present;
  geometry.ws_nw_backdrop = ws_nw_backdrop;
  geometry.ws_nw_hud_corners = ws_nw_hud_corners;
  geometry.ws_nw_left_hud_packet_range = ws_nw_left_hud_packet_range;
  geometry.ws_sprite_tags_on = ws_sprite_tags_on;
  geometry.ws_squash_ratio = ws_squash_ratio;
  geometry.ws_tag_rects = ws_tag_rects;
  geometry.ws_apply_present_geometry = ws_apply_present_geometry;
  geometry.ws_gpu_reset_state = ws_gpu_reset_state;
  geometry.ws_clear_reveal = ws_clear_reveal;
  geometry.ws_auto_ui_anchor_in_place = ws_auto_ui_anchor_in_place;
  geometry.ws_auto_ui_squash = ws_auto_ui_squash;
  geometry.ws_gte_game_mode = ws_gte_game_mode;
  geometry.ws_local_viewport_enabled = ws_local_viewport_enabled;
  geometry.ws_local_viewport_native_wide = ws_local_viewport_native_wide;
  geometry.ws_local_viewport_state_config = ws_local_viewport_state_config;
  geometry.ws_local_viewport_state_ok = ws_local_viewport_state_ok;
  geometry.pgxp_set_tracking = pgxp_set_tracking;
  gpu_geometry_set_port(&geometry);

  gpu_present_port present{};
  present.screen_preset_by_name = crt_preset_by_name;
  present.screen_table_build = screen_table_build;
  present.screen_table_free = crt_color_lut_free;
  present.texture_banks_allowed = gl_texture_banks_allowed;
  present.projected_oversize_enabled = projected_oversize_enabled;
  present.projected_oversize = draw_projected_oversize;
  present.framegen_enabled = framegen_enabled;
  present.framegen_capture = framegen_capture_primitive;
  gpu_present_set_port(&present);

  gpu_mod_port mod{};
  mod.upload_patches_apply = xlate_vram_patches_apply;
  mod.run_vblank_handlers = mod_run_vblank_handlers;
  mod.ext_block_texture_word = mod_ext_block_texture_word;
  gpu_mod_set_port(&mod);

  gpu_hd_port hd{};
  hd.tracking_wanted = hd_tracking_wanted;
  hd.dumping_active = hd_dumping_active;
  hd.vram_reset = hd_vram_reset;
  hd.write = hd_vram_write_notify;
  hd.transfer = hd_vram_transfer_notify;
  hd.upload = hd_upload_with_data;
  hd.copy_begin = hd_vram_copy_begin;
  hd.copy_end = hd_vram_copy_end;
  hd.texture_use = hd_dump_note_texture_use;
  gpu_hd_set_port(&hd);

  gpu_gl_port gl{};
  gl.ops_table = gl_ops_table;
  gpu_gl_set_port(&gl);
}
