// Installing packages from ZIP archives that Python's zipfile module made
// (Deflate at levels 0, 1 and 9, stored, data descriptors, a full-length
// comment) and hand-made broken ones: where a good archive lands, the
// refusals and their messages, and that a refused install leaves no
// staging folder and writes nothing outside the store.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <new>
#include <sstream>

#include "mods/mod_file.h"
#include "mods/mod_install.h"
#include "mods/mod_zip.h"
#include "platform/hash.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

// POSIX leaves this declaration to the program. It is handed to the spawned python3 so that the
// script runs with the environment of the test.
extern char** environ;

using namespace TarnwickV4;
namespace fs = std::filesystem;

namespace {

// Runs python3 with the archive script; true when it exits with 0.
bool make_archives(const fs::path& out) {
  const std::string script = std::string(TW_SOURCE_DIR) + "/tests/mods/make_zip.py";
  std::vector<std::string> args = {"python3", script, out.string()};
  // argv points into the strings of args, so args must be complete before the pointers are taken
  // and must outlive the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The spawn call finds the end of the arguments by this null.
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Looks python3 up in PATH and returns an error number directly, so anything but 0 means that no
  // child was started.
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // The exit code has a meaning only if the child ended by itself, so a script killed by a signal
  // counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A failed read marks the test as failed but does not stop it, and the caller goes on with an
// empty vector.
std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::vector<std::uint8_t> b;
  EXPECT_TRUE(mod_read_file_capped(p, &b, nullptr)) << p;
  return b;
}

// Writes the low n bytes of v in little-endian order, as ZIP fields need: 0x04034B50 over 4 bytes
// becomes 50 4B 03 04. The bytes are overwritten in place, so the vector must already reach at +
// n.
void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// A one-entry archive by hand: name, method, payload and the sizes the
// central directory declares.
std::vector<std::uint8_t> hand_zip(const std::string& name, std::uint16_t method,
                                   const std::vector<std::uint8_t>& payload, std::uint32_t crc,
                                   std::uint32_t uncompressed, std::uint16_t flags = 0) {
  // The local header has 30 fixed bytes, of which only the signature and the name length are
  // filled in. Method, checksum and sizes stay 0 here, so a reader has to take them from the
  // central directory.
  std::vector<std::uint8_t> z(30 + name.size());
  put(z, 0, 0x04034B50, 4);
  put(z, 26, std::uint32_t(name.size()), 2);
  std::copy(name.begin(), name.end(), z.begin() + 30);
  z.insert(z.end(), payload.begin(), payload.end());
  // The central directory starts right after the payload; the end record needs this offset.
  const std::size_t dir = z.size();
  // The field at offset 42, the position of the local header, stays 0, which is right because the
  // only entry starts the archive.
  z.resize(dir + 46 + name.size());
  put(z, dir, 0x02014B50, 4);
  // Bit 0 of the flags marks an encrypted entry.
  put(z, dir + 8, flags, 2);
  put(z, dir + 10, method, 2);
  put(z, dir + 16, crc, 4);
  // The compressed size is always the true payload length, while the uncompressed size is whatever
  // the caller claims. That lets a test declare a size that does not match the data.
  put(z, dir + 20, std::uint32_t(payload.size()), 4);
  put(z, dir + 24, uncompressed, 4);
  put(z, dir + 28, std::uint32_t(name.size()), 2);
  std::copy(name.begin(), name.end(), z.begin() + dir + 46);
  const std::size_t end = z.size();
  // The end record has 22 bytes and no comment, so tests can reach its fields by counting back
  // from the end of the archive.
  z.resize(end + 22);
  put(z, end, 0x06054B50, 4);
  // The number of entries is stored twice, for this disk and for the whole archive.
  put(z, end + 8, 1, 2);
  put(z, end + 10, 1, 2);
  put(z, end + 12, std::uint32_t(end - dir), 4);
  put(z, end + 16, std::uint32_t(dir), 4);
  return z;
}

std::vector<std::uint8_t> text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

class ModInstall : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so no test works on archives that
  // were not made.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    fs::create_directories(archives_);
    ASSERT_TRUE(make_archives(archives_));
    // The script leaves pairs of name and SHA-256 text. They are split at white space, so a name
    // may not contain blanks.
    std::ifstream list(archives_ / "contents.txt");
    std::string name, sha;
    while (list >> name >> sha) contents_[name] = sha;
    // Guards against an empty or cut list, which would make the later comparison of the files
    // pointless.
    ASSERT_EQ(contents_.count("data/big.bin"), 1u);
  }

  // The files below `folder` (relative name -> SHA-256 text).
  static std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // Folders are left out of the map, which is why the install test asks for the data folder
    // separately.
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = mod_sha256_hex(bytes_of(e.path()));
    return out;
  }

  // Passes null for id and version, which a caller may do when it does not need them. The manager
  // comes in by reference so that the test can look at its catalog afterwards.
  std::string install_error(const fs::path& archive, ModPackageManager& m) {
    std::string error;
    EXPECT_FALSE(mod_install_zip(m, archive, nullptr, nullptr, &error)) << archive;
    return error;
  }

  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order of their declaration.
  tw_test::scratch_dir dir_{"mod_install"};
  fs::path archives_ = dir_.path() / "archives";
  // SetUp does not create this folder, so a test that plants something in the store has to make it
  // first.
  fs::path root_ = dir_.path() / "store/mods";
  std::map<std::string, std::string> contents_;
};

TEST_F(ModInstall, PythonArchivesInstallIdentically) {
  for (const char* name : {"level0.zip", "level1.zip", "level9.zip", "stored.zip", "descriptor.zip", "comment.zip"}) {
    // Every archive carries the same id and version, so each needs a store of its own; a second
    // one in the same store would be refused as already installed.
    tw_test::scratch_dir store("mod_install_store");
    ModPackageManager m(store.path());
    std::string id, version, error;
    ASSERT_TRUE(mod_install_zip(m, archives_ / name, &id, &version, &error)) << name << ": " << error;
    EXPECT_EQ(id, "mods.zipped");
    EXPECT_EQ(version, "1.2.0");
    const fs::path dest = store.path() / "installed/mods.zipped/1.2.0";
    EXPECT_EQ(files_below(dest), contents_) << name;
    EXPECT_TRUE(fs::is_directory(dest / "data")) << name;
    ASSERT_EQ(m.catalog.count("mods.zipped"), 1u);
    // For a missing version the operator would quietly insert an empty package, and the check of
    // its root would then fail.
    const ModPackage& p = m.catalog["mods.zipped"]["1.2.0"];
    // The recorded root is the canonical path, so a link somewhere above the scratch folder does
    // not upset the comparison.
    EXPECT_EQ(p.root, fs::canonical(store.path() / "installed") / "mods.zipped/1.2.0");
    EXPECT_EQ(p.origin, MOD_ORIGIN_INSTALLED);
    // Staging is gone; its root stays.
    EXPECT_TRUE(fs::is_empty(store.path() / ".staging")) << name;
    // Installing only adds to the catalog and selects nothing.
    EXPECT_TRUE(m.selections.empty());
    EXPECT_EQ(install_error(archives_ / name, m), "package version is already installed");
    EXPECT_TRUE(fs::is_empty(store.path() / ".staging")) << name;
  }
}

TEST_F(ModInstall, RefusedArchivesLeaveNothing) {
  struct row {
    const char* archive;
    std::string message;
  };
  const row rows[] = {
      {"unsafe.zip", "unsafe ZIP path: ../x"},
      {"badcrc.zip", "ZIP entry checksum failed: data/big.bin"},
      {"badversion.zip", "package version cannot be used as a folder name: 1.0.0-a/../../../x"},
      {"nested.zip", "archive root does not contain manifest.toml"},
      {"duplicate.zip", "cannot extract archive entry: docs/readme.txt"},
      {"many.zip", "ZIP central directory is invalid"},
  };
  for (const row& r : rows) {
    tw_test::scratch_dir base("mod_install_refused");
    // The store sits four levels down, so a path that climbs out of it by a few steps still lands
    // below the base, where the walk finds it. The version in badversion.zip, for example, would
    // lead from its folder under installed to x directly in the store root.
    const fs::path root = base.path() / "a/b/c/mods";
    fs::create_directories(root);
    ModPackageManager m(root);
    EXPECT_EQ(install_error(archives_ / r.archive, m), r.message) << r.archive;
    EXPECT_TRUE(m.catalog.empty());
    // Nothing but the (empty) staging root anywhere below the base.
    std::vector<std::string> found;
    // The walk also enters the staging root, so anything left in there appears in the list and
    // fails the check.
    for (const auto& e : fs::recursive_directory_iterator(base.path())) found.push_back(e.path().string());
    for (const std::string& f : found)
      EXPECT_TRUE(f == (base.path() / "a").string() || f == (base.path() / "a/b").string() ||
                  f == (base.path() / "a/b/c").string() || f == root.string() || f == (root / ".staging").string())
          << r.archive << ": " << f;
  }
}

TEST_F(ModInstall, DeveloperOnlyPackage) {
  ModPackageManager m(root_);
  m.allow_developer_features = false;
  EXPECT_EQ(install_error(archives_ / "developer.zip", m),
            "this package contains only developer-channel features, which are not available in this build");
  // A leftover here would block the second attempt below, because the same archive gets the same
  // staging folder.
  EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
  // The flag is looked at during the install, so the same manager accepts the package once it is
  // set.
  m.allow_developer_features = true;
  std::string error;
  EXPECT_TRUE(mod_install_zip(m, archives_ / "developer.zip", nullptr, nullptr, &error)) << error;
}

TEST_F(ModInstall, LinkedStagingRootIsRefused) {
  const fs::path outside = dir_.path() / "outside-staging";
  fs::create_directories(outside);
  fs::create_directories(root_);
  fs::create_directory_symlink(outside, root_ / ".staging");
  ModPackageManager m(root_);
  EXPECT_EQ(install_error(archives_ / "level9.zip", m),
            "cannot create install staging root: " + (root_ / ".staging").string() + " is a link");
  // Neither the folder behind the link nor the store may receive anything, so the refusal has to
  // come before the first file is extracted.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(root_ / "installed"));
}

TEST_F(ModInstall, StagingLeftOverIsReported) {
  ModPackageManager m(root_);
  const std::vector<std::uint8_t> archive = bytes_of(archives_ / "level9.zip");
  // The staging name holds the CRC-32 of the whole archive as a decimal number. The same archive
  // therefore always meets its own leftover, while a different one normally gets another folder.
  const fs::path staging = root_ / ".staging" / ("install-" + std::to_string(util_crc32(archive.data(), archive.size())));
  fs::create_directories(staging);
  EXPECT_EQ(install_error(archives_ / "level9.zip", m), "install staging path already exists; remove " + staging.string());
  EXPECT_TRUE(fs::is_directory(staging));  // left for the user
}

TEST_F(ModInstall, LinkedIdFolderIsNotFollowed) {
  ModPackageManager m(root_);
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(root_ / "installed");
  // The staging folder is sound here and the link sits where the package's version folder would be
  // created, so this refusal comes at a later step and must still clear the staging.
  fs::create_directory_symlink(outside, root_ / "installed/mods.zipped");
  const std::string error = install_error(archives_ / "level1.zip", m);
  // A search limited to position 0 is a test for the beginning of the text; the path that follows
  // is not compared.
  EXPECT_EQ(error.rfind("package folder is not a plain folder inside the store: ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
}

TEST(ModZip, DirectoryRefusals) {
  const auto manifest = text_bytes("x");
  const std::uint32_t crc = util_crc32(manifest.data(), manifest.size());
  struct row {
    std::vector<std::uint8_t> archive;
    // A std::string and not a C string, because one of the messages contains a NUL byte and has to
    // be compared over its full 20 characters.
    std::string message;
  };
  std::vector<std::uint8_t> zip64 = hand_zip("manifest.toml", 0, manifest, crc, 1);
  // The total number of entries lies 10 bytes into the 22-byte end record, that is 12 before the
  // end. 0xFFFF there is the mark of a Zip64 archive.
  put(zip64, zip64.size() - 12, 0xFFFF, 2);
  std::vector<std::uint8_t> far_end = hand_zip("manifest.toml", 0, manifest, crc, 1);
  // A comment can have 65535 bytes at most, so with 65536 bytes behind it the end record lies just
  // outside the range where it may be found.
  far_end.resize(far_end.size() + 65536, 'c');
  std::vector<std::uint8_t> full_comment = hand_zip("manifest.toml", 0, manifest, crc, 1);
  // The last two bytes of the end record give the comment length. This archive uses the full 65535
  // and must still be read.
  put(full_comment, full_comment.size() - 2, 65535, 2);
  full_comment.resize(full_comment.size() + 65535, 'c');
  // 21 bytes are one too few for an end record, while 200 zeros are long enough but hold no
  // signature. Backslashes come back as slashes in the message, so names are converted before they
  // are judged. The last row claims one byte more than 256 MiB.
  const row rows[] = {
      {std::vector<std::uint8_t>(21, 0), "not a ZIP archive"},
      {std::vector<std::uint8_t>(200, 0), "ZIP end record is missing"},
      {zip64, "ZIP central directory is invalid"},
      {far_end, "ZIP end record is missing"},
      {hand_zip("manifest.toml", 0, manifest, crc, 1, 1), "encrypted ZIP entries are not supported"},
      {hand_zip("manifest.toml", 12, manifest, crc, 1), "ZIP compression method is not supported"},
      {hand_zip("/manifest.toml", 0, manifest, crc, 1), "unsafe ZIP path: /manifest.toml"},
      {hand_zip("a\\..\\..\\b", 0, manifest, crc, 1), "unsafe ZIP path: a/../../b"},
      {hand_zip("C:x", 0, manifest, crc, 1), "unsafe ZIP path: C:x"},
      {hand_zip("", 0, manifest, crc, 1), "unsafe ZIP path: "},
      {hand_zip(std::string("a\0b", 3), 0, manifest, crc, 1), std::string("unsafe ZIP path: a\0b", 20)},
      {hand_zip("a\nb", 0, manifest, crc, 1), "unsafe ZIP path: a\nb"},
      {hand_zip("manifest.toml/", 0, {}, 0, 0), "archive root does not contain manifest.toml"},
      {hand_zip("manifest.toml", 0, manifest, crc, 0x10000001), "expanded archive exceeds the size limit"},
  };
  for (const row& r : rows) {
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_FALSE(mod_zip_read_directory(r.archive, &entries, &error)) << r.message;
    EXPECT_EQ(error, r.message);
  }
  std::vector<ZipEntry> entries;
  std::string error;
  EXPECT_TRUE(mod_zip_read_directory(full_comment, &entries, &error)) << error;
  // Exactly 256 MiB is accepted although the payload has one byte: reading the directory does not
  // compare the claim with the data.
  EXPECT_TRUE(mod_zip_read_directory(hand_zip("manifest.toml", 0, manifest, crc, 0x10000000), &entries, &error))
      << error;
}

// Raw Deflate of `data` at level 9, as an archive entry holds it.
std::vector<std::uint8_t> deflate_raw(const std::vector<std::uint8_t>& data) {
  z_stream z{};
  // The negative window size makes zlib write bare Deflate data without its own header and
  // trailer, which is the form a ZIP entry holds.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // With room for the worst case, the single deflate call below can finish the whole stream.
  std::vector<std::uint8_t> out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The process's address space now, in bytes (VmSize).
std::uint64_t address_space_now() {
  // The kernel gives the value in kB, hence the factor 1024; stoull skips the blanks after the
  // label and stops before the unit. Without such a line the result is 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

TEST(ModZip, EntrySizesComeFromTheDataNotTheHeader) {
  // Entries whose real output crosses the buffer's growth steps read whole;
  // a declared size one byte off either way is refused.
  for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(65537),
                              std::size_t(3 << 20)}) {
    std::vector<std::uint8_t> data(n);
    // i * 7 alone would repeat every 256 bytes. The second term changes every 512 bytes, so
    // neighbouring stretches differ and a misplaced one shows up in the comparison.
    for (std::size_t i = 0; i < n; ++i) data[i] = std::uint8_t((i * 7) ^ (i >> 9));
    const std::uint32_t crc = util_crc32(data.data(), data.size());
    const std::vector<std::uint8_t> packed = deflate_raw(data);
    for (const std::int64_t delta : {0, -1, 1}) {
      // 0 - 1 would wrap to 0xFFFFFFFF as the declared size, which the directory reader already
      // refuses for exceeding the limit.
      if (n == 0 && delta < 0) continue;
      // The checksum is right in every case, so a refusal can only come from the declared size.
      const std::vector<std::uint8_t> zip = hand_zip("manifest.toml", 8, packed, crc, std::uint32_t(n + delta));
      std::vector<ZipEntry> entries;
      std::string error;
      ASSERT_TRUE(mod_zip_read_directory(zip, &entries, &error)) << error;
      std::vector<std::uint8_t> out;
      const bool ok = mod_zip_entry_data(zip, entries[0], &out, &error);
      EXPECT_EQ(ok, delta == 0) << n << " " << delta;
      if (ok) EXPECT_EQ(out, data) << n;
      else EXPECT_EQ(error, "cannot inflate ZIP entry: manifest.toml") << n << " " << delta;
    }
  }
}

// An entry of 771 bytes that claims 255 MiB is refused within an address
// space far smaller than its claim (the child's limit is what it uses now
// plus 96 MiB).
TEST(ModZip, HugeClaimedSizeTakesNoMemoryBeforeItIsRefused) {
  const std::vector<std::uint8_t> packed = deflate_raw(std::vector<std::uint8_t>(770000, 0x41));
  ASSERT_LT(packed.size(), 4096u);
  // 255 MiB stays under the 256 MiB limit, so the directory is accepted and the refusal has to
  // come from inflating the entry.
  const std::vector<std::uint8_t> zip = hand_zip("manifest.toml", 8, packed, 0, 255u << 20);
  std::vector<ZipEntry> entries;
  std::string error;
  ASSERT_TRUE(mod_zip_read_directory(zip, &entries, &error)) << error;
  // The memory limit would stay with the whole test program, so it is set in a child that inherits
  // the archive and the entry list ready for use.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // With only 96 MiB to spare, a reader that reserved the claimed 255 MiB up front would get
    // bad_alloc and end with code 2.
    const rlimit lim = {rlim_t(address_space_now() + (96u << 20)), rlim_t(address_space_now() + (96u << 20))};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(4);
    try {
      std::vector<std::uint8_t> out;
      std::string why;
      const bool ok = mod_zip_entry_data(zip, entries[0], &out, &why);
      // _exit leaves at once, without running the exit handlers or flushing the output buffers
      // that the child copied from the test program.
      _exit(!ok && why == "cannot inflate ZIP entry: manifest.toml" ? 0 : 1);
    } catch (const std::bad_alloc&) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted or wrong message, 2: ran out of memory";
}

TEST(ModZip, EntryRefusals) {
  const auto content = text_bytes("hello hello hello");
  const std::uint32_t crc = util_crc32(content.data(), content.size());
  struct row {
    std::vector<std::uint8_t> archive;
    std::string message;
  };
  std::vector<std::uint8_t> bad_local = hand_zip("manifest.toml", 0, content, crc, std::uint32_t(content.size()));
  // Damages only the signature of the local header; the directory stays intact, so the fault is
  // met when the entry is read.
  bad_local[0] = 'X';
  // One final stored block: the length 0x0011 is 17 and is followed by its complement 0xFFEE, both
  // in little-endian order.
  const std::vector<std::uint8_t> stored_block = {0x01, 0x11, 0x00, 0xEE, 0xFF};  // 17 stored bytes follow
  std::vector<std::uint8_t> stored_deflate = stored_block;
  stored_deflate.insert(stored_deflate.end(), content.begin(), content.end());
  std::vector<std::uint8_t> bad_nlen = stored_deflate;
  // Turns the complement into 0xFFEF, which no longer matches the length 17.
  bad_nlen[3] = 0xEF;
  const row rows[] = {
      {bad_local, "ZIP local entry is invalid"},
      {hand_zip("manifest.toml", 0, content, crc, 5), "stored ZIP entry has inconsistent size"},
      {hand_zip("manifest.toml", 0, content, crc ^ 1, std::uint32_t(content.size())),
       "ZIP entry checksum failed: manifest.toml"},
      {hand_zip("manifest.toml", 8, stored_deflate, crc, 16), "cannot inflate ZIP entry: manifest.toml"},
      {hand_zip("manifest.toml", 8, stored_deflate, crc, 18), "cannot inflate ZIP entry: manifest.toml"},
      {hand_zip("manifest.toml", 8, bad_nlen, crc, 17), "cannot inflate ZIP entry: manifest.toml"},
      {hand_zip("manifest.toml", 8, {0x07}, crc, 17), "cannot inflate ZIP entry: manifest.toml"},  // type 3
  };
  for (const row& r : rows) {
    std::vector<ZipEntry> entries;
    std::string error;
    // Each of these archives has a directory that reads well, so the expected message can only
    // come from reading the entry's data.
    ASSERT_TRUE(mod_zip_read_directory(r.archive, &entries, &error)) << error;
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(mod_zip_entry_data(r.archive, entries[0], &out, &error)) << r.message;
    EXPECT_EQ(error, r.message);
  }
  // The same stream as in the rows with 16 and 18, now with its true size of 17, shows that only
  // the size made those fail.
  std::vector<std::uint8_t> ok = hand_zip("manifest.toml", 8, stored_deflate, crc, 17);
  std::vector<ZipEntry> entries;
  std::string error;
  ASSERT_TRUE(mod_zip_read_directory(ok, &entries, &error));
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(mod_zip_entry_data(ok, entries[0], &out, &error)) << error;
  EXPECT_EQ(out, content);
  // A payload that runs past the archive's end.
  put(ok, ok.size() - 22 - 46 - 13 + 20, 5000, 4);
  // The changed field is the compressed size, 20 bytes into the central record, reached by
  // counting back over the end record (22), the fixed part (46) and the name (13). The vector
  // still holds the first reading, so entries[0] carries the 5000 only if the reader replaces the
  // list.
  ASSERT_TRUE(mod_zip_read_directory(ok, &entries, &error));
  EXPECT_FALSE(mod_zip_entry_data(ok, entries[0], &out, &error));
  EXPECT_EQ(error, "ZIP entry payload is invalid");
}

}  // namespace
