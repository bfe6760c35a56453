// The disc image object over the build-time discs and small scratch discs.
#include "cdrom/disc_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "disc_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace disc_test;

namespace {

// Drives a disc image from open to release and compares what it returns with what the fixtures are
// known to hold. Each disc_case feeds one parameterized test that walks the sectors from 0 to the
// lead-out and predicts their bytes: zeros in a gap, the audio pattern in an audio area, otherwise
// XA data, an ISO block or the data pattern. The other tests cover raw reads against the file,
// volume data and release, a PREGAP that no file holds, opens that must fail, and the sector
// format probe. An image is initialized before its open, and sectors are addressed by absolute
// LBA.
struct expected_track {
  u32 number, audio, start, pregap_start;
};

// Holds what the sector walk needs to predict a disc's bytes. The tracks must be in disc order for
// is_audio_lba, and xa may be set only together with raw, because the Form 2 check looks into the
// raw buffer.
struct disc_case {
  const char* path;  // under the disc folder
  u32 leadout;
  std::vector<expected_track> tracks;
  std::vector<std::pair<u32, u32>> gaps;  // [first, end) of zero-filled sectors
  bool raw;                               // raw reads are served
  bool iso;                               // track 1 holds test.iso
  bool xa = false;                        // ... with XA.STR in Form 2 sectors
};

// GoogleTest finds this overload by argument-dependent lookup and prints the path for a failing
// case instead of a dump of the struct's bytes.
void PrintTo(const disc_case& c, std::ostream* os) { *os << c.path; }

std::vector<u8> iso_bytes() { return file_bytes(disc("test.iso")); }

// Blocks [first, end) of a root file of the test ISO (LBAs from isoinfo's
// listing are not assumed: the directory is read here directly).
std::pair<u32, u32> iso_file_blocks(const std::vector<u8>& iso, const std::string& name) {
  // The primary volume descriptor is logical sector 16. The root directory record sits at offset
  // 156 in it, so the record's little-endian LBA is at 156 + 2 and its byte length at 156 + 10.
  const u8* pvd = iso.data() + 16 * 2048;
  u32 lba = le32(pvd + 158), size = le32(pvd + 166);
  for (u32 pos = 0; pos < size;) {
    const u8* r = iso.data() + lba * 2048 + pos;
    // The walk advances by r[0], so a zero length, the padding after the last record of a sector,
    // has to end it or pos would stand still.
    if (r[0] == 0) break;
    std::string n(reinterpret_cast<const char*>(r + 33), r[32]);
    // Names on the disc carry a version, as in XA.STR;1. Matching up to the semicolon keeps a
    // longer name with the same beginning from being taken.
    if (n.rfind(name + ";", 0) == 0) {
      u32 first = le32(r + 2);
      // The byte length is rounded up to whole blocks: 4096 bytes give 2 blocks, 4097 give 3.
      return {first, first + (le32(r + 10) + 2047) / 2048};
    }
    pos += r[0];
  }
  // Block 0 lies in the system area and cannot begin a file, so the caller can test first against
  // 0 for a name that was not found.
  return {0, 0};
}

bool in_gap(const disc_case& c, u32 lba) {
  // The ranges are half-open: with {482, 632}, sector 482 is in the gap and 632 is not.
  for (auto [a, b] : c.gaps)
    if (lba >= a && lba < b) return true;
  return false;
}

bool is_audio_lba(const disc_case& c, u32 lba) {
  // Tracks are in order; the area of track k runs from its pregap start to
  // the next track's pregap start.
  for (std::size_t k = 0; k < c.tracks.size(); ++k) {
    // The last track has no successor and runs to the lead-out. In three.cue track 2 covers 182 to
    // 481, its 150 pregap sectors included, because track 3's area begins at 482.
    u32 end = k + 1 < c.tracks.size() ? c.tracks[k + 1].pregap_start : c.leadout;
    if (lba >= c.tracks[k].pregap_start && lba < end) return c.tracks[k].audio;
  }
  return false;
}

class disc_reads : public ::testing::TestWithParam<disc_case> {};

}  // namespace

// Every sector, read raw and as user data, is what the writer put there:
// framing (sync, time of this LBA, EDC, parity), ISO blocks or the writer's
// pattern, audio frames, and zeros in the gaps.
TEST_P(disc_reads, every_sector_matches_the_writer) {
  const disc_case& c = GetParam();
  disc_image img;
  disc_image_init(&img);
  std::string why;
  ASSERT_TRUE(disc_image_open(&img, disc(c.path), &why)) << why;
  EXPECT_EQ(disc_image_leadout(&img), c.leadout);
  ASSERT_EQ(disc_image_track_count(&img), c.tracks.size());
  for (std::size_t k = 0; k < c.tracks.size(); ++k) {
    EXPECT_EQ(img.tracks[k].number, c.tracks[k].number);
    EXPECT_EQ(disc_image_track_is_audio(&img, c.tracks[k].number), c.tracks[k].audio) << k;
    EXPECT_EQ(disc_image_track_start(&img, c.tracks[k].number), c.tracks[k].start) << k;
    EXPECT_EQ(disc_image_track_pregap_start(&img, c.tracks[k].number), c.tracks[k].pregap_start) << k;
  }
  std::vector<u8> iso = iso_bytes();
  auto xa = iso_file_blocks(iso, "XA.STR");
  // If the lookup failed, the range would be empty and the Form 2 branch below would silently
  // never run.
  ASSERT_NE(xa.first, 0u);
  u8 raw[2352], user[2048];
  u32 checked = 0;
  for (u32 lba = 0; lba < c.leadout; ++lba) {
    SCOPED_TRACE("lba " + std::to_string(lba));
    // User data must be readable at each LBA below the lead-out, audio included, though for audio
    // sectors only the success is checked and not the bytes.
    ASSERT_TRUE(disc_image_read_user_data(&img, lba, user));
    bool got_raw = disc_image_read_raw(&img, lba, raw);
    // Gaps are tested before the track type because they lie inside track areas: sectors 40 to 189
    // of shared.cue belong to data track 1, yet hold neither sync nor pattern.
    if (in_gap(c, lba)) {
      EXPECT_TRUE(got_raw);
      EXPECT_EQ(std::vector<u8>(user, user + 2048), std::vector<u8>(2048, 0));
      EXPECT_EQ(std::vector<u8>(raw, raw + 2352), std::vector<u8>(2352, 0));
      continue;
    }
    // Images of 2048-byte sectors must refuse raw reads. The raw buffer then holds nothing to
    // compare, which is why the framing checks below depend on c.raw.
    ASSERT_EQ(got_raw, c.raw);
    if (is_audio_lba(c, lba)) {
      ASSERT_EQ(std::vector<u8>(raw, raw + 2352), pattern_audio(lba));
      ++checked;
      continue;
    }
    if (c.raw) {
      ASSERT_EQ(check_data_sector(raw, lba), "");
      // Byte 15 is the sector mode. Mode 1 data follows the 16 bytes of sync and header; Mode 2
      // has 8 subheader bytes more, so its data starts at 24.
      std::size_t at = raw[15] == 1 ? 16 : 24;
      ASSERT_EQ(std::memcmp(user, raw + at, 2048), 0);
    }
    std::vector<u8> want;
    if (c.xa && lba >= xa.first && lba < xa.second) {
      // Bit 0x20 of the submode byte marks Form 2, whose payload is 2324 bytes. A user data read
      // returns the first 2048 of them, so the longer pattern is cut to that length.
      ASSERT_TRUE(raw[18] & 0x20) << "form 2 sector expected";
      want = pattern_user_data(lba, 2324);
      want.resize(2048);
    } else if (c.iso) {
      // Track 1 starts at LBA 0, so the LBA is also the ISO block number.
      want.assign(iso.begin() + lba * 2048, iso.begin() + (lba + 1) * 2048);
    } else {
      want = pattern_user_data(lba);
    }
    ASSERT_EQ(std::vector<u8>(user, user + 2048), want);
    ++checked;
  }
  EXPECT_GT(checked, 0u);
  // The lead-out is one past the last sector: 907 sectors are numbered 0 to 906.
  EXPECT_FALSE(disc_image_read_user_data(&img, c.leadout, user));
  EXPECT_FALSE(disc_image_read_raw(&img, c.leadout, raw));
  EXPECT_EQ(disc_image_find_extent(&img, c.leadout), nullptr);
  disc_image_close(&img);
}

// The lead-out of three.cue adds up from 182 data sectors, 300 of track 2's file, 150 zeros, 200
// of track 3 and 75 zeros, which makes 907. The first three cases share one track table and differ
// in the container; test.iso has no raw form.
INSTANTIATE_TEST_SUITE_P(
    discs, disc_reads,
    ::testing::Values(
        disc_case{"single.cue", 182, {{1, 0, 0, 0}}, {}, true, true},
        disc_case{"single.bin", 182, {{1, 0, 0, 0}}, {}, true, true},
        disc_case{"test.iso", 182, {{1, 0, 0, 0}}, {}, false, true},
        disc_case{"three.cue", 907, {{1, 0, 0, 0}, {2, 1, 332, 182}, {3, 1, 632, 482}}, {{482, 632}, {832, 907}},
                  true, true, true},
        disc_case{"shared.cue", 490, {{1, 0, 0, 0}, {2, 1, 265, 190}, {3, 1, 440, 290}}, {{40, 190}, {290, 440}},
                  true, false},
        disc_case{"mode1.cue", 30, {{1, 0, 0, 0}}, {}, true, false},
        disc_case{"mode1.bin", 30, {{1, 0, 0, 0}}, {}, true, false},
        disc_case{"cooked.cue", 20, {{1, 0, 0, 0}}, {}, false, false}),
    [](const ::testing::TestParamInfo<disc_case>& info) {
      // Test names may hold only letters, digits and underscores, so single.cue becomes
      // single_cue.
      std::string n = info.param.path;
      for (char& ch : n)
        if (ch == '.') ch = '_';
      return n;
    });

// A one-file disc read raw gives the file's bytes sector by sector.
TEST(disc_image, raw_reads_are_the_file_bytes) {
  std::vector<u8> bin = file_bytes(disc("single.bin"));
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, disc("single.cue")));
  ASSERT_EQ(bin.size(), 182u * 2352);
  u8 raw[2352];
  for (u32 lba = 0; lba < 182; ++lba) {
    ASSERT_TRUE(disc_image_read_raw(&img, lba, raw));
    ASSERT_EQ(std::memcmp(raw, bin.data() + lba * 2352, 2352), 0) << lba;
  }
  disc_image_close(&img);
}

TEST(disc_image, volume_descriptor_and_paths) {
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, disc("three.cue")));
  EXPECT_EQ(disc_image_volume_id(&img), "TWTEST");
  // The root extent packs two values: the LBA in the low 32 bits and the byte length in the high
  // 32.
  u64 root = disc_image_root_extent(&img);
  EXPECT_NE(root & 0xFFFFFFFFu, 0u);
  EXPECT_EQ(root >> 32, 2048u);
  EXPECT_EQ(disc_image_path(&img), disc("three (Track 1).bin"));
  // A track the disc lacks gives 0, which is also the start of track 1, so 0 alone does not tell
  // whether a track exists.
  EXPECT_EQ(disc_image_track_start(&img, 5), 0u);
  EXPECT_EQ(img.files.size(), 3u);
  // The second file begins where the 182 sectors of the first end.
  EXPECT_EQ(img.files[1].first_lba, 182u);
  // After the release the counts and the root extent must read as 0 and reads must fail, even at
  // LBA 16, which holds the volume descriptor.
  disc_image_release_backend(&img);
  EXPECT_EQ(disc_image_is_open(&img), 0);
  EXPECT_EQ(disc_image_leadout(&img), 0u);
  EXPECT_EQ(disc_image_track_count(&img), 0u);
  EXPECT_EQ(disc_image_root_extent(&img), 0u);
  u8 buf[2352];
  EXPECT_FALSE(disc_image_read_user_data(&img, 16, buf));
  EXPECT_FALSE(disc_image_read_raw(&img, 16, buf));
  // Released images open again; a bare image without a descriptor opens with
  // an empty volume.
  ASSERT_TRUE(disc_image_open(&img, disc("mode1.bin")));
  EXPECT_EQ(disc_image_volume_id(&img), "");
  EXPECT_EQ(disc_image_root_extent(&img), 0u);
  EXPECT_FALSE(disc_image_read_user_data(&img, 0, nullptr));
  disc_image_close(&img);
}

// Track 2 with PREGAP 00:02:00: a 150-sector zero extent no file holds
// precedes its start, and reads there give zeros in both forms.
TEST(disc_image, pregap_on_track_two_is_a_zero_extent) {
  tw_test::scratch_dir dir("disc_pregap");
  write_file(dir.path() / "p.cue", "FILE \"" + disc("three (Track 1).bin") +
                                       "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                       "FILE \"" + disc("three (Track 2).bin") +
                                       "\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, (dir.path() / "p.cue").string()));
  const disc_extent* gap = disc_image_find_extent(&img, 182);
  ASSERT_NE(gap, nullptr);
  EXPECT_EQ(gap->file, -1);
  EXPECT_EQ(gap->first_lba, 182u);
  EXPECT_EQ(gap->count, 150u);
  EXPECT_EQ(disc_image_track_pregap_start(&img, 2), 182u);
  EXPECT_EQ(disc_image_track_start(&img, 2), 332u);
  // PREGAP lengthens the disc: 182 sectors, 150 zeros and 300 sectors of the second file put the
  // lead-out at 632.
  EXPECT_EQ(disc_image_leadout(&img), 182u + 150 + 300);
  u8 raw[2352], user[2048];
  // The first, an inner and the last sector of the gap, which covers 182 to 331.
  for (u32 lba : {182u, 250u, 331u}) {
    ASSERT_TRUE(disc_image_read_raw(&img, lba, raw));
    ASSERT_TRUE(disc_image_read_user_data(&img, lba, user));
    EXPECT_EQ(std::vector<u8>(raw, raw + 2352), std::vector<u8>(2352, 0));
    EXPECT_EQ(std::vector<u8>(user, user + 2048), std::vector<u8>(2048, 0));
  }
  // The file's first sector follows the gap.
  ASSERT_TRUE(disc_image_read_raw(&img, 332, raw));
  // The audio pattern depends on the LBA a sector was written for. This file was made for
  // three.cue, where it starts at 182, so its first sector keeps that pattern although it now sits
  // at 332.
  EXPECT_EQ(std::vector<u8>(raw, raw + 2352), pattern_audio(182));
  disc_image_close(&img);
}

// Opens that must fail, and the reason they give.
TEST(disc_image, refused_opens) {
  tw_test::scratch_dir dir("disc_refused");
  const auto& d = dir.path();
  std::string bin = disc("single.bin");
  write_file(d / "m2336.cue", "FILE \"" + bin + "\" BINARY\n TRACK 01 MODE2/2336\n INDEX 01 00:00:00\n");
  write_file(d / "mixed.cue", "FILE \"" + bin +
                                  "\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n"
                                  " TRACK 02 MODE2/2352\n INDEX 01 00:01:00\n");
  write_file(d / "wave.cue", "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n");
  // The file exists, so the refusal of wave.cue comes from its WAVE type and not from a failed
  // open.
  write_file(d / "a.wav", std::string(4096, 'w'));
  write_file(d / "nofile.cue", "TRACK 01 MODE2/2352\n");
  write_file(d / "missing.cue", "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
  write_file(d / "empty.bin", "");
  write_file(d / "x.chd", "MComprHD");
  struct refused {
    std::string path;
    const char* reason;  // part of the error text
  };
  const refused cases[] = {
      {(d / "m2336.cue").string(), "2336"},
      {(d / "mixed.cue").string(), "conflicting"},
      {(d / "wave.cue").string(), "not BINARY"},
      {(d / "nofile.cue").string(), "names no FILE"},
      {(d / "missing.cue").string(), "cannot open"},
      {(d / "none.cue").string(), "does not exist"},
      {(d / "empty.bin").string(), "is empty"},
      {(d / "x.chd").string(), "too short to be a CHD"},
      {d.string(), "cannot open"},
  };
  // Each case gets a fresh image and message, so text from an earlier refusal cannot satisfy a
  // later check.
  for (const refused& c : cases) {
    disc_image img;
    disc_image_init(&img);
    std::string why;
    EXPECT_FALSE(disc_image_open(&img, c.path, &why)) << c.path;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
    EXPECT_EQ(disc_image_is_open(&img), 0);
    EXPECT_TRUE(img.files.empty());
    EXPECT_TRUE(img.tracks.empty());
  }
}

// The format probe: the sync pattern decides, the size rule only when fewer
// than 12 bytes exist; a declared size wins.
TEST(disc_image, sector_format_probe) {
  tw_test::scratch_dir dir("disc_probe");
  // These 7056 bytes are a multiple of 2352 but carry no sync pattern, so they count as 2048-byte
  // sectors: 7056 / 2048 gives 3 whole sectors, and the 912 bytes left over are not counted.
  std::vector<u8> nosync(2352 * 3, 0x11);
  write_bytes(dir.path() / "nosync.bin", nosync);
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, (dir.path() / "nosync.bin").string()));
  ASSERT_EQ(img.files.size(), 1u);
  EXPECT_EQ(img.files[0].raw, 0);
  EXPECT_EQ(img.files[0].sector_count, 2352u * 3 / 2048);
  ASSERT_EQ(img.extents.size(), 1u);
  EXPECT_EQ(img.extents[0].count, 3u);
  u8 raw[2352];
  EXPECT_FALSE(disc_image_read_raw(&img, 0, raw));
  disc_image_close(&img);

  bool r = true;
  EXPECT_TRUE(disc_probe_sector_format((dir.path() / "nosync.bin").string(), &r));
  EXPECT_FALSE(r);
  EXPECT_TRUE(disc_probe_sector_format(disc("single.bin"), &r));
  EXPECT_TRUE(r);
  EXPECT_TRUE(disc_probe_sector_format(disc("cooked.cue"), &r));
  EXPECT_FALSE(r);
  EXPECT_FALSE(disc_probe_sector_format((dir.path() / "none.bin").string(), &r));

  std::FILE* f = std::fopen(disc("test.iso").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Only the third argument changes over these calls. With -1 no size is declared and the bytes
  // decide; declaring 2352 turns the answer to true for the same file.
  EXPECT_FALSE(disc_detect_raw_format(f, 2352, -1, &r));
  EXPECT_FALSE(disc_detect_raw_format(f, 2352, 2336, &r));
  EXPECT_TRUE(disc_detect_raw_format(f, 2352, 2352, &r));
  EXPECT_TRUE(r);
  std::fclose(f);
  // Fewer than 12 bytes: a multiple of 2352 would be raw, 5 bytes are not.
  write_file(dir.path() / "tiny.bin", "abcde");
  EXPECT_TRUE(disc_probe_sector_format((dir.path() / "tiny.bin").string(), &r));
  EXPECT_FALSE(r);
}
