// The demo with a translation file of ours: the label "START HELD" that the
// demo passes to its text routine under the banner is replaced by the text
// hook at the routine's entry with the translation "FRAME 178" (written as
// full-width glyph codes, which the demo's text routine draws as its own
// glyphs). In the banner shot (the demo's frame 178) the label then shows
// exactly the pixels of the frame counter's text, and the picture differs
// from the run without translations only in the label's rows. The
// translated run agrees with the interpreted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "demo_run.h"
#include "modrt/mod_runtime.h"
#include "modrt/xlate_hook.h"
#include "modrt/xlate_tables.h"
#include "picture_compare.h"
#include "tests/support/scratch_dir.h"

#ifdef TW_DEMO_GAME_HEADER
#include TW_DEMO_GAME_HEADER
#endif

namespace {

const std::string k_disc = TW_DEMO_DISC_DIR "/demo.cue";

std::string hex_text(const std::string& s) {
  std::string out;
  char t[3];
  for (unsigned char c : s) {
    std::snprintf(t, sizeof t, "%02x", c);
    out += t;
  }
  return out;
}

// The w x h pixels at (x, y) of a displayed picture.
std::vector<u32> rect(const std::vector<u32>& display, u32 x, u32 y, u32 w, u32 h) {
  std::vector<u32> out;
  for (u32 r = 0; r < h; ++r)
    for (u32 c = 0; c < w; ++c) out.push_back(display[(y + r) * demo_run::k_width + x + c]);
  return out;
}

TEST(demo_xlate, a_translation_file_replaces_the_label_text) {
  tw_test::scratch_dir dir("demo_xlate");
  xlate_init("", "en");  // no folder yet: translation off
  ASSERT_FALSE(xlate_state_global().xlate_apply);
  std::filesystem::create_directories(dir.path() / "cards0");
  const demo_run::result plain = demo_run::run(TW_DEMO_EXE, nullptr, dir.path() / "cards0", k_disc);
  ASSERT_TRUE(plain.finished);

  // The project root's translations folder, as start-up loads it.
  std::filesystem::create_directories(dir.path() / "translations");
  {
    std::FILE* f = std::fopen((dir.path() / "translations" / "demo.toml").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[[entry]]\nsrc_hex = \"%s\"\nen = \"%s\"\n", hex_text("START HELD").c_str(), "FRAME 178");
    std::fclose(f);
  }
  testing::internal::CaptureStderr();
  xlate_init(dir.path().string(), "en");
  const std::string summary = testing::internal::GetCapturedStderr();
  EXPECT_NE(summary.find("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"),
            std::string::npos)
      << summary;
  ASSERT_TRUE(xlate_state_global().xlate_apply);
  const u64 hits_before = xlate_hits.load();
  std::filesystem::create_directories(dir.path() / "cards1");
  const demo_run::result xl = demo_run::run(TW_DEMO_EXE, nullptr, dir.path() / "cards1", k_disc);
  ASSERT_TRUE(xl.finished);
  EXPECT_GT(xlate_hits.load(), hits_before);

  // Every check still passes (the label draws at another speed, so sums of
  // timed checks may move).
  EXPECT_EQ(xl.block[3], plain.block[3]);
  // The label (10 glyphs at 120,208) shows the frame counter's text
  // ("FRAME 178", 9 glyphs at 8,8), pixel for pixel.
  const std::vector<u32>& shot = xl.shots[2].display;
  ASSERT_EQ(shot.size(), static_cast<std::size_t>(demo_run::k_width * demo_run::k_height));
  EXPECT_EQ(rect(shot, 120, 208, 40, 6), rect(shot, 8, 8, 40, 6));
  EXPECT_NE(rect(plain.shots[2].display, 120, 208, 40, 6), rect(plain.shots[2].display, 8, 8, 40, 6));
  u32 first_row = demo_run::k_height, last_row = 0, differing = 0;
  for (u32 y = 0; y < demo_run::k_height; ++y)
    for (u32 x = 0; x < demo_run::k_width; ++x)
      if (shot[y * demo_run::k_width + x] != plain.shots[2].display[y * demo_run::k_width + x]) {
        ++differing;
        first_row = std::min(first_row, y);
        last_row = std::max(last_row, y);
      }
  EXPECT_GT(differing, 0u);
  EXPECT_GE(first_row, 208u);
  EXPECT_LT(last_row, 214u);
  EXPECT_EQ(xl.shots[0].display_sha, plain.shots[0].display_sha);
  const char* keep = std::getenv("TW_DEMO_XLATE_PICTURES");
  if (HasFailure() || keep != nullptr)
    demo_picture::write_pngs(std::string(keep != nullptr ? keep : ".") + "/demo_xlate_label",
                             demo_picture::rgb_of(plain.shots[2].display), demo_picture::rgb_of(shot), static_cast<i32>(demo_run::k_width),
                             static_cast<i32>(demo_run::k_height));

#ifdef TW_DEMO_GAME_HEADER
  // Translated: the hook sees the same calls.
  std::filesystem::create_directories(dir.path() / "cards2");
  const demo_run::result aot = demo_run::run(TW_DEMO_EXE, &TW_DEMO_GAME_TABLE, dir.path() / "cards2", k_disc);
  ASSERT_TRUE(aot.finished);
  EXPECT_EQ(aot.block, xl.block);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(aot.shots[i].display_sha, xl.shots[i].display_sha) << i;
#endif

  // No translations folder again: the demo is as it was.
  xlate_state& st = xlate_state_global();
  {
    std::lock_guard<std::mutex> hold(st.xlate_lock);
    st.xlate_dir.clear();
    xlate_load_tables(st);
  }
  EXPECT_FALSE(st.xlate_apply);
}

}  // namespace
