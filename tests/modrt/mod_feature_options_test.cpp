// Feature options and chosen resources read by handlers, with their
// capacity rules.
#include "modrt/mod_feature_options.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cdrom/cdrom_mod_port.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_resources.h"
#include "tests/modrt/modrt_fixture.h"

using namespace tw_test;

namespace {

// A package whose feature "main" has a choice option "mode" (default
// "abcdefg", 7 characters) and a file resource "art".
void write_option_package(const std::filesystem::path& store) {
  write_text(store / "installed" / "test.opt" / "1.0.0" / "manifest.toml",
             "format_version = 9\nid = \"test.opt\"\nversion = \"1.0.0\"\nname = \"opt\"\n[[target]]\ngame_id = \"*\"\n"
             "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
             "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"abcdefg\"\n"
             "[[option.choice]]\nvalue = \"abcdefg\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"xy\"\nlabel = \"B\"\n");
}

class mod_options_test : public modrt_test {
 protected:
  // The ok argument goes straight into plan.ok, so false gives a run whose package, selection and
  // resource are all in place but whose mods are not active.
  void start_plan(bool ok = true) {
    write_option_package(mods_root());
    start();
    TarnwickV4::ModPlan plan = plan_named("opts");
    plan.ok = ok;
    plan.plugins = {plugin("h.opt", "test.opt", "main")};
    // The selection is left empty, so no choice is made for "mode" and the tests read the
    // manifest's default "abcdefg".
    plan.selections["test.opt"] = TarnwickV4::ModSelection();
    // The manifest text declares just the option. The path a handler gets for "art" comes from
    // this plan entry, which names its package and feature as well as the resource.
    TarnwickV4::ModPlanResource r;
    r.package = "test.opt";
    r.feature = "main";
    r.resource = "art";
    r.path = "/srv/art/bezel.png";  // 18 characters
    plan.resources.push_back(r);
    std::string error;
    // The plan is moved away and must not be read after this call. A failing ASSERT here leaves
    // start_plan but not the test that called it.
    ASSERT_TRUE(mod_runtime_set_plan(std::move(plan), nullptr, nullptr, &error)) << error;
  }
  // Runs `body` as the plan's first package's handler would.
  template <class F>
  void as_owner(F body) {
    // Owner counts from 1, and 0 means that no handler runs. An ASSERT that fails inside body
    // returns from body alone, so the owner still goes back to 0.
    mod_runtime_get()->owner = 1;
    body();
    mod_runtime_get()->owner = 0;
  }
};

TEST_F(mod_options_test, default_value_and_the_capacity_edge) {
  start_plan();
  struct row {
    std::size_t capacity;
    int result;
    const char* text;
  };
  // Seven characters and the terminator need 8 bytes. With 7 the call fails and leaves an empty
  // string, not the text cut to "abcdef".
  const row rows[] = {{8, 1, "abcdefg"}, {7, 0, ""}, {1, 0, ""}, {64, 1, "abcdefg"}};
  for (const row& r : rows) {
    char buf[64];
    // The fill leaves no terminator in the buffer, so an empty string afterwards shows that the
    // failing call wrote one.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(mod_feature_option_get("test.opt", "main", "mode", buf, r.capacity), r.result) << r.capacity;
    EXPECT_STREQ(buf, r.text) << r.capacity;
  }
  char buf[16] = "junk";
  EXPECT_EQ(mod_feature_option_get("test.opt", "main", "nope", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(mod_feature_option_get(nullptr, "main", "mode", buf, sizeof buf), 0);
  EXPECT_EQ(mod_feature_option_get("test.opt", "main", "mode", nullptr, 8), 0);
}

TEST_F(mod_options_test, own_option_and_resource_only_inside_a_handler) {
  start_plan();
  char buf[32] = "junk";
  // Without an owner there is no package to look the option up in. The call fails and still clears
  // the old "junk".
  EXPECT_EQ(mod_own_option_get("mode", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(mod_selected_resource_path("art", buf, sizeof buf), 0);
  as_owner([&] {
    EXPECT_EQ(mod_own_option_get("mode", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "abcdefg");
    // The path has 18 characters, so 19 bytes are just enough, and 18 fail and empty the buffer.
    EXPECT_EQ(mod_selected_resource_path("art", buf, 19), 1);
    EXPECT_STREQ(buf, "/srv/art/bezel.png");
    EXPECT_EQ(mod_selected_resource_path("art", buf, 18), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(mod_selected_resource_path("other", buf, sizeof buf), 0);
    EXPECT_EQ(mod_selected_resource_path("", buf, sizeof buf), 0);
  });
}

TEST_F(mod_options_test, nothing_without_active_mods) {
  start_plan(false);
  char buf[32] = "junk";
  EXPECT_EQ(mod_feature_option_get("test.opt", "main", "mode", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // Setting an owner does not help while the plan is not ok.
  as_owner([&] { EXPECT_EQ(mod_own_option_get("mode", buf, sizeof buf), 0); });
}

TEST_F(mod_options_test, named_resources_belong_to_their_feature) {
  start_plan();
  // The pointer and the size start with junk values, so that a failed lookup has to show it resets
  // them to null and 0. The pointer is read through only after a lookup succeeded.
  const u8* data = reinterpret_cast<const u8*>(1);
  std::size_t size = 9;
  EXPECT_FALSE(mod_resource_add("tiles", {1, 2, 3}));  // no handler runs
  as_owner([&] {
    EXPECT_TRUE(mod_resource_add("tiles", {1, 2, 3}));
    ASSERT_TRUE(mod_resource_lookup("tiles", &data, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
    EXPECT_FALSE(mod_resource_lookup("other", &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  });
  // The owner is 0 again, so the name found a moment ago is not found here.
  EXPECT_FALSE(mod_resource_lookup("tiles", &data, &size));
}

}  // namespace

// The disc services reach the named resources and the disc state through
// their port; without it they answer as a run without mods does.
TEST_F(mod_options_test, the_disc_services_see_resources_and_disc_state_through_their_port) {
  start_plan();
  mod_disc_state* disc = mod_runtime_disc();
  // Both fields are overwritten below in the runtime's own disc state, so they are saved here and
  // put back at the end.
  const std::string saved_path = disc->disc_path;
  const u8 saved_disabled = disc->disc_overlay_disabled;
  disc->disc_path = "/srv/mods/cache.cue";
  disc->disc_overlay_disabled = 1;

  const u8* data = reinterpret_cast<const u8*>(1);
  std::size_t size = 9;
  cdrom_set_mod_port(nullptr);
  EXPECT_STREQ(cdrom_mods().disc_path(), "");
  EXPECT_EQ(cdrom_mods().overlay_disabled(), 0);
  EXPECT_EQ(cdrom_mods().booted(), 0);
  EXPECT_EQ(cdrom_mods().activation_open(), 0);
  as_owner([&] {
    EXPECT_TRUE(mod_resource_add("tiles", {1, 2, 3}));
    // "tiles" was added just above, yet the lookup fails, because with no port set the disc
    // services cannot reach it.
    EXPECT_FALSE(cdrom_mods().resource_lookup("tiles", &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  });

  cdrom_set_mod_port(mod_disc_cdrom_port());
  EXPECT_STREQ(cdrom_mods().disc_path(), "/srv/mods/cache.cue");
  EXPECT_EQ(cdrom_mods().overlay_disabled(), 1);
  // The test does not set booted, so it compares with the live field, reduced to 0 or 1.
  EXPECT_EQ(cdrom_mods().booted(), disc->booted != 0 ? 1 : 0);
  as_owner([&] {
    // The resource added while the port was cleared is found now, since adding it does not go
    // through the port.
    ASSERT_TRUE(cdrom_mods().resource_lookup("tiles", &data, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
  });

  disc->disc_path = saved_path;
  disc->disc_overlay_disabled = saved_disabled;
}
