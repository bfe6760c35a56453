// CHD disc images: track tables from the CD metadata, raw and user-data
// reads against the BIN the image was made from, and the metadata edge
// cases (stored and unstored pregaps, gaps in the numbering, old tags).
#include "cdrom/disc_chd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

const std::string k_dir = TW_CHD_FIXTURES;

std::vector<u8> load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

const std::vector<u8>& disc_bin() {
  static const std::vector<u8> bin = load(k_dir + "/disc.bin");
  return bin;
}

void expect_tracks(const disc_chd_backend& b, const std::vector<disc_track>& want) {
  ASSERT_EQ(b.tracks.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(b.tracks[i].number, want[i].number) << i;
    EXPECT_EQ(b.tracks[i].audio, want[i].audio) << i;
    EXPECT_EQ(b.tracks[i].start, want[i].start) << i;
    EXPECT_EQ(b.tracks[i].pregap_start, want[i].pregap_start) << i;
  }
}

class DiscChdImage : public ::testing::TestWithParam<const char*> {};

TEST_P(DiscChdImage, EveryRawAndUserSectorEqualsTheBin) {
  disc_chd_backend b;
  std::string err;
  ASSERT_TRUE(disc_chd_open_backend(&b, k_dir + "/" + GetParam() + ".chd", &err)) << err;
  // Track 2's pregap of 150 frames is stored (PGTYPE VAUDIO): its start is
  // 150 sectors after its pregap start.
  expect_tracks(b, {{1, 0, 0, 0}, {2, 1, 451, 301}, {3, 0, 684, 684}});
  EXPECT_EQ(b.total_frames, 734u);
  const std::vector<u8>& bin = disc_bin();
  u8 raw[2352], user[2048];
  for (u32 lba = 0; lba < 734; ++lba) {
    const u8* want = bin.data() + u64(lba) * 2352;
    ASSERT_TRUE(disc_chd_read_raw(&b, lba, raw)) << lba;
    ASSERT_EQ(std::memcmp(raw, want, 2352), 0) << GetParam() << " LBA " << lba;
    ASSERT_TRUE(disc_chd_read_user_data(&b, lba, user)) << lba;
    ASSERT_EQ(std::memcmp(user, want + (lba < 301 ? 16 : 24), 2048), 0) << lba;
  }
  EXPECT_FALSE(disc_chd_read_raw(&b, 734, raw));
  disc_chd_read_user_data(&b, 16, user);
  EXPECT_EQ(std::memcmp(user, "\x01" "CD001", 6), 0);
  disc_chd_close_backend(&b);
  EXPECT_FALSE(disc_chd_read_raw(&b, 0, raw));
}

INSTANTIATE_TEST_SUITE_P(Images, DiscChdImage,
                         ::testing::Values("default", "none", "none_hs2448", "cdzl", "cdlz",
                                           "cdfl", "hs2448", "hs73440", "hs73440_cdfl",
                                           "generic", "cdzs", "zstd", "hs73440_cdzs"));

// Writes a copy of the default image with `from` replaced by `to` (same
// length) in its metadata, and opens it.
bool open_patched(tw_test::scratch_dir& dir, disc_chd_backend* b, std::string* err,
                  const std::vector<std::pair<std::string, std::string>>& edits) {
  std::vector<u8> f = load(k_dir + "/default.chd");
  std::string s(f.begin(), f.end());
  for (const auto& [from, to] : edits) {
    EXPECT_EQ(from.size(), to.size());
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return false;
    s.replace(at, from.size(), to);
  }
  std::string path = (dir.path() / "patched.chd").string();
  std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(s.size()));
  return disc_chd_open_backend(b, path, err);
}

TEST(DiscChdMetadata, TrackNumberGapFailsTheOpen) {
  tw_test::scratch_dir dir("disc_chd_gap");
  disc_chd_backend b;
  std::string err;
  EXPECT_FALSE(open_patched(dir, &b, &err, {{"TRACK:2 ", "TRACK:3 "}}));
  EXPECT_NE(err.find("track 2 is out of sequence"), std::string::npos) << err;
  EXPECT_TRUE(b.tracks.empty());
  EXPECT_EQ(b.chd, nullptr);
}

TEST(DiscChdMetadata, BadTracksFailTheOpen) {
  const std::vector<std::pair<std::string, std::string>> cases[] = {
      {{"TYPE:AUDIO", "TYPE:AUDIX"}},          // unknown type
      {{"FRAMES:50 ", "FRAMES:0  "}},          // empty track
      {{"FRAMES:383", "FRAMES:999"}},          // more frames than stored
      {{"POSTGAP:0", "POSTGAP:x"}},            // seven fields only
  };
  for (const auto& edits : cases) {
    tw_test::scratch_dir dir("disc_chd_bad");
    disc_chd_backend b;
    std::string err;
    EXPECT_FALSE(open_patched(dir, &b, &err, edits)) << edits[0].second;
    EXPECT_FALSE(err.empty());
  }
}

TEST(DiscChdMetadata, PregapNotStoredTakesAddressesAndReadsZero) {
  tw_test::scratch_dir dir("disc_chd_pregap");
  disc_chd_backend b;
  std::string err;
  // Without the V, the 150 pregap frames are not in the CHD: the track's
  // 383 stored frames start after them.
  ASSERT_TRUE(open_patched(dir, &b, &err, {{"PGTYPE:VAUDIO", "PGTYPE:-AUDIO"}})) << err;
  expect_tracks(b, {{1, 0, 0, 0}, {2, 1, 451, 301}, {3, 0, 834, 834}});
  EXPECT_EQ(b.total_frames, 884u);
  u8 raw[2352], user[2048];
  ASSERT_TRUE(disc_chd_read_raw(&b, 400, raw));
  for (u8 v : raw) ASSERT_EQ(v, 0);
  ASSERT_TRUE(disc_chd_read_user_data(&b, 301, user));
  for (u8 v : user) ASSERT_EQ(v, 0);
  const std::vector<u8>& bin = disc_bin();
  ASSERT_TRUE(disc_chd_read_raw(&b, 451, raw));
  EXPECT_EQ(std::memcmp(raw, bin.data() + 301 * 2352, 2352), 0);
  ASSERT_TRUE(disc_chd_read_raw(&b, 834, raw));
  EXPECT_EQ(std::memcmp(raw, bin.data() + 684 * 2352, 2352), 0);
}

TEST(DiscChdMetadata, PostgapTakesAddressesAndReadsZero) {
  tw_test::scratch_dir dir("disc_chd_postgap");
  disc_chd_backend b;
  std::string err;
  // Track 3 of the default image is its last entry; give it a postgap of 9.
  std::vector<u8> f = load(k_dir + "/default.chd");
  std::string s(f.begin(), f.end());
  size_t at = s.rfind("POSTGAP:0");
  ASSERT_NE(at, std::string::npos);
  s[at + 8] = '9';
  std::string path = (dir.path() / "postgap.chd").string();
  std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(s.size()));
  ASSERT_TRUE(disc_chd_open_backend(&b, path, &err)) << err;
  expect_tracks(b, {{1, 0, 0, 0}, {2, 1, 451, 301}, {3, 0, 684, 684}});
  EXPECT_EQ(b.total_frames, 743u);
  u8 raw[2352];
  u32 type = 99;
  ASSERT_TRUE(disc_chd_read_raw(&b, 742, raw, &type));
  for (u8 v : raw) ASSERT_EQ(v, 0);
  EXPECT_EQ(type, u32(DISC_CHD_MODE2_RAW));
  EXPECT_FALSE(disc_chd_read_raw(&b, 743, raw));
}

TEST(DiscChdMetadata, OldTrackTagHasNoPregap) {
  tw_test::scratch_dir dir("disc_chd_chtr");
  disc_chd_backend b;
  std::string err;
  ASSERT_TRUE(open_patched(dir, &b, &err,
                           {{"CHT2", "CHTR"}, {"CHT2", "CHTR"}, {"CHT2", "CHTR"}}))
      << err;
  expect_tracks(b, {{1, 0, 0, 0}, {2, 1, 301, 301}, {3, 0, 684, 684}});
}

TEST(DiscChdImage, GapsOfTheCueSheetKeepTheirAddresses) {
  // gaps.cue: track 1 of 40 data frames; track 2 audio with 150 stored
  // pregap frames (INDEX 00); track 3 audio after a 150-frame PREGAP, with a
  // 75-frame POSTGAP. The lead-out is the cue sheet's: 40+300+150+200+75.
  disc_chd_backend b;
  std::string err;
  ASSERT_TRUE(disc_chd_open_backend(&b, k_dir + "/gaps.chd", &err)) << err;
  expect_tracks(b, {{1, 0, 0, 0}, {2, 1, 190, 40}, {3, 1, 490, 340}});
  EXPECT_EQ(b.total_frames, 765u);
  const std::vector<u8> files[3] = {load(k_dir + "/gaps (Track 1).bin"),
                                    load(k_dir + "/gaps (Track 2).bin"),
                                    load(k_dir + "/gaps (Track 3).bin")};
  u8 raw[2352];
  std::vector<u8> zero(2352, 0);
  for (u32 lba = 0; lba < 765; ++lba) {
    const u8* want = zero.data();
    if (lba < 40) want = files[0].data() + u64(lba) * 2352;
    else if (lba < 340) want = files[1].data() + u64(lba - 40) * 2352;
    else if (lba >= 490 && lba < 690) want = files[2].data() + u64(lba - 490) * 2352;
    ASSERT_TRUE(disc_chd_read_raw(&b, lba, raw)) << lba;
    ASSERT_EQ(std::memcmp(raw, want, 2352), 0) << "LBA " << lba;
  }
  EXPECT_FALSE(disc_chd_read_raw(&b, 765, raw));
}

TEST(DiscChdRead, FailedHunkEmptiesTheCacheAndLaterReadsWork) {
  // Sequential reads decode each hunk once.
  disc_chd_backend b;
  std::string err;
  ASSERT_TRUE(disc_chd_open_backend(&b, k_dir + "/cdzs.chd", &err)) << err;
  u8 raw[2352];
  ASSERT_TRUE(disc_chd_read_raw(&b, 20, raw));
  EXPECT_EQ(b.cached_hunk, 2);
  disc_chd_close_backend(&b);

  // A raw hunk of the test writer's image with damaged bytes fails its CRC.
  tw_test::scratch_dir dir("disc_chd_read");
  std::vector<u8> c = load(k_dir + "/cdzs.chd");
  chd_file* chd = nullptr;
  ASSERT_EQ(chd_open_memory(c.data(), c.size(), "x", &chd, nullptr), CHD_ERR_NONE);
  chd_hunk_info info;
  u32 bad = 0;
  for (u32 i = 1; i < chd_get_header(chd)->hunk_count; ++i) {
    chd_get_hunk_info(chd, i, &info);
    if (info.kind == CHD_HUNK_RAW) {
      bad = i;
      break;
    }
  }
  chd_close(chd);
  ASSERT_GT(bad, 0u);
  c[info.offset + 5] ^= 0xFF;
  std::string path = (dir.path() / "bad.chd").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.data()),
                                              std::streamsize(c.size()));
  ASSERT_TRUE(disc_chd_open_backend(&b, path, &err)) << err;
  ASSERT_TRUE(disc_chd_read_raw(&b, 0, raw));
  u32 lba = bad * 8 < 301 ? bad * 8 : bad * 8 - 3;  // frame to LBA before/after track 1's padding
  EXPECT_FALSE(disc_chd_read_raw(&b, lba, raw));
  EXPECT_EQ(b.cached_hunk, -1);
  ASSERT_TRUE(disc_chd_read_raw(&b, 0, raw));
  EXPECT_EQ(std::memcmp(raw, disc_bin().data(), 2352), 0);
}

}  // namespace
