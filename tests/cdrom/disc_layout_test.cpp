// Extent and track layout of cue sheets against a model written from the
// layout rules (layout_model.py), on seeded random sheets: positions past a
// file's end or behind the previous track, INDEX 00, PREGAP and POSTGAP.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cdrom/disc_image.h"
#include "disc_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace disc_test;

namespace {

// One case of layout_cases.txt: a sheet and the sizes of its files, then the layout the opened
// image has to show.
struct layout_case {
  std::string name;
  // Sizes in raw 2352-byte sectors. Entry 0 becomes f0.bin in the scratch directory, so the sheet
  // has to name its files that way.
  std::vector<u64> files;
  std::string cue;
  std::vector<disc_extent> extents;
  std::vector<disc_track> tracks;
  u32 sectors = 0;
};

// The first word of a line selects how the rest is read; a line with an unknown word is skipped. A
// case is stored at its "end" line, so one cut short is dropped. A file that cannot be opened
// gives an empty list, which the test reports as a failure.
std::vector<layout_case> read_cases(const std::string& path) {
  std::vector<layout_case> cases;
  std::ifstream in(path);
  std::string line;
  layout_case c;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string key;
    w >> key;
    if (key == "case") {
      // Without this the lists and the cue text of the case before would carry over.
      c = layout_case{};
      c.name = line;
    } else if (key == "file") {
      u64 s;
      w >> s;
      c.files.push_back(s);
    } else if (key == "|") {
      // Drops the bar and one space, keeping the sheet's own indentation. substr throws on a lone
      // bar, so an empty cue line still needs its space.
      c.cue += line.substr(2) + "\n";
    } else if (key == "extent") {
      disc_extent e;
      w >> e.first_lba >> e.count >> e.file >> e.first_sector;
      c.extents.push_back(e);
    } else if (key == "track") {
      disc_track t;
      // Extraction into a u8 takes a character, so "1" would arrive as 49; hence the detour over a
      // u32.
      u32 audio;
      w >> t.number >> audio >> t.start >> t.pregap_start;
      t.audio = static_cast<u8>(audio);
      c.tracks.push_back(t);
    } else if (key == "sectors") {
      w >> c.sectors;
    } else if (key == "end") {
      cases.push_back(c);
    }
  }
  return cases;
}

}  // namespace

TEST(disc_layout, matches_the_model) {
  std::vector<layout_case> cases = read_cases(std::string(TW_BINARY_DIR) + "/tests/cdrom/layout_cases.txt");
  ASSERT_FALSE(cases.empty());
  tw_test::scratch_dir dir("disc_layout");
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      std::filesystem::path f = dir.path() / ("f" + std::to_string(i) + ".bin");
      // A sync pattern first: a file no track declares is still raw.
      write_bytes(f, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0});
      // Growing fills with zero bytes: 3 sectors give 7056 bytes, the pattern in the first 12.
      std::filesystem::resize_file(f, c.files[i] * 2352);
    }
    write_file(dir.path() / "s.cue", c.cue);
    disc_image img;
    disc_image_init(&img);
    std::string why;
    ASSERT_TRUE(disc_image_open(&img, (dir.path() / "s.cue").string(), &why)) << why;
    EXPECT_EQ(disc_image_leadout(&img), c.sectors);
    // Asserted, not expected, because the loop below indexes both lists by the model's count.
    ASSERT_EQ(img.extents.size(), c.extents.size());
    for (std::size_t k = 0; k < c.extents.size(); ++k) {
      EXPECT_EQ(img.extents[k].first_lba, c.extents[k].first_lba) << "extent " << k;
      EXPECT_EQ(img.extents[k].count, c.extents[k].count) << "extent " << k;
      EXPECT_EQ(img.extents[k].file, c.extents[k].file) << "extent " << k;
      EXPECT_EQ(img.extents[k].first_sector, c.extents[k].first_sector) << "extent " << k;
    }
    ASSERT_EQ(img.tracks.size(), c.tracks.size());
    for (std::size_t k = 0; k < c.tracks.size(); ++k) {
      EXPECT_EQ(img.tracks[k].number, c.tracks[k].number) << "track " << k;
      EXPECT_EQ(img.tracks[k].audio, c.tracks[k].audio) << "track " << k;
      EXPECT_EQ(img.tracks[k].start, c.tracks[k].start) << "track " << k;
      EXPECT_EQ(img.tracks[k].pregap_start, c.tracks[k].pregap_start) << "track " << k;
    }
    disc_image_close(&img);
    if (HasFailure()) break;
  }
}
