// Texture dump files: a dump is a PNG of the given pixels under the target
// name with no temporary file left; an existing target is never rewritten
// (nor is a temporary file made for it); a race lost to another writer is a
// success on both publish paths; folder and file failures give their texts.
#include "hdtex/hd_dump_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hdtex/hd_image.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(HdDumpFile, WritesOnceAndNeverRewrites) {
  tw_test::scratch_dir dir("dump_file");
  const fs::path target = dir.path() / "dumps/sub/texupload-x.png";
  std::vector<u8> px(5 * 3 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<u8>(i * 11);
  std::string why;
  ASSERT_EQ(hd_dump_file_write(target.string(), px.data(), 5, 3, &why), 1) << why;
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"texupload-x.png"});
  const std::string bytes = file_text(target);
  texture_image decoded;
  std::string derr;
  ASSERT_EQ(texture_image_decode_rgba(reinterpret_cast<const u8*>(bytes.data()), bytes.size(),
                                      64u << 20, &decoded, &derr),
            1)
      << derr;
  EXPECT_EQ(decoded.width, 5u);
  EXPECT_EQ(decoded.height, 3u);
  EXPECT_EQ(decoded.pixels, px);

  // A second emission with other pixels leaves the first file as it was.
  std::vector<u8> other(px.size(), 0xEE);
  ASSERT_EQ(hd_dump_file_write(target.string(), other.data(), 5, 3, &why), 1) << why;
  EXPECT_EQ(file_text(target), bytes);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"texupload-x.png"});

  // A dangling link at the target counts as a file there.
  const fs::path link = dir.path() / "dumps/sub/texupload-y.png";
  fs::create_symlink(dir.path() / "nowhere", link);
  ASSERT_EQ(hd_dump_file_write(link.string(), px.data(), 5, 3, &why), 1) << why;
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(HdDumpFile, PublishNeverReplaces) {
  tw_test::scratch_dir dir("dump_publish");
  for (int allow_rename : {1, 0}) {
    const fs::path t = dir.path() / "t", p = dir.path() / ("p" + std::to_string(allow_rename));
    std::ofstream(t) << "first";
    EXPECT_EQ(hd_dump_file_publish(t.c_str(), p.c_str(), allow_rename), 1);
    EXPECT_FALSE(fs::exists(t));
    EXPECT_EQ(file_text(p), "first");
    std::ofstream(t) << "second";
    EXPECT_EQ(hd_dump_file_publish(t.c_str(), p.c_str(), allow_rename), 0) << allow_rename;
    EXPECT_FALSE(fs::exists(t)) << "the loser removes its temporary file";
    EXPECT_EQ(file_text(p), "first");
  }
}

TEST(HdDumpFile, TemporaryNamesDiffer) {
  const std::string a = hd_dump_temp_name("/x/y.png"), b = hd_dump_temp_name("/x/y.png");
  EXPECT_EQ(a.rfind("/x/y.png.partial-", 0), 0u);
  EXPECT_NE(a, b);
}

TEST(HdDumpFile, Failures) {
  tw_test::scratch_dir dir("dump_fail");
  std::ofstream(dir.path() / "file") << "x";
  const u8 px[4] = {1, 2, 3, 4};
  std::string why;
  EXPECT_EQ(hd_dump_file_write((dir.path() / "file/dumps/a.png").string(), px, 1, 1, &why), 0);
  EXPECT_EQ(why.rfind("cannot create texture dump directory: ", 0), 0u) << why;
  EXPECT_GT(why.size(), std::string("cannot create texture dump directory: ").size());
  EXPECT_EQ(hd_dump_file_write((dir.path() / "b.png").string(), px, 0, 1, &why), 0);
  EXPECT_EQ(why, "cannot write texture dump PNG");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file"});
  if (geteuid() != 0) {
    fs::create_directories(dir.path() / "ro");
    fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(hd_dump_file_write((dir.path() / "ro/c.png").string(), px, 1, 1, &why), 0);
    EXPECT_EQ(why, "cannot create temporary texture dump PNG");
    fs::permissions(dir.path() / "ro", fs::perms::owner_all);
  }
}

// A dumps folder that is a link out of the pack gets nothing; one that
// stays inside it (or a plain folder) is written.
TEST(HdDumpFile, DumpFolderMustStayInsideThePack) {
  tw_test::scratch_dir dir("dump_contain");
  const fs::path pack = dir.path() / "pack", outside = dir.path() / "outside";
  fs::create_directories(pack / "real");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, pack / "dumps");
  const u8 px[4] = {1, 2, 3, 4};
  std::string why;
  EXPECT_EQ(hd_dump_file_write((pack / "dumps" / "a.png").string(), px, 1, 1, &why, pack.string()), 0);
  EXPECT_EQ(why, "texture dump folder leads outside the texture pack: " + (pack / "dumps").string());
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove(pack / "dumps");
  fs::create_directory_symlink(pack / "real", pack / "dumps");
  EXPECT_EQ(hd_dump_file_write((pack / "dumps" / "b.png").string(), px, 1, 1, &why, pack.string()), 1) << why;
  EXPECT_TRUE(fs::exists(pack / "real" / "b.png"));
  EXPECT_EQ(hd_dump_file_write((pack / "plain" / "c.png").string(), px, 1, 1, &why, pack.string()), 1) << why;
}
