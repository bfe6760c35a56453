// The package store: the scan into the catalog, its ignored texts, the
// legacy migration, containment of folder links, and the developer filter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "mods/mod_file.h"
#include "mods/mod_manager.h"
#include "mods/mod_plan.h"
#include "mods/mod_text.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace TarnwickV4;
namespace fs = std::filesystem;
using tw_test::write_manifest;

namespace {

// Each TEST_F runs on a new fixture object, so it starts with its own scratch folder and a manager
// whose catalog, selections and settings no other test has touched. The tests build a store on
// disk below root(), run mod_scan_packages and then compare the manager's public fields.
class Store : public ::testing::Test {
 protected:
  tw_test::scratch_dir dir{"mod_store"};
  fs::path root() const { return dir.path() / "mods"; }
  // Must stay below dir: members are initialised in the order of their declaration, and root()
  // reads dir. The constructor is handed the path of a folder that no line of the fixture creates;
  // it comes into being when a test writes below it.
  ModPackageManager manager{root()};
};

// A store that does not exist yet counts as an empty one, so the scan returns true and not the
// failure that UnreadableStoreFolderStopsTheScan gets for a path that exists but is no folder. The
// developer flag is checked here because DeveloperFeatures relies on it being on by default.
TEST_F(Store, MissingRootIsEmpty) {
  std::string error = "x";
  EXPECT_TRUE(manager.mod_scan_packages(&error));
  EXPECT_TRUE(manager.catalog.empty());
  EXPECT_TRUE(manager.ignored_manifests.empty());
  EXPECT_TRUE(manager.allow_developer_features);
}

TEST_F(Store, ScanTable) {
  // The folder says foo and the manifest says bar, so the package is refused; the count of "bar"
  // below shows that the manifest's own id does not bring it into the catalog.
  write_manifest(root() / "bundled/foo/1.0.0", "bar", "1.0.0");
  write_manifest(root() / "bundled/short/1.0", "short", "1.0.0");
  // The same id and version in both halves of the store: one catalog entry must remain, and the
  // checks below want the installed one, by origin 1 and by its root.
  write_manifest(root() / "bundled/both/2.0.0", "both", "2.0.0");
  write_manifest(root() / "installed/both/2.0.0", "both", "2.0.0");
  write_manifest(root() / "installed/multi/1.9.0", "multi", "1.9.0");
  write_manifest(root() / "installed/multi/1.10.0", "multi", "1.10.0");
  tw_test::write_text(root() / "installed/broken/1.0.0/manifest.toml", "format_version = \n");
  fs::create_directories(root() / "installed/empty/1.0.0");  // no manifest: a note
  tw_test::write_text(root() / "installed/afile", "x");      // a file at the id level: silent
  tw_test::write_text(root() / "installed/multi/notes", "x");

  ASSERT_TRUE(manager.mod_scan_packages());
  const fs::path foo = root() / "bundled/foo/1.0.0/manifest.toml";
  const fs::path shrt = root() / "bundled/short/1.0/manifest.toml";
  const fs::path broken = root() / "installed/broken/1.0.0/manifest.toml";
  ASSERT_EQ(manager.ignored_manifests.size(), 3u);
  // Sorting a copy keeps the order of the directory walk out of the test. The paths share root(),
  // so bundled/foo, bundled/short and installed/broken land at 0, 1 and 2.
  std::vector<std::string> texts = manager.ignored_manifests;
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts[0], foo.string() + ": package path does not match manifest id/version");
  EXPECT_EQ(texts[1], shrt.string() + ": package path does not match manifest id/version");
  // The path once, with the line the error points at.
  EXPECT_EQ(texts[2].rfind(broken.string() + ": line 1: not valid TOML: ", 0), 0u) << texts[2];
  EXPECT_EQ(texts[2].find(broken.string(), 1), std::string::npos) << texts[2];
  EXPECT_EQ(manager.scan_notes, (std::vector<std::string>{(root() / "installed/empty/1.0.0").string() +
                                                          ": no manifest.toml in this package folder; skipped"}));

  EXPECT_EQ(manager.catalog.count("bar"), 0u);
  ASSERT_EQ(manager.catalog.count("both"), 1u);
  ASSERT_EQ(manager.catalog["both"].size(), 1u);
  EXPECT_EQ(manager.catalog["both"]["2.0.0"].origin, 1u);
  EXPECT_EQ(manager.catalog["both"]["2.0.0"].root, root() / "installed/both/2.0.0");
  std::vector<std::string> versions;
  for (const auto& kv : manager.catalog["multi"]) versions.push_back(kv.first);
  EXPECT_EQ(versions, (std::vector<std::string>{"1.10.0", "1.9.0"}));  // byte order, not version order
}

// What the scan passes over is named, one line each: an archive where
// packages go, a package folder without its manifest, a manifest without
// its version folder, and a key of a manifest no reader looks up (that
// package is still taken).
TEST_F(Store, WhatTheScanPassesOverIsNamed) {
  tw_test::write_text(root() / "pack.zip", "PK");
  tw_test::write_text(root() / "installed/Other.ZIP", "PK");
  tw_test::write_text(root() / "installed/foo/foo-1.0.0.zip", "PK");
  tw_test::write_text(root() / "bundled/b.zip", "PK");
  fs::create_directories(root() / "installed/foo/1.0.0/foo");  // unpacked one level too deep
  // The text "x" is not valid TOML, so had the scan read this manifest it would have landed in
  // ignored_manifests, which must stay empty. What is reported is the version folder above it,
  // which has no manifest of its own.
  tw_test::write_text(root() / "installed/foo/1.0.0/foo/manifest.toml", "x");
  write_manifest(root() / "installed/flat", "flat", "1.0.0");  // no version folder
  write_manifest(root() / "installed/typo/1.0.0", "typo", "1.0.0",
                 "[[feature]]\nid = \"f\"\nname = \"F\"\ndefualt_enabled = true\n");  // line 10
  tw_test::write_text(root() / "installed/notes.txt", "a file that is no archive: silent");

  testing::internal::CaptureStderr();
  ASSERT_TRUE(manager.mod_scan_packages());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(manager.ignored_manifests.empty()) << manager.ignored_manifests[0];
  EXPECT_EQ(manager.catalog.count("typo"), 1u) << "a package with an unknown key is still taken";
  std::vector<std::string> notes = manager.scan_notes;
  std::sort(notes.begin(), notes.end());
  const std::string unpack = "; skipped (the program unpacks no archive: unpack it so that its manifest.toml lies in " +
                             (root() / "installed/<id>/<version>").string() + ")";
  const fs::path typo = root() / "installed/typo/1.0.0/manifest.toml";
  std::vector<std::string> want = {
      (root() / "pack.zip").string() + ": a ZIP archive is not a package folder" + unpack,
      (root() / "installed/Other.ZIP").string() + ": a ZIP archive is not a package folder" + unpack,
      (root() / "installed/foo/foo-1.0.0.zip").string() + ": a ZIP archive is not a package folder" + unpack,
      (root() / "bundled/b.zip").string() + ": a ZIP archive is not a package folder" + unpack,
      (root() / "installed/foo/1.0.0").string() + ": no manifest.toml in this package folder; skipped",
      (root() / "installed/flat/manifest.toml").string() +
          ": not in a version folder; skipped (a package's manifest lies in " +
          (root() / "installed/<id>/<version>/manifest.toml").string() + ")",
      typo.string() + " line 10: unknown key [[feature]] defualt_enabled; ignored",
  };
  // With both lists sorted, the comparison ignores the order of the walk but still demands the
  // same seven lines: a note for notes.txt would fail it.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(notes, want);
}

TEST_F(Store, BundledOnlyKeepsOriginZero) {
  write_manifest(root() / "bundled/foo/1.0.0", "foo", "1.0.0");
  ASSERT_TRUE(manager.mod_scan_packages());
  EXPECT_EQ(manager.catalog["foo"]["1.0.0"].origin, 0u);
}

TEST_F(Store, UnreadableStoreFolderStopsTheScan) {
  tw_test::write_text(root() / "bundled", "not a folder");
  // A valid package, so the empty catalog below can come from nothing but the scan stopping at
  // bundled, before it took anything from installed.
  write_manifest(root() / "installed/foo/1.0.0", "foo", "1.0.0");
  std::string error;
  EXPECT_FALSE(manager.mod_scan_packages(&error));
  EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("cannot scan packages: ").size());
  EXPECT_TRUE(manager.catalog.empty());  // "installed" was not scanned
}

TEST_F(Store, LinksOutOfTheStoreAreNotFollowed) {
  const fs::path outside = dir.path() / "elsewhere";
  // Both outside packages have matching ids and versions and would be accepted inside the store,
  // so their refusal rests on where they lie. One link stands at the id level (evil), the other at
  // the version level (loose).
  write_manifest(outside / "evil/1.0.0", "evil", "1.0.0");
  write_manifest(outside / "loose/1.0.0", "loose", "1.0.0");
  fs::create_directories(root() / "installed/loose");
  fs::create_directories(root() / "installed");
  fs::create_directory_symlink(outside / "evil", root() / "installed/evil");
  fs::create_directory_symlink(outside / "loose/1.0.0", root() / "installed/loose/1.0.0");
  write_manifest(root() / "installed/good/1.0.0", "good", "1.0.0");
  // A link that leaves the store does not fail the scan: it is listed as ignored and good is still
  // taken. The message names the link in the store, not the folder it points to.
  ASSERT_TRUE(manager.mod_scan_packages());
  EXPECT_EQ(manager.catalog.count("evil"), 0u);
  EXPECT_EQ(manager.catalog.count("loose"), 0u);
  EXPECT_EQ(manager.catalog.count("good"), 1u);
  std::vector<std::string> texts = manager.ignored_manifests;
  std::sort(texts.begin(), texts.end());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], (root() / "installed/evil").string() + ": package folder lies outside the store");
  EXPECT_EQ(texts[1], (root() / "installed/loose/1.0.0").string() + ": package folder lies outside the store");
}

TEST_F(Store, LinksInsideTheStoreAreFollowed) {
  // installed/archive/x holds no manifest, so it adds nothing of its own.
  write_manifest(root() / "installed/archive/x/foo/1.0.0", "foo", "1.0.0");
  // The link's target resolves to a place below root(), so it is followed. The id and version are
  // matched against the link's path, foo/1.0.0, and the real location under archive/x does not
  // matter.
  fs::create_directory_symlink(root() / "installed/archive/x/foo", root() / "installed/foo");
  ASSERT_TRUE(manager.mod_scan_packages());
  EXPECT_EQ(manager.catalog.count("foo"), 1u);
  EXPECT_TRUE(manager.ignored_manifests.empty());
}

TEST_F(Store, LegacyMigration) {
  write_manifest(root() / "packages/foo/1.0.0", "foo", "1.0.0");
  // The extra comment line marks this copy. Its absence from installed/dup after the scan proves
  // that the migration did not overwrite the installed version, although the packages folder is
  // gone as a whole.
  write_manifest(root() / "packages/dup/1.0.0", "dup", "1.0.0", "# legacy copy\n");
  write_manifest(root() / "installed/dup/1.0.0", "dup", "1.0.0");
  ASSERT_TRUE(manager.mod_scan_packages());
  EXPECT_FALSE(fs::exists(root() / "packages"));
  EXPECT_TRUE(fs::exists(root() / "installed/foo/1.0.0/manifest.toml"));
  EXPECT_EQ(tw_test::read_text(root() / "installed/dup/1.0.0/manifest.toml").find("legacy copy"), std::string::npos);
  EXPECT_EQ(manager.catalog["foo"]["1.0.0"].origin, 1u);
  EXPECT_TRUE(manager.ignored_manifests.empty());
}

TEST_F(Store, LegacyMigrationFailureKeepsTheOldStore) {
  write_manifest(root() / "packages/foo/1.0.0", "foo", "1.0.0");
  tw_test::write_text(root() / "installed", "a file where the folder should be");
  // The second round shows that a failed migration can be tried again: the list still holds one
  // message, so it is rebuilt by each scan and not appended to, and the old manifest is still
  // where it was.
  for (int scan = 0; scan < 2; ++scan) {
    EXPECT_FALSE(manager.mod_scan_packages());  // "installed" cannot be listed
    ASSERT_EQ(manager.ignored_manifests.size(), 1u);
    EXPECT_EQ(manager.ignored_manifests[0], (root() / "packages").string() + ": could not migrate 1 package version(s) to " +
                                                (root() / "installed").string() + "; the old catalog was left in place");
    EXPECT_TRUE(fs::exists(root() / "packages/foo/1.0.0/manifest.toml"));
  }
}

TEST_F(Store, DeveloperFeatures) {
  const std::string dev_only = "[[feature]]\nid = \"dbg\"\nname = \"Debug\"\nchannel = \"developer\"\n";
  // Feature dbg owns an option, a plug-in and a patch, and main owns an option and a patch. With
  // the filter on, everything that names dbg must go and what names main must stay.
  const std::string mixed =
      "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
      "[[feature]]\nid = \"dbg\"\nname = \"Debug\"\nchannel = \"developer\"\n"
      "[[option]]\nfeature = \"dbg\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\n"
      "[[option]]\nfeature = \"main\"\nid = \"y\"\nlabel = \"Y\"\ntype = \"boolean\"\n"
      "[[plugin]]\nfeature = \"dbg\"\nid = \"psx.pgxp\"\n"
      "[[patch]]\nfeature = \"dbg\"\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n"
      "[[patch]]\nfeature = \"main\"\ntarget = \"disc\"\noffset = 1\nexpected = \"00\"\nreplace = \"01\"\n";
  write_manifest(root() / "installed/devonly/1.0.0", "devonly", "1.0.0", dev_only);
  write_manifest(root() / "installed/mixed/1.0.0", "mixed", "1.0.0", mixed);
  ASSERT_TRUE(manager.mod_scan_packages());
  EXPECT_EQ(manager.catalog.count("devonly"), 1u);
  EXPECT_EQ(manager.catalog["mixed"]["1.0.0"].features.size(), 2u);

  // The filter works during the scan, so a changed flag shows in the catalog after the next one.
  // devonly loses its single feature and with it its place in the catalog, without an entry in
  // ignored_manifests.
  manager.allow_developer_features = false;
  ASSERT_TRUE(manager.mod_scan_packages());
  EXPECT_EQ(manager.catalog.count("devonly"), 0u);
  EXPECT_TRUE(manager.ignored_manifests.empty());
  const ModPackage& p = manager.catalog["mixed"]["1.0.0"];
  ASSERT_EQ(p.features.size(), 1u);
  EXPECT_EQ(p.features[0].id, "main");
  ASSERT_EQ(p.options.size(), 1u);
  EXPECT_EQ(p.options[0].id, "y");
  EXPECT_TRUE(p.plugins.empty());
  ASSERT_EQ(p.patches.size(), 1u);
  EXPECT_EQ(p.patches[0].feature, "main");

  // Overlays and derived discs are checked on a record built in memory, which spares payload files
  // and their hashes. The call edits the record in place and returns true here, where main is
  // left.
  ModPackage record;
  record.features = {ModFeature{}, ModFeature{}};
  record.features[0].id = "main";
  record.features[1].id = "dbg";
  record.features[1].channel = MOD_CHANNEL_DEVELOPER;
  record.overlays.resize(2);
  record.overlays[0].feature = "dbg";
  record.overlays[1].feature = "main";
  record.derived_discs.resize(1);
  EXPECT_TRUE(ModPackageManager::mod_strip_developer_features(record));
  ASSERT_EQ(record.overlays.size(), 1u);
  EXPECT_EQ(record.overlays[0].feature, "main");
  EXPECT_EQ(record.derived_discs.size(), 1u) << "derived discs belong to no declared feature";
}

TEST_F(Store, SetRootAndCopies) {
  // The mismatched id leaves one entry in ignored_manifests, needed further down to see that
  // setting a new root keeps that list while it clears selections and bindings.
  write_manifest(root() / "bundled/foo/1.0.0", "bar", "1.0.0");
  ASSERT_TRUE(manager.mod_scan_packages());
  manager.selections["foo"].enabled = true;
  manager.source_bindings["disc"] = "/x";
  ModPackageManager copy = manager;
  copy.selections["foo"].enabled = false;
  EXPECT_TRUE(manager.selections["foo"].enabled);  // the copy is deep
  manager.mod_manager_set_root(dir.path() / "other");
  EXPECT_TRUE(manager.selections.empty());
  EXPECT_TRUE(manager.source_bindings.empty());
  EXPECT_EQ(manager.ignored_manifests.size(), 1u);  // kept until the next scan
  EXPECT_EQ(manager.mod_bundled_dir(), dir.path() / "other/bundled");
  EXPECT_EQ(manager.mod_installed_dir(), dir.path() / "other/installed");
}

// The start-up scan sizes overlay payloads and leaves their hashing to the
// resolution of a selection that takes them: a package whose payload was
// edited after installation is still in the catalog (reading it cost no
// hashing), and resolving it is what refuses it.
TEST_F(Store, ScanSizesOverlayPayloadsAndResolutionHashesThem) {
  const fs::path folder = root() / "installed/p.over/1.0.0";
  const std::string disc(64, 'a');
  tw_test::write_text(folder / "manifest.toml",
                      "format_version = 4\nid = \"p.over\"\nversion = \"1.0.0\"\nname = \"Over\"\n"
                      "[[target]]\ngame_id = \"GAME\"\ndisc_sha256 = \"" + disc + "\"\n"
                      "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                      "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 4096\n"
                      "file = \"title.bin\"\nsha256 = \"" + mod_sha256_hex("TITLE", 5) + "\"\n");
  // Same length as the "TITLE" that was hashed, but other bytes: the recorded size of 5 agrees, so
  // a check of the size alone cannot notice the edit.
  tw_test::write_text(folder / "title.bin", "TITLF");
  ASSERT_TRUE(manager.mod_scan_packages());
  EXPECT_TRUE(manager.ignored_manifests.empty()) << manager.ignored_manifests[0];
  ASSERT_EQ(manager.catalog.count("p.over"), 1u);
  ASSERT_EQ(manager.catalog["p.over"]["1.0.0"].overlays.size(), 1u);
  EXPECT_EQ(manager.catalog["p.over"]["1.0.0"].overlays[0].size, 5u);
  // The disc hash passed here is the one in the manifest's [[target]], and main is on by default,
  // so the overlay is taken and its payload hashed. The error names the package and feature as
  // p.over/main.
  const ModPlan plan = manager.resolve("GAME", "", disc);
  EXPECT_FALSE(plan.ok);
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.over/main: overlay payload changed after installation"}));

  // A payload that is missing or empty is still refused by the scan.
  tw_test::write_text(folder / "title.bin", "");
  ModPackageManager again{root()};
  ASSERT_TRUE(again.mod_scan_packages());
  ASSERT_EQ(again.ignored_manifests.size(), 1u);
  EXPECT_NE(again.ignored_manifests[0].find("overlay payload is empty"), std::string::npos) << again.ignored_manifests[0];
  fs::remove(folder / "title.bin");
  ModPackageManager gone{root()};
  ASSERT_TRUE(gone.mod_scan_packages());
  ASSERT_EQ(gone.ignored_manifests.size(), 1u);
  EXPECT_NE(gone.ignored_manifests[0].find("cannot open " + (folder / "title.bin").string()), std::string::npos)
      << gone.ignored_manifests[0];
}

}  // namespace
