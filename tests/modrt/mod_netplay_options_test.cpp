// The option settings of a netplay mod plan.
#include <gtest/gtest.h>

#include "modrt/mod_netplay_options.h"
#include "mods/mod_edit.h"

using namespace TarnwickV4;

namespace {

// Checks how the option text of a netplay plan is cut apart and turned into option values for one
// feature. The helpers split an item at its first equals sign and look a name up in a
// comma-separated list. The fixture then puts one package with two features into a manager's
// catalog, and the parse tests read the values that landed in that manager's selections.
TEST(ModNetplayOptions, ItemSplitAndListFind) {
  struct split_case {
    const char* item;
    const char* key;
    const char* value;
  };
  const split_case splits[] = {{"k=v=w", "k", "v=w"}, {"k", "k", ""}, {"=v", "", "v"}, {"k=", "k", ""}, {"", "", ""}};
  for (const split_case& c : splits) {
    std::string k = "x", v = "x";
    mod_plan_item_split(c.item, &k, &v);
    EXPECT_EQ(k, c.key) << c.item;
    EXPECT_EQ(v, c.value) << c.item;
  }
  struct find_case {
    const char* list;
    const char* key;
    int want;
  };
  // Names are compared whole and only up to the equals sign: b does not match bb=2, and a=1 is not
  // itself a name. An empty list matches any name.
  const find_case finds[] = {{"", "anything", 1}, {"a=1,bb=2", "bb", 1}, {"a=1,bb=2", "b", 0},
                             {"a=1,bb=2", "a", 1}, {"a,b", "b", 1},        {"a=1", "a=1", 0}};
  for (const find_case& c : finds) EXPECT_EQ(mod_plan_list_find(c.list, c.key), c.want) << c.list << " " << c.key;
}

class ModNetplayParse : public ::testing::Test {
 protected:
  void SetUp() override {
    ModPackage p;
    p.format_version = 9;
    p.id = "mods.ui";
    p.version = "1.0.0";
    ModFeature hud;
    hud.id = "hud";
    ModFeature other;
    other.id = "other";
    p.features = {hud, other};
    ModOption scale;
    scale.feature = "hud";
    scale.id = "scale";
    scale.type = MOD_OPTION_INTEGER;
    scale.default_value = "1";
    scale.min = 1;
    scale.max = 4;
    ModOption mode;
    mode.feature = "hud";
    mode.id = "mode";
    mode.type = MOD_OPTION_CHOICE;
    mode.default_value = "narrow";
    mode.choices = {{"narrow", "Narrow"}, {"wide", "Wide"}};
    ModOption x;
    x.feature = "other";
    x.id = "x";
    x.type = MOD_OPTION_INTEGER;
    x.default_value = "0";
    x.min = 0;
    x.max = 1;
    p.options = {scale, mode, x};
    m.catalog[p.id][p.version] = p;
  }
  // An option that was never set and one set to empty text both come back as an empty string.
  std::string value(const char* feature, const char* option) {
    const auto& f = m.selections["mods.ui"].features[feature];
    const auto it = f.values.find(option);
    return it == f.values.end() ? "" : it->second;
  }
  ModPackageManager m;
};

TEST_F(ModNetplayParse, SettingsOfTheFeatureAlone) {
  std::string error;
  EXPECT_EQ(mod_plan_options_parse(m, "mods.ui", "hud", "hud=scale~2+mode~wide,other=x~1", &error), 1) << error;
  EXPECT_EQ(value("hud", "scale"), "2");
  EXPECT_EQ(value("hud", "mode"), "wide");
  EXPECT_EQ(value("other", "x"), "");
}

TEST_F(ModNetplayParse, Table) {
  struct parse_case {
    const char* text;
    int want;
    const char* error;
  };
  const parse_case cases[] = {
      {"", 1, ""},
      {"other=x~1", 1, ""},
      {"hud=", 1, ""},
      {"hud=,hud=scale~3", 1, ""},
      {"hud=scale2", 0, "mods.ui/hud: malformed option in netplay mod plan"},
      {"hud=~2", 0, "mods.ui/hud: malformed option in netplay mod plan"},
      {"hud=scale~2+", 0, "mods.ui/hud: malformed option in netplay mod plan"},
      {"hud=size~2", 0, "unknown feature option"},
      {"hud=scale~9", 0, nullptr},
      {"hud=scale~2,hud=scale~bad", 1, ""},
  };
  // The manager is shared by the rows, so values set by one row are still there for the next. The
  // last row succeeds because the first hud entry is the one used and the invalid second one is
  // not applied.
  for (const parse_case& c : cases) {
    std::string error;
    EXPECT_EQ(mod_plan_options_parse(m, "mods.ui", "hud", c.text, &error), c.want) << c.text;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  EXPECT_EQ(value("hud", "scale"), "2");
  // A caller may pass no error string, and the refusal is still returned.
  EXPECT_EQ(mod_plan_options_parse(m, "mods.ui", "hud", "hud=~1", nullptr), 0);
}

}  // namespace
