// The resident cache: turns a request (chosen files of the mounted disc,
// with optional expected sizes and digests, and an optional mod step that
// derives data from each file) into a resident pack in memory.
//
// A prepare first looks in the cache folder for the ".pack" file with the
// request's key; when it is intact and the disc's layout still matches, it
// is loaded ("verified") without reading the listed files. Otherwise the
// files are read from the disc, checked, handed to the derive step, and the
// pack is published into the cache folder through the atomic writer for
// the next start ("prepared"). Every prepare leaves its outcome in a status
// record per title and format and in the mod counters.
//
// The cache folder is $PSX_RESIDENT_CACHE/<title>, else
// $XDG_CACHE_HOME/<title>/seamless, else none (the pack stays in memory).
// Everything here runs on the emulation thread.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"
#include "modrt/resident_pack.h"

struct resident_pack_builder;

// Called once per listed file right after its bytes were added; may add
// derived blobs for that file with resident_pack_add_derived. Nonzero on
// success.
using resident_derive_fn = int (*)(resident_pack_builder* builder, u32 file, const u8* bytes, u32 length,
                                   u32 verified, void* user);

inline constexpr u32 k_resident_default_max_file = 737280000u;
inline constexpr u32 k_resident_default_keep = 3;

// A request. `title` names a folder (no ".", "/", ":" or backslash),
// `format` is the pack file's prefix (letters, digits, "-", "." and "_").
struct resident_spec {
  std::string title;
  std::string format;
  std::vector<resident_spec_file> files;  // at least one
  u32 mode = 0;                           // 0 lenient, 1 strict
  u32 max_file_bytes = 0;                 // 0 = k_resident_default_max_file
  resident_derive_fn derive = nullptr;
  void* derive_user = nullptr;
  u32 keep_packs = 0;  // other packs of the format kept by the prune; 0 = 3
};

struct resident_pack_builder {
  resident_pack* pack = nullptr;
  resident_blob_index blob_index;
  u32 file_count = 0;
  std::string error;
};

// One per title and format, in order of first use.
struct resident_status_record {
  std::string title;
  std::string format;
  std::string state;  // "verified", "prepared", "prepared (...)", "failed"
  std::string error;
  std::string path;
  resident_pack* pack = nullptr;  // owned
  double ms = 0;
};

// The pack for the request, or null. The pack stays owned by the request's
// status record until the next prepare of its title and format.
resident_pack* resident_cache_prepare(const resident_spec* spec);
// Adds derived bytes for `file` (below the builder's file count); 1 on
// success, 0 on failure (a size-limit error is kept in the builder).
int resident_pack_add_derived(resident_pack_builder* builder, u32 file, u32 value, const u8 tag[16],
                              const u8* bytes, u32 length);
// Stores bytes once by their SHA-256; the blob number, or -1 with
// builder->error = "pack size limit".
i64 resident_blob_add(resident_pack_builder* builder, const u8* bytes, u32 length);
// Keeps, besides the pack at `pack_path`, the `keep` newest packs of
// `format` in its folder and removes the rest; errors are ignored.
void resident_cache_prune(const std::string& pack_path, const std::string& format, u32 keep);

// The status records in order of first use.
const std::vector<resident_status_record>& resident_status_list();

// How a prepare reaches the disc: the whole sectors of a named file, and a
// file's first sector and size. The defaults read the mod runtime's mounted
// disc; tests put counting readers in front of them.
struct resident_disc_ops {
  bool (*read)(const std::string& name, u32 max_size, std::vector<u8>* data, u32* lba, u32* size,
               std::string* error);
  bool (*locate)(const std::string& name, u32* lba, u32* size);
};
resident_disc_ops resident_disc_ops_default();
void resident_set_disc_ops(const resident_disc_ops& ops);

// Tests: every status record and its pack released, the list emptied.
void resident_cache_test_reset();
