// Translation tables: the hash, the hex fields and the table loader.
#include "modrt/xlate_tables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "modrt/xlate_hook.h"
#include "platform/env_switches.h"
#include "platform/file_read.h"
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

// The key that holds the language's text: its own code, else "en"; empty
// when neither is present.
static std::string text_key(const toml::value& t, const std::string& lang, const char* suffix) {
  const std::string own = lang + suffix;
  if (t.contains(own)) return own;
  const std::string en = std::string("en") + suffix;
  return t.contains(en) ? en : std::string();
}

static u32 term_of(const std::string& s) {
  if (s == "ffff" || s == "FFFF") return XLATE_TERM_FFFF;
  if (s == "none") return XLATE_TERM_NONE;
  return XLATE_TERM_NUL;
}

static std::string hex32(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%08llX", static_cast<unsigned long long>(v));
  return b;
}

// What one file contributes, gathered before any of it reaches the tables.
struct file_tables {
  std::vector<std::pair<u64, xlate_entry>> entries;
  std::vector<xlate_glyph_label> glyph_labels;
  std::vector<xlate_vram_patch> vram_patches;
  std::vector<xlate_msg_inplace> msg_inplace;
  std::vector<xlate_msg_sep> msg_seps;
  std::size_t elements = 0;     // elements met in the arrays read
  std::size_t passed_over = 0;  // of them, with text for other languages only
  std::size_t taken() const {
    return entries.size() + glyph_labels.size() + vram_patches.size() + msg_seps.size();
  }
};

// The line of a value in its file, or 0 when the library kept none.
static u32 line_of(const toml::value& v) { return static_cast<u32>(v.location().line()); }

// Why an element is refused, and the line that says it: the line of the
// value at fault when one value is (a key of the wrong type, hex that does
// not decode, a width out of range), else 0 for the element's own line.
struct refusal {
  std::string why;
  u32 line = 0;
  bool refused() const { return !why.empty(); }
};

static refusal at(const toml::value& t, const std::string& key, std::string why) {
  return {std::move(why), t.contains(key) ? line_of(t.at(key)) : 0};
}

// Each element reader takes its element or says why not. An element whose
// text (or replacement pixels) exists in another language only is not an
// error: it is passed over with no refusal and counted as such. A key of
// the wrong type, undecodable hex, a zero or missing address, a size that
// does not fit, are the author's mistakes and are named.

// The source bytes of `src_hex`, or a refusal.
static refusal read_src(const toml::value& t, std::vector<u8>* src) {
  if (!t.contains("src_hex")) return {"it has no src_hex"};
  if (!t.at("src_hex").is_string()) return at(t, "src_hex", "src_hex is not a string");
  *src = xlate_hex_decode(t.at("src_hex").as_string().str);
  if (src->empty()) return at(t, "src_hex", "src_hex is not an even run of hexadecimal digits");
  return {};
}

// The language's text into `*text`; a refusal when its key holds no string.
// An absent key leaves `*text` empty with no refusal.
static refusal read_text(const toml::value& t, const std::string& lang, std::string* text) {
  const std::string key = text_key(t, lang, "");
  if (key.empty()) return {};
  if (!t.at(key).is_string()) return at(t, key, "\"" + key + "\" is not a string");
  *text = t.at(key).as_string().str;
  return {};
}

// A guest address key (low 32 bits of the integer, as written); a refusal
// when it is missing, not an integer or zero.
static refusal read_addr(const toml::value& t, const char* key, u32* addr) {
  if (!t.contains(key)) return {std::string("it has no ") + key};
  if (!t.at(key).is_integer()) return at(t, key, std::string(key) + " is not an integer");
  *addr = static_cast<u32>(t.at(key).as_integer());
  if (*addr == 0) return at(t, key, std::string(key) + " is 0");
  return {};
}

static std::string outside_window(u32 addr, u64 length) {
  return "the " + std::to_string(length) + " bytes at " + hex32(addr) + " do not lie inside guest RAM (" +
         hex32(0) + "-" + hex32(k_xlate_window_bytes - 1) + ")";
}

static refusal read_entry(const toml::value& t, const std::string& lang, file_tables* out) {
  std::vector<u8> src;
  std::string text;
  if (refusal r = read_src(t, &src); r.refused()) return r;
  if (refusal r = read_text(t, lang, &text); r.refused()) return r;
  if (text.empty()) {
    ++out->passed_over;
    return {};
  }
  const u32 term = term_of(str_or(t, "term", "nul"));
  const u32 ram_addr = static_cast<u32>(int_or(t, "ram_addr", 0));
  if (ram_addr != 0) {
    if (src.size() > k_xlate_max_text)
      return at(t, "src_hex",
                "an in-place message (ram_addr) has " + std::to_string(src.size()) + " source bytes, more than " +
                    std::to_string(k_xlate_max_text));
    if (!xlate_span_in_window(ram_addr, src.size())) return at(t, "ram_addr", outside_window(ram_addr, src.size()));
    out->msg_inplace.push_back({ram_addr, src, text, term, false});
  }
  out->entries.push_back({xlate_text_hash(src.data(), src.size()), {std::move(text), term}});
  return {};
}

static refusal read_glyph_label(const toml::value& t, const std::string& lang, file_tables* out) {
  u32 addr = 0;
  std::vector<u8> src;
  std::string text;
  if (refusal r = read_addr(t, "addr", &addr); r.refused()) return r;
  if (refusal r = read_src(t, &src); r.refused()) return r;
  if (refusal r = read_text(t, lang, &text); r.refused()) return r;
  if (!t.contains("width") || !t.at("width").is_integer()) return at(t, "width", "width is missing or not an integer");
  // The width is judged as written, before any narrowing.
  const i64 width = t.at("width").as_integer();
  if (width <= 0 || width > static_cast<i64>(k_xlate_max_text))
    return at(t, "width",
              "width " + std::to_string(width) + " is not 1 to " + std::to_string(k_xlate_max_text) + " bytes");
  if (static_cast<u64>(width) < src.size())
    return at(t, "width",
              "width " + std::to_string(width) + " is less than the " + std::to_string(src.size()) +
                  " bytes of src_hex");
  if (!xlate_span_in_window(addr, static_cast<u64>(width)))
    return at(t, "addr", outside_window(addr, static_cast<u64>(width)));
  if (text.empty()) {
    ++out->passed_over;
    return {};
  }
  out->glyph_labels.push_back({addr, static_cast<u32>(width), std::move(src), std::move(text), false});
  return {};
}

static refusal read_vram_patch(const toml::value& t, const std::string& lang, file_tables* out) {
  if (!t.contains("src_hex")) return {"src_hex is missing or not a string"};
  if (!t.at("src_hex").is_string()) return at(t, "src_hex", "src_hex is missing or not a string");
  // The rectangle is checked at full width before it is narrowed.
  const i64 x = int_or(t, "x", -1), y = int_or(t, "y", -1);
  const i64 w = int_or(t, "w", 0), h = int_or(t, "h", 0);
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > 1024 - w || y > 512 - h)
    return {"the rectangle x " + std::to_string(x) + ", y " + std::to_string(y) + ", w " + std::to_string(w) +
            ", h " + std::to_string(h) + " does not lie inside VRAM (1024 x 512)"};
  const std::size_t n = static_cast<std::size_t>(w * h);
  std::vector<u16> src = xlate_hex_decode_u16(t.at("src_hex").as_string().str);
  if (src.size() != n)
    return at(t, "src_hex",
              "src_hex holds " + std::to_string(src.size()) + " pixels where w * h is " + std::to_string(n));
  const std::string key = text_key(t, lang, "_hex");
  if (key.empty()) {
    ++out->passed_over;
    return {};
  }
  if (!t.at(key).is_string()) return at(t, key, "\"" + key + "\" is not a string");
  std::vector<u16> dst = xlate_hex_decode_u16(t.at(key).as_string().str);
  if (dst.size() != n)
    return at(t, key, key + " holds " + std::to_string(dst.size()) + " pixels where w * h is " + std::to_string(n));
  xlate_vram_patch p;
  p.x = static_cast<i32>(x);
  p.y = static_cast<i32>(y);
  p.w = static_cast<i32>(w);
  p.h = static_cast<i32>(h);
  p.src = std::move(src);
  p.dst = std::move(dst);
  out->vram_patches.push_back(std::move(p));
  return {};
}

static refusal read_msg_sep(const toml::value& t, file_tables* out) {
  u32 addr = 0;
  if (refusal r = read_addr(t, "addr", &addr); r.refused()) return r;
  if (!xlate_span_in_window(addr, 2)) return at(t, "addr", outside_window(addr, 2));
  out->msg_seps.push_back({addr, false});
  return {};
}

// The kind of a TOML value, as a message names it.
static const char* kind_of(const toml::value& v) {
  if (v.is_string()) return "a string";
  if (v.is_integer()) return "an integer";
  if (v.is_floating()) return "a floating-point number";
  if (v.is_boolean()) return "a boolean";
  if (v.is_table()) return "a table";
  return "a date or time";
}

// Reads the arrays of one parsed file. False (with `*bad_key` and `*bad_line`
// set) when an element of an array that is read is not a table. Elements
// refused on their own, and one of the four keys that holds no array, add a
// line each to `*refused`.
static bool read_file(const toml::value& root, const std::string& lang, bool skip, const std::string& file,
                      file_tables* out, std::string* bad_key, u32* bad_line, std::vector<std::string>* refused) {
  if (!root.is_table()) {
    *bad_key = "(root)";
    *bad_line = 0;
    return false;
  }
  static const char* const k_arrays[] = {"entry", "glyph_label", "vram_patch", "msg_sep"};
  for (int a = 0; a < (skip ? 1 : 4); ++a) {
    const std::string key = k_arrays[a];
    if (!root.contains(key)) continue;
    const toml::value& array = root.at(key);
    if (!array.is_array()) {
      refused->push_back("tarnwick: translation file " + file + " line " + std::to_string(line_of(array)) + ": " +
                         key + " skipped: it is " + kind_of(array) + ", not an array of [[" + key + "]] tables");
      continue;
    }
    for (const toml::value& e : array.as_array()) {
      if (!e.is_table()) {
        *bad_key = key;
        *bad_line = line_of(e);
        return false;
      }
      ++out->elements;
      refusal r;
      switch (a) {
        case 0: r = read_entry(e, lang, out); break;
        case 1: r = read_glyph_label(e, lang, out); break;
        case 2: r = read_vram_patch(e, lang, out); break;
        default: r = read_msg_sep(e, out); break;
      }
      if (r.refused())
        refused->push_back("tarnwick: translation file " + file + " line " +
                           std::to_string(r.line != 0 ? r.line : line_of(e)) + ": " + key + " skipped: " + r.why);
    }
  }
  return true;
}

// The line that says a whole file was not taken.
static std::string file_skipped(const std::string& file, u32 line, const std::string& why) {
  return "tarnwick: translation file " + file + (line != 0 ? " line " + std::to_string(line) : std::string()) +
         ": file skipped: " + why;
}

// A byte count as "64 MiB", or in bytes when it is no whole MiB.
static std::string mib_text(u64 bytes) {
  return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// Why a file that parsed gave nothing to the tables.
static std::string nothing_taken(const file_tables& ft, const std::string& lang, bool skip) {
  if (ft.elements == 0)
    return skip ? "it holds no [[entry]] element (with lang=" + lang + " only entries are read)"
                : "it holds no [[entry]], [[glyph_label]], [[vram_patch]] or [[msg_sep]] element";
  const std::string n = std::to_string(ft.elements) + (ft.elements == 1 ? " element" : " elements");
  if (ft.passed_over == ft.elements)
    return "none of its " + n + " has a text for lang=" + lang + (lang == "en" ? "" : " or en");
  return "none of its " + n + " is usable";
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

  // The folder is bounded as a whole, not only file by file: past the files,
  // bytes or elements it may hold, the first file that would pass a bound is
  // named, and neither it nor any file after it is read.
  std::size_t files_met = 0, elements_taken = 0;
  u64 bytes_read = 0;
  auto stop_at = [&](const std::string& file, const std::string& why) {
    sum.skipped.push_back("tarnwick: translation file " + file + ": not loaded, nor any file after it: " + why);
    std::fprintf(stderr, "%s\n", sum.skipped.back().c_str());
  };
  auto skip_file = [&](const std::string& line) {
    sum.skipped.push_back(line);
    std::fprintf(stderr, "%s\n", sum.skipped.back().c_str());
  };
  std::error_code ec;
  std::filesystem::directory_iterator it(st.xlate_dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::directory_entry& de = *it;
    std::error_code kind_ec;
    if (!de.is_regular_file(kind_ec) || de.path().extension() != ".toml") continue;
    const std::string file = de.path().string();
    if (++files_met > st.bounds.files) {
      stop_at(file, "the folder holds more than " + std::to_string(st.bounds.files) + " translation files");
      break;
    }
    // Opened without blocking (a FIFO put in its place is refused, not
    // waited on), checked on its descriptor, and read through it.
    struct stat fst {};
    file_read_status why = file_read_status::ok;
    const int fd = file_open_regular(de.path(), file_links::follow, UINT64_MAX, &fst, &why);
    if (fd < 0) {
      skip_file(file_skipped(file, 0, file_read_reason(why, 0)));
      continue;
    }
    struct fd_closer {
      int fd;
      ~fd_closer() { ::close(fd); }
    } closer{fd};
    const u64 size = static_cast<u64>(fst.st_size);
    if (size > k_toml_max_bytes) {
      skip_file(file_skipped(file, 0, "not valid TOML: larger than " + std::to_string(k_toml_max_bytes) + " bytes"));
      continue;
    }
    if (size > st.bounds.bytes - bytes_read) {
      stop_at(file, "with it the folder's translation files would hold more than " +
                        mib_text(st.bounds.bytes) + " (" + std::to_string(bytes_read + size) + " bytes)");
      break;
    }
    std::string text;
    why = file_read_all(fd, fst, &text);
    if (why != file_read_status::ok) {
      skip_file(file_skipped(file, 0, file_read_reason(why, 0)));
      continue;
    }
    bytes_read += size;
    toml::value root;
    try {
      root = toml_parse_text(text, file);
    } catch (const toml_syntax_fault& e) {
      skip_file(file_skipped(file, static_cast<u32>(e.line), "not valid TOML: " + e.brief));
      continue;
    } catch (const std::exception& e) {
      skip_file(file_skipped(file, 0, e.what()));
      continue;
    }
    file_tables ft;
    std::string bad_key;
    u32 bad_line = 0;
    std::vector<std::string> refused;
    if (!read_file(root, st.xlate_lang, skip, file, &ft, &bad_key, &bad_line, &refused)) {
      skip_file(file_skipped(file, bad_line, "an element of \"" + bad_key + "\" is not a table"));
      continue;
    }
    if (ft.taken() > st.bounds.elements - elements_taken) {
      stop_at(file, "with it the folder's translation files would hold more than " +
                        std::to_string(st.bounds.elements) + " elements");
      break;
    }
    for (std::size_t i = 0; i < refused.size() && i < k_xlate_refusals_shown; ++i) {
      std::fprintf(stderr, "%s\n", refused[i].c_str());
      sum.refused.push_back(std::move(refused[i]));
    }
    if (refused.size() > k_xlate_refusals_shown)
      std::fprintf(stderr, "tarnwick: translation file %s: %zu more elements skipped\n", file.c_str(),
                   refused.size() - k_xlate_refusals_shown);
    // A file that gives nothing is not counted as loaded, and says why.
    if (ft.taken() == 0) {
      skip_file(file_skipped(file, 0, nothing_taken(ft, st.xlate_lang, skip)));
      continue;
    }
    elements_taken += ft.taken();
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
  const char* v = env_switch_value(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

void xlate_tables_init(xlate_state& st, const std::string& base_dir, const std::string& language) {
  if (const char* lang = env_nonempty("PSX_LANG")) {
    st.xlate_lang = lang;
  } else if (!language.empty()) {
    st.xlate_lang = language;
  }
  if (!base_dir.empty()) st.xlate_dir = (std::filesystem::path(base_dir) / "translations").string();
  if (const char* cap = env_switch_value("PSX_XLATE_CAPTURE")) {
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
