// The demo booted from a derived disc: the demo's ISO image with one byte of
// PATTERN.BIN changed, turned into a VCDIFF patch by xdelta3 here, carried
// by a selected legacy package, decoded into the store's cache by the mod
// runtime's start-up resolution, and mounted in the drive. The demo's
// CD-ROM check sees the changed file: its checksum in the result block is
// the one of the changed bytes, and the check fails. Interpreted and
// translated runs agree.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cdrom/disc_image.h"
#include "cdrom/iso9660.h"
#include "demo_run.h"
#include "modrt/mod_runtime.h"
#include "modrt/mod_startup_resolve.h"
#include "tests/modrt/mod_media_kit.h"
#include "tests/support/scratch_dir.h"
#include TW_DEMO_GAME_HEADER

namespace {

namespace fs = std::filesystem;
constexpr u32 k_check_cdrom = 8;

u32 fnv_words(const u8* bytes, std::size_t n) {
  u32 h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 16777619u;
  }
  return h;
}

TEST(demo, boots_from_a_derived_disc) {
  tw_test::scratch_dir dir("demo_derived");
  const fs::path stock = fs::path(TW_DEMO_DISC_DIR) / "demo.iso";
  disc_image image;
  disc_image_init(&image);
  ASSERT_TRUE(disc_image_open(&image, stock.string()));
  iso_dir_entry pattern;
  ASSERT_TRUE(disc_image_find_file(&image, "PATTERN.BIN", &pattern));
  disc_image_close(&image);
  ASSERT_EQ(pattern.size, 8u * 2048);

  std::vector<u8> target = tw_test::read_bytes(stock);
  const std::size_t at = std::size_t(pattern.lba) * 2048;
  ASSERT_LE(at + pattern.size, target.size());
  const u32 stock_sum = fnv_words(target.data() + at, pattern.size);
  target[at + 3 * 2048 + 100] ^= 0xFF;
  const u32 changed_sum = fnv_words(target.data() + at, pattern.size);
  tw_test::write_bytes(dir.path() / "target.iso", target);
  const fs::path patch = dir.path() / "pkg" / "disc.vcdiff";
  fs::create_directories(patch.parent_path());
  ASSERT_TRUE(tw_test::make_vcdiff(stock, dir.path() / "target.iso", patch));

  // A legacy package carrying the patch, selected in the store's state file;
  // the start-up resolution builds the derived disc into the store's cache
  // and names it as the disc to mount.
  const fs::path mods = dir.path() / "mods";
  const fs::path package = mods / "installed" / "demo.pattern" / "1.0.0";
  fs::create_directories(package);
  fs::rename(patch, package / "disc.vcdiff");
  tw_test::write_text(package / "manifest.toml",
                      "format_version = 1\nid = \"demo.pattern\"\nversion = \"1.0.0\"\nname = \"Pattern\"\n"
                      "[[target]]\ngame_id = \"TARNWICK_DEMO\"\n[[derived_disc]]\npatch = \"disc.vcdiff\"\n"
                      "patch_sha256 = \"" +
                          tw_test::sha256_hex(tw_test::read_bytes(package / "disc.vcdiff")) +
                          "\"\noutput_size = " + std::to_string(target.size()) + "\noutput_sha256 = \"" +
                          tw_test::sha256_hex(target) + "\"\n");
  tw_test::write_text(mods / "state.toml", "format_version = 2\n[[package]]\nid = \"demo.pattern\"\nenabled = true\n");
  setenv("TARNWICK_XDELTA3", "/usr/bin/xdelta3", 1);
  setenv("LOCALAPPDATA", (dir.path() / "local").c_str(), 1);
  std::string error;
  ASSERT_TRUE(mods_startup(mods.string(), "TARNWICK_DEMO", 0, TW_DEMO_EXE, &error)) << error;
  ASSERT_TRUE(mod_resolve_startup(stock.string(), &error, true)) << error;
  unsetenv("TARNWICK_XDELTA3");
  unsetenv("LOCALAPPDATA");
  const fs::path derived = mod_runtime_disc_info();
  ASSERT_EQ(derived.parent_path(), mods / "cache");
  ASSERT_EQ(tw_test::read_bytes(derived), target);

  tw_test::scratch_dir cards_a("demo_derived_cards"), cards_b("demo_derived_cards");
  const demo_run::result interp = demo_run::run(TW_DEMO_EXE, nullptr, cards_a.path(), derived.string());
  const demo_run::result trans = demo_run::run(TW_DEMO_EXE, &TW_DEMO_GAME_TABLE, cards_b.path(), derived.string());
  for (const demo_run::result* r : {&interp, &trans}) {
    ASSERT_TRUE(r->finished) << "the demo did not finish";
    EXPECT_EQ(r->block[4 + k_check_cdrom], changed_sum);
    EXPECT_NE(r->block[4 + k_check_cdrom], stock_sum);
    EXPECT_EQ((r->block[3] >> k_check_cdrom) & 1u, 0u) << "the check saw the stock pattern";
    EXPECT_EQ(r->block[demo_run::k_values + k_check_cdrom], pattern.lba);
  }
  EXPECT_EQ(interp.block, trans.block);
}

}  // namespace
