// The shard cache on disk and the runtime's index of it: one folder per
// toolchain, codegen identity and game under the per-user cache root, the
// index of the shard libraries found there by name, the ABI preflight that
// drops libraries built for another ABI (read from the file, never by
// loading it), the trust checks every library passes before anything reads
// or loads it (owner, permissions, the SHA-256 recorded at publication), the
// lazy index of manifest functions whose library is not loaded yet, and the
// native-entry bitmap the dispatch path tests first.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"
#include "native/ovl_manifest.h"

struct shlib_file;

constexpr int OVL_CACHE_IDX_CAP = 4096;
constexpr int OVL_LAZY_RECORD_CAP = 65536;
constexpr int OVL_LAZY_LINK_CAP = 524288;

struct ovl_dll_index_entry {
  u32 region = 0;
  u32 second = 0;
  u32 segment = 0x80000000u;
  u64 last_write = 0;
  i32 manifest_functions = 0;
  i32 indexed_functions = 0;
  u8 rank = 0;             // 2 gcc, 1 tcc
  u8 manifest_accepted = 0;
  u8 load_refused = 0;     // a load produced no candidate: never retried
  i32 resident = 0;
  i32 suppressed = 0;
  std::string path;
};

// The index (never more than OVL_CACHE_IDX_CAP entries).
std::vector<ovl_dll_index_entry>& ovl_cache_index();
// Paths as the index compares them: case folded, '\\' read as '/'.
std::string ovl_path_key(const std::string& path);
// The index entry of `path` (compared case-insensitively, '/' and '\' equal), or -1.
int ovl_cache_find(const std::string& path);

// Empties the index, the lazy index and the bitmap.
void ovl_cache_reset();
// Rebuilds the index and the lazy manifest index from the cache folders.
void ovl_cache_scan();
// The default cache root: "overlays" in the per-user cache folder
// ($XDG_CACHE_HOME/tarnwick, platform/user_cache.h), both made with mode
// 0700 when missing and refused when another user could write them.
bool ovl_cache_default_root(std::string* out, std::string* why);
// The folder of one toolchain's shards for this game and build.
std::string ovl_cache_toolchain_dir(const char* toolchain);
// Indexes the toolchain folder and its two segment subfolders, and runs the
// ABI preflight on each.
void ovl_cache_dir_path(const char* toolchain, u8 rank);
void ovl_cache_index_dir(const std::string& dir, u8 rank);
void ovl_abi_preflight(const std::string& dir);
int ovl_is_resident_shard(const std::string& lib_path);
void ovl_cache_hash_check(const char* toolchain);
void ovl_resident_preload();
// Rescan on request; refused (0) unless ready and not pinned.
int ovl_rescan();

// File names of the shape XXXXXXXX_YYYYYYYY.so or XXXXXXXX_YYYYYYYY_ZZZZZZZZ.so.
int ovl_shard_name_parse(const char* name, u32* out_region, u32* out_second);
int ovl_hex8_parse(const char* text, u32* out);
// The library path with its ".so" replaced by `ext` (".ranges", ".resident", ".sha256").
std::string ovl_sidecar_path(const std::string& lib_path, const char* ext);

// Opens a shard for reading or loading: owner and permission checks on the
// file and its folder, then its SHA-256 against the ".sha256" record written
// when it was published. On refusal records a line (and prints it) and
// answers false with nothing open.
bool ovl_shard_open_trusted(const std::string& lib_path, shlib_file* out);
// The same checks without a line: false with the reason. Safe on any
// thread (it touches only the file and `out`).
bool ovl_shard_check_trusted(const std::string& lib_path, shlib_file* out, std::string* why);
// Writes the ".sha256" record of a library (what a publisher does once the
// library is in place). False with a reason.
bool ovl_shard_record_digest(const std::string& lib_path, std::string* why);
// The ABI tag a library declares, read from its file bytes; false when it
// declares none.
bool ovl_shard_abi_tag(const shlib_file& f, u32* tag);

// ---- lazy manifest index ----
struct ovl_lazy_record {
  i32 entry_index;         // index entry of the owning library
  ovl_manifest_function fn;
  u32 stored_sum;
  u8 state;                // 255 unknown, 0 valid, 1 invalid
};
// The first lazy record whose entry address equals pc exactly (all 32 bits), or -1.
int ovl_lazy_find_exact(u32 pc);
const ovl_lazy_record& ovl_lazy_record_at(int i);
ovl_lazy_record& ovl_lazy_record_mut(int i);
// Every lazy record whose entry address has the low 29 bits of addr, in
// record order.
std::vector<int> ovl_lazy_find_addr(u32 addr);
// The records whose ranges touch RAM page `page` (4 KiB pages 0..2047).
const std::vector<i32>& ovl_lazy_page_records(u32 page);
// Page links made by the last scan.
// The records of index entry `entry`, in record order.
const std::vector<i32>& ovl_lazy_entry_records(int entry);
int ovl_lazy_record_count();
bool ovl_lazy_overflowed();

// ---- native-entry bitmap (one bit per RAM word, 8 MiB) ----
void ovl_entry_bitmap_set(u32 addr);
int ovl_entry_bitmap_test(u32 addr);
