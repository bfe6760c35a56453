// Arbitrary bytes as a pack's Hashes.ini: the reader keeps only HI-LO keys
// with non-empty, trimmed values, and loading a pack over the same file
// counts exactly the keys the reader kept. Also feeds the same bytes as a
// file name to the replacement-name reader, which writes back its own
// canonical text when it accepts one.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "hdtex/hd_names.h"
#include "hdtex/hd_pack.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unordered_map<u64, std::string> values;
  hd_hashes_ini_parse(reinterpret_cast<const char*>(data), size, &values);
  for (const auto& kv : values) {
    const std::string& v = kv.second;
    if (v.empty() || std::isspace(static_cast<unsigned char>(v.front())) ||
        std::isspace(static_cast<unsigned char>(v.back())) || v.find('\n') != std::string::npos)
      abort();
  }

  static const std::string root = [] {
    const std::string dir = tw_fuzz::scratch_folder() + "/pack";
    std::filesystem::create_directories(dir);
    tw_fuzz::write_tiny_png("pack/1-2.png");
    return dir;
  }();
  tw_fuzz::write_input("pack/Hashes.ini", data, size);
  hashes_ini_pack* pack = nullptr;
  char error[256];
  if (!hashes_ini_pack_load(root.c_str(), &pack, error, sizeof error)) abort();
  if (pack->ini_entries != values.size()) abort();
  hashes_ini_found found;
  if (hashes_ini_pack_find(pack, 1, 2, &found) != 1) abort();
  const auto v = values.find(0x0000000100000002ull);
  if (found.ini_value != (v == values.end() ? std::string() : v->second)) abort();
  hashes_ini_pack_free(pack);

  const std::string name(reinterpret_cast<const char*>(data), size);
  hd_texture_name parsed;
  if (name.find('\0') == std::string::npos && hd_dump_name_parse(name.c_str(), &parsed)) {
    const std::string key = hd_texture_name_key(&parsed);
    hd_texture_name again;
    if (key.empty() || !hd_dump_name_parse(key.c_str(), &again)) abort();
    if (hd_texture_name_key(&again) != key) abort();
  }
  return 0;
}
