// Arbitrary bytes as a translation file, loaded through the table loader
// (and so through the checked TOML reader): every outcome must be tables, a
// skipped file or nothing, never a crash, an exception out of the load or a
// sanitizer report. What was taken then goes through the text hook and the
// three fixed-address passes over guest RAM laid out with every entry's
// source, so the spans the loader let through are the ones the hook writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/bus.h"
#include "modrt/xlate_hook.h"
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
    for (const xlate_glyph_label& g : st.glyph_labels)
      if (g.width > k_xlate_max_text || !xlate_span_in_window(g.addr, g.width) || g.src.size() > g.width) abort();
    for (const xlate_msg_inplace& m : st.msg_inplace)
      if (m.src.size() > k_xlate_max_text || !xlate_span_in_window(m.addr, m.src.size())) abort();

    // Guest RAM holding each label's and message's source where it expects
    // it, and one entry's source as a string the hook is handed.
    u8* ram = bus_ram_base();
    if (ram == nullptr) abort();
    std::memset(ram, 0, bus_ram_mask + 1);
    for (const xlate_glyph_label& g : st.glyph_labels)
      for (size_t i = 0; i < g.src.size(); ++i) xlate_guest_write8(g.addr + static_cast<u32>(i), g.src[i]);
    for (const xlate_msg_inplace& m : st.msg_inplace)
      for (size_t i = 0; i < m.src.size(); ++i) xlate_guest_write8(m.addr + static_cast<u32>(i), m.src[i]);
    xlate_glyph_label_pass(st);
    xlate_msg_inplace_pass(st);
    xlate_msg_sep_pass(st);
    if (!st.msg_inplace.empty()) {
      const xlate_msg_inplace& m = st.msg_inplace.front();
      u32 args[4] = {m.addr, 0, 0, 0};
      st.xlate_lock.unlock();
      xlate_hook_args(st, args, 0x801FFF00u, 0x80012344u, 0x80013000u);
      st.xlate_lock.lock();
    }
  }
  return 0;
}
