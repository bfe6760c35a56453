// The bounded whole-file read of files others may give: every kind of node
// that is not a regular file is refused at once (a FIFO is never waited on),
// links are followed or refused as asked, and the cap holds at its edge.
#include "platform/file_read.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(FileRead, KindsOfNodeAndLinks) {
  tw_test::scratch_dir dir("file_read");
  const fs::path file = dir.path() / "file", fifo = dir.path() / "fifo", link = dir.path() / "link",
                 dangling = dir.path() / "dangling", folder = dir.path() / "folder", sock = dir.path() / "sock",
                 fifo_link = dir.path() / "fifo_link";
  write(file, "bytes");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(file, link);
  fs::create_symlink(dir.path() / "gone", dangling);
  fs::create_symlink(fifo, fifo_link);
  fs::create_directory(folder);
  ASSERT_TRUE(tw_test::make_socket_node(sock));
  using st = file_read_status;
  const struct {
    fs::path path;
    st follow, refuse;
  } cases[] = {
      {file, st::ok, st::ok},
      {fifo, st::not_regular, st::not_regular},
      {link, st::ok, st::link},
      {dangling, st::cannot_open, st::link},
      {fifo_link, st::not_regular, st::link},
      {folder, st::not_regular, st::not_regular},
      {sock, st::not_regular, st::not_regular},
      {dir.path() / "missing", st::cannot_open, st::cannot_open},
  };
  for (const auto& c : cases)
    for (const file_links links : {file_links::follow, file_links::refuse}) {
      std::string out = "untouched";
      std::future<st> done =
          std::async(std::launch::async, [&] { return file_read_capped(c.path, links, 100, &out); });
      EXPECT_TRUE(tw_test::finishes_by_itself(done, fifo)) << c.path << " blocked the read";
      const st got = done.get();
      const st want = links == file_links::follow ? c.follow : c.refuse;
      EXPECT_EQ(static_cast<int>(got), static_cast<int>(want)) << c.path << (links == file_links::follow ? " followed" : "");
      EXPECT_EQ(out, got == st::ok ? "bytes" : "untouched") << c.path;
    }
}

TEST(FileRead, CapIsInclusiveAndCheckedBeforeReading) {
  tw_test::scratch_dir dir("file_read_cap");
  const fs::path p = dir.path() / "f";
  write(p, std::string(64, 'x'));
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(file_read_capped(p, file_links::refuse, 64, &bytes), file_read_status::ok);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(64, 'x'));
  bytes = {1};
  EXPECT_EQ(file_read_capped(p, file_links::refuse, 63, &bytes), file_read_status::too_large);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{1});
  // A file past the cap is refused before anything is read: its descriptor
  // is never handed out.
  struct stat st {};
  file_read_status why = file_read_status::ok;
  EXPECT_EQ(file_open_regular(p, file_links::follow, 63, &st, &why), -1);
  EXPECT_EQ(why, file_read_status::too_large);
  const int fd = file_open_regular(p, file_links::follow, 64, &st, &why);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(st.st_size, 64);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  // A file that grew after fstat gave its size is refused, not read on.
  write(p, std::string(65, 'y'));
  std::string text = "untouched";
  EXPECT_EQ(file_read_all(fd, st, &text), file_read_status::changed);
  EXPECT_EQ(text, "untouched");
  ::close(fd);
  EXPECT_EQ(file_read_reason(file_read_status::too_large, 63), "it is larger than 63 bytes");
  EXPECT_EQ(file_read_reason(file_read_status::not_regular, 0), "it is not a regular file");
}

// The stream form hands out a stdio stream over the checked descriptor: a
// FIFO or a folder is refused at once, the cap holds, and the stream reads
// the file it was opened on.
TEST(FileRead, StreamOverTheCheckedDescriptor) {
  tw_test::scratch_dir dir("file_read_stream");
  const fs::path file = dir.path() / "file", fifo = dir.path() / "fifo";
  write(file, "line one\nline two\n");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::future<std::FILE*> done = std::async(std::launch::async, [&] {
    file_read_status why = file_read_status::ok;
    std::FILE* f = file_open_stream(fifo, file_links::follow, 100, &why);
    EXPECT_EQ(why, file_read_status::not_regular);
    return f;
  });
  ASSERT_TRUE(tw_test::finishes_by_itself(done, fifo)) << "the stream open waited on the FIFO";
  EXPECT_EQ(done.get(), nullptr);
  file_read_status why = file_read_status::ok;
  EXPECT_EQ(file_open_stream(dir.path(), file_links::follow, k_file_any_size, &why), nullptr);
  EXPECT_EQ(why, file_read_status::not_regular);
  EXPECT_EQ(file_open_stream(file, file_links::follow, 17, &why), nullptr);
  EXPECT_EQ(why, file_read_status::too_large);
  std::uint64_t size = 0;
  std::FILE* f = file_open_stream(file, file_links::follow, 18, &why, &size);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(why, file_read_status::ok);
  EXPECT_EQ(size, 18u);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "line one\n");
  EXPECT_NE(::fcntl(::fileno(f), F_GETFD) & FD_CLOEXEC, 0);
  std::fclose(f);
}

}  // namespace
