// Disc files for mods: the any-depth walker and the patched reads over the
// mod runtime's mounted disc.
#include "cdrom/disc_file.h"

#include <gtest/gtest.h>

#include "disc_fixtures.h"
#include "cdrom/cdrom_mod_port.h"
#include "modrt/mod_disc.h"
#include "tests/support/scratch_dir.h"

using namespace disc_test;

namespace {

// Mounts a disc in the mod runtime's record for one test.
class mod_disc : public ::testing::Test {
 protected:
  // The port is set before each test body runs, so the disc calls in a test already have the mod
  // runtime's port in place.
  void SetUp() override { cdrom_set_mod_port(mod_disc_cdrom_port()); }  // as app_install_ports() does
  // Only the path is stored here. Opening happens in the later disc_file call, which is why
  // mounting a missing cue shows up as a "cannot open disc" error from the read.
  void mount(const std::string& path) { mod_runtime_disc()->disc_path = path; }
  // Resetting the whole record clears both the path and disc_overlay_disabled, so neither carries
  // over into the next test. The port stays installed.
  void TearDown() override { *mod_runtime_disc() = mod_disc_state{}; }
};

}  // namespace

TEST_F(mod_disc, walk_any_depth) {
  for (const char* path : {"three.cue", "test.iso"}) {
    SCOPED_TRACE(path);
    disc_image img;
    disc_image_init(&img);
    ASSERT_TRUE(disc_image_open(&img, disc(path)));
    u32 lba = 0, size = 0, root_lba = 0;
    u8 dir = 0;
    ASSERT_TRUE(disc_file_walk(&img, "", &root_lba, &size, &dir));
    EXPECT_EQ(dir, 1);
    EXPECT_EQ(root_lba, img.root_lba);
    // Empty path components are skipped and both slash kinds separate, so a path of separators
    // alone ends at the root.
    ASSERT_TRUE(disc_file_walk(&img, "//\\", &lba, &size, &dir));
    EXPECT_EQ(lba, root_lba);
    u32 cnf = 0;
    ASSERT_TRUE(disc_file_walk(&img, "SYSTEM.CNF", &cnf, &size, &dir));
    EXPECT_EQ(dir, 0);
    EXPECT_EQ(size, iso_fixture("SYSTEM.CNF").size());
    for (const char* same : {"/SYSTEM.CNF", "\\system.cnf", "System.Cnf"}) {
      ASSERT_TRUE(disc_file_walk(&img, same, &lba, &size, &dir)) << same;
      EXPECT_EQ(lba, cnf) << same;
    }
    ASSERT_TRUE(disc_file_walk(&img, "data\\SUB/deep.txt", &lba, &size, &dir));
    EXPECT_EQ(size, iso_fixture("DATA/SUB/DEEP.TXT").size());
    ASSERT_TRUE(disc_file_walk(&img, "DATA/SUB/", &lba, &size, &dir));
    EXPECT_EQ(dir, 1);
    // A file cannot serve as a parent directory, so the walk fails instead of returning SYSTEM.CNF
    // itself.
    EXPECT_FALSE(disc_file_walk(&img, "SYSTEM.CNF/X", &lba, &size, &dir));
    EXPECT_FALSE(disc_file_walk(&img, "DATA/NONE", &lba, &size, &dir));
    disc_image_close(&img);
  }
}

// Records shorter than 34 bytes, names running past their record and
// records running past the sector fail the whole walk.
TEST_F(mod_disc, broken_directory_records_fail_the_walk) {
  tw_test::scratch_dir dir("disc_file_broken");
  // Thirty zeroed 2048-byte sectors: the volume descriptor goes in 16 and the root directory spans
  // 20 and 21.
  std::vector<u8> img(30 * 2048, 0);
  u8* pvd = &img[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  // The root's directory record starts at byte 156 of the descriptor, with its extent at +2 and
  // its size at +10, both little-endian first. Byte 158 thus sets LBA 20, and byte 167 is the
  // second size byte: 16 * 256 = 4096, two sectors.
  pvd[158] = 20;
  pvd[167] = 16;  // root size 4096
  // A valid record "A" in the root's second sector: only a broken record
  // before it can make the walk miss it.
  u8* second = &img[21 * 2048];
  // 34 is the shortest record with a one-byte name: 33 fixed bytes plus the name.
  second[0] = 34;
  second[32] = 1;
  second[33] = 'A';
  struct broken_case {
    u32 at;  // offset of the broken record; valid 50-byte records "X" before it
    u8 length, name_length;
  };
  // Length 0 ends the sector's records and the walk goes on to sector 21. The others break one
  // rule each: 33 is below 34; a name of 8 needs 33 + 8 = 41 bytes but the record has 40; 1900 +
  // 200 = 2100 passes the sector end at 2048.
  for (broken_case c : {broken_case{0, 0, 0}, broken_case{0, 33, 1}, broken_case{100, 40, 8},
                        broken_case{1900, 200, 1}}) {
    u8* sector = &img[20 * 2048];
    std::memset(sector, 0, 2048);
    // Offsets 100 and 1900 are multiples of 50, so 2 or 38 valid records lead exactly up to the
    // broken one.
    for (u32 pos = 0; pos < c.at; pos += 50) {
      sector[pos] = 50;
      sector[pos + 32] = 1;
      sector[pos + 33] = 'X';
    }
    u8* r = sector + c.at;
    r[0] = c.length;
    r[32] = c.name_length;
    r[33] = 'A';
    write_bytes(dir.path() / "b.iso", img);
    disc_image d;
    disc_image_init(&d);
    ASSERT_TRUE(disc_image_open(&d, (dir.path() / "b.iso").string()));
    u32 lba, size;
    u8 is_dir;
    // The first case has no broken record: "A" is found.
    EXPECT_EQ(disc_file_walk(&d, "A", &lba, &size, &is_dir), c.length == 0) << c.at;
    if (c.at > 0) {
      // A match ends the walk before the broken record is reached, so "X" is still found.
      EXPECT_TRUE(disc_file_walk(&d, "X", &lba, &size, &is_dir)) << c.at;
    }
    disc_image_close(&d);
  }
}

TEST_F(mod_disc, locate_and_read) {
  u32 lba = 1, size = 1;
  std::string err;
  std::vector<u8> v(5, 1);
  // The outputs were seeded with 1 to show that a failed locate zeroes them.
  EXPECT_FALSE(disc_file_locate("SYSTEM.CNF", &lba, &size));
  EXPECT_EQ(lba, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(disc_file_read_vector("SYSTEM.CNF", 0, &v, &lba, &size, &err));
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(err, "SYSTEM.CNF: no disc mounted");
  mount(disc("missing.cue"));
  EXPECT_FALSE(disc_file_read_vector("SYSTEM.CNF", 0, &v, &lba, &size, &err));
  EXPECT_EQ(err, "SYSTEM.CNF: cannot open disc");

  mount(disc("three.cue"));
  ASSERT_TRUE(disc_file_locate("DATA/BIG.DAT", &lba, &size));
  EXPECT_EQ(size, 2049u);
  u32 big_lba = lba;
  EXPECT_FALSE(disc_file_locate("DATA", &lba, &size));
  EXPECT_FALSE(disc_file_locate("", &lba, &size));
  EXPECT_FALSE(disc_file_locate("DATA/BIG.DAT", nullptr, &size));

  std::string big = iso_fixture("DATA/BIG.DAT");
  // The vector holds whole sectors: 2049 bytes take two, hence 4096, while size reports the exact
  // length.
  ASSERT_TRUE(disc_file_read_vector("/data/big.dat", 0, &v, &lba, &size, &err));
  EXPECT_EQ(v.size(), 4096u);
  EXPECT_EQ(size, 2049u);
  EXPECT_EQ(lba, big_lba);
  EXPECT_EQ(std::string(v.begin(), v.begin() + 2049), big);
  // The second argument is a size limit, with 0 meaning none. 2049 exceeds 2048 and is refused; a
  // limit equal to the size passes.
  EXPECT_FALSE(disc_file_read_vector("DATA/BIG.DAT", 2048, &v, &lba, &size, &err));
  EXPECT_EQ(err, "DATA/BIG.DAT: unsupported size 2049");
  EXPECT_TRUE(disc_file_read_vector("DATA/BIG.DAT", 2049, &v, &lba, &size, nullptr));
  EXPECT_FALSE(disc_file_read_vector("DATA", 0, &v, &lba, &size, &err));
  EXPECT_EQ(err, "DATA: not found on the disc");

  std::size_t length = 7;
  std::vector<u8> buf(2049);
  EXPECT_FALSE(disc_file_read("DATA/BIG.DAT", buf.data(), 2048, &length));
  EXPECT_EQ(length, 0u);
  ASSERT_TRUE(disc_file_read("DATA/BIG.DAT", buf.data(), buf.size(), &length));
  EXPECT_EQ(length, 2049u);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), big);
  length = 0;
  // A null buffer with capacity 0 asks for the length only; null with a nonzero capacity is
  // refused.
  ASSERT_TRUE(disc_file_read("DATA/BIG.DAT", nullptr, 0, &length));
  EXPECT_EQ(length, 2049u);
  EXPECT_FALSE(disc_file_read("DATA/BIG.DAT", nullptr, 10, &length));

  // XA.STR sits in Mode 2 Form 2 sectors: not readable as file data.
  ASSERT_TRUE(disc_file_locate("XA.STR", &lba, &size));
  EXPECT_FALSE(disc_file_read_vector("XA.STR", 0, &v, &lba, &size, &err));
  EXPECT_EQ(err, "XA.STR: unreadable sector " + std::to_string(lba));
  EXPECT_FALSE(disc_file_read("XA.STR", buf.data(), 0, &length));

  // A bare 2048-byte image reads through the user-data path.
  mount(disc("test.iso"));
  ASSERT_TRUE(disc_file_read_vector("SYSTEM.CNF", 0, &v, &lba, &size, &err));
  EXPECT_EQ(std::string(v.begin(), v.begin() + size), iso_fixture("SYSTEM.CNF"));
}

TEST_F(mod_disc, a_disabled_overlay_fails_every_read) {
  mount(disc("three.cue"));
  mod_runtime_disc()->disc_overlay_disabled = 1;
  u32 lba, size;
  std::vector<u8> v;
  std::string err;
  EXPECT_FALSE(disc_file_locate("SYSTEM.CNF", &lba, &size));
  EXPECT_FALSE(disc_file_read_vector("SYSTEM.CNF", 0, &v, &lba, &size, &err));
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, disc("three.cue")));
  u8 s[2048];
  // The flag is checked on the sector read itself, so an image that opened normally is refused
  // too, and the same open image reads again once the flag is cleared.
  EXPECT_FALSE(disc_file_read_sector(&img, 16, s));
  mod_runtime_disc()->disc_overlay_disabled = 0;
  EXPECT_TRUE(disc_file_read_sector(&img, 16, s));
  EXPECT_EQ(std::memcmp(s + 1, "CD001", 5), 0);
  disc_image_close(&img);
}
