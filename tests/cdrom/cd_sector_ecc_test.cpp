// Sector EDC and P/Q parity: known vectors, and agreement with the Python
// model that wrote the generated disc (every sector of it).
#include "cdrom/cd_sector_ecc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, so callers assert the size before indexing.
std::vector<u8> load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

void put_le32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}

TEST(CdSectorEcc, EdcCheckValue) {
  EXPECT_EQ(cd_edc(reinterpret_cast<const u8*>("123456789"), 9), 0x6EC2EDC4u);
}

TEST(CdSectorEcc, Mode1ZeroSectorAtLbaZero) {
  // The order matters: the EDC covers bytes 0 to 2063 and is stored at 2064, and the parity is
  // generated last because it covers the EDC too.
  u8 s[2352] = {};
  std::memcpy(s, k_cd_sync_pattern, 12);
  s[13] = 0x02;  // 00:02:00
  s[15] = 1;
  put_le32(s + 2064, cd_edc(s, 2064));
  cd_ecc_generate(s);
  const struct {
    int at;
    u8 bytes[4];
  } want[] = {{2064, {0xC5, 0x13, 0x68, 0x2B}}, {2076, {0x00, 0xF7, 0x00, 0xF5}},
              {2162, {0x00, 0xF5, 0x00, 0xF4}}, {2248, {0x00, 0x41, 0x00, 0x00}},
              {2300, {0x00, 0x43, 0x00, 0x00}}, {2348, {0x00, 0xC1, 0x00, 0x12}}};
  for (const auto& w : want) EXPECT_EQ(std::memcmp(s + w.at, w.bytes, 4), 0) << w.at;
  EXPECT_TRUE(cd_ecc_matches(s));
  // Offset 2300 lies in the Q area (2248 to 2351), so a single flipped parity bit must be noticed,
  // not just damaged data.
  s[2300] ^= 1;
  EXPECT_FALSE(cd_ecc_matches(s));
}

TEST(CdSectorEcc, Mode2Form1EdcAndHeaderTakenAsZero) {
  u8 s[2352] = {};
  std::memcpy(s, k_cd_sync_pattern, 12);
  s[13] = 0x02;
  s[15] = 2;
  s[18] = s[22] = 0x08;
  // The Mode 2 EDC starts at the subheader and skips sync and header: 8 subheader bytes plus 2048
  // of data make 2056, which puts the EDC at 16 + 2056 = 2072.
  put_le32(s + 2072, cd_edc(s + 16, 2056));
  EXPECT_EQ(s[2072], 0x0B);
  EXPECT_EQ(s[2073], 0x88);
  EXPECT_EQ(s[2074], 0x81);
  EXPECT_EQ(s[2075], 0x94);
  cd_ecc_generate(s);
  u8 other[2352];
  std::memcpy(other, s, sizeof other);
  other[12] = 0x45;  // another address: same parity in Mode 2
  other[14] = 0x12;
  EXPECT_TRUE(cd_ecc_matches(other));
  other[15] = 1;     // but not in Mode 1
  EXPECT_FALSE(cd_ecc_matches(other));
}

TEST(CdSectorEcc, AgreesWithTheModelOnEveryGeneratedSector) {
  std::vector<u8> bin = load(std::string(TW_CHD_FIXTURES) + "/disc.bin");
  ASSERT_EQ(bin.size(), 734u * 2352);
  int checked = 0;
  for (u32 lba = 0; lba < 734; ++lba) {
    u8* s = bin.data() + u64(lba) * 2352;
    bool data = std::memcmp(s, k_cd_sync_pattern, 12) == 0;
    // Bit 0x20 of the submode byte marks Form 2, whose sectors carry no P/Q parity to compare.
    bool form2 = s[15] == 2 && (s[18] & 0x20);
    if (lba == 40) {  // Q byte broken on purpose
      EXPECT_FALSE(cd_ecc_matches(s));
      continue;
    }
    if (!data || form2) continue;
    ASSERT_TRUE(cd_ecc_matches(s)) << lba;
    u8 rebuilt[2352];
    std::memcpy(rebuilt, s, 2352);
    // Clearing all the parity first means the comparison below can succeed only if every parity
    // byte is regenerated.
    std::memset(rebuilt + 2076, 0, 2352 - 2076);
    cd_ecc_generate(rebuilt);
    ASSERT_EQ(std::memcmp(rebuilt, s, 2352), 0) << lba;
    if (s[15] == 1) {
      // The EDC is left alone: LBA 42 keeps its wrong one.
      u32 edc = u32(s[2064]) | u32(s[2065]) << 8 | u32(s[2066]) << 16 | u32(s[2067]) << 24;
      // Compares two truth values: the EDC must match on every Mode 1 sector but LBA 42, and must
      // fail there.
      EXPECT_EQ(edc == cd_edc(s, 2064), lba != 42) << lba;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 301 - 2 + 47);  // less the broken-Q and broken-sync sectors
}

TEST(CdSectorEcc, FramingUserDataRebuildsEveryForm1SectorOfTheModelsDisc) {
  std::vector<u8> bin = load(std::string(TW_BINARY_DIR) + "/tests/cdrom/discs/single.bin");
  ASSERT_GE(bin.size(), 30u * 2352);
  int framed = 0;
  for (std::size_t at = 0; at + 2352 <= bin.size(); at += 2352) {
    const u8* s = bin.data() + at;
    if (s[15] != 2 || (s[18] & 0x20)) continue;
    // Absolute time counts the 150 frames before LBA 0, so sector 0 is framed as 00:02:00.
    const u32 a = u32(at / 2352) + 150;
    u8 out[2352];
    // The filler exposes any byte the framing leaves unwritten. User data starts at 24, after 12
    // bytes of sync, 4 of header and 8 of subheader.
    std::memset(out, 0xA5, sizeof out);
    cd_frame_mode2_form1(out, i32(a / 4500), i32(a / 75 % 60), i32(a % 75), s + 24);
    ASSERT_EQ(std::memcmp(out, s, 2352), 0) << at / 2352;
    ++framed;
  }
  EXPECT_EQ(std::size_t(framed), bin.size() / 2352);  // the disc is all Form 1 data
}

}  // namespace
