// Post effects over the picture just drawn into the window: four slots run
// in a fixed order (0 the built-in bloom, 1 the user's preset, 2 fxaa, 3
// fxaa_hq), each a chain of up to 16 full-screen passes rendering into
// intermediate targets, the last pass of a slot drawing into the window
// over the output rectangle so that the next slot sees its result. Also
// the effect mask (1 where stencil bit value 2 of the presented surface is
// set, remapped to the output rectangle) and a textured-quad draw with
// gamma and sRGB conversion. Context thread only.
#pragma once

#include <string>

#include "core/types.h"
#include "present/postfx_preset.h"

// ---- slots ----
struct postfx_pass_gl {
  u32 program;
  i32 u_rcp, u_size, u_org, u_uv_rect;
  i32 sampler[POSTFX_MAX_INPUTS];
  i32 uniform[POSTFX_MAX_UNIFORMS];
  u32 texture, fbo;  // the pass's target
  i32 w, h;          // the size it was allocated at
  u32 down_texture, down_fbo;  // the down-scaled source
  i32 down_w, down_h;
};
struct post_effect_slot {
  post_effect_preset preset;
  bool loaded = false;
  bool failed = false;  // a pass did not compile: the slot stays off
  postfx_pass_gl pass[POSTFX_MAX_PASSES] = {};
};
extern post_effect_slot gl_postfx_slots[POSTFX_SLOTS];

// Puts a parsed preset into a slot (null empties it), dropping the slot's
// programs and targets; the presets' loader calls it. The slot keeps a
// copy of the pass list whose shader texts stay owned by the caller, who
// empties the slot before freeing them.
void gl_postfx_slot_set(i32 slot, const post_effect_preset* preset);
// Asked before a slot runs, so a loader can parse on first use (null: the
// slot holds what gl_postfx_slot_set put there).
extern void (*gl_postfx_load_hook)(i32 slot);
// Asked before the settings below are read for a present, so their owners
// can bring them up to date (null: they hold what was stored).
extern void (*gl_postfx_settings_hook)();
// Counted after each run of the bloom slot: passes drawn and reused.
extern void (*gl_postfx_bloom_hook)(u64 passes, u64 reused);
// 1 when the slot's preset is loaded and has not failed.
i32 gl_postfx_slot_loaded(i32 slot);

// The settings the apply reads.
struct gl_postfx_settings {
  float bloom_strength = 0.0f;   // 0..2; slot 0 runs above 0
  float bloom_threshold = 0.55f;
  bool user_preset = false;      // a user preset is named: slot 1 runs
  i32 aa_mode = 0;               // 1: slot 2, 2: slot 3
  bool mask_needed = false;      // an active effect reads the mask
};
extern gl_postfx_settings gl_postfx_config;

// Counters for diagnostics.
struct gl_postfx_counters {
  u64 bloom_runs, aa_runs, reused, compiled;
};
extern gl_postfx_counters gl_postfx_stats;

// True when some slot would run on a real frame (bloom on, a user preset
// named, or post anti-aliasing): presents call the apply only then.
bool gl_postfx_active();
// Runs every enabled slot over (x, y, w, h) of the window (pixels, origin
// bottom-left), clipped to the window; a side below 8 pixels after the clip
// draws nothing. rebuild_mask: rebuild the mask from the registered source;
// real_frame 0: a generated frame (anti-aliasing slots off, reuse passes
// skipped).
void gl_postfx_apply(bool rebuild_mask, bool real_frame, i32 x, i32 y, i32 w, i32 h);
// Registers the primary mask source: the surface fbo holds its picture in
// texture, an extent_w x extent_h area of which (x, y, w, h) is shown.
void gl_present_hires_window(u32 fbo, u32 texture, i32 extent_w, i32 extent_h, i32 x, i32 y, i32 w,
                             i32 h);
// Registers the second mask source, shown in output columns
// [offset / total, (offset + w) / total) of the output width.
void gl_present_hires_window_cropped(u32 fbo, u32 texture, i32 extent_w, i32 extent_h, i32 x, i32 y,
                                     i32 w, i32 h, i32 offset, i32 total);
// (Re)allocates texture (created when 0) at w x h: format -1 R8, 1 RGBA16F,
// else RGBA8; clamp to edge; nearest or linear. False when GL refused the
// storage (the texture is then deleted and set to 0).
bool gl_postfx_target_ensure(u32* texture, i32 w, i32 h, i32 format, bool nearest);
// Fills staging target index (0, 1) from the stencil of renderbuffer (w x
// h): 1 where stencil bit value 2 is set inside rect (x0, y0, x1, y1), 0
// elsewhere in it. False when its objects cannot be made.
bool gl_postfx_pass_targets(i32 index, u32 renderbuffer, i32 w, i32 h, const i32 rect[4]);
// The mask texture (R8, the clipped output size) and whether it is valid.
u32 gl_postfx_mask_texture(bool* valid);
// Draws texture over the viewport (0, 0, w, h) of the bound framebuffer,
// vertically flipped when flip is set, raised to 1/gamma when gamma is not
// 1, converted from sRGB to linear when linear is set; 1, or 0 when its
// program cannot be built or the renderer has no empty vertex array.
int gl_postfx_draw(u32 texture, i32 w, i32 h, bool flip, float gamma, bool linear);
// Deletes every object of the post effects (renderer teardown).
void gl_postfx_release();
