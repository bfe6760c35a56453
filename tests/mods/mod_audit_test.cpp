// The plug-in audit reads manifests with the real reader: declared ids are
// collected sorted and unique, unreadable manifests and non-folders are
// errors, and manifests are counted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "mods/mod_audit.h"
#include "mods/mod_manager.h"
#include "mods/mod_registry.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

namespace fs = std::filesystem;

namespace {

std::string plugins(std::initializer_list<const char*> ids) {
  std::string s = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
  for (const char* id : ids) s += std::string("[[plugin]]\nfeature = \"main\"\nid = \"") + id + "\"\n";
  return s;
}

TEST(ModAudit, ReadsManifests) {
  tw_test::scratch_dir dir("mod_audit");
  tw_test::write_manifest(dir.path() / "a/1.0.0", "a", "1.0.0", plugins({"psx.pgxp", "psx.bezel"}));
  tw_test::write_manifest(dir.path() / "deep/b/2.0.0", "b", "2.0.0", plugins({"psx.pgxp"}));
  tw_test::write_text(dir.path() / "bad/manifest.toml", "format_version = 1\n");
  tw_test::write_text(dir.path() / "a/1.0.0/other.toml", "not a manifest");
  const fs::path missing = dir.path() / "missing";
  const mod_plugin_audit_result r = mod_plugin_audit_scan({dir.path().string(), missing.string()});
  EXPECT_EQ(r.manifests, 2u);
  EXPECT_EQ(r.declared, (std::vector<std::string>{"psx.bezel", "psx.pgxp"}));
  ASSERT_EQ(r.errors.size(), 2u);
  const std::string bad = (dir.path() / "bad/manifest.toml").string();
  // The manifest's path once, then what is wrong: the reader's own text, as
  // start-up names an ignored manifest.
  TarnwickV4::ModPackage package;
  std::string why;
  ASSERT_FALSE(TarnwickV4::ModPackageManager::read_manifest(bad, package, &why));
  EXPECT_EQ(r.errors[0], why);
  EXPECT_EQ(r.errors[0].rfind(bad + ": ", 0), 0u) << r.errors[0];
  EXPECT_EQ(r.errors[0].find(bad, 1), std::string::npos) << r.errors[0];
  EXPECT_EQ(r.errors[1], missing.string() + ": not a directory");
  // The built-ins the two manifests leave undeclared, in byte order.
  EXPECT_EQ(r.undeclared,
            (std::vector<std::string>{"psx.8mb-ram", "psx.cd-speed", "psx.fast-loading", "psx.hd-textures"}));
}

// An overlay payload that is a FIFO is a manifest error at once: the audit
// never waits for a writer (it used to hang there for ever).
TEST(ModAudit, PayloadThatIsAFifoIsAnErrorAtOnce) {
  tw_test::scratch_dir dir("mod_audit_fifo");
  const fs::path pkg = dir.path() / "a/1.0.0";
  tw_test::write_manifest(pkg, "a", "1.0.0",
                          "disc_sha256 = \"" + std::string(64, 'a') + "\"\n" + plugins({"psx.pgxp"}) +
                              "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 0\n"
                              "file = \"data/p.bin\"\nsha256 = \"" + std::string(64, 'b') + "\"\n");
  fs::create_directories(pkg / "data");
  const fs::path fifo = pkg / "data/p.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::future<mod_plugin_audit_result> done =
      std::async(std::launch::async, [&] { return mod_plugin_audit_scan({dir.path().string()}); });
  const bool prompt = tw_test::finishes_by_itself(done, fifo);
  const mod_plugin_audit_result r = done.get();
  EXPECT_TRUE(prompt) << "the audit waited on the FIFO";
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("cannot open " + fifo.string() + ": not a regular file"), std::string::npos)
      << r.errors[0];
}

TEST(ModAudit, BundledPackagesDeclareEveryBuiltin) {
  const fs::path bundled = fs::path(TW_SOURCE_DIR) / "data/mods/bundled";
  const mod_plugin_audit_result r = mod_plugin_audit_scan({bundled.string()});
  EXPECT_EQ(r.manifests, 6u);
  EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_TRUE(r.undeclared.empty()) << r.undeclared[0];
  EXPECT_EQ(r.declared, mod_registry_ids());
}

TEST(ModAudit, WalkDetails) {
  tw_test::scratch_dir dir("mod_audit_walk");
  tw_test::write_manifest(dir.path() / "a/1.0.0", "a", "1.0.0", plugins({"psx.pgxp"}));
  tw_test::write_manifest(dir.path() / "b/1.0.0", "b", "1.0.0", plugins({"psx.pgxp", "psx.bezel"}));
  // Letter case counts, and a link to a folder is not followed.
  tw_test::write_text(dir.path() / "c/Manifest.toml", "not read");
  tw_test::scratch_dir other("mod_audit_other");
  tw_test::write_manifest(other.path() / "x/1.0.0", "x", "1.0.0", plugins({"psx.8mb-ram"}));
  fs::create_directory_symlink(other.path(), dir.path() / "linked");
  const fs::path file = dir.path() / "a/1.0.0/manifest.toml";
  const mod_plugin_audit_result r = mod_plugin_audit_scan({dir.path().string(), file.string()});
  EXPECT_EQ(r.manifests, 2u);
  EXPECT_EQ(r.declared, (std::vector<std::string>{"psx.bezel", "psx.pgxp"}));
  EXPECT_EQ(r.errors, (std::vector<std::string>{file.string() + ": not a directory"}));
}

}  // namespace
