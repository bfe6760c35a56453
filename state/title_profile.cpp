// Title netplay profiles: registry, queries and fingerprints.
#include "state/title_profile.h"

#include <cstdio>
#include <cstring>

#include "platform/hash.h"
#include "modrt/mod_netplay_services.h"
#include "state/netplay_null.h"

namespace {

// The profile is held by pointer and not copied, so the registered struct and its strings must
// outlive every later query.
struct profile_state {
  const title_netplay_profile* profile = nullptr;
  i32 aspect = 0;         // 0 4:3, 1 16:9, 2 21:9
  i32 active = 0;         // the profile governs the running session
  std::string content;    // up to 64 lower-case hex digits
};

// A function-local static is built on first use, so a call during another file's static
// initialisation still finds it constructed.
profile_state& ps() {
  static profile_state s;
  return s;
}

// The tags keep these digests apart from every other SHA-256 use; every peer
// uses the same.
constexpr char k_profile_tag[] = "tarnwick title netplay profile";
constexpr char k_settings_tag[] = "tarnwick title settings";
static_assert(sizeof k_profile_tag - 1 == 30 && sizeof k_settings_tag - 1 == 23);

// Null means that an optional field is left out; an empty string counts as given but not filled,
// which lets profile_valid tell the two apart.
bool given(const char* s) { return s != nullptr; }
bool filled(const char* s) { return s != nullptr && s[0] != '\0'; }

// 64 hex digits, lower-cased into `out`.
bool hex64(const char* text, std::string* out) {
  if (text == nullptr || std::strlen(text) != 64) return false;
  std::string s(text);
  for (char& c : s) {
    // Folding the case first makes both spellings of one fingerprint compare and hash alike. The
    // result goes to `out` only after the last digit passes, so a refused text leaves it
    // unchanged.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  *out = s;
  return true;
}

// Null is hashed like an empty string. The terminating zero is hashed too and marks the field's
// end: without it "ab" then "c" would give the same bytes as "a" then "bc".
void add_text(sha256_ctx* h, const char* s) {
  const char* t = s != nullptr ? s : "";
  util_sha256_update(h, t, std::strlen(t) + 1);
}

bool profile_valid(const title_netplay_profile* p) {
  if (p == nullptr || !filled(p->simulation_plugin) || !filled(p->name)) return false;
  if (std::strlen(p->name) >= 64 || p->aspect_flags < 0 || p->aspect_flags > 7) return false;
  if (given(p->renderer_plugin) && p->renderer_plugin[0] == '\0') return false;
  // Package and feature come together or not at all, and neither may be empty; the option key and
  // value below follow the same rule.
  if (given(p->settings_package) != given(p->settings_feature)) return false;
  if (given(p->settings_package) && (!filled(p->settings_package) || !filled(p->settings_feature)))
    return false;
  if (given(p->renderer_option_key) != given(p->renderer_option_value)) return false;
  // A renderer option also needs the plug-in it switches on and a settings package, so later code
  // may use those fields once a key is given.
  if (given(p->renderer_option_key) &&
      (!filled(p->renderer_option_key) || !filled(p->renderer_option_value) ||
       !given(p->renderer_plugin) || !given(p->settings_package)))
    return false;
  return true;
}

void set_error(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

}  // namespace

int title_profile_register(const title_netplay_profile* p) {
  profile_state& s = ps();
  if (!profile_valid(p)) return 0;
  // Profiles are compared by address, so an equal copy at another address is refused.
  if (s.profile != nullptr) return s.profile == p ? 1 : 0;
  s.profile = p;
  // Starts with the lowest mode the flags allow: flags 6 (16:9 and 21:9) give 1, flags 4 give 2,
  // and flags 0 give 0.
  s.aspect = (p->aspect_flags == 0 || (p->aspect_flags & 1)) ? 0 : (p->aspect_flags & 2) ? 1 : 2;
  return 1;
}

const title_netplay_profile* title_profile_get() { return ps().profile; }
bool title_profile_registered() { return ps().profile != nullptr; }
// Without a profile the flag stays 0 whatever `on` says.
void title_profile_set_active(i32 on) { ps().active = ps().profile != nullptr && on != 0 ? 1 : 0; }

int title_profile_select_aspect(i32 mode) {
  profile_state& s = ps();
  // The range check comes before the shift, which a negative mode would make undefined. Flags 5
  // accept modes 0 and 2 and refuse 1; flags 0 refuse every mode, so the aspect stays 0.
  if (mode < 0 || mode >= 3 || s.profile == nullptr || !(s.profile->aspect_flags & (1 << mode)))
    return 0;
  s.aspect = mode;
  return 1;
}
i32 title_profile_aspect() { return ps().aspect; }

// Rollback is answered from the registered profile even while it is inactive; the save-state ban
// below holds only while it is active.
bool title_profile_allows_rollback() { return ps().profile == nullptr || ps().profile->allow_rollback; }
bool title_profile_allows_savestates() {
  const profile_state& s = ps();
  return !s.active || s.profile == nullptr || s.profile->allow_savestates;
}
bool title_profile_allows_renderer(i32 kind) {
  const title_netplay_profile* p = ps().profile;
  return p == nullptr || kind == 1 || p->pins_opengl == 0;
}
bool title_profile_pins_opengl() { return ps().profile != nullptr && ps().profile->pins_opengl; }
bool title_profile_has_digest_hook() {
  const profile_state& s = ps();
  return s.active && s.profile != nullptr && s.profile->digest_hook != nullptr;
}
u32 title_profile_digest_hook() {
  return title_profile_has_digest_hook() ? ps().profile->digest_hook(1, 1) : 0;
}
const char* title_profile_name_or(const char* fallback) {
  return ps().profile != nullptr ? ps().profile->name : fallback;
}

// Hashes the name with 32-bit FNV-1a and XORs it into the id, so sessions under different profiles
// normally get different ids. A profile with aspect flags adds the selected aspect as one more
// hash step, so the aspect must be chosen before the id is mixed.
u32 title_profile_mix_session_id(u32 id) {
  const title_netplay_profile* p = ps().profile;
  if (p == nullptr) return id;
  u32 h = 0x811C9DC5u;
  for (const char* c = p->name; *c != '\0'; ++c) h = (h ^ static_cast<u8>(*c)) * 16777619u;
  if (p->aspect_flags != 0) return id ^ ((h ^ static_cast<u32>(ps().aspect)) * 16777619u);
  return id ^ h;
}

int title_profile_set_content_fingerprint(const char* text) {
  profile_state& s = ps();
  if (text == nullptr) return 0;
  if (text[0] == '\0') {
    s.content.clear();
    return 1;
  }
  std::string lower;
  if (!hex64(text, &lower) || s.profile == nullptr || !given(s.profile->settings_package)) return 0;
  s.content = lower;
  return 1;
}

int title_profile_fingerprint(const char* text, char out[65]) {
  if (out == nullptr) return 0;
  std::string lower;
  if (text != nullptr && text[0] != '\0' && !hex64(text, &lower)) return 0;
  const profile_state& s = ps();
  const title_netplay_profile* p = s.profile;
  if (p == nullptr) {
    // Copies the terminator as well: 65 bytes for 64 digits, or a single zero byte for null or
    // empty text.
    std::memcpy(out, lower.c_str(), lower.size() + 1);
    return 1;
  }
  sha256_ctx h;
  util_sha256_init(&h);
  util_sha256_update(&h, k_profile_tag, sizeof k_profile_tag);
  // The order and framing of these fields are part of the fingerprint; moving, adding or dropping
  // one changes the result, and peers built differently would no longer match.
  add_text(&h, lower.c_str());
  add_text(&h, p->simulation_plugin);
  add_text(&h, p->name);
  // Switches are reduced to 0 or 1, so a profile that says 2 hashes like one that says 1. The
  // aspect counts only when the profile has aspect flags.
  const u8 six[6] = {static_cast<u8>(p->aspect_flags & 0xFF),
                     static_cast<u8>(p->aspect_flags != 0 ? s.aspect : 0),
                     static_cast<u8>(p->allow_rollback != 0),
                     static_cast<u8>(p->allow_savestates != 0),
                     static_cast<u8>(p->bios_lle != 0),
                     static_cast<u8>(p->pins_opengl != 0)};
  util_sha256_update(&h, six, sizeof six);
  // In 4:3 an empty field stands in for the plug-in, so its name does not affect the result here;
  // with a settings package it is hashed below in any mode.
  add_text(&h, s.aspect != 0 ? p->renderer_plugin : "");
  if (given(p->settings_package)) {
    add_text(&h, p->settings_package);
    add_text(&h, p->settings_feature);
    add_text(&h, s.content.c_str());
    add_text(&h, p->renderer_plugin);
    add_text(&h, p->renderer_option_key);
    add_text(&h, p->renderer_option_value);
  }
  u8 digest[32];
  util_sha256_final(&h, digest);
  util_sha256_hex(digest, out);
  return 1;
}

int title_settings_fingerprint(const title_netplay_profile* profile, const net_host_offer_record*,
                               std::string* out, std::string* error) {
  if (!mod_runtime_active()) {
    set_error(error, "Title netplay settings catalog is not initialized");
    return 0;
  }
  // Cleared before the package check, so a profile without a package succeeds with an empty
  // fingerprint.
  if (out != nullptr) out->clear();
  if (profile == nullptr || !given(profile->settings_package)) return 1;
  // The runtime answers no package queries yet, so no settings feature can
  // be found in its catalog.
  set_error(error, "Title netplay settings feature is not installed");
  return 0;
}

// Keeps the registered profile and its aspect; only the active flag and the content fingerprint
// are reset. The generation is bumped even when the mod runtime is inactive.
int net_mods_clear_for_vanilla(std::string* error) {
  title_profile_set_active(0);
  ps().content.clear();
  mod_runtime_bump_generation();
  if (mod_runtime_active()) {
    mod_runtime_drop_applied();
    std::printf("tarnwick: mods cleared for netplay (vanilla session)\n");
  }
  if (error != nullptr) error->clear();
  return 1;
}

// Clears first and activates last, so a failed check returns with the profile inactive and earlier
// mods already dropped. Having no profile is a success.
int apply_title_netplay_profile(std::string* error) {
  net_mods_clear_for_vanilla(error);
  const title_netplay_profile* p = ps().profile;
  if (p == nullptr) return 1;
  if (!mod_runtime_active() || !mod_registry_find(p->simulation_plugin)) {
    set_error(error, "Title netplay simulation plugin is not registered");
    return 0;
  }
  const net_host_offer_record* offer = net_host_offer();
  std::string settings;
  if (!title_settings_fingerprint(p, offer, &settings, error)) return 0;
  const bool offered = offer != nullptr && offer->present && offer->entry_count > 0;
  if (given(p->settings_package) && offered && settings != offer->plan_fingerprint) {
    set_error(error, "Title netplay settings fingerprint does not match the host offer");
    return 0;
  }
  // The plug-in must be registered if an option key is given or a wide aspect is selected; plain
  // 4:3 without a key skips this check.
  if (given(p->renderer_option_key) || ps().aspect != 0) {
    if (!mod_registry_find(p->renderer_plugin)) {
      set_error(error, "Title netplay renderer plugin is not registered");
      return 0;
    }
  }
  // An offer that is absent or has no entries passes; one with entries needs a profile with a
  // settings package.
  if (!given(p->settings_package) && offered) {
    set_error(error, "Title netplay profile does not accept package mod plans");
    return 0;
  }
  // Must come before the fingerprint below, which hashes the stored content. Empty settings clear
  // it and still return 1.
  if (!title_profile_set_content_fingerprint(settings.c_str())) {
    set_error(error, "Title netplay settings identity is invalid");
    return 0;
  }
  char trusted[65] = {0};
  if (!settings.empty() && !title_profile_fingerprint(settings.c_str(), trusted)) return 0;
  mod_plan_text_set(std::string(p->name) + " " + trusted);
  title_profile_set_active(1);
  std::printf("tarnwick: title netplay profile %s (%s)\n", p->name, p->simulation_plugin);
  return 1;
}

void title_profile_test_reset() { ps() = profile_state{}; }
