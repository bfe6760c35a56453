// The all-or-nothing media preparation run.
#include "mods/mod_prepare.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "mods/mod_effective.h"
#include "mods/mod_registry.h"
#include "mods/mod_services_port.h"
#include "mods/mod_validate.h"

namespace TarnwickV4 {

namespace {

// Carries a finished message up to `mod_prepare_media`, whose handler for `std::exception` turns
// it into the error text.
struct prepare_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message) { throw prepare_failure(message); }

// A target of "*" matches every game; a package with no targets matches none.
bool targets_game(const ModPackage& v, const std::string& game_id) {
  return std::any_of(v.targets.begin(), v.targets.end(),
                     [&](const ModTarget& t) { return t.game_id == game_id || t.game_id == "*"; });
}

bool utf8_valid(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // `n` is the number of continuation bytes the lead byte announces, with 9 for a byte that
    // cannot lead. 0xE2 shifted right by 4 is 14, so two more bytes must follow.
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || (n > 0 && i + n >= s.size())) return false;
    // 0xC0 and 0xC1 could only encode values that fit in one byte, and leads above 0xF4 lie past
    // U+10FFFF.
    if (c == 0xC0 || c == 0xC1 || c > 0xF4) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// One callable run inside the timing scope; exceptions are carried out of
// the scope and thrown again by the caller.
struct timed_call {
  // The pointers refer to locals and arguments of `prepare_feature`, so the struct is usable only
  // while that call is running.
  const ModPrepareCallable* callable;
  const ModPrepareRequest* request;
  std::map<std::string, std::filesystem::path>* outputs;
  std::string* text;
  std::exception_ptr thrown;
};

// Plain int-returning shape for the timing service. Catching everything here keeps an exception
// from unwinding through the service's own code; the caller sees 0 and finds the exception in
// `thrown`.
int run_timed(void* ctx) {
  auto* c = static_cast<timed_call*>(ctx);
  try {
    return (*c->callable)(*c->request, *c->outputs, *c->text) ? 1 : 0;
  } catch (...) {
    c->thrown = std::current_exception();
    return 0;
  }
}

// Reads the manager but writes only to `working`. Each preparer therefore sees the selection as it
// was before the run, not the outputs of preparers that ran earlier.
void prepare_feature(const ModPackageManager& manager, const std::string& id, const ModPackage& v,
                     const ModFeature& f, const std::filesystem::path& source,
                     const std::filesystem::path& output_dir, bool alternate,
                     std::map<std::string, ModSelection>& working) {
  const ModMediaPreparer* preparer = mod_media_preparer_find(v.prepare);
  if (preparer == nullptr) fail(v.name + ": media preparer is not installed");
  ModPrepareRequest request{v, f.id, source, output_dir, manager.root.parent_path(), {}};
  for (const ModResource& r : v.resources) {
    if (r.feature != f.id || !r.input_only) continue;
    // An optional input without a file is still entered, with an empty path, so the preparer has
    // to test for that.
    std::filesystem::path path = mod_feature_resource_path(manager, id, f.id, r.id);
    if (path.empty() && r.required) fail(v.name + ": select " + r.label);
    request.inputs[r.id] = std::move(path);
  }
  // There is no fallback from `alternate` to `primary`: an empty alternate leaves `ok` false and
  // the preparation fails.
  const ModPrepareCallable& callable = alternate ? preparer->alternate : preparer->primary;
  std::map<std::string, std::filesystem::path> outputs;
  std::string text;
  bool ok = false;
  if (callable) {
    timed_call call{&callable, &request, &outputs, &text, nullptr};
    ok = mod_services().timed_step(k_mod_prepare_timing_kind, v.id.c_str(), f.id.c_str(), run_timed, &call) != 0;
    // Comes before the `ok` test so that the exception's own message is reported instead of the
    // preparer's text.
    if (call.thrown) std::rethrow_exception(call.thrown);
  }
  if (!ok) fail(v.name + ": " + text);
  // An output is accepted only for a declared resource of this feature that is not an input and
  // has a SHA-256 to be checked against.
  for (const auto& [key, path] : outputs) {
    const ModResource* r = mod_find_resource(v.resources, f.id, key);
    if (r == nullptr || r->input_only || r->sha256.empty())
      fail("preparer returned an undeclared or unverified output");
    ModFeatureSelection& fs = working[id].features[f.id];
    if (!utf8_valid(path.native())) fail("prepared output path is not valid UTF-8");
    fs.resources[key] = path.native();
  }
  // An optional output may be missing; the selection then keeps whatever it had for that resource.
  for (const ModResource& r : v.resources)
    if (r.feature == f.id && !r.input_only && r.required && outputs.count(r.id) == 0)
      fail(v.name + ": preparer omitted " + r.label);
}

// Calls `each` with every enabled feature of every package that names a
// media preparer and targets the game, in catalog order.
template <class Each>
void for_each_preparation(const ModPackageManager& manager, const std::string& game_id,
                          const std::map<std::string, ModSelection>& effective, Each each) {
  // The catalog supplies only ids and their order; the version to use comes from the manager's
  // lookup, and an id without one is skipped.
  for (const auto& [id, versions] : manager.catalog) {
    const ModPackage* v = mod_manager_find_package(manager, id);
    if (v == nullptr || v->prepare.empty() || !targets_game(*v, game_id)) continue;
    const ModSelection& entry = mod_selection_entry(effective, id);
    for (const ModFeature& f : v->features)
      if (mod_feature_enabled(*v, entry, f.id)) each(id, *v, f);
  }
}

}  // namespace

bool mod_prepare_media(ModPackageManager& manager, const std::string& game_id, const std::filesystem::path& source,
                       const std::filesystem::path& output_dir, std::string* error, bool alternate) {
  try {
    const std::map<std::string, ModSelection> effective = mod_validate_selection(manager);
    // Validation decides which features run, but the results go into a copy of the stored
    // selections, so the effective selection is not written back.
    std::map<std::string, ModSelection> working = manager.selections;
    for_each_preparation(manager, game_id, effective,
                         [&](const std::string& id, const ModPackage& v, const ModFeature& f) {
                           prepare_feature(manager, id, v, f, source, output_dir, alternate, working);
                         });
    // The only change to the manager. Any exception before this point discards `working` with
    // every path gathered so far.
    manager.selections = std::move(working);
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
}

bool mod_prepare_needed(const ModPackageManager& manager, const std::string& game_id) {
  try {
    bool needed = false;
    // Walks the same features as the real run but only sets a flag. Whether the preparer is
    // installed is not checked, so a package naming an absent one still counts as needing
    // preparation.
    for_each_preparation(manager, game_id, mod_validate_selection(manager),
                         [&](const std::string&, const ModPackage&, const ModFeature&) { needed = true; });
    return needed;
  } catch (const std::exception&) {
    // The preparation itself reports what is wrong with the selection.
    return true;
  }
}

}  // namespace TarnwickV4
