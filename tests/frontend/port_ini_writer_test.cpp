// The port settings writer: the file's exact bytes for a table of stores,
// the backup of the previous file, a folder that takes no file, and crash
// safety: a writer killed at any point leaves the old or the new file whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "frontend/port_ini_writer.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

port_ini_table table_at(const fs::path& path, std::map<std::string, std::string> entries) {
  port_ini_table t;
  t.path = path;
  t.entries = std::move(entries);
  return t;
}

// Makes a folder refuse new files, also for root (the immutable flag);
// false when neither way is available here.
bool make_read_only(const fs::path& dir, bool on) {
  if (geteuid() != 0) return chmod(dir.c_str(), on ? 0555 : 0755) == 0;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

TEST(port_ini_writer, writes_the_header_then_sorted_key_value_lines) {
  struct row {
    std::map<std::string, std::string> entries;
    const char* text;
  } table[] = {
      {{}, "# Hollowmere native port settings\n"},
      {{{"fill", "1"}, {"aa", "fxaa"}}, "# Hollowmere native port settings\naa=fxaa\nfill=1\n"},
      {{{"refresh", ""}}, "# Hollowmere native port settings\nrefresh=\n"},
      {{{"map.03000000.cross", "leftx-"}, {"Zed", "a b"}, {"player0.kind", "2"}},
       "# Hollowmere native port settings\nZed=a b\nmap.03000000.cross=leftx-\nplayer0.kind=2\n"},
      {{{"k", "v=w # not a comment"}}, "# Hollowmere native port settings\nk=v=w # not a comment\n"},
  };
  for (const row& r : table) {
    tw_test::scratch_dir dir("port_ini_writer");
    const fs::path path = dir.path() / "veldcraft-port.ini";
    ASSERT_TRUE(port_ini_write_table(table_at(path, r.entries), nullptr));
    EXPECT_EQ(read_file(path), r.text);
    EXPECT_FALSE(fs::exists(path.string() + ".bak"));  // nothing to keep the first time
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST(port_ini_writer, the_process_table_round_trips_through_the_reader) {
  tw_test::scratch_dir dir("port_ini_writer");
  const fs::path path = dir.path() / "veldcraft-port.ini";
  port_ini = table_at(path, {{"fill", "1"}, {"aa", "fxaa"}, {"width", "3440"}});
  ASSERT_TRUE(port_ini_write());
  port_ini_table back;
  port_ini_load(&back, path);
  EXPECT_EQ(back.entries, port_ini.entries);
  port_ini = port_ini_table{};
}

TEST(port_ini_writer, a_second_write_keeps_the_first_as_the_backup) {
  tw_test::scratch_dir dir("port_ini_writer");
  const fs::path path = dir.path() / "veldcraft-port.ini";
  ASSERT_TRUE(port_ini_write_table(table_at(path, {{"fill", "1"}}), nullptr));
  const std::string first = read_file(path);
  ASSERT_TRUE(port_ini_write_table(table_at(path, {{"fill", "0"}}), nullptr));
  EXPECT_EQ(read_file(path), "# Hollowmere native port settings\nfill=0\n");
  EXPECT_EQ(read_file(path.string() + ".bak"), first);
  ASSERT_TRUE(port_ini_write_table(table_at(path, {{"fill", "2"}}), nullptr));
  EXPECT_EQ(read_file(path.string() + ".bak"), "# Hollowmere native port settings\nfill=0\n");
  // The backup is a file of its own: the next write does not change it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(port_ini_writer, a_read_only_folder_leaves_the_target_alone) {
  tw_test::scratch_dir dir("port_ini_writer");
  const fs::path path = dir.path() / "veldcraft-port.ini";
  std::ofstream(path) << "old=1\n";
  if (!make_read_only(dir.path(), true)) GTEST_SKIP() << "no way to make a read-only folder here";
  std::string error;
  const bool ok = port_ini_write_table(table_at(path, {{"fill", "1"}}), &error);
  make_read_only(dir.path(), false);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("veldcraft-port.ini"), std::string::npos) << error;
  EXPECT_EQ(read_file(path), "old=1\n");
  EXPECT_FALSE(fs::exists(path.string() + ".bak"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A folder where the file should be: refused with a reason, nothing made
// beside it, the folder as it was.
TEST(port_ini_writer, a_folder_in_place_of_the_file_is_refused) {
  tw_test::scratch_dir dir("port_ini_writer");
  const fs::path path = dir.path() / "veldcraft-port.ini";
  fs::create_directories(path / "inner");
  std::string error;
  EXPECT_FALSE(port_ini_write_table(table_at(path, {{"fill", "1"}}), &error));
  EXPECT_NE(error.find("veldcraft-port.ini"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(path / "inner"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary or backup is left";
}

TEST(port_ini_writer, a_missing_folder_or_no_path_fails) {
  tw_test::scratch_dir dir("port_ini_writer");
  EXPECT_FALSE(port_ini_write_table(table_at(dir.path() / "none" / "veldcraft-port.ini", {{"a", "1"}}), nullptr));
  EXPECT_FALSE(port_ini_write_table(table_at("", {{"a", "1"}}), nullptr));
}

// The two stores the killed writer alternates between.
port_ini_table crash_table(const fs::path& path, int k) {
  std::map<std::string, std::string> e;
  for (int i = 0; i < 200; ++i) e["key" + std::to_string(i)] = std::string(40, static_cast<char>('a' + k % 2));
  return table_at(path, e);
}

[[noreturn]] void crash_child(const fs::path& path, int ready_fd) {
  for (int k = 0;; ++k) {
    if (!port_ini_write_table(crash_table(path, k), nullptr)) _exit(3);
    if (k == 0) {
      const char one = 1;
      (void)!write(ready_fd, &one, 1);
    }
  }
}

TEST(port_ini_writer, a_killed_writer_leaves_the_old_or_the_new_file_whole) {
  std::mt19937 rng(20261227);
  const std::string a = port_ini_format(crash_table("", 0));
  const std::string b = port_ini_format(crash_table("", 1));
  for (int round = 0; round < 12; ++round) {
    tw_test::scratch_dir dir("port_ini_crash");
    const fs::path path = dir.path() / "veldcraft-port.ini";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) crash_child(path, ready[1]);
    close(ready[1]);
    // Even rounds kill after the first whole write, odd ones at any point.
    if (round % 2 == 0) {
      // However long a busy machine makes the write take (a writer that
      // ends without it closes the pipe, which the file check below finds).
      pollfd p = {ready[0], POLLIN, 0};
      if (poll(&p, 1, -1) != 1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the writer never finished a write";
      }
    }
    usleep(rng() % 20000);
    kill(pid, SIGKILL);
    close(ready[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;
    if (round % 2 == 0) {
      ASSERT_TRUE(fs::exists(path)) << "round " << round;
    }
    if (fs::exists(path)) {
      const std::string got = read_file(path);
      EXPECT_TRUE(got == a || got == b) << "round " << round << ": a torn file of " << got.size() << " bytes";
    }
    const fs::path backup = path.string() + ".bak";
    if (fs::exists(backup)) {
      const std::string got = read_file(backup);
      EXPECT_TRUE(got == a || got == b) << "round " << round << ": a torn backup of " << got.size() << " bytes";
    }
  }
}

}  // namespace
