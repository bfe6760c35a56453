/*
 * Fills the caller's table of GPU ports with function pointers, so that the GPU code can reach the
 * renderer, mods and texture packs without including them. Nothing is installed here: the caller
 * passes the filled table on. All five members are overwritten, so the table may arrive
 * uninitialised. Two local adapters stand in where a target function does not fit its slot
 * directly.
 */
#include "app/gpu_ports.h"

#include "gl/framegen/framegen_control.h"
#include "gl/draw/gl_direct.h"
#include "gl/gl_services.h"
#include "widescreen/ws_gpu_services.h"
#include "gl/draw/gl_texture_banks.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_gl_port.h"
#include "gpu/gpu_hd_port.h"
#include "gpu/gpu_mod_port.h"
#include "gpu/gpu_present_port.h"
#include "hdtex/hd_services.h"
#include "modrt/mod_gpu_services.h"
#include "present/crt_lut.h"

namespace {

// A preset whose table is the plain expansion reads out as no table.
u8* screen_table_build(i32 preset) {
  const crt_lut_params params = {preset, -1.0, 0};
  u8* table = crt_build_color_lut(&params);
  // Null therefore means that no table was built or that none is needed. Any other table stays
  // allocated until it is released through screen_table_free, which is the same
  // crt_color_lut_free.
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

void app_gpu_tables_fill(app_gpu_tables* t) {
  t->geometry = ws_gpu_geometry_port();

  gpu_present_port& present = t->present;
  // Cleared before the assignments, so a slot that gets no function below holds its default value
  // and not what the caller's memory contained. The mod, hd and gl ports follow the same pattern;
  // geometry is assigned whole.
  present = {};
  present.screen_preset_by_name = crt_preset_by_name;
  present.screen_table_build = screen_table_build;
  present.screen_table_free = crt_color_lut_free;
  present.texture_banks_allowed = gl_texture_banks_allowed;
  present.projected_oversize_enabled = projected_oversize_enabled;
  present.projected_oversize = draw_projected_oversize;
  present.framegen_enabled = framegen_enabled;
  present.framegen_capture = framegen_capture_primitive;

  gpu_mod_port& mod = t->mod;
  mod = {};
  mod.upload_patches_apply = xlate_vram_patches_apply;
  mod.run_vblank_handlers = mod_run_vblank_handlers;
  mod.ext_block_texture_word = mod_ext_block_texture_word;

  gpu_hd_port& hd = t->hd;
  hd = {};
  hd.tracking_wanted = hd_tracking_wanted;
  hd.dumping_active = hd_dumping_active;
  hd.vram_reset = hd_vram_reset;
  hd.write = hd_vram_write_notify;
  hd.transfer = hd_vram_transfer_notify;
  hd.upload = hd_upload_with_data;
  hd.copy_begin = hd_vram_copy_begin;
  hd.copy_end = hd_vram_copy_end;
  hd.texture_use = hd_dump_note_texture_use;

  gpu_gl_port& gl = t->gl;
  gl = {};
  gl.ops_table = gl_ops_table;
}
