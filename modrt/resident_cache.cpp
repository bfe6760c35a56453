// The resident cache: validation, the cache folder, verified loads, builds
// from the disc, publishing and pruning.
#include "modrt/resident_cache.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "cdrom/disc_file.h"
#include "modrt/mod_counters.h"
#include "modrt/mod_runtime.h"
#include "platform/hash.h"
#include "platform/host_clock.h"
#include "platform/env_switches.h"

namespace fs = std::filesystem;

// Supplies packs of a disc's listed files and the data derived from them, from a cache on disk
// when the stored pack still fits and otherwise built from the disc. resident_cache_prepare drives
// it: it checks the spec, drops the earlier pack of the same title and format, forms a key from
// the active plan and the spec, tries the cached file, then builds and publishes. A cache that
// cannot be used does not fail the call; the pack then lives in memory only. The status list owns
// the packs handed out, so a caller's pointer ends with the next prepare of that title and format.
static std::vector<resident_status_record>* s_status = nullptr;
static resident_disc_ops s_disc = resident_disc_ops_default();

static std::vector<resident_status_record>& status() {
  if (s_status == nullptr) s_status = new std::vector<resident_status_record>();  // lives to the process end
  return *s_status;
}

const std::vector<resident_status_record>& resident_status_list() { return status(); }

void resident_cache_test_reset() {
  // The records hold plain pointers, so the packs must be freed before the list is cleared.
  // Pointers given out earlier are dead afterwards.
  for (auto& r : status()) resident_pack_free(r.pack);
  status().clear();
  s_disc = resident_disc_ops_default();
}

resident_disc_ops resident_disc_ops_default() {
  resident_disc_ops ops;
  ops.read = disc_file_read_vector;
  ops.locate = disc_file_locate;
  return ops;
}

void resident_set_disc_ops(const resident_disc_ops& ops) { s_disc = ops; }

i64 resident_blob_add(resident_pack_builder* builder, const u8* bytes, u32 length) {
  std::string error;
  const i64 blob = resident_pack_add_blob(builder->pack, &builder->blob_index, bytes, length, &error);
  // Kept in the builder because a derive callback can only report 0; build reads the text from
  // here afterwards.
  if (blob < 0) builder->error = error;
  return blob;
}

int resident_pack_add_derived(resident_pack_builder* builder, u32 file, u32 value, const u8 tag[16],
                              const u8* bytes, u32 length) {
  if (builder == nullptr || builder->pack == nullptr || file >= builder->file_count) return 0;
  if (bytes == nullptr && length != 0) return 0;
  // A null pointer is accepted with length 0 only; this byte gives the blob store a real address
  // for the empty blob.
  static const u8 k_empty = 0;
  const i64 blob = resident_blob_add(builder, bytes != nullptr ? bytes : &k_empty, length);
  if (blob < 0) return 0;
  resident_derived_record d;
  d.file = file;
  d.value = value;
  if (tag != nullptr) std::copy(tag, tag + 16, d.tag);
  d.blob = static_cast<u32>(blob);
  builder->pack->derived.push_back(d);
  return 1;
}

static bool valid_spec(const resident_spec* spec) {
  // Modes 0 and 1 are the only ones accepted; build turns a hash mismatch into a failure in mode
  // 1.
  if (spec == nullptr || spec->title.empty() || spec->format.empty() || spec->files.empty() || spec->mode > 1)
    return false;
  for (char c : spec->format) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  // The title becomes one folder name in the cache path, so separators are refused, and refusing
  // the dot also rules out "..". The format may hold dots, as it only starts a file name.
  for (char c : spec->title)
    if (c == '.' || c == '/' || c == ':' || c == '\\') return false;
  for (const resident_spec_file& f : spec->files) {
    if (f.name.empty()) return false;
    if (f.expected_sha256 && f.expected_sha256->size() != 64) return false;
  }
  return true;
}

static const char* env_nonempty(const char* name) {
  // A variable that is set but empty counts as unset, so the next choice is tried.
  const char* v = env_switch_value(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// The cache folder of a title; throws "no cache directory" when there is
// none.
static fs::path cache_folder(const std::string& title) {
  // The own variable wins and gets no "seamless" level: "/c" with title "demo" gives "/c/demo",
  // while the general cache base gives "/c/demo/seamless". The exception is caught in
  // resident_cache_prepare, which goes on without a cache.
  if (const char* own = env_nonempty("PSX_RESIDENT_CACHE")) return fs::path(own) / title;
  if (const char* base = env_nonempty("XDG_CACHE_HOME")) return fs::path(base) / title / "seamless";
  throw std::runtime_error("no cache directory");
}

// A loaded pack still describes the mounted disc: every listed file starts
// at the same sector and has the same size.
static bool layout_matches(const resident_pack& pack, const resident_spec& spec) {
  // Entry i of the pack belongs to entry i of the spec, because build appends its file records in
  // spec order. Only position and size are looked up; no file data is read.
  for (std::size_t i = 0; i < spec.files.size(); ++i) {
    u32 lba = 0, size = 0;
    if (!s_disc.locate(spec.files[i].name, &lba, &size)) return false;
    if (lba != pack.files[i].lba || size != pack.files[i].size) return false;
  }
  return true;
}

static std::string sha_hex(const u8* bytes, std::size_t n) {
  u8 d[32];
  util_sha256(bytes, n, d);
  char hex[65];
  util_sha256_hex(d, hex);
  return std::string(hex, 64);
}

// Reads, checks and derives every listed file; null with `*error` set when
// the build ends early.
static resident_pack* build(const resident_spec& spec, std::string* error) {
  resident_pack_builder b;
  b.pack = new resident_pack();
  b.file_count = static_cast<u32>(spec.files.size());
  const u32 limit = spec.max_file_bytes != 0 ? spec.max_file_bytes : k_resident_default_max_file;
  // Early returns go through here so that the half-built pack is freed.
  auto fail = [&](const std::string& why) -> resident_pack* {
    *error = why;
    resident_pack_free(b.pack);
    return nullptr;
  };
  for (u32 i = 0; i < b.file_count; ++i) {
    const resident_spec_file& f = spec.files[i];
    std::vector<u8> data;
    u32 lba = 0, size = 0;
    std::string why;
    if (!s_disc.read(f.name, limit, &data, &lba, &size, &why)) return fail(why.empty() ? f.name + ": unreadable" : why);
    u32 verified = 0;
    // An expected size of 0 means no size is given. A known size that differs settles the matter
    // without hashing, and verified stays 0.
    if (f.expected_sha256 && (f.expected_size == 0 || f.expected_size == size))
      verified = sha_hex(data.data(), data.size()) == *f.expected_sha256 ? 1 : 0;
    // Mode 1 refuses a mismatch only where a hash was given; a file without one passes as
    // unverified. In mode 0 a differing file is kept and marked unverified.
    if (verified == 0 && spec.mode == 1 && f.expected_sha256) return fail(f.name + ": differs from the original disc");
    const i64 blob = resident_blob_add(&b, data.data(), static_cast<u32>(data.size()));
    if (blob < 0) return fail(b.error);
    resident_file_record rec;
    rec.lba = lba;
    rec.size = size;
    rec.stored_len = static_cast<u32>(data.size());
    rec.verified = verified;
    rec.blob = static_cast<u32>(blob);
    b.pack->files.push_back(rec);
    if (spec.derive != nullptr) {
      const std::size_t before = b.pack->derived.size();
      if (spec.derive(&b, i, data.data(), static_cast<u32>(data.size()), verified, spec.derive_user) == 0)
        return fail(!b.error.empty() ? b.error : f.name + ": derive failed");
      // Only records this callback added are checked: with two present before and four after,
      // indexes 2 and 3 must name file i.
      for (std::size_t d = before; d < b.pack->derived.size(); ++d)
        if (b.pack->derived[d].file != i) return fail(f.name + ": derived blob names another file");
    }
  }
  resident_pack_finalize(b.pack);
  return b.pack;
}

void resident_cache_prune(const std::string& pack_path, const std::string& format, u32 keep) {
  std::error_code ec;
  const fs::path own(pack_path);
  struct candidate {
    fs::path path;
    fs::file_time_type when;
  };
  std::vector<candidate> found;
  for (fs::directory_iterator it(own.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path p = it->path();
    const std::string name = p.filename().string();
    // The pack in use is left out here, so it is neither removed nor counted: keep 2 can leave
    // three files of the format.
    if (p == own || name.rfind(format + "-", 0) != 0 || p.extension() != ".pack") continue;
    // A separate error code, since a failure in ec would end the walk; a file whose time cannot be
    // read is just passed over.
    std::error_code tec;
    const fs::file_time_type when = fs::last_write_time(p, tec);
    if (!tec) found.push_back({p, when});
  }
  if (found.size() <= keep) return;
  std::sort(found.begin(), found.end(), [](const candidate& a, const candidate& b) { return a.when > b.when; });
  // Newest come first, so with five found and keep 2 the entries 2, 3 and 4 go. A failed removal
  // is ignored.
  for (std::size_t i = keep; i < found.size(); ++i) {
    std::error_code rec;
    fs::remove(found[i].path, rec);
  }
}

resident_pack* resident_cache_prepare(const resident_spec* spec) {
  if (!valid_spec(spec)) {
    mod_counter_add("resident.invalid_spec", 1);
    return nullptr;
  }
  auto& list = status();
  auto it = std::find_if(list.begin(), list.end(), [&](const resident_status_record& r) {
    return r.title == spec->title && r.format == spec->format;
  });
  if (it == list.end()) {
    list.push_back({});
    // push_back may move the records, so the iterator is taken anew.
    it = list.end() - 1;
    it->title = spec->title;
    it->format = spec->format;
  }
  resident_status_record& rec = *it;
  // Freed before the new attempt, so the old pack is gone even when this call fails.
  resident_pack_free(rec.pack);
  rec.pack = nullptr;
  rec.error.clear();
  rec.path.clear();
  const u64 start = plat_monotonic_ns();
  const u32 keep = spec->keep_packs != 0 ? spec->keep_packs : k_resident_default_keep;
  // Exits below pass through here, so the record holds the pack, or null, and the elapsed
  // milliseconds.
  auto finish = [&](resident_pack* pack) {
    rec.pack = pack;
    rec.ms = static_cast<double>(plat_monotonic_ns() - start) / 1e6;
    return pack;
  };

  const std::string& plan = mod_active_plan_name();
  // The file name is formed from the format and this key, so another plan or a changed spec looks
  // for another file.
  const resident_digest key = resident_pack_key(plan, spec->title, spec->format, spec->mode, spec->max_file_bytes,
                                                spec->files);
  bool caching = false;
  std::string reason;
  resident_pack* pack = nullptr;
  // With no plan name the cache is neither read nor written.
  if (!plan.empty()) {
    try {
      const fs::path folder = cache_folder(spec->title);
      rec.path = (folder / resident_pack_file_name(spec->format, key)).string();
      pack = resident_pack_load(rec.path, static_cast<u32>(spec->files.size()), key);
      if (pack != nullptr && !layout_matches(*pack, *spec)) {
        resident_pack_free(pack);
        pack = nullptr;
      }
      std::error_code ec;
      // A file is there but gave no usable pack, through a failed load or a changed disc layout.
      // symlink_status does not follow links, so a dangling link counts too, while a plain miss
      // does not.
      if (pack == nullptr && fs::exists(fs::symlink_status(rec.path, ec))) mod_counter_add("resident.cache_rejected", 1);
      // Set last, so an exception above leaves caching off with its text as the reason. A rejected
      // pack still leaves it on, and the rebuilt one is published under the same path.
      caching = true;
    } catch (const std::exception& e) {
      reason = e.what();
      caching = false;
    }
  }
  if (pack != nullptr) {
    rec.state = "verified";
    std::error_code ec;
    // Pruning ranks packs by write time, so a pack that was just used must count as new or later
    // prunes could drop it first.
    fs::last_write_time(rec.path, fs::file_time_type::clock::now(), ec);
    resident_cache_prune(rec.path, spec->format, keep);
    mod_counter_add("resident.verified", 1);
    return finish(pack);
  }

  std::string error;
  try {
    pack = build(*spec, &error);
  } catch (const std::exception& e) {
    pack = nullptr;
    error = e.what();
  }
  if (pack == nullptr) {
    rec.state = "failed";
    rec.error = error;
    mod_counter_add("resident.prepare_failed", 1);
    return finish(nullptr);
  }

  if (caching) {
    std::error_code ec;
    fs::create_directories(fs::path(rec.path).parent_path(), ec);
    std::string why;
    if (ec) {
      reason = ec.message();
    } else if (!resident_pack_write_file(rec.path, *pack, key, &why)) {
      // The pack in memory is still good, so a failed publish only changes the state text and a
      // counter.
      reason = "cannot publish " + rec.path + (why.empty() ? "" : ": " + why);
    } else {
      resident_cache_prune(rec.path, spec->format, keep);
    }
  }
  if (!reason.empty()) {
    rec.state = "prepared (memory only: " + reason + ")";
    mod_counter_add("resident.cache_write_failed", 1);
  } else {
    // With no reason recorded, caching is off only because the plan name was empty.
    rec.state = caching ? "prepared" : "prepared (uncached: no mod plan)";
  }
  mod_counter_add("resident.prepared", 1);
  return finish(pack);
}
