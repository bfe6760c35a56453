// The built-in features: what each apply handler reads (through a recording
// port standing in for the mod runtime and the front end) and what it hands
// on, with the fall-backs for unreadable or malformed options.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/bus.h"
#include "gte/pgxp.h"
#include "mods/mod_builtins.h"
#include "mods/mod_internal_resolution.h"
#include "mods/mod_registry.h"
#include "mods/mod_services_port.h"

namespace {

// The port holds plain function pointers with no context argument, so the recorders below share
// these globals. SetUp empties all three, which keeps one test's options out of the next.
std::map<std::string, std::string> s_options;  // "<package>/<feature>/<option>" or "own/<option>"
std::map<std::string, std::string> s_resources;
std::vector<std::string> s_calls;

// Keeps the text contract of the port: 1 with a terminated copy, or 0 with an empty string. The
// terminator counts, so 31 characters fit a 32-byte buffer and 32 do not. An empty value is
// reported as unreadable, just like a missing one.
int copy_out(const std::string& value, char* out, u32 size) {
  out[0] = '\0';
  if (value.empty() || value.size() + 1 > size) return 0;
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 1;
}
int option(const char* p, const char* f, const char* o, char* out, u32 size) {
  auto it = s_options.find(std::string(p) + "/" + f + "/" + o);
  if (it == s_options.end()) {
    out[0] = '\0';
    return 0;
  }
  return copy_out(it->second, out, size);
}
// The caller names no package here, so own options live under the fixed prefix "own/feature/".
int own_option(const char* o, char* out, u32 size) { return option("own", "feature", o, out, size); }
int resource(const char* id, char* out, u32 size) {
  auto it = s_resources.find(id);
  if (it == s_resources.end()) {
    out[0] = '\0';
    return 0;
  }
  return copy_out(it->second, out, size);
}
// The setters note their raw arguments and accept everything, so a value that a real setter would
// refuse still shows up in s_calls.
int load(u32 m, u32 r) {
  s_calls.push_back("load " + std::to_string(m) + " " + std::to_string(r));
  return 1;
}
int speed(u32 d, u32 b) {
  s_calls.push_back("speed " + std::to_string(d) + " " + std::to_string(b));
  return 1;
}
int bezel(const char* path) {
  s_calls.push_back(std::string("bezel ") + path);
  return 1;
}
int hd(const char* res, int r, int d) {
  s_calls.push_back(std::string("hd ") + res + " " + std::to_string(r) + " " + std::to_string(d));
  return 1;
}

class ModBuiltins : public ::testing::Test {
 protected:
  // A handler that starts to use another service needs its recorder assigned here before the call
  // can show up in s_calls.
  void SetUp() override {
    mod_services_port p{};
    p.feature_option_get = option;
    p.own_option_get = own_option;
    p.selected_resource_path = resource;
    p.set_load_acceleration = load;
    p.set_disc_speed = speed;
    p.set_bezel_artwork = bezel;
    p.hd_textures_apply = hd;
    mod_set_services_port(&p);
    s_options.clear();
    s_resources.clear();
    s_calls.clear();
  }
  void TearDown() override { mod_set_services_port(nullptr); }

  // Clears only the calls, not the options: each result belongs to one start, while a test can
  // build up its options from one run to the next.
  std::vector<std::string> run(const char* id) {
    s_calls.clear();
    mod_registry_call_start(id);
    return s_calls;
  }
};

const std::string k_fast = "psx.enhancement.fast-loading/fast-loading/";
const std::string k_speed = "psx.enhancement.cd-speed/cd-speed/";
using lines = std::vector<std::string>;

TEST(ModBuiltinNumber, Table) {
  struct row {
    const char* text;
    std::uint32_t want;
  };
  // Leading blanks and a plus sign are accepted, but anything after the digits spoils the whole
  // text: " 6" gives 6 and "8 " gives the fall-back 4. Zero, negative and overflowing numbers fall
  // back too.
  const row rows[] = {{"8", 8}, {"8x", 4}, {"0", 4}, {"-3", 4}, {"", 4}, {" 6", 6}, {"+7", 7},
                      {"2000", 2000}, {"x8", 4}, {"8 ", 4}, {"99999999999999999999", 4}};
  // The quotes make blanks at either end visible in a failure message.
  for (const row& r : rows) EXPECT_EQ(mod_builtin_number(r.text, 4), r.want) << '"' << r.text << '"';
}

TEST_F(ModBuiltins, FastLoading) {
  EXPECT_EQ(run("psx.fast-loading"), lines{"load 4 0"});  // nothing readable
  // The text is not cut at the x, so this gives the fall-back 4 and not 8.
  s_options[k_fast + "multiplier"] = "8x";
  EXPECT_EQ(run("psx.fast-loading"), lines{"load 4 0"});
  s_options[k_fast + "multiplier"] = " 16";
  EXPECT_EQ(run("psx.fast-loading"), lines{"load 16 0"});
  s_options[k_fast + "multiplier"] = "2000";  // passed on; the setter refuses it
  EXPECT_EQ(run("psx.fast-loading"), lines{"load 2000 0"});
  // The multiplier is still 2000 here; uncapped wins over it and is passed on as 0.
  s_options[k_fast + "uncapped"] = "true";
  EXPECT_EQ(run("psx.fast-loading"), lines{"load 0 0"});
}

TEST_F(ModBuiltins, DiscSpeed) {
  // Only the exact text "true" switches the option on, so the multiplier 6 is used and the budget
  // stays 0.
  s_options[k_speed + "instant"] = "True";
  s_options[k_speed + "multiplier"] = "6";
  EXPECT_EQ(run("psx.cd-speed"), lines{"speed 6 0"});
  // Instant passes speed 0 whatever the multiplier says, and a budget that falls back to 32.
  s_options[k_speed + "instant"] = "true";
  EXPECT_EQ(run("psx.cd-speed"), lines{"speed 0 32"});
  s_options[k_speed + "instant_budget"] = "100";
  EXPECT_EQ(run("psx.cd-speed"), lines{"speed 0 100"});
  s_options[k_speed + "instant_budget"] = std::string(40, '1');  // does not fit the 32-byte buffer
  EXPECT_EQ(run("psx.cd-speed"), lines{"speed 0 32"});
}

TEST_F(ModBuiltins, BezelAndHdTextures) {
  // The notice goes to stdout and not through the port, so the capture has to start before the
  // first run.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run("psx.bezel"), lines{});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: bezel artwork enabled with no image selected\n");
  s_resources["artwork"] = "/art/frame.png";
  EXPECT_EQ(run("psx.bezel"), lines{"bezel /art/frame.png"});
  // With neither option set, replacements are on and dumping is off.
  EXPECT_EQ(run("psx.hd-textures"), lines{"hd pack 1 0"});
  s_options["own/feature/replacements"] = "false";
  s_options["own/feature/dump"] = "true";
  EXPECT_EQ(run("psx.hd-textures"), lines{"hd pack 0 1"});
  // The fall-back of 1 is for an absent option only. A text that is present but not exactly "true"
  // turns replacements off.
  s_options["own/feature/replacements"] = "TRUE";
  EXPECT_EQ(run("psx.hd-textures"), lines{"hd pack 0 1"});
}

TEST_F(ModBuiltins, Pgxp) {
  struct row {
    const char* cpu_mode;
    const char* culling;
    int want_cpu, want_culling;
  };
  const row rows[] = {{nullptr, nullptr, 0, 0}, {"true", "false", 1, 0}, {"True", "true", 0, 1}, {"true", "true", 1, 1}};
  for (const row& r : rows) {
    // Without this a null column would inherit the option of the row before.
    s_options.clear();
    if (r.cpu_mode != nullptr) s_options["psx.enhancement.pgxp/pgxp/cpu_mode"] = r.cpu_mode;
    if (r.culling != nullptr) s_options["psx.enhancement.pgxp/pgxp/culling"] = r.culling;
    // The recorders see nothing of this handler; its effect is read back through the report of
    // pgxp_configure. The third row also shows that a new start takes back the cpu mode the second
    // one set.
    run("psx.pgxp");
    pgxp_config_input in{};
    pgxp_config_decisions decisions{};
    pgxp_config_report report{};
    pgxp_configure(&in, &decisions, &report);
    EXPECT_EQ(report.mod_enable, 1);
    EXPECT_EQ(report.mod_cpu_mode, r.want_cpu) << (r.cpu_mode ? r.cpu_mode : "-");
    EXPECT_EQ(report.mod_culling, r.want_culling) << (r.culling ? r.culling : "-");
  }
}

TEST_F(ModBuiltins, ExpandedRam) {
  // The request is a global outside the fixture. It is cleared first so that an older request
  // cannot satisfy the check, and again afterwards for the tests that follow.
  bus_clear_expanded_ram();
  run("psx.8mb-ram");
  EXPECT_NE(bus_expanded_ram_request, 0);
  bus_clear_expanded_ram();
}

TEST_F(ModBuiltins, DefaultPortRefusesQuietly) {
  mod_set_services_port(nullptr);
  EXPECT_EQ(run("psx.fast-loading"), lines{});  // the default setter takes nothing
  // Starts as 'x' so that the last check proves the default getter wrote the terminator.
  char buf[8] = {'x'};
  EXPECT_EQ(mod_services().feature_option_get("a", "b", "c", buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], '\0');
}

}  // namespace

namespace {

TEST(ModInternalResolution, Range) {
  mod_internal_resolution_clear();
  struct row {
    std::uint32_t lines;
    bool accepted;
  };
  // Both limits are inclusive, and 0 is accepted although it lies below 120.
  const row rows[] = {{119, false}, {120, true}, {8192, true}, {8193, false}, {0, true}, {0xFFFFFFFF, false}};
  // The last accepted value: a refused one must leave it in place, so after 8193 the request is
  // still 8192.
  std::uint32_t held = 0;
  for (const row& r : rows) {
    EXPECT_EQ(mod_internal_resolution_set(r.lines), r.accepted) << r.lines;
    if (r.accepted) held = r.lines;
    EXPECT_EQ(mod_internal_resolution_requested(), held) << r.lines;
  }
  // The table ends with 0 held, so a real value is needed for the clear to have something to undo.
  ASSERT_TRUE(mod_internal_resolution_set(480));
  mod_internal_resolution_clear();
  EXPECT_EQ(mod_internal_resolution_requested(), 0u);
}

}  // namespace
