// Title netplay profiles: the no-profile answers, registration rules, the
// trusted fingerprint (checked against a SHA-256 of the documented byte order)
// and the session id mix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/hash.h"
#include "state/title_profile.h"

namespace {

// Covers the title profile registry: its answers while empty, what it accepts, how the aspect mode
// is chosen, and the two values derived from a profile, a SHA-256 fingerprint and a mixed session
// id. The registry holds one profile at a time, by address, and refuses a different one, so the
// fixture empties it before and after each test. That also drops pointers to profiles that lived
// on a test's stack.
class title_profile : public ::testing::Test {
 protected:
  void SetUp() override { title_profile_test_reset(); }
  void TearDown() override { title_profile_test_reset(); }
};

// 64 digits, the length of a SHA-256 in hex; upper case makes the conversion to lower case
// visible.
const char k_hex_upper[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

TEST_F(title_profile, no_profile_answers) {
  EXPECT_FALSE(title_profile_registered());
  EXPECT_TRUE(title_profile_allows_rollback());
  EXPECT_TRUE(title_profile_allows_savestates());
  for (i32 k = 0; k < 3; ++k) EXPECT_TRUE(title_profile_allows_renderer(k));
  EXPECT_FALSE(title_profile_pins_opengl());
  EXPECT_FALSE(title_profile_has_digest_hook());
  EXPECT_EQ(title_profile_digest_hook(), 0u);
  EXPECT_EQ(title_profile_aspect(), 0);
  for (i32 m = 0; m < 3; ++m) EXPECT_EQ(title_profile_select_aspect(m), 0);
  EXPECT_EQ(title_profile_mix_session_id(1234), 1234u);
  EXPECT_STREQ(title_profile_name_or("dflt"), "dflt");
  // Filled beforehand to show that success clears the text rather than leaving it alone.
  std::string error = "x";
  EXPECT_EQ(apply_title_netplay_profile(&error), 1);
  EXPECT_EQ(error, "");
}

TEST_F(title_profile, fingerprint_rules_without_profile) {
  EXPECT_EQ(title_profile_set_content_fingerprint(k_hex_upper), 0) << "no profile";
  EXPECT_EQ(title_profile_set_content_fingerprint(""), 1);
  // Setting an empty fingerprint works without a profile, but null is refused.
  // title_profile_fingerprint() differs: it takes null and writes an empty string.
  EXPECT_EQ(title_profile_set_content_fingerprint(nullptr), 0);
  // Room for 64 digits and the terminator.
  char out[65];
  const std::string d63(63, 'a');
  EXPECT_EQ(title_profile_fingerprint(d63.c_str(), out), 0);
  EXPECT_EQ(title_profile_fingerprint((std::string(63, 'a') + "g").c_str(), out), 0);
  EXPECT_EQ(title_profile_fingerprint(k_hex_upper, nullptr), 0);
  ASSERT_EQ(title_profile_fingerprint(k_hex_upper, out), 1);
  EXPECT_STREQ(out, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  ASSERT_EQ(title_profile_fingerprint(nullptr, out), 1);
  EXPECT_STREQ(out, "");
}

TEST_F(title_profile, registration_rules) {
  title_netplay_profile good{"sim", "Title", 1, 1, 0, 6, "wide", nullptr, 0,
                             nullptr, nullptr, nullptr, nullptr};
  // Each bad profile is a fresh copy of the good one with one rule broken, so a refusal can only
  // come from that change.
  title_netplay_profile bad = good;
  bad.simulation_plugin = "";
  EXPECT_EQ(title_profile_register(&bad), 0);
  bad = good;
  // The longest name accepted is 63 characters.
  const std::string n64(64, 'n'), n63(63, 'n');
  bad.name = n64.c_str();
  EXPECT_EQ(title_profile_register(&bad), 0);
  bad = good;
  // The flags are three bits, one for each mode 0 to 2, so 8 is out of range.
  bad.aspect_flags = 8;
  EXPECT_EQ(title_profile_register(&bad), 0);
  bad = good;
  // An empty renderer plugin is refused, whereas null, meaning none, is accepted in other tests
  // here.
  bad.renderer_plugin = "";
  EXPECT_EQ(title_profile_register(&bad), 0);
  bad = good;
  bad.settings_package = "pkg";
  EXPECT_EQ(title_profile_register(&bad), 0) << "package without feature";
  bad = good;
  bad.renderer_option_key = "k";
  bad.renderer_option_value = "v";
  EXPECT_EQ(title_profile_register(&bad), 0) << "option key without a settings package";
  EXPECT_EQ(title_profile_register(nullptr), 0);
  good.name = n63.c_str();
  ASSERT_EQ(title_profile_register(&good), 1);
  EXPECT_EQ(title_profile_register(&good), 1) << "the same profile again";
  // Equal contents do not make it the same profile: the address decides, so this copy is refused.
  title_netplay_profile other = good;
  EXPECT_EQ(title_profile_register(&other), 0);
  EXPECT_EQ(title_profile_get(), &good);
  EXPECT_EQ(title_profile_aspect(), 1) << "flags 6 start at 16:9";
  // Flags 6 are binary 110: bit 0 is clear, so mode 0 is refused and the mode stays, while bit 2
  // lets mode 2 through.
  EXPECT_EQ(title_profile_select_aspect(0), 0);
  EXPECT_EQ(title_profile_select_aspect(2), 1);
  EXPECT_EQ(title_profile_aspect(), 2);
}

TEST_F(title_profile, aspect_from_flags) {
  const struct {
    // The lowest set bit gives the starting mode: 4 (100) gives 2, 6 (110) gives 1, 7 (111) gives
    // 0. No flags at all also give 0.
    i32 flags, mode;
  } rows[] = {{0, 0}, {1, 0}, {2, 1}, {4, 2}, {6, 1}, {7, 0}};
  for (const auto& r : rows) {
    // Each pass registers a new profile, which would be refused while the previous one is still
    // held.
    title_profile_test_reset();
    title_netplay_profile p{"sim", "T", 1, 1, 0, r.flags, nullptr, nullptr, 0,
                            nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(title_profile_register(&p), 1);
    EXPECT_EQ(title_profile_aspect(), r.mode) << r.flags;
  }
}

// The trusted fingerprint recomputed from the byte order the rules give.
TEST_F(title_profile, trusted_fingerprint_bytes) {
  title_netplay_profile p{"simplug", "Racer", 1, 0, 1, 2, "wideplug", nullptr, 1,
                          "settings.pkg", "feat", nullptr, nullptr};
  ASSERT_EQ(title_profile_register(&p), 1);
  ASSERT_EQ(title_profile_set_content_fingerprint(k_hex_upper), 1);
  char out[65];
  // With a profile registered the result is a hash over its fields; without one the input digest
  // is only lowercased.
  ASSERT_EQ(title_profile_fingerprint("", out), 1);
  std::string bytes("tarnwick title netplay profile", 30);
  // The terminator after each string keeps neighbours apart: without it "ab","c" and "a","bc"
  // would hash alike.
  auto add = [&](const std::string& s) { bytes += s; bytes += '\0'; };
  bytes += '\0';
  add("");
  add("simplug");
  add("Racer");
  // The explicit length matters: the fourth byte is zero, and a plain C string would end there.
  bytes += std::string("\x02\x01\x01\x00\x01\x01", 6);
  add("wideplug");
  add("settings.pkg");
  add("feat");
  // Set in upper case above but hashed in lower case, so the case of the input does not change the
  // fingerprint.
  add("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  add("wideplug");
  add("");
  add("");
  u8 digest[32];
  util_sha256(bytes.data(), bytes.size(), digest);
  char want[65];
  util_sha256_hex(digest, want);
  EXPECT_STREQ(out, want);
  EXPECT_FALSE(title_profile_allows_renderer(0)) << "pins OpenGL";
  EXPECT_TRUE(title_profile_allows_renderer(1));
  EXPECT_TRUE(title_profile_allows_rollback());
  EXPECT_TRUE(title_profile_allows_savestates()) << "not active yet";
  std::string error;
  // Registration accepted the plugin name without looking it up; only applying the profile finds
  // that no such plugin exists.
  EXPECT_EQ(apply_title_netplay_profile(&error), 0);
  EXPECT_EQ(error, "Title netplay simulation plugin is not registered");
}

TEST_F(title_profile, session_id_mix) {
  title_netplay_profile p{"sim", "AB", 1, 1, 0, 0, nullptr, nullptr, 0,
                          nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(title_profile_register(&p), 1);
  // FNV-1a over the name without its terminator, XORed into the id. The u8 cast stops characters
  // above 0x7F from being sign-extended.
  u32 h = 0x811C9DC5u;
  for (char c : std::string("AB")) h = (h ^ static_cast<u8>(c)) * 16777619u;
  EXPECT_EQ(title_profile_mix_session_id(5), 5u ^ h);
}

}  // namespace
