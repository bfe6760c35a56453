// The test disc writer's sectors against an independent recomputation of
// their framing: EDC bit by bit, parity by the syndromes of each codeword.
#include <gtest/gtest.h>

#include "disc_fixtures.h"

using namespace disc_test;

TEST(discgen, independent_checks_hold_their_own_ground) {
  const char* check = "123456789";
  EXPECT_EQ(edc_bitwise(reinterpret_cast<const u8*>(check), 9), 0x6EC2EDC4u);
  EXPECT_EQ(gf_mul(0x80, 2), 0x1D);
  EXPECT_EQ(gf_pow_alpha(8), 0x1D);
}

// Every data sector of every raw BIN the build wrote has valid framing, and
// one flipped byte anywhere in the covered area is detected.
TEST(discgen, every_data_sector_has_valid_edc_and_parity) {
  struct bin_case {
    const char* file;
    u32 first_lba;  // absolute LBA of the file's first sector
    u32 data_sectors;
  };
  const bin_case cases[] = {
      {"single.bin", 0, 182}, {"three (Track 1).bin", 0, 182}, {"shared.bin", 0, 40}, {"mode1.bin", 0, 30}};
  u32 mode1 = 0, form1 = 0, form2 = 0;
  for (const bin_case& c : cases) {
    std::vector<u8> bin = file_bytes(disc(c.file));
    ASSERT_GE(bin.size(), static_cast<std::size_t>(c.data_sectors) * 2352) << c.file;
    for (u32 k = 0; k < c.data_sectors; ++k) {
      const u8* s = bin.data() + static_cast<std::size_t>(k) * 2352;
      ASSERT_EQ(check_data_sector(s, c.first_lba + k), "") << c.file << " sector " << k;
      if (s[15] == 1) ++mode1;
      else if (s[18] & 0x20) ++form2;
      else ++form1;
    }
  }
  EXPECT_GT(mode1, 0u);
  EXPECT_GT(form1, 0u);
  EXPECT_GT(form2, 0u);

  std::vector<u8> bin = file_bytes(disc("mode1.bin"));
  std::vector<u8> m2 = file_bytes(disc("single.bin"));
  for (std::size_t at : {12u, 100u, 2063u, 2064u, 2100u, 2300u, 2351u}) {
    std::vector<u8> s(bin.begin() + 2352 * 3, bin.begin() + 2352 * 4);
    s[at] ^= 0x40;
    EXPECT_NE(check_data_sector(s.data(), 3), "") << "mode 1 byte " << at;
    std::vector<u8> t(m2.begin() + 2352 * 20, m2.begin() + 2352 * 21);
    t[at < 16 ? 16 : at] ^= 0x01;
    EXPECT_NE(check_data_sector(t.data(), 20), "") << "form 1 byte " << at;
  }
}
