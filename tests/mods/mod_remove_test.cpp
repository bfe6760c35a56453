// Version removal: the refusals in their order (in use, required by a
// requirement or a dependency, not installed, bundled), the folder and the
// catalog entry that go, and a linked folder whose target stays.
#include <gtest/gtest.h>

#include "mods/mod_remove.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace TarnwickV4;
namespace fs = std::filesystem;

namespace {

// Gives a package one feature. Passing an empty string instead makes a package without features,
// which is switched by the selection's package flag.
const char k_feature[] = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";

class ModRemove : public ::testing::Test {
 protected:
  // Writes to disk only: m_ learns of the package at the next scan(). The store/id/version layout
  // must stay, since the checks below look for folders at that depth.
  void install(const std::string& id, const std::string& version, const std::string& sections = k_feature,
               const char* store = "installed") {
    tw_test::write_manifest(root_ / store / id / version, id, version, sections);
  }
  bool scan() {
    std::string error;
    const bool ok = m_.mod_scan_packages(&error);
    EXPECT_TRUE(ok) << error;
    EXPECT_TRUE(m_.ignored_manifests.empty()) << m_.ignored_manifests[0];
    return ok;
  }
  // Expects the removal to fail and returns its text, so one call checks both the result and the
  // reason.
  std::string refusal(const std::string& id, const std::string& version) {
    std::string error;
    EXPECT_FALSE(mod_remove_version(m_, id, version, &error)) << id << " " << version;
    return error;
  }

  // Members are built in this order and destroyed in reverse: root_ needs dir_, m_ needs root_,
  // and the folder outlives the manager.
  tw_test::scratch_dir dir_{"mod_remove"};
  fs::path root_ = dir_.path() / "mods";
  ModPackageManager m_{root_};
};

TEST_F(ModRemove, Refusals) {
  install("p.legacy", "1.0.0", "");
  install("p.bundled", "1.0.0", k_feature, "bundled");
  install("p.dep", "1.0.0");
  install("p.dep", "2.0.0");
  // ^1.0.0 is met by p.dep 1.0.0 but not by 2.0.0, so of the two installed versions just the lower
  // is held.
  install("p.user", "1.0.0", std::string(k_feature) + "[[dependency]]\nid = \"p.dep\"\nversion = \"^1.0.0\"\n");
  install("p.fonts", "1.0.0", "[[feature]]\nid = \"glyphs\"\nname = \"Glyphs\"\n");
  install("p.hud", "1.0.0",
          std::string(k_feature) +
              "[[requirement]]\nfeature = \"main\"\npackage = \"p.fonts\"\nrequires_feature = \"glyphs\"\n");
  ASSERT_TRUE(scan());
  // Without features, p.legacy is active through this flag; p.user and p.hud below are active
  // through a feature.
  m_.selections["p.legacy"].enabled = true;
  m_.selections["p.user"].features["main"] = {true, true, {}, {}};
  m_.selections["p.hud"].features["main"] = {true, true, {}, {}};
  EXPECT_EQ(refusal("p.legacy", "1.0.0"), "cannot remove an active package version");
  EXPECT_EQ(refusal("p.fonts", "1.0.0"), "cannot remove a version required by p.hud/main");
  EXPECT_EQ(refusal("p.dep", "1.0.0"), "cannot remove a version required by p.user");
  EXPECT_EQ(refusal("p.dep", "1.5.0"), "cannot remove a version required by p.user");  // not installed, still required
  EXPECT_EQ(refusal("p.bundled", "1.0.0"), "cannot remove a bundled package; it ships with the game");
  EXPECT_EQ(refusal("p.nothing", "1.0.0"), "package version is not installed");
  // p.legacy is active at 1.0.0, but the in-use refusal goes by version, so 3.0.0 ends at the
  // not-installed one.
  EXPECT_EQ(refusal("p.legacy", "3.0.0"), "package version is not installed");
  EXPECT_TRUE(fs::exists(root_ / "bundled/p.bundled/1.0.0/manifest.toml"));
  // 2.0.0 does not satisfy ^1.0.0 and is not designated-and-in-use.
  std::string error;
  EXPECT_TRUE(mod_remove_version(m_, "p.dep", "2.0.0", &error)) << error;
  EXPECT_FALSE(fs::exists(root_ / "installed/p.dep/2.0.0"));
  // The sibling check on the next line matters: operator[] would create an empty entry if the
  // whole id had been dropped, and this count would still be 0.
  EXPECT_EQ(m_.catalog["p.dep"].count("2.0.0"), 0u);
  EXPECT_EQ(m_.catalog["p.dep"].count("1.0.0"), 1u);
}

TEST_F(ModRemove, LastVersionAndSelectionStays) {
  install("p.only", "1.0.0");
  ASSERT_TRUE(scan());
  m_.selections["p.only"].version = "1.0.0";  // named, but every feature is off
  std::string error;
  EXPECT_TRUE(mod_remove_version(m_, "p.only", "1.0.0", &error)) << error;
  // With its sole version gone the id itself leaves the catalog. count() is used because
  // operator[] would insert the id being tested for.
  EXPECT_EQ(m_.catalog.count("p.only"), 0u);
  EXPECT_EQ(m_.selections.count("p.only"), 1u);
  EXPECT_FALSE(fs::exists(root_ / "installed/p.only/1.0.0"));
  // A later scan agrees.
  ASSERT_TRUE(scan());
  EXPECT_EQ(m_.catalog.count("p.only"), 0u);
}

TEST_F(ModRemove, LinkIsRemovedNotItsTarget) {
  const fs::path outside = dir_.path() / "elsewhere/p.linked";
  tw_test::write_manifest(outside / "1.0.0", "p.linked", "1.0.0", k_feature);
  install("p.versionlink", "1.0.0");
  const fs::path kept = dir_.path() / "elsewhere/p.versionlink-1.0.0";
  tw_test::write_manifest(kept, "p.versionlink", "2.0.0", k_feature);
  ASSERT_TRUE(scan());
  // Links made after the scan: a linked id folder, and a linked version folder.
  fs::create_directories(root_ / "installed");
  fs::create_directory_symlink(outside, root_ / "installed/p.linked");
  fs::create_directory_symlink(kept, root_ / "installed/p.versionlink/2.0.0");
  // The scan ran before the links existed, so this entry is made by hand. Its root runs through
  // the linked id folder, so a plain recursive delete of that path would reach into outside.
  ModPackage linked;
  linked.id = "p.linked";
  linked.version = "1.0.0";
  linked.root = root_ / "installed/p.linked/1.0.0";
  m_.catalog["p.linked"]["1.0.0"] = linked;
  ModPackage versioned = m_.catalog["p.versionlink"]["1.0.0"];
  versioned.version = "2.0.0";
  versioned.root = root_ / "installed/p.versionlink/2.0.0";
  m_.catalog["p.versionlink"]["2.0.0"] = versioned;

  std::string error;
  EXPECT_TRUE(mod_remove_version(m_, "p.linked", "1.0.0", &error)) << error;
  // symlink_status examines the link itself; a plain exists() follows it and would also be false
  // for a dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "installed/p.linked")));
  EXPECT_TRUE(fs::exists(outside / "1.0.0/manifest.toml"));
  EXPECT_EQ(m_.catalog.count("p.linked"), 0u);

  EXPECT_TRUE(mod_remove_version(m_, "p.versionlink", "2.0.0", &error)) << error;
  // Here the link sits one level lower, so it goes alone: the real p.versionlink folder and its
  // 1.0.0 stay.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "installed/p.versionlink/2.0.0")));
  EXPECT_TRUE(fs::exists(kept / "manifest.toml"));
  EXPECT_TRUE(fs::exists(root_ / "installed/p.versionlink/1.0.0/manifest.toml"));
  EXPECT_EQ(m_.catalog["p.versionlink"].count("1.0.0"), 1u);
}

}  // namespace
