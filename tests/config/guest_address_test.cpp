// Guest code addresses: alias folding, alignment, the main-RAM window, the
// duplicate sets and the readers of hex-string values.
#include "config/guest_address.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(GuestAddress, FormsAndWindows) {
  EXPECT_EQ(guest_physical(0x80010000u), 0x00010000u);
  EXPECT_EQ(guest_physical(0xA0010003u), 0x00010003u);
  EXPECT_EQ(guest_physical_word(0xA0010003u), 0x00010000u);
  EXPECT_TRUE(guest_word_aligned(0x80010000u));
  EXPECT_FALSE(guest_word_aligned(0x80010002u));
  EXPECT_TRUE(guest_halfword_aligned(0x80010002u));
  EXPECT_FALSE(guest_halfword_aligned(0x80010001u));
  for (u32 a : {0x00000000u, 0x007FFFFCu, 0x807FFFFFu, 0xA07FFFFCu}) EXPECT_TRUE(guest_in_main_ram(a)) << std::hex << a;
  for (u32 a : {0x00800000u, 0x80800000u, 0xBFC00000u, 0x1F801000u}) EXPECT_FALSE(guest_in_main_ram(a)) << std::hex << a;
  EXPECT_TRUE(guest_below_kseg2(0xBFFFFFFFu));
  EXPECT_FALSE(guest_below_kseg2(0xC0000000u));
}

TEST(GuestAddress, SiteSets) {
  guest_site_set bytes{k_guest_fold_byte, {}};
  EXPECT_TRUE(guest_site_take(&bytes, 0x80010000u));
  EXPECT_FALSE(guest_site_take(&bytes, 0x00010000u));  // KUSEG alias
  EXPECT_FALSE(guest_site_take(&bytes, 0xA0010000u));  // KSEG1 alias
  EXPECT_TRUE(guest_site_take(&bytes, 0x80010001u));   // another byte
  guest_site_set words{k_guest_fold_word, {}};
  EXPECT_TRUE(guest_site_take(&words, 0x80010000u));
  EXPECT_FALSE(guest_site_take(&words, 0xA0010002u));  // the same word
  EXPECT_TRUE(guest_site_take(&words, 0x80010004u));
}

TEST(GuestAddress, Readers) {
  const toml::value t = toml::table{{"a", "0x80010000"},
                                    {"n", 65536},
                                    {"list", toml::array{"0x1", "2", "zz"}},
                                    {"mixed", toml::array{"0x1", 2}}};
  EXPECT_EQ(cfg_guest_word_at(t, "a", "x.a"), 0x80010000u);
  u32 v = 7;
  EXPECT_FALSE(cfg_guest_word_opt(t, "absent", "x.absent", &v));
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(cfg_guest_word_opt(t, "a", "x.a", &v));
  EXPECT_EQ(v, 0x80010000u);
  EXPECT_THROW(cfg_guest_word_at(t, "n", "x.n"), toml::type_error);  // an integer is not a hex string
  EXPECT_THROW(cfg_guest_word_at(t, "absent", "x.absent"), std::out_of_range);
  std::vector<u32> out{9};
  try {
    cfg_guest_word_list(t, "list", "x.list", &out);
    ADD_FAILURE() << "zz accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "config field 'x.list': expected hex string, got 'zz' (stoul: no conversion)");
  }
  EXPECT_EQ(out, (std::vector<u32>{9, 1, 2}));  // appended in order up to the bad element
  EXPECT_THROW(cfg_guest_word_list(t, "mixed", "x.mixed", &out), toml::type_error);
  cfg_guest_word_list(t, "absent", "x.absent", &out);
  EXPECT_EQ(out.size(), 4u);  // "0x1" of mixed was appended before its bad element
}
