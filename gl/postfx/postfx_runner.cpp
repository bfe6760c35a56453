// The chain runner and the preset slots, joined.
#include "gl/postfx/postfx_runner.h"

#include "gl/postfx/gl_postfx.h"
#include "gl/gl_startup.h"
#include "gl/thread/gl_front_sync.h"
#include "gl/gl_setting_commands.h"
#include "gl/present/present_gl_services.h"
#include "gl/postfx/postfx_slots.h"

namespace {

void release_slot(i32 slot) { gl_postfx_slot_set(slot, nullptr); }
void mask_needed_changed(bool needed) { gl_postfx_config.mask_needed = needed; }

const postfx_runner_ops k_ops = {gl_sync_named, release_slot, mask_needed_changed};

// Before a slot runs: a preset its owner has not handed over yet is loaded
// and copied in; a slot the runner switched off stays off at the owner.
void load_slot(i32 slot) {
  if (slot < 0 || slot >= POSTFX_SLOTS) return;
  const post_effect_slot& g = gl_postfx_slots[slot];
  postfx_slot& p = postfx_slots[slot];
  if (g.failed) {
    p.failed = 1;
    return;
  }
  if (g.loaded || p.failed || !postfx_load(slot)) return;
  gl_postfx_slot_set(slot, &p.preset);
}

void read_settings() {
  gl_postfx_settings& c = gl_postfx_config;
  c.bloom_strength = gl_bloom_strength_get();
  c.bloom_threshold = gl_bloom_threshold_get();
  c.user_preset = postfx_user.path[0] != '\0' && !postfx_slots[POSTFX_SLOT_USER].failed;
  c.aa_mode = gl_post_aa_get();
  c.mask_needed = postfx_mask_needed();
}

}  // namespace

void gl_postfx_presets_attach() {
  postfx_set_runner(&k_ops);
  gl_postfx_load_hook = load_slot;
  gl_postfx_settings_hook = read_settings;
  gl_postfx_bloom_hook = gl_bloom_count;
}

void gl_postfx_presets_detach() {
  postfx_set_runner(nullptr);
  gl_postfx_load_hook = nullptr;
  gl_postfx_settings_hook = nullptr;
  gl_postfx_bloom_hook = nullptr;
}

void postfx_renderer_started() { gl_postfx_presets_attach(); }
