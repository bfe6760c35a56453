// The plug-in audit reads manifests with the real reader: declared ids are
// collected sorted and unique, unreadable manifests and non-folders are
// errors, and manifests are counted.
#include <gtest/gtest.h>

#include "mods/mod_audit.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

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
  EXPECT_EQ(r.errors[0].rfind(bad + ": " + bad + ": ", 0), 0u) << r.errors[0];
  EXPECT_EQ(r.errors[1], missing.string() + ": not a directory");
  EXPECT_TRUE(r.undeclared.empty());  // nothing is registered yet
}

}  // namespace
