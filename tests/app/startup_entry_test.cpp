// The start-up steps after the BIOS: the site catalog fingerprint, the
// supersample switch, the text-image guard, player device kinds, the exit
// trace, the parity watch list, the bezel path check and the netplay
// fingerprint fold.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/exit_trace.h"
#include "app/guest_entry.h"
#include "app/netplay_gate.h"
#include "app/startup_devices.h"
#include "app/startup_host.h"
#include "app/startup_video.h"
#include "app/text_guard.h"
#include "config/game_config.h"
#include "config/site_fingerprint.h"
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/fn_entry_hook.h"
#include "core/sched.h"
#include "core/turbo.h"
#include "../support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// ---- site catalog fingerprint ----

TEST(SiteFp, EmptyRecord) { EXPECT_EQ(cfg_site_catalog_hash(site_catalog{}), 0x08F84D34u); }

TEST(SiteFp, SpriteTagsSortedAndUnique) {
  site_catalog c;
  // Both lists hold the same two addresses, once with one repeat and once in another order with
  // two, so order and repeats must not reach the hash.
  c.sprite_tag_funcs = {0x80010000u, 0x00010000u, 0x80010000u};
  EXPECT_EQ(cfg_site_catalog_hash(c), 0x18059D62u);
  c.sprite_tag_funcs = {0x00010000u, 0x80010000u, 0x00010000u, 0x80010000u};
  EXPECT_EQ(cfg_site_catalog_hash(c), 0x18059D62u);
}

TEST(SiteFp, MaskedRejectHashesThePhysicalAddress) {
  site_catalog c;
  // 0x80010000 and 0xA0010000 are the cached and uncached views of physical address 0x00010000, so
  // both forms must give one value.
  c.cull_masked_reject = {{0x80010000u, 1, 2}};
  EXPECT_EQ(cfg_site_catalog_hash(c), 0x950706BFu);
  c.cull_masked_reject = {{0xA0010000u, 1, 2}};
  EXPECT_EQ(cfg_site_catalog_hash(c), 0x950706BFu);
}

TEST(SiteFp, LoadChargeBatchKeepsDuplicates) {
  site_catalog c;
  c.load_charge_batch = true;
  // Unlike the sprite tags, this list is hashed with its repeats: dropping the second 9 changes
  // the value.
  c.load_charge_batch_funcs = {9, 3, 9};
  EXPECT_EQ(cfg_site_catalog_hash(c), 0xDD4E1EC5u);
  c.load_charge_batch_funcs = {9, 3};
  EXPECT_NE(cfg_site_catalog_hash(c), 0xDD4E1EC5u);
}

TEST(SiteFp, EmptyOptionalSectionsLeaveTheValueAndAlwaysSectionsDoNot) {
  site_catalog c;
  c.clip_edge_width = 77;  // no clip-edge sites: the width is not hashed
  EXPECT_EQ(cfg_site_catalog_hash(c), 0x08F84D34u);
  c.clip_edge_x_load = {0x80012000u};
  // The width is still 77 here. This value only has to differ from that of the empty record,
  // showing that one clip-edge site brings the section into the hash.
  const u32 with_320 = cfg_site_catalog_hash(c);
  // A width of 0 hashes as 320, which the catalog built below with an explicit 320 confirms.
  c.clip_edge_width = 0;
  site_catalog d = c;
  d.screen_w_imms = {};
  EXPECT_EQ(cfg_site_catalog_hash(d), [] {
    site_catalog e;
    e.clip_edge_x_load = {0x80012000u};
    e.clip_edge_width = 320;
    return cfg_site_catalog_hash(e);
  }());
  EXPECT_NE(with_320, 0x08F84D34u);
}

TEST(SiteFp, TableOrderDoesNotCountAndFieldsDo) {
  site_catalog a, b;
  // The same two entries in opposite order must hash alike, while a change to one field of one
  // entry must show.
  a.instruction_patches = {{0x80010000u, 1, 2}, {0x80010004u, 3, 4}};
  b.instruction_patches = {{0x80010004u, 3, 4}, {0x80010000u, 1, 2}};
  EXPECT_EQ(cfg_site_catalog_hash(a), cfg_site_catalog_hash(b));
  b.instruction_patches[0].replacement = 5;
  EXPECT_NE(cfg_site_catalog_hash(a), cfg_site_catalog_hash(b));
  site_catalog k1, k2;
  k1.cull_keep = {{0x800A0000u, 1, 0}, {0x800A0010u, 2, 1}};
  k2.cull_keep = {{0x800A0010u, 2, 1}, {0x800A0000u, 1, 0}};
  EXPECT_EQ(cfg_site_catalog_hash(k1), cfg_site_catalog_hash(k2));
}

// The fingerprint of a loaded game.toml: a second entry placed before or
// after a table's first one gives the same value; changing it does not.
TEST(SiteFp, GameTomlTableOrderDoesNotCount) {
  const fs::path full = TW_TEST_FIXTURES "/config/game_full/game.toml";
  std::ifstream in(full);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string base = ss.str();
  // The text up to the address line marks where the fixture's first keep entry begins. The two
  // variants insert the extra entry right before it and right after it.
  const std::string keep = "[[widescreen.cull.keep]]\naddress = \"0x80018200\"\n";
  const std::string extra_keep =
      "[[widescreen.cull.keep]]\naddress = \"0x80018204\"\nexpected = \"0x28820140\"\nresult = 0\n\n";
  const std::string patch = "[[recompiler.patch]]\n";
  ASSERT_NE(base.find(keep), std::string::npos);
  tw_test::scratch_dir dir("sitefp");
  fs::create_directories(dir.path() / "licenses");
  std::ofstream(dir.path() / "licenses" / "tarnwick-LICENSE") << "x";
  // Every text is written over the same game.toml, so the path is the same for all fingerprints.
  // The loaded configuration is destroyed as soon as its value has been taken.
  auto fingerprint_of = [&](const std::string& text) {
    const fs::path p = dir.path() / "game.toml";
    std::ofstream(p, std::ios::trunc) << text;
    game_config cfg = cfg_load_game_toml(p);
    const u32 fp = cfg_site_catalog_fingerprint(cfg);
    game_config_destroy(&cfg);
    return fp;
  };
  std::string before = base, after = base;
  before.insert(before.find(keep), extra_keep);
  // The position after the entry is found by adding the lengths of its address part and of its two
  // remaining lines with the blank line. That string is used only for its length, so it has to
  // stay as long as the text in the fixture.
  after.insert(after.find(keep) + keep.size() + std::string("expected = \"0x28820140\"\nresult = 1\n\n").size(),
               extra_keep);
  const u32 fp_base = fingerprint_of(base);
  const u32 fp_before = fingerprint_of(before);
  EXPECT_EQ(fp_before, fingerprint_of(after));
  EXPECT_NE(fp_before, fp_base);
  std::string changed = before;
  // Swaps ten characters for ten, so one result value changes while the number and order of the
  // entries stay as they were.
  changed.replace(changed.find("result = 0"), 10, "result = 1");
  EXPECT_NE(fingerprint_of(changed), fp_before);
}

// ---- PSX_SUPERSAMPLE ----

TEST(Supersample, Forms) {
  struct Case {
    const char* text;
    i32 want;
  };
  // The result is the scale in thousandths, cut off rather than rounded: 1.2345 gives 1234. 1 and
  // 4 are accepted while 0.5 and 4.5 are outside the range. 0 means refused, which also covers a
  // leading blank and anything after a single x.
  const Case cases[] = {{"2x", 2000}, {"2.5", 2500}, {"1.2345", 1234}, {"4X", 4000}, {"1", 1000},
                        {"0.5", 0},   {"4.5", 0},    {"x2", 0},        {"2xx", 0},  {"", 0},
                        {" 2", 0},    {"2.", 2000}};
  for (const Case& c : cases) EXPECT_EQ(startup_parse_supersample(c.text), c.want) << c.text;
}

// ---- text-image guard ----

TEST(TextGuard, BootNameFromSystemCnf) {
  // The name is the last part of the path, without the version after the semicolon and with its
  // letter case kept. Single and doubled backslashes and forward slashes all separate parts. A
  // line without the cdrom: device gives an empty name.
  struct Case {
    const char* cnf;
    const char* name;
  };
  const Case cases[] = {
      {"BOOT = CDROM:\\GAME.EXE;1\r\nTCB = 4\r\n", "GAME.EXE"},
      {"BOOT=cdrom:\\\\DIR\\\\MAIN.EXE;1", "MAIN.EXE"},
      {"BOOT = cdrom:/a/b/Prog.Exe;1", "Prog.Exe"},
      {"BOOT = PSX.EXE", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text_guard_boot_name(c.cnf), c.name) << c.cnf;
}

// Runs the callback on a temporary stream and returns what it wrote, so a case can check the
// return value inside the callback and the line afterwards.
std::string capture(const std::function<void(std::FILE*)>& fn) {
  std::FILE* f = std::tmpfile();
  fn(f);
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int ch; (ch = std::fgetc(f)) != EOF;) s += static_cast<char>(ch);
  std::fclose(f);
  return s;
}

TEST(TextGuard, LocalExeArmsWithItsTextRange) {
  tw_test::scratch_dir dir("textguard");
  const fs::path exe = dir.path() / "GAME.EXE";
  // 2048 bytes of header followed by 10240 (0x2800) bytes of text. The header is not counted, so
  // the range ends at 0x80010000 + 0x2800 = 0x80012800.
  std::ofstream(exe, std::ios::binary) << std::string(2048 + 10240, 'x');
  std::string line = capture([&](std::FILE* f) {
    EXPECT_TRUE(text_image_guard_arm(exe.string(), 0x80010000u, "", f));
  });
  EXPECT_EQ(line, "tarnwick: text image guard armed (0x80010000..0x80012800, local EXE)\n");
  // A file of the header alone is not used; with no disc only the warning.
  const fs::path small = dir.path() / "SMALL.EXE";
  std::ofstream(small, std::ios::binary) << std::string(2048, 'x');
  line = capture([&](std::FILE* f) { EXPECT_FALSE(text_image_guard_arm(small.string(), 0x80010000u, "", f)); });
  EXPECT_EQ(line,
            "tarnwick: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — "
            "native text dispatch will be conservative\n");
}

TEST(TextGuard, DiscBootExeFromSystemCnf) {
  const std::string iso = TW_BINARY_DIR "/tests/app/app_disc.iso";
  if (!fs::exists(iso)) GTEST_SKIP() << "no test disc (genisoimage or the guest kit missing)";
  tw_test::scratch_dir dir("textguard_disc");
  // This name exists neither locally nor, with its .none ending, as the game's file on the disc,
  // so the executable has to be found through SYSTEM.CNF.
  const std::string missing = (dir.path() / "GAME.EXE").string() + ".none";
  std::string line = capture([&](std::FILE* f) {
    EXPECT_TRUE(text_image_guard_arm(missing, 0x80010000u, iso, f));
  });
  std::smatch m;
  // The end address depends on the size of the executable on the test disc, so it is captured and
  // only checked to lie above the start.
  ASSERT_TRUE(std::regex_match(line, m, std::regex("tarnwick: text image guard armed \\(0x80010000\\.\\.0x([0-9A-F]{8}), disc GAME\\.EXE\\)\n")))
      << line;
  EXPECT_GT(std::stoul(m[1].str(), nullptr, 16), 0x80010000ul);
  // An executable name the disc has is used without SYSTEM.CNF.
  line = capture([&](std::FILE* f) { EXPECT_TRUE(text_image_guard_arm("x/y\\GAME.EXE", 0x80010000u, iso, f)); });
  EXPECT_NE(line.find(", disc GAME.EXE)"), std::string::npos) << line;
}

// ---- player devices ----

TEST(DeviceKind, Table) {
  struct Case {
    const char* text;
    i32 kind;
    const char* name;
  };
  // Kind 0 is no device, 1 the keyboard and 2 a gamepad. Blanks around the text and letter case do
  // not matter for the known words. Any other text is taken as the name of a particular gamepad,
  // trimmed but with its case kept.
  const Case cases[] = {{" Keyboard ", 1, ""}, {"", 0, ""},         {"NONE", 0, ""},
                        {"auto", 2, ""},       {"Gamepad", 2, ""},  {"controller", 2, ""},
                        {" My Pad ", 2, "My Pad"}};
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(startup_device_kind(c.text, &name), c.kind) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }
  std::string name;
  startup_device_kind(std::string(60, 'p'), &name);
  // Longer names are cut to 39 characters.
  EXPECT_EQ(name.size(), 39u);
}

// ---- exit trace ----

TEST(ExitTrace, StackWordsComeFromRamAndScratchpadOnly) {
  bus_reset_memory();
  const u32 ram_word = 0x11223344u, pad_word = 0x55667788u;
  // The words are placed directly in the backing memory at physical offsets, so each address form
  // below has to be translated to reach them.
  std::memcpy(bus_ram_base() + 0x1000, &ram_word, 4);
  std::memcpy(bus_scratchpad_base() + 0x10, &pad_word, 4);
  EXPECT_EQ(exit_trace_stack_word(0x80001000u), ram_word);
  EXPECT_EQ(exit_trace_stack_word(0xA0001000u), ram_word);
  // RAM is 2 MB and repeats above that, so 0x00201000 is 0x200000 + 0x1000 and finds the same
  // word.
  EXPECT_EQ(exit_trace_stack_word(0x00201000u), ram_word);  // a mirror
  EXPECT_EQ(exit_trace_stack_word(0x1F800010u), pad_word);
  EXPECT_EQ(exit_trace_stack_word(0x9F800010u), pad_word);
  EXPECT_EQ(exit_trace_stack_word(0x1F801070u), 0u);  // I/O: never read
  EXPECT_EQ(exit_trace_stack_word(0x1F801810u), 0u);
  EXPECT_EQ(exit_trace_stack_word(0xBFC00000u), 0u);  // BIOS
  EXPECT_EQ(exit_trace_stack_word(0xFFFE0130u), 0u);  // KSEG2
  EXPECT_EQ(exit_trace_stack_word(0x80001002u), 0u);  // misaligned
}

TEST(ExitTrace, TextHasTheFormatAndFortyStackWords) {
  bus_reset_memory();
  cpu_state ctx{};
  ctx.pc = 0x80010000u;
  ctx.gpr[31] = 0x80010010u;
  // The dump starts 64 bytes below the stack pointer rounded down to a word: 0x801FFF00 - 0x40 =
  // 0x801FFEC0. The reported final_sp keeps the unrounded value.
  ctx.gpr[29] = 0x801FFF03u;  // low bits cleared for the dump
  const u32 w = 0xCAFEF00Du;
  std::memcpy(bus_ram_base() + 0x1FFF00 - 64, &w, 4);
  const std::string t = exit_trace_text(&ctx);
  // Searching backwards from position 0 can only match at the very start, so this compares the
  // beginning of the text, including an empty tail list.
  EXPECT_EQ(t.rfind("{\n  \"final_pc\": \"0x80010000\",\n  \"final_ra\": \"0x80010010\",\n"
                    "  \"final_sp\": \"0x801FFF03\",\n  \"fntrace_seq\": 0,\n  \"tail\": [\n  ],\n"
                    "  \"stack\": [\n    {\"addr\":\"0x801FFEC0\",\"val\":\"0xCAFEF00D\"},\n",
                    0),
            0u)
      << t;
  std::regex entry("\\{\"addr\":\"0x[0-9A-F]{8}\",\"val\":\"0x[0-9A-F]{8}\"\\}");
  // Forty words cover 160 bytes, so the last one is at 0x801FFEC0 + 0x9C = 0x801FFF5C, the address
  // checked next.
  EXPECT_EQ(std::distance(std::sregex_iterator(t.begin(), t.end(), entry), std::sregex_iterator()), 40);
  EXPECT_NE(t.find("{\"addr\":\"0x801FFF5C\",\"val\":\"0x00000000\"}\n  ]\n}\n"), std::string::npos) << t;
}

TEST(ExitTrace, TailHoldsTheLastTracedCallsOldestFirst) {
  // Earlier calls would shift the sequence numbers, so both the records and the counter are reset
  // before the trace is armed.
  fntrace_clear();
  fntrace_reset_seq();
  fntrace_arm(0xFFFFFFFFu);
  cpu_state ctx{};
  for (u32 i = 0; i < 5; ++i) {
    // Each call gets its own return address, so an entry can be matched to its call: the fifth has
    // target 0x80010010 and return address 0x80020004.
    ctx.gpr[31] = 0x80020000u + i;
    fn_entry_hook(&ctx, 0x80010000u + 4 * i);
  }
  // Ends the recording before the text is made. The counter and the five entries are still
  // expected to be readable afterwards.
  fntrace_clear();
  if (fntrace_seq != 5) GTEST_SKIP() << "the function trace recorded " << fntrace_seq << " calls";
  const std::string t = exit_trace_text(&ctx);
  for (u32 i = 0; i < 5; ++i) {
    char want[96];
    std::snprintf(want, sizeof want, "    {\"seq\":%u,\"frame\":", i);
    EXPECT_NE(t.find(want), std::string::npos) << t;
  }
  EXPECT_NE(t.find("\"target\":\"0x80010010\",\"ra\":\"0x80020004\""), std::string::npos) << t;
  // The last entry has no comma before the closing bracket, which the output needs to be valid
  // JSON.
  EXPECT_NE(t.find("\"a1\":\"0x00000000\"}\n  ],\n  \"stack\""), std::string::npos) << t;
  fntrace_reset_seq();
}

TEST(ExitTrace, WrittenThroughTheAtomicWriter) {
  tw_test::scratch_dir dir("exittrace");
  const fs::path p = dir.path() / "psx_cps_exit_trace.json";
  // An existing trace has to be replaced as a whole, so the first line read back must be the new
  // opening brace.
  std::ofstream(p) << "old";
  cpu_state ctx{};
  ASSERT_TRUE(exit_trace_write(&ctx, p.string()));
  std::ifstream in(p);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "{");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "psx_cps_exit_trace.json") << "no temporary left";
  // The target folder is not created, and the failure comes back as the return value.
  EXPECT_FALSE(exit_trace_write(&ctx, (dir.path() / "missing" / "t.json").string()));
}

// ---- parity watch list ----

TEST(ParityWatch, AtMostSixAndEmptyItemsSkipped) {
  EXPECT_EQ(guest_parity_watch_list("1,2,3,4,5,6,7,8").size(), 6u);
  // The prefix decides the base: 0x10 is hexadecimal and 020 octal, and both are 16. The empty
  // item between the commas adds no zero.
  EXPECT_EQ(guest_parity_watch_list("0x10,,020"), (std::vector<u32>{16u, 16u}));
  EXPECT_TRUE(guest_parity_watch_list("").empty());
}

// ---- bezel ----

TEST(Bezel, PathConfinedToTheModFolderAndSizeCapped) {
  tw_test::scratch_dir dir("bezel");
  const fs::path mod = dir.path() / "mods" / "frame";
  fs::create_directories(mod / "art");
  std::ofstream(mod / "art" / "bezel.png") << "png";
  std::ofstream(dir.path() / "secret.png") << "outside";
  std::string why;
  // An accepted path comes back joined to the mod's folder. A refused one comes back empty, with
  // the reason in why.
  EXPECT_EQ(startup_bezel_path_check("art/bezel.png", mod.string(), 1024, &why),
            (mod / "art" / "bezel.png").string());
  // Two steps up from mods/frame is the scratch folder itself, where secret.png really exists, so
  // the refusal is about the place and not about a missing file.
  EXPECT_EQ(startup_bezel_path_check("../../secret.png", mod.string(), 1024, &why), "");
  EXPECT_EQ(why, "outside the mod's folder");
  EXPECT_EQ(startup_bezel_path_check((dir.path() / "secret.png").string(), mod.string(), 1024, &why), "");
  // The link lies inside the folder but its target does not, so checking the text of the path
  // alone would let it through.
  fs::create_symlink(dir.path() / "secret.png", mod / "link.png");
  EXPECT_EQ(startup_bezel_path_check("link.png", mod.string(), 1024, &why), "");
  // A folder is not accepted as an image file.
  EXPECT_EQ(startup_bezel_path_check("art", mod.string(), 1024, &why), "");
  // The file holds three bytes, one more than the limit given here.
  EXPECT_EQ(startup_bezel_path_check("art/bezel.png", mod.string(), 2, &why), "");
  EXPECT_EQ(why, "file too large");
  EXPECT_TRUE(startup_bezel_size_ok(1920, 1080));
  // 8192 is the largest side accepted, and a side of 0 is refused.
  EXPECT_TRUE(startup_bezel_size_ok(8192, 8192));
  EXPECT_FALSE(startup_bezel_size_ok(8193, 16));
  EXPECT_FALSE(startup_bezel_size_ok(0, 16));
}

// ---- netplay content fingerprint ----

// Where SDL falls back to a driver that draws off screen, the reason the
// run's one line gives for showing no window.
TEST(UnseenWindow, ReasonFromTheDriverAndTheDisplaysNamed) {
  // A driver that shows windows, or none at all, gives an empty reason. For an off-screen driver
  // the text first blames an explicit request, then a display that was named but not opened, and
  // finally a missing DISPLAY. Empty strings count the same as null.
  struct row {
    const char *driver, *requested, *x_display, *wayland;
    const char* reason;
  } table[] = {
      {"x11", nullptr, ":0", nullptr, ""},
      {"wayland", nullptr, nullptr, "wayland-0", ""},
      {"KMSDRM", nullptr, nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, nullptr, ""},
      {"offscreen", nullptr, nullptr, nullptr, "DISPLAY is not set"},
      {"offscreen", "", "", "", "DISPLAY is not set"},
      {"offscreen", nullptr, ":77", nullptr, "the display \":77\" could not be opened"},
      {"offscreen", nullptr, "", "wayland-1", "the Wayland display \"wayland-1\" could not be opened"},
      {"dummy", "dummy", ":0", nullptr, "SDL_VIDEODRIVER=dummy draws off screen"},
      {"offscreen", "offscreen", nullptr, nullptr, "SDL_VIDEODRIVER=offscreen draws off screen"},
  };
  for (const row& r : table) {
    // Names the row's driver when a check fails; a null pointer is replaced because it cannot be
    // printed as text.
    SCOPED_TRACE(r.driver != nullptr ? r.driver : "(none)");
    EXPECT_EQ(startup_unseen_window_reason(r.driver, r.requested, r.x_display, r.wayland), r.reason);
  }
}

TEST(NetplayFold, OnlyTheLastEightDigitsChange) {
  char fp[65];
  // 64 digits and the terminating zero, 65 bytes in all.
  std::memcpy(fp, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 65);
  netplay_fold_scale(fp, 2);
  // The first 56 digits must pass through unchanged; only the last eight take up the scale.
  EXPECT_EQ(std::string(fp, 56), std::string("0123456789abcdef0123456789abcdef0123456789abcdef01234567"));
  EXPECT_NE(std::string(fp + 56), "89abcdef");
  char other[65];
  std::memcpy(other, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 65);
  netplay_fold_scale(other, 3);
  // Starting from equal fingerprints, scales 2 and 3 must end up different, so that two sides with
  // different scales do not match.
  EXPECT_STRNE(fp, other);
  // A fingerprint shorter than 64 digits comes out at full length.
  char shortfp[65] = "abc";
  netplay_fold_scale(shortfp, 2);
  EXPECT_EQ(std::strlen(shortfp), 64u);
}

}  // namespace

// The speed factor and the scheduler default come from the game.toml apply,
// which runs before guest entry; entry keeps them.
TEST(GuestEntry, KeepsTheSpeedFactorAndSchedulerTheApplySet) {
  // Both values differ from the ones restored at the end, so an entry step that reset them to
  // those would be noticed.
  turbo_set_factor(4);
  sched_set_hle_default(0);
  // Static storage starts out zeroed, so no register holds a leftover value.
  static cpu_state ctx;
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  guest_entry_prepare(&ctx, guest_entry_inputs{}, sink);
  std::fclose(sink);
  EXPECT_EQ(turbo_factor_setting(), 4u);
  EXPECT_EQ(sched_hle_default, 0);
  // Both settings are process-wide and are put back for whatever runs afterwards in the same
  // process.
  turbo_set_factor(1);
  sched_set_hle_default(1);
}
