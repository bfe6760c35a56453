/*
 * Opens a folder of numerically named PNGs as a texture pack and answers lookups by texture and
 * palette CRC. hashes_ini_pack_load creates the object and passes it to load, which settles the
 * root, picks the layout, reads Hashes.ini into a temporary map and then joins that map to the
 * images found on disk, so an ini key without an image never becomes an entry. Later lookups only
 * read what load stored, while the summary also takes the loader's lock to include images found
 * broken since.
 */
#include "hdtex/hd_pack.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "hdtex/hd_containment.h"
#include "platform/file_read.h"

namespace fs = std::filesystem;

hashes_ini_pack::hashes_ini_pack() {
  entries.max_load_factor(1.0f);
  hd_store_init(&store);
}

// The body runs before any member is destroyed, so the loader is stopped while the entries and the
// store still exist.
hashes_ini_pack::~hashes_ini_pack() { hd_loader_stop(&loader); }

void hashes_ini_pack_free(hashes_ini_pack* pack) { delete pack; }

static int hex_digits(std::string_view s, u32* out) {
  // Eight digits fill a u32 exactly, so the cap keeps the shift below from dropping high bits.
  // Leading zeros do not matter: "0012" and "12" both give 0x12. *out is written only on success.
  if (s.empty() || s.size() > 8) return 0;
  u32 v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return 0;
    v = (v << 4) | static_cast<u32>(d);
  }
  *out = v;
  return 1;
}

int hd_png_key_parse(const char* text, u32* hi, u32* lo) {
  if (text == nullptr || hi == nullptr || lo == nullptr) return 0;
  const std::string_view s(text);
  const std::size_t dash = s.find('-');
  if (dash == std::string_view::npos || s.find('-', dash + 1) != std::string_view::npos) return 0;
  // *hi is already written when the low half then fails, so both values count only when 1 is
  // returned. "0000ABCD-12" gives 0xABCD and 0x12.
  if (!hex_digits(s.substr(0, dash), hi)) return 0;
  return hex_digits(s.substr(dash + 1), lo);
}

int hd_numeric_png_key(const char* path, u32* hi, u32* lo) {
  if (path == nullptr) return 0;
  const fs::path p(path);
  std::string ext = p.extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative char values,
  // which bytes above 127 can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".png") return 0;
  return hd_png_key_parse(p.stem().string().c_str(), hi, lo);
}

std::string hd_text_trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

bool hd_hashes_ini_parse(const char* text, std::size_t size, std::unordered_map<u64, std::string>* out,
                         std::size_t max_keys) {
  if (text == nullptr || out == nullptr) return true;
  std::size_t pos = 0;
  while (pos < size) {
    // The search is bounded by size, so the text needs no terminator. A last line without a
    // newline ends at size, and pos then becomes size + 1, which ends the loop.
    const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
    const std::size_t end = nl != nullptr ? static_cast<std::size_t>(nl - text) : size;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = hd_text_trim(line);
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    // The split is at the first '=', so a value may itself contain more of them.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = hd_text_trim(line.substr(0, eq));
    std::string value = hd_text_trim(line.substr(eq + 1));
    u32 hi, lo;
    // The key is parsed as a C string, which would end at an embedded NUL and accept whatever
    // followed it; such a key is skipped instead.
    if (key.find('\0') != std::string::npos || !hd_png_key_parse(key.c_str(), &hi, &lo)) continue;
    if (value.empty()) continue;
    (*out)[u64{hi} << 32 | lo] = std::move(value);
    // Tested after the insertion, so on false the map holds max_keys + 1 entries. A repeated key
    // does not grow the map and cannot trigger this.
    if (out->size() > max_keys) return false;
  }
  return true;
}

u32 hd_pack_digest_of(std::vector<u64> keys) {
  // The keys come from an unordered map; sorting makes the digest independent of its iteration
  // order.
  std::sort(keys.begin(), keys.end());
  u32 h = 0x811C9DC5u;
  for (u64 k : keys)
    for (int i = 0; i < 8; ++i) {
      h ^= static_cast<u8>(k >> (8 * i));
      h *= 0x01000193u;
    }
  // 0 is what hd_store_pack_digest returns for no pack, so a real digest must not take that value.
  return h == 0 ? 1 : h;
}

static bool is_regular(const fs::path& p) {
  std::error_code ec;
  // With an error_code a missing or unreadable path simply gives false instead of throwing.
  return fs::is_regular_file(p, ec);
}

static bool numeric_png(const fs::directory_entry& e, u32* hi, u32* lo) {
  std::error_code ec;
  if (!e.is_regular_file(ec)) return false;
  return hd_numeric_png_key(e.path().string().c_str(), hi, lo) != 0;
}

static std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One warning of the open: kept (joined by "; ", and as its own line) while
// the kept text is at most HD_PACK_WARNINGS_KEPT long.
static void warn(hashes_ini_pack* pack, const std::string& text) {
  ++pack->warning_count;
  // Tested before the text is added, so the kept text may pass the limit by one whole warning.
  // Those after it raise only warning_count, from which the summary derives unshown_warnings.
  if (pack->warnings.size() > HD_PACK_WARNINGS_KEPT) return;
  pack->warnings += (pack->warnings.empty() ? "" : "; ") + text;
  pack->warning_lines.push_back(text);
}

// Loads into *pack; nullptr on success, else the message.
static const char* load(const char* root, hashes_ini_pack* pack) {
  std::string root_text = root != nullptr ? root : "";
  if (root_text.empty()) {
    const char* env = std::getenv("TARNWICK_HD_TEXTURE_ROOT");
    if (env == nullptr || *env == 0) return "HD asset root is unset (TARNWICK_HD_TEXTURE_ROOT)";
    root_text = env;
  }
  std::error_code ec;
  fs::path r = fs::absolute(fs::path(root_text), ec);
  if (ec) return "HD asset root is not a directory";
  r = r.lexically_normal();
  // A trailing slash leaves an empty last component: "/packs/a/" becomes "/packs/a", so
  // parent_path further down names the real parent. A bare "/" has no relative path and stays as
  // it is.
  if (!r.has_filename() && r.has_relative_path()) r = r.parent_path();
  if (!fs::is_directory(r, ec)) return "HD asset root is not a directory";

  bool flat = false;
  {
    fs::directory_iterator it(r, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      u32 hi, lo;
      if (numeric_png(*it, &hi, &lo)) {
        flat = true;
        break;
      }
    }
  }
  fs::path image_dir, ini;
  if (flat) {
    image_dir = r;
    ini = is_regular(r / "Hashes.ini") ? r / "Hashes.ini" : r.parent_path() / "Hashes.ini";
  } else {
    if (!is_regular(r / "Hashes.ini")) return "no numeric PNGs or Hashes.ini + replacement directory found";
    std::vector<fs::path> found;
    ec.clear();
    fs::directory_iterator it(r, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // A separate error code, because the loop ends when ec is set: one entry that cannot be
      // examined is skipped without ending the scan.
      std::error_code dec;
      if (!it->is_directory(dec)) continue;
      const std::string name = lower(it->path().filename().string());
      const std::string tail = "-texture-replacements";
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        found.push_back(it->path());
    }
    if (found.size() != 1) return "pack root must contain exactly one *-texture-replacements directory";
    image_dir = found[0];
    ini = r / "Hashes.ini";
  }
  pack->root_path = r.string();
  pack->image_dir = image_dir.lexically_normal().string();

  std::unordered_map<u64, std::string> values;
  {
    // Read through a bounded reader: a file past the cap is refused before
    // it is read, and a FIFO put in its place is refused, not waited on. A
    // missing or unreadable ini is an empty one, without a word.
    std::string text;
    const file_read_status got = file_read_capped(ini, file_links::follow, HD_HASHES_INI_LIMIT, &text);
    if (got == file_read_status::ok) {
      if (!hd_hashes_ini_parse(text.data(), text.size(), &values, HD_HASHES_INI_KEYS)) {
        // The parser stops midway and leaves the keys read so far; they are dropped so that no
        // half-read ini is applied.
        values.clear();
        warn(pack, "Hashes.ini holds more than " + std::to_string(HD_HASHES_INI_KEYS) +
                       " keys and is not read: " + ini.lexically_normal().string());
      }
    } else if (got == file_read_status::too_large) {
      warn(pack, "Hashes.ini is larger than 64 MiB and is not read: " + ini.lexically_normal().string());
    } else if (got != file_read_status::cannot_open) {
      warn(pack, "Hashes.ini is not read (" + file_read_reason(got, HD_HASHES_INI_LIMIT) +
                     "): " + ini.lexically_normal().string());
    }
  }
  pack->ini_entries = values.size();

  std::vector<fs::path> images;
  ec.clear();
  fs::directory_iterator it(image_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    u32 hi, lo;
    if (numeric_png(*it, &hi, &lo)) images.push_back(it->path());
  }
  // A listing that breaks off refuses the whole pack rather than opening it with only some of its
  // images.
  if (ec) return "failed to scan replacement directory";
  if (images.empty()) return "replacement directory has no numeric PNGs";
  // Directory order is unspecified. Sorting makes the order of the warnings repeatable, and also
  // which of several files with one key supplies the entry's image_path.
  std::sort(images.begin(), images.end());
  // A link may lead out of the pack: such a file is ignored with a warning
  // naming it. No image is opened here; one that is empty, cut or not an
  // image at all is found by the loader when it is first decoded.
  const fs::path contained = hd_canonical_folder(r);
  for (const fs::path& p : images) {
    if (!hd_resolves_inside(p, contained)) {
      ++pack->images_ignored;
      warn(pack, "replacement file outside the texture pack: " + p.lexically_normal().string());
      continue;
    }
    ++pack->images_accepted;
    u32 hi = 0, lo = 0;
    hd_numeric_png_key(p.string().c_str(), &hi, &lo);
    const u64 key = u64{hi} << 32 | lo;
    const auto found = pack->entries.find(key);
    if (found != pack->entries.end()) {
      // The key is counted only at its first clash. Three files with one key give images_accepted
      // 3, ambiguous_keys 1 and a single entry, which the summary leaves out of replacements.
      if (!found->second.ambiguous) ++pack->ambiguous_keys;
      found->second.ambiguous = 1;
      continue;
    }
    hashes_ini_entry e;
    e.texture_crc = hi;
    e.palette_crc = lo;
    e.image_path = p.lexically_normal().string();
    const auto v = values.find(key);
    if (v != values.end()) e.ini_value = v->second;
    pack->entries.emplace(key, std::move(e));
    pack->upload_crcs.insert(hi);
  }
  std::vector<u64> keys;
  keys.reserve(pack->entries.size());
  for (const auto& kv : pack->entries) keys.push_back(kv.first);
  // The digest covers the keys alone, ambiguous ones included. Changing an image's content or an
  // ini value under the same key leaves it unchanged.
  pack->pack_digest = hd_pack_digest_of(std::move(keys));
  return nullptr;
}

static int fail(char* error, std::size_t capacity, const char* text) {
  // snprintf cuts a long message to the buffer and still terminates it. The constant 0 lets
  // callers return this call directly.
  if (error != nullptr && capacity > 0) std::snprintf(error, capacity, "%s", text);
  return 0;
}

int hashes_ini_pack_load(const char* root, hashes_ini_pack** out, char* error,
                         std::size_t capacity) {
  // Both outputs are cleared before anything can fail, so each failure return leaves *out null.
  if (out != nullptr) *out = nullptr;
  if (error != nullptr && capacity > 0) error[0] = 0;
  if (out == nullptr) return fail(error, capacity, "out_pack is null");
  hashes_ini_pack* pack = nullptr;
  try {
    pack = new hashes_ini_pack();
    // The messages load returns are string literals, so why stays valid after the pack is deleted.
    if (const char* why = load(root, pack)) {
      delete pack;
      return fail(error, capacity, why);
    }
  } catch (const std::exception& e) {
    // pack is still null when the construction itself threw, and deleting null does nothing.
    delete pack;
    return fail(error, capacity, e.what());
  }
  *out = pack;
  return 1;
}

u32 hd_store_pack_digest(const hashes_ini_pack* pack) { return pack == nullptr ? 0 : pack->pack_digest; }

int hashes_ini_pack_has_upload_crc(const hashes_ini_pack* pack, u32 crc) {
  return pack != nullptr && pack->upload_crcs.count(crc) != 0 ? 1 : 0;
}

int hashes_ini_pack_find(const hashes_ini_pack* pack, u32 texture_crc, u32 palette_crc,
                         hashes_ini_found* out) {
  if (pack == nullptr) return -1;
  const u64 key = u64{texture_crc} << 32 | palette_crc;
  const auto it = pack->entries.find(key);
  if (it == pack->entries.end()) return 0;
  // An ambiguous key returns before *out is touched, so the caller must not read *out on 2.
  if (it->second.ambiguous) return 2;
  if (out == nullptr) return 1;
  out->key = key;
  out->image_path = it->second.image_path;
  out->ini_value = it->second.ini_value;
  return 1;
}

void hashes_ini_pack_summary(const hashes_ini_pack* pack, hashes_ini_summary* out) {
  if (out == nullptr) return;
  *out = hashes_ini_summary{};
  if (pack == nullptr) return;
  out->root_path = pack->root_path;
  out->image_dir = pack->image_dir;
  out->images_accepted = pack->images_accepted;
  out->ambiguous_keys = pack->ambiguous_keys;
  out->ini_entries = pack->ini_entries;
  out->warnings = pack->warnings;
  out->warning_lines = pack->warning_lines;
  out->unshown_warnings = pack->warning_count - pack->warning_lines.size();
  // Images the loader found broken are ignored from then on.
  std::lock_guard<std::mutex> hold(pack->loader.lock);
  // The count and the kept text are read under one hold of the lock, so they agree with each
  // other.
  const hd_broken_images& broken = pack->loader.broken;
  // For example, 10 entries with 1 ambiguous key and 2 broken images give 7 replacements.
  out->replacements = pack->entries.size() - pack->ambiguous_keys - broken.count;
  out->images_ignored = pack->images_ignored + broken.count;
  if (!broken.kept.empty()) out->warnings += (out->warnings.empty() ? "" : "; ") + broken.kept;
}
