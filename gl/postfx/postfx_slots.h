// The four post-effect preset slots (0 the "bloom" built-in, 1 the user's
// preset, 2 "fxaa", 3 "fxaa_hq"), their lazy loading, the post_shader
// selection with its PSX_POST_SHADER override, the mask-needed rule and the
// choice of the slots a present runs. The renderer's chain runner draws the
// chosen slots and owns their GL objects; it is reached through
// postfx_runner_ops. Context thread (after the named synchronisation).
#pragma once

#include "core/types.h"
#include "present/postfx_preset.h"

enum : i32 { POSTFX_SLOT_BLOOM = 0, POSTFX_SLOT_USER = 1, POSTFX_SLOT_FXAA = 2, POSTFX_SLOT_FXAA_HQ = 3 };

struct postfx_slot {
  post_effect_preset preset;
  u8 loaded;  // the preset parsed
  u8 failed;  // loading or compiling failed: passed over for the run
};
extern postfx_slot postfx_slots[POSTFX_SLOTS];

// The user's preset path and whether PSX_POST_SHADER supplied it.
struct postfx_user_choice {
  char path[1024];
  u8 from_env;
};
extern postfx_user_choice postfx_user;

// What the slots need of the renderer. Null members do nothing.
struct postfx_runner_ops {
  // The named synchronisation of the OpenGL front.
  void (*sync_named)(const char* name);
  // Deletes a slot's per-pass programs, framebuffers and textures.
  void (*release_slot)(i32 slot);
  // The mask-needed flag changed: the renderer draws the primitive mask
  // when this or another of its mask users needs it.
  void (*mask_needed_changed)(bool needed);
};
// Installs the runner (null: none).
void postfx_set_runner(const postfx_runner_ops* ops);

// 1 when the slot holds a loaded preset: loads it on first use (slot 1 the
// user's file, the others their built-in), logs what happened, and marks a
// failure so that it is not tried again.
int postfx_load(i32 slot);
// Selects the user's preset (a file path; null or "" for none) unless
// PSX_POST_SHADER has supplied one; loads a non-empty path at once and
// recomputes the mask-needed flag. 1 when a user preset is loaded.
int post_shader(const char* name);
// 1 when the user's preset is loaded and has not failed.
int post_shader_loaded();

// The post-effect mask is needed (bloom on, or a selected preset that
// reads "mask"); recomputed by post_shader and the bloom setting.
bool postfx_mask_needed();
void postfx_mask_recompute();
// A post effect other than bloom is selected and usable (the user's preset
// loaded, or the anti-aliasing slot of the mode in effect not failed).
bool postfx_selected_active();

// The slots a present runs, in order (0, 1, 2, 3: bloom when its strength
// is above 0, the user's preset when a path is set, fxaa for mode 1 and
// fxaa_hq for mode 2 on real frames only), each loaded on first use and
// skipped when failed; the bloom slot's "u_strength" and "u_thr" uniforms
// take the bloom settings. Returns how many went into out.
i32 postfx_chain_slots(bool real_frame, i32 out[POSTFX_SLOTS]);
// A slot's pass did not compile: the message is printed and the slot fails.
void postfx_slot_compile_failed(i32 slot, const char* pass_name);

// Frees every slot's preset (the renderer is going away); the user's
// choice stays.
void postfx_slots_reset();
