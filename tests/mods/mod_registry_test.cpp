// The handler registry: the id rule, one handler of each kind per id, the
// address rules of the three hook kinds, and what find, ids and the calls
// answer. The built-in features are registered before any test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "mods/mod_builtins.h"
#include "mods/mod_registry.h"
#include "tests/support/model_lines.h"

using namespace TarnwickV4;

namespace {

// The two handlers add 1 and 100, so the total shows which of them ran and how often.
int s_calls = 0;
void count_call() { ++s_calls; }
void other_call() { s_calls += 100; }
void noop_hook(cpu_state*, std::uint32_t) {}
// A replace hook returns an int while a before hook returns nothing, so each kind needs a stub of
// its own.
int noop_replace(cpu_state*, std::uint32_t) { return 1; }

TEST(ModRegistry, IdRule) {
  struct row {
    std::string id;
    bool accepted;
  };
  // An id has 1 to 96 characters. Lowercase letters, digits, underscores, dashes and inner dots
  // pass; a dot at either end, an uppercase letter or a slash does not. The accepted ids stay
  // registered, so they must not be reused for another restore handler.
  const row rows[] = {
      {std::string(96, 'a'), true},  {std::string(97, 'a'), false}, {"t.dot.inside", true},
      {".t.lead", false},            {"t.trail.", false},            {"t.Upper", false},
      {"t/slash", false},            {"", false},                    {"t_under-dash9", true},
  };
  for (const row& r : rows) EXPECT_EQ(mod_registry_set_restore(r.id, count_call), r.accepted) << r.id;
  EXPECT_FALSE(mod_register_apply(nullptr, count_call));
  // An empty handler is refused even under a valid id, and the refusal leaves no entry behind that
  // find could report.
  EXPECT_FALSE(mod_registry_set_apply("t.empty-fn", ModHandler{}));
  EXPECT_FALSE(mod_registry_find("t.empty-fn"));
}

TEST(ModRegistry, SecondHandlerRefusedFirstStays) {
  ASSERT_TRUE(mod_registry_set_apply("t.second", count_call));
  EXPECT_FALSE(mod_registry_set_apply("t.second", other_call));
  // Both registration calls share one slot per id, so the second way in is refused as well.
  EXPECT_FALSE(mod_register_apply("t.second", other_call));
  s_calls = 0;
  mod_registry_call_start("t.second");
  EXPECT_EQ(s_calls, 1);
  // Slots are separate for each kind: the id's apply slot is taken, yet its vblank slot is still
  // free. The start call ran the apply handler once (1), and the vblank call adds 100, giving 101.
  EXPECT_TRUE(mod_registry_set_vblank("t.second", other_call));
  mod_registry_call_vblank("t.second");
  EXPECT_EQ(s_calls, 101);
  mod_registry_call_on_restore("t.second");  // none set: nothing happens
  mod_registry_call_start("t.unknown");
  EXPECT_EQ(s_calls, 101);
}

// Within one id an address can hold one entry hook, either before or replace. Addresses are
// compared by their low 29 bits, so 0x80010000, 0x00010000 and 0xA0010000 are the same place.
// Another id may hook that place too, and address 0 is refused.
TEST(ModRegistry, EntryHooks) {
  EXPECT_TRUE(mod_registry_add_entry_before_hook("t.entry", 0x80010000, noop_hook));
  EXPECT_FALSE(mod_registry_add_entry_replace_hook("t.entry", 0x80010000, noop_replace));
  EXPECT_FALSE(mod_registry_add_entry_replace_hook("t.entry", 0x00010000, noop_replace));  // same low 29 bits
  EXPECT_FALSE(mod_registry_add_entry_replace_hook("t.entry", 0xA0010000, noop_replace));
  EXPECT_TRUE(mod_registry_add_entry_replace_hook("t.entry-other", 0x80010000, noop_replace));
  EXPECT_FALSE(mod_registry_add_entry_before_hook("t.entry", 0, noop_hook));
  EXPECT_TRUE(mod_registry_add_entry_replace_hook("t.entry", 0x80010004, noop_replace));
  const auto hooks = mod_registry_entry_hooks("t.entry");
  ASSERT_EQ(hooks.size(), 2u);
  // Entry hooks come back in the order they were added, with the address as it was given,
  // including its top bits. Sprite-tag and site hooks return the masked address instead.
  EXPECT_EQ(hooks[0].address, 0x80010000u);
  EXPECT_TRUE(hooks[0].before && !hooks[0].replace);
  EXPECT_EQ(hooks[1].address, 0x80010004u);
  EXPECT_TRUE(!hooks[1].before && hooks[1].replace);
  EXPECT_TRUE(mod_registry_entry_hooks("t.nobody").empty());
  // Only hooks: the start call does nothing, and does not fail.
  mod_registry_call_start("t.entry");
}

TEST(ModRegistry, SpriteTagHooks) {
  struct row {
    std::uint32_t address;
    bool accepted;
  };
  // Two checks apply: the address as given may not exceed 0xBFFFFFFF, and its low 29 bits must be
  // a multiple of 4 from 0x0F000000 to 0x0FFFFFFC. For example, 0xAF000010 masks to 0x0F000010 and
  // passes, while 0x80010000 masks to 0x00010000 and falls below the window.
  const row rows[] = {
      {0x8F000000, true},   // window with bit 31
      {0x0FFFFFFC, true},   // last word of the window
      {0xAF000010, true},   // bits 31 and 29
      {0x80010000, false},  // main RAM
      {0x0F000002, false},  // not a multiple of 4
      {0x10000000, false},  // above the window
      {0xCF000000, false},  // above 0xBFFFFFFF
      {0x0EFFFFFC, false},  // below the window
  };
  for (const row& r : rows)
    EXPECT_EQ(mod_registry_add_sprite_tag_hook("t.sprite", r.address, noop_hook), r.accepted) << std::hex << r.address;
  // Unlike entry and site hooks, a sprite-tag address can be taken only once across all ids, so a
  // different id is refused here.
  EXPECT_FALSE(mod_registry_add_sprite_tag_hook("t.sprite-two", 0x0F000000, noop_hook));  // masked 0x0F000000 taken
  const auto hooks = mod_registry_sprite_tag_hooks("t.sprite");
  ASSERT_EQ(hooks.size(), 3u);
  // The stored address is the masked one, 0x0F000000 for 0x8F000000, and the order is that of
  // registration, not of address: 0x0FFFFFFC sits between these two.
  EXPECT_EQ(hooks[0].address, 0x0F000000u);
  EXPECT_EQ(hooks[2].address, 0x0F000010u);
}

TEST(ModRegistry, SiteHooks) {
  // The last accepted word: 0x807FFFFC masks to 0x007FFFFC, and the next one, 0x80800000, is
  // already out of range. Site addresses must also be multiples of 4, and one id can use each
  // masked address once.
  EXPECT_TRUE(mod_registry_add_site_hook("t.site", 0x807FFFFC, 0x1234, noop_hook));
  EXPECT_FALSE(mod_registry_add_site_hook("t.site", 0x80800000, 0x1234, noop_hook));
  EXPECT_FALSE(mod_registry_add_site_hook("t.site", 0x007FFFFC, 0x1234, noop_hook));  // same masked address
  EXPECT_FALSE(mod_registry_add_site_hook("t.site", 0x80000002, 0x1234, noop_hook));
  EXPECT_TRUE(mod_registry_add_site_hook("t.site-other", 0x807FFFFC, 0x1234, noop_hook));
  const auto hooks = mod_registry_site_hooks("t.site");
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].address, 0x007FFFFCu);
  // The expected word is kept with the hook exactly as it was passed in.
  EXPECT_EQ(hooks[0].expected_word, 0x1234u);
}

// find answers for an id that has any handler or hook, while the id list is narrower: an id with
// only a restore handler or only a site hook is found but not listed. The list is sorted and holds
// each built-in id exactly once.
TEST(ModRegistry, FindAndIds) {
  ASSERT_TRUE(mod_registry_set_restore("t.restore-only", count_call));
  ASSERT_TRUE(mod_registry_add_site_hook("t.site-only", 0x80001000, 0, noop_hook));
  EXPECT_TRUE(mod_registry_find("t.restore-only"));
  EXPECT_TRUE(mod_registry_find("t.site-only"));
  EXPECT_FALSE(mod_registry_find("t.never"));
  const auto ids = mod_registry_ids();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "t.restore-only"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "t.site-only"), 0);
  for (const char* id : k_mod_builtin_ids) {
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
    EXPECT_TRUE(mod_registry_find(id)) << id;
  }
}

TEST(ModRegistry, ResolversAndPreparers) {
  const ModBuiltinResolver resolver = [](const ModPackage&, const ModSelection&, const ModResolveContext&,
                                         std::vector<ModPlanWrite>&, std::vector<std::string>&) { return true; };
  const ModPrepareCallable primary = [](const ModPrepareRequest&, std::map<std::string, std::filesystem::path>&,
                                        std::string&) { return true; };
  EXPECT_TRUE(mod_register_builtin_resolver("t.resolver", resolver));
  EXPECT_FALSE(mod_register_builtin_resolver("t.resolver", resolver));
  // Resolver ids follow the same rule as handler ids, so the uppercase T is refused.
  EXPECT_FALSE(mod_register_builtin_resolver("T.bad", resolver));
  EXPECT_NE(mod_builtin_resolver_find("t.resolver"), nullptr);
  mod_clear_builtin_resolvers();
  EXPECT_EQ(mod_builtin_resolver_find("t.resolver"), nullptr);
  // A primary callable is required, even when an alternate is given. The refusal does not use up
  // the id, as the next registration shows.
  EXPECT_FALSE(mod_register_media_preparer("t.prep", ModPrepareCallable{}, primary));
  EXPECT_TRUE(mod_register_media_preparer("t.prep", primary));
  // A second registration cannot add the missing alternate later: it is refused as a whole, and
  // the entry found below still has none.
  EXPECT_FALSE(mod_register_media_preparer("t.prep", primary, primary));
  ASSERT_NE(mod_media_preparer_find("t.prep"), nullptr);
  EXPECT_FALSE(mod_media_preparer_find("t.prep")->alternate);
}

}  // namespace

namespace {

// Each address is tried under an id of its own, so only the rule that is
// shared across ids (one sprite-tag hook per masked address) can make a
// later address a duplicate; the test keeps that set itself, starting from
// the hooks already registered.
TEST(ModRegistryModel, AddressRulesAgreeWithModel) {
  const auto lines =
      tw_test::python_model_lines(std::string(TW_SOURCE_DIR) + "/tests/mods/mod_registry_model.py 84 400");
  // Without this check, a script that printed nothing would let the loop run zero times and the
  // test pass.
  ASSERT_FALSE(lines.empty());
  std::set<std::uint32_t> taken;
  for (const std::string& id : mod_registry_ids())
    for (const ModSpriteTagHook& h : mod_registry_sprite_tag_hooks(id)) taken.insert(h.address);
  int n = 0;
  for (const std::string& line : lines) {
    // The width 15 in the format leaves room for the terminating zero in these 16 bytes; the two
    // have to change together.
    char kind[16] = {0};
    unsigned address = 0;
    int want = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%15s %x %d", kind, &address, &want), 3) << line;
    const std::string id = "t.model-" + std::to_string(n++);
    bool got = false;
    bool expected = want == 1;
    if (std::string(kind) == "sprite") {
      // The insert runs only if the model accepts the address, so a refused address never counts
      // as taken. If 0x8F000000 and later 0xAF000000 both come up, they mask to 0x0F000000; the
      // second insert reports false, and a refusal is expected.
      expected = expected && taken.insert(address & 0x1FFFFFFFu).second;
      got = mod_registry_add_sprite_tag_hook(id, address, noop_hook);
    } else if (std::string(kind) == "site") {
      got = mod_registry_add_site_hook(id, address, 0, noop_hook);
    } else {
      // Any kind other than sprite or site is tried as an entry hook. The fresh id on each line
      // rules out duplicates for entry and site hooks, so for these two the model's answer is used
      // unchanged.
      got = mod_registry_add_entry_before_hook(id, address, noop_hook);
    }
    EXPECT_EQ(got, expected) << line;
  }
}

}  // namespace
