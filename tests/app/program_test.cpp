// Runs the built program from a folder of its own: the binary is copied into
// a fresh temporary folder (its executable folder) which is also the working
// folder, so nothing of the repository is picked up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct run_result {
  std::string out;  // standard output
  std::string err;  // standard error
  int code = -1;    // exit code, -1 when it did not exit normally
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw_prog_XXXXXX";
    root_ = mkdtemp(tmpl);
    dir_ = root_ / "app";
    fs::create_directory(dir_);
    fs::copy_file(TW_BINARY_DIR "/tarnwick", dir_ / "tarnwick");
    fs::permissions(dir_ / "tarnwick", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs the copied program with `args`; the environment is this one without
  // the program's own switches and without a display, plus `env`.
  // With `term_after_ms` > 0 the program is sent SIGTERM when it is still
  // running after that time.
  run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 int term_after_ms = 0) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("PSX_", 0) == 0 || v.rfind("PS1_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
          v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("APPIMAGE=", 0) == 0)
        continue;
      env_text.push_back(v);
    }
    for (const std::string& v : env) env_text.push_back(v);
    std::vector<std::string> argv_text = {(dir_ / "tarnwick").string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    bool done = false;
    for (int waited = 0; term_after_ms > 0 && waited < term_after_ms; waited += 10) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        done = true;
        break;
      }
      usleep(10 * 1000);
    }
    if (!done) {
      if (term_after_ms > 0) kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    run_result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) v.push_back(l);
    return v;
  }

  fs::path root_, dir_;
};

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
  ASSERT_EQ(l.size(), 5u) << r.out;
  EXPECT_EQ(l[3], "mod plugin audit: 0 manifest(s), 0 declared id(s), 0 registered id(s)");
  EXPECT_EQ(l[4], "mod plugin audit: FAIL");
  auto e = lines(r.err);
  ASSERT_EQ(e.size(), 2u) << r.err;
  EXPECT_EQ(e[0], "tarnwick: main() entered");
  EXPECT_TRUE(std::regex_match(e[1], k_exec_line)) << e[1];
}

TEST_F(Program, AuditStopsAtDoubleDash) {
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  // 'c' does not exist: auditing it would be a manifest error.
  run_result r = run({"--audit-mod-plugins", "a", "b", "--z", "c"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("mod plugin audit: 0 manifest(s), 0 declared id(s), 0 registered id(s)\n"
                       "mod plugin audit: PASS\n"),
            std::string::npos)
      << r.out;
  r = run({"--audit-mod-plugins", "a", "c"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  manifest error: c: not a directory\n"), std::string::npos) << r.out;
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
  // This build registers no BIOS backend: start-up refuses with exit code 1.
  EXPECT_NE(r.err.find("tarnwick: no BIOS selected; exiting.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.code, 1);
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
    bool headless;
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
    std::string prompt = c.headless ? "tarnwick: headless — cannot prompt for " + title + ".\n"
                                    : "tarnwick: no file dialog in this build — cannot prompt for " + title + ".\n";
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
};

// Without a disc the BIOS has nothing to boot and waits: the run never
// returns, and SIGTERM ends it with exit code 0 and the exit trace written.
TEST_F(GuestRun, HeadlessBiosRunEndsOnSigtermWithTheExitTrace) {
  run_result r = run({"--headless"}, {}, 1500);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick: renderer backend requested: software\n")) << r.out;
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
  run_result r = run({"--headless"},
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

TEST_F(GuestRun, NetplayWithoutAVerifiedDiscRefuses) {
  run_result r = run({"--headless", "--renderer", "software", "--netplay"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "tarnwick: renderer backend requested: software (netplay sim)\n")) << r.out;
  EXPECT_TRUE(has(r.err, "tarnwick: netplay refused — no verified disc TOC fingerprint (mount the "
                         "supported .cue dump)\n"))
      << r.err;
  EXPECT_FALSE(has(r.out, "executing from PC")) << "the guest is never entered";
}

TEST_F(GuestRun, WithoutTheBiosStartUpRefuses) {
  fs::remove(dir_ / "bios" / "openbios.bin");
  std::ofstream(dir_ / "bios" / "openbios.bin", std::ios::binary) << std::string(524288, '\0');
  run_result r = run({"--headless"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.err, "not the BIOS image this build was compiled from")) << r.err;
  EXPECT_TRUE(has(r.err, "tarnwick: no BIOS selected; exiting.\n"));
}

// The disc's SYSTEM.CNF names a kit program that writes a mailbox and
// returns; the BIOS then ends the guest run, and so the run ends normally.
TEST_F(GuestRun, DiscProgramBootsAndItsReturnEndsTheRun) {
#if !__has_include("cdrom/cdrom.h")
  GTEST_SKIP() << "the CD-ROM drive is not part of this build yet; the BIOS cannot read the disc";
#endif
  const fs::path iso = TW_BINARY_DIR "/tests/app/app_disc.iso";
  ASSERT_TRUE(fs::exists(iso)) << iso;
  fs::copy_file(iso, dir_ / "test.iso");
  // The kit program has no translation: the dispatcher runs it in the
  // interpreter instead of stopping at its first unknown address. A run
  // that does not end within 20 s is stopped and fails below.
  run_result r = run({"--headless", "--disc", "test.iso"}, {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"}, 20000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: executing from PC=0xBFC00000\n")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=OPENBIOS\n"));
  EXPECT_TRUE(has(r.out, "tarnwick runtime: execution completed, PC=0x00000000\n")) << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: [slice diag] slice_fired=")) << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "psx_cps_exit_trace.json"));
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
    char buf[32] = {0};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n > 0) display_ = std::string(":") + std::string(buf, strcspn(buf, "\n"));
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
  run_result r = run({"--renderer", "software"}, {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, 2000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "VELDCRAFT_DISPLAY renderer=0 requested_scale=1\n")) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "VELDCRAFT_RENDERER geometry=0 perspective=0 cpu_tracking=0 color=0 lod=0 "
                         "aniso=1 hd_active=0 replacements=0 dump=0 replacement_count=0\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "tarnwick runtime: executing from PC=0xBFC00000\n")) << r.out;
  EXPECT_FALSE(has(r.out, "headless frontend enabled"));
}

TEST_F(WindowedRun, HiddenOpenGlValidationRefusesWithoutTheRenderer) {
  if (display_.empty()) GTEST_SKIP() << "Xvfb is not installed (tools/setup-deps.sh installs it)";
  run_result r = run({"--headless-opengl"}, {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "tarnwick: renderer backend requested: opengl (hidden context)\n")) << r.out;
  EXPECT_TRUE(has(r.err, "tarnwick: hidden OpenGL validation unavailable; refusing fallback\n"))
      << r.err;
}

}  // namespace
