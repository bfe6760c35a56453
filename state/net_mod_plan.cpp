// Netplay mod plans: agreement, LAN fingerprint and restore.
#include "state/net_mod_plan.h"

#include <cstring>
#include <map>

#include "modrt/mod_netplay_services.h"
#include "state/netplay_null.h"
#include "state/title_profile.h"

namespace {

struct saved_selection {
  bool saved = false;
  std::string selection;
};

saved_selection& saved() {
  static saved_selection s;
  return s;
}

void set_error(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// A text field of an offer that ends inside its bytes.
bool terminated(const char* field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

}  // namespace

// The one plan text these functions share, handed out by reference so callers change it in place.
// Empty means no plan is demanded.
std::string& net_mod_plan_text() {
  static std::string text;
  return text;
}

// An empty result covers three cases: no active runtime, no local plan, or a plan that was not
// verified. Callers cannot tell them apart.
std::string net_local_plan_fingerprint() {
  if (!mod_runtime_active()) return std::string();
  std::string fp;
  bool verified = false;
  if (!mod_local_plan(&fp, &verified) || !verified) return std::string();
  return fp;
}

// An empty stored plan accepts any local one. An empty local fingerprint against a stored plan
// fails, and the message then leaves out the two 16-character prefixes.
bool net_mods_plan_matches(const std::string& stored, const std::string& local,
                           std::string* error) {
  if (stored.empty() || local == stored) return true;
  if (error != nullptr) {
    *error = "this machine resolves the session's mods differently from the host";
    if (!local.empty())
      *error += " (host " + stored.substr(0, 16) + ", here " + local.substr(0, 16) + ")";
  }
  return false;
}

bool net_mods_match_host_plan(std::string* error) {
  const std::string& stored = net_mod_plan_text();
  if (stored.empty()) return true;
  return net_mods_plan_matches(stored, net_local_plan_fingerprint(), error);
}

// A registered title profile decides alone. Otherwise the local mods are resolved and their
// fingerprint becomes the plan; on failure the earlier selection and plan text are put back.
bool net_lan_mods_fingerprint(std::string* error) {
  if (title_profile_registered()) return apply_title_netplay_profile(error) != 0;
  std::string& plan = net_mod_plan_text();
  if (!mod_runtime_active()) {
    plan.clear();
    return true;
  }
  const std::string selection = mod_selection_snapshot();
  const std::string old_plan = plan;
  plan.clear();
  auto undo = [&]() {
    mod_selection_restore(selection);
    plan = old_plan;
    return false;
  };
  if (!mod_resolve_startup(0, error)) return undo();
  const std::string fp = net_local_plan_fingerprint();
  // An unverified plan arrives here as an empty string, so its length of 0 is refused by the same
  // test.
  if (fp.size() != 64) {
    set_error(error, "LAN mods did not produce a verified content fingerprint.");
    return undo();
  }
  plan = fp;
  // Only the first success stores its selection; later ones leave the stored one in place.
  if (!saved().saved) saved() = saved_selection{true, selection};
  return true;
}

bool net_apply_mod_plan(const net_host_offer_record* offer, std::string* error) {
  if (title_profile_registered()) return apply_title_netplay_profile(error) != 0;
  if (offer == nullptr || !offer->present) return net_lan_mods_fingerprint(error);
  std::string& plan = net_mod_plan_text();
  // Zero or negative counts end here, so the code below can rely on entries[0] being present.
  if (offer->entry_count <= 0) {
    plan.clear();
    return net_mods_clear_for_vanilla(error) != 0;
  }
  // The offer comes from another machine: every field must be a text that
  // ends inside its bytes, and the count must fit the record.
  if (offer->entry_count > static_cast<i32>(sizeof offer->entries / sizeof offer->entries[0]) ||
      !terminated(offer->plan_fingerprint, sizeof offer->plan_fingerprint)) {
    set_error(error, "Netplay mod plan is malformed.");
    return false;
  }
  // This must precede the string conversions below, which read each field up to its terminator.
  for (i32 i = 0; i < offer->entry_count; ++i) {
    const net_plan_entry& e = offer->entries[i];
    if (!terminated(e.package_id, sizeof e.package_id) || !terminated(e.version, sizeof e.version) ||
        !terminated(e.features, sizeof e.features)) {
      set_error(error, "Netplay mod plan is malformed.");
      return false;
    }
  }
  if (offer->plan_fingerprint[0] == '\0') {
    set_error(error, "Netplay mod plan is missing its fingerprint.");
    return false;
  }
  const std::string selection = mod_selection_snapshot();
  const std::string old_plan = plan;
  // The plan text is set here and in the mod runtime before resolution starts, so the failure path
  // has to restore both along with the selection.
  plan = offer->plan_fingerprint;
  mod_plan_text_set(plan);
  // The host's plan only chooses among packages installed here, through the
  // runtime's own start-up resolution and its checks; it never installs
  // anything or loads code of its own.
  if (!mod_runtime_active()) {
    // This branch only sets the message, then falls through to the same restore as a failed
    // resolution.
    set_error(error, std::string(offer->entries[0].package_id) + " " + offer->entries[0].version +
                         " is not installed");
  } else if (mod_resolve_startup(0, error)) {
    if (!saved().saved) saved() = saved_selection{true, selection};
    return true;
  }
  mod_selection_restore(selection);
  plan = old_plan;
  mod_plan_text_set(old_plan);
  return false;
}

std::vector<std::string> net_own_view_packages(const net_resolution_view& r) {
  std::map<std::string, bool> keys;
  for (const net_resolved_feature& f : r.features) {
    const std::string key = f.package_id + "/" + f.feature_id;
    const bool flag = f.local_view || f.input || f.host_output;
    auto [it, fresh] = keys.emplace(key, flag);
    // When a key repeats, every occurrence must qualify: true followed by false leaves false.
    if (!fresh) it->second = it->second && flag;
  }
  // A patch or hook overwrites the flag of a feature with the same key, which is why this runs
  // after the features loop.
  for (const auto* list : {&r.patches, &r.hooks})
    for (const net_contribution& c : *list) keys[c.package_id + "/" + c.id] = false;
  // The false value matters less than the key's presence, which the lookup below uses to drop the
  // whole package.
  for (const std::string& p : r.whole_packages) keys[p + "/*"] = false;
  std::vector<std::string> out;
  for (const auto& [key, flag] : keys) {
    if (!flag) continue;
    const std::string package = key.substr(0, key.find('/'));
    if (keys.find(package + "/*") == keys.end()) out.push_back(package);
  }
  return out;
}

bool net_mods_applied_nonempty() { return mod_applied_nonempty(); }
