// Netplay mod plans: the host-plan match and its text, the LAN fingerprint
// without a mod runtime, the host offer's checks, the own-view filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "state/net_mod_plan.h"
#include "state/netplay_null.h"

namespace {

// Checks how a stored mod plan fingerprint is compared, replaced and cleared. net_mod_plan_text()
// hands out one text that outlives each test, so every test here that relies on it sets it first.
// The host-offer test builds on a single record and changes it step by step, so each expected
// refusal depends on the steps before it.
const std::string k_host = "aaaaaaaaaaaaaaaa1111111111111111111111111111111111111111111111111111";
const std::string k_here = "bbbbbbbbbbbbbbbb2222222222222222222222222222222222222222222222222222";

TEST(net_mod_plan, match_rules) {
  std::string error;
  EXPECT_TRUE(net_mods_plan_matches("", k_here, &error)) << "no stored plan";
  EXPECT_TRUE(net_mods_plan_matches(k_host, k_host, &error));
  EXPECT_FALSE(net_mods_plan_matches(k_host, k_here, &error));
  // The message quotes only the leading letters of each fingerprint; the digits after them are cut
  // off.
  EXPECT_EQ(error,
            "this machine resolves the session's mods differently from the host (host "
            "aaaaaaaaaaaaaaaa, here bbbbbbbbbbbbbbbb)");
  // An empty local fingerprint is a mismatch, unlike an empty host plan, and the message then
  // drops its bracketed part.
  EXPECT_FALSE(net_mods_plan_matches(k_host, "", &error));
  EXPECT_EQ(error, "this machine resolves the session's mods differently from the host");
  EXPECT_FALSE(net_mods_plan_matches(k_host, k_here, nullptr));
  net_mod_plan_text().clear();
  EXPECT_TRUE(net_mods_match_host_plan(&error));
}

TEST(net_mod_plan, lan_without_mod_runtime) {
  // Starts from a leftover plan so that the empty text below proves the call cleared it.
  net_mod_plan_text() = k_host;
  std::string error;
  EXPECT_TRUE(net_lan_mods_fingerprint(&error));
  EXPECT_EQ(net_mod_plan_text(), "");
  EXPECT_EQ(net_local_plan_fingerprint(), "");
  EXPECT_FALSE(net_mods_applied_nonempty());
}

TEST(net_mod_plan, host_offer_checks) {
  static net_host_offer_record offer;
  std::memset(&offer, 0, sizeof offer);
  std::string error;
  net_mod_plan_text() = "kept";
  EXPECT_TRUE(net_apply_mod_plan(&offer, &error)) << "no offer: the LAN path";
  offer.present = 1;
  // Set again so that the empty text below can only come from this second apply.
  net_mod_plan_text() = "kept";
  EXPECT_TRUE(net_apply_mod_plan(&offer, &error)) << "no entries: vanilla";
  EXPECT_EQ(net_mod_plan_text(), "");
  offer.entry_count = 1;
  std::strcpy(offer.entries[0].package_id, "pkg");
  std::strcpy(offer.entries[0].version, "1.0");
  net_mod_plan_text() = "kept";
  EXPECT_FALSE(net_apply_mod_plan(&offer, &error));
  EXPECT_EQ(error, "Netplay mod plan is missing its fingerprint.");
  std::memset(offer.plan_fingerprint, 'f', 64);
  EXPECT_FALSE(net_apply_mod_plan(&offer, &error));
  EXPECT_EQ(error, "pkg 1.0 is not installed");
  EXPECT_EQ(net_mod_plan_text(), "kept") << "a failed apply leaves the plan text";
  // Fills the whole field, leaving no terminator. The package is still not installed, so this also
  // shows that malformed text is reported before a missing package.
  std::memset(offer.entries[0].features, 'x', sizeof offer.entries[0].features);
  EXPECT_FALSE(net_apply_mod_plan(&offer, &error));
  EXPECT_EQ(error, "Netplay mod plan is malformed.") << "unterminated text from the host";
  // Ends the text again, which leaves the entry count of 9 as the only cause of the next refusal.
  offer.entries[0].features[0] = '\0';
  offer.entry_count = 9;
  EXPECT_FALSE(net_apply_mod_plan(&offer, &error));
  EXPECT_EQ(error, "Netplay mod plan is malformed.");
  EXPECT_EQ(net_mod_plan_text(), "kept");
  net_mod_plan_text().clear();
}

TEST(net_mod_plan, own_view_filter) {
  net_resolution_view r;
  r.features = {{"camera", "view", true, false, false},
                {"camera", "tint", false, false, false},
                {"hud", "big", false, false, false},
                {"hud", "big", true, true, true},      // AND-ed with the first: false
                {"whole", "all", true, false, false},
                {"alpha", "x", false, false, true},
                {"alpha", "y", true, false, false}};
  r.hooks = {{"camera", "other_hook"}};
  r.patches = {{"alpha", "x"}};  // forces alpha/x false; alpha/y stays
  r.whole_packages = {"whole"};
  const std::vector<std::string> got = net_own_view_packages(r);
  // The comparison depends on order: alpha comes first here although camera comes first in the
  // input.
  const std::vector<std::string> want = {"alpha", "camera"};
  EXPECT_EQ(got, want);
}

}  // namespace
