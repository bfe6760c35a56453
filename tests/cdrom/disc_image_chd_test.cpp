// Disc images over CHD files: one disc as a cue sheet and as CHD gives the
// same tracks, sectors, checksum and TOC fingerprint; the CHD edge cases of
// the track metadata reach the image.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdrom/chd.h"
#include "cdrom/disc_image.h"
#include "cdrom/disc_inspect.h"
#include "platform/hash.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string k_dir = TW_CHD_FIXTURES;

struct pair_case {
  const char* cue;
  const char* chd;
};

class DiscImageChd : public ::testing::TestWithParam<pair_case> {};

TEST_P(DiscImageChd, SameDiscAsCueAndAsChd) {
  const pair_case& c = GetParam();
  disc_image cue, chd;
  disc_image_init(&cue);
  disc_image_init(&chd);
  std::string err;
  ASSERT_TRUE(disc_image_open(&cue, k_dir + "/" + c.cue, &err)) << err;
  ASSERT_TRUE(disc_image_open(&chd, k_dir + "/" + c.chd, &err)) << err;
  EXPECT_EQ(disc_image_path(&chd), k_dir + "/" + c.chd);
  ASSERT_EQ(disc_image_track_count(&chd), disc_image_track_count(&cue));
  for (u32 n = 1; n <= disc_image_track_count(&cue); ++n) {
    EXPECT_EQ(disc_image_track_start(&chd, n), disc_image_track_start(&cue, n)) << n;
    EXPECT_EQ(disc_image_track_pregap_start(&chd, n), disc_image_track_pregap_start(&cue, n)) << n;
    EXPECT_EQ(disc_image_track_is_audio(&chd, n), disc_image_track_is_audio(&cue, n)) << n;
  }
  u32 leadout = disc_image_leadout(&cue);
  ASSERT_EQ(disc_image_leadout(&chd), leadout);
  EXPECT_EQ(disc_image_volume_id(&chd), disc_image_volume_id(&cue));
  EXPECT_EQ(disc_image_root_extent(&chd), disc_image_root_extent(&cue));
  u8 a[2352], b[2352];
  for (u32 lba = 0; lba < leadout; ++lba) {
    ASSERT_TRUE(disc_image_read_raw(&cue, lba, a)) << lba;
    ASSERT_TRUE(disc_image_read_raw(&chd, lba, b)) << lba;
    ASSERT_EQ(std::memcmp(a, b, 2352), 0) << c.chd << " raw LBA " << lba;
    // A cue image finds a Mode 1 sector's data by its sync and mode byte, a
    // CHD by the track type: they part only on the sector whose sync was
    // broken on purpose (LBA 41 of the generated disc).
    if (std::string(c.cue) == "disc.cue" && lba == 41) continue;
    ASSERT_TRUE(disc_image_read_user_data(&cue, lba, a)) << lba;
    ASSERT_TRUE(disc_image_read_user_data(&chd, lba, b)) << lba;
    ASSERT_EQ(std::memcmp(a, b, 2048), 0) << c.chd << " user LBA " << lba;
  }
  EXPECT_FALSE(disc_image_read_raw(&chd, leadout, b));
  disc_image_close(&cue);
  disc_image_close(&chd);

  disc_inspection from_cue = disc_inspect(k_dir + "/" + c.cue, "");
  disc_inspection from_chd = disc_inspect(k_dir + "/" + c.chd, "");
  EXPECT_TRUE(from_chd.toc_mounted);
  EXPECT_EQ(from_chd.fingerprint.size(), 64u);
  EXPECT_EQ(from_chd.fingerprint, from_cue.fingerprint);
  EXPECT_EQ(from_chd.tracks, from_cue.tracks);
  EXPECT_EQ(from_chd.leadout, from_cue.leadout);
}

INSTANTIATE_TEST_SUITE_P(Discs, DiscImageChd,
                         ::testing::Values(pair_case{"disc.cue", "default.chd"},
                                           pair_case{"disc.cue", "none.chd"},
                                           pair_case{"disc.cue", "cdfl.chd"},
                                           pair_case{"disc.cue", "hs2448.chd"},
                                           pair_case{"disc.cue", "hs73440.chd"},
                                           pair_case{"disc.cue", "cdzs.chd"},
                                           pair_case{"gaps.cue", "gaps.chd"},
                                           pair_case{"../discs/three.cue", "three.chd"},
                                           pair_case{"../discs/single.cue", "single.chd"}),
                         [](const ::testing::TestParamInfo<pair_case>& i) {
                           std::string s = i.param.chd;
                           return s.substr(0, s.size() - 4);  // without ".chd"
                         });

TEST(DiscImageChd, ChecksumOfAllRawSectorsEqualsTheBin) {
  // The generated disc is one BIN of exactly its 734 sectors, so the CHD's
  // checksum over all raw sectors is the CRC-32 of that file.
  std::ifstream in(k_dir + "/disc.bin", std::ios::binary);
  std::vector<u8> bin((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bin.size(), 734u * 2352);
  disc_inspection chd = disc_inspect(k_dir + "/default.chd", "", util_crc32(bin.data(), bin.size()),
                                     true, true);
  ASSERT_TRUE(chd.crc_computed) << chd.error;
  EXPECT_EQ(chd.crc, util_crc32(bin.data(), bin.size()));
  EXPECT_TRUE(chd.crc_match);
  EXPECT_TRUE(chd.opened);
  EXPECT_TRUE(chd.iso_found);
  EXPECT_EQ(chd.volume_id, "TW_CHD_DISC");
}

TEST(DiscImageChd, GameDiscIdentifiedFromItsChd) {
  disc_inspection cue = disc_inspect(k_dir + "/../discs/single.cue", "SLES-99173", 0, false, true);
  disc_inspection chd = disc_inspect(k_dir + "/single.chd", "SLES-99173", 0, false, true);
  EXPECT_EQ(chd.error, "");
  EXPECT_EQ(chd.serial, "SLES-99173");
  EXPECT_EQ(chd.region, "PAL");
  EXPECT_TRUE(chd.serial_found);
  EXPECT_EQ(chd.volume_id, cue.volume_id);
  ASSERT_TRUE(chd.crc_computed);
  ASSERT_TRUE(cue.crc_computed);
  EXPECT_EQ(chd.crc, cue.crc);  // the BIN holds exactly the disc's sectors
}

TEST(DiscImageChd, UnreadableSectorKeepsTheSerialFromSystemCnf) {
  // Damage the last compressed hunk of the ISO disc's CHD: the scan of the
  // first sectors fails there, but SYSTEM.CNF (early on the disc) was read.
  std::ifstream in(k_dir + "/single.chd", std::ios::binary);
  std::vector<u8> f((std::istreambuf_iterator<char>(in)), {});
  chd_file* c = nullptr;
  ASSERT_EQ(chd_open_memory(f.data(), f.size(), "single", &c, nullptr), CHD_ERR_NONE);
  chd_hunk_info info{}, last{};
  u32 last_hunk = 0;
  for (u32 h = 0; h < chd_get_header(c)->hunk_count; ++h) {
    chd_get_hunk_info(c, h, &info);
    if (info.kind <= CHD_HUNK_CODEC3) {
      last = info;
      last_hunk = h;
    }
  }
  chd_close(c);
  ASSERT_GT(last_hunk, 8u);  // well past SYSTEM.CNF
  f[last.offset + last.length / 2] ^= 0x40;
  tw_test::scratch_dir dir("disc_image_chd_scan");
  std::string path = (dir.path() / "damaged.chd").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                              std::streamsize(f.size()));
  disc_inspection r = disc_inspect(path, "SLES-99173");
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.error, "The CHD header is present, but its data track could not be scanned.");
  EXPECT_EQ(r.serial, "SLES-99173");
  EXPECT_EQ(r.region, "PAL");
}

TEST(DiscImageChd, StoredPregapAndMissingTracks) {
  disc_image im;
  disc_image_init(&im);
  ASSERT_TRUE(disc_image_open(&im, k_dir + "/default.chd"));
  // VAUDIO with PREGAP 150: the start is 150 sectors after the pregap start.
  EXPECT_EQ(disc_image_track_pregap_start(&im, 2), 301u);
  EXPECT_EQ(disc_image_track_start(&im, 2), 451u);
  EXPECT_EQ(disc_image_track_is_audio(&im, 2), 1);
  EXPECT_EQ(disc_image_track_start(&im, 5), 0u);
  EXPECT_EQ(disc_image_leadout(&im), 734u);
  disc_image_close(&im);
}

TEST(DiscImageChd, TrackNumberGapOrDamageFailsTheOpen) {
  std::vector<u8> f;
  {
    std::ifstream in(k_dir + "/default.chd", std::ios::binary);
    f.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string s(f.begin(), f.end());
  size_t at = s.find("TRACK:2 ");
  ASSERT_NE(at, std::string::npos);
  s[at + 6] = '3';
  tw_test::scratch_dir dir("disc_image_chd");
  std::string path = (dir.path() / "gap.chd").string();
  std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(s.size()));
  disc_image im;
  disc_image_init(&im);
  std::string err;
  EXPECT_FALSE(disc_image_open(&im, path, &err));
  EXPECT_FALSE(disc_image_is_open(&im));
  EXPECT_EQ(disc_image_track_count(&im), 0u);
  EXPECT_NE(err.find("out of sequence"), std::string::npos) << err;
  EXPECT_FALSE(disc_image_open(&im, k_dir + "/child.chd", &err));
  EXPECT_NE(err.find("needs a parent CHD"), std::string::npos) << err;
  disc_image_close(&im);
}

}  // namespace
