// Arbitrary bytes as "state.toml": the loader never throws and keeps nothing
// of a file it refuses; a selection it took is saved and must load back the
// same (package flags and values aside, which are written only for packages
// in the catalog, empty here).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mods/mod_state.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace TarnwickV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path root = std::filesystem::path(tw_fuzz::scratch_folder()) / "mods";
  std::filesystem::create_directories(root);
  tw_fuzz::write_input("mods/state.toml", data, size);
  ModPackageManager m(root);
  std::string error;
  if (!mod_state_load(m, &error)) {
    if (!m.selections.empty() || !m.source_bindings.empty() || error.empty()) abort();
    return 0;
  }
  if (!mod_state_save(m, &error)) {
    // Only texts the file format cannot carry may stop the save.
    if (error.rfind("cannot save state: ", 0) != 0) abort();
    return 0;
  }
  ModPackageManager back(root);
  if (!mod_state_load(back, &error)) abort();
  if (back.source_bindings != m.source_bindings || back.selections.size() != m.selections.size()) abort();
  for (const auto& [id, s] : m.selections) {
    const auto it = back.selections.find(id);
    if (it == back.selections.end() || it->second.version != s.version || it->second.features != s.features) abort();
  }
  return 0;
}
