// The selection's state file: reading both format versions, the exact text
// the writer produces, quoting that reads back, the atomic publish, and the
// version a selection designates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mods/mod_state.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace TarnwickV4;
namespace fs = std::filesystem;
using tw_test::read_text;
using tw_test::write_text;

namespace {

// Googletest builds a new fixture object for each test, so every test here starts with its own
// scratch directory and manager. The helpers load() and save() go through the same file, which
// lets a test write text by hand, load it, and compare what the writer makes of it.
class State : public ::testing::Test {
 protected:
  // Must stay declared before manager: members are constructed in declaration order, and manager
  // takes its root from dir.path().
  tw_test::scratch_dir dir{"mod_state"};
  ModPackageManager manager{dir.path()};
  fs::path file() const { return dir.path() / "state.toml"; }

  // Loads `text` as the state file; the error, or "" on success.
  std::string load(const std::string& text) {
    write_text(file(), text);
    std::string error;
    const bool ok = mod_state_load(manager, &error);
    // The return flag and the message must agree, so callers can judge a load by the returned
    // string alone.
    EXPECT_EQ(ok, error.empty());
    return error;
  }
  // A failed save is a non-fatal failure here, so the file is still read and the caller then
  // compares whatever text is on disk.
  std::string save() {
    std::string error;
    EXPECT_TRUE(mod_state_save(manager, &error)) << error;
    return read_text(file());
  }
};

TEST_F(State, NoFileIsAnEmptySelection) {
  // Indexing creates the entry "x". The load therefore has to clear what the manager held, not
  // just leave an empty one alone.
  manager.selections["x"];
  EXPECT_TRUE(mod_state_load(manager, nullptr));
  EXPECT_TRUE(manager.selections.empty());
}

TEST_F(State, EmptySelectionText) { EXPECT_EQ(save(), "format_version = 2\n"); }

TEST_F(State, LoadFailures) {
  // Errors open with the path of the state file, a colon and a space; the table holds only the
  // part after that.
  const std::string p = file().string() + ": ";
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"format_version = 3\n", "unsupported state format_version"},
      {"format_version = 0\n", "unsupported state format_version"},
      {"format_version = 2\n[sources]\nDisc = \"/x\"\n", "invalid shared source binding"},
      {"format_version = 2\n[sources]\ndisc = 5\n", "invalid shared source binding"},
      {"format_version = 2\n[[package]]\nid = \"Abc\"\n", "invalid state package id"},
      {"format_version = 2\n[[package]]\nid = \".a\"\n", "invalid state package id"},
      {"format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = 1.5 }\n", "state option values must be scalar"},
      {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"B\"\nenabled = true\n", "invalid state feature identity"},
      {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\nvalues = { x = [1] }\n",
       "state feature option values must be scalar"},
      {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\nresources = { R = \"x\" }\n",
       "invalid state feature resource id"},
      {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\nresources = { r = 1 }\n",
       "state feature resource paths must be strings"},
  };
  // The whole message is compared, so a changed word or a missing path fails. All cases share one
  // manager, and each load overwrites the file of the case before.
  for (const Case& c : cases) EXPECT_EQ(load(c.text), p + c.message) << c.text;
  // The library's own errors carry the path too, and a failed load keeps
  // nothing of what it read before the fault.
  for (const char* text : {"format_version = 2\n[[package]]\nid = \"a\"\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = \"yes\"\n",
                           "format_version = 2\n[[package]]\nid = \"a\"\n[[package]]\nid = 5\n", "format_version = \n",
                           "[[package]]\nid = \"a\"\n"}) {
    // In the first text package "a" is well formed and the fault comes later, at the feature's
    // enabled = "yes". The selection must still end up empty, without "a".
    const std::string error = load(text);
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(error.rfind(p, 0), 0u) << error;
    // The wording after the path belongs to the TOML library or its reader, so only its presence
    // is required.
    EXPECT_GT(error.size(), p.size());
    EXPECT_TRUE(manager.selections.empty()) << text;
  }
}

TEST_F(State, ReadsBothVersions) {
  ASSERT_EQ(load("format_version = 1\n[sources]\ndisc = \"/d/x.bin\"\n[[package]]\nid = \"a\"\nenabled = true\n"
                 "version = \"1.0.0\"\nvalues = { n = 42, b = false, s = \"t\" }\n"
                 "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n"),
            "");
  ASSERT_EQ(manager.selections.size(), 1u);
  // A reference into the selections, which the next load replaces; the second half of the test
  // looks its entries up again instead of using it.
  const ModSelection& a = manager.selections["a"];
  EXPECT_TRUE(a.enabled);
  EXPECT_EQ(a.version, "1.0.0");
  // Scalars are kept as text whatever their TOML type: the integer 42 becomes "42" and the boolean
  // false becomes "false".
  EXPECT_EQ(a.values, (std::map<std::string, std::string>{{"b", "false"}, {"n", "42"}, {"s", "t"}}));
  EXPECT_TRUE(a.features.empty());  // version 1 has no feature entries
  EXPECT_EQ(manager.source_bindings["disc"], fs::path("/d/x.bin"));

  // Wrong types in a package entry are tolerated: enabled = "yes" and version = 3 load without
  // error. In a feature entry the same enabled = "yes" is an error, as LoadFailures shows.
  ASSERT_EQ(load("format_version = 2\n[[package]]\nid = \"a\"\nenabled = \"yes\"\nversion = 3\n"
                 "[[feature]]\npackage_id = \"b\"\nid = \"f\"\nenabled = false\nresources = { art = \"/p/q.png\" }\n"),
            "");
  EXPECT_FALSE(manager.selections["a"].enabled);  // not a boolean: disabled
  EXPECT_EQ(manager.selections["a"].version, "");
  const ModSelection& b = manager.selections["b"];  // created by its feature entry
  EXPECT_FALSE(b.enabled);
  // Fatal on failure, because the at("f") calls below would throw if the feature were absent.
  ASSERT_EQ(b.features.count("f"), 1u);
  // Being named in the file is what makes the flag explicit; the value written there is false.
  EXPECT_TRUE(b.features.at("f").enabled_explicit);
  EXPECT_EQ(b.features.at("f").resources.at("art"), "/p/q.png");
}

// A catalog with one legacy package ("old", implicit feature) and one with
// features ("new", feature "main" enabled by default).
ModFeature feature(const char* id, bool default_enabled, bool implicit) {
  ModFeature f;
  f.id = id;
  f.name = id;
  f.default_enabled = default_enabled;
  f.implicit = implicit;
  return f;
}

ModSelection version(const char* v) {
  ModSelection s;
  s.version = v;
  return s;
}

void fill_catalog(ModPackageManager& m) {
  ModPackage old;
  old.id = "old";
  old.version = "1.0.0";
  // The feature has to be added before the next line, which stores a copy of the package in the
  // catalog.
  old.features.push_back(feature("legacy", false, true));
  m.catalog["old"]["1.0.0"] = old;
  // Spelled this way because new is a C++ keyword; the id stays "new".
  ModPackage neu;
  neu.id = "new";
  neu.version = "2.0.0";
  neu.features.push_back(feature("main", true, false));
  m.catalog["new"]["2.0.0"] = neu;
}

TEST_F(State, WrittenText) {
  fill_catalog(manager);
  manager.source_bindings["disc"] = "/d/x.bin";
  // Package "old" has only an implicit feature, so its own enabled flag and values are written.
  manager.selections["old"].enabled = true;
  manager.selections["old"].values = {{"n", "42"}, {"b", "true"}};
  manager.selections["new"].enabled = true;  // not written: the package has its own features
  manager.selections["new"].values = {{"gone", "1"}};
  manager.selections["new"].features["main"].values = {{"o.p", "3"}};  // not explicit: default written
  manager.selections["new"].features["main"].resources = {{"art", "/a.png"}};
  // "ghost" is not in the catalog. Its version is written but its package flag is not, while its
  // feature entry is written in full.
  manager.selections["ghost"].version = "0.1.0";
  manager.selections["ghost"].enabled = true;
  manager.selections["ghost"].features["f"].enabled = true;
  manager.selections["ghost"].features["f"].enabled_explicit = true;
  // Sources come first, then packages, then features, each sorted by id and not by insertion:
  // "old" was added first and is written last, and its value "b" precedes "n". Keys are quoted, so
  // "o.p" stays one key instead of becoming a dotted path.
  EXPECT_EQ(save(),
            "format_version = 2\n"
            "\n[sources]\n\"disc\" = \"/d/x.bin\"\n"
            "\n[[package]]\nid = \"ghost\"\nversion = \"0.1.0\"\n"
            "\n[[package]]\nid = \"new\"\n"
            "\n[[package]]\nid = \"old\"\nenabled = true\n[package.values]\n\"b\" = \"true\"\n\"n\" = \"42\"\n"
            "\n[[feature]]\npackage_id = \"ghost\"\nid = \"f\"\nenabled = true\n"
            "\n[[feature]]\npackage_id = \"new\"\nid = \"main\"\nenabled = true\n[feature.values]\n\"o.p\" = \"3\"\n"
            "[feature.resources]\n\"art\" = \"/a.png\"\n");
  // Read back: the ghost package lost its flag, values come back as texts,
  // and the defaulted feature is now explicit.
  ASSERT_TRUE(mod_state_load(manager, nullptr));
  EXPECT_FALSE(manager.selections["ghost"].enabled);
  EXPECT_EQ(manager.selections["old"].values.at("n"), "42");
  EXPECT_TRUE(manager.selections["new"].features["main"].enabled_explicit);
  // The test never set this flag; true came from the catalog's default_enabled when the file was
  // written.
  EXPECT_TRUE(manager.selections["new"].features["main"].enabled);
  EXPECT_EQ(manager.selections["new"].features["main"].values.at("o.p"), "3");
}

TEST_F(State, FeatureWithoutPackageEntry) {
  fill_catalog(manager);
  // The feature entry alone creates the selection of "old". On saving, that selection gets a
  // package entry of its own, with enabled = false because the catalog lists "old" with an
  // implicit feature.
  ASSERT_EQ(load("format_version = 2\n[[feature]]\npackage_id = \"old\"\nid = \"legacy\"\nenabled = true\n"), "");
  EXPECT_EQ(save(),
            "format_version = 2\n\n[[package]]\nid = \"old\"\nenabled = false\n"
            "\n[[feature]]\npackage_id = \"old\"\nid = \"legacy\"\nenabled = true\n");
}

TEST_F(State, QuotingReadsBack) {
  std::string every_byte;
  // Starts at 1, leaving NUL out, and stops before 0x80, since a lone byte from there up is not
  // valid UTF-8 and would make the save fail.
  for (int b = 1; b < 0x80; ++b) every_byte += char(b);
  const std::vector<std::string> texts = {"q\"uote", "back\\slash", "line\nfeed", "car\rriage", "tab\tbell\a\x1f\x7f",
                                          every_byte, "\xc3\xa9t\xc3\xa9", ""};
  int n = 0;
  // The eight texts become the values v0 to v7, the last of them empty.
  for (const std::string& t : texts) manager.selections["p"].values["v" + std::to_string(n++)] = t;
  manager.selections["p"].features["f"].resources["r"] = every_byte;
  manager.source_bindings["s"] = fs::path("/a\nb\"c");
  save();
  // A second manager on the same root sees only what reached the file, so nothing can match merely
  // because it was still in memory.
  ModPackageManager back{dir.path()};
  std::string error;
  ASSERT_TRUE(mod_state_load(back, &error)) << error;
  // Values of a package the catalog lacks are not written; the feature's are.
  EXPECT_TRUE(back.selections["p"].values.empty());
  EXPECT_EQ(back.selections["p"].features["f"].resources["r"], every_byte);
  EXPECT_EQ(back.source_bindings["s"], fs::path("/a\nb\"c"));

  // Feature values are written even for a package the catalog lacks, so moving the texts there
  // sends all eight through the file.
  manager.selections["p"].features["f"].values = manager.selections["p"].values;
  save();
  ASSERT_TRUE(mod_state_load(back, &error)) << error;
  EXPECT_EQ(back.selections["p"].features["f"].values, manager.selections["p"].values);
  EXPECT_EQ(mod_state_quote("a\"b\\c\nd\re\x01"), "\"a\\\"b\\\\c\\nd\\re\\u0001\"");
}

TEST_F(State, UnsavableSelectionKeepsTheOldFile) {
  // Puts a known file in place, the one the last check expects to find unchanged after two refused
  // saves.
  save();
  manager.selections["p"].features["f"].values["v"] = "\xff";  // not UTF-8: would not read back
  std::string error;
  EXPECT_FALSE(mod_state_save(manager, &error));
  EXPECT_EQ(error, "cannot save state: the selection holds text that is not UTF-8");
  // Removes the 0xff text, so the second refusal can only come from the id "Bad" with its capital
  // letter.
  manager.selections.clear();
  manager.selections["Bad"];
  EXPECT_FALSE(mod_state_save(manager, &error));
  EXPECT_EQ(error, "cannot save state: invalid id in the selection: \"Bad\"");
  EXPECT_EQ(read_text(file()), "format_version = 2\n");
}

TEST_F(State, PublishIsAtomic) {
  save();
  const fs::path before = file();
  struct stat st_before;
  ASSERT_EQ(stat(before.c_str(), &st_before), 0);
  manager.selections["a"].version = "1.0.0";
  EXPECT_EQ(save(), "format_version = 2\n\n[[package]]\nid = \"a\"\nversion = \"1.0.0\"\n");
  struct stat st_after;
  ASSERT_EQ(stat(file().c_str(), &st_after), 0);
  // The old file still exists while the new one is written, so their inode numbers differ;
  // rewriting in place would have kept the number.
  EXPECT_NE(st_before.st_ino, st_after.st_ino);  // a new file renamed over the old one
  // Has to run before "blocker" is created below, which would count as a leftover.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "state.toml") << "left behind: " << e.path();

  // A root that cannot be made.
  write_text(dir.path() / "blocker", "x");
  // "blocker" is a regular file, so no directory can be made beneath it.
  ModPackageManager blocked{dir.path() / "blocker" / "mods"};
  std::string error;
  EXPECT_FALSE(mod_state_save(blocked, &error));
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
}

TEST_F(State, CatalogPick) {
  ModCatalog c;
  for (const char* v : {"1.9.0", "1.10.0", "1.10.0-rc", "abc"}) c["p"][v].version = v;
  // An empty version asks for the highest one. "abc" wins because 'a' (0x61) sorts above '1'
  // (0x31).
  EXPECT_EQ(mod_catalog_pick(c, "p", ModSelection{})->version, "abc");  // not a version: byte order
  c["p"].erase("abc");
  // Numbers compare as numbers, so 1.10.0 beats 1.9.0, and a release beats its own prerelease
  // 1.10.0-rc.
  EXPECT_EQ(mod_catalog_pick(c, "p", ModSelection{})->version, "1.10.0");
  EXPECT_EQ(mod_catalog_pick(c, "p", version("1.9.0"))->version, "1.9.0");
  // A named version must match exactly; there is no fallback to 1.9.0 or to the highest.
  EXPECT_EQ(mod_catalog_pick(c, "p", version("1.9")), nullptr);
  EXPECT_EQ(mod_catalog_pick(c, "q", ModSelection{}), nullptr);
  // Creates a package that has no versions, which gives null just like an unknown id.
  c["e"];
  EXPECT_EQ(mod_catalog_pick(c, "e", ModSelection{}), nullptr);
}

}  // namespace
