// Resident packs: chosen files of the game disc kept in memory, whole
// sectors at a time, with the data that mods derive from them; and the
// ".pack" file that keeps a pack between runs.
//
// A ".pack" file is, in order and without gaps (all integers little-endian):
// a 64-byte header ("TRNWES01", version 1, the three record counts, the
// 32-byte key, the data area's length), the file records (20 bytes each),
// the derived records (28 bytes each), the blob records (48 bytes each), a
// SHA-256 over everything before it, and the data area, where each blob
// starts at a multiple of 16 and the gaps are zero. The reader refuses a
// file on any mismatch, so a damaged or foreign pack is never used.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

inline constexpr char k_resident_pack_magic[8] = {'T', 'R', 'N', 'W', 'E', 'S', '0', '1'};
inline constexpr u32 k_resident_pack_version = 1;
inline constexpr std::size_t k_resident_header_bytes = 64;
inline constexpr std::size_t k_resident_file_record_bytes = 20;
inline constexpr std::size_t k_resident_derived_record_bytes = 28;
inline constexpr std::size_t k_resident_blob_record_bytes = 48;
// The data area, and so every pack file, stays within this many bytes.
inline constexpr u64 k_resident_pack_limit = 0x80000000ull;

using resident_digest = std::array<u8, 32>;

struct resident_file_record {
  u32 lba = 0;         // first 2,048-byte sector on the disc
  u32 size = 0;        // byte size as the disc's directory gives it
  u32 stored_len = 0;  // all its sectors: size rounded up to 2,048
  u32 verified = 0;    // 1 when the bytes matched the expected SHA-256
  u32 blob = 0;
};

struct resident_derived_record {
  u32 file = 0;  // file record it was derived from
  u32 value = 0;
  u8 tag[16] = {};
  u32 blob = 0;
};

struct resident_blob_record {
  u64 offset = 0;  // within the data area, a multiple of 16
  u32 length = 0;
  resident_digest sha256 = {};
};

struct resident_pack {
  std::vector<u8> data;
  std::vector<resident_file_record> files;
  std::vector<resident_derived_record> derived;
  std::vector<resident_blob_record> blobs;
  std::vector<u32> lba_index;  // file record numbers by ascending lba (not stored)
  u32 modified_count = 0;      // file records with verified 0 (not stored)
};

// Sorts `lba_index` by the files' lba and counts the unverified files; run
// at the end of every build and every load.
void resident_pack_finalize(resident_pack* pack);
// Releases a pack made with new; accepts null.
void resident_pack_free(resident_pack* pack);

// The blob numbers of a pack's distinct contents, by SHA-256.
using resident_blob_index = std::map<resident_digest, u32>;
// Stores `bytes` once: an identical content already in `index` gives its
// blob number and adds nothing; otherwise the bytes go at the next multiple
// of 16 of the data area (the gap zero-filled) under a new blob record.
// Returns -1 and changes nothing when the blob would end past
// `k_resident_pack_limit` (`*error` = "pack size limit").
i64 resident_pack_add_blob(resident_pack* pack, resident_blob_index* index, const u8* bytes, u32 length,
                           std::string* error);

// One listed file of a request, as far as the key needs it.
struct resident_spec_file {
  std::string name;
  u32 expected_size = 0;                       // 0 = any size
  std::optional<std::string> expected_sha256;  // 64 lower-case hex digits
};

// SHA-256 of "TRNWES01", the mod plan's name, the title, the format,
// "<mode>/<max_file_bytes>" and each file's name, expected size and
// expected digest (or nothing), each text followed by one zero byte.
resident_digest resident_pack_key(const std::string& plan_name, const std::string& title,
                                  const std::string& format, u32 mode, u32 max_file_bytes,
                                  const std::vector<resident_spec_file>& files);
// `format` + "-" + the key's first 16 bytes in lower-case hex + ".pack".
std::string resident_pack_file_name(const std::string& format, const resident_digest& key);

// The header, the records and their digest: every byte of the file before
// the data area.
std::vector<u8> resident_pack_encode_head(const resident_pack& pack, const resident_digest& key);
// Writes the pack file through the atomic writer (with write-through), so
// the target is either the old file or the whole new one. False with a
// reason when it could not be written.
bool resident_pack_write_file(const std::string& path, const resident_pack& pack, const resident_digest& key,
                              std::string* error);

// Reads and checks a pack from bytes in memory or from a file, against the
// number of files the request lists and its key. Every check runs on a
// fresh pack, which is handed out (finalized) only when all passed;
// otherwise null, with the failed check in `*why` when given.
resident_pack* resident_pack_parse(const u8* bytes, std::size_t size, u32 file_count, const resident_digest& key,
                                   std::string* why = nullptr);
resident_pack* resident_pack_load(const std::string& path, u32 file_count, const resident_digest& key,
                                  std::string* why = nullptr);
