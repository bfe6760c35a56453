// The mod runtime's side of netplay: the plan text, this player's plan, the
// selection copies, the vanilla-session drop, the own-view start and the
// saved manager.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "cdrom/mod_disc_sectors.h"
#include "modrt/mod_host_port.h"
#include "modrt/mod_live_hooks.h"
#include "modrt/mod_netplay_services.h"
#include "modrt/mod_patches.h"
#include "modrt/mod_resources.h"
#include "modrt/mod_runtime.h"
#include "modrt/mod_startup_resolve.h"
#include "mods/mod_registry.h"
#include "mods/mod_state.h"

using namespace TarnwickV4;

// Carries one player's mods through a netplay session: the shared plan text, the fingerprint
// reported for this player's plan, and what stays in force when a session runs without mods.
// Almost all state lives in the single runtime from mod_runtime_get(), and the generation counter
// goes up whenever the plan text or the selection is replaced. The own-view start first drops
// everything applied, then resolves the user's selection twice, once to find view-only features
// and once with the rest switched off, before building media. Snapshot and restore share one
// length-prefixed text format, so their field order must change together.
bool mod_runtime_active() { return mod_runtime_get()->mods_started != 0; }
void mod_runtime_bump_generation() { ++mod_runtime_get()->plan_generation; }
u64 mod_plan_generation() { return mod_runtime_get()->plan_generation; }
// The explicit std::string picks the registry's own overload; passing `id` unchanged would call
// this function again without end.
bool mod_registry_find(const char* id) { return id != nullptr && mod_registry_find(std::string(id)); }

static std::string& plan_text() {
  static std::string text;
  return text;
}

// The generation goes up even when the new text equals the old one, so a changed number does not
// prove changed text.
void mod_plan_text_set(const std::string& text) {
  plan_text() = text;
  mod_runtime_bump_generation();
}

const std::string& mod_plan_text() { return plan_text(); }

void mod_runtime_drop_applied() {
  mod_runtime* rt = mod_runtime_get();
  // An empty plan with null companions replaces the plan in force, and the tables, sectors and
  // resources derived from it are then emptied too.
  mod_runtime_set_plan(ModPlan(), nullptr, nullptr, nullptr);
  mod_hook_tables_clear();
  mod_disc_clear();
  mod_resources_clear();
  rt->media.launched = ModPlan();
  rt->media.launched_marked = false;
  rt->media.private_disc.clear();
  rt->media.private_disc_file.reset();
  rt->private_disc_path.clear();
  // The drive's path goes back to the disc the runtime was resolved for, because the derived disc
  // has just been forgotten.
  rt->disc->disc_path = rt->disc_path;
  rt->blocked = 0;
}

bool mod_local_plan(std::string* fingerprint, bool* resources_verified) {
  const mod_runtime* rt = mod_runtime_get();
  // A plan still being checked by the media build takes precedence, so the fingerprint compared is
  // that of the candidate. Otherwise the launched plan counts once it is marked as having gone in
  // force, and failing that the runtime's own plan.
  const ModPlan* plan = mod_media_plan_under_check();
  if (plan == nullptr) plan = rt->media.launched_marked ? &rt->media.launched : &rt->plan;
  const bool ok = rt->mods_started != 0 && plan->ok;
  // Without a valid plan both outputs are still written, as an empty fingerprint and false, so a
  // caller never reads stale values.
  if (fingerprint != nullptr) *fingerprint = ok ? plan->fingerprint : std::string();
  if (resources_verified != nullptr) *resources_verified = ok && mod_plan_resources_verified(*plan, nullptr);
  return ok;
}

bool mod_resolve_startup(int persist, std::string* error) {
  return mod_resolve_startup(mod_runtime_get()->disc_path, error, persist != 0);
}

bool mod_applied_nonempty() { return mod_runtime_mods_active() && !mod_runtime_get()->plan.plugins.empty(); }

// Selection text: every text as its length, ':' and its bytes; flags as '0'
// or '1'; maps as their count and their entries in key order.
namespace {

// "abc" becomes "3:abc" and an empty string "0:". Because the length comes first, the bytes
// themselves may hold digits or colons without any escaping.
void put_text(std::string* out, const std::string& s) {
  *out += std::to_string(s.size());
  *out += ':';
  *out += s;
}

void put_flag(std::string* out, bool b) { *out += b ? '1' : '0'; }

// The count is itself written as a text: a map holding only a=b gives "1:1", "1:a", "1:b", joined
// as "1:11:a1:b".
void put_map(std::string* out, const std::map<std::string, std::string>& m) {
  put_text(out, std::to_string(m.size()));
  for (const auto& [k, v] : m) {
    put_text(out, k);
    put_text(out, v);
  }
}

// Reads back what the put_ functions wrote. A failure clears `ok`, which makes every later read
// fail too, so `at` need not be rewound after a bad piece. It refers to the source string without
// copying it, so that string must outlive the reader.
struct reader {
  const std::string& s;
  std::size_t at = 0;
  bool ok = true;

  bool text(std::string* out) {
    std::size_t n = 0, digits = 0;
    while (ok && at < s.size() && s[at] >= '0' && s[at] <= '9' && digits < 10) {
      n = n * 10 + std::size_t(s[at++] - '0');
      ++digits;
    }
    // The remaining length is found by subtraction after `at` is known to be inside the string, so
    // a huge claimed length cannot overflow a sum. For "5:abc" three bytes remain, fewer than
    // five, and the read fails.
    if (!ok || digits == 0 || at >= s.size() || s[at] != ':' || s.size() - at - 1 < n) return ok = false;
    *out = s.substr(at + 1, n);
    at += 1 + n;
    return true;
  }
  bool flag(bool* out) {
    if (!ok || at >= s.size() || (s[at] != '0' && s[at] != '1')) return ok = false;
    *out = s[at++] == '1';
    return true;
  }
  bool count(std::size_t* out) {
    std::string t;
    // Nine digits at most keep the value within an unsigned long even where that has 32 bits.
    if (!text(&t) || t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
      return ok = false;
    *out = std::size_t(std::strtoul(t.c_str(), nullptr, 10));
    return true;
  }
  bool map(std::map<std::string, std::string>* out) {
    std::size_t n = 0;
    if (!count(&n)) return false;
    // A count larger than the data is harmless: the first missing entry ends the loop with false.
    // A repeated key keeps its last value.
    for (std::size_t i = 0; i < n; ++i) {
      std::string k, v;
      if (!text(&k) || !text(&v)) return false;
      (*out)[k] = v;
    }
    return true;
  }
};

}  // namespace

// Writes the number of packages, then for each its id, enabled flag, version, values and features.
// An empty selection gives "1:0". mod_selection_restore reads the same fields in exactly this
// order.
std::string mod_selection_snapshot() {
  std::string out;
  const auto& selections = mod_runtime_get()->manager.selections;
  put_text(&out, std::to_string(selections.size()));
  for (const auto& [id, s] : selections) {
    put_text(&out, id);
    put_flag(&out, s.enabled);
    put_text(&out, s.version);
    put_map(&out, s.values);
    put_text(&out, std::to_string(s.features.size()));
    for (const auto& [fid, f] : s.features) {
      put_text(&out, fid);
      put_flag(&out, f.enabled);
      put_flag(&out, f.enabled_explicit);
      put_map(&out, f.values);
      put_map(&out, f.resources);
    }
  }
  return out;
}

void mod_selection_restore(const std::string& snapshot) {
  reader r{snapshot};
  // Everything is collected here first, so an early return on bad text leaves the user's selection
  // and the generation untouched.
  std::map<std::string, ModSelection> selections;
  std::size_t n = 0;
  if (!r.count(&n)) return;
  for (std::size_t i = 0; i < n; ++i) {
    std::string id;
    ModSelection s;
    std::size_t features = 0;
    if (!r.text(&id) || !r.flag(&s.enabled) || !r.text(&s.version) || !r.map(&s.values) || !r.count(&features))
      return;
    for (std::size_t j = 0; j < features; ++j) {
      std::string fid;
      ModFeatureSelection f;
      if (!r.text(&fid) || !r.flag(&f.enabled) || !r.flag(&f.enabled_explicit) || !r.map(&f.values) ||
          !r.map(&f.resources))
        return;
      s.features[fid] = std::move(f);
    }
    selections[id] = std::move(s);
  }
  // Leftover bytes mean the text was not a complete snapshot of this format, so it is refused even
  // though every field was read.
  if (r.at != snapshot.size()) return;
  mod_runtime_get()->manager.selections = std::move(selections);
  mod_runtime_bump_generation();
}

// Own view.

static void clear_for_vanilla() {
  // A host that supplies its own clearing routine replaces all the steps below, the generation
  // bump included.
  const mod_host_ops* host = mod_host();
  if (host->clear_for_vanilla != nullptr) {
    host->clear_for_vanilla();
    return;
  }
  mod_runtime_bump_generation();
  if (mod_runtime_active()) {
    mod_runtime_drop_applied();
    std::printf("tarnwick: mods cleared for netplay (vanilla session)\n");
  }
}

// The features of a plan that act on this player's view only: every
// plug-in record of the feature says so, and the feature writes nothing
// into the game (no patch, no overlay).
static std::vector<std::string> own_view_keys(const ModPlan& plan) {
  std::map<std::string, bool> keys;
  for (const ModPlanPlugin& p : plan.plugins) {
    // The first record of a feature sets its answer and later ones can only lower it: records with
    // local_view true and then false give false.
    auto [it, fresh] = keys.emplace(p.package + "/" + p.feature, p.local_view);
    if (!fresh) it->second = it->second && p.local_view;
  }
  // Runs after the plug-in pass so that a single patch or overlay overrules whatever the plug-in
  // records said. A feature with writes but no plug-in is entered here as false and is left out as
  // well.
  for (const ModPlanWrite& w : plan.writes) keys[w.package + "/" + w.feature] = false;
  for (const ModPlanOverlay& o : plan.overlays) keys[o.package + "/" + o.feature] = false;
  std::vector<std::string> out;
  for (const auto& [key, own] : keys)
    if (own) out.push_back(key);
  return out;
}

// The user's selection with every declared feature of every package outside
// `keep` switched off explicitly; kept features keep the user's settings.
static std::map<std::string, ModSelection> own_view_selection(const ModPackageManager& m,
                                                              const std::set<std::string>& keep) {
  std::map<std::string, ModSelection> out = m.selections;
  for (const auto& [id, versions] : m.catalog) {
    // Creates a default entry for a catalog package the user never touched, so that its features
    // can be switched off as well.
    ModSelection& s = out[id];
    const ModPackage* package = mod_catalog_pick(m.catalog, id, s);
    if (package == nullptr) continue;
    for (const ModFeature& f : package->features) {
      // Implicit features are passed over and keep whatever state they had; `keep` holds keys of
      // the form "package/feature", as own_view_keys builds them.
      if (f.implicit || keep.count(id + "/" + f.id) != 0) continue;
      ModFeatureSelection& fs = s.features[f.id];
      fs.enabled = false;
      fs.enabled_explicit = true;
    }
  }
  return out;
}

bool mod_netplay_own_view(const std::string& disc_path, std::string* error) {
  const mod_host_ops* host = mod_host();
  if (host->title_profile_launch != nullptr) {
    char why[512] = {0};
    const i32 r = host->title_profile_launch(why, sizeof why);
    // A negative answer means there is no title profile to launch, and the start goes on below.
    // Zero is a failure whose text is handed on, and a positive value is success; both end the
    // start here.
    if (r >= 0) {
      if (r == 0 && error != nullptr) *error = why;
      return r != 0;
    }
  }
  clear_for_vanilla();
  mod_runtime* rt = mod_runtime_get();
  if (rt->mods_started == 0) return true;
  // The fingerprint belongs to one disc, so a new path needs a new one before resolving. If it
  // cannot be computed it is left empty rather than keeping the old disc's value.
  if (disc_path != rt->disc_path) {
    std::string fingerprint;
    if (!mod_image_fingerprint(disc_path, &fingerprint, nullptr)) fingerprint.clear();
    rt->disc_path = disc_path;
    rt->disc_fingerprint = fingerprint;
  }
  // This plan comes from the user's full selection and serves only to find the view-only features;
  // it is not put in force.
  const ModPlan plan = rt->manager.resolve(rt->game_id, rt->exe_fingerprint, rt->disc_fingerprint);
  if (!plan.ok) return true;
  const std::vector<std::string> keys = own_view_keys(plan);
  if (keys.empty()) return true;

  // resolve() reads the manager's own selection, so the reduced one is swapped in for a single
  // call. The user's is put back before the media build, so neither outcome of the build leaves
  // the reduced selection behind.
  std::map<std::string, ModSelection> user = rt->manager.selections;
  rt->manager.selections = own_view_selection(rt->manager, std::set<std::string>(keys.begin(), keys.end()));
  ModPlan own = rt->manager.resolve(rt->game_id, rt->exe_fingerprint, rt->disc_fingerprint);
  rt->manager.selections = std::move(user);

  std::string why;
  if (mod_runtime_media_build(std::move(own), false, false, &why)) {
    // Set after the build succeeded; the earlier drop had cleared it, and the next
    // mod_runtime_drop_applied clears it again.
    rt->blocked = 1;
    for (const std::string& key : keys)
      std::printf("tarnwick: netplay keeps %s for this player's own view only\n", key.c_str());
    std::fflush(stdout);
    if (error != nullptr) error->clear();
  } else {
    // The session still starts, without mods: the reason goes to stderr, the applied state is
    // dropped again and the function returns true.
    std::fprintf(stderr, "tarnwick: netplay own-view mods unavailable (%s)\n", why.c_str());
    clear_for_vanilla();
  }
  return true;
}

bool mod_netplay_own_view(std::string* error) { return mod_netplay_own_view(mod_runtime_get()->disc_path, error); }

static u8 s_netplay_mods_allowed = 0;
void mod_set_netplay_mods_allowed(u8 allowed) { s_netplay_mods_allowed = allowed != 0 ? 1 : 0; }
u8 mod_netplay_mods_allowed() { return s_netplay_mods_allowed; }

// Saved manager.

static std::unique_ptr<ModPackageManager>& saved_manager() {
  static std::unique_ptr<ModPackageManager> m;
  return m;
}

// The returned pointer holds only until the next keep or destroy, since either one frees the copy
// it points to. Later changes to the runtime's manager do not reach the copy.
ModPackageManager* mod_saved_manager_keep() {
  static bool exit_entry = false;
  if (!exit_entry) {
    exit_entry = true;
    std::atexit(mod_saved_manager_destroy);
  }
  saved_manager() = std::make_unique<ModPackageManager>(mod_runtime_get()->manager);
  return saved_manager().get();
}

ModPackageManager* mod_saved_manager() { return saved_manager().get(); }
void mod_saved_manager_destroy() { saved_manager().reset(); }
