// Mod start-up: texture-pack keys and folders, the image fingerprint,
// activation in plan order and the VBlank pass.
#include "modrt/mod_runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "mods/mod_edit.h"
#include "mods/mod_effective.h"
#include "modrt/mod_counters.h"
#include "modrt/mod_entry_services.h"
#include "modrt/mod_gpu_services.h"
#include "modrt/mod_launch_timings.h"
#include "tests/modrt/modrt_fixture.h"

using namespace tw_test;
namespace fs = std::filesystem;

namespace {

// Builds a mod store in the fixture's temporary folder, starts the runtime on it and inspects what
// start-up left behind: texture-pack folders, the fingerprint, error texts and the armed entry
// step. Packages and state files must be written before start(), because the store is scanned
// there. The later tests put a plan in force and watch the registry double, which records handler
// calls in order, to check activation and the VBlank pass.
struct key_case {
  const char* id;
  const char* key;
};

TEST(mod_texture_pack_key, table) {
  // ASCII letters, digits, '-' and '_' stay, and other bytes become '_' one by one: an accented
  // letter of two UTF-8 bytes gives two underscores. An empty id falls back to "game", so the
  // folder name is never empty.
  const key_case cases[] = {
      {"", "game"}, {"SLES-99173", "SLES-99173"}, {"a b.c", "a_b_c"}, {"x_y-Z9", "x_y-Z9"}, {"\xc3\xa9t\xc3\xa9", "__t__"},
      {"a/b\\c", "a_b_c"},
  };
  for (const key_case& c : cases) EXPECT_EQ(mod_texture_pack_key(c.id), c.key) << c.id;
}

using mod_startup_test = modrt_test;

// A package with an HD-texture feature whose "pack" is a folder resource.
void write_pack_package(const fs::path& store, const std::string& id, const std::string& game) {
  // The scan looks for installed/<id>/<version>/manifest.toml, so the version folder is part of
  // the layout and must be there.
  const fs::path folder = store / "installed" / id / "1.0.0";
  write_text(folder / "manifest.toml",
             "format_version = 9\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                 "\"\n[[target]]\ngame_id = \"" + game +
                 "\"\n[[feature]]\nid = \"hd\"\nname = \"HD\"\n[[plugin]]\nfeature = \"hd\"\nid = \"psx.hd-textures\"\n"
                 "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n");
}

TEST_F(mod_startup_test, pack_folders_only_for_the_game_or_any) {
  struct row {
    const char* id;
    const char* target;
    bool gets_folder;
  };
  // One package for any game, one for the running game and one for a different game.
  const row rows[] = {{"test.any", "*", true}, {"test.same", "SLES-99173", true}, {"test.other", "SCUS-00001", false}};
  for (const row& r : rows) write_pack_package(mods_root(), r.id, r.target);
  start("SLES-99173");
  const mod_runtime* rt = mod_runtime_get();
  for (const row& r : rows) {
    // The package for the other game is still found by the manager. It is only left without a
    // folder, so an empty path below does not mean that the scan missed it.
    ASSERT_NE(TarnwickV4::mod_manager_find_package(rt->manager, r.id), nullptr) << r.id;
    const fs::path chosen = TarnwickV4::mod_feature_resource_path(rt->manager, r.id, "hd", "pack");
    if (r.gets_folder) {
      EXPECT_EQ(chosen, fs::absolute(mods_root() / "texture-packs" / "SLES-99173")) << r.id;
    } else {
      EXPECT_TRUE(chosen.empty()) << r.id << " " << chosen;
    }
  }
  EXPECT_TRUE(fs::is_directory(mods_root() / "texture-packs" / "SLES-99173" / "replacements"));
  EXPECT_TRUE(fs::is_directory(mods_root() / "texture-packs" / "SLES-99173" / "dumps"));
}

TEST_F(mod_startup_test, a_chosen_pack_is_kept_and_no_folder_made) {
  write_pack_package(mods_root(), "test.any", "*");
  const fs::path mine = dir.path() / "my-pack";
  fs::create_directories(mine);
  // The state file names a folder for the resource. Start-up must leave that choice alone, and
  // with no other package asking it has no reason to create texture-packs.
  write_text(mods_root() / "state.toml",
             "format_version = 2\n[[feature]]\npackage_id = \"test.any\"\nid = \"hd\"\nenabled = true\n"
             "[feature.resources]\npack = \"" + mine.string() + "\"\n");
  start("SLES-99173");
  EXPECT_EQ(TarnwickV4::mod_feature_resource_path(mod_runtime_get()->manager, "test.any", "hd", "pack"), mine);
  EXPECT_FALSE(fs::exists(mods_root() / "texture-packs"));
}

TEST_F(mod_startup_test, exe_fingerprint_is_sha256sum_and_a_missing_exe_is_silent) {
  const fs::path exe = dir.path() / "GAME.EXE";
  std::string bytes;
  // 300000 bytes are 4687 blocks of 64 and 32 left over, so the hash also has to pad a partial
  // last block.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
  write_text(exe, bytes);
  start("SLES-99173", 0x80010000u, exe.string());
  const std::string cmd = "sha256sum '" + exe.string() + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  // The digest is the first 64 characters of the output, so the buffer is large enough even if a
  // long path is cut off.
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  pclose(p);
  EXPECT_EQ(mod_runtime_get()->exe_fingerprint, std::string(line, 64));

  // A path that cannot be opened leaves the fingerprint empty, but start-up still succeeds and
  // sets no error.
  start("SLES-99173", 0x80010000u, (dir.path() / "missing.exe").string());
  EXPECT_TRUE(mod_runtime_get()->exe_fingerprint.empty());
  EXPECT_TRUE(mod_runtime_get()->last_error.empty());
  EXPECT_EQ(mod_runtime_get()->mods_started, 1);
}

TEST_F(mod_startup_test, a_broken_state_file_gives_false_with_its_text) {
  write_text(mods_root() / "state.toml", "format_version = [\n");
  std::string error;
  // mods_startup is called directly here to get at its return value and error text.
  EXPECT_FALSE(mods_startup(mods_root().string(), "SLES-99173", 0x80010000u, "", &error));
  EXPECT_NE(error.find("state.toml"), std::string::npos) << error;
  EXPECT_EQ(mod_runtime_get()->last_error, error);
  EXPECT_EQ(mod_runtime_get()->mods_started, 0);
  // A failed start must not arm the entry step.
  EXPECT_EQ(mod_ram_plan_pending, 0);
}

// Start-up says what the scan did not take or did not understand, one line
// each on standard error, each naming its file once.
TEST_F(mod_startup_test, startup_names_what_the_store_scan_passed_over) {
  const fs::path typo = mods_root() / "installed" / "typo" / "1.0.0";
  // The misspelt key is ignored with a warning that gives its line, and the file is reported by
  // path.
  write_manifest(typo, "typo", "1.0.0", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefualt_enabled = true\n");
  write_text(mods_root() / "installed" / "broken" / "1.0.0" / "manifest.toml", "format_version = = 1\n");
  write_text(mods_root() / "pack.zip", "PK");
  fs::create_directories(mods_root() / "installed" / "empty" / "1.0.0");
  // This manifest sits directly in the package folder, without a version folder between.
  write_manifest(mods_root() / "installed" / "flat", "flat", "1.0.0");
  testing::internal::CaptureStderr();
  start();
  const std::string said = testing::internal::GetCapturedStderr();
  const fs::path broken = mods_root() / "installed" / "broken" / "1.0.0" / "manifest.toml";
  EXPECT_NE(said.find("tarnwick: mod manifest ignored: " + broken.string() + ": line 1: not valid TOML: "),
            std::string::npos)
      << said;
  // First and last occurrence are the same position only if the path appears exactly once.
  EXPECT_EQ(said.find(broken.string()), said.rfind(broken.string())) << "the path once: " << said;
  EXPECT_NE(said.find("tarnwick: " + (typo / "manifest.toml").string() +
                      " line 10: unknown key [[feature]] defualt_enabled; ignored\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("tarnwick: " + (mods_root() / "pack.zip").string() + ": a ZIP archive is not a package folder; "
                      "skipped"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("tarnwick: " + (mods_root() / "installed" / "empty" / "1.0.0").string() +
                      ": no manifest.toml in this package folder; skipped\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("tarnwick: " + (mods_root() / "installed" / "flat" / "manifest.toml").string() +
                      ": not in a version folder; skipped"),
            std::string::npos)
      << said;
}

TEST_F(mod_startup_test, startup_masks_the_entry_pc_and_arms_the_entry_step) {
  start("SLES-99173", 0x80010000u);
  // 0x80010000 is kept without its segment bits, so the entry pc can be recognised through any of
  // the RAM mirrors.
  EXPECT_EQ(mod_runtime_get()->entry_pc, 0x00010000u);
  EXPECT_EQ(mod_ram_plan_pending, 1);
}

TEST_F(mod_startup_test, activation_runs_apply_handlers_in_plan_order_with_timings) {
  TarnwickV4::ModPlan plan = plan_named("p1");
  // The order is h.b before h.a, so a run sorted by name would fail the test.
  plan.plugins = {plugin("h.b", "pkg.b", "fb"), plugin("h.a", "pkg.a", "fa")};
  start_with(plan);
  // Being static, the vector can be used in a lambda without a capture. It keeps its contents if
  // the test is repeated in one process, hence the clear().
  static std::vector<std::string> owners;
  owners.clear();
  registry_double::get().start_handler["h.b"] = [] {
    owners.push_back(mod_current_owner() != nullptr ? mod_current_owner()->package : "none");
    owners.push_back(mod_runtime_disc()->activation_open ? "open" : "closed");
  };
  host_launch_timings_clear();
  mod_activate_selected();
  EXPECT_EQ(registry_double::get().calls, (std::vector<std::string>{"start:h.b", "start:h.a"}));
  EXPECT_EQ(owners, (std::vector<std::string>{"pkg.b", "open"}));
  // The current owner and the open flag hold only while activation runs; both are back to none
  // afterwards.
  EXPECT_EQ(mod_current_owner(), nullptr);
  EXPECT_EQ(mod_runtime_disc()->activation_open, 0);

  launch_timing_entry e[8];
  u64 total = 0;
  // Two callbacks and the activation around them make three entries. The enclosing entry comes
  // last, and the callbacks point to it through parent, where 0 means no parent.
  ASSERT_EQ(host_launch_timings_read(e, 8, &total, nullptr), 3u);
  EXPECT_EQ(e[0].phase, LAUNCH_PHASE_PLUGIN_CALLBACK);
  EXPECT_STREQ(e[0].name, "pkg.b");
  EXPECT_STREQ(e[0].detail, "fb");
  EXPECT_EQ(e[0].done, 1);
  EXPECT_STREQ(e[1].name, "pkg.a");
  EXPECT_EQ(e[2].phase, LAUNCH_PHASE_PLUGIN_ACTIVATION);
  EXPECT_EQ(e[0].parent, e[2].id);
  EXPECT_EQ(e[2].parent, 0u);
}

TEST_F(mod_startup_test, vblank_pass_counts_ticks_and_skips_blocked_mods) {
  TarnwickV4::ModPlan plan = plan_named("p1");
  plan.plugins = {plugin("h.a", "pkg.a"), plugin("h.b", "pkg.b")};
  start_with(plan);
  // The counter is compared with its value before the passes, so ticks counted earlier do not
  // matter. Both passes count, although the blocked one calls no handler.
  const u64 tick = mod_counter_tick;
  mod_run_vblank_handlers();
  EXPECT_EQ(registry_double::get().calls, (std::vector<std::string>{"vblank:h.a", "vblank:h.b"}));
  mods_set_blocked(1);
  mod_run_vblank_handlers();
  EXPECT_EQ(registry_double::get().calls.size(), 2u);
  EXPECT_EQ(mod_counter_tick, tick + 2);
}

TEST_F(mod_startup_test, without_mods_nothing_runs) {
  start();  // no plan in force
  // start() alone puts no plan in force, so neither pass may reach the registry.
  mod_activate_selected();
  mod_run_vblank_handlers();
  EXPECT_TRUE(registry_double::get().calls.empty());
  EXPECT_FALSE(mod_runtime_mods_active());
}

}  // namespace
