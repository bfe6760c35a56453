// [localization], [runtime], [moorlark_timing] and [timing] of game.toml.
#include "config/runtime_settings.h"

#include <gtest/gtest.h>

#include "tests/config/sections_text.h"

namespace {

using tw_test::apply_sections_text;
using tw_test::parse_toml_text;

// Runs a load that is expected to fail and returns its message. Both our own refusals and library
// errors arrive through std::exception; a load that succeeds gives "(no error)", which matches no
// expected message.
std::string refusal(const std::string& text) {
  game_runtime_settings s;
  // A value no default has, put in first so that the check in the handler can tell settings that
  // were reset from settings that were merely left alone.
  s.language = "xx";
  try {
    cfg_apply_sections(&s, parse_toml_text(text), "/proj");
  } catch (const std::exception& e) {
    EXPECT_EQ(s.language, "en") << "a refused load leaves only defaults";
    return e.what();
  }
  return "(no error)";
}

TEST(RuntimeSections, DefaultsWithoutSections) {
  // Captured to show that a file without these sections loads silently, without a warning on
  // standard error.
  testing::internal::CaptureStderr();
  game_runtime_settings s = apply_sections_text("[game]\nname = \"x\"\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.language, "en");
  EXPECT_TRUE(s.openbios);
  EXPECT_TRUE(s.bios_hle);
  EXPECT_TRUE(s.hle_scheduler);
  EXPECT_FALSE(s.idle_skip);
  // The `_set` and `_present` flags tell a value given in the file from a default, even where the
  // two are equal.
  EXPECT_FALSE(s.debug_port_set);
  EXPECT_FALSE(s.timing_table_present);
  EXPECT_EQ(s.timing_mode, "stock");
  EXPECT_EQ(s.guest_cycle_scale, 1u);
  EXPECT_TRUE(s.warm_cd_routes.empty());
}

TEST(RuntimeSections, RuntimeValues) {
  game_runtime_settings s = apply_sections_text(
      "[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n"
      "languages = [{code = \"en\", label = \"English\"}, {label = \"none\"}, {code = \"\"}, {code = \"ja\"}]\n"
      "[runtime]\nlanguage = \"es\"\ndebug_port = 65535\ncontroller = \"DualShock\"\n"
      "memcard_dir = \"cards\"\nidle_skip = true\nturbo_loads = false\nopenbios = false\n"
      "overlay_capture_persist_dir = \"cache/ovl\"\noverlay_autocompile_cmd = \"\"\n"
      "overlay_region_floor = \"0x80010000\"\noverlay_native_block = [\"80020000\", \"0x80030000\"]\n");
  // Three keys name a language here; [runtime] language "es" wins over [localization] language
  // "fr" and default "de".
  EXPECT_EQ(s.language, "es");
  // Of the four entries, the one without a code and the one with an empty code are left out. The
  // last has no label and takes its code "ja" as label.
  ASSERT_EQ(s.languages.size(), 2u);
  EXPECT_EQ(s.languages[0].label, "English");
  EXPECT_EQ(s.languages[1].code, "ja");
  EXPECT_EQ(s.languages[1].label, "ja");
  EXPECT_TRUE(s.debug_port_set);
  EXPECT_EQ(s.debug_port, 65535);
  // The name is compared and stored in lower case, so "DualShock" is accepted.
  EXPECT_EQ(s.controller, "dualshock");
  // The card folder is joined to the project folder on loading, whereas the overlay folder below
  // stays the relative text from the file.
  EXPECT_EQ(s.memcard_dir, std::filesystem::path("/proj/cards"));
  EXPECT_TRUE(s.idle_skip);
  EXPECT_TRUE(s.turbo_loads_set);
  // Giving `turbo_loads` marks only that key; the offer is a separate setting with a flag of its
  // own.
  EXPECT_FALSE(s.offer_turbo_loads_set);
  EXPECT_FALSE(s.openbios);
  EXPECT_EQ(s.overlay_capture_persist_dir, "cache/ovl");
  // An empty command counts as no command, so it leaves automatic compiling off.
  EXPECT_FALSE(s.overlay_autocompile);
  EXPECT_TRUE(s.overlay_region_floor_set);
  EXPECT_EQ(s.overlay_region_floor, 0x80010000u);
  // Hex strings are read with or without the 0x prefix.
  EXPECT_EQ(s.overlay_native_block, (std::vector<u32>{0x80020000, 0x80030000}));
  // The floor may also be a plain TOML integer. It is range-checked by its physical part,
  // 0x007F0000, but stored with the KSEG1 prefix as given.
  EXPECT_EQ(apply_sections_text("[runtime]\noverlay_region_floor = 0xA07F0000\n").overlay_region_floor, 0xA07F0000u);
}

TEST(RuntimeSections, RuntimeRefusals) {
  const std::string routes17 = [] {
    std::string t = "[runtime]\n";
    // Each route has its own `arm_lba`, so no two are duplicates and the count of 17, one above
    // the limit, is the only thing to refuse.
    for (int i = 0; i < 17; ++i) t += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
    return t;
  }();
  struct {
    // The messages are compared whole. The controller row shows that the value is quoted after
    // lower-casing: "Analog" is reported as 'analog'. For the overlay folder, a drive letter, a
    // leading slash, a ".." behind either kind of slash and a NUL byte are all refused. In the
    // last row the routes differ in their second LBA, 8 against 9, yet count as duplicates,
    // because the key is the arm LBA with the first LBA.
    std::string text, message;
  } cases[] = {
      {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
      {"[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
      {"[runtime]\ncontroller = \"Analog\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
      {"[runtime]\ninstant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
      {"[runtime]\noverlay_capture_persist_dir = \"C:/x\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {"[runtime]\noverlay_capture_persist_dir = \"/x\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {"[runtime]\noverlay_capture_persist_dir = \"a/../b\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"[runtime]\noverlay_capture_persist_dir = \"a\\\\..\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
      {"[runtime]\noverlay_region_floor = \"0x80000000\"\n",
       "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x80000000"},
      {"[runtime]\noverlay_region_floor = \"0x80800000\"\n",
       "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x80800000"},
      {"[runtime]\noverlay_region_floor = -5\n",
       "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): -5"},
      {"[runtime]\noverlay_native_block = [\"zz\"]\n",
       "config field 'runtime.overlay_native_block': expected hex string, got 'zz' (stoul: no conversion)"},
      {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {routes17, "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 5\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = []\n", "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 2147483648\nlbas = [1]\n",
       "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: 2147483648"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1, -2]\n", "[[runtime.warm_cd_routes]] entry 0 LBA out of range: -2"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 4097\n",
       "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [7, 8]\n[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [7, 9]\n",
       "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 1 / first LBA 7"},
  };
  // Passing through `refusal` means that each row also checks that the settings went back to their
  // defaults.
  for (auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(RuntimeSections, WarmRoutes) {
  testing::internal::CaptureStderr();
  game_runtime_settings s = apply_sections_text(
      "[runtime.warm_cd_route]\narm_lba = 100\nlbas = [200, 201]\n"
      "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [300]\ninstant_max_per_frame = 4\n"
      "[[runtime.warm_cd_routes]]\narm_lba = 7\nlbas = [200]\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
  // The old single table and the new array are merged into one list, with the old route in front.
  // Two routes may share arm 100 since their first LBAs are 200 and 300, and two may share first
  // LBA 200 since their arms are 100 and 7.
  ASSERT_EQ(s.warm_cd_routes.size(), 3u);
  EXPECT_EQ(s.warm_cd_routes[0].arm_lba, 100u);
  EXPECT_EQ(s.warm_cd_routes[0].lbas, (std::vector<u32>{200, 201}));
  // This route names no limit and gets 32; the next one gives its own, 4.
  EXPECT_EQ(s.warm_cd_routes[0].instant_max_per_frame, 32u);
  EXPECT_EQ(s.warm_cd_routes[1].instant_max_per_frame, 4u);
  EXPECT_EQ(s.warm_cd_routes[2].arm_lba, 7u);
  // Captured only to keep the load's output out of the test log; the text is dropped unchecked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(refusal("[runtime.warm_cd_route]\nlbas = [1]\n"), "[runtime.warm_cd_route] arm_lba and lbas are required");
  testing::internal::GetCapturedStderr();
}

TEST(RuntimeSections, LibraryErrorsPassThrough) {
  game_runtime_settings s;
  // A value of the wrong TOML type is not turned into one of our messages: the library's own
  // exception type reaches the caller. The three cases are an integer in place of a section, a
  // string for the port and a boolean for the floor, which otherwise takes strings and integers.
  EXPECT_THROW(cfg_apply_sections(&s, parse_toml_text("runtime = 3\n"), "/p"), toml::type_error);
  EXPECT_THROW(cfg_apply_sections(&s, parse_toml_text("[runtime]\ndebug_port = \"80\"\n"), "/p"), toml::type_error);
  EXPECT_THROW(cfg_apply_sections(&s, parse_toml_text("[runtime]\noverlay_region_floor = true\n"), "/p"), toml::type_error);
}

TEST(TimingSections, MoorlarkTable) {
  game_runtime_settings s = apply_sections_text("[moorlark_timing]\n");
  // The flag records that the table exists, even when it is empty; the mode then stays "stock".
  EXPECT_TRUE(s.timing_table_present);
  EXPECT_EQ(s.timing_mode, "stock");
  s = apply_sections_text("[moorlark_timing]\nmode = \"Fast\"\nextra_early = 60\nextra_late = 0\n");
  EXPECT_EQ(s.timing_mode, "fast");
  EXPECT_EQ(s.timing_extra_early, 60u);
  // 60 is the last accepted value, as the load above shows, so 61 and -1 are the nearest values
  // outside the range.
  EXPECT_EQ(refusal("[moorlark_timing]\nextra_early = 61\n"), "[moorlark_timing] extra_early out of range (0..60): 61");
  EXPECT_EQ(refusal("[moorlark_timing]\nextra_late = -1\n"), "[moorlark_timing] extra_late out of range (0..60): -1");
}

TEST(TimingSections, GuestCycleScale) {
  EXPECT_EQ(apply_sections_text("[timing]\nguest_cycle_scale = 64\n").guest_cycle_scale, 64u);
  EXPECT_EQ(apply_sections_text("[timing]\nguest_cycle_scale = 1\n").guest_cycle_scale, 1u);
  // 0 and 65 lie just outside the accepted edges 1 and 64, and -1 shows that a negative number is
  // not wrapped into a large unsigned one.
  for (const char* v : {"0", "65", "-1"})
    EXPECT_EQ(refusal(std::string("[timing]\nguest_cycle_scale = ") + v + "\n"), "[timing] guest_cycle_scale must be 1..64");
}

TEST(TimingSections, Gate) {
  game_runtime_settings s = apply_sections_text(
      "[timing]\nguest_cycle_scale = 2\nguest_cycle_scale_gated = true\n"
      "[timing.guest_cycle_scale_gate]\naddr = 0x80010004\nvalue = 3\n");
  EXPECT_TRUE(s.guest_cycle_scale_gated);
  // One plain table is accepted as a list of a single predicate. Without `size` and `mask` it
  // compares a 4-byte word with all bits counted.
  ASSERT_EQ(s.guest_cycle_scale_gate.size(), 1u);
  EXPECT_EQ(s.guest_cycle_scale_gate[0].addr, 0x80010004u);
  EXPECT_EQ(s.guest_cycle_scale_gate[0].size, 4u);
  EXPECT_EQ(s.guest_cycle_scale_gate[0].mask, 0xFFFFFFFFu);
  EXPECT_EQ(s.guest_cycle_scale_gate[0].value, 3u);

  // Alignment goes by the predicate's own size: 0x80010002 is accepted with size 2 here and
  // refused below with the default size 4. 0xA07FFFFC is the last whole word of the window, seen
  // through KSEG1.
  s = apply_sections_text("[timing]\nguest_cycle_scale_gate = [{addr = 0x80010002, size = 2, value = 1, mask = 255},"
                          " {addr = 0xA07FFFFC, value = 0}]\n");
  ASSERT_EQ(s.guest_cycle_scale_gate.size(), 2u);
  EXPECT_EQ(s.guest_cycle_scale_gate[0].size, 2u);
  EXPECT_EQ(s.guest_cycle_scale_gate[0].mask, 255u);
  EXPECT_TRUE(apply_sections_text("[timing]\nguest_cycle_scale_gate = []\n").guest_cycle_scale_gate.empty());

  const std::string bad_addr =
      "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4";
  std::string nine = "[timing]\nguest_cycle_scale_gate = [";
  // Were the entries read before being counted, the integer 1 would raise a type error from the
  // library and not the message about 8 predicates.
  for (int i = 0; i < 9; ++i) nine += i ? ", 1" : "1";  // not tables: refused before any is read
  nine += "]\n";
  struct {
    std::string text, message;
  } cases[] = {
      {"[timing.guest_cycle_scale_gate]\naddr = 0x80010002\nvalue = 0\n", bad_addr},
      {"[timing.guest_cycle_scale_gate]\naddr = 0x80010001\nsize = 2\nvalue = 0\n", bad_addr},
      {"[timing.guest_cycle_scale_gate]\naddr = 0x80010000\nsize = 3\nvalue = 0\n", bad_addr},
      {"[timing.guest_cycle_scale_gate]\naddr = 0x80800000\nvalue = 0\n", bad_addr},
      {nine, "[timing] guest_cycle_scale_gate: at most 8 predicates"},
      {"[timing.guest_cycle_scale_gate]\naddr = 0x80010000\nvalue = 0\nmask = -1\n",
       "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
      {"[timing.guest_cycle_scale_gate]\naddr = 0x80010000\nvalue = 0\nmask = 4294967296\n",
       "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
  };
  // The two mask rows use -1 and 4294967296, the nearest values on either side of 0..0xFFFFFFFF; a
  // mask cut to 32 bits would have let both through.
  for (auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
  game_runtime_settings t;
  // `value` has no default. Its absence comes out as the library's exception for a missing key,
  // not as one of the messages above.
  EXPECT_THROW(cfg_apply_sections(&t, parse_toml_text("[timing.guest_cycle_scale_gate]\naddr = 0x80010000\n"), "/p"),
               std::out_of_range);
}

}  // namespace
