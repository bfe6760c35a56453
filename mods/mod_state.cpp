// Reading and writing "state.toml", and the version a selection designates.
#include "mods/mod_state.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "mods/mod_manifest_fields.h"
#include "mods/mod_text.h"
#include "mods/mod_version.h"
#include "platform/atomic_file.h"
#include "platform/toml_read.h"

namespace TarnwickV4 {

namespace fs = std::filesystem;

// Keeps the manager's selections and source bindings in a TOML file under its root, and picks the
// package version a selection stands for. Loading parses into local maps and moves them into the
// manager once the whole file has been accepted. Saving builds the full text in memory, tests it
// against what the reader accepts, and then writes it through an atomic file. The reader takes
// formats 1 and 2 while the writer emits 2. Both sides hold ids to mod_id_is_valid, so a key or
// rule changed on one side must change on the other.
static fs::path state_path(const ModPackageManager& m) { return m.root / "state.toml"; }

[[noreturn]] static void fail(const std::string& message) { throw std::runtime_error(message); }

// Option values are kept as text whatever scalar type the file gives them.
static std::map<std::string, std::string> read_values(const toml::value& element, const char* message) {
  // A missing table gives an empty map. A boolean becomes "true" or "false" and an integer its
  // text, while floats, dates, arrays and tables are refused. Saving writes them all back as
  // strings.
  std::map<std::string, std::string> values;
  if (!element.contains("values")) return values;
  const toml::value& table = toml::find(element, "values");
  for (const std::string& key : mod_toml_sorted_keys(table)) {
    const toml::value& v = table.at(key);
    if (v.is_boolean()) values[key] = v.as_boolean() ? "true" : "false";
    else if (v.is_integer()) values[key] = mod_integer_text(v.as_integer());
    else if (v.is_string()) values[key] = v.as_string().str;
    else fail(message);
  }
  return values;
}

// Fills the maps as it goes and throws at the first bad entry, so after a failure the caller must
// discard them.
static void read_state(const toml::value& root, std::map<std::string, ModSelection>* selections,
                       std::map<std::string, fs::path>* bindings) {
  const std::int64_t format_version = mod_toml_integer(root, "format_version");
  if (format_version != 1 && format_version != 2) fail("unsupported state format_version");
  if (root.contains("sources")) {
    const toml::value& sources = toml::find(root, "sources");
    for (const std::string& key : mod_toml_sorted_keys(sources)) {
      const toml::value& v = sources.at(key);
      if (!mod_id_is_valid(key) || !v.is_string()) fail("invalid shared source binding");
      (*bindings)[key] = fs::path(v.as_string().str);
    }
  }
  if (const toml::array* packages = mod_toml_array(root, "package")) {
    for (const toml::value& e : *packages) {
      const std::string id = mod_toml_string(e, "id");
      if (!mod_id_is_valid(id)) fail("invalid state package id");
      // A later table with the same id replaces the earlier one whole. Packages must therefore be
      // read before features: this assignment would wipe features already stored under the id.
      ModSelection s;
      s.enabled = mod_toml_lenient_bool(e, "enabled", false);
      s.version = mod_toml_lenient_string(e, "version", "");
      s.values = read_values(e, "state option values must be scalar");
      (*selections)[id] = std::move(s);
    }
  }
  // In format 1 feature tables are ignored, even if the file has some.
  if (format_version != 2) return;
  if (const toml::array* features = mod_toml_array(root, "feature")) {
    // A feature may name a package that has no table of its own; the lookup at the end of the loop
    // then creates a selection with default fields.
    for (const toml::value& e : *features) {
      const std::string package_id = mod_toml_string(e, "package_id");
      const std::string id = mod_toml_string(e, "id");
      if (!mod_id_is_valid(package_id) || !mod_id_is_valid(id)) fail("invalid state feature identity");
      ModFeatureSelection f;
      f.enabled = mod_toml_bool(e, "enabled");
      // Being in the file makes it a stated choice, so the manifest's default no longer stands in.
      f.enabled_explicit = true;
      f.values = read_values(e, "state feature option values must be scalar");
      if (e.contains("resources")) {
        const toml::value& table = toml::find(e, "resources");
        for (const std::string& key : mod_toml_sorted_keys(table)) {
          if (!mod_id_is_valid(key)) fail("invalid state feature resource id");
          const toml::value& v = table.at(key);
          if (!v.is_string()) fail("state feature resource paths must be strings");
          f.resources[key] = v.as_string().str;
        }
      }
      (*selections)[package_id].features[id] = std::move(f);
    }
  }
}

bool mod_state_load(ModPackageManager& manager, std::string* error) {
  // Cleared before the file is looked at, so a missing or refused file does not leave the choices
  // of an earlier load in place.
  manager.selections.clear();
  manager.source_bindings.clear();
  const fs::path path = state_path(manager);
  std::error_code ec;
  // No file yet is a success with an empty selection. The link itself is examined, not its target,
  // so a dangling link goes on to the reader instead of passing for an absent file.
  if (!fs::exists(fs::symlink_status(path, ec))) return true;
  // Read into copies: a file that fails leaves the selection empty rather
  // than holding whatever came before the fault.
  std::map<std::string, ModSelection> selections;
  std::map<std::string, fs::path> bindings;
  auto read = [&](const toml::value& root) { read_state(root, &selections, &bindings); };
  if (!mod_toml_read_guarded(path, read, error)) return false;
  manager.selections = std::move(selections);
  manager.source_bindings = std::move(bindings);
  return true;
}

// A wanted version that is not installed gives null, with no fallback to another one. The pointer
// leads into the catalog and is valid while that entry stays there.
const ModPackage* mod_catalog_pick(const ModCatalog& catalog, std::string_view package_id,
                                   const ModSelection& selection) {
  const auto it = catalog.find(std::string(package_id));
  if (it == catalog.end() || it->second.empty()) return nullptr;
  if (!selection.version.empty()) {
    const auto v = it->second.find(selection.version);
    return v != it->second.end() ? &v->second : nullptr;
  }
  // Every version goes through mod_version_compare, because as plain text "1.10.0" sorts before
  // "1.9.0".
  const ModPackage* best = nullptr;
  for (const auto& [version, package] : it->second)
    if (best == nullptr || mod_version_compare(version, best->version) > 0) best = &package;
  return best;
}

std::string mod_state_quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed; a UTF-8 byte from 0x80 up would then be negative and be taken for
    // a control byte below 0x20.
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", b);
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The lines of the state file, or false with the reason when some text
// could not be read back (an id the reader refuses, bytes that are not UTF-8).
static bool state_text(const ModPackageManager& m, std::string* out, std::string* why) {
  std::string& s = *out;
  s = "format_version = 2\n";
  // The reader rejects the whole file over one bad id, so the save is refused instead.
  auto id_line = [&](const char* key, const std::string& id) {
    if (!mod_id_is_valid(id)) {
      *why = "invalid id in the selection: " + mod_state_quote(id);
      return false;
    }
    s += std::string(key) + " = " + mod_state_quote(id) + "\n";
    return true;
  };
  auto entry = [&](const std::string& key, const std::string& value) {
    s += mod_state_quote(key) + " = " + mod_state_quote(value) + "\n";
  };
  if (!m.source_bindings.empty()) {
    s += "\n[sources]\n";
    for (const auto& [id, path] : m.source_bindings) {
      if (!mod_id_is_valid(id)) {
        *why = "invalid id in the selection: " + mod_state_quote(id);
        return false;
      }
      entry(id, path.string());
    }
  }
  for (const auto& [id, sel] : m.selections) {
    s += "\n[[package]]\n";
    if (!id_line("id", id)) return false;
    if (!sel.version.empty()) s += "version = " + mod_state_quote(sel.version) + "\n";
    const ModPackage* p = mod_catalog_pick(m.catalog, id, sel);
    // Only a package whose single feature is the implicit one is switched by its own flag and
    // values; other features get tables of their own in the next loop.
    if (p != nullptr && p->features.size() == 1 && p->features[0].implicit) {
      s += std::string("enabled = ") + (sel.enabled ? "true" : "false") + "\n";
      if (!sel.values.empty()) {
        // In TOML this header belongs to the latest [[package]], and each key after it falls
        // inside it. The package's own keys must therefore be written first.
        s += "[package.values]\n";
        for (const auto& [key, value] : sel.values) entry(key, value);
      }
    }
  }
  for (const auto& [id, sel] : m.selections) {
    const ModPackage* p = mod_catalog_pick(m.catalog, id, sel);
    for (const auto& [feature_id, f] : sel.features) {
      s += "\n[[feature]]\n";
      if (!id_line("package_id", id) || !id_line("id", feature_id)) return false;
      // A feature without an explicit choice is written with the default of its manifest, or with
      // its stored flag when the package or feature is not found.
      bool enabled = f.enabled;
      if (!f.enabled_explicit && p != nullptr)
        for (const ModFeature& mf : p->features)
          if (mf.id == feature_id) {
            enabled = mf.default_enabled;
            break;
          }
      s += std::string("enabled = ") + (enabled ? "true" : "false") + "\n";
      if (!f.values.empty()) {
        s += "[feature.values]\n";
        for (const auto& [key, value] : f.values) entry(key, value);
      }
      if (!f.resources.empty()) {
        s += "[feature.resources]\n";
        for (const auto& [key, value] : f.resources) {
          if (!mod_id_is_valid(key)) {
            *why = "invalid id in the selection: " + mod_state_quote(key);
            return false;
          }
          entry(key, value);
        }
      }
    }
  }
  // One pass over the finished text covers ids, values and paths alike. A two-byte character
  // advances i by 2; a stray 0xFF gives length 0 and stops the save.
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = toml_utf8_sequence(s, i);
    if (len == 0) {
      *why = "the selection holds text that is not UTF-8";
      return false;
    }
    i += len;
  }
  if (s.size() > k_toml_max_bytes) {
    *why = "the selection is larger than a state file may be";
    return false;
  }
  return true;
}

bool mod_state_save(const ModPackageManager& manager, std::string* error) {
  auto failed = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  // The text is complete and checked before the disk is touched, so a refusal here leaves the
  // existing file as it was.
  std::string text, why;
  if (!state_text(manager, &text, &why)) return failed("cannot save state: " + why);
  std::error_code ec;
  // A directory that already exists is not an error. The return value is false in that case too,
  // which is why ec is tested instead.
  fs::create_directories(manager.root, ec);
  if (ec) return failed("cannot create mods directory: " + ec.message());
  const std::string target = state_path(manager).string();
  const std::string temp = target + ".tmp";
  atomic_file_sweep(target);
  atomic_file f;
  if (!atomic_file_open(&f, target, &why)) return failed("cannot write " + temp + ": " + why);
  atomic_file_write(&f, text.data(), text.size());
  if (!atomic_file_commit(&f, true, &why)) {
    // The start of the reason tells a failed write from a failed publish, so this test depends on
    // the wording used by atomic_file.
    if (why.starts_with("cannot write")) return failed("cannot finish " + temp + ": " + why);
    return failed("cannot publish state: " + why);
  }
  return true;
}

}  // namespace TarnwickV4
