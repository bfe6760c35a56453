// Preset slots and post_shader: slot 1 follows the user's choice, the
// others hold the built-in presets; every slot is loaded when first needed
// and a failure is printed once and remembered.
#include "gl/postfx/postfx_slots.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_startup.h"
#include "gl/gl_setting_commands.h"
#include "platform/env_switches.h"

// Two flags per slot drive everything here: failed wins over loaded, and clearing both lets the
// next postfx_load try again. post_shader fills the user's slot at once, while postfx_chain_slots
// loads whatever else a present wants. Graphics objects belong to the runner, reached through an
// optional table of callbacks, so each call tests both the table and the member. The runner's copy
// of a preset borrows its shader texts, so its slot is released before the preset is freed.
postfx_slot postfx_slots[POSTFX_SLOTS];
postfx_user_choice postfx_user;

static const postfx_runner_ops* s_runner = nullptr;
// The value last reported through mask_needed_changed. Installing a runner does not replay it; a
// new runner has to ask postfx_mask_needed.
static bool s_mask_needed = false;

void postfx_set_runner(const postfx_runner_ops* ops) { s_runner = ops; }

static void runner_sync(const char* name) {
  if (s_runner && s_runner->sync_named) s_runner->sync_named(name);
}

// Indexed by slot number. The null belongs to the user's slot, which postfx_load sends to the file
// loader instead.
static const char* const k_builtin_names[POSTFX_SLOTS] = {"bloom", nullptr, "fxaa", "fxaa_hq"};

int postfx_load(i32 slot) {
  if (slot < 0 || slot >= POSTFX_SLOTS) return 0;
  postfx_slot& s = postfx_slots[slot];
  // Tested before loaded because a slot whose pass failed to compile keeps loaded at 1.
  if (s.failed) return 0;
  if (s.loaded) return 1;
  char err[256] = "";
  postfx_preset_free(&s.preset);
  int ok;
  if (slot == POSTFX_SLOT_USER)
    ok = postfx_load_file(postfx_user.path, &s.preset, err, sizeof err);
  else
    ok = postfx_builtin_preset(k_builtin_names[slot], &s.preset, err, sizeof err);
  if (!ok) {
    std::printf("tarnwick: post effect '%s' not loaded: %s\n",
                slot == POSTFX_SLOT_USER ? postfx_user.path : "built-in", err);
    s.failed = 1;
    return 0;
  }
  if (slot == POSTFX_SLOT_USER)
    std::printf("tarnwick: post shader '%s' (%d passes%s)\n", postfx_user.path,
                s.preset.pass_count, s.preset.uses_mask ? ", mask" : "");
  s.loaded = 1;
  return 1;
}

static void user_slot_clear() {
  if (s_runner && s_runner->release_slot) s_runner->release_slot(POSTFX_SLOT_USER);
  postfx_slot& s = postfx_slots[POSTFX_SLOT_USER];
  postfx_preset_free(&s.preset);
  s.loaded = s.failed = 0;
}

static void user_path_set(const char* path) {
  // strncpy writes no terminator when the source fills the count, hence the explicit one below; a
  // path over 1023 characters is cut.
  std::strncpy(postfx_user.path, path ? path : "", sizeof postfx_user.path - 1);
  postfx_user.path[sizeof postfx_user.path - 1] = '\0';
}

int post_shader(const char* name) {
  runner_sync("post_shader");
  // Once the environment has supplied a path, later calls change nothing: with PSX_POST_SHADER set
  // to a.fx, post_shader("b.fx") loads a.fx, and a following post_shader("c.fx") only reports
  // whether that one is loaded.
  if (!postfx_user.from_env) {
    const char* env = env_switch_value("PSX_POST_SHADER");
    const bool from_env = env != nullptr && env[0] != '\0';
    user_slot_clear();
    user_path_set(from_env ? env : name);
    postfx_user.from_env = from_env ? 1 : 0;
    if (postfx_user.path[0]) postfx_load(POSTFX_SLOT_USER);
  }
  postfx_mask_recompute();
  return post_shader_loaded();
}

int post_shader_loaded() {
  const postfx_slot& s = postfx_slots[POSTFX_SLOT_USER];
  return s.loaded && !s.failed ? 1 : 0;
}

static bool slot_ready(i32 slot) { return postfx_slots[slot].loaded && !postfx_slots[slot].failed; }

void postfx_mask_recompute() {
  bool need = gl_bloom_strength_get() > 0.0f;
  // Readiness is tested without loading, so a preset counts only once it has been parsed.
  if (!need && postfx_user.path[0] && slot_ready(POSTFX_SLOT_USER))
    need = postfx_slots[POSTFX_SLOT_USER].preset.uses_mask != 0;
  const i32 aa = gl_post_aa_get();
  if (!need && aa == 1 && slot_ready(POSTFX_SLOT_FXAA))
    need = postfx_slots[POSTFX_SLOT_FXAA].preset.uses_mask != 0;
  if (!need && aa == 2 && slot_ready(POSTFX_SLOT_FXAA_HQ))
    need = postfx_slots[POSTFX_SLOT_FXAA_HQ].preset.uses_mask != 0;
  // The runner is told of changes only, not of every recompute.
  if (need != s_mask_needed) {
    s_mask_needed = need;
    if (s_runner && s_runner->mask_needed_changed) s_runner->mask_needed_changed(need);
  }
}

bool postfx_mask_needed() { return s_mask_needed; }

bool postfx_selected_active() {
  if (postfx_user.path[0] && slot_ready(POSTFX_SLOT_USER)) return true;
  const i32 aa = gl_post_aa_get();
  // Unlike the user's preset, an anti-aliasing slot not loaded yet counts as active, since it
  // loads on first use.
  if (aa == 1) return !postfx_slots[POSTFX_SLOT_FXAA].failed;
  if (aa == 2) return !postfx_slots[POSTFX_SLOT_FXAA_HQ].failed;
  return false;
}

i32 postfx_chain_slots(bool real_frame, i32 out[POSTFX_SLOTS]) {
  const i32 aa = gl_post_aa_get();
  const bool wanted[POSTFX_SLOTS] = {gl_bloom_strength_get() > 0.0f, postfx_user.path[0] != '\0',
                                     real_frame && aa == 1, real_frame && aa == 2};
  i32 n = 0;
  for (i32 slot = 0; slot < POSTFX_SLOTS; ++slot) {
    // With bloom strength 0.5, no user path and mode 2, a real frame gives out = {0, 3} and
    // returns 2; a generated frame gives {0} and returns 1.
    if (!wanted[slot] || !postfx_load(slot)) continue;
    if (slot == POSTFX_SLOT_BLOOM) {
      const float strength = gl_bloom_strength_get(), threshold = gl_bloom_threshold_get();
      post_effect_preset* p = &postfx_slots[slot].preset;
      postfx_set_uniform(p, "u_strength", 1, &strength);
      postfx_set_uniform(p, "u_thr", 1, &threshold);
    }
    out[n++] = slot;
  }
  return n;
}

void postfx_slot_compile_failed(i32 slot, const char* pass_name) {
  if (slot < 0 || slot >= POSTFX_SLOTS) return;
  postfx_slot& s = postfx_slots[slot];
  std::printf("tarnwick: post effect '%s' pass '%s' did not compile; effect off\n", s.preset.name,
              pass_name ? pass_name : "");
  s.failed = 1;
}

void postfx_slots_reset() {
  for (i32 slot = 0; slot < POSTFX_SLOTS; ++slot) {
    if (s_runner && s_runner->release_slot) s_runner->release_slot(slot);
    postfx_preset_free(&postfx_slots[slot].preset);
    // Clearing failed as well gives every slot a fresh attempt after the reset.
    postfx_slots[slot].loaded = postfx_slots[slot].failed = 0;
  }
}
