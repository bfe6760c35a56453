// The resident cache: validation, builds from a disc, publishing into the
// cache folder and verified reloads, rejection of stale packs, the derive
// step and pruning (on a disc double that counts its reads), the status and
// event views, and the pack queries; one build reads the demo's own disc.
#include "modrt/resident_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cdrom/cdrom_mod_port.h"
#include "diag/recorders.h"
#include "modrt/mod_counters.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_runtime.h"
#include "modrt/resident_queries.h"
#include "modrt/resident_views.h"
#include "platform/hash.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/env_switch_set.h"

namespace fs = std::filesystem;

namespace {

// One file of the disc double. size is the length in bytes, which need not fill the last sector;
// fill is the value of the first byte.
struct fake_file {
  u32 lba;
  u32 size;
  u8 fill;
};

// The disc double: files by name; sector bytes are (fill + offset) & 0xFF.
struct fake_disc {
  std::map<std::string, fake_file> files;
  int reads = 0;
  int locates = 0;
  // A single shared table, because the installed lambdas capture nothing and reach the files and
  // counts through it.
  static fake_disc& get() {
    static fake_disc d;
    return d;
  }
  static std::vector<u8> sectors(const fake_file& f) {
    // Rounds up to whole 2048-byte sectors: 5000 bytes give 6144, 2048 stay 2048, and 2049 give
    // 4096. The padding continues the byte pattern and is not zeroed.
    std::vector<u8> b((f.size + 2047) / 2048 * 2048);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<u8>(f.fill + i);
    return b;
  }
  static void install() {
    resident_disc_ops ops;
    // Counts the read before looking the name up, so a missing file counts as well. The data
    // returned is whole sectors while *size is the byte length, so the two differ for A.DAT (6144
    // and 5000). The mode argument is ignored.
    ops.read = [](const std::string& name, u32, std::vector<u8>* data, u32* lba, u32* size, std::string* error) {
      ++get().reads;
      auto it = get().files.find(name);
      if (it == get().files.end()) {
        *error = name + ": not found on the disc";
        return false;
      }
      *data = sectors(it->second);
      *lba = it->second.lba;
      *size = it->second.size;
      return true;
    };
    // Gives a file's place and length without its bytes and has its own count, so a test can tell
    // a layout check from a real read.
    ops.locate = [](const std::string& name, u32* lba, u32* size) {
      ++get().locates;
      auto it = get().files.find(name);
      if (it == get().files.end()) return false;
      *lba = it->second.lba;
      *size = it->second.size;
      return true;
    };
    resident_set_disc_ops(ops);
  }
};

std::string sha_hex(const std::vector<u8>& b) {
  // The digest is 32 bytes; its text takes 64 digits and a terminator, hence the 65 characters
  // below.
  u8 d[32];
  util_sha256(b.data(), b.size(), d);
  char hex[65];
  util_sha256_hex(d, hex);
  return hex;
}

// Reads a counter by name through the public snapshot. A name that is not listed gives 0, so a
// counter that was never raised and one at zero look the same.
u64 counter(const char* name) {
  const char* names[128];
  u64 values[128];
  const i32 n = mod_counters_read(names, values, nullptr, 128, nullptr);
  // Both limits are needed: n may be smaller than the arrays, and the second test keeps the loop
  // inside the 128 slots if n is larger.
  for (i32 i = 0; i < n && i < 128; ++i)
    if (std::strcmp(names[i], name) == 0) return values[i];
  return 0;
}

class Resident : public ::testing::Test {
 protected:
  // Clears the cache, event ring and counters, which outlive a test, so that exact counts can be
  // expected. It also gives the plan a fingerprint; without one, packs are neither read from nor
  // written to the cache folder.
  void SetUp() override {
    cdrom_set_mod_port(mod_disc_cdrom_port());  // as app_install_ports() does
    switch_unsetenv("PSX_RESIDENT_CACHE");
    switch_unsetenv("XDG_CACHE_HOME");
    resident_cache_test_reset();
    resident_events_test_reset();
    mod_counters_clear();
    fake_disc::get() = fake_disc{};
    // The sizes cover the rounding cases: A.DAT takes three sectors from 100, B.DAT fills exactly
    // one at 200, and C.DAT runs one byte into a second sector at 300.
    fake_disc::get().files = {{"A.DAT", {100, 5000, 1}}, {"B.DAT", {200, 2048, 9}}, {"C.DAT", {300, 2049, 1}}};
    fake_disc::install();
    mod_runtime_get()->plan.fingerprint = "plan-1";
    switch_setenv("PSX_RESIDENT_CACHE", scratch_.path().c_str(), 1);
  }
  void TearDown() override {
    switch_unsetenv("PSX_RESIDENT_CACHE");
    switch_unsetenv("XDG_CACHE_HOME");
    mod_runtime_get()->plan.fingerprint.clear();
    resident_cache_test_reset();
  }
  // Builds a request with no expected digests, mode 0 and no derive step; tests change the fields
  // they care about.
  static resident_spec spec_of(std::vector<std::string> names, const std::string& format = "seam") {
    resident_spec s;
    s.title = "GAME";
    s.format = format;
    for (auto& n : names) s.files.push_back({n, 0, std::nullopt});
    return s;
  }
  // The newest status entry. The list must not be empty, since back() on an empty vector is
  // undefined, so call this only after a request that got past validation.
  static const resident_status_record& rec() { return resident_status_list().back(); }
  tw_test::scratch_dir scratch_{"resident"};
};

TEST_F(Resident, InvalidRequestsTouchNoStatus) {
  // Each row breaks a single rule: a separator, space, dot or colon in a name that becomes part of
  // a path, an empty field, a digest of the wrong length, or mode 2. The other fields stay valid,
  // so a rejection can only come from that one.
  struct row { const char* title; const char* format; const char* name; const char* sha; u32 mode; } rows[] = {
      {"GAME", "se/am", "A.DAT", nullptr, 0}, {"GAME", "se am", "A.DAT", nullptr, 0},
      {"GA.ME", "seam", "A.DAT", nullptr, 0}, {"GA:ME", "seam", "A.DAT", nullptr, 0},
      {"", "seam", "A.DAT", nullptr, 0},      {"GAME", "", "A.DAT", nullptr, 0},
      {"GAME", "seam", "", nullptr, 0},       {"GAME", "seam", "A.DAT", "abc", 0},
      {"GAME", "seam", "A.DAT", nullptr, 2}};
  u64 n = 0;
  for (const row& r : rows) {
    resident_spec s;
    s.title = r.title;
    s.format = r.format;
    s.mode = r.mode;
    s.files.push_back({r.name, 0, r.sha ? std::optional<std::string>(r.sha) : std::nullopt});
    EXPECT_EQ(resident_cache_prepare(&s), nullptr) << r.title << "/" << r.format;
    // n is raised once per row, so each bad request must add exactly one to the counter.
    EXPECT_EQ(counter("resident.invalid_spec"), ++n);
  }
  // A request without files and a null request are refused too, and they leave no status entry
  // either.
  resident_spec none = spec_of({});
  EXPECT_EQ(resident_cache_prepare(&none), nullptr);
  EXPECT_EQ(resident_cache_prepare(nullptr), nullptr);
  EXPECT_TRUE(resident_status_list().empty());
  char out[16];
  ASSERT_EQ(resident_cache_status_json(out, sizeof out), 1);
  EXPECT_STREQ(out, "[]");
}

TEST_F(Resident, PublishedPackIsVerifiedWithoutDiscReads) {
  resident_spec s = spec_of({"A.DAT", "B.DAT"});
  resident_pack* p = resident_cache_prepare(&s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(rec().state, "prepared");
  EXPECT_EQ(rec().error, "");
  // One read per file for the first build. The count is then reset, so the reload is measured
  // alone.
  EXPECT_EQ(fake_disc::get().reads, 2);
  const fs::path folder = fs::path(scratch_.path()) / "GAME";
  ASSERT_EQ(fs::path(rec().path).parent_path(), folder);
  EXPECT_TRUE(fs::is_regular_file(rec().path));
  EXPECT_EQ(fs::path(rec().path).filename().string().size(), 42u);
  EXPECT_EQ(counter("resident.prepared"), 1u);

  fake_disc::get().reads = 0;
  p = resident_cache_prepare(&s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(rec().state, "verified");
  EXPECT_EQ(fake_disc::get().reads, 0);
  // This count is not reset between the calls, so 2 covers the build and the reload together: one
  // lookup for each of the two files.
  EXPECT_EQ(fake_disc::get().locates, 2);
  // The second request has the same title and format, so it updates the existing entry and does
  // not add one.
  EXPECT_EQ(resident_status_list().size(), 1u);
  EXPECT_EQ(counter("resident.verified"), 1u);
  EXPECT_EQ(resident_pack_file_count(p), 2u);
  u32 size = 0, stored = 0;
  const u8* a = resident_pack_file_data(p, 0, &size, &stored);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(size, 5000u);
  // 5000 bytes occupy three sectors, so 3 * 2048 = 6144 are stored, and the comparison below
  // includes the padding after the file's end.
  EXPECT_EQ(stored, 6144u);
  EXPECT_EQ(std::vector<u8>(a, a + stored), fake_disc::sectors({100, 5000, 1}));

  char out[1024];
  ASSERT_EQ(resident_cache_status_json(out, sizeof out), 1);
  // Both files count as modified because the request gave no digest to verify them against. bytes
  // is 6144 + 2048 = 8192. Only the text up to "ms" is compared, since the time taken varies from
  // run to run.
  const std::string want_head = "[{\"title\":\"GAME\",\"format\":\"seam\",\"state\":\"verified\",\"error\":\"\",\"path\":\"" +
                                rec().path + "\",\"files\":2,\"modified\":2,\"derived\":0,\"blobs\":2,\"bytes\":8192,\"ms\":";
  EXPECT_EQ(std::string(out).substr(0, want_head.size()), want_head);
  EXPECT_EQ(std::string(out).back(), ']');
}

TEST_F(Resident, ChangedLayoutOrDamagedPackIsRejectedAndRebuilt) {
  resident_spec s = spec_of({"A.DAT", "B.DAT"});
  ASSERT_NE(resident_cache_prepare(&s), nullptr);
  // Moves the file without changing its bytes. The cached pack is found but its recorded position
  // no longer fits, so it counts as rejected and both files are read again.
  fake_disc::get().files["B.DAT"].lba = 201;
  fake_disc::get().reads = 0;
  ASSERT_NE(resident_cache_prepare(&s), nullptr);
  EXPECT_EQ(rec().state, "prepared");
  EXPECT_EQ(counter("resident.cache_rejected"), 1u);
  EXPECT_EQ(fake_disc::get().reads, 2);
  EXPECT_EQ(resident_pack_file_lba(rec().pack, 1), 201u);
  // A flipped byte in the data area fails its blob digest.
  {
    std::FILE* f = std::fopen(rec().path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, -3, SEEK_END);
    const int c = std::fgetc(f);
    // The read moved the position on by one, so the seek returns to the same byte. C streams also
    // need a positioning call between reading and writing.
    std::fseek(f, -3, SEEK_END);
    // Flipping one bit with XOR guarantees a different value, whatever the byte was.
    std::fputc(c ^ 0x40, f);
    std::fclose(f);
  }
  ASSERT_NE(resident_cache_prepare(&s), nullptr);
  EXPECT_EQ(rec().state, "prepared");
  EXPECT_EQ(counter("resident.cache_rejected"), 2u);
  // Verified this time, which shows that the rebuild replaced the damaged pack on disk and not
  // just in memory.
  ASSERT_NE(resident_cache_prepare(&s), nullptr);
  EXPECT_EQ(rec().state, "verified");
}

TEST_F(Resident, CacheFolderChoices) {
  resident_spec s = spec_of({"A.DAT"});
  switch_unsetenv("PSX_RESIDENT_CACHE");
  ASSERT_NE(resident_cache_prepare(&s), nullptr);
  EXPECT_EQ(rec().state, "prepared (memory only: no cache directory)");
  EXPECT_EQ(rec().path, "");
  // A missing cache folder counts as a failed write, yet the request succeeds and also counts as
  // prepared.
  EXPECT_EQ(counter("resident.cache_write_failed"), 1u);
  EXPECT_EQ(counter("resident.prepared"), 1u);

  switch_setenv("XDG_CACHE_HOME", scratch_.path().c_str(), 1);
  ASSERT_NE(resident_cache_prepare(&s), nullptr);
  EXPECT_EQ(rec().state, "prepared");
  // Below XDG_CACHE_HOME the packs go one level deeper, into "seamless"; below PSX_RESIDENT_CACHE
  // they lie directly in the title's folder.
  EXPECT_EQ(fs::path(rec().path).parent_path(), fs::path(scratch_.path()) / "GAME" / "seamless");
  EXPECT_TRUE(fs::is_regular_file(rec().path));

  // No mod plan: nothing is read or written in a cache folder.
  mod_runtime_get()->plan.fingerprint.clear();
  tw_test::scratch_dir other("resident_noplan");
  switch_setenv("PSX_RESIDENT_CACHE", other.path().c_str(), 1);
  ASSERT_NE(resident_cache_prepare(&s), nullptr);
  EXPECT_EQ(rec().state, "prepared (uncached: no mod plan)");
  EXPECT_EQ(rec().path, "");
  // The variable names a usable folder, so it is the missing plan alone that keeps it empty.
  EXPECT_TRUE(fs::is_empty(other.path()));

  // A folder that cannot be made: the pack is kept in memory only, no
  // temporary is left.
  mod_runtime_get()->plan.fingerprint = "plan-1";
  // A regular file with the title's name stands where the title's folder has to go, so making that
  // folder fails.
  const fs::path blocker = fs::path(other.path()) / "GAME";
  { std::FILE* f = std::fopen(blocker.c_str(), "wb"); std::fclose(f); }
  ASSERT_NE(resident_cache_prepare(&s), nullptr);
  EXPECT_EQ(rec().state.rfind("prepared (memory only: ", 0), 0u) << rec().state;
  // The single entry left is the blocking file itself; a leftover temporary would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(other.path()), fs::directory_iterator()), 1);
}

TEST_F(Resident, DigestsModesAndSizes) {
  // The expected digest covers the whole stored sectors, 6144 bytes for A.DAT, not just the 5000
  // bytes of the file. A digest of the trimmed file would not match.
  const std::string good = sha_hex(fake_disc::sectors({100, 5000, 1}));
  resident_spec s = spec_of({"A.DAT", "B.DAT"});
  s.files[0].expected_sha256 = good;
  s.files[1].expected_sha256 = std::string(64, '0');
  resident_pack* p = resident_cache_prepare(&s);
  ASSERT_NE(p, nullptr);
  // In mode 0 a mismatch is tolerated: the pack is still built, and the file is marked as not
  // verified and counted as modified.
  EXPECT_EQ(resident_pack_file_verified(p, 0), 1u);
  EXPECT_EQ(resident_pack_file_verified(p, 1), 0u);
  EXPECT_EQ(resident_pack_modified_count(p), 1u);

  // Mode 1 turns the same mismatch into a failure. The status entry of this title and format is
  // overwritten, and its pack pointer becomes null.
  s.mode = 1;
  EXPECT_EQ(resident_cache_prepare(&s), nullptr);
  EXPECT_EQ(resident_status_list().size(), 1u);
  EXPECT_EQ(rec().state, "failed");
  EXPECT_EQ(rec().error, "B.DAT: differs from the original disc");
  EXPECT_EQ(rec().pack, nullptr);
  EXPECT_EQ(counter("resident.prepare_failed"), 1u);

  // The right digest under the wrong expected size is never verified, and
  // upper-case digits never match.
  resident_spec t = spec_of({"A.DAT", "C.DAT"});
  t.files[0].expected_sha256 = good;
  t.files[0].expected_size = 4999;
  std::string upper = sha_hex(fake_disc::sectors({300, 2049, 1}));
  // The cast to unsigned char is required, because toupper is undefined for negative values and
  // char may be signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  t.files[1].expected_sha256 = upper;
  p = resident_cache_prepare(&t);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(resident_pack_modified_count(p), 2u);
  // Files of identical bytes share one blob (A and C start alike but differ
  // in length, so they do not).
  EXPECT_EQ(p->blobs.size(), 2u);

  resident_spec missing = spec_of({"A.DAT", "NONE.DAT"});
  EXPECT_EQ(resident_cache_prepare(&missing), nullptr);
  EXPECT_EQ(rec().error, "NONE.DAT: not found on the disc");
}

// Derive callback steered by the int behind user: mode 0 attaches the first half of each file,
// mode 1 names the wrong file, mode 2 tries bad arguments and still reports success, and other
// modes fail.
int derive_one(resident_pack_builder* b, u32 file, const u8* bytes, u32 length, u32, void* user) {
  const int mode = *static_cast<int*>(user);
  const u8 tag[16] = {'t', 'a', 'g'};
  // For B.DAT, file 1 with 2048 bytes, this stores the value 7 + 1 = 8 and 1024 bytes, which the
  // test reads back.
  if (mode == 0) return resident_pack_add_derived(b, file, 7 + file, tag, bytes, length / 2);
  if (mode == 1) return resident_pack_add_derived(b, file == 0 ? 1 : 0, 1, nullptr, bytes, 4);
  if (mode == 2) {
    // With two files the valid indexes are 0 and 1, so 2 is out of range. Each bad call returns 0,
    // and since the callback then returns 1, refused additions do not fail the build by
    // themselves.
    EXPECT_EQ(resident_pack_add_derived(b, 2, 1, nullptr, bytes, 4), 0);
    EXPECT_EQ(resident_pack_add_derived(b, file, 1, nullptr, nullptr, 4), 0);
    EXPECT_EQ(resident_pack_add_derived(nullptr, file, 1, nullptr, bytes, 4), 0);
    return 1;
  }
  return 0;
}

TEST_F(Resident, DeriveStep) {
  resident_spec s = spec_of({"A.DAT", "B.DAT"});
  int mode = 0;
  s.derive = derive_one;
  // The request keeps a pointer to the local mode, so assigning mode later changes what the next
  // derive does. The variable has to outlive each prepare call that uses it.
  s.derive_user = &mode;
  resident_pack* p = resident_cache_prepare(&s);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(resident_pack_derived_count(p), 2u);
  // The starting values differ from the expected results, so an output that was not written shows
  // up.
  u32 file = 9, value = 0, length = 0;
  u8 tag[16] = {};
  const u8* d = resident_pack_derived_data(p, 1, &file, &value, tag, &length);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(file, 1u);
  EXPECT_EQ(value, 8u);
  EXPECT_EQ(length, 1024u);
  EXPECT_EQ(tag[0], 't');
  EXPECT_EQ(std::memcmp(d, fake_disc::sectors({200, 2048, 9}).data(), 1024), 0);
  // Reloaded from the cache with its derived records.
  p = resident_cache_prepare(&s);
  ASSERT_EQ(rec().state, "verified");
  EXPECT_EQ(resident_pack_derived_count(p), 2u);

  mode = 1;
  // A different format, so the pack stored above cannot be reused and the derive step really runs.
  resident_spec t = spec_of({"A.DAT", "B.DAT"}, "other");
  t.derive = derive_one;
  t.derive_user = &mode;
  EXPECT_EQ(resident_cache_prepare(&t), nullptr);
  EXPECT_EQ(rec().error, "A.DAT: derived blob names another file");
  // The failed build left nothing to reload, so the same request runs the callback again, now in
  // mode 2.
  mode = 2;
  EXPECT_NE(resident_cache_prepare(&t), nullptr);
  mode = 3;  // a failing derive step (a fresh format: nothing cached)
  t.format = "third";
  EXPECT_EQ(resident_cache_prepare(&t), nullptr);
  EXPECT_EQ(rec().error, "A.DAT: derive failed");
}

// Five packs of one format are made in a row, and after the fifth only the newest four remain.
TEST_F(Resident, PruneKeepsTheNewestOfTheFormat) {
  const fs::path folder = fs::path(scratch_.path()) / "GAME";
  fs::create_directories(folder);
  { std::FILE* f = std::fopen((folder / "zz-00.pack").c_str(), "wb"); std::fclose(f); }
  // An hour in the past, so a pack just written is newer than all the backdated ones when pruning
  // looks at them.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Older than every pack made below, so it would be the first to go if pruning did not look at
  // the format.
  fs::last_write_time(folder / "zz-00.pack", base - std::chrono::hours(5));
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    resident_spec s = spec_of({"A.DAT"});
    // A.DAT has 5000 bytes, so limits from 10000 to 10004 never refuse it; they only make the
    // requests differ and give each its own pack file.
    s.max_file_bytes = 10000 + static_cast<u32>(i);  // another key each time
    ASSERT_NE(resident_cache_prepare(&s), nullptr);
    paths.push_back(rec().path);
    // Sets the times one minute apart, so the age order does not depend on how finely the file
    // system records time. paths[0] is the oldest.
    fs::last_write_time(rec().path, base + std::chrono::minutes(i));
  }
  EXPECT_FALSE(fs::exists(paths[0]));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(fs::exists(paths[i])) << i;
  EXPECT_TRUE(fs::exists(folder / "zz-00.pack"));
}

TEST_F(Resident, ReadsInsideOnePackedFile) {
  fake_disc::get().files["B.DAT"] = {200, 2048, 9};
  // The request order is the reverse of the disc order, so the file numbers checked below must be
  // request positions: A.DAT at sector 100 is file 1, and B.DAT at 200 is file 0.
  resident_spec s = spec_of({"B.DAT", "A.DAT"});
  resident_pack* p = resident_cache_prepare(&s);
  ASSERT_NE(p, nullptr);
  u32 file = 77;
  // Sectors 100 to 102 hold 3 * 2048 = 6144 bytes, so this read just fits, padding included. One
  // byte more is refused below, not shortened.
  const u8* r = resident_pack_read(p, 100, 6144, &file);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(file, 1u);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(resident_pack_read(p, 100, 6145, &file), nullptr);
  EXPECT_NE(resident_pack_read(p, 102, 2048, nullptr), nullptr);
  EXPECT_EQ(resident_pack_read(p, 103, 1, nullptr), nullptr);  // past the last stored sector
  EXPECT_EQ(resident_pack_read(p, 99, 1, nullptr), nullptr);   // before the first file
  EXPECT_EQ(resident_pack_read(p, 150, 2048, nullptr), nullptr);  // a gap
  EXPECT_NE(resident_pack_read(p, 200, 2048, &file), nullptr);
  EXPECT_EQ(file, 0u);
  EXPECT_EQ(resident_pack_read(nullptr, 100, 1, nullptr), nullptr);
  u32 size = 5, stored = 6;
  // Index 2 is past the two files: the result is null and the outputs keep their old values, so
  // callers cannot rely on them being cleared.
  EXPECT_EQ(resident_pack_file_data(p, 2, &size, &stored), nullptr);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(stored, 6u);
  EXPECT_EQ(resident_pack_file_count(nullptr), 0u);
  EXPECT_EQ(resident_pack_derived_data(p, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Resident, GuestRangesMatch) {
  // Start equals end, so the range holds no bytes. It is still a valid range that can match a
  // digest; the same digest in upper case is refused.
  const resident_guest_range empty = {0x80001000u, 0x80001000u};
  EXPECT_EQ(resident_guest_ranges_match(&empty, 1,
                                        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), 1);
  EXPECT_EQ(resident_guest_ranges_match(&empty, 1,
                                        "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"), 0);
  // The end lies below the start, so the range is refused even with the digest accepted above, and
  // no length is computed by wrapping round.
  const resident_guest_range backwards = {0x80001001u, 0x80001000u};
  EXPECT_EQ(resident_guest_ranges_match(&backwards, 1,
                                        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), 0);
  EXPECT_EQ(resident_guest_ranges_match(nullptr, 1, "x"), 0);
  EXPECT_EQ(resident_guest_ranges_match(&empty, 0, "x"), 0);
}

TEST_F(Resident, EventRingView) {
  for (u32 i = 0; i < 10000; ++i) {
    host_frame_count = i;
    // Odd events have a name and return 1; even ones pass a null name and return 0. The even ones
    // are recorded all the same, as the sequence numbers and the "?" entry below show.
    EXPECT_EQ(resident_event_push(i % 2 ? "read" : nullptr, static_cast<i32>(i) - 5, i, 2048, i % 2), static_cast<int>(i % 2));
  }
  std::vector<char> big(2 << 20);
  ASSERT_EQ(resident_cache_events_json(big.data(), static_cast<u32>(big.size()), 0, ~0ull, 100000), 1);
  std::string all(big.data());
  // The ring holds 8192 of the 10000 events, so the oldest one left has number 10000 - 8192 =
  // 1808. total still counts the overwritten ones.
  EXPECT_EQ(all.rfind("{\"total\":10000,\"capacity\":8192,\"entries\":[{\"seq\":1808,", 0), 0u);
  char out[512];
  // The first frame lies after the last, which is no error: the call succeeds with an empty list.
  ASSERT_EQ(resident_cache_events_json(out, sizeof out, 5, 4, 10), 1);
  EXPECT_STREQ(out, "{\"total\":10000,\"capacity\":8192,\"entries\":[]}");
  // With a limit of 1 over all frames the newest event is kept, not the oldest. The cycle value is
  // left out of the comparison.
  ASSERT_EQ(resident_cache_events_json(out, sizeof out, 0, ~0ull, 1), 1);
  EXPECT_EQ(std::string(out).rfind("{\"total\":10000,\"capacity\":8192,\"entries\":[{\"seq\":9999,\"frame\":9999,\"cycle\":", 0), 0u) << out;
  EXPECT_NE(std::string(out).find("\"op\":\"read\",\"file\":9994,\"lba\":9999,\"bytes\":2048,\"served\":1}]}"),
            std::string::npos);
  // Both ends of the frame range are included, so 9998 to 9998 finds one event. It was pushed
  // without a name, which prints as "?", and its file is 9998 - 5 = 9993.
  ASSERT_EQ(resident_cache_events_json(out, sizeof out, 9998, 9998, 5), 1);
  EXPECT_NE(std::string(out).find("\"op\":\"?\",\"file\":9993,"), std::string::npos);
  const std::size_t len = std::strlen(out);
  // len leaves out the terminator, so a buffer of that size is one byte short and the call fails;
  // len + 1 is the smallest that works.
  EXPECT_EQ(resident_cache_events_json(out, static_cast<u32>(len), 9998, 9998, 5), 0);
  EXPECT_EQ(resident_cache_events_json(out, static_cast<u32>(len + 1), 9998, 9998, 5), 1);
  EXPECT_EQ(resident_cache_events_json(nullptr, 100, 0, 1, 1), 0);
  // The frame count is a global that the fixture does not reset, so it is put back here for the
  // tests that follow.
  host_frame_count = 0;
}

TEST_F(Resident, StatusTextsAreEscaped) {
  resident_spec s = spec_of({"A.DAT", "Q\"\\\n.DAT"});
  EXPECT_EQ(resident_cache_prepare(&s), nullptr);
  char out[1024];
  ASSERT_EQ(resident_cache_status_json(out, sizeof out), 1);
  EXPECT_NE(std::string(out).find("\"error\":\"Q\\\"\\\\\\u000a.DAT: not found on the disc\""), std::string::npos)
      << out;
  const std::size_t len = std::strlen(out);
  EXPECT_EQ(resident_cache_status_json(out, static_cast<u32>(len)), 0);
}

// The default disc reader: the demo disc's PATTERN.BIN (8 sectors, byte j
// of sector k is (k * 31 + j * 7 + (j >> 8)) & 0xFF), verified against its
// digest, then loaded back from the cache.
TEST_F(Resident, BuildsFromTheMountedDemoDisc) {
  // Replaces the double that SetUp installed, so this test reads an actual image. The next test's
  // SetUp puts the double back.
  resident_set_disc_ops(resident_disc_ops_default());
  mod_runtime_disc()->disc_path = std::string(TW_BINARY_DIR) + "/guest/demo/disc/demo.iso";
  std::vector<u8> want(8 * 2048);
  for (u32 k = 0; k < 8; ++k)
    for (u32 j = 0; j < 2048; ++j) want[k * 2048 + j] = static_cast<u8>(k * 31 + j * 7 + (j >> 8));
  resident_spec s = spec_of({"PATTERN.BIN"});
  // Strict mode: if the bytes read differ from the pattern, the build fails and does not merely
  // report a modified file.
  s.mode = 1;
  s.files[0].expected_sha256 = sha_hex(want);
  s.files[0].expected_size = 8 * 2048;
  resident_pack* p = resident_cache_prepare(&s);
  ASSERT_NE(p, nullptr) << rec().error;
  EXPECT_EQ(resident_pack_file_verified(p, 0), 1u);
  u32 file = 9;
  // Starts two sectors into the file and spans two, so the bytes must equal the pattern from
  // offset 2 * 2048 = 4096.
  const u8* r = resident_pack_read(p, resident_pack_file_lba(p, 0) + 2, 4096, &file);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, want.data() + 4096, 4096), 0);
  p = resident_cache_prepare(&s);
  EXPECT_EQ(rec().state, "verified");
  *mod_runtime_disc() = mod_disc_state{};
}

}  // namespace
