// The mod runtime's side of netplay: selection copies that read back
// exactly (and garbage that changes nothing), the vanilla-session drop, the
// own-view start of a launch whose plan keeps nothing for the player's own
// view, this player's plan, the title's netplay switch and the saved manager.
#include <gtest/gtest.h>

#include "modrt/mod_netplay_services.h"
#include "modrt/mod_pad_hooks.h"
#include "mods/mod_registry.h"
#include "tests/modrt/modrt_fixture.h"

namespace {

using namespace TarnwickV4;

// Takes the mod runtime through the steps around a netplay launch and inspects the single runtime
// object that mod_runtime_get returns. A test normally brings the runtime up with start or
// start_with, edits the plan, disc or selections directly, calls a netplay function and then reads
// the same object back. Output strings and flags are often preset to a wrong value first, so a
// function that leaves them untouched is noticed.
class mod_netplay : public tw_test::modrt_test {};

// The strings hold colons, equals signs, commas, blanks and leading digits, one key is nothing but
// digits and one value is empty, so a snapshot that merely split on such characters would not read
// back equal. The default-constructed feature and package check that entries without content are
// kept too.
std::map<std::string, ModSelection> odd_selection() {
  std::map<std::string, ModSelection> m;
  ModSelection& a = m["pkg.a"];
  a.enabled = true;
  a.version = "1.2:3";
  a.values = {{"k", "v=1,2"}, {"12", ""}};
  ModFeatureSelection& f = a.features["main"];
  f.enabled = true;
  f.enabled_explicit = true;
  f.values = {{"scale", "2"}};
  f.resources = {{"pack", "/tmp/a b/9:x"}};
  a.features["off"] = ModFeatureSelection{};
  m["pkg.b"] = ModSelection{};
  return m;
}

TEST_F(mod_netplay, a_selection_snapshot_reads_back_exactly) {
  start();
  mod_runtime_get()->manager.selections = odd_selection();
  const std::string snap = mod_selection_snapshot();
  mod_runtime_get()->manager.selections.clear();
  mod_selection_restore(snap);
  EXPECT_EQ(mod_runtime_get()->manager.selections, odd_selection());
}

TEST_F(mod_netplay, a_snapshot_that_does_not_read_back_changes_nothing) {
  start();
  mod_runtime_get()->manager.selections = odd_selection();
  const std::string snap = mod_selection_snapshot();
  // The texts are empty, plain garbage, a snapshot short of its last character, one with a
  // character too many, a number too large for 32 bits, and short numeric fragments.
  const std::vector<std::string> broken = {"", "x", snap.substr(0, snap.size() - 1), snap + "1", "9999999999:",
                                           "1:3", "1:11:a"};
  for (const std::string& text : broken) {
    mod_runtime_get()->manager.selections = {{"kept", ModSelection{}}};
    mod_selection_restore(text);
    EXPECT_EQ(mod_runtime_get()->manager.selections.count("kept"), 1u) << text;
    EXPECT_EQ(mod_runtime_get()->manager.selections.size(), 1u) << text;
  }
}

TEST_F(mod_netplay, a_launch_whose_plan_keeps_no_own_view_feature_runs_without_mods) {
  TarnwickV4::ModPlan plan = tw_test::plan_named(std::string(64, 'a'));
  plan.plugins.push_back(tw_test::plugin("t.game", "test.pkg"));
  start_with(plan);
  ASSERT_TRUE(mod_applied_nonempty());
  std::string error = "before";
  testing::internal::CaptureStdout();
  // Success here means the launch may go on; the plan is dropped as a whole and, with nothing left
  // in force, the host services are not blocked.
  EXPECT_TRUE(mod_netplay_own_view("", &error));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tarnwick: mods cleared for netplay (vanilla session)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("for this player's own view only"), std::string::npos) << out;
  EXPECT_FALSE(mod_applied_nonempty());
  EXPECT_FALSE(mod_runtime_get()->plan.ok);
  EXPECT_EQ(mods_blocked(), 0);
}

// A package with a feature that acts on the player's own view (its plug-in
// says so) and one whose plug-in does not: only the first stays for a
// netplay launch without mods, with the host services blocked.
TEST_F(mod_netplay, own_view_features_stay_in_force_with_the_host_services_blocked) {
  ASSERT_TRUE(mod_register_apply("test.own-view", [] {}));
  ASSERT_TRUE(mod_register_apply("test.game-side", [] {}));
  tw_test::write_manifest(mods_root() / "installed" / "test.view" / "1.0.0", "test.view", "1.0.0",
                          "[[feature]]\nid = \"hud\"\nname = \"Hud\"\ndefault_enabled = true\n"
                          "[[feature]]\nid = \"rules\"\nname = \"Rules\"\ndefault_enabled = true\n"
                          "[[plugin]]\nfeature = \"hud\"\nid = \"test.own-view\"\nnetplay = \"local_view\"\n"
                          "[[plugin]]\nfeature = \"rules\"\nid = \"test.game-side\"\n");
  start();
  // The message operand is evaluated only when the assertion fails, so indexing the first entry is
  // valid there: the list is then not empty.
  ASSERT_TRUE(mod_runtime_get()->manager.ignored_manifests.empty()) << mod_runtime_get()->manager.ignored_manifests[0];
  // Kept for the comparison below: the plan ends up with the own-view feature alone, but the
  // selection itself must come out unchanged.
  const auto user = mod_runtime_get()->manager.selections;
  std::string error = "before";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(mod_netplay_own_view("", &error));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tarnwick: netplay keeps test.view/hud for this player's own view only\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("test.view/rules"), std::string::npos) << out;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(mods_blocked(), 1);
  const mod_runtime* rt = mod_runtime_get();
  ASSERT_TRUE(rt->plan.ok);
  ASSERT_EQ(rt->plan.plugins.size(), 1u);
  EXPECT_EQ(rt->plan.plugins[0].feature, "hud");
  EXPECT_EQ(rt->manager.selections, user) << "the user's selection is back";
  EXPECT_FALSE(std::filesystem::exists(mods_root() / "state.toml")) << "the own view saves nothing";
}

TEST_F(mod_netplay, the_title_profile_path_takes_the_whole_step) {
  start();
  mod_host_ops ops{};
  // A result of 0 refuses the launch with the text the callback wrote; -1, used further down, says
  // there is no profile, and the step then succeeds.
  ops.title_profile_launch = [](char* error, u32 capacity) -> i32 {
    std::snprintf(error, capacity, "%s", "profile says no");
    return 0;
  };
  mod_set_host_port(&ops);
  std::string error;
  EXPECT_FALSE(mod_netplay_own_view("", &error));
  EXPECT_EQ(error, "profile says no");
  ops.title_profile_launch = [](char*, u32) -> i32 { return -1; };  // none registered
  mod_set_host_port(&ops);
  EXPECT_TRUE(mod_netplay_own_view("", &error));
}

TEST_F(mod_netplay, dropping_the_applied_mods_empties_the_plan_and_the_mounted_derived_disc) {
  start_with(tw_test::plan_named(std::string(64, 'b')));
  mod_runtime* rt = mod_runtime_get();
  rt->disc_path = "/discs/stock.cue";
  rt->private_disc_path = "/mods/cache/x.bin";
  // The derived disc is the mounted one, so dropping the mods has to put the stock path back here
  // too, not just empty the plan.
  rt->disc->disc_path = rt->private_disc_path;
  rt->blocked = 1;
  mod_runtime_drop_applied();
  EXPECT_FALSE(rt->plan.ok);
  EXPECT_TRUE(mod_runtime_disc_info().empty());
  EXPECT_EQ(rt->disc->disc_path, "/discs/stock.cue");
  EXPECT_EQ(rt->blocked, 0);
}

TEST_F(mod_netplay, this_players_plan_is_the_launched_one_with_its_resources_checked) {
  start();
  // Preset so that the failing call must reset both outputs: before a plan is marked as launched
  // it returns false, an empty fingerprint and verified as false.
  std::string fp = "x";
  bool verified = true;
  EXPECT_FALSE(mod_local_plan(&fp, &verified));
  EXPECT_TRUE(fp.empty());
  EXPECT_FALSE(verified);
  mod_runtime* rt = mod_runtime_get();
  rt->media.launched = tw_test::plan_named(std::string(64, 'c'));
  rt->media.launched_marked = true;
  EXPECT_TRUE(mod_local_plan(&fp, &verified));
  EXPECT_EQ(fp, std::string(64, 'c'));
  EXPECT_TRUE(verified);
  ModPlanResource r;
  r.package = "p";
  rt->media.launched.resources.push_back(r);
  EXPECT_TRUE(mod_local_plan(&fp, &verified));
  EXPECT_FALSE(verified) << "a resource without verified bytes";
}

TEST_F(mod_netplay, plan_text_and_generation) {
  // No starting value is assumed, so the expectations are relative: setting the text adds 1 and
  // start adds 2, which makes g + 3.
  const u64 g = mod_plan_generation();
  mod_plan_text_set("host plan");
  EXPECT_EQ(mod_plan_text(), "host plan");
  EXPECT_EQ(mod_plan_generation(), g + 1);
  start();  // a fresh start-up empties the text and counts twice
  EXPECT_EQ(mod_plan_text(), "");
  EXPECT_EQ(mod_plan_generation(), g + 3);
}

TEST_F(mod_netplay, the_netplay_switch_and_the_saved_manager) {
  mod_set_netplay_mods_allowed(7);
  EXPECT_EQ(mod_netplay_mods_allowed(), 1);
  mod_set_netplay_mods_allowed(0);
  EXPECT_EQ(mod_netplay_mods_allowed(), 0);

  start();
  mod_runtime_get()->manager.selections = odd_selection();
  // The kept manager is a separate copy: clearing the live selections does not touch it. The next
  // start destroys it, so the pointer must not be used after that.
  ModPackageManager* saved = mod_saved_manager_keep();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(mod_saved_manager(), saved);
  mod_runtime_get()->manager.selections.clear();
  EXPECT_EQ(saved->selections, odd_selection()) << "the copy keeps the user's selection";
  start();  // a fresh mod start-up destroys it
  EXPECT_EQ(mod_saved_manager(), nullptr);
  mod_saved_manager_destroy();  // harmless with none
}

TEST_F(mod_netplay, the_launch_activation_removes_an_earlier_plans_pad_hooks) {
  start();
  ASSERT_EQ(mod_controller_source_set(0, [](mod_controller_state*) -> i32 { return 0; }), 1);
  mod_pad_transform reg{};
  reg.struct_size = sizeof reg;
  // Bit 0 allows type 0, and the zeroed structure has 0 as its initial type, so the registration
  // is accepted and reports type 0 until it is removed, when the answer becomes -1.
  reg.allowed_types = 1;
  reg.callback = [](const mod_pad_transform_input*, mod_pad_frame*) -> i32 { return 0; };
  ASSERT_EQ(mod_pad_transform_set(1, &reg), 1);
  ASSERT_EQ(mod_controller_source_active(0), 1);
  ASSERT_EQ(mod_pad_transform_type(1), 0);
  mod_launch_activate();
  EXPECT_EQ(mod_controller_source_active(0), 0);
  EXPECT_EQ(mod_pad_transform_type(1), -1);
}

}  // namespace
