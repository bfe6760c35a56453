// The GPU's ports to the folders above it (presentation, the mod runtime
// and the OpenGL renderer; the texture-pack session's is the dispatch
// layer's, gpu/renderer.cpp), with their defaults. A
// port installed with a member left null gets that member's default.
#include "core/port_fill.h"
#include "gpu/gpu_gl_port.h"
#include "gpu/gpu_mod_port.h"
#include "gpu/gpu_present_port.h"

namespace {

// ---- defaults ----

int answer_no() { return 0; }
// Returning 0 leaves the output argument unwritten, so build_lut() keeps the mode it already had.
int no_preset(const char*, i32*) { return 0; }
// A null table makes gpu_display_pixel_rgb() fall back to plain 5-bit to 8-bit shifts.
u8* no_table(i32) { return nullptr; }
void free_nothing(u8*) {}
void draw_nothing(const projected_oversize_record*, u16, u16, u16, i32, i32, i32) {}
void capture_nothing(const u32*, const i32*, const i32*, const i32*, const i32*) {}
void rect_nothing(i32, i32, i32, i32) {}
void nothing() {}
u32 no_tag(u32, const u32*, u32) { return 0; }
const renderer_backend_ops* no_table_ops() { return nullptr; }

// The initialisers are positional and answer_no fills several slots, so a change of member order
// in the port could compile and still misplace a default.
const gpu_present_port k_present_none = {no_preset,    no_table,  free_nothing,    answer_no,
                                         answer_no,    draw_nothing, answer_no,    capture_nothing};
const gpu_mod_port k_mod_none = {rect_nothing, nothing, no_tag};
const gpu_gl_port k_gl_none = {no_table_ops};

gpu_present_port s_present = k_present_none;
gpu_mod_port s_mod = k_mod_none;
gpu_gl_port s_gl = k_gl_none;

}  // namespace

// Replaces the whole port: a member left null goes back to its default, not to the function
// installed before. The struct is copied, so the caller's need not outlive the call, and a null
// port restores every default.
void gpu_set_present_port(const gpu_present_port* port) {
  gpu_present_port p = port != nullptr ? *port : k_present_none;
  port_fill(p.screen_preset_by_name, no_preset);
  port_fill(p.screen_table_build, no_table);
  port_fill(p.screen_table_free, free_nothing);
  port_fill(p.texture_banks_allowed, answer_no);
  port_fill(p.projected_oversize_enabled, answer_no);
  port_fill(p.projected_oversize, draw_nothing);
  port_fill(p.framegen_enabled, answer_no);
  port_fill(p.framegen_capture, capture_nothing);
  s_present = p;
}
// Hands out the live port by reference, so a reference kept by a caller sees later installs.
const gpu_present_port& gpu_present_calls() { return s_present; }

void gpu_set_mod_port(const gpu_mod_port* port) {
  gpu_mod_port p = port != nullptr ? *port : k_mod_none;
  port_fill(p.upload_patches_apply, rect_nothing);
  port_fill(p.run_vblank_handlers, nothing);
  port_fill(p.ext_block_texture_word, no_tag);
  s_mod = p;
}
const gpu_mod_port& gpu_mod_calls() { return s_mod; }

void gpu_set_gl_port(const gpu_gl_port* port) {
  gpu_gl_port p = port != nullptr ? *port : k_gl_none;
  // With the default in place ops_table can be called but yields null, which callers have to
  // expect.
  port_fill(p.ops_table, no_table_ops);
  s_gl = p;
}
const gpu_gl_port& gpu_gl_calls() { return s_gl; }
