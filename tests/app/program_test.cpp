// Runs the built program from a folder of its own (program_run.h).
#include "program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::regex k_build_line("PS1_VELDCRAFT_BUILD:[0-9a-f]{64}");
const std::regex k_exec_line("tarnwick: execution=ENHANCED identity=[0-9a-f]{64}");

TEST_F(Program, RuntimeInfoPrintsOnlyTheBuildLine) {
  // A settings file that would change the output if it were read.
  write("veldcraft-port.ini", "width=1920\n");
  for (const auto& args : {std::vector<std::string>{"--veldcraft-runtime-info"},
                           std::vector<std::string>{"--x", "--veldcraft-runtime-info", "--headless"},
                           std::vector<std::string>{"--veldcraft-settings-info", "--veldcraft-runtime-info"}}) {
    run_result r = run(args);
    EXPECT_EQ(r.code, 0);
    auto l = lines(r.out);
    ASSERT_EQ(l.size(), 1u) << r.out;
    EXPECT_TRUE(std::regex_match(l[0], k_build_line)) << l[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Program, SettingsProbe) {
  write("veldcraft-port.ini", "width=1920\naa=fxaa\nVsync=0\nwidth =1\n");
  run_result r = run({"--veldcraft-settings-info"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 8u) << r.out;
  EXPECT_TRUE(std::regex_match(l[0], k_build_line));
  const std::vector<std::string> rest = {"PS1_PGXP_HOOKS:1", "PS1_NATIVE_SETTINGS:1", "Vsync=0",
                                         "aa=fxaa",          "width=1920",            "width =1",
                                         "effective_fill=1"};
  EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.end()), rest);
}

TEST_F(Program, SettingsProbeExactTwoEntries) {
  write("veldcraft-port.ini", "width=1920\naa=fxaa\n");
  run_result r = run({"--veldcraft-settings-info"});
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 6u) << r.out;
  EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.end()),
            (std::vector<std::string>{"PS1_PGXP_HOOKS:1", "PS1_NATIVE_SETTINGS:1", "aa=fxaa",
                                      "width=1920", "effective_fill=1"}));
}

TEST_F(Program, SettingsProbeWithoutFileKeepsInheritedFill) {
  run_result r = run({"--veldcraft-settings-info"}, {"PS1_VELDCRAFT_FILL_SCREEN=0"});
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 4u) << r.out;
  EXPECT_EQ(l[3], "effective_fill=0");
}

TEST_F(Program, SettingsProbeWinsOverAudit) {
  run_result r = run({"--audit-mod-plugins", "--veldcraft-settings-info"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("mod plugin audit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("effective_fill=1\n"), std::string::npos);
}

TEST_F(Program, AuditWithoutPathFails) {
  run_result r = run({"--audit-mod-plugins"});
  EXPECT_EQ(r.code, 1);
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 11u) << r.out;
  EXPECT_EQ(l[3], "mod plugin audit: 0 manifest(s), 0 declared id(s), 6 registered id(s)");
  const std::vector<std::string> undeclared = {
      "  UNDECLARED (can never run): psx.8mb-ram",      "  UNDECLARED (can never run): psx.bezel",
      "  UNDECLARED (can never run): psx.cd-speed",     "  UNDECLARED (can never run): psx.fast-loading",
      "  UNDECLARED (can never run): psx.hd-textures",  "  UNDECLARED (can never run): psx.pgxp"};
  EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.begin() + 10), undeclared);
  EXPECT_EQ(l[10], "mod plugin audit: FAIL");
  auto e = lines(r.err);
  ASSERT_EQ(e.size(), 2u) << r.err;
  EXPECT_EQ(e[0], "tarnwick: main() entered");
  EXPECT_TRUE(std::regex_match(e[1], k_exec_line)) << e[1];
}

TEST_F(Program, AuditStopsAtDoubleDash) {
  const std::string bundled = std::string(TW_SOURCE_DIR) + "/data/mods/bundled";
  fs::create_directory(dir_ / "a");
  // 'c' does not exist: auditing it would be a manifest error.
  run_result r = run({"--audit-mod-plugins", "a", bundled, "--z", "c"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("mod plugin audit: 6 manifest(s), 6 declared id(s), 6 registered id(s)\n"
                       "mod plugin audit: PASS\n"),
            std::string::npos)
      << r.out;
  r = run({"--audit-mod-plugins", bundled, "c"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  manifest error: c: not a directory\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mod plugin audit: FAIL\n"), std::string::npos) << r.out;
  // Empty folders declare nothing: every built-in is undeclared.
  r = run({"--audit-mod-plugins", "a"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  UNDECLARED (can never run): psx.pgxp\n"), std::string::npos) << r.out;
}

// A manifest the audit cannot read is named with its path once, then its
// line and what is wrong there.
TEST_F(Program, AuditNamesABrokenManifestOnce) {
  fs::create_directories(dir_ / "m/x/1.0.0");
  write("m/x/1.0.0/manifest.toml", "format_version = 1\nid = \"x\"\nversion = \"1.0.0\"\nname = \n");
  const std::string manifest = (dir_ / "m/x/1.0.0/manifest.toml").string();
  run_result r = run({"--audit-mod-plugins", (dir_ / "m").string()});
  EXPECT_EQ(r.code, 1);
  const std::string line = "  manifest error: " + manifest + ": line 4: not valid TOML: ";
  const size_t at = r.out.find(line);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string said = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_EQ(said.find(manifest), said.rfind(manifest)) << "the path once: " << said;
}

TEST_F(Program, NormalStartLinesAndHeadlessRefusal) {
  run_result r = run({"--headless"});
  auto l = lines(r.out);
  ASSERT_GE(l.size(), 3u) << r.out;
  EXPECT_TRUE(std::regex_match(l[0], k_build_line));
  EXPECT_EQ(l[1], "PS1_PGXP_HOOKS:1");
  EXPECT_EQ(l[2], "PS1_NATIVE_SETTINGS:1");
  auto e = lines(r.err);
  ASSERT_GE(e.size(), 2u) << r.err;
  EXPECT_EQ(e[0], "tarnwick: main() entered");
  EXPECT_TRUE(std::regex_match(e[1], k_exec_line));
  // No BIOS is given and none is remembered: start-up asks, cannot, and
  // refuses with exit code 1.
  EXPECT_NE(r.err.find("tarnwick: no BIOS selected; exiting.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.code, 1);
}

// A settings.toml audio rate the sound cannot play at is said at start-up:
// one line with the file, its line and the value.
TEST_F(Program, RefusedAudioRateIsSaid) {
  write("settings.toml", "[video]\nbloom = 0.0\n[audio]\nfrequency = 22050\n");
  run_result r = run({"--headless"});
  const std::string line = "tarnwick: " + (dir_ / "settings.toml").string() +
                           " line 4: [audio] frequency = 22050 is not a rate the sound plays at (32000, 32040, "
                           "44100 or 48000); 44100 Hz is used\n";
  const size_t at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said once";
}

TEST_F(Program, SplitGamePathIsJoined) {
  write("C:\\My Games\\g.toml", "this is [not valid toml");
  run_result r = run({"--game", "C:\\My", "Games\\g.toml", "--headless"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("tarnwick: failed to load --game C:\\My Games\\g.toml: "), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("ignoring unexpected positional argument"), std::string::npos) << r.err;
}

// A game configuration whose disc does not exist: start-up must ask for one.
const char k_game_toml[] =
    "[game]\n"
    "name = \"Test Game\"\n"
    "id = \"TEST-00001\"\n"
    "exe = \"GAME.EXE\"\n"
    "load_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010000\"\n"
    "text_size = \"0x2800\"\n"
    "stack_base = \"0x801FFF00\"\n"
    "disc = \"disc/game.cue\"\n"
    "[recompiler]\n"
    "seeds = \"seeds.txt\"\n";

TEST_F(Program, GameConfigWithoutDiscRefuses) {
  write("game.toml", k_game_toml);
  fs::create_directory(dir_ / "licenses");
  write("licenses/tarnwick-LICENSE", "x");
  struct Case {
    const char* env;  // PSX_HEADLESS value, null = unset
    bool headless;  // set by PSX_HEADLESS (the refusal reads the same either way)
  };
  const Case cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"false", true}, {"1", true}};
  const std::string title = "'Select Test Game disc image (.cue / .bin / .img / .iso / .car / .chd)'";
  for (const auto& c : cases) {
    std::vector<std::string> env;
    if (c.env) env.push_back(std::string("PSX_HEADLESS=") + c.env);
    run_result r = run({}, env);
    const char* shown = c.env ? c.env : "(unset)";
    EXPECT_EQ(r.code, 1) << shown;
    EXPECT_NE(r.out.find("tarnwick: loaded game config " + (dir_ / "game.toml").string() +
                         " (Test Game, TEST-00001)\n"),
              std::string::npos)
        << r.out << r.err;
    // This host has no file dialog: a run with a window is refused as a
    // headless one is.
    std::string prompt = "tarnwick: headless — cannot prompt for " + title + ".\n";
    EXPECT_NE(r.err.find(prompt + "  Supply it on the command line:  --disc <path>   (or set it in game.toml).\n"
                         "tarnwick: no disc image selected; exiting.\n"),
              std::string::npos)
        << shown << "\n" << r.err;
  }
}

TEST_F(Program, RememberedDiscIsUsed) {
  write("game.toml", k_game_toml);
  fs::create_directory(dir_ / "licenses");
  write("licenses/tarnwick-LICENSE", "x");
  fs::create_directory(dir_ / "images");
  write("images/mine.cue", "FILE");
  write("disc.cfg", "images/mine.cue\r\n");
  run_result r = run({"--headless"});
  // The image opens but cannot be read yet: a warning, then the BIOS step.
  EXPECT_NE(r.err.find("Disc Image Warning: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no disc image selected"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tarnwick: no BIOS selected; exiting.\n"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir_ / "disc.cfg"), "images/mine.cue\r\n") << "never rewritten here";
}

TEST_F(Program, MemcardDirIsCreatedNextToTheExecutable) {
  run_result r = run({"--headless", "--memcard-dir", "cards/sub"});
  EXPECT_TRUE(fs::is_directory(dir_ / "cards/sub"));
  EXPECT_NE(r.out.find("tarnwick: CLI writable-state directory = " + (dir_ / "cards/sub").string() + "\n"),
            std::string::npos)
      << r.out;
  write("blocker", "x");
  r = run({"--headless", "--memcard-dir", "blocker/sub"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("tarnwick: cannot create --memcard-dir " + (dir_ / "blocker/sub").string() + ": "),
            std::string::npos)
      << r.err;
}

// The build's own BIOS image and the generated PAL test disc (serial
// SLES-99173).
const char* const k_build_bios = TW_BINARY_DIR "/bios/openbios.bin";
const char* const k_test_disc = TW_BINARY_DIR "/tests/cdrom/discs/test.iso";

const char k_pal_game_toml[] =
    "[game]\n"
    "name = \"Test Game\"\n"
    "id = \"SLES-99173\"\n"
    "exe = \"GAME.EXE\"\n"
    "load_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010000\"\n"
    "text_size = \"0x2800\"\n"
    "stack_base = \"0x801FFF00\"\n"
    "disc = \"disc/absent.iso\"\n"
    "[recompiler]\n"
    "seeds = \"seeds.txt\"\n";

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// With the BIOS active start-up goes on to the guest, which runs until it is
// stopped (SIGTERM ends such a run with exit code 0).
const char k_entry_line[] = "tarnwick runtime: executing from PC=0xBFC00000\n";

TEST_F(Program, UnknownBiosIsAMismatch) {
  write("zeros512k.bin", std::string(524288, '\0'));
  run_result r = run({"--headless", "--bios", "zeros512k.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("BIOS Mismatch: That BIOS (524288 bytes, CRC32 75660AAC) is not an image this build "
                       "was compiled from.\n\nThis build accepts: (this build ships its own BIOS)\n\nThe "
                       "compiled-in code would execute against mismatched data and crash.\n"
                       "tarnwick: no BIOS selected; exiting.\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Program, BiosRequestFindsItsCaseVariant) {
  fs::create_directory(dir_ / "bios");
  fs::copy_file(k_build_bios, dir_ / "bios/scph1001.bin");
  run_result r = run({"--headless", "--bios", "bios/SCPH1001.BIN"}, {}, 1000);
  EXPECT_NE(r.out.find("tarnwick runtime: loading BIOS from bios/scph1001.bin\n"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.err.find("BIOS Mismatch"), std::string::npos) << "accepted as the native backend";
  EXPECT_NE(r.out.find(k_entry_line), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.code, 0);
}

TEST_F(Program, RememberedBiosIsUsed) {
  fs::create_directory(dir_ / "roms");
  fs::copy_file(k_build_bios, dir_ / "roms/mine.bin");
  write("bios.cfg", "roms/mine.bin\r\n");
  cwd_ = root_;
  run_result r = run({"--headless"}, {}, 1000);
  EXPECT_NE(r.out.find("tarnwick runtime: loading BIOS from " + (dir_ / "roms/mine.bin").string() + "\n"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.err.find("PlayStation BIOS needed"), std::string::npos) << "nothing is asked: " << r.err;
  EXPECT_EQ(slurp(dir_ / "bios.cfg"), "roms/mine.bin\r\n") << "never rewritten here";
  // A remembered path that no longer exists falls through to the notice.
  fs::remove(dir_ / "roms/mine.bin");
  r = run({"--headless"});
  EXPECT_NE(r.err.find("PlayStation BIOS needed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tarnwick: no BIOS selected; exiting.\n"), std::string::npos) << r.err;
}

TEST_F(Program, NoBiosAsksAndRefuses) {
  run_result r = run({"--headless"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Tarnwick — PlayStation BIOS needed: Tarnwick requires a PlayStation BIOS.\n\n"
                       "Step 1 of 2 — PlayStation BIOS\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("tarnwick: headless — cannot prompt for 'Tarnwick — Step 1 of 2: select PlayStation "
                       "BIOS ((this build ships its own BIOS))'.\n  Supply it on the command line:  --bios "
                       "<path>   (or set it in game.toml).\ntarnwick: no BIOS selected; exiting.\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Program, RememberedPalDiscAndBundledBios) {
  write("game.toml", k_pal_game_toml);
  fs::create_directory(dir_ / "licenses");
  write("licenses/tarnwick-LICENSE", "x");
  fs::create_directory(dir_ / "bios");
  fs::copy_file(k_build_bios, dir_ / "bios/openbios.bin");
  fs::create_directory(dir_ / "images");
  fs::copy_file(k_test_disc, dir_ / "images/test.iso");
  write("disc.cfg", "images/test.iso\r\n");
  write("zeros512k.bin", std::string(524288, '\0'));
  // Run from another folder: the remembered line is read against the
  // executable's folder.
  cwd_ = root_;
  run_result r = run({"--headless", "--game", (dir_ / "game.toml").string(), "--bios", "zeros512k.bin"});
  // The test disc's SYSTEM.CNF names a boot file it does not hold: the BIOS
  // says so and the run ends by itself with 1, naming the disc (the default
  // bound only stops a run that never ends, however slow the build).
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("tarnwick: cannot boot the disc " + (dir_ / "images/test.iso").string() +
                       ": the boot file named by SYSTEM.CNF is missing\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Disc Image"), std::string::npos) << "the disc verifies: " << r.err;
  EXPECT_NE(r.err.find("tarnwick: --bios zeros512k.bin ignored: this build runs its bundled BIOS "
                       "(bios/openbios.bin)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("BIOS Mismatch"), std::string::npos) << "the ignored image is never tried";
  const std::size_t loaded =
      r.out.find("tarnwick runtime: loading BIOS from " + (dir_ / "bios/openbios.bin").string() + "\n");
  const std::size_t region = r.out.find("tarnwick: disc region PAL (serial SLES-99173)\n"
                                        "tarnwick: guest video standard PAL: pacing 50.00 Hz\n");
  EXPECT_NE(loaded, std::string::npos) << r.out << r.err;
  EXPECT_NE(region, std::string::npos) << r.out << r.err;
  EXPECT_LT(loaded, region) << "the region follows the BIOS, with the device set-up";
  EXPECT_EQ(count_of(r.out, "guest video standard"), 1u) << r.out;
  EXPECT_NE(r.out.find(k_entry_line), std::string::npos) << r.out << r.err;
  EXPECT_EQ(slurp(dir_ / "disc.cfg"), "images/test.iso\r\n") << "never rewritten here";
}

TEST_F(Program, CommandLineDiscIsTheOnlySourceTried) {
  write("game.toml", k_pal_game_toml);
  fs::create_directory(dir_ / "licenses");
  write("licenses/tarnwick-LICENSE", "x");
  fs::copy_file(k_test_disc, dir_ / "test.iso");
  write("disc.cfg", "test.iso\n");
  run_result r = run({"--headless", "--disc", "missing.iso"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Disc Image Not Found: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tarnwick: no disc image selected; exiting.\n"), std::string::npos)
      << "the remembered disc is not tried: " << r.err;
  EXPECT_EQ(r.err.find("cannot prompt"), std::string::npos) << "nor the dialog: " << r.err;
}

TEST_F(Program, BundledBiosMissing) {
  write("game.toml", k_pal_game_toml);
  fs::create_directory(dir_ / "licenses");
  write("licenses/tarnwick-LICENSE", "x");
  fs::copy_file(k_test_disc, dir_ / "test.iso");
  run_result r = run({"--headless", "--disc", "test.iso"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS), but the bundled image "
                       "is missing or does not match.\n\nExpected next to the executable:\nbios/openbios.bin"
                       "\n\nReinstall or rebuild.\ntarnwick: no BIOS selected; exiting.\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Program, HugeBiosIsRefusedBySizeUnread) {
  // A 2 GiB sparse file: reading it whole would take seconds and 2 GiB.
  int fd = ::open((dir_ / "huge.bin").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 2147483648LL), 0);
  ::close(fd);
  run_result r = run({"--headless", "--bios", "huge.bin"});
  // The program's own CPU time, which a busy machine does not stretch as it
  // does the wall clock: reading and summing 2 GiB takes well over a second.
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("BIOS Mismatch: That BIOS (2147483648 bytes, CRC32 00000000) is not an image"),
            std::string::npos)
      << r.err;
  EXPECT_LT(seconds, 1.0) << "CPU seconds of the program";
  EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "peak resident kilobytes of the program";
}


// ---- runs of the guest with the build's own BIOS ----

class GuestRun : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::create_directory(dir_ / "bios");
    fs::copy_file(TW_BINARY_DIR "/bios/openbios.bin", dir_ / "bios" / "openbios.bin");
  }
  bool has(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
  }
  // The disc image copied in as disc_name, with the licence marker, an
  // empty seed list and a game.toml naming exe (loaded at 0x80010000 with
  // text_size bytes of text).
  void write_disc_game(const fs::path& iso, const std::string& disc_name, const std::string& name,
                       const std::string& exe, const std::string& text_size) {
    fs::copy_file(iso, dir_ / disc_name);
    fs::create_directory(dir_ / "licenses");
    write("licenses/tarnwick-LICENSE", "x");
    write("seeds.txt", "");
    write("game.toml",
          "[game]\nname = \"" + name + "\"\nid = \"TEST-00001\"\nexe = \"" + exe + "\"\n"
          "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\ntext_size = \"" + text_size + "\"\n"
          "stack_base = \"0x801FFF00\"\n[recompiler]\nseeds = \"seeds.txt\"\n");
  }
  // The disc program's own report (its mailbox read back: "RETU" and 7 * 6)
  // is on the tty, and the run ended through the BIOS's return path: the
  // exit trace's return address is the BIOS's rom_program_return, where a
  // program that returns lands.
  void expect_disc_program_ran_and_returned(const run_result& r) {
    char report[64];
    std::snprintf(report, sizeof report, "tty: disc program: mailbox %08X %08X\n", 0x52455455u, 7u * 6u);
    EXPECT_TRUE(has(r.err, report)) << r.err;
    u32_text_map names = bios_manifest_functions();
    ASSERT_NE(names.count("rom_program_return"), 0u) << "the manifest names rom_program_return";
    char ra[32];
    std::snprintf(ra, sizeof ra, "\"final_ra\": \"0x%08X\"", names["rom_program_return"]);
    const std::string trace = slurp(dir_ / "psx_cps_exit_trace.json");
    EXPECT_TRUE(has(trace, ra)) << ra << "\n" << trace.substr(0, 200);
  }
  // Function start addresses of the build's BIOS by name, from its manifest
  // ("function START END area NAME" lines).
  using u32_text_map = std::map<std::string, unsigned>;
  static u32_text_map bios_manifest_functions() {
    u32_text_map names;
    std::ifstream in(TW_BINARY_DIR "/bios/openbios.manifest");
    for (std::string l; std::getline(in, l);) {
      std::istringstream ls(l);
      std::string kind, start, end, area, name;
      if (ls >> kind >> start >> end >> area >> name && kind == "function")
        names[name] = static_cast<unsigned>(std::stoul(start, nullptr, 16));
    }
    return names;
  }
  // The arguments with the build's BIOS named on the command line.
  static std::vector<std::string> with_bios(std::vector<std::string> args) {
    args.insert(args.end(), {"--bios", "bios/openbios.bin"});
    return args;
  }
};

// Without a disc the BIOS has nothing to boot and waits: the run never
// returns, and SIGTERM ends it with exit code 0 and the exit trace written.
TEST_F(GuestRun, HeadlessBiosRunEndsOnSigtermWithTheExitTrace) {
  run_result r = run(with_bios({"--headless"}), {}, 1500);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The configured renderer (OpenGL by default) gives way to software
  // in a headless run, and the line says so.
  EXPECT_TRUE(has(r.out, "tarnwick: renderer backend requested: software (headless)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "VELDCRAFT_PRECISION geometry=0 perspective=0 cpu_tracking=0 culling=0\n"));
  EXPECT_TRUE(has(r.out, "tarnwick: headless frontend enabled\n")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=OPENBIOS\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: executing from PC=0xBFC00000\n")) << r.out;
  EXPECT_FALSE(has(r.out, "VELDCRAFT_DISPLAY")) << "headless runs have no display line";
  const std::string trace = slurp(dir_ / "psx_cps_exit_trace.json");
  EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x", 0), 0u) << trace;
  EXPECT_TRUE(has(trace, "  \"stack\": [\n")) << trace;
  EXPECT_TRUE(has(trace, "\n  ]\n}\n")) << trace;
}

TEST_F(GuestRun, VideoSwitchesThatAreNotUnderstood) {
  run_result r = run(with_bios({"--headless"}),
                     {"PSX_SUPERSAMPLE=x2", "PSX_AA_MODE=smaa", "PSX_INTERNAL_RESOLUTION=9k",
                      "PSX_FRAME_GEN_METHOD=warp"},
                     800);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(has(r.out, "tarnwick: PSX_SUPERSAMPLE=x2 not understood (1.0..4.0)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick: PSX_AA_MODE=smaa not understood (off, fxaa, fxaa_hq)\n"));
  EXPECT_TRUE(has(r.out, "tarnwick: PSX_INTERNAL_RESOLUTION=9k not understood (native, 720p, "
                         "1080p, 1440p, 4k, 5k, 8k, display, or lines)\n"));
  EXPECT_TRUE(has(r.err, "tarnwick: PSX_FRAME_GEN_METHOD=warp ignored (redraw|reprojection)\n"));
}

// A --renderer value that names no renderer is named in one line with the
// renderer the run uses instead.
TEST_F(GuestRun, ARendererValueThatIsNotUnderstoodIsNamed) {
  struct row {
    std::vector<std::string> args;
    const char* line;
  } table[] = {
      {{"--headless", "--renderer", "bogus"},
       "tarnwick: --renderer bogus not understood (software, opengl, vulkan); the run uses software\n"},
      {{"--hidden-window", "--renderer", "opengl", "--renderer", "Software"},
       "tarnwick: --renderer Software not understood (software, opengl, vulkan); the run uses opengl\n"},
  };
  for (const row& t : table) {
    run_result r = run(with_bios(t.args), {}, 800);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, t.line)) << r.err;
  }
  run_result r = run(with_bios({"--headless", "--renderer", "software"}), {}, 800);
  EXPECT_FALSE(has(r.err, "--renderer")) << r.err;
}

TEST_F(GuestRun, NetplayWithoutAVerifiedDiscRefuses) {
  run_result r = run(with_bios({"--headless", "--renderer", "software", "--netplay"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "tarnwick: renderer backend requested: software (netplay sim)\n")) << r.out;
  EXPECT_TRUE(has(r.err, "tarnwick: netplay refused — no verified disc TOC fingerprint (mount the "
                         "supported .cue dump)\n"))
      << r.err;
  EXPECT_FALSE(has(r.out, "executing from PC")) << "the guest is never entered";
}

// With the demo's verified cue image the start-up checks pass and the null
// session layer's failure ends the run with 1; a malformed or over-long
// address stops it before the session start.
TEST_F(GuestRun, NetplayWithTheDemoDiscReportsTheMissingLibrary) {
  const std::string cue = TW_BINARY_DIR "/guest/demo/disc/demo.cue";
  ASSERT_TRUE(fs::exists(cue)) << cue;
  run_result r = run(with_bios({"--headless", "--renderer", "software", "--disc", cue}),
                     {"PSX_NETPLAY=1"}, 20000);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "tarnwick: netplay start failed (-1) — This build has no netplay: it was "
                         "built without the netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n"))
      << r.err;
  r = run(with_bios({"--headless", "--renderer", "software", "--disc", cue, "--net-peer",
                     "10.0.0.2:70000"}),
          {}, 20000);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.err, "tarnwick: netplay refused — peer '10.0.0.2:70000' is not host:port with "
                         "a port of 1-65535\n"))
      << r.err;
  EXPECT_FALSE(has(r.err, "netplay start failed")) << "refused before the session start";
  r = run(with_bios({"--headless", "--renderer", "software", "--disc", cue, "--net-bind",
                     std::string(64, '1')}),
          {}, 20000);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.err, "tarnwick: --net-bind is 64 characters long; an address holds at most 63 "
                         "— refused\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "tarnwick: netplay refused — an address longer than 63 characters was "
                         "given\n"));
}

// The disc's SYSTEM.CNF names a kit program that writes a mailbox and
// returns; the BIOS then ends the guest run, and so the run ends normally.
// Two runs of the program on one card folder at the same time: the second
// names the lock the first holds and leaves the cards out, so the first
// run's card is what stays in the file.
TEST_F(GuestRun, SecondRunOnTheSameCardFolderNamesTheLock) {
  fs::create_directory(dir_ / "cards");
  std::string card(131072, '\0');
  card[0] = 'M';
  card[1] = 'C';
  for (std::size_t i = 8192; i < card.size(); ++i) card[i] = static_cast<char>(i * 7);
  write("cards/card1.mcd", card);
  const std::vector<std::string> args = with_bios({"--headless", "--memcard-dir", "cards"});
  // The first run: the BIOS waits without a disc until it is stopped.
  std::vector<std::string> argv_text = {(dir_ / "tarnwick").string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("PSX_", 0) == 0 || v.rfind("PS1_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
        v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("APPIMAGE=", 0) == 0)
      continue;
    env_text.push_back(v);
  }
  std::vector<char*> argv, envp;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const fs::path first_err = root_ / "first_err.txt";
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    if (!freopen((root_ / "first_out.txt").c_str(), "w", stdout) || !freopen(first_err.c_str(), "w", stderr))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The first run has the cards once its lock files are there, however long
  // a busy machine takes to get it there (one that ends first is not waited
  // for).
  const auto first_ended = [first] {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
  };
  while (!fs::exists(dir_ / "cards" / "card2.mcd.lock") && !first_ended()) usleep(10 * 1000);
  ASSERT_TRUE(fs::exists(dir_ / "cards" / "card1.mcd.lock")) << slurp(first_err);
  // The second run is ended once it has said why it goes without both cards.
  const auto refusal = [&](int n) {
    const std::string path = (dir_ / "cards" / ("card" + std::to_string(n) + ".mcd")).string();
    return "memory card " + std::to_string(n) + ": " + path + " is in use by another run (" + path +
           ".lock is held by process " + std::to_string(first) +
           "); the card is not inserted for this run, so that run's saves are kept\n";
  };
  run_result second = run(args, {}, 120000, [&] {
    const std::string err = slurp(root_ / "err.txt");
    return has(err, refusal(1)) && has(err, refusal(2));
  });
  kill(first, SIGTERM);
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(first_err);
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_FALSE(second.stopped) << second.err;
  for (int n = 1; n <= 2; ++n) EXPECT_TRUE(has(second.err, refusal(n))) << second.err;
  EXPECT_FALSE(has(slurp(first_err), "in use by another run")) << slurp(first_err);
  EXPECT_EQ(slurp(dir_ / "cards" / "card1.mcd"), card);
  EXPECT_FALSE(fs::exists(dir_ / "cards" / "card1.mcd.lock")) << "the first run let go as it ended";
}

// 200,000 random bytes are no disc: the warning says the console cannot boot
// them, the BIOS refuses them and the run ends with 1. Nothing promises a
// run that does not come.
TEST_F(GuestRun, RandomBytesAreRefusedWithoutPromisingARun) {
  std::string noise(200000, '\0');
  std::uint32_t x = 20261229;
  for (char& c : noise) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  write("random.bin", noise);
  run_result r = run(with_bios({"--headless", "--disc", "random.bin"}), {}, 20000);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "Disc Image Warning: No ISO9660 CD001 header was found at the standard PS1 disc "
                         "locations.\n\nWithout it the console cannot boot the image: it is not a PlayStation "
                         "disc image, or it is damaged.\n"))
      << r.err;
  EXPECT_FALSE(has(r.err, "try to run it anyway")) << r.err;
  EXPECT_TRUE(has(r.err, "tarnwick: cannot boot the disc " + (dir_ / "random.bin").string() +
                             ": it holds no ISO9660 volume (not a PlayStation disc image)\n"))
      << r.err;
}

TEST_F(GuestRun, DiscProgramBootsAndItsReturnEndsTheRun) {
  const fs::path iso = TW_BINARY_DIR "/tests/app/app_disc.iso";
  ASSERT_TRUE(fs::exists(iso)) << iso;
  fs::copy_file(iso, dir_ / "test.iso");
  // The kit program has no translation: the dispatcher runs it in the
  // interpreter instead of stopping at its first unknown address. A run
  // that does not end within 20 s is stopped and fails below.
  run_result r = run(with_bios({"--headless", "--disc", "test.iso"}), {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"}, 20000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: executing from PC=0xBFC00000\n")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=OPENBIOS\n"));
  EXPECT_TRUE(has(r.out, "tarnwick runtime: execution completed, PC=0x00000000\n")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: [slice diag] slice_fired=")) << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "psx_cps_exit_trace.json"));
  expect_disc_program_ran_and_returned(r);
}

// The same disc under a game configuration: the guard registers the disc's
// boot executable, which is not the executable this build's game code was
// translated from, so none of that code may run over it. The disc's own
// program runs (interpreted) and returns to the BIOS.
TEST_F(GuestRun, ForeignDiscProgramUnderAGameConfigRunsItsOwnCode) {
  const fs::path iso = TW_BINARY_DIR "/tests/app/app_disc.iso";
  ASSERT_TRUE(fs::exists(iso)) << iso;
  write_disc_game(iso, "test.iso", "Test Game", "GAME.EXE", "0x2800");
  run_result r = run({"--headless", "--disc", "test.iso"}, {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"}, 20000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const size_t armed = r.out.find("tarnwick: text image guard armed (0x80010000..0x");
  ASSERT_NE(armed, std::string::npos) << r.out;
  const std::string line = "tarnwick: game code was translated from another executable; running it interpreted\n";
  const size_t said = r.out.find(line);
  ASSERT_NE(said, std::string::npos) << r.out;
  EXPECT_GT(said, armed) << "the line follows the guard's line";
  EXPECT_EQ(r.out.find(line, said + 1), std::string::npos) << "said once";
  EXPECT_TRUE(has(r.out, "tarnwick runtime: execution completed, PC=0x00000000\n")) << r.out;
  expect_disc_program_ran_and_returned(r);
}

// The far program's line on the tty: far_mix's address (above 0x80030000)
// and what its direct call and its CPU-stored copy at 0x80070000 gave.
std::string far_program_line(unsigned far_mix) {
  const auto mix = [](unsigned a, unsigned b) { return ((a << 5) ^ b) + 0x1F3u; };
  char line[96];
  std::snprintf(line, sizeof line, "tty: far program: %08X %08X %08X\n", far_mix, mix(0x1234u, 0x5678u),
                mix(0x0BADu, 0xF00Du));
  return line;
}

// far_mix's address from the tty line, 0 when there is none.
unsigned far_mix_address(const std::string& err) {
  const size_t at = err.find("tty: far program: ");
  return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(err.substr(at + 18, 8), nullptr, 16));
}

// The far program ran to its end and returned to the BIOS: its line holds
// the expected values, far_mix lies above 0x80030000, no dispatch failed.
void expect_far_program_ran(const run_result& r) {
  const auto has = [](const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  };
  EXPECT_FALSE(has(r.err, "unknown dispatch")) << r.err;
  const unsigned far_mix = far_mix_address(r.err);
  EXPECT_GE(far_mix, 0x80030000u) << r.err;
  EXPECT_TRUE(has(r.err, far_program_line(far_mix))) << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: execution completed, PC=0x00000000\n")) << r.out;
}

// A disc program with code far above the built-in game's translated range,
// part of it copied into clean RAM with CPU stores, booted as a user would
// (no game configuration, no switches): it runs to its end, interpreted
// wherever its code lies, and returns to the BIOS.
TEST_F(GuestRun, FarDiscProgramRunsWithoutAGameConfiguration) {
  const fs::path iso = TW_BINARY_DIR "/tests/app/app_far_disc.iso";
  ASSERT_TRUE(fs::exists(iso)) << iso;
  fs::copy_file(iso, dir_ / "far.iso");
  run_result r = run(with_bios({"--headless", "--disc", "far.iso"}), {}, 20000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  expect_far_program_ran(r);
}

// The same disc under the demo's own game configuration (its executable
// beside the program, so the guard arms from the demo's text): the disc's
// other executable still runs to its end.
TEST_F(GuestRun, FarDiscProgramRunsUnderTheDemosGameConfiguration) {
  const fs::path iso = TW_BINARY_DIR "/tests/app/app_far_disc.iso";
  const fs::path demo = TW_BINARY_DIR "/guest/demo";
  if (!fs::exists(demo / "demo.exe")) GTEST_SKIP() << "no demo in this build";
  fs::copy_file(iso, dir_ / "far.iso");
  for (const char* f : {"game.toml", "demo.exe", "demo.seeds"}) fs::copy_file(demo / f, dir_ / f);
  fs::create_directory(dir_ / "licenses");
  write("licenses/tarnwick-LICENSE", "x");
  run_result r = run({"--headless", "--disc", "far.iso"}, {}, 20000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick: text image guard armed (0x80010000..0x")) << r.out;
  expect_far_program_ran(r);
}

// A program that jumps into the BIOS ROM where the bundled BIOS has no code
// (it expects another BIOS there): the run ends with exit 1 and a message
// naming the address, not as an unknown dispatch target.
TEST_F(GuestRun, JumpIntoTheBiosRomOutsideItsEntriesEndsTheRunNamingTheAddress) {
  const fs::path iso = TW_BINARY_DIR "/tests/app/app_romjump_disc.iso";
  ASSERT_TRUE(fs::exists(iso)) << iso;
  fs::copy_file(iso, dir_ / "romjump.iso");
  run_result r = run(with_bios({"--headless", "--disc", "romjump.iso"}), {}, 20000);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "FATAL: the program jumped into the BIOS ROM at 0xBFC7F000 (ra=0x")) << r.err;
  EXPECT_TRUE(has(r.err, "the program expects another BIOS's code there\n")) << r.err;
  EXPECT_FALSE(has(r.err, "unknown dispatch")) << r.err;
}

// The demo disc under a game configuration naming its executable: the guard
// takes the disc's DEMO.EXE, which is what this build's game code was
// translated from, so no refusal is said and the demo passes its checks.
TEST_F(GuestRun, DemoDiscUnderItsGameConfigKeepsItsTranslatedCode) {
  const fs::path iso = TW_BINARY_DIR "/guest/demo/disc/demo.iso";
  if (!fs::exists(iso)) GTEST_SKIP() << "no demo disc in this build";
  write_disc_game(iso, "demo.iso", "Demo", "DEMO.EXE", "0x3800");
  run_result r = run({"--headless", "--disc", "demo.iso", "--memcard-dir", "cards"}, {}, 60000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, ", disc DEMO.EXE)\n")) << r.out;
  EXPECT_FALSE(has(r.out, "game code was translated from another executable")) << r.out;
  EXPECT_TRUE(has(r.err, "tty: demo: 10/10 checks passed")) << r.err;
}

// A private X server for the windowed runs; its display number comes back
// through -displayfd. Not started (and the tests skipped) without Xvfb.
class WindowedRun : public GuestRun {
 protected:
  void SetUp() override {
    GuestRun::SetUp();
    int fds[2];
    if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(fds) != 0) return;
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
            "1280x1024x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the number and its newline apart, and ends when the second
    // write finds the pipe closed: read up to the newline.
    std::string number;
    char c = 0;
    for (;;) {
      const ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (c == '\n' && !number.empty()) display_ = ":" + number;
  }
  void TearDown() override {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    GuestRun::TearDown();
  }
  pid_t xvfb_ = -1;
  std::string display_;
};

TEST_F(WindowedRun, SoftwareWindowPrintsBothLinesAndRunsUntilSigterm) {
  if (display_.empty()) GTEST_SKIP() << "Xvfb is not installed (tools/setup-deps.sh installs it)";
  run_result r = run(with_bios({"--renderer", "software"}), {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, 2000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "VELDCRAFT_DISPLAY renderer=0 requested_scale=1\n")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "VELDCRAFT_RENDERER geometry=0 perspective=0 cpu_tracking=0 color=0 lod=0 "
                         "aniso=1 hd_active=0 replacements=0 dump=0 replacement_count=0\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: executing from PC=0xBFC00000\n")) << r.out;
  EXPECT_FALSE(has(r.out, "headless frontend enabled"));
  EXPECT_FALSE(has(r.err, "no window can be shown")) << r.err;
}

// Without a display SDL draws the window off screen: the run goes on and
// says so in one line; a run that asked for no shown window hears nothing.
TEST_F(GuestRun, AWindowedRunWithoutADisplaySaysItShowsNoWindow) {
  const std::string line =
      "tarnwick: no window can be shown (DISPLAY is not set): the run goes on unseen; --headless runs without a "
      "window\n";
  struct row {
    std::vector<std::string> args;
    bool said;
  } table[] = {
      {{"--renderer", "software"}, true},
      {{"--renderer", "opengl"}, true},
      {{"--headless"}, false},
      {{"--hidden-window", "--renderer", "software"}, false},
  };
  // The disc's program returns, which ends the run (one that does not end
  // within 60 s is stopped and fails).
  const fs::path iso = TW_BINARY_DIR "/tests/app/app_disc.iso";
  ASSERT_TRUE(fs::exists(iso)) << iso;
  fs::copy_file(iso, dir_ / "test.iso");
  for (row& t : table) {
    SCOPED_TRACE(t.args[0]);
    t.args.insert(t.args.end(), {"--disc", "test.iso"});
    run_result r = run(with_bios(t.args), {"SDL_AUDIODRIVER=dummy", "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"}, 60000);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, line), t.said ? 1u : 0u) << r.err;
    EXPECT_TRUE(has(r.out, "tarnwick runtime: execution completed, PC=0x00000000\n")) << r.out;
    expect_disc_program_ran_and_returned(r);
  }
}

TEST_F(WindowedRun, OpenGlWindowCreatesTheRendererThroughGlx) {
  if (display_.empty()) GTEST_SKIP() << "Xvfb is not installed (tools/setup-deps.sh installs it)";
  run_result r = run(with_bios({"--renderer", "opengl"}),
                     {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, 3000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick: OpenGL context created (")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick: GL GPU pipeline ready (internal scale 1x")) << r.out;
  EXPECT_TRUE(has(r.out, "VELDCRAFT_DISPLAY renderer=opengl requested_scale=1 effective_scale=1 "))
      << r.out;
  EXPECT_FALSE(has(r.out, "falling back to software")) << r.out;
}

TEST_F(WindowedRun, HiddenOpenGlValidationCreatesTheRendererAndRuns) {
  if (display_.empty()) GTEST_SKIP() << "Xvfb is not installed (tools/setup-deps.sh installs it)";
  run_result r =
      run(with_bios({"--headless-opengl"}), {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, 3000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick: renderer backend requested: opengl (hidden context)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick: renderer = opengl (opengl)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick: OpenGL context created (")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick: GL GPU pipeline ready (internal scale 1x")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick: hidden OpenGL headless enabled (backend=opengl hidden=1 "
                         "audio=0 controllers=0)\n"))
      << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: executing from PC=0xBFC00000\n")) << r.out;
  EXPECT_FALSE(has(r.err, "refusing fallback")) << r.err;
}

TEST_F(WindowedRun, HiddenOpenGlValidationRefusesWithoutAVideoDevice) {
  // No display and no video driver: SDL cannot start, and the validation
  // refuses rather than falling back to software.
  run_result r = run(with_bios({"--headless-opengl"}),
                     {"SDL_VIDEODRIVER=nonexistent", "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "tarnwick: hidden OpenGL SDL init failed: ")) << r.err;
}

}  // namespace

namespace {

// The program run with the game configuration fixture and the license
// marker that makes its folder the project root.
class ProgramConfig : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::create_directory(dir_ / "licenses");
    write("licenses/tarnwick-LICENSE", "x");
  }
};

// Position of `needle` in `text` at or after `from`, npos when absent.
size_t find_after(const std::string& text, const std::string& needle, size_t from) {
  return from == std::string::npos ? std::string::npos : text.find(needle, from);
}

TEST_F(ProgramConfig, GameApplyLinesInOrderThenNoDisc) {
  write("game.toml", std::string(k_game_toml) +
                         "[runtime]\nturbo_loads = true\nturbo_audio_sink = true\nidle_skip = true\n");
  run_result r = run({"--headless"});
  size_t at = find_after(r.out, "tarnwick: game.toml [runtime] turbo_loads is DEPRECATED and ignored;", 0);
  at = find_after(r.out, "tarnwick: turbo_audio_sink enabled (opt-in)\n", at);
  at = find_after(r.out, "tarnwick: idle_skip enabled\n", at);
  at = find_after(r.out, "tarnwick: overlay_region_floor = 0x12800 (game text end), text_image_lo = 0x10000\n", at);
  at = find_after(r.out, "tarnwick: loaded game config " + (dir_ / "game.toml").string() + " (Test Game, TEST-00001)\n",
                  at);
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_NE(r.err.find("tarnwick: no disc image selected; exiting.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.code, 1);
}

TEST_F(ProgramConfig, BrokenSettingsAreMovedAside) {
  write("game.toml", k_game_toml);
  write("settings.toml.bad", "older broken copy");
  write("settings.toml", "[video\nrenderer = \"vulkan\"\n");
  run_result r = run({"--headless"});
  EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
  // The older copy stays; the new one takes the next free name.
  EXPECT_EQ(slurp(dir_ / "settings.toml.bad"), "older broken copy");
  EXPECT_EQ(slurp(dir_ / "settings.toml.bad.1"), "[video\nrenderer = \"vulkan\"\n");
  EXPECT_NE(r.err.find("Settings file ignored: settings.toml has a TOML syntax error (line 1: "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("), so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n"
                       "The broken file was preserved as:\n" +
                       (dir_ / "settings.toml.bad.1").string() +
                       "\n\nFix the syntax error and rename the file back to settings.toml. Until then every setting "
                       "takes its default: the program never writes settings.toml itself.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("a fresh settings.toml"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("settings requested Vulkan"), std::string::npos) << "no value of the file is used";
  EXPECT_NE(r.err.find("tarnwick: no disc image selected; exiting.\n"), std::string::npos) << r.err;

  // A third broken file is kept too, and the run still writes no settings.toml.
  write("settings.toml", "renderer = \n");
  r = run({"--headless"});
  EXPECT_EQ(slurp(dir_ / "settings.toml.bad.1"), "[video\nrenderer = \"vulkan\"\n");
  EXPECT_EQ(slurp(dir_ / "settings.toml.bad.2"), "renderer = \n");
  EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
}

// Keys and sections settings.toml does not know are named, one line each,
// with their line; the keys it knows still take effect.
TEST_F(ProgramConfig, UnknownSettingsKeysAreNamed) {
  write("game.toml", k_game_toml);
  write("settings.toml", "[video]\nrenderer = \"vulkan\"\nrendrer = \"software\"\n\n[sound]\nvolume = 3\n"
                         "[controller]\np1_mode = \"digital\"\np6_mode = \"digital\"\n");
  run_result r = run({"--headless"});
  const std::string at = "tarnwick: " + (dir_ / "settings.toml").string() + " line ";
  EXPECT_NE(r.err.find(at + "3: unknown key [video] rendrer; ignored\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(at + "5: unknown section [sound]; ignored\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(at + "9: unknown key [controller] p6_mode; ignored\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("p1_mode; ignored"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("settings requested Vulkan"), std::string::npos) << r.out;
}

// A settings.toml value of a type its key does not take is named at
// start-up, one line each with its line, and the key keeps its default.
TEST_F(ProgramConfig, WrongTypedSettingsAreNamed) {
  write("game.toml", k_game_toml);
  write("settings.toml", "[video]\nscanlines = \"yes\"\nscanline_strength = \"dark\"\nrenderer = \"vulkan\"\n"
                         "[localization]\nlanguage = 5\n");
  run_result r = run({"--headless"});
  const std::string at = "tarnwick: " + (dir_ / "settings.toml").string() + " line ";
  for (const std::string& line :
       {at + "2: [video] scanlines is a string, where a boolean (true or false) is expected; the default is used\n",
        at + "3: [video] scanline_strength is a string, where a number is expected; the default is used\n",
        at + "6: [localization] language is an integer, where a string is expected; the default is used\n"}) {
    const size_t found = r.err.find(line);
    EXPECT_NE(found, std::string::npos) << line << r.err;
    EXPECT_EQ(r.err.find(line, found + 1), std::string::npos) << "said once: " << line;
  }
  EXPECT_NE(r.out.find("settings requested Vulkan"), std::string::npos) << r.out;
}

TEST_F(ProgramConfig, TimingAndAspectClamps) {
  write("game.toml", k_game_toml);
  write("settings.toml", "[video]\naspect_ratio = \"16:9\"\n");
  run_result r = run({"--headless"}, {"PSX_GUEST_CYCLE_SCALE=100"});
  EXPECT_NE(r.err.find("[timing] guest_cycle_scale 64 (instructions charge 1/64 of their guest cycles; "
                       "VBlank/timers/CD/SPU/DMA unchanged)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("tarnwick: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ProgramConfig, GameOptionsNeedASafeGameId) {
  std::string toml = k_game_toml;
  write("game_options.toml", "[[option]]\nname = \"volume\"\naddr = \"0x80010000\"\nsize = 1\n");
  write("game.toml", toml);
  fs::create_directory(dir_ / "state");
  run_result r = run({"--headless", "--memcard-dir", "state"});
  EXPECT_NE(r.out.find("tarnwick: game options persistence armed (1 field(s)) -> " +
                       (dir_ / "state" / "TEST-00001.options").string() + "\n"),
            std::string::npos)
      << r.out;
  toml.replace(toml.find("TEST-00001"), 10, "../x");
  write("game.toml", toml);
  r = run({"--headless", "--memcard-dir", "state"});
  EXPECT_NE(r.err.find("tarnwick: game options not armed: game ID '../x'"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("persistence armed"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "x.options"));
  EXPECT_FALSE(fs::exists(dir_ / "state" / "x.options"));
}

}  // namespace

namespace {

// A game run: game.toml names the disc whose SYSTEM.CNF boot program the BIOS
// loads at 0x80010000; the run ends with PC 0.
class GameRun : public GuestRun {
 protected:
  void SetUp() override {
    GuestRun::SetUp();
    fs::create_directory(dir_ / "licenses");
    write("licenses/tarnwick-LICENSE", "x");
    const fs::path iso = TW_BINARY_DIR "/tests/app/app_disc.iso";
    if (fs::exists(iso)) fs::copy_file(iso, dir_ / "test.iso");
  }
  run_result run_game() {
    return run(with_bios({"--headless", "--disc", "test.iso"}), {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"}, 20000);
  }
};

const char k_run_toml[] =
    "[game]\n"
    "name = \"Run Game\"\n"
    "id = \"RUNG-00003\"\n"
    "exe = \"GAME.EXE\"\n"
    "load_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010000\"\n"
    "text_size = \"0x2800\"\n"
    "stack_base = \"0x801FFF00\"\n"
    "disc = \"test.iso\"\n"
    "[recompiler]\n"
    "seeds = \"seeds.txt\"\n"
    "[runtime]\n"
    "bios_hle = false\n"
    "hle_scheduler = false\n"
    "disc_speed = \"2x\"\n"
    "instant_max_per_frame = 48\n"
    "[[runtime.warm_cd_routes]]\n"
    "arm_lba = 1500\n"
    "lbas = [1600, 1601, 1602]\n"
    "instant_max_per_frame = 12\n";

const std::string k_options_head =
    "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n";

// The drive takes the game's warm routes and disc speed, and at exit the
// persistent options hold what the guest left in RAM.
TEST_F(GameRun, DriveConfigAndOptionsWrittenAtExit) {
  if (!fs::exists(dir_ / "test.iso")) GTEST_SKIP() << "the start-up test disc needs genisoimage";
  write("game.toml", k_run_toml);
  // The first instruction of the loaded program (its start-up's
  // "addiu $sp, $sp, -24"), as two little-endian halfwords; a word the run
  // leaves at 0.
  write("game_options.toml",
        "[[option]]\nname = \"entry_lo\"\naddr = \"0x80010000\"\nsize = 2\n"
        "[[option]]\nname = \"entry_hi\"\naddr = \"0x80010002\"\nsize = 2\n"
        "[[option]]\nname = \"spare\"\naddr = \"0x80100010\"\nsize = 2\n");
  const uint32_t addiu_sp = (0x09u << 26) | (29u << 21) | (29u << 16) | (static_cast<uint32_t>(-24) & 0xFFFFu);
  run_result r = run_game();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: execution completed, PC=0x00000000\n")) << r.out;
  size_t at = find_after(r.out, "tarnwick: warm CD route armed at LBA 1500 (3 entries, 12 sectors/frame)\n", 0);
  at = find_after(r.out, "tarnwick: disc speed divisor=2 (applied post-BIOS, instant budget 48/frame)\n", at);
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(slurp(dir_ / "RUNG-00003.options"), k_options_head + "entry_lo=" + std::to_string(addiu_sp & 0xFFFFu) +
                                                     "\nentry_hi=" + std::to_string(addiu_sp >> 16) + "\nspare=0\n");
}

// Every option 0 at exit: without a value loaded at start-up nothing is
// written; with one loaded the file is written with the zeros.
TEST_F(GameRun, AllZeroOptionsWriteOnlyAfterALoad) {
  if (!fs::exists(dir_ / "test.iso")) GTEST_SKIP() << "the start-up test disc needs genisoimage";
  write("game.toml", k_run_toml);
  write("game_options.toml", "[[option]]\nname = \"spare\"\naddr = \"0x80100010\"\nsize = 1\n");
  run_result r = run_game();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick: game options persistence armed (1 field(s))")) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "RUNG-00003.options"));
  write("RUNG-00003.options", k_options_head + "spare=5\n");
  r = run_game();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(slurp(dir_ / "RUNG-00003.options"), k_options_head + "spare=0\n");
}

}  // namespace
