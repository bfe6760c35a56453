// Donor media verification: files, N64 ROMs in their three byte orders and
// one ISO9660 volume as CUE/BIN, ISO and CHD.
#include <gtest/gtest.h>

#include "modrt/mod_donor.h"
#include "tests/modrt/mod_media_kit.h"
#include "tests/support/scratch_dir.h"

using namespace tw_test;

namespace {

// Only a to f change, since a hex digest has no other letters.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  return s;
}

// Each row after the first spoils one argument of a valid request, so the exact message shows
// which check refused it. 0x20000001 is one byte over 512 MiB, and sha.substr(1) leaves 63 digits.
TEST(ModDonor, FileDonorChecks) {
  scratch_dir dir("modrt_donor");
  const std::vector<u8> bytes = random_bytes(1000, 1);
  const fs::path p = dir.path() / "donor.dat";
  write_bytes(p, bytes);
  const std::string sha = sha256_hex(bytes);
  struct donor_case {
    std::string format;
    u64 size;
    std::string sha;
    std::string want;  // "" = verifies
  };
  const donor_case cases[] = {
      {"file", 1000, sha, ""},
      {"file", 1000, upper(sha), "invalid donor size or SHA-256"},
      {"file", 0, sha, "invalid donor size or SHA-256"},
      {"file", 0x20000001, sha, "invalid donor size or SHA-256"},
      {"file", 1000, sha.substr(1), "invalid donor size or SHA-256"},
      {"File", 1000, sha, "unsupported donor media format"},
      {"file", 999, sha, "donor file size does not match"},
      {"file", 1000, std::string(64, '0'), "donor SHA-256 does not match"},
      {"n64-rom", 1000, sha, "unrecognized N64 ROM byte order"},
  };
  for (const donor_case& c : cases) {
    // Both outputs start with stale values: success has to clear the error text, and failure has
    // to reset the pointer to null.
    mod_donor_bytes out = std::make_shared<std::vector<u8>>(3);
    std::string error = "old";
    const bool ok = mod_verify_donor_media(p.string(), c.format, c.size, c.sha, &out, &error);
    EXPECT_EQ(ok, c.want.empty()) << c.format << " " << c.size;
    EXPECT_EQ(error, c.want) << c.format << " " << c.size;
    if (ok) {
      EXPECT_EQ(*out, bytes);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  mod_donor_bytes out;
  std::string error;
  // For a missing file only the presence of a message is checked, not its wording.
  EXPECT_FALSE(mod_verify_donor_media((dir.path() / "none").string(), "file", 10, sha, &out, &error));
  EXPECT_FALSE(error.empty());
}

TEST(ModDonor, RomSizesAreChecked) {
  scratch_dir dir("modrt_rom");
  // 63 and 66 are not multiples of 4. 0x4000004 is one, but lies 4 bytes past 64 MiB.
  for (u64 size : {u64(63), u64(66), u64(0x4000004)}) {
    const fs::path p = dir.path() / "rom.z64";
    // All-zero bytes carry no ROM header and do not match the digest either, so the size error has
    // to be reported ahead of both.
    std::vector<u8> bytes(size, 0);
    write_bytes(p, bytes);
    mod_donor_bytes out;
    std::string error;
    EXPECT_FALSE(mod_verify_donor_media(p.string(), "n64-rom", size, std::string(64, 'a'), &out, &error));
    EXPECT_EQ(error, "invalid N64 ROM size") << size;
  }
}

TEST(ModDonor, RomInEveryByteOrderGivesTheBigEndianBytes) {
  scratch_dir dir("modrt_rom");
  std::vector<u8> big = random_bytes(256, 9);
  // The header word that tells the byte orders apart: 80 37 12 40 here, 37 80 40 12 once pairs are
  // swapped, and 40 12 37 80 once whole words are reversed.
  big[0] = 0x80, big[1] = 0x37, big[2] = 0x12, big[3] = 0x40;
  std::vector<u8> swapped = big, little = big;
  for (std::size_t i = 0; i < big.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  for (std::size_t i = 0; i < big.size(); i += 4) {
    std::swap(little[i], little[i + 3]);
    std::swap(little[i + 1], little[i + 2]);
  }
  // The digest is taken from the big-endian bytes and used for all three forms, so it can match
  // only if the bytes are reordered before hashing.
  const std::string sha = sha256_hex(big);
  for (const auto* form : {&big, &swapped, &little}) {
    const fs::path p = dir.path() / "rom.bin";
    write_bytes(p, *form);
    mod_donor_bytes out;
    std::string error;
    ASSERT_TRUE(mod_verify_donor_media(p.string(), "n64-rom", big.size(), sha, &out, &error)) << error;
    EXPECT_EQ(*out, big);
  }
}

TEST(ModDonor, OneVolumeOneDigestInEveryImageForm) {
  scratch_dir dir("modrt_vol");
  const volume_set v = make_volume(dir.path());
  ASSERT_TRUE(fs::exists(v.chd));
  // Size and digest cover the 2048 user bytes of each sector, not the container file. That is why
  // one pair of values serves the CUE, ISO, CHD and bare BIN.
  const std::string sha = sha256_hex(v.user);
  for (const fs::path& p : {v.cue, v.iso, v.chd, v.bin}) {
    mod_donor_bytes out;
    std::string error;
    ASSERT_TRUE(mod_verify_donor_media(p.string(), "psx-disc", v.user.size(), sha, &out, &error)) << p << error;
    EXPECT_EQ(*out, v.user) << p;
  }
  mod_donor_bytes out;
  std::string error;
  // Asks for exactly one sector less than the volume holds. The digest is still the right one, so
  // the size alone causes the refusal.
  EXPECT_FALSE(mod_verify_donor_media(v.iso.string(), "psx-disc", v.user.size() - 2048, sha, &out, &error));
  EXPECT_EQ(error, "donor data-track size does not match");
}

// Edits the size that the volume descriptor declares and checks it against the real track length.
// A declared size above the track is accepted, one below it is refused, and the two stored copies
// must agree.
TEST(ModDonor, DiscGeometryChecks) {
  scratch_dir dir("modrt_geom");
  const volume_set v = make_volume(dir.path());
  const u32 sectors = u32(v.user.size() / 2048);
  struct geometry_case {
    const char* what;
    u32 volume_le, volume_be;
    bool wreck_pvd;
    std::string want;
  };
  const geometry_case cases[] = {
      {"volume larger than the track", sectors + 10, sectors + 10, false, ""},
      {"volume smaller than the track", sectors - 1, sectors - 1, false, "donor data-track size does not match"},
      {"byte orders differ", sectors, sectors + 1, false, "donor data-track size does not match"},
      {"no descriptor", sectors, sectors, true, "donor disc is not a 2048-byte ISO9660 volume"},
  };
  for (const geometry_case& c : cases) {
    std::vector<u8> user = v.user;
    // ISO9660 keeps its primary volume descriptor in sector 16, after 16 reserved sectors.
    u8* pvd = user.data() + 16 * 2048;
    for (int i = 0; i < 4; ++i) {
      // The volume's sector count is stored twice, little-endian in bytes 80 to 83 and big-endian
      // in 84 to 87. A count of 0x0123 becomes 23 01 00 00 00 00 01 23.
      pvd[80 + i] = u8(c.volume_le >> (8 * i));
      pvd[87 - i] = u8(c.volume_be >> (8 * i));
    }
    // Byte 1 is the first letter of the "CD001" identifier, so the descriptor is no longer
    // recognized.
    if (c.wreck_pvd) pvd[1] = 'X';
    const fs::path p = dir.path() / "edit.iso";
    write_bytes(p, user);
    mod_donor_bytes out;
    std::string error;
    // The digest is recomputed over the edited image; with the old one, a row could fail for its
    // digest instead of its geometry.
    const bool ok = mod_verify_donor_media(p.string(), "psx-disc", user.size(), sha256_hex(user), &out, &error);
    EXPECT_EQ(ok, c.want.empty()) << c.what;
    EXPECT_EQ(error, c.want) << c.what;
  }
  mod_donor_bytes out;
  std::string error;
  EXPECT_FALSE(
      mod_verify_donor_media((dir.path() / "none.iso").string(), "psx-disc", 2048 * 20, std::string(64, 'a'), &out, &error));
  EXPECT_EQ(error, "cannot open donor disc");
}

TEST(ModDonor, FirstTrackAudioAndSecondTrack) {
  scratch_dir dir("modrt_gap");
  const volume_set v = make_volume(dir.path());
  const std::string sha = sha256_hex(v.user);
  // The same BIN is declared as audio here, so there is no data track to measure and the size
  // message results.
  write_text(dir.path() / "audio.cue", "FILE \"vol.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  mod_donor_bytes out;
  std::string error;
  EXPECT_FALSE(mod_verify_donor_media((dir.path() / "audio.cue").string(), "psx-disc", v.user.size(), sha, &out, &error));
  EXPECT_EQ(error, "donor data-track size does not match");
  // A second track: the data track is measured up to its pregap.
  write_bytes(dir.path() / "audio.bin", std::vector<u8>(2352 * 30, 0));
  // The two-second pregap is 150 sectors at 75 per second, and no file holds them. Counted as
  // data, they would add 150 * 2048 bytes to the size and the match would fail.
  write_text(dir.path() / "two.cue",
             "FILE \"vol.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
  ASSERT_TRUE(mod_verify_donor_media((dir.path() / "two.cue").string(), "psx-disc", v.user.size(), sha, &out, &error))
      << error;
  EXPECT_EQ(*out, v.user);
  // A sector of the data track that holds no data.
  std::vector<u8> raw = read_bytes(v.bin);
  // In a raw sector, 12 sync bytes and a 3-byte address come before the mode byte at offset 15.
  // Mode 0 marks sector 20 as empty while the track length stays the same, so the size check still
  // passes.
  raw[20 * 2352 + 15] = 0;
  // This overwrites the BIN that the cue sheets above share, so it has to come after the checks
  // that need it intact.
  write_bytes(v.bin, raw);
  EXPECT_FALSE(mod_verify_donor_media(v.cue.string(), "psx-disc", v.user.size(), sha, &out, &error));
  EXPECT_EQ(error, "donor volume contains a non-data sector");
}

}  // namespace
