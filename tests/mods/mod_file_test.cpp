// The capped whole-file read and the SHA-256 text of package payloads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "mods/mod_file.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

using namespace TarnwickV4;

namespace {

// A sparse file of `size` bytes whose last byte is 0x5A.
bool make_sparse(const std::filesystem::path& p, off_t size) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const char last = 0x5A;
  // Growing the file by ftruncate leaves a hole that reads as zeros, so even 256 MiB takes hardly
  // any disk space. `size` must be at least 1, since the marker byte goes to size - 1.
  const bool ok = ftruncate(fd, size) == 0 && pwrite(fd, &last, 1, size - 1) == 1;
  close(fd);
  return ok;
}

TEST(ModFile, CapIsInclusive) {
  tw_test::scratch_dir dir("mod_file");
  const auto over = dir.path() / "over.bin";
  // 256 MiB plus one byte, the smallest size that has to be refused.
  ASSERT_TRUE(make_sparse(over, 268435457));
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  std::string error;
  EXPECT_FALSE(mod_read_file_capped(over, &bytes, &error));
  EXPECT_EQ(error, "archive is too large");
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));  // untouched
  // A caller that does not want the message may pass null.
  EXPECT_FALSE(mod_read_file_capped(over, &bytes, nullptr));

  const auto at_cap = dir.path() / "cap.bin";
  // Exactly 256 MiB, which is still allowed.
  ASSERT_TRUE(make_sparse(at_cap, 268435456));
  ASSERT_TRUE(mod_read_file_capped(at_cap, &bytes, &error)) << error;
  ASSERT_EQ(bytes.size(), 268435456u);
  // A zero from the hole in front and the marker at the back show that the read reached the final
  // byte.
  EXPECT_EQ(bytes.front(), 0);
  EXPECT_EQ(bytes.back(), 0x5A);
}

TEST(ModFile, MissingAndEmpty) {
  tw_test::scratch_dir dir("mod_file");
  // The 7 is a sentinel: both failures below must leave it, while the successful read of an empty
  // file must remove it.
  std::vector<std::uint8_t> bytes = {7};
  std::string error;
  const auto missing = dir.path() / "missing.bin";
  EXPECT_FALSE(mod_read_file_capped(missing, &bytes, &error));
  EXPECT_EQ(error, "cannot open " + missing.string());
  // A folder exists and can be named, but gets its own reason after the path.
  EXPECT_FALSE(mod_read_file_capped(dir.path(), &bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.path().string() + ": not a regular file");
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
  const auto empty = dir.path() / "empty.bin";
  // Opening for writing and closing at once leaves a file of zero bytes, which counts as a success
  // and not as an error.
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

// Runs `read` on another thread; true when it returned by itself (a reader
// blocked on the FIFO is freed, so the test fails instead of hanging).
bool returns_promptly(const std::function<bool()>& read, const std::filesystem::path& fifo, bool* result) {
  // The explicit async policy forces a second thread. A deferred call would run only inside get(),
  // on this thread, and could hang the test there.
  std::future<bool> done = std::async(std::launch::async, read);
  // get() follows on both outcomes, because the callers' lambdas write to their locals by
  // reference and have to be finished before those go away.
  const bool prompt = tw_test::finishes_by_itself(done, fifo);
  *result = done.get();
  return prompt;
}

// What others can put where a payload should be: each is refused at once
// with its line by both readers, never waited on, never followed.
TEST(ModFile, LinksFifosAndOtherKindsAreRefusedWithoutBlocking) {
  tw_test::scratch_dir dir("mod_file_kinds");
  const auto target = dir.path() / "target.bin";
  std::FILE* f = std::fopen(target.c_str(), "wb");
  std::fwrite("PAYLOAD", 1, 7, f);
  std::fclose(f);
  const auto fifo = dir.path() / "fifo.bin";
  // Nobody opens the other end, so an ordinary blocking open for reading would wait here without
  // end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir.path() / "link.bin";
  std::filesystem::create_symlink(target, link);
  const auto dangling = dir.path() / "dangling.bin";
  // The target does not exist, yet the link message is expected: the link itself is judged, not
  // what it points to.
  std::filesystem::create_symlink(dir.path() / "gone.bin", dangling);
  const auto folder_link = dir.path() / "folder_link";
  // This one leads to a folder, and the link message still comes before "not a regular file".
  std::filesystem::create_directory_symlink(dir.path(), folder_link);
  const auto sock = dir.path() / "sock.bin";
  ASSERT_TRUE(tw_test::make_socket_node(sock));
  const std::string linked = ": it is a symbolic link, and package files are not read through links";
  // Both readers must give the same text for a path, so one expected message per case serves the
  // two checks.
  const struct {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {fifo, "cannot open " + fifo.string() + ": not a regular file"},
      {link, "cannot open " + link.string() + linked},
      {dangling, "cannot open " + dangling.string() + linked},
      {folder_link, "cannot open " + folder_link.string() + linked},
      {dir.path(), "cannot open " + dir.path().string() + ": not a regular file"},
      {sock, "cannot open " + sock.string() + ": not a regular file"},
  };
  for (const auto& c : cases) {
    // Fresh sentinels for each case: a refused read may not touch the caller's bytes, and the 77
    // below does the same for the size.
    std::vector<std::uint8_t> bytes = {9};
    std::string error;
    // Starts as true so that the false checked below must come from the reader.
    bool ok = true;
    EXPECT_TRUE(returns_promptly([&] { return mod_read_file_capped(c.path, &bytes, &error); }, fifo, &ok))
        << c.path << " blocked the whole read";
    EXPECT_FALSE(ok) << c.path;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{9}) << c.path;
    std::uint64_t size = 77;
    // Without this the second check could pass on the text left by the first reader.
    error.clear();
    EXPECT_TRUE(returns_promptly([&] { return mod_file_size_capped(c.path, &size, &error); }, fifo, &ok))
        << c.path << " blocked the sized read";
    EXPECT_FALSE(ok) << c.path;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(size, 77u) << c.path;
  }
  // The file the link names is read when named itself.
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(mod_read_file_capped(target, &bytes, &error)) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "PAYLOAD");
  std::uint64_t size = 0;
  ASSERT_TRUE(mod_file_size_capped(target, &size, &error)) << error;
  EXPECT_EQ(size, 7u);
}

// The last input has 56 bytes. With the padding byte and the 8-byte length that makes 65, one more
// than a block holds, so it is the case that needs a second block.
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
