// Arbitrary bytes as a translation file, loaded through the table loader
// (and so through the checked TOML reader): every outcome must be tables, a
// skipped file or nothing, never a crash, an exception out of the load or a
// sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "modrt/xlate_tables.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string d = tw_fuzz::scratch_folder() + "/translations";
    std::filesystem::create_directories(d);
    return d;
  }();
  const std::string path = dir + "/fuzz.toml";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  // "de" reads all four arrays; "jp" only the entries.
  for (const char* lang : {"de", "jp"}) {
    xlate_state st;
    st.xlate_dir = dir;
    st.xlate_lang = lang;
    std::lock_guard<std::mutex> hold(st.xlate_lock);
    const xlate_load_summary s = xlate_load_tables(st);
    if (s.files + s.skipped.size() > 1) abort();
    if (st.vram_patches.size() != s.vram_patches) abort();
    for (const xlate_vram_patch& p : st.vram_patches)
      if (p.x < 0 || p.y < 0 || p.x + p.w > 1024 || p.y + p.h > 512 ||
          p.src.size() != static_cast<size_t>(p.w) * static_cast<size_t>(p.h) || p.dst.size() != p.src.size())
        abort();
  }
  return 0;
}
