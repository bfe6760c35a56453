// Arbitrary bytes as a package archive: the directory reader and the entry
// reader never crash or read outside the archive, and what they accept
// keeps their promises (safe names, the size limit, a root manifest, each
// entry's bytes exactly as long as declared).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mods/mod_text.h"
#include "mods/mod_zip.h"

using namespace TarnwickV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::uint8_t> archive(data, data + size);
  std::vector<ZipEntry> entries;
  std::string error;
  if (!mod_zip_read_directory(archive, &entries, &error)) {
    if (error.empty() || !entries.empty()) abort();
    return 0;
  }
  std::uint64_t total = 0;
  bool manifest = false;
  for (const ZipEntry& e : entries) {
    const std::string tested = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    if (!mod_path_is_safe(tested) || e.name.find('\\') != std::string::npos) abort();
    for (char c : e.name)
      if (static_cast<unsigned char>(c) < 0x20) abort();
    total += e.uncompressed_size;
    manifest = manifest || (!e.is_directory && e.name == "manifest.toml");
  }
  if (total > k_mod_zip_max_expanded || !manifest || entries.size() > k_mod_zip_max_entries) abort();
  for (const ZipEntry& e : entries) {
    // Any declared size is tried: memory follows the data, not the claim,
    // so a large claim costs no more than the bytes the entry holds.
    if (e.is_directory) continue;
    std::vector<std::uint8_t> out;
    if (mod_zip_entry_data(archive, e, &out, &error)) {
      if (out.size() != e.uncompressed_size) abort();
    } else if (error.empty()) {
      abort();
    }
  }
  return 0;
}
