// The start-up resolution over the mod runtime: a selected legacy package
// whose derived disc is built at start-up becomes the disc the drive mounts,
// the selection is saved, and every step of the launch leaves its timing
// entry, nested in the whole call's, in the order the steps ran. A failing
// step leaves the previous state in force.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "modrt/mod_launch_timings.h"
#include "modrt/mod_netplay_services.h"
#include "modrt/mod_startup_resolve.h"
#include "tests/modrt/mod_media_kit.h"
#include "tests/modrt/modrt_fixture.h"

namespace {

namespace fs = std::filesystem;
using tw_test::read_bytes;
using tw_test::sha256_hex;
using tw_test::write_bytes;

// Builds a stock image and a target differing in one byte, packs the difference as a derived-disc
// package and lets mod_resolve_startup turn the selection into a mounted disc. The order is fixed:
// write the package and state file, call start() to scan them, then resolve. Results are read from
// the runtime, the disc services, the cache folder and the timing ring, which the tests clear just
// before the call they measure. This helper returns the ring's entries, cut to the number actually
// read.
std::vector<launch_timing_entry> timings() {
  std::vector<launch_timing_entry> out(LAUNCH_TIMING_RING_ENTRIES);
  out.resize(host_launch_timings_read(out.data(), LAUNCH_TIMING_RING_ENTRIES, nullptr, nullptr));
  return out;
}

std::vector<std::string> phase_names(const std::vector<launch_timing_entry>& entries) {
  std::vector<std::string> names;
  for (const launch_timing_entry& e : entries) names.push_back(host_launch_phase_name(e.phase));
  return names;
}

class mod_startup_join : public tw_test::modrt_test {
 protected:
  void SetUp() override {
    modrt_test::SetUp();
    // Both variables are process-wide, so TearDown removes them again; otherwise later tests in
    // the same program would see a deleted folder.
    setenv("LOCALAPPDATA", (dir.path() / "local").c_str(), 1);
    setenv("TARNWICK_XDELTA3", "/usr/bin/xdelta3", 1);
    stock = dir.path() / "stock.iso";
    std::vector<u8> bytes = tw_test::random_bytes(64 * 2048, 86);
    // The stock image must be written before the flip below, since the same vector then becomes
    // the target. XOR with a nonzero value is sure to change the byte, here at 5 * 2048 + 17 =
    // 10257.
    write_bytes(stock, bytes);
    bytes[5 * 2048 + 17] ^= 0x5A;
    target = bytes;
    write_bytes(dir.path() / "target.iso", target);
  }
  void TearDown() override {
    unsetenv("LOCALAPPDATA");
    unsetenv("TARNWICK_XDELTA3");
    modrt_test::TearDown();
  }

  // A legacy package carrying the VCDIFF patch from the stock image to the
  // target, selected in the state file.
  void write_package(const std::string& patch_sha = "") {
    const fs::path folder = mods_root() / "installed" / "test.derived" / "1.0.0";
    fs::create_directories(folder);
    // A failed ASSERT here leaves only this helper, and the calling test carries on without a
    // manifest.
    ASSERT_TRUE(tw_test::make_vcdiff(stock, dir.path() / "target.iso", folder / "disc.vcdiff"));
    // A given checksum replaces the real one in the manifest, which lets a test make the patch
    // check fail while the patch file itself is good.
    const std::string sha = patch_sha.empty() ? sha256_hex(read_bytes(folder / "disc.vcdiff")) : patch_sha;
    tw_test::write_text(folder / "manifest.toml",
                        "format_version = 1\nid = \"test.derived\"\nversion = \"1.0.0\"\nname = \"Derived\"\n"
                        "[[target]]\ngame_id = \"SLES-99173\"\n"
                        "[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" +
                            sha + "\"\noutput_size = " + std::to_string(target.size()) + "\noutput_sha256 = \"" +
                            sha256_hex(target) + "\"\n");
    tw_test::write_text(mods_root() / "state.toml",
                        "format_version = 2\n[[package]]\nid = \"test.derived\"\nenabled = true\n");
  }

  fs::path stock;
  std::vector<u8> target;
};

TEST_F(mod_startup_join, a_selected_derived_disc_is_built_and_becomes_the_mounted_disc) {
  write_package();
  start();
  // A selection the state file does not hold yet (a package outside the
  // catalog: kept, inactive) is saved by the start-up step.
  mod_runtime_get()->manager.selections["other.pkg"] = TarnwickV4::ModSelection{};
  // Clears what start() may have recorded, so the list below holds the steps of the resolution
  // only.
  host_launch_timings_clear();
  std::string error;
  ASSERT_TRUE(mod_resolve_startup(stock.string(), &error, true)) << error;

  const mod_runtime* rt = mod_runtime_get();
  ASSERT_TRUE(rt->plan.ok);
  // The built disc is named after the plan's fingerprint, so the same plan finds its file again on
  // the next start.
  const fs::path cache = mods_root() / "cache" / (rt->plan.fingerprint + ".bin");
  EXPECT_EQ(mod_runtime_disc_info(), cache.string());
  // The two paths may be spelt differently, so they are compared as files and not as strings.
  EXPECT_TRUE(fs::equivalent(mod_runtime_disc()->disc_path, cache))
      << "the CD-ROM side's disc services name the mounted disc";
  EXPECT_EQ(mod_runtime_disc_mount(), mod_runtime_disc()->disc_path);
  EXPECT_EQ(read_bytes(cache), target);
  // The runtime's own disc path and fingerprint still describe the stock image; only the mounted
  // disc is the derived one.
  EXPECT_EQ(rt->disc_path, stock.string());
  EXPECT_EQ(rt->disc_fingerprint, sha256_hex(read_bytes(stock)));
  EXPECT_NE(tw_test::read_text(mods_root() / "state.toml").find("other.pkg"), std::string::npos)
      << "an ordinary start saves the selection";
  EXPECT_TRUE(rt->media.launched_marked);
  EXPECT_EQ(rt->media.launched.fingerprint, rt->plan.fingerprint);

  const std::vector<launch_timing_entry> e = timings();
  EXPECT_EQ(phase_names(e), (std::vector<std::string>{"disc_hash", "prepare_resources", "resolve", "overlay_verify",
                                                      "derived_disc", "save_state", "build_disc_index", "commit"}));
  ASSERT_FALSE(e.empty());
  // The enclosing entry comes after its steps, so commit is the last one, and its id is the parent
  // of all the others.
  const launch_timing_entry& commit = e.back();
  EXPECT_EQ(commit.parent, 0u);
  for (const launch_timing_entry& step : e) {
    EXPECT_EQ(step.done, 1) << host_launch_phase_name(step.phase);
    // Compares addresses to leave out the last element, which works only because the loop variable
    // is a reference into e.
    if (&step != &commit) {
      EXPECT_EQ(step.parent, commit.id) << host_launch_phase_name(step.phase);
    }
  }

  // The same disc again: no second fingerprint, the cached disc reused.
  host_launch_timings_clear();
  // Compared with the first call, disc_hash is gone because the disc is unchanged, and save_state
  // because the selection is already saved and the last argument is false. derived_disc still
  // appears, as the cached file goes through that step too.
  ASSERT_TRUE(mod_resolve_startup(stock.string(), &error, false)) << error;
  EXPECT_EQ(phase_names(timings()), (std::vector<std::string>{"prepare_resources", "resolve", "overlay_verify",
                                                              "derived_disc", "build_disc_index", "commit"}));
  EXPECT_EQ(mod_runtime_disc_info(), cache.string());
}

// Between the check of the derived disc and the drive's mount, another file
// renamed over the cache name changes nothing: the drive reads the disc
// that was verified, through the descriptor the check read.
TEST_F(mod_startup_join, the_drive_reads_the_verified_disc_whatever_is_renamed_over_its_name) {
  write_package();
  start();
  std::string error;
  ASSERT_TRUE(mod_resolve_startup(stock.string(), &error, true)) << error;
  const fs::path cache = mods_root() / "cache" / (mod_runtime_get()->plan.fingerprint + ".bin");
  std::vector<u8> other = target;
  // One byte in sector 9 differs and the size is the same, so only the contents can tell the two
  // files apart.
  other[9 * 2048] ^= 0x77;
  write_bytes(dir.path() / "swap.bin", other);
  // The rename gives the name to a new file and leaves the old file's contents as they were.
  // Writing into the cache file directly would change the verified disc itself.
  fs::rename(dir.path() / "swap.bin", cache);
  ASSERT_EQ(read_bytes(cache), other);
  EXPECT_EQ(mod_runtime_disc_info(), cache.string()) << "messages still name the cache file";
  EXPECT_EQ(read_bytes(mod_runtime_disc()->disc_path), target);
  EXPECT_EQ(read_bytes(mod_runtime_disc_mount()), target);
}

TEST_F(mod_startup_join, a_failing_derived_disc_keeps_the_stock_disc_and_ends_the_steps_undone) {
  // 64 hex digits have the length of a SHA-256 but do not match the patch, so the manifest is well
  // formed and the checksum step is what fails.
  write_package(std::string(64, 'e'));
  start();
  host_launch_timings_clear();
  std::string error;
  EXPECT_FALSE(mod_resolve_startup(stock.string(), &error, true));
  EXPECT_EQ(error, "test.derived: derived-disc patch checksum failed");
  EXPECT_EQ(mod_runtime_get()->last_error, error);
  EXPECT_TRUE(mod_runtime_disc_info().empty());
  EXPECT_FALSE(mod_runtime_get()->plan.ok) << "no plan went in force";
  // The checksum is tested before anything is built, so not even the cache folder is created.
  EXPECT_FALSE(fs::exists(mods_root() / "cache"));
  const std::vector<launch_timing_entry> e = timings();
  // save_state and build_disc_index are missing because the steps after the failure do not run.
  // commit is still closed, with done left at 0, so a failed launch shows in the timings.
  EXPECT_EQ(phase_names(e), (std::vector<std::string>{"disc_hash", "prepare_resources", "resolve", "overlay_verify",
                                                      "derived_disc", "commit"}));
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[4].done, 0) << "the derived-disc step failed";
  EXPECT_EQ(e[5].done, 0) << "the whole call failed";
}

TEST_F(mod_startup_join, without_mods_started_the_call_records_one_commit_and_changes_nothing) {
  // start() is not called here, so there are no mods to resolve: no disc is hashed, error is not
  // written, and the call returns true.
  host_launch_timings_clear();
  mods_set_blocked(1);
  std::string error = "untouched";
  EXPECT_TRUE(mod_resolve_startup(stock.string(), &error, true));
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(mods_blocked(), 0) << "every call clears the block";
  EXPECT_TRUE(mod_runtime_get()->disc_fingerprint.empty());
  const std::vector<launch_timing_entry> e = timings();
  ASSERT_EQ(phase_names(e), std::vector<std::string>{"commit"});
  EXPECT_EQ(e[0].done, 1);
}

TEST_F(mod_startup_join, a_start_that_changes_nothing_of_the_selection_writes_no_state_file) {
  std::string error;
  // A store folder that does not exist is not an error, and the plan that results is valid but
  // empty. The stock image is then the disc to mount.
  ASSERT_TRUE(mods_startup((dir.path() / "absent").string(), "SLES-99173", 0, "", &error)) << error;
  ASSERT_TRUE(mod_resolve_startup(stock.string(), &error, true)) << error;
  EXPECT_FALSE(fs::exists(dir.path() / "absent")) << "no store is made beside the program";
  EXPECT_TRUE(mod_runtime_get()->plan.ok);
  EXPECT_EQ(mod_runtime_disc()->disc_path, stock.string());
  // A store whose state file already holds the selection is left as it was.
  write_package();
  // The time is checked as well as the text, because rewriting the same text would go unnoticed in
  // a comparison of contents.
  const fs::file_time_type written = fs::last_write_time(mods_root() / "state.toml");
  const std::string text = tw_test::read_text(mods_root() / "state.toml");
  start();
  ASSERT_TRUE(mod_resolve_startup(stock.string(), &error, true)) << error;
  EXPECT_EQ(tw_test::read_text(mods_root() / "state.toml"), text);
  EXPECT_EQ(fs::last_write_time(mods_root() / "state.toml"), written);
}

TEST_F(mod_startup_join, a_plan_without_derived_disc_mounts_the_stock_disc_again) {
  write_package();
  start();
  std::string error;
  ASSERT_TRUE(mod_resolve_startup(stock.string(), &error, true)) << error;
  ASSERT_FALSE(mod_runtime_disc_info().empty());
  // The package stays installed but is no longer selected. The second start has to drop the
  // derived disc of the first, or the drive would go on reading it.
  tw_test::write_text(mods_root() / "state.toml", "format_version = 2\n");
  start();
  ASSERT_TRUE(mod_resolve_startup(stock.string(), &error, true)) << error;
  EXPECT_TRUE(mod_runtime_disc_info().empty());
  EXPECT_EQ(mod_runtime_disc()->disc_path, stock.string());
}

}  // namespace
