// The demo with a mod package of ours: a RAM patch of the banner text the
// demo draws ("TARNWICK DEMO" becomes "TARNWICK MODS") and a disc patch of
// PATTERN.BIN, the file whose bytes the demo checks. With the mod the banner
// in the present shot and the disc check's result change and nothing else
// does; without it the demo runs as before. The translated run with the
// mod agrees with the interpreted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cdrom/disc_file.h"
#include "cdrom/disc_image.h"
#include "demo_run.h"
#include "picture_compare.h"
#include "mods/mod_manager.h"
#include "modrt/mod_patches.h"
#include "modrt/mod_runtime.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

#ifdef TW_DEMO_GAME_HEADER
#include TW_DEMO_GAME_HEADER
#endif

namespace {

const std::string k_disc = TW_DEMO_DISC_DIR "/demo.cue";
constexpr u32 k_check_card = 7, k_check_cdrom = 8;

// The package as it sits in the store: a RAM patch of the banner and a
// user-data patch of PATTERN.BIN's first two bytes (0x00 0x07 on the disc).
std::string manifest(u32 banner, u64 pattern_offset) {
  return "format_version = 9\nid = \"tarnwick.demo-banner\"\nversion = \"1.0.0\"\nname = \"Demo banner\"\n"
         "[[target]]\ngame_id = \"TARNWICK_DEMO\"\n"
         "[[feature]]\nid = \"banner\"\nname = \"Banner\"\ndefault_enabled = true\n"
         "[[patch]]\nfeature = \"banner\"\ntarget = \"main_exe\"\naddress = " +
         std::to_string(banner) +
         "\nexpected = \"44454d4f\"\nreplace = \"4d4f4453\"\n"
         "[[patch]]\nfeature = \"banner\"\ntarget = \"disc_user\"\noffset = " +
         std::to_string(pattern_offset) + "\nexpected = \"0007\"\nreplace = \"a5a5\"\n";
}

// The package as the store scan read it.
TarnwickV4::ModPackage package_of() {
  return mod_runtime_get()->manager.catalog.at("tarnwick.demo-banner").at("1.0.0");
}

// The plan the package resolves to: its patches in manifest order.
TarnwickV4::ModPlan plan_of(const TarnwickV4::ModPackage& package) {
  TarnwickV4::ModPlan plan;
  plan.ok = true;
  plan.fingerprint = "d3m0";
  for (const TarnwickV4::ModPatch& p : package.patches) {
    TarnwickV4::ModPlanWrite w;
    w.target = p.target;
    w.offset = p.offset;
    w.guard = p.expected;
    w.replacement = p.replace;
    w.package = package.id;
    w.feature = p.feature;
    plan.writes.push_back(w);
  }
  return plan;
}

TEST(demo_mod, the_mod_changes_the_banner_and_the_disc_check_and_nothing_else) {
  const std::vector<u8> exe = file_bytes(TW_DEMO_EXE);
  ASSERT_GE(exe.size(), 0x800u);
  u32 entry = 0, text = 0;
  std::memcpy(&entry, exe.data() + 0x10, 4);
  std::memcpy(&text, exe.data() + 0x18, 4);
  const std::string banner = "TARNWICK DEMO";
  const auto at = std::search(exe.begin() + 0x800, exe.end(), banner.begin(), banner.end());
  ASSERT_NE(at, exe.end());
  const u32 banner_demo = text + static_cast<u32>(at - exe.begin() - 0x800) + 9;  // "DEMO"

  disc_image image;
  disc_image_init(&image);
  ASSERT_TRUE(disc_image_open(&image, k_disc));
  u32 lba = 0, size = 0;
  u8 directory = 0;
  ASSERT_TRUE(disc_file_walk(&image, "PATTERN.BIN", &lba, &size, &directory));

  tw_test::scratch_dir dir("demo_mod");
  const std::filesystem::path store = dir.path() / "mods";
  tw_test::write_text(store / "installed" / "tarnwick.demo-banner" / "1.0.0" / "manifest.toml",
                      manifest(banner_demo, static_cast<u64>(lba) * 2048u));

  // Without the mod.
  std::filesystem::create_directories(dir.path() / "cards0");
  const demo_run::result plain = demo_run::run(TW_DEMO_EXE, nullptr, dir.path() / "cards0", k_disc);
  ASSERT_TRUE(plain.finished);
  EXPECT_EQ(plain.block[3], (1u << demo_run::k_checks) - 1u) << "every check passes without the mod";

  // With it: start-up over the store, the plan checked against the stock
  // disc, activation and the booted mark.
  std::string error;
  ASSERT_TRUE(mods_startup(store.string(), "TARNWICK_DEMO", entry, TW_DEMO_EXE, &error)) << error;
  ASSERT_EQ(mod_runtime_get()->manager.catalog.count("tarnwick.demo-banner"), 1u);
  const TarnwickV4::ModPackage package = package_of();
  ASSERT_EQ(package.patches.size(), 2u);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mod_runtime_set_plan(plan_of(package), mod_disc_image_reader, &image, &error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  disc_image_close(&image);
  mod_activate_selected();
  mod_runtime_mark_booted();
  std::filesystem::create_directories(dir.path() / "cards1");
  testing::internal::CaptureStdout();
  const demo_run::result modded = demo_run::run(TW_DEMO_EXE, nullptr, dir.path() / "cards1", k_disc);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tarnwick: applied mod plan d3m0\n"), std::string::npos) << out;
  ASSERT_TRUE(modded.finished);

  // The disc check sees the patched bytes and fails; every other check
  // passes with the same sum. The check stops at the first wrong byte, so
  // the run is shorter from there: the sums of the streamed audio (XA and
  // CD-DA), which depend on when the stream starts, are left out, and so is
  // the timer check's sum, the extremes of the lines counted in each frame,
  // which move by a line with the phase of the frames against the CD-ROM's
  // interrupts (its pass bit is still compared above). The
  // banner text is also the title of the card save (one string in the
  // program), so the card holds the new title and its sum differs.
  EXPECT_EQ(modded.block[3], plain.block[3] & ~(1u << k_check_cdrom));
  EXPECT_NE(modded.block[4 + k_check_cdrom], plain.block[4 + k_check_cdrom]);
  const std::string mods_title = "TARNWICK MODS";
  EXPECT_NE(std::search(modded.card.begin(), modded.card.end(), mods_title.begin(), mods_title.end()),
            modded.card.end());
  EXPECT_EQ(std::search(plain.card.begin(), plain.card.end(), mods_title.begin(), mods_title.end()),
            plain.card.end());
  for (u32 c = 0; c < demo_run::k_checks; ++c) {
    if (c == k_check_cdrom || c == k_check_card || c == demo_run::k_check_xa || c == demo_run::k_check_cdda ||
        c == demo_run::k_check_timers)
      continue;
    EXPECT_EQ(modded.block[4 + c], plain.block[4 + c]) << "check " << c;
  }
  // The banner shot differs, and only in the banner's rows; the first shot
  // (no banner) is the same picture.
  EXPECT_EQ(modded.shots[0].display_sha, plain.shots[0].display_sha);
  ASSERT_EQ(modded.shots[2].display.size(), plain.shots[2].display.size());
  u32 first_row = demo_run::k_height, last_row = 0, differing = 0;
  for (u32 y = 0; y < demo_run::k_height; ++y)
    for (u32 x = 0; x < demo_run::k_width; ++x)
      if (modded.shots[2].display[y * demo_run::k_width + x] != plain.shots[2].display[y * demo_run::k_width + x]) {
        ++differing;
        first_row = std::min(first_row, y);
        last_row = std::max(last_row, y);
      }
  EXPECT_GT(differing, 0u);
  EXPECT_GE(first_row, 200u);
  EXPECT_LT(last_row, 208u);
  // The pictures without and with the mod, on a failure or when asked for.
  const char* keep = std::getenv("TW_DEMO_MOD_PICTURES");
  if (HasFailure() || keep != nullptr)
    demo_picture::write_pngs(std::string(keep != nullptr ? keep : ".") + "/demo_mod_banner",
                             demo_picture::rgb_of(plain.shots[2].display), demo_picture::rgb_of(modded.shots[2].display),
                             static_cast<i32>(demo_run::k_width), static_cast<i32>(demo_run::k_height));

#ifdef TW_DEMO_GAME_HEADER
  // The same plan, translated: applied again at the entry pc of the fresh
  // run, with the same result block and pictures.
  ASSERT_TRUE(mods_startup(store.string(), "TARNWICK_DEMO", entry, TW_DEMO_EXE, &error)) << error;
  disc_image_init(&image);
  ASSERT_TRUE(disc_image_open(&image, k_disc));
  ASSERT_TRUE(mod_runtime_set_plan(plan_of(package_of()), mod_disc_image_reader, &image, &error)) << error;
  disc_image_close(&image);
  mod_activate_selected();
  mod_runtime_mark_booted();
  std::filesystem::create_directories(dir.path() / "cards3");
  testing::internal::CaptureStdout();
  const demo_run::result translated =
      demo_run::run(TW_DEMO_EXE, &TW_DEMO_GAME_TABLE, dir.path() / "cards3", k_disc);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(translated.block, modded.block);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(translated.shots[i].display_sha, modded.shots[i].display_sha) << i;
#endif

  // Back to a run without mods: the demo is as it was.
  ASSERT_TRUE(mods_startup((dir.path() / "none").string(), "TARNWICK_DEMO", entry, "", &error)) << error;
  std::filesystem::create_directories(dir.path() / "cards2");
  const demo_run::result again = demo_run::run(TW_DEMO_EXE, nullptr, dir.path() / "cards2", k_disc);
  EXPECT_EQ(again.block, plain.block);
  EXPECT_EQ(again.shots[2].display_sha, plain.shots[2].display_sha);
}

}  // namespace
