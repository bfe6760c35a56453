// Hashes.ini packs: both layouts, numeric PNG names, ambiguous keys, the ini
// syntax, the pack digest, the queries, and every load failure message.
#include "hdtex/hd_pack.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/hdtex/hd_test_images.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

namespace fs = std::filesystem;

namespace {

// Replaces a file that already exists, which the tests use to change Hashes.ini between loads.
// Binary mode keeps the byte count exact, as the size limit test needs. The stream is a temporary,
// so the file is closed before the function returns.
void touch(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file whose content fits its name: a whole image for an image name.
void touch(const fs::path& p) { touch(p, hd_test::image_file_text(p.filename().string())); }

// Loads a pack and frees it at the end of the scope, so a block in a test is one open and close of
// the pack. It owns the pointer and must not be copied, or the pack would be freed twice.
struct loaded {
  hashes_ini_pack* pack = nullptr;
  int ok = 0;
  std::string error;
  // The temporary string lives until the other constructor has returned, so the pointer is valid
  // for the whole load.
  explicit loaded(const fs::path& root) : loaded(root.string().c_str()) {}
  explicit loaded(const char* root) {
    char buf[256];
    ok = hashes_ini_pack_load(root, &pack, buf, sizeof buf);
    // Copied after success too, so the load has to leave terminated text in buf whatever the
    // result.
    error = buf;
  }
  ~loaded() { hashes_ini_pack_free(pack); }
};

}  // namespace

TEST(HdPack, KeyForms) {
  // A key is two hex numbers of one to eight digits joined by one dash, in a file name ending in
  // ".png" in any case. Leading zeros do not count, so "0000ABCD-00000012" gives 0xABCD and 0x12.
  // "123456789-1" has nine digits and is refused.
  const struct {
    const char* name;
    int ok;
    u32 hi, lo;
  } cases[] = {
      {"1A2B3C4D-00000000.png", 1, 0x1A2B3C4D, 0},
      {"abcd-1.png", 1, 0xABCD, 1},
      {"0000ABCD-00000012.PNG", 1, 0xABCD, 0x12},
      {"dir/ffffffff-FFFFFFFF.pNg", 1, 0xFFFFFFFF, 0xFFFFFFFF},
      {"ABCD-12-3.png", 0, 0, 0},
      {"-12.png", 0, 0, 0},
      {"12-.png", 0, 0, 0},
      {"123456789-1.png", 0, 0, 0},
      {"ABCD-12.png.bak", 0, 0, 0},
      {"ABCD-12.jpg", 0, 0, 0},
      {"0xAB-12.png", 0, 0, 0},
      {"AB 12.png", 0, 0, 0},
  };
  for (const auto& c : cases) {
    u32 hi = 0, lo = 0;
    EXPECT_EQ(hd_numeric_png_key(c.name, &hi, &lo), c.ok) << c.name;
    // The outputs are compared just for accepted names, so the table says nothing about what a
    // refusal leaves in them.
    if (c.ok) {
      EXPECT_EQ(hi, c.hi) << c.name;
      EXPECT_EQ(lo, c.lo) << c.name;
    }
  }
}

TEST(HdPack, IniSyntax) {
  // Comments, section headers, lines without "=" and keys that are not numeric add no entry.
  // "ABCD-12" and "abcd-0012" are the same key, and the later line wins. A value starts after the
  // first "=", so it may hold another one, and the last line needs no newline.
  const std::string text =
      "  # comment = 1\n"
      "\t[Section]\r\n"
      "ABCD-12 =\n"
      "xyz = 5\n"
      "no equals sign\n"
      "ABCD-12 = a\r\n"
      "  abcd-0012   =   b  \r\n"
      "1-2=first=second\n"
      "FFFFFFFF-0 = last";
  std::unordered_map<u64, std::string> out;
  EXPECT_TRUE(hd_hashes_ini_parse(text.data(), text.size(), &out));
  // The size is checked before the lookups, because operator[] on the map would add a missing key.
  ASSERT_EQ(out.size(), 3u);
  // The first number fills the upper 32 bits of the key and the second the lower 32.
  EXPECT_EQ(out[0x0000ABCD00000012ull], "b");
  EXPECT_EQ(out[0x0000000100000002ull], "first=second");
  EXPECT_EQ(out[0xFFFFFFFF00000000ull], "last");
  EXPECT_EQ(hd_text_trim(" \t\r\n "), "");
  // Vertical tabs and form feeds are trimmed as well, while spaces inside the text stay.
  EXPECT_EQ(hd_text_trim("\v a b \f"), "a b");
}

// The first two files differ in case and padding but give one key. Neither can be preferred, so
// both count as accepted and the key as ambiguous, and no replacement is left. The next two names
// are not numeric keys and are not counted.
TEST(HdPack, AmbiguousKeyAndCounters) {
  tw_test::scratch_dir dir("hdpack");
  touch(dir.path() / "0000ABCD-00000012.png");
  touch(dir.path() / "abcd-12.PNG");
  touch(dir.path() / "ABCD-12-3.png");
  touch(dir.path() / "ABCD-12.png.bak");
  touch(dir.path() / "sub" / "1-1.png");  // subfolders are not scanned
  loaded l(dir.path());
  ASSERT_EQ(l.ok, 1) << l.error;
  hashes_ini_summary s;
  hashes_ini_pack_summary(l.pack, &s);
  EXPECT_EQ(s.images_accepted, 2u);
  EXPECT_EQ(s.ambiguous_keys, 1u);
  EXPECT_EQ(s.replacements, 0u);
  EXPECT_EQ(s.ini_entries, 0u);
  EXPECT_EQ(s.root_path, dir.path().string());
  // The lookup tells four cases apart: 1 for found, 0 for unknown, 2 for ambiguous and -1 for no
  // pack.
  EXPECT_EQ(hashes_ini_pack_find(l.pack, 0xABCD, 0x12, nullptr), 2);
  EXPECT_EQ(hashes_ini_pack_find(l.pack, 1, 1, nullptr), 0);
  EXPECT_EQ(hashes_ini_pack_find(nullptr, 1, 1, nullptr), -1);
  // This query looks at the upper half of the key alone, and an ambiguous key still answers it.
  EXPECT_EQ(hashes_ini_pack_has_upload_crc(l.pack, 0xABCD), 1);
  EXPECT_EQ(hashes_ini_pack_has_upload_crc(l.pack, 0xABCE), 0);
}

// The same folder is loaded three times while ini files are added around it, so the order of the
// blocks matters. At first there is no ini, then one in the parent folder, then one beside the
// images as well.
TEST(HdPack, FlatLayoutWithIniBesideOrAbove) {
  tw_test::scratch_dir dir("hdpack");
  const fs::path root = dir.path() / "pack";
  touch(root / "1-2.png");
  touch(root / "3-0.png");
  {
    loaded l(root);
    ASSERT_EQ(l.ok, 1) << l.error;
    hashes_ini_summary s;
    hashes_ini_pack_summary(l.pack, &s);
    EXPECT_EQ(s.ini_entries, 0u);
    EXPECT_EQ(s.replacements, 2u);
    hashes_ini_found found;
    ASSERT_EQ(hashes_ini_pack_find(l.pack, 1, 2, &found), 1);
    EXPECT_EQ(found.key, 0x0000000100000002ull);
    EXPECT_EQ(found.image_path, (root / "1-2.png").string());
    // An image needs no ini line; its value is then empty.
    EXPECT_EQ(found.ini_value, "");
  }
  touch(dir.path() / "Hashes.ini", "1-2 = from parent\n");
  {
    loaded l((root.string() + "/").c_str());
    ASSERT_EQ(l.ok, 1) << l.error;
    // The trailing slash of the argument is dropped from the stored root.
    EXPECT_EQ(l.pack->root_path, root.string());
    hashes_ini_found found;
    ASSERT_EQ(hashes_ini_pack_find(l.pack, 1, 2, &found), 1);
    EXPECT_EQ(found.ini_value, "from parent");
  }
  touch(root / "Hashes.ini", "3-0 = beside\n9-9 = no image\n");
  {
    loaded l(root);
    ASSERT_EQ(l.ok, 1) << l.error;
    hashes_ini_found found;
    ASSERT_EQ(hashes_ini_pack_find(l.pack, 3, 0, &found), 1);
    EXPECT_EQ(found.ini_value, "beside");
    EXPECT_EQ(hashes_ini_pack_find(l.pack, 1, 2, &found), 1);
    // The ini beside the images replaces the one in the parent and is not merged with it, so the
    // parent's value for 1-2 is gone.
    EXPECT_EQ(found.ini_value, "");
    // The count covers ini lines and not matches, so 9-9 is included although it has no image.
    EXPECT_EQ(l.pack->ini_entries, 2u);
  }
}

// Gives a different key for each number, in the form the ini reader accepts, such as "FF-1" for
// 255. The buffer has room for 16 hex digits, the "-1" and the terminator.
static std::string hex_key(std::size_t i) {
  char b[24];
  std::snprintf(b, sizeof b, "%zX-1", i);
  return b;
}

// Hashes.ini is read through a bounded reader: one of the cap (a real pack
// of 100,000 replacements is some 5 MB) is read, one byte more is refused
// with one line before any of it is read, and a FIFO is refused at once
// instead of being waited on. The pack opens either way, without the values.
TEST(HdPack, HashesIniIsReadWithinItsCap) {
  tw_test::scratch_dir dir("hdpack_ini_cap");
  const fs::path root = dir.path() / "pack";
  touch(root / "1-2.png");
  const fs::path ini = dir.path() / "Hashes.ini";
  // The one real entry comes first and the rest is padding, so finding it later shows that a file
  // of exactly the limit was parsed.
  std::string text = "1-2 = kept\n";
  // 4096 bytes with the "#" and the newline, which fills the file quickly.
  const std::string comment = "#" + std::string(4094, 'c') + "\n";
  while (text.size() + comment.size() <= HD_HASHES_INI_LIMIT) text += comment;
  text += std::string(HD_HASHES_INI_LIMIT - text.size() - 1, '#') + "\n";
  ASSERT_EQ(text.size(), HD_HASHES_INI_LIMIT);
  touch(ini, text);
  {
    loaded l(root);
    ASSERT_EQ(l.ok, 1) << l.error;
    EXPECT_EQ(l.pack->ini_entries, 1u);
    EXPECT_TRUE(l.pack->warning_lines.empty());
    hashes_ini_found found;
    ASSERT_EQ(hashes_ini_pack_find(l.pack, 1, 2, &found), 1);
    EXPECT_EQ(found.ini_value, "kept");
  }
  // One byte more crosses the limit, and now even the valid entry at the start of the file is not
  // used.
  text += "#";
  touch(ini, text);
  const std::string refused = "Hashes.ini is larger than 64 MiB and is not read: " + ini.string();
  {
    loaded l(root);
    ASSERT_EQ(l.ok, 1) << l.error;
    EXPECT_EQ(l.pack->ini_entries, 0u);
    EXPECT_EQ(l.pack->warning_lines, std::vector<std::string>{refused});
    hashes_ini_summary s;
    hashes_ini_pack_summary(l.pack, &s);
    EXPECT_EQ(s.images_ignored, 0u);  // the images are not what was refused
    EXPECT_EQ(s.replacements, 1u);
  }
  // A file within the cap that holds more keys than a pack could use is
  // refused the same way, at the first key past the bound.
  std::string keys;
  // Exactly as many different keys as allowed. The lines are at most 13 bytes long, so the file is
  // some 13 MB and stays well below the size limit, which leaves the key count as the rule under
  // test.
  for (std::size_t i = 1; i <= HD_HASHES_INI_KEYS; ++i) keys += hex_key(i) + " = v\n";
  touch(ini, keys);
  {
    loaded l(root);
    ASSERT_EQ(l.ok, 1) << l.error;
    EXPECT_EQ(l.pack->ini_entries, HD_HASHES_INI_KEYS);
    EXPECT_TRUE(l.pack->warning_lines.empty());
  }
  touch(ini, keys + hex_key(HD_HASHES_INI_KEYS + 1) + " = v\n");
  {
    loaded l(root);
    ASSERT_EQ(l.ok, 1) << l.error;
    // The entries before the extra key are dropped too; a pack has the whole file or nothing of
    // it.
    EXPECT_EQ(l.pack->ini_entries, 0u);
    EXPECT_EQ(l.pack->warning_lines,
              std::vector<std::string>{"Hashes.ini holds more than 1048576 keys and is not read: " + ini.string()});
  }
  // mkfifo fails on a path that exists, so the regular file has to go first.
  fs::remove(ini);
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  // Opening a FIFO for reading can block until a writer comes, so the load runs on its own thread
  // and the test can notice a hang. The lambda uses root by reference, which is fine because
  // done.get() below waits for it.
  std::future<std::vector<std::string>> done = std::async(std::launch::async, [&] {
    loaded l(root);
    // Returns copies of the lines, as the pack is freed when the lambda ends.
    return l.ok == 1 ? l.pack->warning_lines : std::vector<std::string>{"load failed: " + l.error};
  });
  const bool prompt = tw_test::finishes_by_itself(done, ini);
  // The result is collected before anything is checked, so the thread has finished by then.
  const std::vector<std::string> lines = done.get();
  EXPECT_TRUE(prompt) << "the load waited on a FIFO";
  EXPECT_EQ(lines, std::vector<std::string>{"Hashes.ini is not read (it is not a regular file): " + ini.string()});
}

// The suffix of the image folder is matched without regard to case. A second matching folder makes
// the choice unclear, and the load then fails instead of picking one.
TEST(HdPack, NestedLayout) {
  tw_test::scratch_dir dir("hdpack");
  touch(dir.path() / "Hashes.ini", "5-6 = v\n");
  touch(dir.path() / "Foo-Texture-Replacements" / "5-6.png");
  {
    loaded l(dir.path());
    ASSERT_EQ(l.ok, 1) << l.error;
    EXPECT_EQ(l.pack->image_dir, (dir.path() / "Foo-Texture-Replacements").string());
    hashes_ini_found found;
    ASSERT_EQ(hashes_ini_pack_find(l.pack, 5, 6, &found), 1);
    EXPECT_EQ(found.ini_value, "v");
  }
  fs::create_directories(dir.path() / "bar-texture-replacements");
  loaded two(dir.path());
  EXPECT_EQ(two.ok, 0);
  EXPECT_EQ(two.error, "pack root must contain exactly one *-texture-replacements directory");
  // A failed load leaves the pointer null, so the destructor has no pack to release.
  EXPECT_EQ(two.pack, nullptr);
}

TEST(HdPack, LoadFailures) {
  tw_test::scratch_dir dir("hdpack");
  touch(dir.path() / "empty_nested" / "Hashes.ini");
  fs::create_directories(dir.path() / "empty_nested" / "a-texture-replacements");
  touch(dir.path() / "empty_nested" / "a-texture-replacements" / "readme.txt");
  fs::create_directories(dir.path() / "nothing");
  touch(dir.path() / "a_file");
  // The last two roots differ in how far the search gets. "nothing" has neither layout, while
  // "empty_nested" has an ini and a replacement folder that holds just a text file, so the message
  // names the folder.
  const struct {
    fs::path root;
    const char* message;
  } cases[] = {
      {dir.path() / "missing", "HD asset root is not a directory"},
      {dir.path() / "a_file", "HD asset root is not a directory"},
      {dir.path() / "nothing", "no numeric PNGs or Hashes.ini + replacement directory found"},
      {dir.path() / "empty_nested", "replacement directory has no numeric PNGs"},
  };
  for (const auto& c : cases) {
    loaded l(c.root);
    EXPECT_EQ(l.ok, 0) << c.root;
    EXPECT_EQ(l.error, c.message) << c.root;
    EXPECT_EQ(l.pack, nullptr);
  }
  char buf[64];
  // A missing output pointer is reported ahead of any problem with the root.
  EXPECT_EQ(hashes_ini_pack_load("x", nullptr, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "out_pack is null");
  // A short buffer holds the start of the message.
  hashes_ini_pack* pack = nullptr;
  char small[8];
  EXPECT_EQ(hashes_ini_pack_load((dir.path() / "missing").string().c_str(), &pack, small, sizeof small), 0);
  // Eight bytes hold seven characters and the terminator, so the text is cut but still ends
  // properly.
  EXPECT_STREQ(small, "HD asse");
}

TEST(HdPack, RootFromTheEnvironment) {
  tw_test::scratch_dir dir("hdpack");
  touch(dir.path() / "7-8.png");
  const char* old = getenv("TARNWICK_HD_TEXTURE_ROOT");
  // A copy is kept because the pointer from getenv may not survive the changes to the variable
  // below. The checks up to the restore are EXPECT and not ASSERT, so a failed one does not leave
  // the variable changed for later tests.
  const std::string saved = old != nullptr ? old : "";
  unsetenv("TARNWICK_HD_TEXTURE_ROOT");
  {
    loaded l("");
    // An empty root and a null root both fall back to the variable, and fail when it is unset.
    EXPECT_EQ(l.error, "HD asset root is unset (TARNWICK_HD_TEXTURE_ROOT)");
    loaded n(static_cast<const char*>(nullptr));
    EXPECT_EQ(n.error, "HD asset root is unset (TARNWICK_HD_TEXTURE_ROOT)");
  }
  setenv("TARNWICK_HD_TEXTURE_ROOT", dir.path().string().c_str(), 1);
  {
    loaded l("");
    EXPECT_EQ(l.ok, 1) << l.error;
    EXPECT_EQ(hashes_ini_pack_find(l.pack, 7, 8, nullptr), 1);
  }
  // A variable that was not set before is removed again and not left as an empty string.
  if (old != nullptr)
    setenv("TARNWICK_HD_TEXTURE_ROOT", saved.c_str(), 1);
  else
    unsetenv("TARNWICK_HD_TEXTURE_ROOT");
}

TEST(HdPack, Digest) {
  // FNV-1a over 02 00 00 00 01 00 00 00.
  u32 h = 0x811C9DC5u;
  // Works the digest out by hand from the bytes of one key, lowest byte first, so the 2 of the
  // lower half comes before the 1 of the upper half. The u32 multiplication wraps, as this hash
  // expects.
  for (u8 b : {2, 0, 0, 0, 1, 0, 0, 0}) h = (h ^ b) * 0x01000193u;
  EXPECT_EQ(hd_pack_digest_of({0x0000000100000002ull}), h);
  // Fixes the value as a constant too, so a slip in the loop above cannot go along with the same
  // slip in the code.
  EXPECT_EQ(h, 0x0677F096u);
  // The order of the keys must not matter, since the same pack may be listed in another order.
  EXPECT_EQ(hd_pack_digest_of({3, 1, 2}), hd_pack_digest_of({1, 2, 3}));
  tw_test::scratch_dir dir("hdpack");
  touch(dir.path() / "1-2.png");
  loaded l(dir.path());
  ASSERT_EQ(l.ok, 1);
  // The folder holds the single key used above, so the digest of the loaded pack must be the same
  // number.
  EXPECT_EQ(hd_store_pack_digest(l.pack), 0x0677F096u);
  EXPECT_EQ(hd_store_pack_digest(nullptr), 0u);
}

// One rule for every image of the pack: it must resolve inside the pack and
// be a whole image. Links out (to a file, or the image folder itself), an
// empty file, random bytes and a cut PNG are each ignored with a warning
// naming them; a link to another file inside the pack is kept.
TEST(HdPack, ImagesOutsideThePackOrBrokenAreIgnored) {
  tw_test::scratch_dir dir("hdpack_refused");
  const fs::path outside = dir.path() / "elsewhere";
  touch(outside / "9-0.png");
  const std::string png = hd_test::image_file_text("a.png");
  const fs::path root = dir.path() / "pack";
  touch(root / "1-0.png");
  fs::create_symlink(outside / "9-0.png", root / "2-0.png");
  touch(root / "3-0.png", "");
  touch(root / "4-0.png", "random bytes, no picture at all");
  // Cutting five bytes damages the closing IEND chunk, so the start of the file still looks like a
  // proper PNG.
  touch(root / "5-0.png", png.substr(0, png.size() - 5));
  // A link is judged by where it leads, and this one stays inside the pack.
  fs::create_symlink(root / "1-0.png", root / "6-0.png");
  loaded l(root);
  ASSERT_EQ(l.ok, 1) << l.error;
  // The link out is refused at load; no image is opened there, so the broken
  // ones are still entries.
  hashes_ini_summary s;
  hashes_ini_pack_summary(l.pack, &s);
  // The five are 1, 3, 4, 5 and 6; the link out of the pack, 2, is the one ignored.
  EXPECT_EQ(s.replacements, 5u);
  EXPECT_EQ(s.images_accepted, 5u);
  EXPECT_EQ(s.images_ignored, 1u);
  const std::string outside_line = "replacement file outside the texture pack: " + (root / "2-0.png").string();
  EXPECT_EQ(s.warnings, outside_line);
  EXPECT_EQ(s.warning_lines, std::vector<std::string>{outside_line});
  EXPECT_EQ(hashes_ini_pack_find(l.pack, 2, 0, nullptr), 0);
  for (u32 hi : {1u, 3u, 4u, 5u, 6u}) EXPECT_EQ(hashes_ini_pack_find(l.pack, hi, 0, nullptr), 1) << hi;

  // Each is found broken by its first decode, named on its own line once and
  // counted as ignored from then on.
  const auto settle = [&](u32 hi) {
    for (;;) {  // until it settles, however long a busy machine makes the load take
      // 0 means that the image is still loading. The other answers are final: 1 for ready and -1
      // for an image that cannot be used.
      const int r = hd_loader_request(l.pack, hi, 0);
      if (r != 0) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  testing::internal::CaptureStderr();
  // The images are settled one after another, which fixes the order of the lines on stderr. Image
  // 3 is asked for again at the end and must fail again without a second line.
  for (u32 hi : {1u, 3u, 4u, 5u, 6u, 3u}) EXPECT_EQ(settle(hi), hi == 1 || hi == 6 ? 1 : -1) << hi;
  const std::string empty = "unreadable replacement image (texture image is empty): " + (root / "3-0.png").string();
  const std::string random = "unreadable replacement image (texture image must be PNG, JPEG, or WebP): " +
                             (root / "4-0.png").string();
  const std::string cut = "unreadable replacement image (PNG texture image is cut short (it does not end with IEND)): " +
                          (root / "5-0.png").string();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: texture pack: " + empty + "\ntarnwick: texture pack: " + random +
                "\ntarnwick: texture pack: " + cut + "\n");
  hashes_ini_pack_summary(l.pack, &s);
  // 1 and 6 are left. The accepted count stays at 5 because it was taken at load, while the
  // ignored count grows from 1 to 4.
  EXPECT_EQ(s.replacements, 2u);
  EXPECT_EQ(s.images_accepted, 5u);
  EXPECT_EQ(s.images_ignored, 4u);
  EXPECT_EQ(s.warnings, outside_line + "; " + empty + "; " + random + "; " + cut);

  // A nested pack whose image folder is a link out of the pack.
  const fs::path nested = dir.path() / "nested";
  touch(nested / "Hashes.ini", "");
  fs::create_directory_symlink(outside, nested / "x-texture-replacements");
  loaded n(nested);
  // The pack still opens although its image folder is refused. The folder counts as one ignored
  // item, and the image behind the link is not taken in.
  ASSERT_EQ(n.ok, 1) << n.error;
  hashes_ini_pack_summary(n.pack, &s);
  EXPECT_EQ(s.replacements, 0u);
  EXPECT_EQ(s.images_ignored, 1u);
  // Searching backwards from position 0 can match at the very start alone, so this tests the
  // prefix and leaves the path open.
  EXPECT_EQ(s.warnings.rfind("replacement file outside the texture pack: ", 0), 0u) << s.warnings;
}
