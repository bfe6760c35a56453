// Hashes.ini-kind texture packs: a folder of PNG images named HI-LO after
// the CRC-32 of an uploaded texture (HI) and of the palette row it is drawn
// with (LO, 0 for 15-bit textures), with an optional "Hashes.ini" of
// "HI-LO = value" lines.
//
// Layouts of a root R:
//   flat:   R holds a numeric PNG; the ini is R/Hashes.ini when that is a
//           regular file, else Hashes.ini in R's parent;
//   nested: R holds no numeric PNG but R/Hashes.ini and exactly one folder
//           whose name ends, in any letter case, in "-texture-replacements";
//           that folder holds the images.
// Only the image folder itself is scanned. An image that resolves outside
// the pack's folder (hdtex/hd_containment.h) is ignored, with a warning
// naming it. Two files giving one key (e.g. 0000ABCD-00000012.png and
// abcd-12.PNG) make the key ambiguous: it is kept but never replaced.
//
// The pack owns the upload store (hdtex/hd_store.h) and the image loader
// (hdtex/hd_loader.h). Loading reads listings and the ini (at most
// HD_HASHES_INI_LIMIT bytes, else it is not read, with a warning); no image
// is opened. An image that proves broken when the loader first decodes it
// is counted as ignored from then on (hdtex/hd_broken.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/types.h"
#include "hdtex/hd_loader.h"
#include "hdtex/hd_store.h"

constexpr std::size_t HD_PACK_WARNINGS_KEPT = 2047;  // warnings text kept while at most this long
// The largest Hashes.ini read. A line ("1A2B3C4D-0000ABCD = <value>") takes
// 20 bytes and its value: a pack of 100,000 replacements fits with values of
// 650 bytes each, one of a million with 45.
constexpr std::uint64_t HD_HASHES_INI_LIMIT = 64ull << 20;
// The most distinct keys it may give (a million short lines take some 80 MB
// of memory; 64 MiB of the shortest could take six times as much).
constexpr std::size_t HD_HASHES_INI_KEYS = 1u << 20;

struct hashes_ini_entry {
  u32 texture_crc = 0;     // HI
  u32 palette_crc = 0;     // LO
  std::string image_path;  // lexically normalised
  std::string ini_value;   // the Hashes.ini value of the key, or empty
  u8 ambiguous = 0;        // more than one file gave the key
};

struct hashes_ini_pack {
  std::string root_path;  // absolute, normalised
  std::string image_dir;  // normalised
  std::unordered_map<u64, hashes_ini_entry> entries;  // (HI << 32) | LO
  std::unordered_set<u32> upload_crcs;  // texture_crc of every entry
  u32 pack_digest = 0;    // FNV-1a of the sorted keys, never 0
  u64 images_accepted = 0;  // numeric PNGs in the image folder that passed the checks
  u64 ambiguous_keys = 0;   // keys more than one file gave
  u64 ini_entries = 0;      // distinct ini keys with a value
  u64 images_ignored = 0;   // numeric PNGs refused at load: outside the pack
  std::string warnings;     // the load's warnings ("reason: path"), joined by "; "
  std::vector<std::string> warning_lines;  // the same, one each
  u64 warning_count = 0;    // every warning, kept or not
  hd_upload_store store;
  hd_loader_part loader;
  hashes_ini_pack();
  ~hashes_ini_pack();  // stops the loader first
};

// What a find hands out.
struct hashes_ini_found {
  u64 key = 0;  // (texture_crc << 32) | palette_crc
  std::string image_path;
  std::string ini_value;
};

struct hashes_ini_summary {
  std::string root_path;
  std::string image_dir;
  u64 images_accepted = 0;
  u64 replacements = 0;  // entries less the ambiguous ones and those found broken
  u64 ambiguous_keys = 0;
  u64 ini_entries = 0;
  u64 images_ignored = 0;  // refused at load, and found broken by the loader since
  std::string warnings;    // of the load, then of the loader, joined by "; "
  std::vector<std::string> warning_lines;  // the load's warnings, one each
  u64 unshown_warnings = 0;  // the load's warnings counted but not kept
};

// Loads the pack at root (null or empty: $TARNWICK_HD_TEXTURE_ROOT). 1 with
// *out set (free it with hashes_ini_pack_free), or 0 with *out null and the
// reason in the buffer.
int hashes_ini_pack_load(const char* root, hashes_ini_pack** out, char* error,
                         std::size_t capacity);
void hashes_ini_pack_free(hashes_ini_pack* pack);

// The pack digest; 0 without a pack.
u32 hd_store_pack_digest(const hashes_ini_pack* pack);
// 1 when some entry's texture_crc is crc.
int hashes_ini_pack_has_upload_crc(const hashes_ini_pack* pack, u32 crc);
// -1 without a pack; 0 absent; 2 ambiguous; 1 found (with *out filled when
// given).
int hashes_ini_pack_find(const hashes_ini_pack* pack, u32 texture_crc, u32 palette_crc,
                         hashes_ini_found* out);
// *out cleared, then filled from the pack when there is one.
void hashes_ini_pack_summary(const hashes_ini_pack* pack, hashes_ini_summary* out);

// The HI-LO form: one '-', 1..8 hex digits on each side.
int hd_png_key_parse(const char* text, u32* hi, u32* lo);
// 1 for a file whose extension is ".png" in any case and whose stem is HI-LO.
int hd_numeric_png_key(const char* path, u32* hi, u32* lo);
// Without white space (C locale) at both ends.
std::string hd_text_trim(const std::string& text);
// Reads Hashes.ini text into key -> value: trimmed lines, '#' and '['
// lines skipped, key = value with a HI-LO key and a non-empty value; a
// later line replaces an earlier one's value. False, with the reading
// stopped, once more than `max_keys` distinct keys were met.
bool hd_hashes_ini_parse(const char* text, std::size_t size, std::unordered_map<u64, std::string>* out,
                         std::size_t max_keys = SIZE_MAX);
// FNV-1a (32-bit) over the keys sorted ascending, 8 bytes each, low byte
// first; 0 becomes 1.
u32 hd_pack_digest_of(std::vector<u64> keys);
