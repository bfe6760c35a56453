// ISO9660 listings, lookups and reads over the build-time ISO and over
// hand-made directory sectors.
#include "cdrom/iso9660.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <map>

#include "disc_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace disc_test;
namespace fs = std::filesystem;

namespace {

// Low byte first: 0x800 is stored as 00 08 00 00. ISO9660 keeps such numbers in both byte orders;
// the callers here fill the little-endian half and leave the big-endian one zero, so the tests
// rest on the reader using the former.
void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// A directory record of `length` bytes (at least 33 + name length unless a
// broken one is wanted).
std::vector<u8> record(const std::string& name, u32 lba, u32 size, bool dir, u8 length = 0, int name_length = -1) {
  // Length 0 asks for the natural length, 33 bytes plus the name, padded to an even total:
  // "FILE.TXT;1" has 10 characters and gives 44, a one-byte name gives 34.
  if (length == 0) length = static_cast<u8>(34 + name.size() - (name.size() % 2 == 0 ? 0 : 1));
  // Filled at full size, then cut: a broken record shorter than its fields
  // is their first `length` bytes.
  std::vector<u8> r(std::max<std::size_t>(length, 34 + name.size()), 0);
  // The length byte states the requested length even when that is too short for the fields, which
  // is how the broken records are made.
  r[0] = length;
  put32(&r[2], lba);
  put32(&r[10], size);
  r[25] = dir ? 2 : 0;
  // A name_length of 0 or more is written as given, whatever the real name, so a record can claim
  // a name that runs past its end. A negative one stands for the true length.
  r[32] = static_cast<u8>(name_length < 0 ? name.size() : static_cast<std::size_t>(name_length));
  for (std::size_t i = 0; i < name.size(); ++i) r[33 + i] = static_cast<u8>(name[i]);
  r.resize(length);
  return r;
}

// A 2048-byte-sector image of `count` sectors with a descriptor at 16 whose
// root is (root_lba, root_size), and the given sectors.
std::string make_iso(const fs::path& dir, u32 count, u32 root_lba, u32 root_size,
                     const std::map<u32, std::vector<u8>>& sectors) {
  // The copies below are not range-checked: count has to be above 16 and above the highest key in
  // sectors.
  std::vector<u8> img(static_cast<std::size_t>(count) * 2048, 0);
  u8* pvd = &img[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  std::memcpy(pvd + 40, "HAND MADE", 9);
  // The root's directory record starts at byte 156 of the descriptor, so its extent is at 156 + 2
  // and its size at 156 + 10. The rest of that record stays zero.
  put32(pvd + 158, root_lba);
  put32(pvd + 166, root_size);
  // Content beyond 2048 bytes is cut so that it cannot spill into the next sector; shorter content
  // leaves zeros behind it, which end the directory records there.
  for (const auto& [lba, bytes] : sectors) std::memcpy(&img[lba * 2048], bytes.data(), std::min<std::size_t>(bytes.size(), 2048));
  std::string path = (dir / "hand.iso").string();
  write_bytes(path, img);
  return path;
}

// Joins without padding, since a record has to start right where the length byte of the one before
// says.
std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Keeps the listing's order, so the comparisons below check order as well as content.
std::vector<std::string> names(const std::vector<iso_dir_entry>& list) {
  std::vector<std::string> n;
  for (const auto& e : list) n.push_back(e.name);
  return n;
}

}  // namespace

TEST(iso9660, lookups_on_a_generated_disc) {
  for (const char* path : {"test.iso", "three.cue"}) {
    SCOPED_TRACE(path);
    disc_image img;
    disc_image_init(&img);
    ASSERT_TRUE(disc_image_open(&img, disc(path)));
    // The empty path names the root. The "." and ".." records and the version suffixes do not show
    // up in a listing.
    EXPECT_EQ(names(iso_list_named_directory(&img, "")), (std::vector<std::string>{"DATA", "SYSTEM.CNF", "XA.STR"}));
    EXPECT_EQ(names(iso_list_named_directory(&img, "data")), (std::vector<std::string>{"BIG.DAT", "SUB"}));
    // A file's path and a missing path both give an empty list, so the result alone does not tell
    // them apart from an empty directory.
    EXPECT_TRUE(iso_list_named_directory(&img, "SYSTEM.CNF").empty());
    EXPECT_TRUE(iso_list_named_directory(&img, "NONE").empty());
    struct find_case {
      const char* path;
      bool found;
    };
    // Case, the kind of slash and a leading slash make no difference. A version suffix does: names
    // are stored without it, so "SYSTEM.CNF;1" matches nothing. The empty path can be listed but
    // is not found as an entry.
    const find_case cases[] = {
        {"SYSTEM.CNF", true}, {"system.cnf", true},   {"/SYSTEM.CNF", true},       {"\\SYSTEM.CNF", true},
        {"SYSTEM.CNF;1", false}, {"DATA/BIG.DAT", true}, {"data\\big.dat", true},  {"DATA", true},
        {"DATA/SUB/DEEP.TXT", false}, {"DATA/SUB", true}, {"NOPE/BIG.DAT", false}, {"", false},
    };
    for (const find_case& c : cases) {
      iso_dir_entry e;
      EXPECT_EQ(disc_image_find_file(&img, c.path, &e), c.found) << c.path;
    }
    iso_dir_entry e;
    ASSERT_TRUE(disc_image_find_file(&img, "DATA", &e));
    EXPECT_EQ(e.directory, 1);
    std::string cnf = iso_fixture("SYSTEM.CNF");
    std::vector<u8> buf(8192);
    ASSERT_EQ(disc_image_read_file(&img, "SYSTEM.CNF", buf.data(), buf.size()), cnf.size());
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(cnf.size())), cnf);
    std::string big = iso_fixture("DATA/BIG.DAT");
    // One byte more than a sector, so the read has to fetch a second sector and take a single byte
    // from it.
    EXPECT_EQ(disc_image_file_size(&img, "DATA/BIG.DAT"), 2049u);
    ASSERT_EQ(disc_image_read_file(&img, "DATA/BIG.DAT", buf.data(), buf.size()), 2049u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 2049), big);
    EXPECT_EQ(disc_image_read_file(&img, "DATA/BIG.DAT", buf.data(), 100), 100u);
    EXPECT_EQ(disc_image_read_file(&img, "DATA/BIG.DAT", nullptr, 100), 0u);
    EXPECT_EQ(disc_image_read_file(&img, "MISSING", buf.data(), 100), 0u);
    EXPECT_EQ(disc_image_file_size(&img, "MISSING"), 0u);
    disc_image_close(&img);
    // A closed image answers with "not found" and an empty list, as a missing file does.
    EXPECT_FALSE(disc_image_find_file(&img, "SYSTEM.CNF", &e));
    EXPECT_TRUE(iso_list_named_directory(&img, "").empty());
  }
}

TEST(iso9660, record_parsing) {
  iso_dir_entry e;
  std::vector<u8> r = record("FILE.TXT;1", 30, 100, false);
  ASSERT_TRUE(iso_parse_dir_record(r.data(), r.size(), &e));
  EXPECT_EQ(e.name, "FILE.TXT");
  EXPECT_EQ(e.lba, 30u);
  EXPECT_EQ(e.size, 100u);
  EXPECT_EQ(e.directory, 0);
  // The one-byte names 0 and 1 stand for the directory itself and its parent. They are built with
  // a count because a plain "\0" literal would convert to an empty string.
  r = record(std::string(1, '\0'), 5, 2048, true);
  ASSERT_TRUE(iso_parse_dir_record(r.data(), r.size(), &e));
  EXPECT_EQ(e.name, ".");
  r = record(std::string(1, '\1'), 5, 2048, true);
  ASSERT_TRUE(iso_parse_dir_record(r.data(), r.size(), &e));
  EXPECT_EQ(e.name, "..");
  // 32 bytes end just before the name length byte at offset 32, so there is no name to look at.
  // The next record is long enough but has a name of length zero.
  EXPECT_FALSE(iso_parse_dir_record(record("A", 1, 1, false, 32).data(), 32, &e));
  EXPECT_FALSE(iso_parse_dir_record(record("", 1, 1, false, 34).data(), 34, &e));
  // A name running past its record is refused.
  EXPECT_FALSE(iso_parse_dir_record(record("ABCDEF", 1, 1, false, 36, 20).data(), 36, &e));
  // A record longer than what is in reach is refused.
  r = record("ABCDEF", 1, 1, false);
  // The record is 40 bytes long and 39 are offered.
  EXPECT_FALSE(iso_parse_dir_record(r.data(), r.size() - 1, &e));
}

TEST(iso9660, directory_walk_over_sector_boundaries) {
  tw_test::scratch_dir dir("iso_walk");
  // Sector 20: records filling it exactly; sector 21: one record, a zero
  // length byte mid-sector and a record after it that must be skipped;
  // sector 22: one more record.
  std::vector<u8> s20;
  s20 = cat({record(std::string(1, '\0'), 20, 3 * 2048, true), record(std::string(1, '\1'), 20, 3 * 2048, true)});
  std::vector<u8> a = record("FIRST.TXT;1", 40, 10, false);
  s20.insert(s20.end(), a.begin(), a.end());
  std::vector<std::string> want = {"FIRST.TXT"};
  // A length byte holds at most 255, so fillers are added until one record can take the rest. The
  // first three records use 34 + 34 + 44 = 112 bytes; seven fillers of 250 bring that to 1862, and
  // EDGE.BIN takes the last 186.
  for (int k = 0; 2048 - s20.size() > 255; ++k) {
    std::string n = "FILL" + std::to_string(k) + ".BIN";
    std::size_t room = 2048 - s20.size();
    std::vector<u8> filler = record(n + ";1", 41, 10, false, static_cast<u8>(std::min<std::size_t>(250, room - 40)));
    s20.insert(s20.end(), filler.begin(), filler.end());
    want.push_back(n);
  }
  std::vector<u8> last = record("EDGE.BIN;1", 42, 10, false, static_cast<u8>(2048 - s20.size()));
  s20.insert(s20.end(), last.begin(), last.end());
  want.push_back("EDGE.BIN");
  ASSERT_EQ(s20.size(), 2048u);
  std::vector<u8> s21 = record("SECOND.TXT;1", 43, 10, false);
  // The record takes 46 bytes, so the zero length byte is met at offset 46 and HIDDEN.TXT lies at
  // offset 600.
  s21.resize(600, 0);
  std::vector<u8> hidden = record("HIDDEN.TXT;1", 44, 10, false);
  s21.insert(s21.end(), hidden.begin(), hidden.end());
  // SHORT is below the fixed part of a record, and BROKEN claims 30 name bytes in a 40-byte
  // record. Both still have a nonzero length, so the walk has to step over them and reach
  // FOURTH.TXT.
  std::vector<u8> s22 = cat({record("THIRD.TXT;1", 45, 10, false), record("SHORT", 46, 10, false, 30),
                             record("BROKEN", 47, 10, false, 40, 30), record("FOURTH.TXT;1", 48, 10, false)});
  std::string path = make_iso(dir.path(), 50, 20, 3 * 2048, {{20, s20}, {21, s21}, {22, s22}});
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, path));
  // The space inside the identifier is dropped.
  EXPECT_EQ(disc_image_volume_id(&img), "HANDMADE");
  for (const char* n : {"SECOND.TXT", "THIRD.TXT", "FOURTH.TXT"}) want.push_back(n);
  EXPECT_EQ(names(iso_list_directory(&img, 20, 3 * 2048)), want);
  EXPECT_TRUE(iso_list_directory(&img, 0, 2048).empty());
  EXPECT_TRUE(iso_list_directory(&img, 20, 0).empty());
  EXPECT_TRUE(iso_list_directory(&img, 49, 4096).empty());  // the second sector is past the end
  // A file whose second sector cannot be read gives its first sector only.
  std::vector<u8> root = cat({record("TAIL.BIN;1", 49, 5000, false)});
  // 5000 bytes need sectors 49 to 51, but the image ends after sector 49.
  path = make_iso(dir.path(), 50, 20, 2048, {{20, root}});
  ASSERT_TRUE(disc_image_open(&img, path));
  std::vector<u8> buf(8192);
  EXPECT_EQ(disc_image_read_file(&img, "TAIL.BIN", buf.data(), buf.size()), 2048u);
  disc_image_close(&img);
}

// A directory size taken from the disc is capped: a root claiming almost
// 4 GiB is listed from its first MiB, without reading or allocating more.
TEST(iso9660, directory_size_from_the_disc_is_capped) {
  tw_test::scratch_dir dir("iso_cap");
  // 1 MiB is 512 sectors, 20 to 531, which the 540-sector image holds in full. A listing of the
  // claimed size would run past the image's end, and that gives an empty list, as the walk test
  // shows.
  std::string path = make_iso(dir.path(), 20 + 520, 20, 0xFFFFF800u, {{20, record("ONLY.TXT;1", 30, 5, false)}});
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, path));
  EXPECT_EQ(names(iso_list_named_directory(&img, "")), (std::vector<std::string>{"ONLY.TXT"}));
  iso_dir_entry e;
  EXPECT_TRUE(disc_image_find_file(&img, "only.txt", &e));
  disc_image_close(&img);
}

TEST(iso9660, image_without_a_volume) {
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, disc("mode1.bin")));
  // Opening succeeds without a volume; a root extent of 0 is the sign that there is none, and
  // lookups and listings then come back empty.
  EXPECT_EQ(disc_image_root_extent(&img), 0u);
  iso_dir_entry e;
  EXPECT_FALSE(disc_image_find_file(&img, "SYSTEM.CNF", &e));
  EXPECT_TRUE(iso_list_named_directory(&img, "").empty());
  disc_image_close(&img);
}
