// The capped whole-file read and the SHA-256 text of package payloads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mods/mod_file.h"
#include "tests/support/scratch_dir.h"

using namespace TarnwickV4;

namespace {

// A sparse file of `size` bytes whose last byte is 0x5A.
bool make_sparse(const std::filesystem::path& p, off_t size) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const char last = 0x5A;
  const bool ok = ftruncate(fd, size) == 0 && pwrite(fd, &last, 1, size - 1) == 1;
  close(fd);
  return ok;
}

TEST(ModFile, CapIsInclusive) {
  tw_test::scratch_dir dir("mod_file");
  const auto over = dir.path() / "over.bin";
  ASSERT_TRUE(make_sparse(over, 268435457));
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  std::string error;
  EXPECT_FALSE(mod_read_file_capped(over, &bytes, &error));
  EXPECT_EQ(error, "archive is too large");
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));  // untouched
  EXPECT_FALSE(mod_read_file_capped(over, &bytes, nullptr));

  const auto at_cap = dir.path() / "cap.bin";
  ASSERT_TRUE(make_sparse(at_cap, 268435456));
  ASSERT_TRUE(mod_read_file_capped(at_cap, &bytes, &error)) << error;
  ASSERT_EQ(bytes.size(), 268435456u);
  EXPECT_EQ(bytes.front(), 0);
  EXPECT_EQ(bytes.back(), 0x5A);
}

TEST(ModFile, MissingAndEmpty) {
  tw_test::scratch_dir dir("mod_file");
  std::vector<std::uint8_t> bytes = {7};
  std::string error;
  const auto missing = dir.path() / "missing.bin";
  EXPECT_FALSE(mod_read_file_capped(missing, &bytes, &error));
  EXPECT_EQ(error, "cannot open " + missing.string());
  EXPECT_FALSE(mod_read_file_capped(dir.path(), &bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.path().string());
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
  const auto empty = dir.path() / "empty.bin";
  std::fclose(std::fopen(empty.c_str(), "wb"));
  EXPECT_TRUE(mod_read_file_capped(empty, &bytes, &error));
  EXPECT_TRUE(bytes.empty());
  const auto small = dir.path() / "small.bin";
  std::FILE* f = std::fopen(small.c_str(), "wb");
  std::fwrite("abc\r\n", 1, 5, f);  // raw bytes, no text translation
  std::fclose(f);
  EXPECT_TRUE(mod_read_file_capped(small, &bytes, &error));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b', 'c', '\r', '\n'}));
}

TEST(ModFile, Sha256Text) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(mod_sha256_hex(bytes), c.hex) << c.input;
  }
}

}  // namespace
