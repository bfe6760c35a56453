// The save-state menu image: the visible page of slots, the selection, the
// placeholders of empty slots and the closed menu.
#include <gtest/gtest.h>

#include <string>

#include "state/savestate_menu.h"
#include "state/savestate_slots.h"
#include "tests/support/scratch_dir.h"

namespace {

// Whether text is drawn at (x, y) in colour at scale 1: every set font pixel
// has the colour.
bool text_at(const u32* img, int x, int y, const std::string& text, u32 colour) {
  for (size_t k = 0; k < text.size(); ++k) {
    const u8* g = ui_font_glyph(static_cast<unsigned char>(text[k]));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (((g[r] >> c) & 1u) && img[(y + r) * 640 + x + static_cast<int>(k) * 8 + c] != colour)
          return false;
  }
  return true;
}

constexpr u32 HIGHLIGHT = 0xFFFFD24Du, LABEL = 0xFFE2E5EBu, PAGE = 0xFF7F8796u;

class savestate_menu : public ::testing::Test {
 protected:
  tw_test::scratch_dir dir{"ssmenu"};
  void SetUp() override {
    savestate_slots_reset();
    savestate_configure_dir(dir.path().c_str(), 1, 0x80010000u, "openbios", 1);
  }
  void TearDown() override {
    savestate_menu_select(0, 0);
    savestate_slots_reset();
  }
};

TEST_F(savestate_menu, the_page_follows_the_selection) {
  struct row {
    int selected, first;
    const char* counter;
  };
  for (const row& r : {row{0, 0, "01-03 / 12"}, row{5, 4, "05-07 / 12"}, row{11, 9, "10-12 / 12"},
                       row{1, 0, "01-03 / 12"}, row{10, 9, "10-12 / 12"}}) {
    ASSERT_EQ(savestate_menu_select(1, r.selected), r.selected);
    const u32* img = nullptr;
    i32 w = 0, h = 0;
    ASSERT_EQ(savestate_menu_image(&img, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_TRUE(text_at(img, 24, 42, r.counter, PAGE)) << r.selected;
    for (int k = 0; k < 3; ++k) {
      const int slot = r.first + k;
      char label[16];
      std::snprintf(label, sizeof label, "SLOT %02d", slot + 1);
      const bool sel = slot == r.selected;
      EXPECT_TRUE(text_at(img, 46, 76 + 114 * k, label, sel ? HIGHLIGHT : LABEL))
          << r.selected << " row " << k;
      EXPECT_EQ(text_at(img, 524, 140 + 114 * k, "SELECT", HIGHLIGHT), sel) << r.selected << " " << k;
      // No thumbnail and no state file: the placeholder and NEW SLOT.
      EXPECT_TRUE(text_at(img, 197, 104 + 114 * k, "NEW", 0xFF707887u));
      EXPECT_TRUE(text_at(img, 306, 100 + 114 * k, "NEW SLOT", sel ? 0xFFFFFFFFu : 0xFFB2B8C2u));
    }
  }
  EXPECT_TRUE(ui_modal_overlay_open());
}

TEST_F(savestate_menu, selection_is_clamped_and_the_image_kept_when_unchanged) {
  EXPECT_EQ(savestate_menu_select(1, 15), 11);
  EXPECT_EQ(savestate_menu_select(1, -3), 0);
  const u32* img = nullptr;
  i32 w, h;
  ASSERT_EQ(savestate_menu_image(&img, &w, &h), 1);
  EXPECT_TRUE(text_at(img, 432, 18, "F7 MENU", 0xFFB8BDC8u));
  const u32 corner = img[0];
  EXPECT_EQ(corner, 0xFF171B25u);
  EXPECT_EQ(img[100 * 640 + 5], 0xFF0F1118u);
  const u32 probe = img[460 * 640 + 2];
  EXPECT_EQ(probe, 0xFF171B25u);
  // Reselecting keeps the image: a pixel painted over stays.
  const_cast<u32*>(img)[1] = 0x12345678u;
  savestate_menu_select(1, 0);
  savestate_menu_image(&img, &w, &h);
  EXPECT_EQ(img[1], 0x12345678u);
  savestate_menu_invalidate();
  savestate_menu_image(&img, &w, &h);
  EXPECT_EQ(img[1], 0xFF171B25u);
}

TEST_F(savestate_menu, a_closed_menu_gives_no_image) {
  savestate_menu_select(0, 3);
  const u32* img = reinterpret_cast<const u32*>(1);
  i32 w = 5, h = 5;
  EXPECT_EQ(savestate_menu_image(&img, &w, &h), 0);
  EXPECT_EQ(img, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_FALSE(ui_modal_overlay_open());
}

TEST_F(savestate_menu, text_draws_lower_case_as_upper_and_others_as_question_marks) {
  EXPECT_EQ(ui_font_glyph('a'), ui_font_glyph('A'));
  EXPECT_EQ(ui_font_glyph('~'), ui_font_glyph('?'));
  EXPECT_EQ(ui_font_glyph(7), ui_font_glyph('?'));
  EXPECT_NE(ui_font_glyph('S'), ui_font_glyph('?'));
}

}  // namespace
