/*
 * Bridges the mod runtime's two C-style tables to the handler registry and to the render-pass and
 * netplay profile calls. Registry hooks are copied into per-id lists of plain function pointers,
 * and the runtime receives a pointer into such a list plus a count. Error texts travel the other
 * way, from std::string into a caller's fixed buffer. The lists are shared static state with no
 * lock of their own.
 */
#include "app/modrt_ports.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gl/render_pass/render_pass.h"
#include "gl/render_pass/xform_gte.h"
#include "modrt/mod_host_port.h"
#include "modrt/mod_registry_port.h"
#include "mods/mod_registry.h"
#include "state/net_mod_plan.h"
#include "state/title_profile.h"

static void netplay_profile_reset() {
  title_profile_set_active(0);
  title_profile_set_content_fingerprint("");
}

// Cuts the text to fit and terminates it: with capacity 8, a ten-character text leaves seven
// characters and a zero. The early return on capacity 0 also keeps capacity - 1 from wrapping
// round to a huge unsigned value.
static void copy_out(const std::string& text, char* out, u32 capacity) {
  if (out == nullptr || capacity == 0) return;
  const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The error buffer is written only on a mismatch; after a match it still holds whatever the caller
// put there.
static u8 match_host_plan(char* error, u32 capacity) {
  std::string why;
  if (net_mods_match_host_plan(&why)) return 1;
  copy_out(why, error, capacity);
  return 0;
}

// Three results: -1 when no title profile is registered (error left untouched), 0 when applying it
// failed, 1 when it was applied. The text is copied in both of the last two cases, so judge by the
// result and not by the buffer.
static i32 title_profile_launch(char* error, u32 capacity) {
  if (!title_profile_registered()) return -1;
  std::string why;
  const int ok = apply_title_netplay_profile(&why);
  copy_out(why, error, capacity);
  return ok != 0 ? 1 : 0;
}

static void clear_for_vanilla() { net_mods_clear_for_vanilla(nullptr); }

// The handler registry as the mod runtime reads it. Handlers of any kind are
// called through the registry; hook lists hand the runtime plain function
// pointers, so a hook registered as another kind of callable (a capturing
// lambda of package code) is not listed.
namespace {

// target() yields a pointer only when the stored callable's type is exactly Fn; an empty callable
// or one of another type gives null, which the list builders filter out.
template <typename Fn, typename Callable>
Fn plain_function(const Callable& c) {
  const Fn* f = c.template target<Fn>();
  return f != nullptr ? *f : nullptr;
}

// Static so that the pointers handed out outlive the call. Map nodes do not move, so adding
// another id leaves existing lists in place; asking again for the same id rebuilds its list and
// ends the use of the earlier pointer.
std::map<std::string, std::vector<mod_registry_entry_hook>> s_entry_lists;
std::map<std::string, std::vector<mod_registry_sprite_tag_hook>> s_sprite_lists;
std::map<std::string, std::vector<mod_registry_site_hook>> s_site_lists;

u32 entry_hooks(const char* id, const mod_registry_entry_hook** out) {
  std::vector<mod_registry_entry_hook>& list = s_entry_lists[id];
  list.clear();
  for (const TarnwickV4::ModEntryHook& h : mod_registry_entry_hooks(id)) {
    const mod_registry_entry_hook e{h.address, plain_function<mod_hook_before_fn>(h.before),
                                    plain_function<mod_hook_replace_fn>(h.replace)};
    // One usable callback is enough to list the entry, so a reader must test both pointers before
    // calling either. With no entries at all the count is 0 and the data pointer may be null.
    if (e.before != nullptr || e.replace != nullptr) list.push_back(e);
  }
  *out = list.data();
  return static_cast<u32>(list.size());
}

u32 sprite_tag_hooks(const char* id, const mod_registry_sprite_tag_hook** out) {
  std::vector<mod_registry_sprite_tag_hook>& list = s_sprite_lists[id];
  list.clear();
  for (const TarnwickV4::ModSpriteTagHook& h : mod_registry_sprite_tag_hooks(id)) {
    const mod_hook_before_fn f = plain_function<mod_hook_before_fn>(h.callback);
    if (f != nullptr) list.push_back({h.address, f});
  }
  *out = list.data();
  return static_cast<u32>(list.size());
}

// Each entry carries the expected word beside the address, so the runtime gets both from one list.
// Lifetime rules are those of the entry lists.
u32 site_hooks(const char* id, const mod_registry_site_hook** out) {
  std::vector<mod_registry_site_hook>& list = s_site_lists[id];
  list.clear();
  for (const TarnwickV4::ModSiteHook& h : mod_registry_site_hooks(id)) {
    const mod_hook_site_fn f = plain_function<mod_hook_site_fn>(h.callback);
    if (f != nullptr) list.push_back({h.address, h.expected_word, f});
  }
  *out = list.data();
  return static_cast<u32>(list.size());
}

}  // namespace

void app_mod_registry_fill(mod_registry_ops* into) {
  mod_registry_ops& r = *into;
  r = {};
  r.call_start = [](const char* id) { mod_registry_call_start(id); };
  r.call_vblank = [](const char* id) { mod_registry_call_vblank(id); };
  r.call_on_restore = [](const char* id) { mod_registry_call_on_restore(id); };
  r.entry_hooks = entry_hooks;
  r.sprite_tag_hooks = sprite_tag_hooks;
  r.site_hooks = site_hooks;
  r.add_entry_before = [](const char* id, u32 address, mod_hook_before_fn fn) {
    return mod_registry_add_entry_before_hook(id, address, fn) ? 1 : 0;
  };
  r.add_entry_replace = [](const char* id, u32 address, mod_hook_replace_fn fn) {
    return mod_registry_add_entry_replace_hook(id, address, fn) ? 1 : 0;
  };
  r.add_sprite_tag = [](const char* id, u32 address, mod_hook_before_fn fn) {
    return mod_registry_add_sprite_tag_hook(id, address, fn) ? 1 : 0;
  };
  r.add_site = [](const char* id, u32 address, u32 word, mod_hook_site_fn fn) {
    return mod_registry_add_site_hook(id, address, word, fn) ? 1 : 0;
  };
}

void app_mod_host_fill(mod_host_ops* ops) {
  *ops = {};
  ops->render_pass_in_progress = render_pass_in_progress;
  ops->xform_tracks_reset = xform_tracks_reset;
  ops->netplay_profile_reset = netplay_profile_reset;
  ops->match_host_plan = match_host_plan;
  ops->title_profile_launch = title_profile_launch;
  ops->clear_for_vanilla = clear_for_vanilla;
}
