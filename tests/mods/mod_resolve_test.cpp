// Resolution of a selection into a plan: which packages are active, the
// package checks and their message order, dependency order, contents
// (patches by order, overlays, plug-ins, resources), and the plan that is
// empty whenever something is wrong.
#include <gtest/gtest.h>

#include "mods/mod_file.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve.h"
#include "mods/mod_services_port.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace TarnwickV4;
namespace fs = std::filesystem;

namespace {

// Builds a package that resolves without any selection: its one feature is on by default and the *
// target accepts any game. With enabled false it is installed but inactive.
ModPackage package(const std::string& id, const std::string& version = "1.0.0", bool enabled = true) {
  ModPackage p;
  p.format_version = 9;
  p.id = id;
  p.version = version;
  p.name = id;
  ModFeature f;
  f.id = "main";
  f.default_enabled = enabled;
  p.features = {f};
  p.targets = {ModTarget{"*", "", ""}};
  return p;
}

// Stores under id and version, so adding the same pair again replaces the earlier package. Both
// keys are copied before p is moved from.
void add(ModPackageManager& m, ModPackage p) {
  const std::string id = p.id, v = p.version;
  m.catalog[id][v] = std::move(p);
}

std::vector<std::string> order(const ModPlan& plan) {
  std::vector<std::string> ids;
  for (const ModPackage* p : plan.packages) ids.push_back(p->id);
  return ids;
}

// A one-byte patch for feature main, the feature package() declares; expected and replace have the
// same length.
ModPatch patch(std::uint64_t offset, std::uint8_t from, std::uint8_t to, std::int64_t order_value) {
  ModPatch p;
  p.feature = "main";
  p.target = MOD_TARGET_DISC_USER;
  p.offset = offset;
  p.expected = {from};
  p.replace = {to};
  p.order = order_value;
  return p;
}

TEST(ModResolve, EmptyCatalog) {
  ModPackageManager m;
  const ModPlan plan = m.resolve("GAME", "", "");
  EXPECT_TRUE(plan.ok);
  EXPECT_TRUE(plan.errors.empty());
  EXPECT_EQ(mod_plan_text(plan, ""), "source_disc=\n");
  // An empty plan still has a fingerprint, and its exact value is pinned; a failed plan has an
  // empty one, as the cycle test checks.
  EXPECT_EQ(plan.fingerprint, "21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b");
}

TEST(ModResolve, DependencyOrder) {
  ModPackageManager m;
  ModPackage a = package("a.one");
  // Ids are taken in ascending order, so a.one comes up first, but its dependency c.three must go
  // ahead of it; b.two follows. Plain id order would put c.three last.
  a.dependencies = {ModDependency{"c.three", "*"}};
  add(m, a);
  add(m, package("b.two"));
  add(m, package("c.three"));
  const ModPlan plan = m.resolve("GAME", "", "");
  ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
  EXPECT_EQ(order(plan), (std::vector<std::string>{"c.three", "a.one", "b.two"}));
  EXPECT_EQ(plan.selections.size(), 0u);
}

TEST(ModResolve, CycleNamesLowerIdAndEmptiesPlan) {
  ModPackageManager m;
  ModPackage a = package("pkg.a");
  a.dependencies = {ModDependency{"pkg.b", "*"}};
  // This patch gives the plan something to lose: without it the empty writes below would prove
  // nothing.
  a.patches = {patch(0x10, 1, 2, 0)};
  ModPackage b = package("pkg.b");
  b.dependencies = {ModDependency{"pkg.a", "*"}};
  add(m, a);
  add(m, b);
  const ModPlan plan = m.resolve("GAME", "", "");
  EXPECT_FALSE(plan.ok);
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"dependency cycle includes pkg.a"}));
  EXPECT_TRUE(plan.packages.empty());
  EXPECT_TRUE(plan.writes.empty());
  EXPECT_TRUE(plan.fingerprint.empty());
}

TEST(ModResolve, ActivePackagesAndCheckMessages) {
  ModPackageManager m;
  // Off by default and never selected: not active, no target needed.
  ModPackage off = package("p.off", "1.0.0", false);
  off.targets = {ModTarget{"OTHER", "", ""}};
  add(m, off);
  // Enabled for another game.
  ModPackage elsewhere = package("p.elsewhere");
  // Only a single * is a wildcard; ** is compared as a game id and does not match GAME.
  elsewhere.targets = {ModTarget{"**", "", ""}};
  add(m, elsewhere);
  // A selection naming a version the catalog lacks.
  add(m, package("p.missing"));
  // p.missing is on by default and its 1.0.0 is installed, yet resolving does not fall back to it:
  // a version named in the selection is binding.
  m.selections["p.missing"].version = "9.9.9";
  // Dependencies: an inactive one and an unsuitable version.
  ModPackage needs = package("p.needs");
  // p.off is installed but inactive, which gives the "requires enabled package" text; p.old is
  // active at 1.4.0, below ^2.0.0, which gives the version text.
  needs.dependencies = {ModDependency{"p.off", "*"}, ModDependency{"p.old", "^2.0.0"}};
  needs.conflicts = {"p.old"};
  needs.resolver = "builtin:nobody";
  add(m, needs);
  add(m, package("p.old", "1.4.0"));
  const ModPlan plan = m.resolve("GAME", "", "");
  EXPECT_FALSE(plan.ok);
  // Checking goes on after the first error. The packages come in id order; within p.needs the
  // dependencies come first as listed, then the conflict, then the resolver.
  EXPECT_EQ(plan.errors, (std::vector<std::string>{
                             "package does not target this game/image: p.elsewhere",
                             "selected package/version is not installed: p.missing",
                             "p.needs requires enabled package p.off",
                             "p.needs requires p.old ^2.0.0",
                             "p.needs conflicts with p.old",
                             "p.needs: built-in resolver is unavailable: nobody",
                         }));
}

TEST(ModResolve, TargetsMatch) {
  struct row {
    ModTarget target;
    bool matches;
  };
  // An empty second or third field accepts anything, and a filled one must be equal. The * covers
  // the game id alone, so {"*", "", "d2"} still fails against d1. Game ids are case-sensitive.
  const row rows[] = {
      {{"*", "", ""}, true},         {{"**", "", ""}, false},      {{"GAME", "", ""}, true},
      {{"GAME", "e1", ""}, true},    {{"GAME", "e2", ""}, false},  {{"GAME", "", "d1"}, true},
      {{"*", "", "d2"}, false},      {{"game", "", ""}, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(mod_target_matches(r.target, "GAME", "e1", "d1"), r.matches) << r.target.game_id;
}

TEST(ModResolve, PatchesByOrderAndIntegerCondition) {
  ModPackageManager m;
  ModPackage p = package("p.patches");
  ModOption level;
  level.feature = "main";
  level.id = "level";
  level.type = MOD_OPTION_INTEGER;
  level.min = 0;
  level.max = 20;
  level.default_value = "3";
  p.options = {level};
  ModPatch gated = patch(0x40, 4, 5, 0);
  // The condition is level >= 3 and the default is 3, so the first resolve sits on the boundary
  // and includes this write.
  gated.has_when_integer = true;
  gated.when_integer_option = "level";
  gated.when_integer_op = MOD_OP_GE;
  gated.when_integer_value = 3;
  // Expected sequence: order -1 (0x50), 0 (0x40), 2 (0x20 then 0x30), 5 (0x10). Patches of equal
  // order keep their declaration order, so the sort must be stable.
  p.patches = {patch(0x10, 1, 2, 5), patch(0x20, 1, 2, 2), patch(0x30, 1, 2, 2), patch(0x50, 1, 2, -1), gated};
  add(m, p);
  auto offsets = [](const ModPlan& plan) {
    std::vector<std::uint64_t> v;
    for (const ModPlanWrite& w : plan.writes) v.push_back(w.offset);
    return v;
  };
  ModPlan plan = m.resolve("GAME", "", "");
  ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
  EXPECT_EQ(offsets(plan), (std::vector<std::uint64_t>{0x50, 0x40, 0x20, 0x30, 0x10}));
  // 12 passes as a number; compared as text, "12" would fall below "3" and the gated write would
  // vanish.
  m.selections["p.patches"].features["main"].values["level"] = "12";
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(offsets(plan), (std::vector<std::uint64_t>{0x50, 0x40, 0x20, 0x30, 0x10}));
  m.selections["p.patches"].features["main"].values["level"] = "2";
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(offsets(plan), (std::vector<std::uint64_t>{0x50, 0x20, 0x30, 0x10}));
  // 7 lies within 0 to 20, but the leading zeros make the stored text invalid: it is refused, not
  // normalised.
  m.selections["p.patches"].features["main"].values["level"] = "007";
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.patches/main: invalid value for level"}));
}

TEST(ModResolve, PluginsNeedAHandler) {
  ModPackageManager m;
  ModPackage p = package("p.plug");
  ModPlugin known;
  known.feature = "main";
  known.id = "psx.pgxp";
  ModPlugin unknown = known;
  unknown.id = "t.nothing-registered";
  p.plugins = {known};
  add(m, p);
  ModPlan plan = m.resolve("GAME", "", "");
  ASSERT_TRUE(plan.ok);
  ASSERT_EQ(plan.plugins.size(), 1u);
  EXPECT_EQ(plan.plugins[0].id, "psx.pgxp");
  m.catalog["p.plug"]["1.0.0"].plugins.push_back(unknown);
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.plug/main: trusted plugin is unavailable: t.nothing-registered"}));
  // The known plug-in goes as well: one bad entry empties the list.
  EXPECT_TRUE(plan.plugins.empty());
}

TEST(ModResolve, BuiltinResolverMessages) {
  ModPackageManager m;
  ModPackage p = package("p.builtin");
  p.resolver = "builtin:t.failing";
  add(m, p);
  ASSERT_TRUE(mod_register_builtin_resolver(
      "t.failing", [](const ModPackage&, const ModSelection&, const ModResolveContext& c, std::vector<ModPlanWrite>&,
                      std::vector<std::string>& errors) {
        // Text pushed by a resolver reaches plan.errors as it is, without a package prefix. The 1
        // is the count of active packages.
        errors.push_back("own message " + std::to_string(c.active.size()));
        return false;
      }));
  const ModPlan plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"own message 1"}));
  // Registration is global, not tied to m, so it is cleared for the tests that follow.
  mod_clear_builtin_resolvers();
}

TEST(ModResolve, OverlaysResourcesAndCap) {
  tw_test::scratch_dir dir("mod_resolve");
  const fs::path payload = dir.path() / "payload.bin";
  tw_test::write_text(payload, "abcd");
  ModPackageManager m;
  ModPackage p = package("p.over");
  p.root = dir.path();
  ModOverlay o;
  o.feature = "main";
  o.target = MOD_TARGET_DISC_USER;
  o.offset = 0x800;
  o.path = payload;
  o.size = 4;
  o.sha256 = mod_sha256_hex("abcd", 4);
  p.overlays = {o};
  ModResource required;
  required.feature = "main";
  required.id = "art";
  required.label = "Art";
  required.required = true;
  p.resources = {required};
  add(m, p);
  ModPlan plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.over/main: required resource not selected: art"}));
  // art.png is not created: a resource without a digest is passed on by path, and its file need
  // not exist at this point.
  m.selections["p.over"].features["main"].resources["art"] = (dir.path() / "art.png").string();
  plan = m.resolve("GAME", "", "");
  ASSERT_TRUE(plan.ok) << plan.errors[0];
  ASSERT_EQ(plan.overlays.size(), 1u);
  EXPECT_EQ(plan.overlays[0].data, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
  ASSERT_EQ(plan.resources.size(), 1u);
  EXPECT_EQ(plan.resources[0].path, dir.path() / "art.png");
  // The prepared resources are left out on request.
  m.catalog["p.over"]["1.0.0"].prepare = "t.prep";
  // The last argument leaves out the resources of a package that has a prepare id; the plan stays
  // ok without them.
  plan = m.resolve("GAME", "", "", true);
  ASSERT_TRUE(plan.ok);
  EXPECT_TRUE(plan.resources.empty());
  m.catalog["p.over"]["1.0.0"].prepare.clear();

  // Same length, other content, so a size check cannot catch it and the digest must.
  tw_test::write_text(payload, "abce");
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.over/main: overlay payload changed after installation"}));
  EXPECT_TRUE(plan.overlays.empty());

  // Overlay payloads of one plan stay under 1 GiB together: the one that
  // would pass it is refused before it is read.
  tw_test::write_text(payload, "abcd");
  ModOverlay huge = o;
  huge.offset = 0x100000;
  // The first overlay takes 4 bytes, and 4 + (cap - 3) is one byte over the cap. The file still
  // holds 4 bytes, so the declared size alone decides.
  huge.size = k_mod_plan_overlay_cap - 3;
  m.catalog["p.over"]["1.0.0"].overlays.push_back(huge);
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.over/main: overlay payloads of the plan exceed 1 GiB"}));
  EXPECT_FALSE(plan.ok);
}

TEST(ModResolve, DerivedDiscProviders) {
  ModPackageManager m;
  ModPackage p = package("p.legacy");
  p.features[0].id = "legacy";
  // For an implicit feature the package flag decides: default_enabled is true here, and still the
  // package is inactive until enabled is set.
  p.features[0].implicit = true;
  ModDerivedDisc d;
  d.patch = "/nowhere/x.vcdiff";
  d.output_size = 2352;
  // Providers are counted per disc, not per package, so one package with two entries already fails
  // and is named twice.
  p.derived_discs = {d, d};
  add(m, p);
  ModPlan plan = m.resolve("GAME", "", "");
  EXPECT_TRUE(plan.ok);  // the package flag is off: not active
  m.selections["p.legacy"].enabled = true;
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors,
            (std::vector<std::string>{"more than one derived-disc provider is active: p.legacy, p.legacy"}));
}

}  // namespace

namespace {

TEST(ModResolve, ConflictsFromBothSidesAndUnexaminedValues) {
  ModPackageManager m;
  ModPackage a = package("p.a");
  a.conflicts = {"p.b"};
  ModPackage b = package("p.b");
  // p.inactive is installed but off, so naming it here draws no message.
  b.conflicts = {"p.a", "p.inactive"};
  ModFeature off;
  off.id = "off";
  b.features.push_back(off);
  ModOption level;
  level.feature = "off";
  level.id = "level";
  level.type = MOD_OPTION_INTEGER;
  level.max = 3;
  level.default_value = "0";
  b.options = {level};
  add(m, a);
  add(m, b);
  add(m, package("p.inactive", "1.0.0", false));
  // A bad value for a disabled feature, and one for an undeclared option.
  m.selections["p.b"].features["off"].values["level"] = "99";
  m.selections["p.b"].features["main"].values["nothing"] = "x";
  const ModPlan plan = m.resolve("GAME", "", "");
  // Each side that declares the conflict gets its own line, in id order. Neither of the stored
  // values above produces an error.
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.a conflicts with p.b", "p.b conflicts with p.a"}));
}

TEST(ModResolve, OverlayWhenFeature) {
  tw_test::scratch_dir dir("mod_resolve_when");
  const fs::path payload = dir.path() / "p.bin";
  tw_test::write_text(payload, "xy");
  ModPackageManager m;
  ModPackage p = package("p.over");
  ModOverlay o;
  o.feature = "main";
  o.path = payload;
  o.size = 2;
  o.sha256 = mod_sha256_hex("xy", 2);
  o.has_when_feature = true;
  o.when_feature_package = "p.other";
  o.when_feature_feature = "main";
  // The overlay applies while p.other/main is off; an installed but inactive package counts as
  // off.
  o.when_feature_enabled = false;
  p.overlays = {o};
  add(m, p);
  add(m, package("p.other", "1.0.0", false));  // installed, not active
  ModPlan plan = m.resolve("GAME", "", "");
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(plan.overlays.size(), 1u);
  m.catalog["p.over"]["1.0.0"].overlays[0].when_feature_enabled = true;
  plan = m.resolve("GAME", "", "");
  ASSERT_TRUE(plan.ok);
  EXPECT_TRUE(plan.overlays.empty());
  fs::remove(payload);
  m.catalog["p.over"]["1.0.0"].overlays[0].when_feature_enabled = false;
  plan = m.resolve("GAME", "", "");
  // The payload is read anew at this resolve, so a file deleted since the last plan turns into an
  // error once the condition holds again.
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.over/main: cannot open " + payload.string()}));
}

std::vector<std::uint8_t> s_donor = {1, 2, 3};

// Plays the port's verifier: it returns 1 after passing the bytes to sink, or 0 with a text in
// error, bounded by error_size. Nothing is opened; the path /good with size 3 is the one accepted
// case.
int verify(const char* path, const char*, u64 size, const char*, void* ctx, void (*sink)(void*, const u8*, u64),
           char* error, u32 error_size) {
  if (std::string(path) == "/good" && size == 3) {
    sink(ctx, s_donor.data(), s_donor.size());
    return 1;
  }
  std::snprintf(error, error_size, "%s", "donor file size does not match");
  return 0;
}

TEST(ModResolve, VerifiedMediaThroughThePort) {
  mod_services_port port{};
  port.verify_donor_media = verify;
  mod_set_services_port(&port);
  ModPackageManager m;
  ModPackage p = package("p.media");
  ModResource r;
  r.feature = "main";
  r.id = "donor";
  r.format = "file";
  r.size = 3;
  // This is not the digest of the three donor bytes; the verdict is left to verify, which ignores
  // the value.
  r.sha256 = std::string(64, 'a');
  p.resources = {r};
  add(m, p);
  m.selections["p.media"].features["main"].resources["donor"] = "/good";
  ModPlan plan = m.resolve("GAME", "", "");
  ASSERT_TRUE(plan.ok) << plan.errors[0];
  ASSERT_EQ(plan.resources.size(), 1u);
  ASSERT_TRUE(plan.resources[0].media);
  EXPECT_EQ(*plan.resources[0].media, s_donor);
  m.selections["p.media"].features["main"].resources["donor"] = "/bad";
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.media/main: donor: donor file size does not match"}));
  // port is a local, so it is unregistered before its scope ends. This also sets up the last case:
  // even /good is refused when there is nothing to verify it with.
  mod_set_services_port(nullptr);
  m.selections["p.media"].features["main"].resources["donor"] = "/good";
  plan = m.resolve("GAME", "", "");
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"p.media/main: donor: donor media cannot be verified"}));
}

}  // namespace
