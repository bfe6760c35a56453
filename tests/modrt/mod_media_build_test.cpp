// The mod media build: stock ranges under guarded overlays, the sector maps,
// and what a failed or successful build leaves in force.
#include <gtest/gtest.h>

#include "modrt/mod_media_build.h"
#include "tests/modrt/mod_media_kit.h"
#include "tests/support/scratch_dir.h"

using namespace tw_test;
using TarnwickV4::ModPlan;
using TarnwickV4::ModPlanOverlay;
using TarnwickV4::ModPlanWrite;

namespace {

// Builds mod media plans against small discs generated on the spot and compares the outcome with
// reference values worked out independently. For stock ranges the reference comes from a Python
// script that is given the data file and leaves either a digest or the word exceeds in model.txt.
// The build tests use a fixture whose state object survives from one build to the next, so they
// can check what a later failure leaves in force. Counting callbacks in its services show whether
// a build got as far as saving or clearing.
std::string model_digest(const fs::path& data, u32 target, bool raw, u64 offset, u64 length, const fs::path& dir) {
  const fs::path out = dir / "model.txt";
  EXPECT_EQ(run_tool({"/usr/bin/python3", std::string(TW_SOURCE_DIR) + "/tests/modrt/stock_range_model.py",
                      data.string(), std::to_string(target), raw ? "1" : "0", std::to_string(offset),
                      std::to_string(length), out.string()}),
            0);
  const std::vector<u8> text = read_bytes(out);
  return std::string(text.begin(), text.end());
}

TEST(ModMediaBuild, StockRangesMatchTheModel) {
  scratch_dir dir("modrt_range");
  const volume_set v = make_volume(dir.path());
  const u64 iso_size = v.user.size(), bin_size = fs::file_size(v.bin);
  struct range_case {
    const char* what;
    fs::path disc, data;
    u32 target;
    bool raw;
    u64 offset, length;
  };
  // User offsets count 2048-byte payloads even when the disc is a raw BIN. The third case starts
  // at 2048 * 5 - 100 = 10140, so it takes the last 100 bytes of sector 4 and the first 200 of
  // sector 5, which do not lie next to each other in the BIN. The two cases past the end repeat
  // earlier starts with a length one greater, to pin the exact limit.
  const range_case cases[] = {
      {"raw target on BIN", v.cue, v.bin, 1, true, 5000, 3000},
      {"user target on raw BIN", v.cue, v.bin, 2, true, 2048 * 3 + 100, 5000},
      {"user piece 100 bytes before a sector's end", v.cue, v.bin, 2, true, 2048 * 5 - 100, 300},
      {"user target on ISO", v.iso, v.iso, 2, false, 2048 * 3 + 100, 5000},
      {"user range ending at the last byte", v.iso, v.iso, 2, false, iso_size - 700, 700},
      {"raw range ending at the last byte", v.cue, v.bin, 1, true, bin_size - 3000, 3000},
      {"one byte past the end", v.iso, v.iso, 2, false, iso_size - 700, 701},
      {"raw one byte past the end", v.cue, v.bin, 1, true, bin_size - 3000, 3001},
  };
  for (const range_case& c : cases) {
    const std::string want = model_digest(c.data, c.target, c.raw, c.offset, c.length, dir.path());
    std::string hex, error;
    const bool ok = mod_stock_range_hash(c.disc, c.target, c.offset, c.length, &hex, &error);
    if (want == "exceeds") {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_EQ(error, "overlay expected range exceeds stock image") << c.what;
    } else {
      ASSERT_TRUE(ok) << c.what << ": " << error;
      EXPECT_EQ(hex, want) << c.what;
    }
  }
  // The CHD of the same volume gives the same user-data digests.
  std::string from_chd, from_iso, error;
  ASSERT_TRUE(mod_stock_range_hash(v.chd, 2, 2048 * 3 + 100, 5000, &from_chd, &error)) << error;
  ASSERT_TRUE(mod_stock_range_hash(v.iso, 2, 2048 * 3 + 100, 5000, &from_iso, &error)) << error;
  EXPECT_EQ(from_chd, from_iso);
  ASSERT_TRUE(mod_stock_range_hash(v.chd, 2, iso_size - 10, 10, &from_chd, &error)) << error;
  EXPECT_FALSE(mod_stock_range_hash(v.chd, 2, iso_size - 10, 11, &from_chd, &error));
  EXPECT_EQ(error, "overlay expected range exceeds stock CHD");
  // Neither this file nor none.iso below exists, so the choice between the CHD and the image
  // wording cannot rest on file contents.
  EXPECT_FALSE(mod_stock_range_hash(dir.path() / "none.chd", 2, 0, 1, &from_chd, &error));
  EXPECT_EQ(error, "cannot open stock CHD range: " + (dir.path() / "none.chd").string());
  EXPECT_FALSE(mod_stock_range_hash(dir.path() / "none.iso", 1, 0, 1, &from_chd, &error));
  EXPECT_EQ(error, "cannot open stock image range: " + (dir.path() / "none.iso").string());
}

ModPlanWrite write_at(u32 target, u64 offset) {
  ModPlanWrite w;
  w.target = target;
  w.offset = offset;
  w.guard = {0};
  w.replacement = {1};
  return w;
}

ModPlanOverlay overlay_at(u32 target, u64 offset, std::size_t length) {
  ModPlanOverlay o;
  o.target = target;
  o.offset = offset;
  o.data.assign(length, 0xEE);
  o.package = "pkg";
  o.feature = "feat";
  return o;
}

TEST(ModMediaBuild, SectorMaps) {
  ModPlan plan;
  // Map keys are sector numbers and the values are positions in the plan's list. Offset 4096 on
  // target 2 gives 4096 / 2048 = 2 for write 1, offset 2047 gives sector 0 for write 3, and 2352 *
  // 3 + 5 on target 1 gives raw sector 3 for write 2. Write 0 has target 0 and must appear in
  // neither map, yet it still counts as a position.
  plan.writes = {write_at(0, 4096), write_at(2, 4096), write_at(1, 2352 * 3 + 5), write_at(2, 2047)};
  // An overlay is entered under each sector it touches. Overlay 0 covers raw bytes 2000 to 2999
  // and so crosses 2352 into sector 1; overlay 1 fills exactly sector 2, bytes 4096 to 6143,
  // without spilling into 3; overlay 2 is empty and gets no entry; overlay 3 is two bytes long but
  // straddles 2048, so it is listed under 0 and 1.
  plan.overlays = {overlay_at(1, 2000, 1000), overlay_at(2, 4096, 2048), overlay_at(2, 0, 0), overlay_at(2, 2047, 2)};
  mod_lba_maps maps;
  mod_lba_maps_build(plan, &maps);
  EXPECT_EQ(maps.user_patches, (mod_lba_map{{0, {3}}, {2, {1}}}));
  EXPECT_EQ(maps.raw_patches, (mod_lba_map{{3, {2}}}));
  EXPECT_EQ(maps.raw_overlays, (mod_lba_map{{0, {0}}, {1, {0}}}));
  EXPECT_EQ(maps.user_overlays, (mod_lba_map{{0, {3}}, {1, {3}}, {2, {1}}}));
}

struct build_fixture {
  scratch_dir dir{"modrt_media"};
  mod_media_state state;
  mod_media_services services;
  int saves = 0, clears = 0;
  fs::path iso;
  std::vector<u8> user;

  build_fixture() {
    user = random_bytes(2048 * 20, 5);
    iso = dir.path() / "stock.iso";
    write_bytes(iso, user);
    services.save_state = [this](std::string*) {
      ++saves;
      return true;
    };
    services.clear_live_tables = [this] { ++clears; };
    services.match_host_plan = [](const ModPlan&, std::string*) { return true; };
  }
  // Plans differ only in the overlay's package, since the fingerprint is the same for each id, so
  // tests recognise the plan in force by that package.
  ModPlan good_plan(const std::string& id) {
    ModPlan p;
    p.ok = true;
    p.fingerprint = std::string(64, 'b');
    p.errors.clear();
    ModPlanOverlay o = overlay_at(2, 100, 50);
    // The checksum is taken over stock bytes 100 to 149, the place the overlay covers, not over
    // the 0xEE data that replaces them. Changing the offset or length above without this slice
    // makes the build fail.
    o.expected_sha256 = sha256_hex(std::vector<u8>(user.begin() + 100, user.begin() + 150));
    o.package = id;
    p.overlays.push_back(o);
    return p;
  }
  bool build(ModPlan plan, bool persist, bool checks, std::string* error, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    const bool ok = mod_media_build(&state, std::move(plan), dir.path() / "mods", iso, persist, checks, services, error);
    const std::string text = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = text;
    return ok;
  }
};

TEST(ModMediaBuild, InvalidPlanErrorsAreJoinedAfterImplicitActivations) {
  build_fixture f;
  ModPlan p;
  p.ok = false;
  p.errors = {"e1", "e2"};
  // The activated package and feature come first, then the package and feature that required them.
  // The message is printed even though the plan is refused.
  p.auto_enabled.push_back({"a.pkg", "base", "b.pkg", "extra"});
  std::string error, printed;
  EXPECT_FALSE(f.build(p, true, false, &error, &printed));
  EXPECT_EQ(error, "e1\ne2");
  EXPECT_EQ(f.state.last_error, "e1\ne2");
  EXPECT_EQ(printed, "tarnwick: mod feature a.pkg/base activated implicitly (required by b.pkg/extra)\n");
  EXPECT_FALSE(f.state.launched_marked);
  EXPECT_EQ(f.saves, 0);
}

TEST(ModMediaBuild, SuccessPutsThePlanInForceAndFailureKeepsIt) {
  build_fixture f;
  std::string error;
  f.state.private_disc = "/old/derived.bin";
  ASSERT_TRUE(f.build(f.good_plan("first"), true, false, &error)) << error;
  EXPECT_TRUE(f.state.has_active);
  EXPECT_TRUE(f.state.launched_marked);
  EXPECT_EQ(f.state.active.overlays[0].package, "first");
  EXPECT_EQ(f.state.launched.overlays[0].package, "first");
  EXPECT_TRUE(f.state.private_disc.empty());
  EXPECT_FALSE(f.state.private_disc_file);
  EXPECT_EQ(f.state.maps.user_overlays, (mod_lba_map{{0, {0}}}));
  EXPECT_EQ(f.saves, 1);
  EXPECT_EQ(f.clears, 1);

  // A stock range that no longer matches: the first plan stays, also as the
  // launched one.
  ModPlan bad = f.good_plan("second");
  bad.overlays[0].expected_sha256 = std::string(64, 'c');
  bad.overlays[0].feature = "feat";
  EXPECT_FALSE(f.build(bad, true, false, &error));
  EXPECT_EQ(error, "second/feat: stock overlay range checksum failed");
  EXPECT_EQ(f.state.active.overlays[0].package, "first");
  EXPECT_EQ(f.state.launched.overlays[0].package, "first");
  EXPECT_EQ(f.saves, 1);

  // Past the end of the stock image: the range's own text.
  ModPlan past = f.good_plan("third");
  // The image has 40960 bytes, so the range starts at 40950 and its 50 bytes run 40 past the end.
  // The range error arrives without the package prefix that a checksum mismatch gets.
  past.overlays[0].offset = f.user.size() - 10;
  EXPECT_FALSE(f.build(past, true, false, &error));
  EXPECT_EQ(error, "overlay expected range exceeds stock image");

  // Without persist the selection is not saved.
  ASSERT_TRUE(f.build(f.good_plan("fourth"), false, false, &error)) << error;
  EXPECT_EQ(f.saves, 1);
  EXPECT_EQ(f.state.active.overlays[0].package, "fourth");
}

TEST(ModMediaBuild, OverlaysWithoutExpectedBytesReadNothing) {
  build_fixture f;
  ModPlan p = f.good_plan("x");
  // With no expected checksum there is no stock range to read, so an offset of 1073741824 on a
  // 40960-byte image does not stop the build.
  p.overlays[0].expected_sha256.clear();
  p.overlays[0].offset = 1u << 30;  // far past the image
  std::string error;
  EXPECT_TRUE(f.build(p, false, false, &error)) << error;
}

TEST(ModMediaBuild, NetplayChecks) {
  build_fixture f;
  ModPlan p = f.good_plan("x");
  TarnwickV4::ModPlanResource r;
  r.package = "pkg";
  r.feature = "feat";
  r.resource = "music";
  r.sha256 = std::string(64, 'd');
  p.resources.push_back(r);
  std::string error;
  // Each failing call in this test has one thing wrong, so the error shows which check refused it:
  // here the resource has a hash but no media, next the host plan does not match, and last the
  // media is there but the hash is gone.
  EXPECT_FALSE(f.build(p, false, true, &error));
  EXPECT_EQ(error, "pkg/feat: netplay requires a verified size and SHA-256 for resource music");
  p.resources[0].media = std::make_shared<const std::vector<u8>>(4);
  f.services.match_host_plan = [](const ModPlan&, std::string* why) {
    *why = "host plan differs";
    return false;
  };
  EXPECT_FALSE(f.build(p, false, true, &error));
  EXPECT_EQ(error, "host plan differs");
  f.services.match_host_plan = [](const ModPlan&, std::string*) { return true; };
  EXPECT_TRUE(f.build(p, false, true, &error)) << error;
  p.resources[0].sha256.clear();
  EXPECT_FALSE(f.build(p, false, true, &error));
  EXPECT_EQ(error, "pkg/feat: netplay requires a verified size and SHA-256 for resource music");
}

TEST(ModMediaBuild, DerivedDiscBecomesThePrivateDisc) {
  build_fixture f;
  std::vector<u8> target = f.user;
  // Flipping all eight bits guarantees a difference whatever the random byte was, so reading the
  // target back proves the patch was applied.
  target[3000] ^= 0xFF;
  write_bytes(f.dir.path() / "target.bin", target);
  const fs::path patch = f.dir.path() / "d.vcdiff";
  ASSERT_TRUE(make_vcdiff(f.iso, f.dir.path() / "target.bin", patch));
  ModPlan p = f.good_plan("legacy.pkg");
  TarnwickV4::ModPlanDerivedDisc d;
  d.patch = patch;
  d.patch_sha256 = sha256_hex(read_bytes(patch));
  d.output_size = target.size();
  d.output_sha256 = sha256_hex(target);
  d.package = "legacy.pkg";
  p.derived_discs.push_back(d);
  setenv("TARNWICK_XDELTA3", "/usr/bin/xdelta3", 1);
  std::string error;
  ASSERT_TRUE(f.build(p, false, false, &error)) << error;
  EXPECT_EQ(f.state.private_disc, f.dir.path() / "mods" / "cache" / (std::string(64, 'b') + ".bin"));
  EXPECT_EQ(read_bytes(f.state.private_disc), target);
  ASSERT_TRUE(f.state.private_disc_file) << "the verified disc is held open";
  EXPECT_EQ(read_bytes(f.state.private_disc_file->path()), target);
  unsetenv("TARNWICK_XDELTA3");
}

}  // namespace
