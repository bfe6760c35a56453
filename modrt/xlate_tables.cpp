// Translation tables: the hash, the hex fields and the table loader.
#include "modrt/xlate_tables.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "modrt/xlate_hook.h"
#include "platform/toml_read.h"

xlate_state& xlate_state_global() {
  static xlate_state* s = new xlate_state();  // lives to the process end
  return *s;
}

u64 xlate_text_hash(const u8* bytes, std::size_t length) {
  u64 h = 0x14650FB0739D0383ull;
  for (std::size_t i = 0; i < length; ++i) {
    h ^= bytes[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<u8> xlate_hex_decode(std::string_view text) {
  std::vector<u8> out;
  if (text.size() < 2) return out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<u8>(hi << 4 | lo));
  }
  return out;
}

std::vector<u16> xlate_hex_decode_u16(std::string_view text) {
  const std::vector<u8> b = xlate_hex_decode(text);
  std::vector<u16> out;
  if (b.empty() || b.size() % 2 != 0) return out;
  out.reserve(b.size() / 2);
  for (std::size_t i = 0; i < b.size(); i += 2) out.push_back(static_cast<u16>(b[i] | b[i + 1] << 8));
  return out;
}

// Key readers: a missing key, or one of another type, gives the default.
static std::string str_or(const toml::value& t, const std::string& key, const char* fallback) {
  if (!t.contains(key)) return fallback;
  const toml::value& v = t.at(key);
  return v.is_string() ? v.as_string().str : std::string();
}

static i64 int_or(const toml::value& t, const std::string& key, i64 fallback) {
  if (!t.contains(key)) return fallback;
  const toml::value& v = t.at(key);
  return v.is_integer() ? static_cast<i64>(v.as_integer()) : fallback;
}

// The language's text, else the "en" text; empty when neither holds one.
static std::string text_of(const toml::value& t, const std::string& lang, const char* suffix) {
  const std::string own = lang + suffix;
  if (t.contains(own)) return str_or(t, own, "");
  return str_or(t, std::string("en") + suffix, "");
}

static u32 term_of(const std::string& s) {
  if (s == "ffff" || s == "FFFF") return XLATE_TERM_FFFF;
  if (s == "none") return XLATE_TERM_NONE;
  return XLATE_TERM_NUL;
}

// What one file contributes, gathered before any of it reaches the tables.
struct file_tables {
  std::vector<std::pair<u64, xlate_entry>> entries;
  std::vector<xlate_glyph_label> glyph_labels;
  std::vector<xlate_vram_patch> vram_patches;
  std::vector<xlate_msg_inplace> msg_inplace;
  std::vector<xlate_msg_sep> msg_seps;
};

static void read_entry(const toml::value& t, const std::string& lang, file_tables* out) {
  std::vector<u8> src = xlate_hex_decode(str_or(t, "src_hex", ""));
  std::string text = text_of(t, lang, "");
  if (src.empty() || text.empty()) return;
  const u32 term = term_of(str_or(t, "term", "nul"));
  const u32 ram_addr = static_cast<u32>(int_or(t, "ram_addr", 0));
  if (ram_addr != 0) out->msg_inplace.push_back({ram_addr, src, text, term, false});
  out->entries.push_back({xlate_text_hash(src.data(), src.size()), {std::move(text), term}});
}

static void read_glyph_label(const toml::value& t, const std::string& lang, file_tables* out) {
  if (!t.contains("addr") || !t.contains("src_hex")) return;
  std::vector<u8> src = xlate_hex_decode(str_or(t, "src_hex", ""));
  std::string text = text_of(t, lang, "");
  const u32 addr = static_cast<u32>(int_or(t, "addr", 0));
  const u32 width = static_cast<u32>(int_or(t, "width", 0));
  if (src.empty() || text.empty() || addr == 0 || width == 0 || width < src.size()) return;
  out->glyph_labels.push_back({addr, width, std::move(src), std::move(text), false});
}

static void read_vram_patch(const toml::value& t, const std::string& lang, file_tables* out) {
  if (!t.contains("src_hex")) return;
  // The rectangle is checked at full width before it is narrowed.
  const i64 x = int_or(t, "x", -1), y = int_or(t, "y", -1);
  const i64 w = int_or(t, "w", 0), h = int_or(t, "h", 0);
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > 1024 - w || y > 512 - h) return;
  std::vector<u16> src = xlate_hex_decode_u16(str_or(t, "src_hex", ""));
  std::vector<u16> dst = xlate_hex_decode_u16(text_of(t, lang, "_hex"));
  const std::size_t n = static_cast<std::size_t>(w * h);
  if (src.size() != n || dst.size() != n) return;
  xlate_vram_patch p;
  p.x = static_cast<i32>(x);
  p.y = static_cast<i32>(y);
  p.w = static_cast<i32>(w);
  p.h = static_cast<i32>(h);
  p.src = std::move(src);
  p.dst = std::move(dst);
  out->vram_patches.push_back(std::move(p));
}

static void read_msg_sep(const toml::value& t, file_tables* out) {
  const u32 addr = static_cast<u32>(int_or(t, "addr", 0));
  if (addr != 0) out->msg_seps.push_back({addr, false});
}

// Reads the arrays of one parsed file. False (with `*bad_key` set) when an
// element of an array that is read is not a table.
static bool read_file(const toml::value& root, const std::string& lang, bool skip, file_tables* out,
                      std::string* bad_key) {
  if (!root.is_table()) {
    *bad_key = "(root)";
    return false;
  }
  static const char* const k_arrays[] = {"entry", "glyph_label", "vram_patch", "msg_sep"};
  for (int a = 0; a < (skip ? 1 : 4); ++a) {
    const std::string key = k_arrays[a];
    if (!root.contains(key) || !root.at(key).is_array()) continue;
    for (const toml::value& e : root.at(key).as_array()) {
      if (!e.is_table()) {
        *bad_key = key;
        return false;
      }
      switch (a) {
        case 0: read_entry(e, lang, out); break;
        case 1: read_glyph_label(e, lang, out); break;
        case 2: read_vram_patch(e, lang, out); break;
        default: read_msg_sep(e, out); break;
      }
    }
  }
  return true;
}

xlate_load_summary xlate_load_tables(xlate_state& st) {
  xlate_load_summary sum;
  st.entries.clear();
  st.glyph_labels.clear();
  st.vram_patches.clear();
  st.msg_inplace.clear();
  st.msg_seps.clear();
  st.glyph_pending = 0;
  st.inplace_pending = 0;
  st.sep_pending = 0;
  st.vram_patch_count = 0;
  for (auto& kv : st.captures) kv.second.translated = false;
  if (st.xlate_dir.empty()) {
    st.xlate_apply = false;
    xlate_hook_refresh_live();
    return sum;
  }
  sum.ran = true;
  const bool skip = st.xlate_lang.empty() || st.xlate_lang == "jp" || st.xlate_lang == "off";

  std::error_code ec;
  std::filesystem::directory_iterator it(st.xlate_dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::directory_entry& de = *it;
    std::error_code kind_ec;
    if (!de.is_regular_file(kind_ec) || de.path().extension() != ".toml") continue;
    toml::value root;
    try {
      root = toml_parse_file(de.path());
    } catch (const std::exception&) {
      continue;  // not TOML: skipped without a word
    }
    file_tables ft;
    std::string bad_key;
    if (!read_file(root, st.xlate_lang, skip, &ft, &bad_key)) {
      sum.skipped.push_back("tarnwick: translation file " + de.path().string() + " skipped: an element of \"" +
                            bad_key + "\" is not a table");
      std::fprintf(stderr, "%s\n", sum.skipped.back().c_str());
      continue;
    }
    ++sum.files;
    sum.entries += ft.entries.size();
    for (auto& e : ft.entries) st.entries[e.first] = std::move(e.second);
    for (auto& m : ft.msg_inplace) st.msg_inplace.push_back(std::move(m));
    sum.glyph_labels += ft.glyph_labels.size();
    for (auto& g : ft.glyph_labels) st.glyph_labels.push_back(std::move(g));
    sum.vram_patches += ft.vram_patches.size();
    for (auto& p : ft.vram_patches) st.vram_patches.push_back(std::move(p));
    for (auto& s : ft.msg_seps) st.msg_seps.push_back(s);
  }
  sum.msg_inplace = st.msg_inplace.size();

  st.glyph_pending = static_cast<i32>(st.glyph_labels.size());
  st.vram_patch_count = static_cast<i32>(st.vram_patches.size());
  st.inplace_pending = static_cast<i32>(st.msg_inplace.size());
  st.sep_pending = static_cast<i32>(st.msg_seps.size());
  st.xlate_apply = !skip && (!st.entries.empty() || !st.glyph_labels.empty() || !st.vram_patches.empty() ||
                             !st.msg_inplace.empty() || !st.msg_seps.empty());
  for (auto& kv : st.captures) kv.second.translated = st.entries.count(kv.first) != 0;
  std::fprintf(stderr,
               "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in "
               "%s (lang=%s apply=%s)\n",
               sum.entries, sum.glyph_labels, sum.vram_patches, sum.msg_inplace, sum.files, st.xlate_dir.c_str(),
               st.xlate_lang.c_str(), st.xlate_apply ? "on" : "off");
  xlate_hook_refresh_live();
  return sum;
}

static const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

void xlate_tables_init(xlate_state& st, const std::string& base_dir, const std::string& language) {
  if (const char* lang = env_nonempty("PSX_LANG")) {
    st.xlate_lang = lang;
  } else if (!language.empty()) {
    st.xlate_lang = language;
  }
  if (!base_dir.empty()) st.xlate_dir = (std::filesystem::path(base_dir) / "translations").string();
  if (const char* cap = std::getenv("PSX_XLATE_CAPTURE")) {
    if (cap[0] == '0') st.xlate_capture = false;
    if (cap[0] == '1') st.xlate_capture = true;
  }
  std::lock_guard<std::mutex> hold(st.xlate_lock);
  xlate_load_tables(st);
}

void xlate_tables_set_language(xlate_state& st, const std::string& language) {
  const char* env = env_nonempty("PSX_LANG");
  const std::string next = env != nullptr ? std::string(env) : language;
  std::lock_guard<std::mutex> hold(st.xlate_lock);
  if (next == st.xlate_lang) return;
  st.xlate_lang = next;
  xlate_load_tables(st);
}
