// Resolution of the selection into a mod plan, in its fixed order of steps:
// working selection, active packages, package checks, dependency order, then
// (only when nothing is wrong so far) contents, the derived-disc check, the
// collision checks and the fingerprint.
#include "mods/mod_resolve.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "mods/mod_edit.h"
#include "mods/mod_effective.h"
#include "mods/mod_file.h"
#include "mods/mod_options.h"
#include "mods/mod_plan_writes.h"
#include "mods/mod_registry.h"
#include "mods/mod_services_port.h"
#include "mods/mod_state.h"
#include "mods/mod_version.h"

namespace TarnwickV4 {

namespace {

// Turns the catalog and the validated selection into one ModPlan for a given game id, executable
// hash and disc hash. The active map is built first, with one version per package id, and feeds
// both the package checks and the depth-first ordering that fills plan.packages. If no error was
// collected, one `contents` object walks that list and appends discs, writes, overlays, plug-ins
// and resources to the same plan. Steps report a problem by pushing text to plan.errors and mostly
// carry on, so one call gathers several. The plan leaves either with ok set or with its package
// and content lists emptied.
constexpr char k_builtin_prefix[] = "builtin:";
// Length of the prefix without its NUL: "builtin:abc" cut at 8 leaves "abc". Must change together
// with the prefix.
constexpr std::size_t k_builtin_prefix_size = 8;

using ActiveMap = std::map<std::string, const ModPackage*>;

// A patch without an integer condition passes. Option text that does not parse as an integer drops
// the patch quietly, without an error. With op LT and a wanted value of 5, an option at 3 keeps
// the patch and one at 5 drops it.
bool integer_condition_holds(const ModPackage& v, const ModSelection& s, const ModPatch& p) {
  if (!p.has_when_integer) return true;
  std::int64_t value = 0;
  if (!mod_parse_int64(mod_option_effective_value(v, s, p.feature, p.when_integer_option), &value)) return false;
  const std::int64_t want = p.when_integer_value;
  switch (p.when_integer_op) {
    case MOD_OP_EQ: return value == want;
    case MOD_OP_NE: return value != want;
    case MOD_OP_LT: return value < want;
    case MOD_OP_LE: return value <= want;
    case MOD_OP_GT: return value > want;
    case MOD_OP_GE: return value >= want;
    default: return false;
  }
}

template <typename T>
void sort_by_order(std::vector<const T*>& items) {
  // Stable, so items of equal order keep their sequence in the package: a, b, c with orders 2, 1,
  // 2 become b, a, c.
  std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) { return a->order < b->order; });
}

// Needs the finished active map. A dependency that is installed but disabled, or aimed at another
// game, is not in that map and so counts as missing.
void check_package(const std::string& id, const ModPackage& v, const ModSelection& s, bool has_entry,
                   const ActiveMap& active, std::vector<std::string>& errors) {
  for (const ModDependency& d : v.dependencies) {
    auto it = active.find(d.id);
    if (it == active.end())
      errors.push_back(id + " requires enabled package " + d.id);
    else if (!mod_version_satisfies(it->second->version, d.version))
      errors.push_back(id + " requires " + d.id + " " + d.version);
  }
  for (const std::string& c : v.conflicts)
    if (active.count(c) != 0) errors.push_back(id + " conflicts with " + c);
  std::string feature, text;
  if (!mod_check_constraints(v, s, &feature, &text)) errors.push_back(id + "/" + feature + ": " + text);
  if (has_entry) {
    for (const ModOption& o : v.options) {
      const ModFeature* f = mod_find_feature(v.features, o.feature);
      if (f == nullptr) continue;
      const std::map<std::string, std::string>* values = nullptr;
      // The implicit feature keeps its values on the package's selection, other features in an
      // entry of their own. Values of a disabled feature are not looked at here, and an option
      // without a stored value passes.
      if (f->implicit) {
        if (s.enabled) values = &s.values;
      } else if (mod_feature_enabled(v, s, f->id)) {
        auto fs = s.features.find(f->id);
        if (fs != s.features.end()) values = &fs->second.values;
      }
      if (values == nullptr) continue;
      auto value = values->find(o.id);
      if (value != values->end() && !mod_option_value_valid(o, value->second))
        errors.push_back(id + "/" + f->id + ": invalid value for " + o.id);
    }
  }
  // Searching backwards from position 0 is a starts-with test. Finding a missing resolver here, as
  // a plan error, is what lets contents::add treat the same case as a logic error.
  if (v.resolver.rfind(k_builtin_prefix, 0) == 0) {
    const std::string r = v.resolver.substr(k_builtin_prefix_size);
    if (mod_builtin_resolver_find(r) == nullptr) errors.push_back(id + ": built-in resolver is unavailable: " + r);
  }
}

// `ctx` is the vector that resources() passes in. The bytes are copied, so they outlast the
// caller's buffer.
void sink_media(void* ctx, const u8* data, u64 size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
  out->assign(data, data + size);
}

// The content steps for one package of the plan.
class contents {
 public:
  // Keeps references to the plan, the map and the selections, which must outlive this object; in
  // resolve they are locals declared before it.
  contents(ModPlan& plan, const ActiveMap& active, const std::map<std::string, ModSelection>& selections,
           bool skip_preparer_resources)
      : plan_(plan), active_(active), selections_(selections), skip_(skip_preparer_resources) {}

  void add(const ModPackage& v) {
    const ModSelection& s = mod_selection_entry(selections_, v.id);
    if (v.resolver == "declarative") {
      declarative(v, s);
    } else {
      // substr throws out_of_range when its start lies past the end of the text, so shorter text
      // is caught first with a clearer message.
      if (v.resolver.size() < k_builtin_prefix_size) throw std::logic_error("malformed resolver text");
      const std::string r = v.resolver.substr(k_builtin_prefix_size);
      const ModBuiltinResolver* resolver = mod_builtin_resolver_find(r);
      if (resolver == nullptr) throw std::logic_error("built-in resolver vanished: " + r);
      const ModResolveContext context{active_, selections_};
      // A resolver that fails without a message gets a general one, so the failure still refuses
      // the plan. When the plan already holds an error it is refused anyway, and no text is added.
      if (!(*resolver)(v, s, context, plan_.writes, plan_.errors) && plan_.errors.empty())
        plan_.errors.push_back(v.id + ": built-in resolver failed");
    }
    overlays(v, s);
    plugins(v, s);
    resources(v, s);
  }

 private:
  void declarative(const ModPackage& v, const ModSelection& s) {
    // Derived discs are taken when the package's first feature is the implicit one and the
    // package's own flag is on; their conditions are evaluated under k_mod_legacy_feature.
    if (!v.features.empty() && v.features.front().implicit && s.enabled) {
      for (const ModDerivedDisc& d : v.derived_discs) {
        if (!mod_option_conditions_hold(v, s, k_mod_legacy_feature, d.conditions)) continue;
        ModPlanDerivedDisc out;
        out.kind = d.kind;
        out.patch = d.patch;
        out.patch_sha256 = d.patch_sha256;
        out.output_size = std::uint64_t(d.output_size);
        out.output_sha256 = d.output_sha256;
        out.package = v.id;
        plan_.derived_discs.push_back(std::move(out));
      }
    }
    // Pointers into the package's own list: sorting moves no patch, and the catalog is not changed
    // while the plan is built.
    std::vector<const ModPatch*> selected;
    for (const ModPatch& p : v.patches)
      if (mod_feature_enabled(v, s, p.feature) && mod_option_conditions_hold(v, s, p.feature, p.conditions) &&
          integer_condition_holds(v, s, p))
        selected.push_back(&p);
    sort_by_order(selected);
    for (const ModPatch* p : selected) mod_plan_add_patch_write(plan_, v.id, v, s, *p);
  }

  // An inactive package counts as having the feature off. An overlay that asks for "off" therefore
  // applies when the other package is absent, and one that asks for "on" does not.
  bool when_feature_holds(const ModOverlay& o) const {
    if (!o.has_when_feature) return true;
    bool enabled = false;
    auto it = active_.find(o.when_feature_package);
    if (it != active_.end())
      enabled = mod_feature_enabled(*it->second, mod_selection_entry(selections_, it->first), o.when_feature_feature);
    return enabled == o.when_feature_enabled;
  }

  void overlays(const ModPackage& v, const ModSelection& s) {
    std::vector<const ModOverlay*> selected;
    for (const ModOverlay& o : v.overlays)
      if (mod_feature_enabled(v, s, o.feature) && mod_option_conditions_hold(v, s, o.feature, o.conditions) &&
          when_feature_holds(o))
        selected.push_back(&o);
    sort_by_order(selected);
    for (const ModOverlay* o : selected) {
      const std::string where = v.id + "/" + o->feature + ": ";
      // Payloads are held whole; a plan keeps at most the cap of them.
      if (o->size > k_mod_plan_overlay_cap - overlay_bytes_) {
        // The test subtracts from the cap instead of adding to the total, so no declared size can
        // wrap the sum. The total never exceeds the cap, which keeps the difference from going
        // below zero. With 0x30000000 bytes held, a payload of 0x10000000 still fits and one byte
        // more is refused.
        plan_.errors.push_back(where + "overlay payloads of the plan exceed 1 GiB");
        continue;
      }
      std::vector<std::uint8_t> data;
      std::string error;
      if (!mod_read_file_capped(o->path, &data, &error)) {
        plan_.errors.push_back(where + error);
        continue;
      }
      // The bytes just read are compared with the recorded size and hash, and the same bytes then
      // move into the plan, so what was checked is what gets applied. A differing size spares the
      // hashing.
      if (data.size() != o->size || mod_sha256_hex(data) != o->sha256) {
        plan_.errors.push_back(where + "overlay payload changed after installation");
        continue;
      }
      // Counted once the payload is accepted; a refused one uses up none of the cap.
      overlay_bytes_ += data.size();
      ModPlanOverlay out;
      out.target = o->target;
      out.offset = o->offset;
      out.data = std::move(data);
      out.sha256 = o->sha256;
      out.expected_sha256 = o->expected_sha256;
      out.package = v.id;
      out.feature = o->feature;
      plan_.overlays.push_back(std::move(out));
    }
  }

  void plugins(const ModPackage& v, const ModSelection& s) {
    std::vector<const ModPlugin*> selected;
    for (const ModPlugin& p : v.plugins)
      if (mod_feature_enabled(v, s, p.feature) && mod_option_conditions_hold(v, s, p.feature, p.conditions))
        selected.push_back(&p);
    sort_by_order(selected);
    for (const ModPlugin* p : selected) {
      if (!mod_registry_find(p->id)) {
        plan_.errors.push_back(v.id + "/" + p->feature + ": trusted plugin is unavailable: " + p->id);
        continue;
      }
      plan_.plugins.push_back({p->id, v.id, p->feature, p->local_view, p->input, p->host_output});
    }
  }

  void resources(const ModPackage& v, const ModSelection& s) {
    // With skip_ set, a package whose `prepare` is not empty brings no resources at all, so files
    // it still lacks raise no error here.
    if (skip_ && !v.prepare.empty()) return;
    for (const ModResource& r : v.resources) {
      if (r.input_only || !mod_feature_enabled(v, s, r.feature)) continue;
      const std::filesystem::path path = mod_resource_path(v, s, r.feature, r.id);
      const std::string where = v.id + "/" + r.feature + ": ";
      // An empty path means nothing is chosen: an error for a required resource, while an optional
      // one is just left out.
      if (path.empty()) {
        if (r.required) plan_.errors.push_back(where + "required resource not selected: " + r.id);
        continue;
      }
      ModPlanResource out{v.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
      // Without a declared hash the resource enters the plan with its path and null media. With
      // one, the verified content is kept in memory and travels with the plan.
      if (!r.sha256.empty()) {
        auto media = std::make_shared<std::vector<std::uint8_t>>();
        // Starts as an empty string, so the text appended below is defined even when the call
        // writes no message.
        char error[512] = {0};
        if (mod_services().verify_donor_media(path.c_str(), r.format.c_str(), r.size, r.sha256.c_str(), media.get(),
                                              sink_media, error, sizeof error) == 0) {
          plan_.errors.push_back(where + r.id + ": " + error);
          continue;
        }
        out.media = std::move(media);
      }
      plan_.resources.push_back(std::move(out));
    }
  }

  ModPlan& plan_;
  const ActiveMap& active_;
  const std::map<std::string, ModSelection>& selections_;
  bool skip_;
  // Running total over every package of the plan, since one object serves them all.
  std::uint64_t overlay_bytes_ = 0;
};

}  // namespace

bool mod_target_matches(const ModTarget& target, const std::string& game_id, const std::string& exe_sha256,
                        const std::string& disc_sha256) {
  // The hashes are compared as text, so the case of hex digits matters. Game id "*" with both
  // hashes empty matches every image.
  return (target.game_id == "*" || target.game_id == game_id) &&
         (target.exe_sha256.empty() || target.exe_sha256 == exe_sha256) &&
         (target.disc_sha256.empty() || target.disc_sha256 == disc_sha256);
}

// The manager is not changed. plan.packages points into this manager's catalog, so the plan must
// not be used after those entries are erased.
ModPlan ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                   const std::string& disc_sha256, bool skip_preparer_resources) const {
  ModPlan plan;
  const std::map<std::string, ModSelection> working =
      mod_validate_selection(*this, &plan.auto_enabled, &plan.conflicts, &plan.errors);

  ActiveMap active;
  for (const auto& [id, versions] : catalog) {
    const ModSelection& s = mod_selection_entry(working, id);
    const ModPackage* v = mod_catalog_pick(catalog, id, s);
    if (v == nullptr) {
      if (working.count(id) != 0) plan.errors.push_back("selected package/version is not installed: " + id);
      continue;
    }
    if (!mod_package_in_use(*v, s)) continue;
    // One matching target is enough. A package that lists no targets matches nothing and is
    // reported.
    const bool matches = std::any_of(v->targets.begin(), v->targets.end(), [&](const ModTarget& t) {
      return mod_target_matches(t, game_id, exe_sha256, disc_sha256);
    });
    if (matches)
      active.emplace(id, v);
    else
      plan.errors.push_back("package does not target this game/image: " + id);
  }

  // A second loop, because a package may depend on one whose id sorts later and which the first
  // loop had not yet reached.
  for (const auto& [id, v] : active)
    check_package(id, *v, mod_selection_entry(working, id), working.count(id) != 0, active, plan.errors);

  // 0 is unseen, 1 in progress, 2 done. If a needs b and b needs a, visit(a) marks a as 1,
  // visit(b) comes back to a, finds the 1 and reports the cycle instead of recursing forever.
  std::map<std::string, int> state;
  std::function<void(const std::string&)> visit = [&](const std::string& id) {
    int& st = state[id];
    if (st == 2) return;
    if (st == 1) {
      plan.errors.push_back("dependency cycle includes " + id);
      return;
    }
    st = 1;
    auto it = active.find(id);
    // Cannot happen as long as visit gets ids from the active map: the loop below walks that map,
    // and the dependencies are filtered by it.
    if (it == active.end()) throw std::logic_error("dependency order reached an inactive package: " + id);
    std::vector<std::string> deps;
    for (const ModDependency& d : it->second->dependencies)
      if (active.count(d.id) != 0) deps.push_back(d.id);
    // Sorted so that the plan does not depend on the order in which a manifest lists its
    // dependencies. A duplicate is harmless, as the second visit returns at state 2.
    std::sort(deps.begin(), deps.end());
    for (const std::string& d : deps) visit(d);
    state[id] = 2;
    // Added after its dependencies: if a needs c and b, the order is b, c, a.
    plan.packages.push_back(it->second);
  };
  for (const auto& [id, v] : active) visit(id);

  // The content steps rely on packages that passed the checks, so they are not run after an error.
  // The error texts, conflicts and auto-enabled list stay in the plan.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    return plan;
  }

  contents build(plan, active, working, skip_preparer_resources);
  for (const ModPackage* v : plan.packages) build.add(*v);

  // Counts discs rather than packages, so two discs from one package are refused as well.
  if (plan.derived_discs.size() > 1) {
    std::string text = "more than one derived-disc provider is active: ";
    for (std::size_t i = 0; i < plan.derived_discs.size(); ++i)
      text += (i == 0 ? "" : ", ") + plan.derived_discs[i].package;
    plan.errors.push_back(text);
  }

  // These run even when a content step has reported an error, so one call can show both kinds.
  mod_plan_check_plugins(plan);
  mod_plan_check_writes(plan);
  mod_plan_check_overlays(plan);

  if (plan.errors.empty()) {
    plan.selections = working;
    mod_plan_set_fingerprint(plan, disc_sha256);
    plan.ok = true;
  } else {
    // Emptied so that a caller who overlooks ok finds nothing to apply from a refused plan.
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
  }
  return plan;
}

}  // namespace TarnwickV4
