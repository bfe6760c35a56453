// The mod plan's canonical text and fingerprint: the line forms, the
// digests (worked out with Python's hashlib from the line forms alone), and
// the escaping that keeps different plans from sharing a text.
#include <gtest/gtest.h>

#include "mods/mod_file.h"
#include "mods/mod_plan.h"

using namespace TarnwickV4;

namespace {

const std::string k_disc = "6bf99799d0ef91be6c25a22943f74caaf655814b216ee8cb52ef61223d4f2d06";  // SHA-256 of "disc"

// The single feature is implicit, so its state and option values are read from the package's own
// selection entry (enabled, values) and not from that entry's features map. A plan stores packages
// as pointers, so the returned object has to be kept in a local that outlives every use of the
// plan.
ModPackage legacy_alpha() {
  ModPackage p;
  p.id = "mods.alpha";
  p.version = "1.2.0";
  ModFeature f;
  f.id = "legacy";
  f.implicit = true;
  p.features = {f};
  ModOption speed;
  speed.feature = "legacy";
  speed.id = "speed";
  speed.type = MOD_OPTION_INTEGER;
  speed.default_value = "1";
  p.options = {speed};
  return p;
}

// Base write for the text tests, printed as disc_user@930:0a>14:mods.alpha:legacy. Other cases
// copy it and change single members, so a change here moves the expected lines of several tests
// and the fixed digest of the first one.
ModPlanWrite full_write() {
  ModPlanWrite w;
  w.target = MOD_TARGET_DISC_USER;
  w.offset = 0x930;
  w.guard = {0x0a};
  w.replacement = {0x14};
  w.package = "mods.alpha";
  w.feature = "legacy";
  return w;
}

TEST(ModPlanText, FiveLineExampleAndItsFingerprint) {
  const ModPackage alpha = legacy_alpha();
  ModPlan plan;
  plan.ok = true;
  plan.packages = {&alpha};
  plan.selections["mods.alpha"].enabled = true;
  plan.selections["mods.alpha"].values["speed"] = "2";
  plan.writes = {full_write()};
  // The order is part of the format: disc line, package line, each feature followed by its
  // options, then the writes. Offsets are hex without a 0x prefix, and every line, the last
  // included, ends in a newline.
  EXPECT_EQ(mod_plan_text(plan, k_disc), "source_disc=" + k_disc +
                                             "\nmods.alpha@1.2.0\nfeature:legacy=enabled\nfeature:legacy:speed=2\n"
                                             "disc_user@930:0a>14:mods.alpha:legacy\n");
  // The expected digest was computed outside this program from the text checked just above. If the
  // line forms change on purpose, both have to be replaced together.
  mod_plan_set_fingerprint(plan, k_disc);
  EXPECT_EQ(plan.fingerprint, "530627afa7da99f625b2df2e6ccacc0d5d26aeda0f235a4a674c375f000da0c9");

  // Storing the default's own text changes nothing; another value does.
  plan.selections["mods.alpha"].values["speed"] = "1";
  const std::string stored_default = mod_plan_text(plan, k_disc);
  // With no stored value the text falls back to the option's default_value, "1", which gives the
  // same line as the stored "1". A user who picks the default by hand therefore keeps the same
  // fingerprint.
  plan.selections["mods.alpha"].values.clear();
  EXPECT_EQ(mod_plan_text(plan, k_disc), stored_default);
}

// The disc line is printed even with no hash and no packages, so the digest here covers the 13
// bytes of "source_disc=" plus its newline.
TEST(ModPlanText, EmptyPlan) {
  ModPlan plan;
  plan.ok = true;
  EXPECT_EQ(mod_plan_text(plan, ""), "source_disc=\n");
  mod_plan_set_fingerprint(plan, "");
  EXPECT_EQ(plan.fingerprint, "21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b");
}

TEST(ModPlanText, LineFormsTable) {
  ModPlanWrite sparse = full_write();
  sparse.guard = {0xab, 0x01};
  sparse.replacement.clear();
  // One piece, at offset 1 inside the guard, holding byte 02. It prints as 1=02 followed by a
  // comma, and the comma stays after the last piece too.
  sparse.pieces = {{1, {0x02}}};
  ModPlanWrite exe = full_write();
  exe.target = MOD_TARGET_MAIN_EXE;
  exe.offset = 0x8001A954;
  exe.guard = {0x00, 0x00};
  exe.replacement = {0x0a, 0xff};
  ModPlanOverlay overlay;
  overlay.target = MOD_TARGET_DISC_USER;
  overlay.offset = 0x10;
  // expected_sha256 stays empty in this overlay, and its field is still printed as nothing between
  // two colons (aa::mods.alpha). The raw copy below fills it with bb.
  overlay.sha256 = "aa";
  overlay.package = "mods.alpha";
  overlay.feature = "hud";
  ModPlanOverlay raw = overlay;
  raw.target = MOD_TARGET_DISC_RAW;
  raw.expected_sha256 = "bb";
  ModPlanDerivedDisc derived;
  derived.patch_sha256 = "cc";
  // The size is printed in decimal, unlike write and overlay offsets, which are hex. The line ends
  // with the package alone, with no feature field.
  derived.output_size = 123;
  derived.output_sha256 = "dd";
  derived.package = "mods.alpha";
  // None of the three flags shows up in the expected line, although the middle one is set: only
  // the id, package and feature are printed.
  ModPlanPlugin plugin{"psx.pgxp", "mods.alpha", "hud", false, true, false};
  ModPlanResource file{"mods.alpha", "hud", "image", "/data/a b.png", "file", "", nullptr};
  // For a psx-disc resource the line carries the kind, the byte count of the data (7) and the
  // hash, but not the path, so the same media at another location gives the same text. The file
  // resource above prints its path instead.
  ModPlanResource media{"mods.alpha", "hud", "disc", "/elsewhere.bin", "psx-disc", "ee",
                        std::make_shared<const std::vector<std::uint8_t>>(7, 0)};
  struct Case {
    ModPlan plan;
    std::string line;
  };
  // The size must cover the highest index used below, 8. A tenth case needs a larger vector, since
  // operator[] does not grow it.
  std::vector<Case> cases(9);
  cases[0].plan.writes = {sparse};
  cases[0].line = "sparse_disc_user@930:guard=ab01:owned=1=02,:mods.alpha:legacy";
  cases[1].plan.writes = {exe};
  cases[1].line = "main_exe@8001a954:0000>0aff:mods.alpha:legacy";
  cases[2].plan.overlays = {overlay};
  cases[2].line = "disc_user_overlay@10:aa::mods.alpha:hud";
  cases[3].plan.overlays = {raw};
  cases[3].line = "disc_raw_overlay@10:aa:bb:mods.alpha:hud";
  cases[4].plan.derived_discs = {derived};
  cases[4].line = "derived_disc:vcdiff:cc:123:dd:mods.alpha";
  cases[5].plan.plugins = {plugin};
  cases[5].line = "plugin:psx.pgxp:mods.alpha:hud";
  cases[6].plan.resources = {file};
  cases[6].line = "resource:mods.alpha:hud:image=/data/a b.png";
  cases[7].plan.resources = {media};
  cases[7].line = "resource:mods.alpha:hud:disc=psx-disc:7:ee";
  // Offset zero has to print as a single 0, neither empty nor padded.
  ModPlanWrite zero = exe;
  zero.offset = 0;
  cases[8].plan.writes = {zero};
  cases[8].line = "main_exe@0:0000>0aff:mods.alpha:legacy";
  for (const Case& c : cases) EXPECT_EQ(mod_plan_text(c.plan, "D"), "source_disc=D\n" + c.line + "\n");
  // An unknown target number is not an error here: 7 gets the name disc_user.
  EXPECT_EQ(mod_target_name(7), std::string("disc_user"));
}

// With no selection stored, the state of each feature comes from default_enabled. Options are
// listed under a disabled feature as well, which is why off:mode=a appears and why changing it
// must change the text.
TEST(ModPlanText, FeatureStatesAndOptionsOfEveryFeature) {
  ModPackage p;
  p.id = "mods.beta";
  p.version = "2.0.0";
  ModFeature on;
  on.id = "on";
  on.default_enabled = true;
  ModFeature off;
  off.id = "off";
  p.features = {on, off};
  ModOption mode;
  mode.feature = "off";
  mode.id = "mode";
  mode.default_value = "a";
  p.options = {mode};
  ModPlan plan;
  plan.packages = {&p};
  EXPECT_EQ(mod_plan_text(plan, ""),
            "source_disc=\nmods.beta@2.0.0\nfeature:on=enabled\nfeature:off=disabled\nfeature:off:mode=a\n");
  const std::string before = mod_plan_text(plan, "");
  plan.selections["mods.beta"].features["off"].values["mode"] = "b";  // a disabled feature's value still counts
  EXPECT_NE(mod_plan_text(plan, ""), before);
}

// Free texts that hold the line's own separators are escaped, so two plans
// that would otherwise print the same text differ.
TEST(ModPlanText, SeparatorsInFreeTextsAreEscaped) {
  ModPackage p;
  p.id = "mods.beta";
  p.version = "1.0.0";
  ModFeature f;
  f.id = "f";
  p.features = {f};
  ModOption a, b;
  a.feature = b.feature = "f";
  a.id = "a";
  b.id = "b";
  p.options = {a, b};
  ModPlan one, two;
  one.packages = two.packages = {&p};
  // One: a = "x\nfeature:f:b=y", b = "". Two: a = "x", b = "y" then a line.
  one.selections["mods.beta"].features["f"].values = {{"a", "x\nfeature:f:b=y"}, {"b", ""}};
  // Without escaping, both plans would print feature:f:a=x, feature:f:b=y and feature:f:b= on
  // three lines, and would share a fingerprint although their option values differ.
  two.selections["mods.beta"].features["f"].values = {{"a", "x"}, {"b", "y\nfeature:f:b="}};
  EXPECT_NE(mod_plan_text(one, ""), mod_plan_text(two, ""));
  // The substr cuts off the disc, package and feature lines, leaving the two option lines.
  // Newline, colon and equals sign become %0a, %3a and %3d with lowercase hex digits, and an empty
  // value leaves nothing after the equals sign.
  EXPECT_EQ(mod_plan_text(one, "").substr(std::string("source_disc=\nmods.beta@1.0.0\nfeature:f=disabled\n").size()),
            "feature:f:a=x%0afeature%3af%3ab%3dy\nfeature:f:b=\n");

  ModPlan path_one, path_two;
  path_one.resources = {{"mods.beta", "f", "r", "/a,b:c=d%", "file", "", nullptr}};
  // This path is literally the escaped form of path_one. The percent sign must be escaped too (%2c
  // becomes %252c), or the two paths would print alike.
  path_two.resources = {{"mods.beta", "f", "r", "/a%2cb%3ac%3dd%25", "file", "", nullptr}};
  EXPECT_EQ(mod_plan_text(path_one, ""), "source_disc=\nresource:mods.beta:f:r=/a%2cb%3ac%3dd%25\n");
  EXPECT_NE(mod_plan_text(path_one, ""), mod_plan_text(path_two, ""));
}

TEST(ModPlanText, HexBytes) {
  EXPECT_EQ(mod_hex_bytes({}), "");
  EXPECT_EQ(mod_hex_bytes({0x00, 0x0a, 0xff, 0x3c}), "000aff3c");
}

}  // namespace
