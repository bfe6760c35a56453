// The save-state menu image: the visible page of slots, the selection, the
// placeholders of empty slots and the closed menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "state/savestate_menu.h"
#include "state/savestate_slots.h"
#include "tests/state/state_fixture.h"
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

// A slot whose state file will not load (cut short, or whole but with a
// damaged compressed stream; a good thumbnail beside it) is marked damaged,
// with one line naming the file and why; a whole state beside it shows its
// thumbnail and date; a 0-byte state file with a thumbnail is an empty slot.
// The check is the load's, made again only when the file changes.
class savestate_menu_files : public state_test::state_fixture {
 protected:
  tw_test::scratch_dir dir{"ssmenu_files"};
  void SetUp() override {
    state_fixture::SetUp();
    savestate_slots_reset();
    savestate_configure_dir(dir.path().c_str(), state_test::BIOS, state_test::ENTRY, "openbios", state_test::BIOS);
  }
  void TearDown() override {
    savestate_menu_select(0, 0);
    savestate_slots_reset();
  }
  std::string path(i32 slot, const char* ext) {
    char p[600];
    EXPECT_EQ(savestate_slot_path(slot, p, sizeof p), 1);
    std::string s = p;
    return s.substr(0, s.size() - 3) + ext;
  }
  void write_thumbnail(i32 slot, u32 colour) {
    std::vector<u8> file(12 + 4 * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    state_test::set32(file.data(), SAVESTATE_THUMB_MAGIC);
    state_test::set32(file.data() + 4, SAVESTATE_THUMB_W);
    state_test::set32(file.data() + 8, SAVESTATE_THUMB_H);
    for (u32 i = 0; i < SAVESTATE_THUMB_W * SAVESTATE_THUMB_H; ++i) state_test::set32(&file[12 + 4 * i], colour);
    std::ofstream(path(slot, "thumb"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  // The stored bytes of the container in `slot`'s state file.
  std::vector<u8> read_state(i32 slot) {
    std::ifstream in(path(slot, "pst"), std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void write_state(i32 slot, const std::vector<u8>& bytes) {
    std::ofstream(path(slot, "pst"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The image of the page with `selected` in its middle row, and what
  // building it wrote to standard error.
  const u32* image(i32 selected, std::string* err) {
    savestate_menu_select(1, selected);
    savestate_menu_invalidate();
    const u32* img = nullptr;
    i32 w = 0, h = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_menu_image(&img, &w, &h), 1);
    *err = testing::internal::GetCapturedStderr();
    return img;
  }
};

constexpr u32 EMPTY_TEXT = 0xFF707887u, DATE = 0xFFB2B8C2u, DATE_SEL = 0xFFFFFFFFu, PICTURE = 0xFF336699u;

TEST_F(savestate_menu_files, a_slot_that_will_not_load_is_marked_damaged) {
  for (i32 slot = 1; slot <= 3; ++slot)
    ASSERT_EQ(pst_save_file(&cpu, state_test::BIOS, state_test::ENTRY, path(slot, "pst").c_str()), 1);
  std::filesystem::resize_file(path(1, "pst"), 70000);
  // Slot 3: whole, its compressed VRAM stream with flipped bytes.
  std::vector<u8> bytes = read_state(3);
  bool flipped = false;
  for (const state_test::section_view& v : state_test::sections(bytes))
    if (v.id == PST_VRAM) {
      ASSERT_EQ(v.flags, 1u);
      for (u64 i = 0; i < 8; ++i) bytes[v.offset + v.length / 2 + i] ^= 0xA5;
      flipped = true;
    }
  ASSERT_TRUE(flipped);
  write_state(3, bytes);
  for (i32 slot = 1; slot <= 3; ++slot) write_thumbnail(slot, PICTURE);

  std::string err;
  const u32* img = image(2, &err);  // rows: slots 1, 2, 3
  // Row 0, the cut slot, and row 2, the damaged stream: no picture, no date.
  for (int row : {0, 2}) {
    SCOPED_TRACE(row);
    const int y = 114 * row;
    EXPECT_TRUE(text_at(img, 186, 104 + y, "DAMAGED", EMPTY_TEXT));
    EXPECT_NE(img[(61 + y + 50) * 640 + 146 + 60], PICTURE);
    EXPECT_TRUE(text_at(img, 306, 100 + y, "DAMAGED: WILL NOT LOAD", DATE));
  }
  // Row 1, the whole state: its thumbnail and a date.
  EXPECT_EQ(img[(61 + 114 + 50) * 640 + 146 + 60], PICTURE);
  EXPECT_FALSE(text_at(img, 306, 100 + 114, "NEW SLOT", DATE_SEL));
  EXPECT_FALSE(text_at(img, 306, 100 + 114, "DAMAGED", DATE_SEL));
  EXPECT_EQ(err.find("slot 2 "), std::string::npos) << err;
  const std::string cut = "savestate: slot 1 " + path(1, "pst") + " will not load (section 2 (ram) at offset ";
  EXPECT_NE(err.find(cut), std::string::npos) << err;
  EXPECT_NE(err.find(" left in the file); the menu marks it damaged\n"), std::string::npos) << err;
  const std::string stream = "savestate: slot 3 " + path(3, "pst") + " will not load (section 8 (vram) at offset ";
  EXPECT_NE(err.find(stream), std::string::npos) << err;
  EXPECT_NE(err.find(": compressed data is damaged (it does not inflate to the 1048576 bytes it declares)); the "
                     "menu marks it damaged\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;

  // Moving the selection rebuilds the image but asks nothing again.
  img = image(1, &err);  // rows: slots 0, 1, 2
  EXPECT_EQ(err, "");
  EXPECT_TRUE(text_at(img, 186, 104 + 114, "DAMAGED", EMPTY_TEXT));

  // A new whole save into the slot shows it again.
  ASSERT_EQ(pst_save_file(&cpu, state_test::BIOS, state_test::ENTRY, path(1, "pst").c_str()), 1);
  img = image(1, &err);
  EXPECT_EQ(img[(61 + 114 + 50) * 640 + 146 + 60], PICTURE);
  EXPECT_FALSE(text_at(img, 306, 100 + 114, "NEW SLOT", DATE_SEL));
  EXPECT_FALSE(text_at(img, 306, 100 + 114, "DAMAGED", DATE_SEL));
  EXPECT_EQ(err, "");
}

// A 0-byte state file is no save: its slot is empty, the thumbnail left
// beside it is not shown.
TEST_F(savestate_menu_files, an_empty_state_file_shows_no_picture) {
  write_state(1, {});
  write_thumbnail(1, PICTURE);
  std::string err;
  const u32* img = image(1, &err);
  EXPECT_NE(img[(61 + 114 + 50) * 640 + 146 + 60], PICTURE);
  EXPECT_TRUE(text_at(img, 197, 104 + 114, "NEW", EMPTY_TEXT));
  EXPECT_TRUE(text_at(img, 306, 100 + 114, "NEW SLOT", DATE_SEL));
  EXPECT_EQ(err, "");
}

}  // namespace

