// What the interpreter and the bus ask of the widescreen engine and the
// precision tracker above them: the site lists of game.toml's
// [widescreen.cull] and the hooks that compute a widened result at a listed
// site, the backdrop extension, the screen-bound code analysers, and the
// precision tracker's word invalidation on DMA and host writes.
//
// Callers test the gates of core/geometry_gates.h first, so a run without
// widescreen sites or precision tracking makes no call through the port.
//
// The widescreen engine fills the port (ws_core_port,
// widescreen/widescreen_services.h) and app/ installs it at start-up, before
// any gate can be raised. Until then the defaults stand, which are the
// answers with a cull margin of 0: no pc is a site, every widening returns
// its input and every compare is the plain one.
#pragma once

#include "core/types.h"

struct cpu_state;

// The site lists a pc can be in: one bit each.
enum : u32 {
  GEOM_SITE_BIAS = 1u << 0,
  GEOM_SITE_BIAS_LOWER = 1u << 1,
  GEOM_SITE_SLTI = 1u << 2,
  GEOM_SITE_SLTI_LOWER = 1u << 3,
  GEOM_SITE_NEGSUB = 1u << 4,
  GEOM_SITE_VXRANGE = 1u << 5,
  GEOM_SITE_DEPTH = 1u << 6,
  GEOM_SITE_RANGE = 1u << 7,
  GEOM_SITE_PLANE_NX = 1u << 8,
  GEOM_SITE_XCLIP_LOAD = 1u << 9,
  GEOM_SITE_BLTZ = 1u << 10,
  GEOM_SITE_BGEZ = 1u << 11,
  GEOM_SITE_BRANCH_KEEP = 1u << 12,
  GEOM_SITE_CLIP_EDGE_X_LOAD = 1u << 13,
  GEOM_SITE_UNSQUASH = 1u << 14,
  GEOM_SITE_LOCAL_VIEWPORT_WIDTH = 1u << 15,
};

struct core_geometry_port {
  // ---- site lists ----
  // The lists of game.toml's [widescreen.cull] the physical pc is in, as
  // GEOM_SITE_* bits (0: none).
  u32 (*site_kind)(u32 pc);
  int (*is_imm_push_site)(u32 pc, u32 word);
  int (*is_screen_w_imm)(u32 imm);
  int (*screen_bound_detection_on)();

  // ---- widening arithmetic ----
  // The cull margin in guest x pixels (0: every cull site inactive).
  i32 (*cull_margin)();
  i32 (*bias_amount)();
  u32 (*push_imm_by_margin)(i32 imm);
  u32 (*scale_upper_imm)(u32 value);
  i32 (*depth_site_scale)(i32 value);
  i32 (*plane_nx_scale)(i32 value);
  u32 (*xclip_disable)(u32 value);
  i32 (*unsquash_x)(i32 x);
  i32 (*widen_local_viewport_width)(i32 value);
  // The clip-edge width, and the range widening of a value against it.
  i32 (*clip_edge_width)();
  i32 (*range_widen)(i32 value, i32 width);

  // ---- site overrides: 1 and the replacement when (pc, word) is a site ----
  int (*width_imm_site)(u32 pc, u32 word, u32* value);
  int (*compare_site)(u32 pc, u32 word, i32 rs, i32 rt, u32* result);
  int (*aspect_cone_site)(cpu_state* ctx, u32 pc, u32 word, u32 result, u32* out);
  int (*branch_override)(u32 pc, u32 word, u32 result, u32* out);

  // ---- widened compares and branch keeps ----
  int (*slti_compare)(i32 rs, u32 imm);
  int (*slti_lower_compare)(i32 rs, u32 imm);
  int (*signed_bound_compare)(i32 rs, u32 imm);
  int (*vxrange_compare)(u32 rs, u32 imm);
  int (*bltz_compare)(i32 x);
  int (*bgez_keep)(i32 x);
  int (*masked_reject_branch)(u32 pc, u32 word, i32 rs, int taken);
  int (*nclip_keep_branch)(u32 pc, u32 word, i32 rs, int taken);

  // ---- the backdrop extension ----
  // Enabled, native-wide and not suspended.
  int (*backdrop_extension_on)();
  // The backdrop x moved outward (right side) or inward by the cull margin.
  i32 (*extend_backdrop_x)(i32 x, int right, i32 width);
  // Appends one entry to the backdrop ring with the current frame.
  void (*backdrop_ring_record)(u32 pc, i32 kind, i32 width, i32 input, i32 final_x, i32 extent, i32 camera,
                               u32 count, u32 base, u32 display_list);

  // ---- screen-bound code analysers (of the configured immediates) ----
  // The words hold SLTI/SLTIU compares against both a screen-width and a
  // screen-height immediate.
  int (*code_compares_screen_wh)(const u32* words, int count);
  // The code at index forms a signed x bound.
  int (*code_is_signed_x_bound)(const u32* words, int count, int index);

  // ---- precision tracker ----
  // Forgets the tracked value of the RAM word at the physical address.
  void (*invalidate_word)(u32 address);
};

// Installs the calls; null restores the defaults. The port keeps the pointer.
void core_set_geometry_port(const core_geometry_port* port);

// The installed calls (never null).
const core_geometry_port& core_geometry();
