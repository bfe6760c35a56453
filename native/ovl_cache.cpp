/*
 * Keeps an index of native shard files found on disk and, built from their .ranges manifests,
 * tables that find a function by entry address, RAM page or index entry. ovl_rescan drives it:
 * ovl_cache_scan indexes the folders and rebuilds the tables, ovl_resident_preload loads resident
 * shards, then ovl_force_revalidate is called. Records hold positions in s_index, so the tables
 * must be rebuilt after the index is reordered. The checking functions compare a library with the
 * digest stored beside it for callers that open it.
 */
#include "native/ovl_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/code_valid.h"
#include "platform/hash.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_identity.h"
#include "native/ovl_loader.h"
#include "native/ovl_prewarm.h"
#include "native/ovl_runtime.h"
#include "platform/atomic_file.h"
#include "platform/elf_dynsym.h"
#include "platform/shlib.h"
#include "platform/user_cache.h"
#include "platform/env_switches.h"
#include "platform/file_read.h"

namespace {

std::vector<ovl_dll_index_entry> s_index;
std::vector<ovl_lazy_record> s_lazy;
// Both maps hold positions in s_lazy, not pointers, so they stay valid while that vector grows.
std::unordered_multimap<u32, int> s_lazy_by_entry;
std::unordered_multimap<u32, int> s_lazy_by_addr;  // low 29 bits of the entry
// 2048 pages of 4096 bytes cover the 8 MiB range that lazy_add accepts.
std::vector<i32> s_lazy_pages[2048];                // records touching each RAM page
std::vector<std::vector<i32>> s_lazy_of_entry;      // records of each index entry
// Counts pages range by range, so a page shared by two ranges of one function counts twice though
// its list holds the record once.
i32 s_lazy_links = 0;
bool s_lazy_overflow = false;
u32 s_entry_bits[0x800000 / 4 / 32];

std::string norm(const std::string& p) { return ovl_path_key(p); }

bool ends_with(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void refuse_line(const std::string& path, const std::string& why) {
  ovl_set_last_message("native shard %s refused: %s", path.c_str(), why.c_str());
  std::fprintf(stderr, "tarnwick: native shard %s refused: %s\n", path.c_str(), why.c_str());
}

bool file_exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Names in `dir` (sorted, so scans are repeatable).
std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// s_index is left alone; the tables here are derived from it and lazy_add fills them again.
void lazy_reset() {
  s_lazy.clear();
  s_lazy_by_entry.clear();
  s_lazy_by_addr.clear();
  for (std::vector<i32>& l : s_lazy_pages) l.clear();
  s_lazy_of_entry.clear();
  s_lazy_links = 0;
  s_lazy_overflow = false;
  std::memset(s_entry_bits, 0, sizeof s_entry_bits);
}

// Enters the valid functions of one accepted manifest; false on overflow.
bool lazy_add(int entry_index, const ovl_manifest& m) {
  ovl_dll_index_entry& e = s_index[static_cast<std::size_t>(entry_index)];
  for (const ovl_manifest_function& f : m.functions) {
    // Skipped functions are not counted in indexed_functions, which later keeps
    // ovl_resident_preload from loading the shard.
    if (!ovl_manifest_function_valid(f) || f.range_count < 1) continue;
    int pages = 0;
    // Counts the pages first, so a record that would pass the link cap is refused before any table
    // changes.
    for (int r = 0; r < f.range_count; ++r) {
      u32 s = f.range_start[r] & 0x1FFFFFFFu;
      if (s >= 0x800000u) continue;
      // A range at 0x10FF0 of 0x20 bytes ends at 0x1100F and so touches pages 0x10 and 0x11; an
      // end past the last page is cut to 2047.
      u32 last = (s + f.range_len[r] - 1) >> 12;
      if (last > 2047) last = 2047;
      pages += static_cast<int>(last - (s >> 12) + 1);
    }
    if (static_cast<int>(s_lazy.size()) >= OVL_LAZY_RECORD_CAP || s_lazy_links + pages > OVL_LAZY_LINK_CAP) {
      s_lazy_overflow = true;
      return false;
    }
    ovl_entry_bitmap_set(f.entry);
    ovl_lazy_record rec{entry_index, f, 0, 255};
    s_lazy.push_back(rec);
    const i32 rec_index = static_cast<i32>(s_lazy.size()) - 1;
    s_lazy_by_entry.emplace(f.entry, rec_index);
    s_lazy_by_addr.emplace(f.entry & 0x1FFFFFFFu, rec_index);
    if (s_lazy_of_entry.size() <= static_cast<std::size_t>(entry_index))
      s_lazy_of_entry.resize(static_cast<std::size_t>(entry_index) + 1);
    s_lazy_of_entry[static_cast<std::size_t>(entry_index)].push_back(rec_index);
    for (int r = 0; r < f.range_count; ++r) {
      u32 s = f.range_start[r] & 0x1FFFFFFFu;
      if (s >= 0x800000u) continue;
      u32 last = (s + f.range_len[r] - 1) >> 12;
      if (last > 2047) last = 2047;
      for (u32 p = s >> 12; p <= last; ++p) {
        std::vector<i32>& l = s_lazy_pages[p];
        if (std::find(l.begin(), l.end(), rec_index) == l.end()) l.push_back(rec_index);
      }
    }
    s_lazy_links += pages;
    ++e.indexed_functions;
    u32 ram = bus_ram_size();
    for (int r = 0; r < f.range_count; ++r) {
      u32 s = f.range_start[r] & 0x1FFFFFFFu;
      // Written as a subtraction so that a large length cannot wrap; only ranges lying wholly
      // inside the RAM are watched.
      if (f.range_len[r] != 0 && s < ram && f.range_len[r] <= ram - s) bus_code_watch_pages(s, f.range_len[r]);
    }
  }
  return true;
}

}  // namespace

// Folds backslashes and ASCII capitals, so two spellings of a path compare equal. Use the key for
// comparing, not for opening: on a case-sensitive file system it may name no file.
std::string ovl_path_key(const std::string& path) {
  std::string o = path;
  for (char& c : o) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return o;
}

std::vector<ovl_dll_index_entry>& ovl_cache_index() { return s_index; }

// The position holds only until ovl_abi_preflight removes an entry or the index is reset.
int ovl_cache_find(const std::string& path) {
  std::string n = norm(path);
  for (std::size_t i = 0; i < s_index.size(); ++i)
    if (norm(s_index[i].path) == n) return static_cast<int>(i);
  return -1;
}

void ovl_cache_reset() {
  s_index.clear();
  lazy_reset();
}

int ovl_hex8_parse(const char* text, u32* out) {
  u32 v = 0;
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    // A terminating zero is no hex digit either, so a short string stops here before anything
    // beyond it is read.
    if (d < 0) return 0;
    v = (v << 4) | static_cast<u32>(d);
  }
  if (out) *out = v;
  return 1;
}

int ovl_shard_name_parse(const char* name, u32* out_region, u32* out_second) {
  std::size_t n = std::strlen(name);
  const std::size_t ext = std::strlen(OVL_SHARD_EXT);
  // Two forms count: 8+1+8 = 17 characters, or 26 with a further underscore and 8 digits. The
  // third number is checked but not handed out.
  if (n != 17 + ext && n != 26 + ext) return 0;
  if (std::strcmp(name + n - ext, OVL_SHARD_EXT) != 0) return 0;
  u32 x = 0, y = 0, z = 0;
  if (!ovl_hex8_parse(name, &x) || name[8] != '_' || !ovl_hex8_parse(name + 9, &y)) return 0;
  if (n == 26 + ext && (name[17] != '_' || !ovl_hex8_parse(name + 18, &z))) return 0;
  if (out_region) *out_region = x;
  if (out_second) *out_second = y;
  return 1;
}

std::string ovl_sidecar_path(const std::string& lib_path, const char* ext) {
  // A path without the shard extension gets ext appended instead.
  std::string base = ends_with(lib_path, OVL_SHARD_EXT) ? lib_path.substr(0, lib_path.size() - std::strlen(OVL_SHARD_EXT))
                                                        : lib_path;
  return base + ext;
}

bool ovl_shard_record_digest(const std::string& lib_path, std::string* why) {
  u8 digest[32];
  if (sha256_file(lib_path, digest) != 0) {
    if (why) *why = "cannot read " + lib_path;
    return false;
  }
  char hex[65];
  util_sha256_hex(digest, hex);
  // 64 hex digits and a line feed, the form ovl_shard_check_trusted compares against.
  std::string text = std::string(hex) + "\n";
  return atomic_write_file(ovl_sidecar_path(lib_path, ".sha256"), text.data(), text.size(), true, why);
}

bool ovl_shard_check_trusted(const std::string& lib_path, shlib_file* out, std::string* why) {
  // why must not be null here, unlike in ovl_shard_record_digest. On each later failure out is
  // closed again, so a caller holds an open library only when the answer is true.
  if (!shlib_open_checked(lib_path, out, why)) return false;
  std::string rec_path = ovl_sidecar_path(lib_path, ".sha256");
  // The record passes the same owner checks (and is no symbolic link).
  char text[80] = {};
  {
    // The record is trusted as the user's own file, checked on the
    // descriptor it is read through.
    struct stat st {};
    file_read_status opened = file_read_status::ok;
    const int fd = file_open_regular(rec_path, file_links::refuse, k_file_any_size, &st, &opened);
    // The record counts only when it belongs to the effective user and neither group nor others
    // may write to it: mode 0644 passes, 0664 does not.
    if (fd < 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      if (fd >= 0) ::close(fd);
      shlib_close(out);
      *why = "no trusted .sha256 record of its publication";
      return false;
    }
    // One byte is left for the terminator, and a read error ends up as an empty text that cannot
    // match.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    text[n > 0 ? n : 0] = '\0';
  }
  u8 digest[32];
  util_sha256(out->bytes.data(), out->bytes.size(), digest);
  char hex[65];
  util_sha256_hex(digest, hex);
  // After the 64 digits only the end or a line feed may follow, so a longer string of digits is
  // refused.
  if (std::strncmp(text, hex, 64) != 0 || (text[64] != '\0' && text[64] != '\n')) {
    shlib_close(out);
    *why = "SHA-256 differs from the one recorded at publication";
    return false;
  }
  return true;
}

bool ovl_shard_open_trusted(const std::string& lib_path, shlib_file* out) {
  std::string why;
  if (ovl_shard_check_trusted(lib_path, out, &why)) return true;
  refuse_line(lib_path, why);
  return false;
}

bool ovl_shard_abi_tag(const shlib_file& f, u32* tag) {
  elf_export_table t;
  std::string why;
  // Reads the symbol out of the file's bytes, without loading the library.
  if (!elf_read_exports(f.bytes.data(), f.bytes.size(), &t, &why)) return false;
  const elf_symbol* s = elf_find_symbol(t, OVL_SHARD_ABI_TAG_SYMBOL);
  return s != nullptr && elf_symbol_u32(t, f.bytes.data(), f.bytes.size(), *s, tag);
}

bool ovl_cache_default_root(std::string* out, std::string* why) {
  std::string base;
  if (!user_cache_dir("tarnwick", &base, why)) return false;
  std::string root = base + "/overlays";
  if (!user_private_dir(root, why)) return false;
  *out = root;
  return true;
}

std::string ovl_cache_toolchain_dir(const char* toolchain) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, OVL_CACHE_DIR_FORMAT, ovl_cache_root, ovl_game_id, toolchain, OVL_ARCH_NAME,
                OVL_CODEGEN_VERSION, OVL_CODEGEN_HASH, ovl_config_hash, OVL_CACHE_FLAGS);
  return buf;
}

void ovl_cache_index_dir(const std::string& dir, u8 rank) {
  for (const std::string& name : list_dir(dir)) {
    u32 region = 0, second = 0;
    if (!ovl_shard_name_parse(name.c_str(), &region, &second)) continue;
    std::string path = dir + "/" + name;
    if (static_cast<int>(s_index.size()) >= OVL_CACHE_IDX_CAP) {
      ovl_set_last_message(
          "*** CACHE INDEX FULL (%d): further shared libraries in %s are being IGNORED — their regions will run "
          "interpreted. Raise CACHE_IDX_CAP.",
          OVL_CACHE_IDX_CAP, dir.c_str());
      return;
    }
    // Scans repeat over the same folders, and known files keep their entry and its state.
    if (ovl_cache_find(path) >= 0) continue;
    ovl_dll_index_entry e;
    e.region = region;
    e.second = second;
    e.segment = ovl_dir_segment(dir);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) e.last_write = static_cast<u64>(st.st_mtime);
    e.rank = rank;
    e.path = path;
    e.resident = ovl_is_resident_shard(path);
    s_index.push_back(std::move(e));
  }
}

void ovl_abi_preflight(const std::string& dir) {
  char marker[64];
  // The marker's name carries the ABI tag, so a build with another tag does not find it and checks
  // the folder again.
  std::snprintf(marker, sizeof marker, "/.abi_%08x.ok", OVL_ABI_TAG);
  std::string marker_path = dir + marker;
  if (file_exists(marker_path)) return;
  std::string prefix = norm(dir + "/");
  int removed = 0, kept = 0;
  for (std::size_t i = 0; i < s_index.size();) {
    std::string p = norm(s_index[i].path);
    // Only files directly in dir belong to this marker; those in subfolders such as seg-kseg1 have
    // their own call.
    bool here = p.compare(0, prefix.size(), prefix) == 0 && p.find('/', prefix.size()) == std::string::npos;
    if (!here) {
      ++i;
      continue;
    }
    shlib_file f;
    u32 tag = 0;
    bool ok = false;
    if (ovl_shard_open_trusted(s_index[i].path, &f)) {
      // A library whose tag cannot be read at all (cut short, or not a
      // shared object) is refused aloud like every other; one built for
      // another ABI is only counted as stale.
      if (!ovl_shard_abi_tag(f, &tag))
        refuse_line(s_index[i].path, "its ABI tag cannot be read (the library is cut short or not a shard)");
      else
        ok = tag == OVL_ABI_TAG;
    }
    shlib_close(&f);
    if (ok) {
      ++kept;
      ++i;
      continue;
    }
    // The last entry takes the free place, so i stays put to examine it next. Positions change
    // here, which is why the lazy tables are rebuilt after the folder scans.
    s_index[i] = std::move(s_index.back());
    s_index.pop_back();
    ++removed;
  }
  // No marker after a removal: the rejected files still lie in the folder, would be indexed by the
  // next scan and must be checked again.
  if (removed > 0) {
    ovl_set_last_message("abi preflight: rejected %d stale DLL(s), kept %d in %s", removed, kept, dir.c_str());
    return;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string err;
    atomic_write_file(marker_path, "", 0, false, &err);
  }
}

void ovl_cache_dir_path(const char* toolchain, u8 rank) {
  if (ovl_cache_root[0] == '\0') return;  // no cache: nothing to scan
  std::string base = ovl_cache_toolchain_dir(toolchain);
  const std::string dirs[3] = {base, base + "/seg-kuseg", base + "/seg-kseg1"};
  for (const std::string& d : dirs) {
    std::string why;
    struct stat st;
    // A missing folder passes silently; one that shlib_dir_trusted refuses is reported.
    if (stat(d.c_str(), &st) != 0) continue;
    if (!shlib_dir_trusted(d, &why)) {
      ovl_set_last_message("shard folder %s skipped: %s", d.c_str(), why.c_str());
      std::fprintf(stderr, "tarnwick: shard folder %s skipped: %s\n", d.c_str(), why.c_str());
      continue;
    }
    // Indexing comes first because the preflight works on the entries already in s_index.
    ovl_cache_index_dir(d, rank);
    ovl_abi_preflight(d);
  }
}

int ovl_is_resident_shard(const std::string& lib_path) {
  std::FILE* f = file_open_stream(ovl_sidecar_path(lib_path, ".resident"), file_links::follow, k_file_any_size);
  if (!f) return 0;
  char buf[256];
  std::size_t n = std::fread(buf, 1, 255, f);
  std::fclose(f);
  buf[n] = '\0';
  const char tag[] = "tarnwick bios resident shard v1";
  // sizeof counts the terminating zero, hence the - 1. The tag may stand anywhere in the first 255
  // bytes.
  for (std::size_t i = 0; i + sizeof tag - 1 <= n; ++i)
    if (std::memcmp(buf + i, tag, sizeof tag - 1) == 0) return 1;
  return 0;
}

void ovl_cache_hash_check(const char* toolchain) {
  if (ovl_cache_root[0] == '\0') return;
  char top[1024];
  std::snprintf(top, sizeof top, "%s/%s/%s/%s", ovl_cache_root, ovl_game_id, toolchain, OVL_ARCH_NAME);
  std::string expected = ovl_cache_toolchain_dir(toolchain);
  expected = expected.substr(expected.find_last_of('/') + 1);
  for (const std::string& name : list_dir(top)) {
    if (name.compare(0, 2, "cg") != 0 || name == expected) continue;
    bool has = false;
    for (const std::string& f : list_dir(std::string(top) + "/" + name))
      if (f.find('_') != std::string::npos && ends_with(f, OVL_SHARD_EXT)) has = true;
    if (!has) continue;
    ovl_set_last_message(
        "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The autocompile is "
        "writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays run INTERPRETED "
        "(slow).",
        toolchain, expected.c_str(), toolchain, name.c_str());
  }
}

void ovl_cache_scan() {
  // The gcc folders go first, so their shards take index slots before the tcc ones when
  // OVL_CACHE_IDX_CAP is near.
  ovl_cache_dir_path("gcc", 2);
  ovl_cache_dir_path("tcc", 1);
  // Read again for old entries, as a .resident file may have appeared or gone since they were
  // indexed.
  for (ovl_dll_index_entry& e : s_index) e.resident = ovl_is_resident_shard(e.path);
  lazy_reset();
  for (std::size_t i = 0; i < s_index.size(); ++i) {
    ovl_dll_index_entry& e = s_index[i];
    e.manifest_functions = e.indexed_functions = 0;
    e.manifest_accepted = 0;
    if (!ends_with(e.path, OVL_SHARD_EXT)) continue;
    std::string mpath = ovl_sidecar_path(e.path, ".ranges");
    ovl_manifest m;
    std::string why;
    if (!overlay_ranges_parse(mpath, &m, &why)) continue;
    if (m.segment != e.segment) {
      ovl_set_last_message("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                           mpath.c_str(), m.segment, e.segment);
      continue;
    }
    e.manifest_accepted = 1;
    e.manifest_functions = static_cast<i32>(m.functions.size());
    if (!lazy_add(static_cast<int>(i), m)) break;
  }
  // lazy_reset cleared the bitmap, so marks made earlier in the scan would be lost.
  ovl_candidates_mark_bitmap();
  // Looked for only when nothing was found, since shards under another hash then explain the empty
  // index.
  if (s_index.empty()) {
    ovl_cache_hash_check("gcc");
    ovl_cache_hash_check("tcc");
  }
  const char* inv = env_switch_value("PSX_OVERLAY_CACHE_INVENTORY");
  if (inv != nullptr && inv[0] != '\0' && inv[0] != '0') {
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                 static_cast<int>(s_index.size()), OVL_ARCH_NAME);
    for (std::size_t i = 0; i < s_index.size(); ++i) {
      const ovl_dll_index_entry& e = s_index[i];
      std::string name = e.path.substr(e.path.find_last_of('/') + 1);
      std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", static_cast<int>(i), name.c_str(),
                   e.region, e.indexed_functions, e.resident ? ", BIOS-resident" : "");
    }
    std::fflush(stderr);
  }
}

void ovl_resident_preload() {
  int loads = 0, cands = 0;
  for (std::size_t i = 0; i < s_index.size(); ++i) {
    ovl_dll_index_entry& e = s_index[i];
    // Equal counts mean that each function of the manifest has a record; a shard with a skipped
    // function or cut off by the overflow is not preloaded.
    if (!e.resident || e.manifest_functions < 1 || e.indexed_functions != e.manifest_functions || e.suppressed ||
        ovl_dll_is_loaded(e.path))
      continue;
    int n = overlay_dll_load(e.path);
    if (n > 0) {
      ++loads;
      cands += n;
    }
  }
  if (loads > 0) ovl_set_last_message("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loads, cands);
}

int ovl_rescan() {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1 || ovl_cache_pinned()) return 0;
  // A scan may renumber the index: no claim may outlive it.
  ovl_prewarm_cancel_all();
  // Order matters: the preload relies on the counts the scan has just set.
  ovl_cache_scan();
  ovl_resident_preload();
  ovl_force_revalidate();
  return 1;
}

int ovl_lazy_find_exact(u32 pc) {
  auto range = s_lazy_by_entry.equal_range(pc);
  int best = -1;
  // equal_range gives no fixed order, so the lowest record number is chosen, which is the function
  // entered first.
  for (auto it = range.first; it != range.second; ++it)
    if (best < 0 || it->second < best) best = it->second;
  return best;
}

const ovl_lazy_record& ovl_lazy_record_at(int i) { return s_lazy[static_cast<std::size_t>(i)]; }
ovl_lazy_record& ovl_lazy_record_mut(int i) { return s_lazy[static_cast<std::size_t>(i)]; }

std::vector<int> ovl_lazy_find_addr(u32 addr) {
  std::vector<int> out;
  // Ignores the top three address bits: 0x80010000, 0xA0010000 and 0x00010000 find the same
  // records.
  auto range = s_lazy_by_addr.equal_range(addr & 0x1FFFFFFFu);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  std::sort(out.begin(), out.end());
  return out;
}

// The mask keeps the index in range: page 2048 reads the list of page 0.
const std::vector<i32>& ovl_lazy_page_records(u32 page) { return s_lazy_pages[page & 2047u]; }

const std::vector<i32>& ovl_lazy_entry_records(int entry) {
  static const std::vector<i32> none;
  if (entry < 0 || static_cast<std::size_t>(entry) >= s_lazy_of_entry.size()) return none;
  return s_lazy_of_entry[static_cast<std::size_t>(entry)];
}
int ovl_lazy_record_count() { return static_cast<int>(s_lazy.size()); }
bool ovl_lazy_overflowed() { return s_lazy_overflow; }

void ovl_entry_bitmap_set(u32 addr) {
  u32 a = addr & 0x1FFFFFFFu;
  // Addresses not on a 4-byte boundary or past 8 MiB are ignored, and ovl_entry_bitmap_test
  // answers 0 for them.
  if ((a & 3u) != 0 || a > 0x7FFFFFu) return;
  // 0x80010008 becomes a = 0x10008 and w = 0x4002, which is bit 2 of s_entry_bits[0x200].
  u32 w = a >> 2;
  s_entry_bits[w >> 5] |= 1u << (w & 31);
}

int ovl_entry_bitmap_test(u32 addr) {
  u32 a = addr & 0x1FFFFFFFu;
  if ((a & 3u) != 0 || a > 0x7FFFFFu) return 0;
  u32 w = a >> 2;
  return (s_entry_bits[w >> 5] >> (w & 31)) & 1u;
}
