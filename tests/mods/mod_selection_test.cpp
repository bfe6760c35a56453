// The selection's meaning and its edits: effective values and resource
// paths, run-time constraints and their texts, the six edits with their
// requirement chains, and validation against the catalog.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "mods/mod_constraints.h"
#include "mods/mod_edit.h"
#include "mods/mod_effective.h"
#include "mods/mod_validate.h"
#include "mods/mod_version.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace TarnwickV4;
namespace fs = std::filesystem;

namespace {

// Off by default, so tests must switch features on themselves. With an empty name, message texts
// fall back to the id.
ModFeature feature(const std::string& id, bool on = false, const std::string& name = "") {
  ModFeature f;
  f.id = id;
  f.name = name;
  f.default_enabled = on;
  return f;
}

// Integer options accept 0 to 10 and choice options accept a or b; the tests for refused values
// rely on these limits.
ModOption option(const std::string& feat, const std::string& id, std::uint32_t type, const std::string& def,
                 const std::string& label = "") {
  ModOption o;
  o.feature = feat;
  o.id = id;
  o.type = type;
  o.default_value = def;
  o.label = label;
  if (type == MOD_OPTION_INTEGER) {
    o.min = 0;
    o.max = 10;
  }
  if (type == MOD_OPTION_CHOICE) o.choices = {{"a", "A"}, {"b", "B"}};
  return o;
}

// With opt and value left empty the target only has to be enabled; otherwise its option must also
// have that value.
ModConstraint needs(const std::string& feat, const std::string& target, const std::string& opt = "",
                       const std::string& value = "") {
  ModConstraint c;
  c.feature = feat;
  c.kind = MOD_CONSTRAINT_REQUIRES_FEATURE;
  c.requires_feature = target;
  c.requires_option = opt;
  c.requires_value = value;
  return c;
}

ModPackage package(const std::string& id, const std::string& version) {
  ModPackage p;
  p.format_version = 9;
  p.id = id;
  p.version = version;
  return p;
}

// A package of the older kind: its one implicit feature has no switch of its own. Its state is
// read from the selection's package-level enabled and values, not from the features map.
ModPackage legacy(const std::string& id, const std::string& version) {
  ModPackage p = package(id, version);
  ModFeature f = feature(k_mod_legacy_feature);
  f.implicit = true;
  p.features = {f};
  p.options = {option(k_mod_legacy_feature, "speed", MOD_OPTION_INTEGER, "3")};
  return p;
}

// Stores a copy, so later changes to p do not reach the catalog; adding the same id and version
// again replaces the entry.
void add(ModPackageManager& m, const ModPackage& p) { m.catalog[p.id][p.version] = p; }

// ---------------------------------------------------------------- effective

TEST(ModEffective, AbsentEntryUsesHighestVersionAndDefaults) {
  ModPackageManager m;
  ModPackage old = package("mods.a", "1.9.0");
  old.features = {feature("hud", false)};
  // Version parts compare as numbers, so 1.10.0 is above 1.9.0. Text order would pick 1.9.0, and
  // the hud feature would then be off.
  ModPackage high = package("mods.a", "1.10.0");
  high.features = {feature("hud", true)};
  high.options = {option("hud", "size", MOD_OPTION_INTEGER, "4")};
  add(m, old);
  add(m, high);
  ASSERT_NE(mod_manager_find_package(m, "mods.a"), nullptr);
  EXPECT_EQ(mod_manager_find_package(m, "mods.a")->version, "1.10.0");
  EXPECT_TRUE(mod_manager_feature_enabled(m, "mods.a", "hud"));
  EXPECT_EQ(mod_manager_option_value(m, "mods.a", "hud", "size"), "4");
  // An unknown package yields an empty string and no error, which a caller cannot tell apart from
  // an empty value.
  EXPECT_EQ(mod_manager_option_value(m, "mods.b", "hud", "size"), "");
  // This has to come before the next line, which inserts an entry itself.
  EXPECT_TRUE(m.selections.empty()) << "a query never inserts an entry";
  // An entry that names a version overrides the highest-version rule, so the queries now see the
  // older package and its hud default of off.
  m.selections["mods.a"].version = "1.9.0";
  EXPECT_FALSE(mod_manager_feature_enabled(m, "mods.a", "hud"));
  EXPECT_EQ(mod_manager_find_feature(m, "mods.a", "hud")->default_enabled, false);
}

TEST(ModEffective, EnabledStateAndValuesTable) {
  ModPackage p = package("mods.a", "1.0.0");
  p.features = {feature("on", true), feature("off", false)};
  p.options = {option("on", "mode", MOD_OPTION_CHOICE, "a"), option("off", "mode", MOD_OPTION_CHOICE, "b")};
  ModSelection s;
  s.features["on"].enabled = false;  // not explicit: the default stands
  s.features["on"].values["mode"] = "zz";  // stored values are returned as stored
  // Both flags are needed to override a default: enabled carries the state, enabled_explicit makes
  // it count.
  s.features["off"].enabled = true;
  s.features["off"].enabled_explicit = true;
  EXPECT_TRUE(mod_feature_enabled(p, s, "on"));
  EXPECT_TRUE(mod_feature_enabled(p, s, "off"));
  EXPECT_FALSE(mod_feature_enabled(p, s, "none"));
  EXPECT_EQ(mod_option_effective_value(p, s, "on", "mode"), "zz");
  EXPECT_EQ(mod_option_effective_value(p, s, "off", "mode"), "b");
  EXPECT_EQ(mod_option_effective_value(p, s, "off", "nothing"), "");
  EXPECT_TRUE(mod_option_conditions_hold(p, s, "on", {}));
  // Nothing is stored for off, so the condition is tested against the default b: conditions look
  // at effective values.
  EXPECT_TRUE(mod_option_conditions_hold(p, s, "off", {{"mode", "b"}}));
  // The default of on/mode is a, but the stored zz takes its place, so the condition fails.
  EXPECT_FALSE(mod_option_conditions_hold(p, s, "on", {{"mode", "a"}}));

  const ModPackage l = legacy("mods.l", "1.0.0");
  ModSelection ls;
  EXPECT_FALSE(mod_feature_enabled(l, ls, "legacy"));
  EXPECT_EQ(mod_option_effective_value(l, ls, "legacy", "speed"), "3");
  ls.enabled = true;
  // The value goes into the package-level map, where the legacy feature looks for it; a legacy
  // package has no entry under features to fill.
  ls.values["speed"] = "7";
  EXPECT_TRUE(mod_feature_enabled(l, ls, "legacy"));
  EXPECT_EQ(mod_option_effective_value(l, ls, "legacy", "speed"), "7");
  // The same option id under a feature the package lacks gives an empty string, so speed is not
  // found by id alone.
  EXPECT_EQ(mod_option_effective_value(l, ls, "hud", "speed"), "");
}

TEST(ModEffective, SelectionValueTakesTheManagersVersion) {
  ModPackageManager m;
  ModPackage a = package("mods.a", "1.0.0");
  a.features = {feature("hud")};
  a.options = {option("hud", "size", MOD_OPTION_INTEGER, "1")};
  ModPackage b = a;
  b.version = "2.0.0";
  b.options[0].default_value = "2";
  add(m, a);
  add(m, b);
  std::map<std::string, ModSelection> given;
  // The 1.0.0 named here is ignored: the manager has no entry for mods.a, so its highest version,
  // 2.0.0, supplies the default 2. Only stored values are taken from the given map.
  given["mods.a"].version = "1.0.0";
  EXPECT_EQ(mod_selection_option_value(m, given, "mods.a", "hud", "size"), "2");
  given["mods.a"].features["hud"].values["size"] = "9";
  EXPECT_EQ(mod_selection_option_value(m, given, "mods.a", "hud", "size"), "9");
}

TEST(ModEffective, ResourceDefaultsAreConfinedToThePackage) {
  tw_test::scratch_dir dir{"mod_effective"};
  const fs::path root = dir.path() / "pkg";
  tw_test::write_text(root / "data/file.bin", "x");
  // This file really exists, so the rows that point to it are refused for where it lies, not for
  // being absent.
  tw_test::write_text(dir.path() / "outside.bin", "y");
  fs::create_directories(root / "folder");
  ASSERT_EQ(symlink((dir.path() / "outside.bin").c_str(), (root / "escape.bin").c_str()), 0);
  // A link is acceptable when its target is inside the package; escape.bin above differs only in
  // where it leads.
  ASSERT_EQ(symlink((root / "data/file.bin").c_str(), (root / "inner.bin").c_str()), 0);

  ModPackage p = package("mods.a", "1.0.0");
  p.root = root;
  p.features = {feature("hud")};
  struct Case {
    const char* format;
    const char* default_path;
    bool found;
  };
  // Both folder and directory demand a directory, while file and psx-disc demand a file. The path
  // must exist and stay under root after links and .. are followed; an empty path finds nothing.
  const Case cases[] = {
      {"file", "data/file.bin", true}, {"file", "inner.bin", true},      {"file", "escape.bin", false},
      {"file", "../outside.bin", false}, {"file", "folder", false},     {"folder", "folder", true},
      {"directory", ".", true},          {"folder", "data/file.bin", false}, {"file", "missing.bin", false},
      {"psx-disc", "data/file.bin", true}, {"file", "", false},
  };
  for (const Case& c : cases) {
    ModResource r;
    r.feature = "hud";
    r.id = "res";
    r.format = c.format;
    r.default_path = c.default_path;
    p.resources = {r};
    const fs::path got = mod_resource_path(p, {}, "hud", "res");
    // The expected result is root joined with the path as written: for inner.bin the link is
    // returned, not its target.
    EXPECT_EQ(got, c.found ? root / c.default_path : fs::path()) << c.format << " " << c.default_path;
  }
  ModSelection s;
  // A chosen path is returned as it stands. It is neither confined to the package nor checked for
  // existence, unlike a default.
  s.features["hud"].resources["res"] = "/nowhere/chosen.bin";
  EXPECT_EQ(mod_resource_path(p, s, "hud", "res"), fs::path("/nowhere/chosen.bin"));
  EXPECT_EQ(mod_resource_path(p, s, "legacy", "res"), fs::path());
  ModPackage empty_root = p;
  empty_root.root.clear();
  EXPECT_EQ(mod_resource_path(empty_root, {}, "hud", "res"), fs::path());
}

TEST(ModEffective, SharedSourceBindingThenFirstSelectedPackage) {
  ModPackageManager m;
  // Three packages name the same shared_source, so a file chosen for one can serve the others.
  for (const char* id : {"mods.b", "mods.c", "mods.d"}) {
    ModPackage p = package(id, "1.0.0");
    p.features = {feature("f")};
    ModResource r;
    r.feature = "f";
    r.id = "bios";
    r.shared_source = "psx-bios";
    p.resources = {r};
    add(m, p);
  }
  EXPECT_EQ(mod_feature_resource_path(m, "mods.b", "f", "bios"), fs::path());
  m.selections["mods.d"].features["f"].resources["bios"] = "/d.bin";
  m.selections["mods.c"].features["f"].resources["bios"] = "/c.bin";
  m.selections["mods.b"];  // selected, but no path
  // The question is about mods.d, which has its own path, yet mods.c answers: the entries are
  // searched in id order and the first with a path wins. mods.b comes earlier but has none, so it
  // is passed over.
  EXPECT_EQ(mod_feature_resource_path(m, "mods.d", "f", "bios"), fs::path("/c.bin"));
  // The presence of the binding decides, not its content, so an empty one hides the paths stored
  // in the selections.
  m.source_bindings["psx-bios"] = "";
  EXPECT_EQ(mod_feature_resource_path(m, "mods.d", "f", "bios"), fs::path()) << "a binding wins even when empty";
  m.source_bindings["psx-bios"] = "/bound.bin";
  EXPECT_EQ(mod_feature_resource_path(m, "mods.b", "f", "bios"), fs::path("/bound.bin"));
}

// -------------------------------------------------------------- constraints

TEST(ModConstraints, TextsTable) {
  ModPackage p = package("mods.a", "1.0.0");
  // Only fonts has a name and only its style has a label; plain has neither. The pair shows which
  // text is used in messages and that ids fill in.
  p.features = {feature("hud"), feature("fonts", false, "Font pack"), feature("plain")};
  p.options = {option("fonts", "style", MOD_OPTION_CHOICE, "a", "Style"),
               option("plain", "style", MOD_OPTION_CHOICE, "a"),
               option("hud", "lo", MOD_OPTION_INTEGER, "2", "Low"), option("hud", "mid", MOD_OPTION_INTEGER, "5", "Mid"),
               option("hud", "hi", MOD_OPTION_INTEGER, "5", "High")};
  // No kind is set, so this is the default constraint: the listed options must not decrease from
  // left to right. Neighbours may be equal, as the defaults 2, 5, 5 are.
  ModConstraint order;
  order.feature = "hud";
  order.options = {"lo", "mid", "hi"};
  ModConstraint odd = needs("hud", "fonts");
  // A kind that is neither of the known two. It fails with its own text when the subject is on,
  // but still counts as satisfied while the subject is off.
  odd.kind = 2;
  struct Case {
    ModConstraint c;
    std::vector<std::string> on;
    std::map<std::string, std::string> hud_values;
    bool holds;
    std::string text;
  };
  // With hi set to 4 the values are 2, 5, 4: the first pair holds and the second fails, so the
  // text names Mid and High. The ghost row holds because a subject the package lacks counts as
  // disabled.
  const std::vector<Case> cases = {
      {needs("hud", "fonts"), {}, {}, true, ""},  // subject disabled
      {needs("hud", "fonts"), {"hud"}, {}, false, "requires Font pack to be enabled"},
      {needs("hud", "plain"), {"hud"}, {}, false, "requires plain to be enabled"},
      {needs("hud", "nothing"), {"hud"}, {}, false, "requires nothing to be enabled"},
      {needs("hud", "fonts", "style", "a"), {"hud", "fonts"}, {}, true, ""},
      {needs("hud", "fonts", "style", "b"), {"hud", "fonts"}, {}, false, "requires Font pack Style = b"},
      {needs("hud", "plain", "style", "b"), {"hud", "plain"}, {}, false, "requires plain style = b"},
      {needs("hud", "hud"), {"hud"}, {}, true, ""},
      {needs("ghost", "fonts"), {"hud"}, {}, true, ""},
      {odd, {}, {}, true, ""},
      {odd, {"hud"}, {}, false, "unsupported constraint kind"},
      {order, {"hud"}, {}, true, ""},
      {order, {"hud"}, {{"hi", "4"}}, false, "Mid must be less than or equal to High"},
      {order, {"hud"}, {{"hi", "x"}}, false, "constraint references a non-integer value"},
  };
  for (const Case& c : cases) {
    ModSelection s;
    for (const std::string& f : c.on) {
      s.features[f].enabled = true;
      s.features[f].enabled_explicit = true;
    }
    // This creates an entry for hud in each row, but without enabled_explicit the entry does not
    // switch the feature on.
    s.features["hud"].values = c.hud_values;
    // The marker shows that the text is written on failure alone; callers must not expect it to be
    // cleared on success.
    std::string text = "untouched";
    EXPECT_EQ(runtime_constraint_satisfied(p, s, c.c, {}, &text), c.holds) << c.text;
    EXPECT_EQ(text, c.holds ? "untouched" : c.text);
  }
  ModSelection s;
  s.features["hud"].enabled = true;
  s.features["hud"].enabled_explicit = true;
  // The override names option hi under fonts, so it must not touch the hi of hud: feature and
  // option have to match together.
  ModOptionOverride elsewhere{"fonts", "hi", "0"};
  EXPECT_TRUE(runtime_constraint_satisfied(p, s, order, elsewhere));
  // With the override the values are 2, 5, 0 and the order breaks, though nothing in the selection
  // has changed.
  ModOptionOverride here{"hud", "hi", "0"};
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, order, here));
  // An override without a value changes nothing, so hi keeps its default of 5 and the order holds.
  ModOptionOverride partial{"hud", "hi", std::nullopt};
  EXPECT_TRUE(runtime_constraint_satisfied(p, s, order, partial));
  // The result points at the stored entry itself. A feature with no entry gives null, as the next
  // line shows, so callers must test it.
  EXPECT_EQ(mod_feature_selection_find(p, s, "hud"), &s.features["hud"]);
  EXPECT_EQ(mod_feature_selection_find(p, s, "fonts"), nullptr);
}

// -------------------------------------------------------------------- edits

class Edit : public ::testing::Test {
 protected:
  // The package has a chain (hud needs fonts with style b, fonts needs glyphs), a loop, a
  // requirement on a feature that does not exist, and an order rule that its own defaults break (5
  // above 3). Several tests depend on these exact relations.
  void SetUp() override {
    ModPackage p = package("mods.a", "1.0.0");
    p.features = {feature("hud"), feature("fonts", false, "Fonts"), feature("glyphs"), feature("loop1"),
                  feature("loop2"), feature("broken"), feature("ordered")};
    p.options = {option("fonts", "style", MOD_OPTION_CHOICE, "a"), option("ordered", "lo", MOD_OPTION_INTEGER, "5", "Low"),
                 option("ordered", "hi", MOD_OPTION_INTEGER, "3", "High")};
    ModConstraint order;
    order.feature = "ordered";
    order.options = {"lo", "hi"};
    p.constraints = {needs("hud", "fonts", "style", "b"), needs("fonts", "glyphs"), needs("loop1", "loop2"),
                     needs("loop2", "loop1"), needs("broken", "nothing"), order};
    // A resource without a format expects a file. The copies below inherit the feature, and shared
    // keeps the file format too.
    ModResource file;
    file.feature = "hud";
    file.id = "image";
    ModResource folder = file;
    folder.id = "dir";
    folder.format = "folder";
    ModResource shared = file;
    shared.id = "bios";
    shared.shared_source = "psx-bios";
    p.resources = {file, folder, shared};
    add(m, p);
    add(m, legacy("mods.l", "1.0.0"));
    // Two versions of mods.l, so that set_version has something to choose; without a choice 2.0.0
    // is in effect.
    add(m, legacy("mods.l", "2.0.0"));
  }
  bool on(const char* f) { return mod_manager_feature_enabled(m, "mods.a", f); }
  // Each test gets a fresh fixture object, so edits to the manager do not carry over from one test
  // to the next.
  ModPackageManager m;
  std::string error;
};

TEST_F(Edit, EnablingPullsInTheRequiresChain) {
  ASSERT_TRUE(mod_manager_enable_feature(m, "mods.a", "hud", true, &error)) << error;
  EXPECT_TRUE(on("hud"));
  EXPECT_TRUE(on("fonts"));
  EXPECT_TRUE(on("glyphs"));
  const ModFeatureSelection& fonts = m.selections["mods.a"].features["fonts"];
  EXPECT_TRUE(fonts.enabled_explicit);
  // The style default is a; enabling hud stored b because its constraint asks for that value, not
  // just for the feature.
  EXPECT_EQ(fonts.values.at("style"), "b");
  // A cycle ends without error.
  ASSERT_TRUE(mod_manager_enable_feature(m, "mods.a", "loop1", true, &error)) << error;
  EXPECT_TRUE(on("loop2"));
}

TEST_F(Edit, DisablingAndOptionChangesDropUnmetRequirers) {
  ASSERT_TRUE(mod_manager_enable_feature(m, "mods.a", "hud", true, &error)) << error;
  // Losses travel up the chain: without glyphs fonts is unmet and goes off, and then hud is unmet
  // as well.
  ASSERT_TRUE(mod_manager_enable_feature(m, "mods.a", "glyphs", false, &error)) << error;
  EXPECT_FALSE(on("glyphs"));
  EXPECT_FALSE(on("fonts"));
  EXPECT_FALSE(on("hud")) << "disabled through the chain";
  // The feature is turned off by an explicit off entry and not by erasing the entry, so a default
  // of on could not bring it back.
  EXPECT_TRUE(m.selections["mods.a"].features["hud"].enabled_explicit);

  ASSERT_TRUE(mod_manager_enable_feature(m, "mods.a", "hud", true, &error)) << error;
  // hud needs style b, so it drops out. fonts itself needs only glyphs, which line by line remains
  // on, so it stays.
  ASSERT_TRUE(mod_manager_set_feature_option(m, "mods.a", "fonts", "style", "a", &error)) << error;
  EXPECT_FALSE(on("hud"));
  EXPECT_TRUE(on("fonts"));
}

TEST_F(Edit, RefusedEditsChangeNothing) {
  ASSERT_TRUE(mod_manager_enable_feature(m, "mods.a", "hud", true, &error)) << error;
  // Must be a copy: a reference would follow the edits and always compare equal.
  const ModSelection before = m.selections["mods.a"];
  // lo is 5 and hi is 3, so the check after the edit fails and the edit has to be taken back.
  EXPECT_FALSE(mod_manager_enable_feature(m, "mods.a", "ordered", true, &error));
  EXPECT_EQ(error, "mods.a/ordered: Low must be less than or equal to High");
  EXPECT_EQ(m.selections["mods.a"], before);
  // Here the text starts with the feature alone, not with package and feature as in the case
  // above.
  EXPECT_FALSE(mod_manager_enable_feature(m, "mods.a", "broken", true, &error));
  EXPECT_EQ(error, "broken: has an invalid feature requirement");
  EXPECT_EQ(m.selections["mods.a"], before);

  // A failed feature edit on a package without an entry leaves an empty one.
  m.selections.clear();
  EXPECT_FALSE(mod_manager_enable_feature(m, "mods.a", "ordered", true, &error));
  // The count comes before the next line on purpose: operator[] would insert an empty entry and
  // hide its absence.
  ASSERT_EQ(m.selections.count("mods.a"), 1u);
  EXPECT_EQ(m.selections["mods.a"], ModSelection{});
}

TEST_F(Edit, DisabledRequiredFeatureText) {
  // A stored selection that breaks a requirement (fonts on, glyphs off) makes
  // every feature edit fail with the package and the failing feature.
  ModSelection& s = m.selections["mods.a"];
  s.features["fonts"] = {true, true, {}, {}};
  s.features["glyphs"] = {false, true, {}, {}};
  const ModSelection before = s;
  std::string feature, message;
  EXPECT_FALSE(mod_check_constraints(m.catalog["mods.a"]["1.0.0"], s, &feature, &message));
  EXPECT_EQ(feature, "fonts");
  EXPECT_EQ(message, "requires glyphs to be enabled");
  // loop1 and loop2 could be enabled by themselves. The edit fails because the constraints of the
  // whole package are checked, and the text names fonts, not the feature being edited.
  EXPECT_FALSE(mod_manager_enable_feature(m, "mods.a", "loop1", true, &error));
  EXPECT_EQ(error, "mods.a/fonts: requires glyphs to be enabled");
  EXPECT_EQ(m.selections["mods.a"], before);
  // Disabling runs the unmet-requirer pass first, so it mends the selection.
  ASSERT_TRUE(mod_manager_enable_feature(m, "mods.a", "loop1", false, &error)) << error;
  EXPECT_FALSE(on("fonts"));
}

TEST_F(Edit, MessagesTable) {
  tw_test::scratch_dir dir{"mod_edit"};
  tw_test::write_text(dir.path() / "f.bin", "x");
  struct Case {
    std::function<bool()> edit;
    const char* text;
  };
  // Versions must match exactly, so 2.0 does not find 2.0.0, and 11 is one above the range of
  // speed. The implicit feature legacy is refused by the feature edits as unknown, even though the
  // package contains it.
  const std::vector<Case> cases = {
      {[&] { return mod_manager_enable_package(m, "mods.x", true, &error); }, "package is not installed"},
      {[&] { return mod_manager_enable_package(m, "mods.a", true, &error); },
       "feature-style packages must be enabled per feature"},
      {[&] { return mod_manager_set_version(m, "mods.l", "2.0", &error); }, "package version is not installed"},
      {[&] { return mod_manager_set_package_option(m, "mods.x", "speed", "1", &error); },
       "package/version is not installed"},
      {[&] { return mod_manager_set_package_option(m, "mods.a", "speed", "1", &error); },
       "feature-style package options must name a feature"},
      {[&] { return mod_manager_set_package_option(m, "mods.l", "pace", "1", &error); }, "unknown package option"},
      {[&] { return mod_manager_set_package_option(m, "mods.l", "speed", "11", &error); }, "invalid option value"},
      {[&] { return mod_manager_enable_feature(m, "mods.a", "nothing", true, &error); }, "unknown package feature"},
      {[&] { return mod_manager_enable_feature(m, "mods.l", "legacy", true, &error); }, "unknown package feature"},
      {[&] { return mod_manager_set_feature_option(m, "mods.a", "fonts", "size", "1", &error); },
       "unknown feature option"},
      {[&] { return mod_manager_set_feature_option(m, "mods.l", "legacy", "speed", "1", &error); },
       "unknown feature option"},
      {[&] { return mod_manager_set_feature_option(m, "mods.a", "fonts", "style", "c", &error); },
       "invalid feature option value"},
      {[&] { return mod_manager_select_resource(m, "mods.a", "hud", "nothing", dir.path() / "f.bin", &error); },
       "unknown feature resource"},
      {[&] { return mod_manager_select_resource(m, "mods.a", "hud", "image", "", &error); },
       "resource path is empty"},
      {[&] { return mod_manager_select_resource(m, "mods.a", "hud", "image", dir.path(), &error); },
       "selected resource path is not a file"},
      {[&] { return mod_manager_select_resource(m, "mods.a", "hud", "image", dir.path() / "none", &error); },
       "selected resource path is not a file"},
      {[&] { return mod_manager_select_resource(m, "mods.a", "hud", "dir", dir.path() / "f.bin", &error); },
       "selected resource path is not a directory"},
  };
  for (const Case& c : cases) {
    const auto selections = m.selections;
    const auto bindings = m.source_bindings;
    // Cleared for each row, so that a text left by the previous one cannot pass for this one.
    error.clear();
    EXPECT_FALSE(c.edit()) << c.text;
    EXPECT_EQ(error, c.text);
    // These refusals do not even create an entry, in contrast to the failed constraint check in
    // RefusedEditsChangeNothing, which leaves an empty one.
    EXPECT_EQ(m.selections, selections) << c.text;
    EXPECT_EQ(m.source_bindings, bindings) << c.text;
  }
}

TEST_F(Edit, AcceptedLegacyEditsAndResources) {
  tw_test::scratch_dir dir{"mod_edit"};
  tw_test::write_text(dir.path() / "f.bin", "x");
  ASSERT_TRUE(mod_manager_enable_package(m, "mods.l", true, &error)) << error;
  // 10 is the upper limit and is accepted, so the range is inclusive.
  ASSERT_TRUE(mod_manager_set_package_option(m, "mods.l", "speed", "10", &error)) << error;
  // The package declares no feature called old; it stands for a leftover that the version change
  // must not sweep out.
  m.selections["mods.l"].features["old"].enabled = true;
  ASSERT_TRUE(mod_manager_set_version(m, "mods.l", "1.0.0", &error)) << error;
  const ModSelection& l = m.selections["mods.l"];
  EXPECT_TRUE(l.enabled);
  EXPECT_EQ(l.version, "1.0.0");
  EXPECT_EQ(l.values.at("speed"), "10");
  EXPECT_EQ(l.features.count("old"), 1u) << "a version change keeps what is stored";

  ASSERT_TRUE(mod_manager_select_resource(m, "mods.a", "hud", "image", dir.path() / "f.bin", &error)) << error;
  ASSERT_TRUE(mod_manager_select_resource(m, "mods.a", "hud", "dir", dir.path(), &error)) << error;
  // This resource has a shared_source, so the path is stored once as a binding under psx-bios and
  // not with the feature, as the two checks on bios show.
  ASSERT_TRUE(mod_manager_select_resource(m, "mods.a", "hud", "bios", dir.path() / "f.bin", &error)) << error;
  const ModFeatureSelection& hud = m.selections["mods.a"].features["hud"];
  EXPECT_EQ(hud.resources.at("image"), (dir.path() / "f.bin").string());
  EXPECT_EQ(hud.resources.at("dir"), dir.path().string());
  EXPECT_EQ(hud.resources.count("bios"), 0u);
  EXPECT_EQ(m.source_bindings.at("psx-bios"), dir.path() / "f.bin");
  EXPECT_FALSE(hud.enabled_explicit) << "choosing a file switches nothing on";
  EXPECT_EQ(mod_feature_resource_path(m, "mods.a", "hud", "image"), dir.path() / "f.bin");
}

// --------------------------------------------------------------- validation

TEST(ModVersionSatisfies, Table) {
  struct Case {
    const char* version;
    const char* requirement;
    bool satisfied;
  };
  // ^ keeps the major number and sets a lower bound; * and an empty requirement accept even a
  // version that is not a number. A bare requirement needs an exact match, and = is no operator,
  // so =1.2.0 does not match 1.2.0. A suffix such as -rc fails the ^ comparison.
  const Case cases[] = {
      {"1.9.0", "^1.2.0", true},  {"2.0.0", "^1.2.0", false}, {"1.1.0", "^1.2.0", false},
      {"0.0.1", "*", true},       {"x", "", true},             {"1.2.0", "1.2.0", true},
      {"1.2.1", "1.2.0", false},  {"1.2.0", "=1.2.0", false},  {"2.0.0", ">=2.0.0", true},
      {"1.0.0", ">=2.0.0", false}, {"1.0.0", "<=1.0.0", true}, {"1.0.0", ">1.0.0", false},
      {"1.0.0", "<1.0.1", true},  {"1.0.0", "> 2.0.0", true} /* nothing trimmed: compared as text */, {"abc", "^1.0.0", false},
      {"1.2.3-rc", "^1.2.3", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mod_version_satisfies(c.version, c.requirement), c.satisfied) << c.version << " " << c.requirement;
}

class Validate : public ::testing::Test {
 protected:
  // The features are all off by default and nothing is selected, so each test decides which
  // requirements apply. The requirements themselves are added per test through alpha() and beta().
  void SetUp() override {
    ModPackage alpha = package("mods.alpha", "1.0.0");
    alpha.features = {feature("hud"), feature("menu")};
    alpha.options = {option("hud", "mode", MOD_OPTION_CHOICE, "a")};
    ModPackage beta = package("mods.beta", "1.0.0");
    beta.features = {feature("fonts"), feature("glyphs"), feature("bad")};
    beta.constraints = {needs("fonts", "glyphs"), needs("bad", "nothing")};
    add(m, alpha);
    add(m, beta);
    add(m, legacy("mods.old", "1.0.0"));
  }
  ModRequirement req(const std::string& feat, const std::string& pkg, const std::string& target,
                     const std::string& version = "*") {
    ModRequirement r;
    r.feature = feat;
    r.package = pkg;
    r.requires_feature = target;
    r.version = version;
    return r;
  }
  // Sets the flags directly. Going through mod_manager_enable_feature would apply the constraint
  // chain, which is the work validation is tested for here.
  void enable(const std::string& pkg, const std::string& feat) {
    m.selections[pkg].features[feat].enabled = true;
    m.selections[pkg].features[feat].enabled_explicit = true;
  }
  // Returns the catalog's own object, so tests change what validation reads without adding the
  // package again.
  ModPackage& alpha() { return m.catalog["mods.alpha"]["1.0.0"]; }
  ModPackage& beta() { return m.catalog["mods.beta"]["1.0.0"]; }
  ModPackageManager m;
  std::vector<ModAutoEnabledFeature> autos;
  std::vector<ModPlanConflict> conflicts;
  std::vector<std::string> messages;
};

TEST_F(Validate, UnmetVersionText) {
  // mods.beta is at 1.0.0, below the required 2.0.0. The feature exists and could be enabled, so
  // the version is the only obstacle.
  alpha().requirements = {req("hud", "mods.beta", "fonts", ">=2.0.0")};
  enable("mods.alpha", "hud");
  const auto effective = mod_validate_selection(m, &autos, &conflicts, &messages);
  EXPECT_EQ(effective, m.selections);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "mods.alpha/hud requires mods.beta/fonts, but mods.beta 1.0.0 does not satisfy >=2.0.0");
  ASSERT_EQ(conflicts.size(), 1u);
  // The conflict repeats the message and adds a key built from the required package and feature,
  // then the requiring pair and the required pair.
  EXPECT_EQ(conflicts[0], (ModPlanConflict{messages[0], "requirement:mods.beta/fonts", "mods.alpha", "hud",
                                           "mods.beta", "fonts"}));
  EXPECT_TRUE(autos.empty());
}

TEST_F(Validate, ReasonsTable) {
  struct Case {
    ModRequirement r;
    const char* reason;
  };
  // The legacy row shows that an implicit feature cannot be required. In the last row the feature
  // exists, but its own constraint names a feature that does not, so it cannot be switched on.
  const std::vector<Case> cases = {
      {req("hud", "mods.gone", "fonts"), "package mods.gone is not in this build's mod catalog"},
      {req("hud", "mods.beta", "sounds"), "mods.beta 1.0.0 has no feature sounds"},
      {req("hud", "mods.old", "legacy"), "mods.old 1.0.0 has no feature legacy"},
      {req("hud", "mods.beta", "bad"), "bad: has an invalid feature requirement"},
  };
  for (const Case& c : cases) {
    alpha().requirements = {c.r};
    m.selections.clear();
    enable("mods.alpha", "hud");
    // Emptied so that the size check counts the messages of this row alone.
    messages.clear();
    const auto effective = mod_validate_selection(m, nullptr, nullptr, &messages);
    ASSERT_EQ(messages.size(), 1u) << c.reason;
    EXPECT_EQ(messages[0], "mods.alpha/hud requires " + c.r.package + "/" + c.r.requires_feature + ", but " +
                               c.reason);
    EXPECT_EQ(effective, m.selections) << "an unmet requirement changes nothing";
  }
  alpha().requirements = {req("hud", "mods.beta", "fonts")};
  // mods.beta 1.0.0 is installed and would do, but the selection names another version, and
  // validation reports that instead of falling back.
  m.selections["mods.beta"].version = "9.9.9";
  messages.clear();
  mod_validate_selection(m, nullptr, nullptr, &messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "mods.alpha/hud requires mods.beta/fonts, but the selected version of mods.beta is not installed");
}

TEST_F(Validate, AutoEnablesWithChainAndSkipsWhatDoesNotApply) {
  // Both edges lead to fonts. At first neither applies: menu is off, and hud asks for mode b while
  // the default is a.
  alpha().requirements = {req("menu", "mods.beta", "fonts"), req("hud", "mods.beta", "fonts", "^1.0.0")};
  alpha().requirements[1].conditions = {{"mode", "b"}};
  enable("mods.alpha", "hud");  // its condition does not hold
  EXPECT_EQ(mod_validate_selection(m, &autos, &conflicts, &messages), m.selections);
  EXPECT_TRUE(autos.empty());
  m.selections["mods.alpha"].features["hud"].values["mode"] = "b";
  enable("mods.alpha", "menu");
  const auto effective = mod_validate_selection(m, &autos, &conflicts, &messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(conflicts.empty());
  ASSERT_EQ(autos.size(), 1u) << "the second edge finds the feature on";
  // The credit goes to menu, whose requirement is listed first; the hud edge then has nothing left
  // to enable.
  EXPECT_EQ(autos[0], (ModAutoEnabledFeature{"mods.beta", "fonts", "mods.alpha", "menu"}));
  const ModSelection& beta_entry = effective.at("mods.beta");
  EXPECT_TRUE(mod_feature_enabled(beta(), beta_entry, "fonts"));
  // glyphs came on through the constraint inside mods.beta and has no record in autos, which lists
  // just the feature the requirement named.
  EXPECT_TRUE(mod_feature_enabled(beta(), beta_entry, "glyphs"));
  EXPECT_EQ(m.selections.count("mods.beta"), 0u) << "the manager is only read";
  EXPECT_TRUE(mod_feature_forced_by_requirement(m, "mods.beta", "fonts"));
  // menu is on because the selection says so, and no requirement points to it, so it is not
  // forced.
  EXPECT_FALSE(mod_feature_forced_by_requirement(m, "mods.alpha", "menu"));
}

TEST_F(Validate, CycleTerminatesAndUnmetIsReportedOnce) {
  alpha().requirements = {req("hud", "mods.beta", "fonts")};
  // hud enables fonts, and fonts leads back to hud, which is already on, so the walk ends. glyphs
  // comes on with fonts, and its own requirement then fails: 1.0.0 is below 3.0.0.
  beta().requirements = {req("fonts", "mods.alpha", "hud"), req("glyphs", "mods.alpha", "menu", ">=3.0.0")};
  enable("mods.alpha", "hud");
  const auto effective = mod_validate_selection(m, &autos, &conflicts, &messages);
  ASSERT_EQ(autos.size(), 1u);
  EXPECT_EQ(autos[0].package, "mods.beta");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "mods.beta/glyphs requires mods.alpha/menu, but mods.alpha 1.0.0 does not satisfy >=3.0.0");
}

TEST_F(Validate, IdsOutsideCatalog) {
  m.selections["mods.zz"].enabled = true;
  m.selections["mods.alpha"];
  // An id in the catalog without any version counts as outside it, whereas mods.alpha above is
  // present and stays off the list.
  m.catalog["mods.empty"];
  m.selections["mods.empty"];
  EXPECT_EQ(mod_ids_outside_catalog(m), (std::vector<std::string>{"mods.empty", "mods.zz"}));
  const auto effective = mod_validate_selection(m);
  EXPECT_EQ(effective, m.selections);
  // With an empty catalog validation has nothing to judge by: the selection comes back unchanged
  // and no conflict or message is raised.
  ModPackageManager none;
  none.selections = m.selections;
  EXPECT_EQ(mod_validate_selection(none, &autos, &conflicts, &messages), none.selections);
  EXPECT_TRUE(autos.empty() && conflicts.empty() && messages.empty());
}

}  // namespace
