/*
 * Exercises how a BIOS image is recognised, refused and found on disk. Identification is checked
 * by file size and CRC, with the two output values compared even when no backend is returned.
 * Refusal is checked through the exact text sent to stderr, which includes the list of accepted
 * images built from the registered backends. The look-up tests create small folder trees and
 * compare the path that comes back. Registered backends outlive a single test, so the fixture
 * resets them after each one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/startup_flags.h"
#include "app/bios_select.h"
#include "core/bios_backend.h"
#include "platform/hash.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// No message box in these tests.
const bool k_no_boxes = (startup_headless = true);

// The image made by the build itself, which must exist before the tests run.
const char* const k_openbios = TW_BINARY_DIR "/bios/openbios.bin";

// Writes n copies of fill, zero bytes by default. The stream is a temporary, so the file is
// flushed and closed by the end of the statement and can be read at once.
void write_bytes(const fs::path& p, std::size_t n, char fill = 0) {
  std::ofstream(p, std::ios::binary) << std::string(n, fill);
}

class Bios : public ::testing::Test {
 protected:
  void TearDown() override {
    // Backends registered by one test would otherwise stay in the accepted list and change the
    // exact text that MismatchText compares.
    bios_backend_test_reset();
    startup_exe_dir_text.clear();
  }
  // Must stay declared before dir_, which binds to this object's path; members are initialised in
  // the order of declaration.
  tw_test::scratch_dir scratch_{"bios_select"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(Bios, IdentifyBySizeAndCrc) {
  // Both outputs start at 1, a value no check expects, so a call that leaves them untouched is
  // noticed.
  u32 crc = 1;
  u64 size = 1;
  const bios_backend* b = bios_image_identify(k_openbios, &crc, &size);
  ASSERT_NE(b, nullptr) << "the build's own image is the native backend's";
  EXPECT_EQ(b, bios_backend_find_native());
  EXPECT_EQ(size, 524288u);
  EXPECT_EQ(crc, bios_backend_image_crc(b->info)) << "the identity comes from the build";

  // The right size with the wrong contents: the file is read and its CRC reported, yet no backend
  // matches.
  write_bytes(dir_ / "zeros512k.bin", 524288);
  EXPECT_EQ(bios_image_identify((dir_ / "zeros512k.bin").string(), &crc, &size), nullptr);
  EXPECT_EQ(crc, 0x75660AACu);
  EXPECT_EQ(size, 524288u);

  struct edge {
    const char* name;
    std::size_t bytes;
    u64 size;
  };
  // One byte either side of 524288, and nothing at all. The CRC still holds 0x75660AAC when the
  // loop starts, so the first 0 shows that it was cleared.
  for (const edge& e : {edge{"short.bin", 524287, 524287}, edge{"long.bin", 524289, 524289},
                        edge{"empty.bin", 0, 0}}) {
    write_bytes(dir_ / e.name, e.bytes);
    EXPECT_EQ(bios_image_identify((dir_ / e.name).string(), &crc, &size), nullptr) << e.name;
    EXPECT_EQ(crc, 0u) << e.name << ": not read, so no CRC";
    EXPECT_EQ(size, e.size) << e.name;
  }
  EXPECT_EQ(bios_image_identify((dir_ / "missing.bin").string(), &crc, &size), nullptr);
  EXPECT_EQ(crc + size, 0u);
  // A character device that never reaches an end, so reading until end of file would hang; it is
  // reported with size 0.
  EXPECT_EQ(bios_image_identify("/dev/zero", &crc, &size), nullptr) << "an endless file is not read";
  EXPECT_EQ(crc + size, 0u);
}

TEST_F(Bios, SparseHugeFileIsRefusedBySize) {
  fs::path p = dir_ / "huge.bin";
  int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Sets the length without writing data, so the file takes almost no disk space where sparse
  // files are supported. The length is 2^31, one more than a signed 32-bit integer holds.
  ASSERT_EQ(::ftruncate(fd, 2147483648LL), 0);
  ::close(fd);
  u32 crc = 1;
  u64 size = 0;
  EXPECT_EQ(bios_image_identify(p.string(), &crc, &size), nullptr);
  EXPECT_EQ(size, 2147483648ull);
  EXPECT_EQ(crc, 0u);
}

TEST_F(Bios, MismatchText) {
  write_bytes(dir_ / "zeros512k.bin", 524288);
  testing::internal::CaptureStderr();
  // The size and CRC in the message are those of the zero-filled image, the same values the
  // identification test expects.
  EXPECT_FALSE(bios_activate((dir_ / "zeros512k.bin").string()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BIOS Mismatch: That BIOS (524288 bytes, CRC32 75660AAC) is not an image this build was "
            "compiled from.\n\nThis build accepts: (this build ships its own BIOS)\n\nThe compiled-in "
            "code would execute against mismatched data and crash.\n");
}

TEST_F(Bios, AcceptedListNamesModuleBackends) {
  EXPECT_EQ(bios_accepted_list_text(), "(this build ships its own BIOS)");
  // Static, so the backend and the info it points to outlive the test body whatever the registry
  // keeps.
  static bios_backend_info info = {};
  info.image_size = 524288;
  info.name = "SCPH-7001";
  static const bios_backend module = {&info, nullptr, nullptr, nullptr, 0, nullptr, 0};
  static bios_backend_info info2 = {};
  info2.image_size = 262144;
  static const bios_backend module2 = {&info2, nullptr, nullptr, nullptr, 0, nullptr, 0};
  ASSERT_EQ(bios_backend_register(&module), 1);
  ASSERT_EQ(bios_backend_register(&module2), 1);
  // Sizes are shown in units of 1024 bytes: 524288 gives 512 and 262144 gives 256. info2 has no
  // name and is listed as "?". Once modules are registered, the sentence about the build's own
  // BIOS is gone.
  EXPECT_EQ(bios_accepted_list_text(), "SCPH-7001 (512 KB), ? (256 KB)");
}

// The key is the upper-cased name without its extension and without anything up to the last dash,
// so "a-b-scph1001.Bin" gives SCPH1001 and "scph1001-x.bin" gives X. A match needs the extension
// too: "scph1001.txt" has the right key but is refused.
TEST_F(Bios, NameKeys) {
  struct key_case {
    const char* name;
    const char* key;
    bool matches_scph1001;
  };
  const key_case cases[] = {
      {"scph1001.bin", "SCPH1001", true}, {"SCPH1001.ROM", "SCPH1001", true},
      {"ps-SCPH1001.bin", "SCPH1001", true}, {"a-b-scph1001.Bin", "SCPH1001", true},
      {"scph1001.txt", "SCPH1001", false}, {"scph1001", "SCPH1001", false},
      {"scph1001-x.bin", "X", false},      {"SCPH-1001.bin", "1001", false},
  };
  for (const key_case& c : cases) {
    EXPECT_EQ(bios_name_key(c.name), c.key) << c.name;
    EXPECT_EQ(bios_name_matches(c.name, "SCPH1001"), c.matches_scph1001) << c.name;
  }
}

TEST_F(Bios, DirLookupFindsCaseAndPrefixVariants) {
  fs::create_directories(dir_ / "bios");
  write_bytes(dir_ / "bios/scph1001.bin", 4);
  EXPECT_EQ(bios_dir_lookup(dir_ / "bios/SCPH1001.BIN"), dir_ / "bios/scph1001.bin");
  EXPECT_EQ(bios_dir_lookup(dir_ / "SCPH1001.BIN"), dir_ / "bios/scph1001.bin") << "then in bios/";
  EXPECT_EQ(bios_dir_lookup(dir_ / "bios/scph1001.bin"), dir_ / "bios/scph1001.bin");
  EXPECT_EQ(bios_dir_lookup(dir_ / "SCPH5501.BIN"), dir_ / "SCPH5501.BIN") << "no match: unchanged";
  // The same request was answered from bios/ a moment ago; with this file present the requested
  // folder wins, although prefix and extension differ.
  write_bytes(dir_ / "ps-SCPH1001.rom", 4);
  EXPECT_EQ(bios_dir_lookup(dir_ / "SCPH1001.BIN"), dir_ / "ps-SCPH1001.rom") << "own folder first";
  fs::create_directories(dir_ / "other/scph7000.bin");
  EXPECT_EQ(bios_dir_lookup(dir_ / "other/SCPH7000.BIN"), dir_ / "other/SCPH7000.BIN")
      << "folders never match";
}

TEST_F(Bios, PathResolveOrder) {
  // The executable sits three levels down: a/bios is reached from its grandparent a, and
  // tarnwick-v4 from dir_, one level higher.
  fs::path exe = dir_ / "a/b/exe";
  fs::create_directories(exe);
  fs::create_directories(dir_ / "a/bios");
  write_bytes(dir_ / "a/bios/scph1001.bin", 4);
  write_bytes(dir_ / "a/b/exe/own.bin", 4);
  fs::create_directories(dir_ / "tarnwick-v4/roms");
  write_bytes(dir_ / "tarnwick-v4/roms/v4.bin", 4);
  // Moves the working folder away from this tree, so the relative names below can only be found by
  // searching from exe.
  tw_test::scratch_dir elsewhere("bios_cwd", true);
  EXPECT_EQ(bios_path_resolve((exe / "own.bin").string(), exe), exe / "own.bin") << "exists";
  EXPECT_EQ(bios_path_resolve("bios/scph1001.bin", exe), dir_ / "a/bios/scph1001.bin") << "upward";
  EXPECT_EQ(bios_path_resolve("bios/SCPH1001.BIN", exe), dir_ / "a/bios/scph1001.bin")
      << "upward, by the directory look-up";
  EXPECT_EQ(bios_path_resolve("roms/v4.bin", exe), dir_ / "tarnwick-v4/roms/v4.bin");
  // When nothing is found, absolute or relative, the path comes back as it was given.
  EXPECT_EQ(bios_path_resolve("/nowhere/x.bin", exe), fs::path("/nowhere/x.bin"));
  EXPECT_EQ(bios_path_resolve("nowhere/x.bin", exe), fs::path("nowhere/x.bin"));
}

}  // namespace
