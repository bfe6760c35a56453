// Arbitrary bytes as a pack's config.yaml: the reader never fails, keeps the
// cache limits within their caps, keeps at most a bounded warning text, and
// every alias it accepts names a file that resolves inside the pack (the
// pack holds a link that leads out of it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hdtex/hd_yaml_pack.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = [] {
    const fs::path dir = fs::path(tw_fuzz::scratch_folder()) / "pack";
    fs::create_directories(dir / "replacements/sub");
    tw_fuzz::write_tiny_png("pack/replacements/in.png");
    tw_fuzz::write_tiny_png("pack/replacements/sub/b.png");
    tw_fuzz::write_tiny_png("outside.png");
    std::error_code ec;
    fs::create_symlink(fs::path(tw_fuzz::scratch_folder()), dir / "replacements/up", ec);
    return fs::canonical(dir);
  }();
  config_yaml_pack pack;
  config_yaml_pack_init(&pack);
  pack.root = root.string();
  pack.replacements_dir = (root / "replacements").string();
  config_yaml_read(&pack, std::string(reinterpret_cast<const char*>(data), size));

  const config_yaml_options& o = pack.options;
  if (o.max_hash_cache_entries > 4096 || o.max_hash_cache_vram_bytes > (64u << 20) ||
      o.max_replacement_cache_vram_bytes > (64u << 20))
    abort();
  if (pack.warnings.size() > HD_YAML_WARNINGS_KEPT + 2 + 4200) abort();
  if (pack.warning_count == 0 && !pack.warnings.empty()) abort();
  for (const config_yaml_entry& e : pack.entries) {
    std::error_code ec;
    const fs::path c = fs::canonical(e.path, ec);
    if (ec) abort();
    const std::string cs = c.string(), rs = root.string() + "/";
    if (cs.compare(0, rs.size(), rs) != 0) abort();
    if (pack.name_map.at(hd_texture_name_key(&e.name)) != static_cast<u32>(&e - pack.entries.data())) abort();
  }
  return 0;
}
