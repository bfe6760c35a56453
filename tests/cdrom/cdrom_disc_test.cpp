// The drive's view of the disc, with and without the sectors and tracks
// mods add.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "../support/scratch_dir.h"
#include "cdrom/cdrom.h"
#include "cdrom/disc_image.h"
#include "cdrom/mod_disc_sectors.h"
#include "disc_fixtures.h"
#include "cdrom/cdrom_mod_port.h"
#include "modrt/mod_disc.h"

namespace {

// One named resource the fake lookup serves.
const char* g_name = nullptr;
// The lookup hands out a pointer into this vector, so assigning it again invalidates what an
// earlier lookup returned. Tests fill it before the call that reads it.
std::vector<u8> g_bytes;
bool fake_lookup(const char* name, const u8** data, std::size_t* size) {
  *data = nullptr;
  *size = 0;
  // Both null cases are tested before strcmp, which must not be given a null pointer. On a miss
  // the outputs are already null and 0.
  if (name == nullptr || g_name == nullptr || std::strcmp(name, g_name) != 0) return false;
  *data = g_bytes.data();
  *size = g_bytes.size();
  return true;
}

// n appended sectors; sector i has its subheader twice and its user data
// filled with i + 1.
std::vector<u8> appended_sectors(u32 n) {
  // A sector here is 2336 bytes: 8 of subheader, 2048 of user data, and a remainder of 280 that
  // the vector leaves at zero.
  std::vector<u8> b(static_cast<std::size_t>(n) * MOD_DISC_SECTOR_BYTES);
  for (u32 i = 0; i < n; ++i) {
    u8* s = b.data() + static_cast<std::size_t>(i) * MOD_DISC_SECTOR_BYTES;
    const u8 sub[4] = {1, 0, 0x08, 0};
    std::memcpy(s, sub, 4);
    std::memcpy(s + 4, sub, 4);
    // The fill tells sectors apart after a read: sector 12 holds 13 in each user byte. It is
    // stored as one byte, so the values stay distinct up to 255 sectors.
    std::memset(s + 8, static_cast<int>(i + 1), 2048);
  }
  return b;
}

// The mod disc state is global, so it is put back both before and after a test. Tests then follow
// the order a program would: open the activation window, register sectors or tracks, close it or
// set booted, and mount.
struct DriveDisc : ::testing::Test {
  tw_test::scratch_dir dir{"cdrom_disc"};
  void SetUp() override {
    cdrom_set_mod_port(mod_disc_cdrom_port());  // as app_install_ports() does
    mod_disc_clear();
    mod_runtime_disc()->booted = 0;
    mod_runtime_disc()->activation_open = 0;
    mod_runtime_disc()->disc_path.clear();
  }
  void TearDown() override { SetUp(); }
  // A Mode 2 disc whose lead-out is `sectors` (a sparse BIN under a sheet).
  std::string sparse_disc(u32 sectors) {
    const std::filesystem::path bin = dir.path() / "big.bin";
    // resize_file needs an existing file, hence the empty write first. Growing it adds zeros
    // without writing them, which matters for 300000 sectors, about 705 MB.
    disc_test::write_file(bin, "");
    std::filesystem::resize_file(bin, static_cast<u64>(sectors) * 2352u);
    const std::filesystem::path cue = dir.path() / "big.cue";
    disc_test::write_file(cue, "FILE \"big.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return cue.string();
  }
};

TEST_F(DriveDisc, WithoutModsTheImageAnswers) {
  disc_image* img = cdrom_mount_image(disc_test::disc("test.iso").c_str());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(cdrom_track_count(img), 1);
  EXPECT_EQ(cdrom_leadout(img), disc_image_leadout(img));
  EXPECT_EQ(cdrom_track_start(img, 1), 0u);
  EXPECT_FALSE(cdrom_track_is_audio(img, 1));
  std::vector<u8> buf(2048);
  // One byte short of a user sector is refused, while exactly 2048 is accepted.
  EXPECT_FALSE(cdrom_read_user_sector(img, 16, buf.data(), 2047));
  EXPECT_TRUE(cdrom_read_user_sector(img, 16, buf.data(), 2048));
  // Sector 16 of an ISO 9660 disc is the primary volume descriptor, whose first byte is its type,
  // 1.
  EXPECT_EQ(buf[0], 1);
  EXPECT_FALSE(cdrom_read_raw_sector(img, 16, buf.data(), 2048));
  EXPECT_FALSE(cdrom_read_user_sector(nullptr, 16, buf.data(), 2048));
  cdrom_close_image(img);
  EXPECT_EQ(cdrom_mount_image("/nonexistent/x.iso"), nullptr);
  // Without an image the drive still answers one track, but a lead-out of 0.
  EXPECT_EQ(cdrom_track_count(nullptr), 1);
  EXPECT_EQ(cdrom_leadout(nullptr), 0u);
}

// A member file shorter than its cue sheet says still mounts, and one
// warning line names the file and how it falls short; a whole file says
// nothing.
TEST_F(DriveDisc, FileShorterThanItsSheetIsSaidOnceAtMount) {
  // Track 2 has a two-second pregap: INDEX 00 at 00:02:00 is sector 150 and INDEX 01 at 00:04:00
  // is sector 300. The warning counts from the pregap, so a file of 100 sectors is told about 150.
  const std::string two_tracks =
      "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    INDEX 00 00:02:00\n    INDEX 01 00:04:00\n";
  const std::string one_track = "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  struct row {
    const char* name;
    std::string sheet;
    u64 bytes;
    std::string said;  // after the file's quoted path; empty for nothing
  } rows[] = {
      {"track past the end", two_tracks, 100u * 2352u,
       " is shorter than the cue sheet says: track 2 starts at sector 150 of it, but it holds 100 whole sectors"},
      {"track past the end and a cut sector", two_tracks, 100u * 2352u + 7u,
       " is shorter than the cue sheet says: track 2 starts at sector 150 of it, but it holds 100 whole sectors"},
      {"cut last sector", one_track, 100u * 2352u + 1000u,
       " is shorter than the cue sheet says: its last sector holds 1000 of 2352 bytes"},
      {"whole", two_tracks, 400u * 2352u, ""},
  };
  // The second row adds 7 stray bytes to the first, yet gets the same single line: a track past
  // the end takes precedence over a cut sector. The last row's 400 sectors reach beyond sector
  // 300, so it stays silent.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::filesystem::path bin = dir.path() / "a.bin", cue = dir.path() / "a.cue";
    // Emptying the file first means the resize always grows it from nothing, so no row inherits
    // bytes from the one before.
    disc_test::write_file(bin, "");
    std::filesystem::resize_file(bin, r.bytes);
    disc_test::write_file(cue, r.sheet);
    testing::internal::CaptureStderr();
    disc_image* img = cdrom_mount_image(cue.string().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(err, r.said.empty() ? std::string()
                                  : "cdrom: warning: \"" + bin.string() + "\"" + r.said +
                                        "; the sectors it lacks cannot be read\n");
    cdrom_close_image(img);
  }
}

TEST_F(DriveDisc, TracksOfAnAudioDisc) {
  disc_image* img = cdrom_mount_image(disc_test::disc("three.cue").c_str());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(cdrom_track_count(img), 3);
  EXPECT_FALSE(cdrom_track_is_audio(img, 1));
  EXPECT_TRUE(cdrom_track_is_audio(img, 2));
  EXPECT_EQ(cdrom_track_start(img, 2), disc_image_track_start(img, 2));
  EXPECT_EQ(cdrom_track_pregap_start(img, 3), disc_image_track_pregap_start(img, 3));
  cdrom_close_image(img);
}

TEST_F(DriveDisc, AppendedSectorsFollowTheLeadOut) {
  const std::string cue = sparse_disc(300000);
  mod_runtime_disc()->disc_path = cue;
  mod_runtime_disc()->activation_open = 1;
  g_name = "extra";
  g_bytes = appended_sectors(15);
  u32 first = 1;
  ASSERT_TRUE(mod_disc_append_sectors_with(fake_lookup, "extra", 0, 10, &first));
  EXPECT_EQ(first, 300000u);
  // The offset is in bytes of the resource: 10 * 2336 skips the ten sectors already appended, and
  // the new run follows them on the disc at 300000 + 10.
  ASSERT_TRUE(mod_disc_append_sectors_with(fake_lookup, "extra", 10 * 2336u, 5, &first));
  EXPECT_EQ(first, 300010u);
  // Sectors 10 to 15 would need sixteen in the resource, and it has fifteen. The failure also
  // overwrites the earlier 300010 in first with 0.
  EXPECT_FALSE(mod_disc_append_sectors_with(fake_lookup, "extra", 10 * 2336u, 6, &first));
  EXPECT_EQ(first, 0u);  // too few bytes
  EXPECT_FALSE(mod_disc_append_sectors_with(fake_lookup, "missing", 0, 1, &first));
  mod_runtime_disc()->activation_open = 0;
  // Registered sectors stay hidden until booted is set, even though the activation window has
  // already closed.
  EXPECT_EQ(mod_disc_appended_base(), 0u);  // not booted yet
  mod_runtime_disc()->booted = 1;
  EXPECT_EQ(mod_disc_appended_base(), 300000u);
  EXPECT_EQ(mod_disc_extend_leadout(300000), 300015u);

  disc_image* img = cdrom_mount_image(cue.c_str());
  ASSERT_NE(img, nullptr);
  // The appended run appears as one more data track, starting at the old lead-out.
  EXPECT_EQ(cdrom_track_count(img), 2);
  EXPECT_EQ(cdrom_track_start(img, 2), 300000u);
  EXPECT_FALSE(cdrom_track_is_audio(img, 2));
  EXPECT_EQ(cdrom_leadout(img), 300015u);
  std::vector<u8> raw(2352);
  ASSERT_TRUE(cdrom_read_raw_sector(img, 300000, raw.data(), raw.size()));
  // The raw header is built from the sector number. 300000 + 150 = 300150 frames is 66 minutes
  // (297000), 42 seconds (3150) and 0 frames, written in BCD and followed by mode 2.
  EXPECT_EQ(raw[12], 0x66);
  EXPECT_EQ(raw[13], 0x42);
  EXPECT_EQ(raw[14], 0x00);
  EXPECT_EQ(raw[15], 0x02);
  EXPECT_EQ(raw[1], 0xFF);
  EXPECT_EQ(raw[16 + 2], 0x08);
  std::vector<u8> user(2048);
  ASSERT_TRUE(cdrom_read_user_sector(img, 300012, user.data(), user.size()));
  // Sector 300012 is the third of the second append, which is index 12 of the resource, filled
  // with 13.
  EXPECT_EQ(user[0], 13);
  EXPECT_FALSE(cdrom_read_user_sector(img, 300015, user.data(), user.size()));
  cdrom_close_image(img);
}

TEST_F(DriveDisc, AppendFailsWhenTheSubheaderCopiesDiffer) {
  mod_runtime_disc()->disc_path = sparse_disc(1000);
  mod_runtime_disc()->activation_open = 1;
  g_name = "extra";
  g_bytes = appended_sectors(3);
  // Byte 5 of the third sector is the second byte of the repeated subheader, so it no longer
  // matches byte 1. One bad sector refuses the whole run, including the two good ones before it.
  g_bytes[2 * 2336 + 5] ^= 1;
  u32 first = 1;
  EXPECT_FALSE(mod_disc_append_sectors_with(fake_lookup, "extra", 0, 3, &first));
  EXPECT_EQ(first, 0u);
  mod_runtime_disc()->booted = 1;
  EXPECT_EQ(mod_disc_appended_base(), 0u);
  // Outside the activation window nothing is accepted.
  mod_runtime_disc()->activation_open = 0;
  // A count of 2 leaves out the damaged third sector, so the closed window is the one reason left
  // to refuse.
  EXPECT_FALSE(mod_disc_append_sectors_with(fake_lookup, "extra", 0, 2, &first));
}

TEST_F(DriveDisc, ReplacementTracks) {
  mod_runtime_disc()->disc_path = disc_test::disc("three.cue");
  mod_runtime_disc()->activation_open = 1;
  g_name = "song";
  g_bytes.assign(20 * 2352, 0x5A);
  // The nines make it visible that a failed call sets the outputs to 0 instead of leaving them
  // alone.
  u32 lbas[2] = {9, 9}, counts[2] = {9, 9};
  // Track 1 of the disc is data: the whole call fails and changes nothing.
  const mod_disc_track_record bad[2] = {{"song", 0, 20, 0}, {nullptr, 0, 0, 1}};
  EXPECT_FALSE(mod_disc_define_tracks_with(fake_lookup, bad, 2, lbas, counts));
  EXPECT_EQ(lbas[0], 0u);
  EXPECT_EQ(counts[0], 0u);
  mod_runtime_disc()->booted = 1;
  EXPECT_EQ(mod_disc_track_count(), 0u);
  mod_runtime_disc()->booted = 0;
  // A record with a name supplies its own audio, and one with a null name points at a track of the
  // disc, here 2. The records become tracks 2 and 3 after the data track.
  const mod_disc_track_record good[2] = {{"song", 0, 20, 0}, {nullptr, 0, 0, 2}};
  ASSERT_TRUE(mod_disc_define_tracks_with(fake_lookup, good, 2, lbas, counts));
  // The first defined track starts at sector 150 and the next follows its 20 sectors directly: 150
  // + 20 = 170.
  EXPECT_EQ(lbas[0], 150u);
  EXPECT_EQ(counts[0], 20u);
  EXPECT_EQ(lbas[1], 170u);
  mod_runtime_disc()->booted = 1;
  EXPECT_EQ(mod_disc_track_count(), 3u);
  EXPECT_EQ(mod_disc_track_lba(1), 0u);
  EXPECT_EQ(mod_disc_track_lba(2), 150u);

  disc_image* img = cdrom_mount_image(disc_test::disc("three.cue").c_str());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(cdrom_track_count(img), 3);
  EXPECT_EQ(cdrom_track_start(img, 1), 0u);
  EXPECT_FALSE(cdrom_track_is_audio(img, 1));
  EXPECT_TRUE(cdrom_track_is_audio(img, 2));
  EXPECT_TRUE(cdrom_track_is_audio(img, 3));
  EXPECT_EQ(cdrom_leadout(img), 170u + counts[1]);
  std::vector<u8> buf(2352), want(2352);
  // Sector 155 lies in the replacement's range of 150 to 169, so its bytes come from the resource
  // and not from the image.
  ASSERT_TRUE(cdrom_read_play_sector(img, 155, buf.data(), buf.size()));
  EXPECT_EQ(buf[100], 0x5A);
  // The window reads the disc's own track 2.
  ASSERT_TRUE(cdrom_read_play_sector(img, 170, buf.data(), buf.size()));
  ASSERT_TRUE(disc_image_read_raw(img, disc_image_track_start(img, 2), want.data()));
  EXPECT_EQ(buf, want);
  // Sector 100 lies before the first defined track at 150 and is refused, as is a buffer one byte
  // short of 2352.
  EXPECT_FALSE(cdrom_read_play_sector(img, 100, buf.data(), buf.size()));
  EXPECT_FALSE(cdrom_read_play_sector(img, 155, buf.data(), 2351));
  cdrom_close_image(img);
}

}  // namespace
