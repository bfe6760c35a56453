// Media preparation: the all-or-nothing run over every package that names
// a preparer, its messages, and the selection that changes only when every
// preparer of the call succeeded.
#include <gtest/gtest.h>

#include "mods/mod_prepare.h"
#include "mods/mod_registry.h"

using namespace TarnwickV4;
namespace fs = std::filesystem;

namespace {

// Declared hash of every out- resource. No test creates the /made/ files that the preparers
// return, so it serves as a declaration only.
const std::string k_sha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The label is derived from the id because the messages for missing inputs and omitted outputs
// quote the label, not the id.
ModResource resource(const std::string& feature, const std::string& id, bool input_only, bool required,
                     const std::string& sha256) {
  ModResource r;
  r.feature = feature;
  r.id = id;
  r.label = "Label " + id;
  r.input_only = input_only;
  r.required = required;
  r.sha256 = sha256;
  return r;
}

// Each feature gets an optional input (donor-) without a hash and a required output (out-) with
// one. They are pushed in pairs, so resources[0] is donor-one, an index a later test relies on.
// The default game "*" matches any game passed to the call.
ModPackage prepared(const std::string& id, const std::string& preparer, const std::string& game = "*") {
  ModPackage p;
  p.id = id;
  p.version = "1.0.0";
  p.name = "Name of " + id;
  p.prepare = preparer;
  p.targets = {ModTarget{game, "", ""}};
  for (const char* f : {"one", "two"}) {
    ModFeature feature;
    feature.id = f;
    feature.default_enabled = true;
    p.features.push_back(feature);
    p.resources.push_back(resource(f, std::string("donor-") + f, true, false, ""));
    p.resources.push_back(resource(f, std::string("out-") + f, false, true, k_sha));
  }
  return p;
}

// Fills the catalog only. The key "1.0.0" has to match the version that prepared() sets. No
// selection is created, and a package without one is still prepared, because its features are
// enabled by default.
void add(ModPackageManager& m, ModPackage p) {
  const std::string id = p.id;
  m.catalog[id]["1.0.0"] = std::move(p);
}

// Call log shared by all callables from preparer(). A test that checks it must clear it first,
// since earlier tests may have added entries.
std::vector<std::string> s_seen;

// Returns each feature's declared output (plus whatever `extra` names).
ModPrepareCallable preparer(std::string extra = "") {
  // `extra` is captured by value because the registry keeps the callable long after preparer() has
  // returned.
  return [extra](const ModPrepareRequest& r, std::map<std::string, fs::path>& outputs, std::string&) {
    std::string seen = r.package.id + ":" + r.feature + ":";
    for (const auto& [id, path] : r.inputs) seen += id + "=" + path.string() + ";";
    s_seen.push_back(seen + r.source.string() + ":" + r.mods_parent.string());
    outputs["out-" + r.feature] = "/made/" + r.package.id + "/" + r.feature;
    // Naming an input or an unknown id here produces the forbidden outputs of the refusal test,
    // next to the correct one.
    if (!extra.empty()) outputs[extra] = "/made/extra";
    return true;
  };
}

// An empty prepare name means there is nothing to run: the call succeeds and the selection stays
// equal to its earlier copy.
TEST(ModPrepare, NoPreparerNamedLeavesSelection) {
  ModPackageManager m("/mods");
  ModPackage p = prepared("p.plain", "");
  add(m, p);
  m.selections["p.plain"].version = "1.0.0";
  const auto before = m.selections;
  std::string error;
  EXPECT_TRUE(mod_prepare_media(m, "GAME", "/disc.cue", "/out", &error)) << error;
  EXPECT_EQ(m.selections, before);
}

TEST(ModPrepare, MissingPreparerChangesNothing) {
  ModPackageManager m("/mods");
  // The id is never registered. The message starts with the package's name and not its id.
  add(m, prepared("p.absent", "t.not-registered"));
  m.selections["p.absent"].version = "1.0.0";
  const auto before = m.selections;
  std::string error;
  EXPECT_FALSE(mod_prepare_media(m, "GAME", "/disc.cue", "/out", &error));
  EXPECT_EQ(error, "Name of p.absent: media preparer is not installed");
  EXPECT_EQ(m.selections, before);
}

TEST(ModPrepare, EveryFeatureRunsAndOutputsAreStored) {
  // An id takes only one preparer, so each test registers ids of its own.
  ASSERT_TRUE(mod_register_media_preparer("t.prep-good", preparer()));
  ModPackageManager m("/root/mods");
  add(m, prepared("p.good", "t.prep-good"));
  // Targets another game, so it must be skipped: no call in the log and no selection entry
  // afterwards.
  add(m, prepared("p.other-game", "t.prep-good", "OTHER"));
  m.selections["p.good"].features["two"].resources["donor-two"] = "/donor.bin";
  s_seen.clear();
  std::string error;
  ASSERT_TRUE(mod_prepare_media(m, "GAME", "/disc.cue", "/out", &error)) << error;
  // Features run in package order. An input that was not chosen is still passed, with an empty
  // path (donor-one=;), and mods_parent is the parent of the manager's directory, /root for
  // /root/mods.
  EXPECT_EQ(s_seen, (std::vector<std::string>{"p.good:one:donor-one=;/disc.cue:/root",
                                              "p.good:two:donor-two=/donor.bin;/disc.cue:/root"}));
  EXPECT_EQ(m.selections["p.good"].features["one"].resources["out-one"], "/made/p.good/one");
  // Storing an output must not turn a feature that is enabled by default into an explicit choice
  // of the user.
  EXPECT_FALSE(m.selections["p.good"].features["one"].enabled_explicit);
  EXPECT_EQ(m.selections["p.good"].features["two"].resources["out-two"], "/made/p.good/two");
  // count() is used because operator[] would insert the entry whose absence is being checked.
  EXPECT_EQ(m.selections.count("p.other-game"), 0u);
}

TEST(ModPrepare, RefusalsDiscardEverything) {
  // donor-one is declared, but as an input only, so returning it is refused in the same way as the
  // unknown id "nothing" in the next registration.
  ASSERT_TRUE(mod_register_media_preparer("t.prep-input", preparer("donor-one")));
  ASSERT_TRUE(mod_register_media_preparer("t.prep-undeclared", preparer("nothing")));
  ASSERT_TRUE(mod_register_media_preparer(
      "t.prep-omits", [](const ModPrepareRequest&, std::map<std::string, fs::path>&, std::string&) { return true; }));
  ASSERT_TRUE(mod_register_media_preparer(
      "t.prep-fails", [](const ModPrepareRequest&, std::map<std::string, fs::path>&, std::string& text) {
        text = "the donor is not a disc";
        return false;
      }));
  ASSERT_TRUE(mod_register_media_preparer(
      "t.prep-throws", [](const ModPrepareRequest&, std::map<std::string, fs::path>&, std::string&) -> bool {
        throw std::runtime_error("thrown by the preparer");
      }));
  ASSERT_TRUE(mod_register_media_preparer("t.prep-ok", preparer()));
  struct row {
    const char* preparer;
    std::string message;
  };
  // Where the package name appears is part of the contract: an omitted output or a failure
  // reported by the preparer gets the prefix, while an undeclared output and an exception's own
  // text are passed on bare. t.prep-omits returns true with no outputs and fails on the first
  // required one, out-one.
  const row rows[] = {
      {"t.prep-input", "preparer returned an undeclared or unverified output"},
      {"t.prep-undeclared", "preparer returned an undeclared or unverified output"},
      {"t.prep-omits", "Name of p.zz: preparer omitted Label out-one"},
      {"t.prep-fails", "Name of p.zz: the donor is not a disc"},
      {"t.prep-throws", "thrown by the preparer"},
  };
  for (const row& r : rows) {
    ModPackageManager m("/mods");
    add(m, prepared("p.aa", "t.prep-ok"));  // succeeds first; its outputs must not stay
    add(m, prepared("p.zz", r.preparer));
    std::string error;
    EXPECT_FALSE(mod_prepare_media(m, "GAME", "/disc", "/out", &error)) << r.preparer;
    EXPECT_EQ(error, r.message) << r.preparer;
    // p.aa had already produced its outputs when p.zz failed. An empty selection shows that
    // results are held back until the whole call has succeeded.
    EXPECT_TRUE(m.selections.empty()) << r.preparer;
  }
  // A required input with nothing chosen.
  ModPackageManager m("/mods");
  ModPackage p = prepared("p.req", "t.prep-ok");
  // resources[0] is donor-one. As an optional input it was passed on with an empty path; once
  // required, the same missing choice fails the call, and the message quotes its label.
  p.resources[0].required = true;
  add(m, p);
  std::string error;
  EXPECT_FALSE(mod_prepare_media(m, "GAME", "/disc", "/out", &error));
  EXPECT_EQ(error, "Name of p.req: select Label donor-one");
}

TEST(ModPrepare, AlternateCallable) {
  ASSERT_TRUE(mod_register_media_preparer("t.prep-primary-only", preparer()));
  ModPackageManager m("/mods");
  add(m, prepared("p.alt", "t.prep-primary-only"));
  std::string error;
  // The final argument asks for the alternate callable, but only a primary was registered. The
  // primary is not used in its place: the call fails with the name prefix followed by an empty
  // text, hence the trailing blank in the message.
  EXPECT_FALSE(mod_prepare_media(m, "GAME", "/disc", "/out", &error, true));
  EXPECT_EQ(error, "Name of p.alt: ");
  EXPECT_TRUE(m.selections.empty());
}

}  // namespace
