// Texture-pack containment: resolved paths compared component by component.
#include "hdtex/hd_containment.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path hd_canonical_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path c = fs::canonical(folder, ec);
  return ec ? fs::path() : c;
}

// Comparing whole components matters: a string prefix test would put /packs/ab inside /packs/a,
// but here ab and a differ.
bool hd_path_within(const fs::path& inside, const fs::path& folder) {
  auto f = folder.begin();
  auto i = inside.begin();
  for (; f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;  // a trailing separator
    if (i == inside.end() || *i != *f) return false;
  }
  return true;
}

bool hd_resolves_inside(const fs::path& file, const fs::path& canonical_root) {
  if (canonical_root.empty()) return false;
  std::error_code ec;
  // The path must exist to be resolved, so a missing file or a broken link sets ec and is refused.
  const fs::path c = fs::canonical(file, ec);
  return !ec && hd_path_within(c, canonical_root);
}
