// Title netplay profiles: what the code that knows one title says about how
// it plays online (rollback, save states, aspect modes, OpenGL, its settings
// package), asked by netplay policy before it decides, and the SHA-256
// fingerprints peers compare. At most one profile per process; nothing
// registers one, so every query gives its no-profile answer. Main thread.
#pragma once

#include <string>

#include "core/types.h"

struct net_host_offer_record;

struct title_netplay_profile {
  const char* simulation_plugin;      // handler id of the simulation plug-in; required
  const char* name;                   // 1 to 63 characters
  i32 allow_rollback;                 // sessions may use rollback
  i32 allow_savestates;               // save states allowed while the profile is active
  i32 bios_lle;                       // sessions boot without the HLE kernel tier and boot skip
  i32 aspect_flags;                   // bit 0 4:3, bit 1 16:9, bit 2 21:9 (0..7)
  const char* renderer_plugin;        // renderer plug-in for wide modes, or null
  u32 (*digest_hook)(i32, i32);       // extra state-digest word, or null
  i32 pins_opengl;                    // sessions need OpenGL with retained texture banks
  const char* settings_package;       // package id of the title's settings, or null
  const char* settings_feature;       // feature inside it (with the package)
  const char* renderer_option_key;    // option switching the renderer plug-in on, or null
  const char* renderer_option_value;  // the value that needs it (with the key)
};

// ---- registration and state ----
// 1 when stored (or already stored: the same pointer); 0 for an invalid
// profile or a second, different one (the first stays).
int title_profile_register(const title_netplay_profile* profile);
const title_netplay_profile* title_profile_get();
void title_profile_set_active(i32 on);
// 1 when `mode` (0 4:3, 1 16:9, 2 21:9) is allowed by the profile and stored.
int title_profile_select_aspect(i32 mode);
i32 title_profile_aspect();
bool title_profile_registered();

// ---- queries (no-profile answer in brackets) ----
bool title_profile_allows_rollback();          // [true]
bool title_profile_allows_savestates();        // [true]
bool title_profile_allows_renderer(i32 kind);  // [true]; kind 1 is OpenGL
bool title_profile_pins_opengl();              // [false]
bool title_profile_has_digest_hook();          // [false]
u32 title_profile_digest_hook();               // [0]
const char* title_profile_name_or(const char* fallback);
u32 title_profile_mix_session_id(u32 id);      // [id]

// ---- fingerprints ----
// Null: 0. Empty: clears, 1. Else 64 hex digits (lower-cased), with a profile
// that has a settings package: stored, 1; otherwise 0 and nothing changes.
int title_profile_set_content_fingerprint(const char* text);
// `text` null, empty or 64 hex digits, else 0. Without a profile `out` is the
// lower-cased text; with one, the trusted profile fingerprint. 1 on success.
int title_profile_fingerprint(const char* text, char out[65]);
// The settings package's fingerprint against `offer` (or the own selection).
int title_settings_fingerprint(const title_netplay_profile* profile,
                               const net_host_offer_record* offer, std::string* out,
                               std::string* error);
// Start-up's netplay mods step with a profile (clears mods first); 1 on
// success, else 0 with `error`.
int apply_title_netplay_profile(std::string* error);
// Drops every applied mod for a session without mods; always 1.
int net_mods_clear_for_vanilla(std::string* error);

// For tests: forgets the profile and every stored value.
void title_profile_test_reset();
