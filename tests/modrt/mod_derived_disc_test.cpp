// The stock image lookup, the decoder launch and the derived-disc cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "modrt/mod_decoder.h"
#include "modrt/mod_derived_disc.h"
#include "tests/modrt/mod_media_kit.h"
#include "tests/support/scratch_dir.h"

using namespace tw_test;
using TarnwickV4::ModPlan;
using TarnwickV4::ModPlanDerivedDisc;

namespace {

// Environment variables set for one test and put back after it.
class env_guard {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    unsetenv(name);
  }
  ~env_guard() {
    for (auto& [name, value] : saved_)
      if (value.first) setenv(name.c_str(), value.second.c_str(), 1);
      else unsetenv(name.c_str());
  }

 private:
  void remember(const char* name) {
    if (saved_.count(name) != 0) return;
    const char* v = std::getenv(name);
    saved_[name] = {v != nullptr, v != nullptr ? v : ""};
  }
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

struct cue_case {
  const char* sheet;
  const char* name;  // expected file name in the sheet's folder, "" = none
};

TEST(ModDecoder, CueSheetNamesTheDataFile) {
  const cue_case cases[] = {
      {"FILE \"My Game (USA) (Track 1).bin\" BINARY\n", "My Game (USA) (Track 1).bin"},
      {"FILE game.bin BINARY\n  TRACK 01 MODE2/2352\n", "game.bin"},
      {"file\tgame.bin\tBINARY\n", "game.bin"},
      {"REM one\n\n   \nREM two\n  FILE \"a b.bin\" BINARY\n", "a b.bin"},
      {"FILE \"unclosed.bin BINARY\n", ""},
      {"FILE \"unclosed.bin BINARY\nFILE second.bin BINARY\n", "second.bin"},
      {"FIL\nTRACK 01 MODE1/2352\n", ""},
      {"FILE game.bin BINARY\r\nTRACK 01\r\n", "game.bin"},
  };
  scratch_dir dir("modrt_cue");
  for (const cue_case& c : cases) {
    const fs::path cue = dir.path() / "disc.cue";
    write_text(cue, c.sheet);
    std::string error;
    const fs::path got = mod_disc_source_image(cue, &error);
    if (c.name[0] == '\0') {
      EXPECT_TRUE(got.empty()) << c.sheet;
      EXPECT_EQ(error, "disc CUE has no source file: " + cue.string());
    } else {
      EXPECT_EQ(got, dir.path() / c.name) << c.sheet;
    }
  }
}

TEST(ModDecoder, OnlyCueSheetsAreRead) {
  scratch_dir dir("modrt_cue");
  std::string error;
  write_text(dir.path() / "UP.CUE", "FILE up.bin BINARY\n");
  EXPECT_EQ(mod_disc_source_image(dir.path() / "UP.CUE", &error), dir.path() / "up.bin");
  EXPECT_EQ(mod_disc_source_image(dir.path() / "game.chd", &error), dir.path() / "game.chd");
  EXPECT_EQ(mod_disc_source_image(dir.path() / "game.iso", &error), dir.path() / "game.iso");
  EXPECT_TRUE(mod_disc_source_image("", &error).empty());
  write_text(dir.path() / "abs.cue", "FILE \"/somewhere/else.bin\" BINARY\n");
  EXPECT_EQ(mod_disc_source_image(dir.path() / "abs.cue", &error), fs::path("/somewhere/else.bin"));
  EXPECT_TRUE(mod_disc_source_image(dir.path() / "missing.cue", &error).empty());
  EXPECT_EQ(error, "cannot open disc CUE: " + (dir.path() / "missing.cue").string());
}

TEST(ModDecoder, OutputSizeCheck) {
  scratch_dir dir("modrt_size");
  write_bytes(dir.path() / "out.bin", std::vector<u8>(99));
  fs::create_directories(dir.path() / "folder");
  EXPECT_TRUE(mod_derived_size_ok(dir.path() / "out.bin", 99));
  EXPECT_FALSE(mod_derived_size_ok(dir.path() / "out.bin", 100));
  EXPECT_FALSE(mod_derived_size_ok(dir.path() / "folder", 0));
  EXPECT_FALSE(mod_derived_size_ok(dir.path() / "none.bin", 0));
}

TEST(ModDecoder, DecoderGetsTheFixedArgumentsAndNothingElse) {
  scratch_dir dir("modrt_argv");
  env_guard env;
  env.set("XDELTA", "-e -9");
  const fs::path log = dir.path() / "log.txt";
  // A descriptor left open without close-on-exec must not reach the child.
  const int fd = open((dir.path() / "leak").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 3);
  const fs::path dec = fake_decoder(dir.path(), "dec",
                                    "printf '%s\\n' \"$0\" \"$@\" > '" + log.string() +
                                        "'\n"
                                        "env | grep -c '^XDELTA=' >> '" + log.string() +
                                        "'\n"
                                        "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo open; else echo closed; fi >> '" +
                                        log.string() + "'\nexit 3");
  std::string error;
  EXPECT_FALSE(mod_xdelta3_run(dec, "src.bin", "patch.vcdiff", "out.bin", 100000, 30, &error));
  close(fd);
  EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 3");
  const fs::path cwd = fs::current_path();
  const std::string want = dec.string() + "\n-f\n-n\n-D\n-R\n-d\n-s\n" + (cwd / "src.bin").string() + "\n" +
                           (cwd / "patch.vcdiff").string() + "\n" + (cwd / "out.bin").string() + "\n0\nclosed\n";
  const std::vector<u8> got = read_bytes(log);
  EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

TEST(ModDecoder, SleepingDecoderIsKilledAtTheLimit) {
  scratch_dir dir("modrt_sleep");
  const fs::path dec = fake_decoder(dir.path(), "dec", "exec sleep 30");
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mod_xdelta3_run(dec, "a", "b", dir.path() / "c", 10, 0.3, &error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(error.find(dec.string()), std::string::npos) << error;
  EXPECT_NE(error.find("was killed"), std::string::npos) << error;
}

TEST(ModDecoder, OutputIsCappedOneBytePastTheExpectedSize) {
  scratch_dir dir("modrt_cap");
  const fs::path out = dir.path() / "out.bin";
  const fs::path dec = fake_decoder(dir.path(), "dec", "exec head -c 100000 /dev/zero > \"$9\"");
  std::string error;
  EXPECT_FALSE(mod_xdelta3_run(dec, "a", "b", out, 1000, 30, &error));
  EXPECT_LE(fs::file_size(out), 1001u);
  EXPECT_NE(error.find(dec.string()), std::string::npos) << error;
}

TEST(ModDecoder, MissingProgramCannotStart) {
  std::string error;
  EXPECT_FALSE(mod_xdelta3_run("/nonexistent/xdelta3", "a", "b", "c", 1, 5, &error));
  EXPECT_EQ(error.rfind("cannot start trusted xdelta3 decoder /nonexistent/xdelta3", 0), 0u) << error;
}

TEST(ModDecoder, DecoderPathChoice) {
  scratch_dir dir("modrt_decpath");
  env_guard env;
  env.set("TARNWICK_XDELTA3", "/opt/x/xd");
  EXPECT_EQ(mod_decoder_path(dir.path() / "mods"), fs::path("/opt/x/xd"));
  env.set("TARNWICK_XDELTA3", "");
  EXPECT_EQ(mod_decoder_path(dir.path() / "mods"), fs::path("/usr/bin/xdelta3"));
  fake_decoder(dir.path(), "xdelta3", "exit 0");
  EXPECT_EQ(mod_decoder_path(dir.path() / "mods"), dir.path() / "xdelta3");
}

// A stock image, a target that differs in a few places, and a patch made
// by xdelta3 itself.
struct derived_fixture {
  scratch_dir dir{"modrt_derived"};
  fs::path stock, target_path, patch, mods;
  std::vector<u8> target;
  ModPlan plan;
  env_guard env;

  derived_fixture() {
    stock = dir.path() / "stock.bin";
    target_path = dir.path() / "target.bin";
    patch = dir.path() / "pkg" / "disc.vcdiff";
    mods = dir.path() / "mods";
    fs::create_directories(patch.parent_path());
    const std::vector<u8> base = random_bytes(200000, 3);
    target = base;
    for (std::size_t i = 1000; i < 1100; ++i) target[i] ^= 0x5A;
    target.resize(target.size() + 777, 0x42);
    write_bytes(stock, base);
    write_bytes(target_path, target);
    EXPECT_TRUE(make_vcdiff(stock, target_path, patch));
    ModPlanDerivedDisc d;
    d.patch = patch;
    d.patch_sha256 = sha256_hex(read_bytes(patch));
    d.output_size = target.size();
    d.output_sha256 = sha256_hex(target);
    d.package = "pkg";
    plan.ok = true;
    plan.fingerprint = std::string(64, 'a');
    plan.derived_discs.push_back(d);
    env.set("TARNWICK_XDELTA3", "/usr/bin/xdelta3");
    env.unset("TARNWICK_XDELTA3_SECONDS");
  }
  fs::path cache() const { return mods / "cache" / (std::string(64, 'a') + ".bin"); }
  bool build(fs::path* out, std::string* error, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    const bool ok = mod_derived_disc_build(plan, mods, stock, out, error);
    const std::string text = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = text;
    return ok;
  }
  bool no_temporaries() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(mods / "cache", ec))
      if (e.path().filename().string().find(".tmp.") != std::string::npos) return false;
    return true;
  }
};

TEST(ModDerivedDisc, BuildsCachesAndReuses) {
  derived_fixture f;
  fs::path out;
  std::string error, printed;
  ASSERT_TRUE(f.build(&out, &error, &printed)) << error;
  EXPECT_EQ(out, f.cache());
  EXPECT_EQ(read_bytes(out), f.target);
  EXPECT_EQ(printed, "tarnwick: building derived disc for pkg...\ntarnwick: cached derived disc " + f.cache().string() +
                         "\n");
  EXPECT_TRUE(f.no_temporaries());

  // A failing decoder does not matter while the cache is sound.
  f.env.set("TARNWICK_XDELTA3", fake_decoder(f.dir.path(), "bad", "exit 3").string());
  out.clear();
  ASSERT_TRUE(f.build(&out, &error, &printed)) << error;
  EXPECT_EQ(out, f.cache());
  EXPECT_EQ(printed, "");

  // A cache file of the right size but damaged content is not reused.
  std::vector<u8> damaged = f.target;
  damaged[5] ^= 1;
  write_bytes(f.cache(), damaged);
  EXPECT_FALSE(f.build(&out, &error));
  EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 3");
  f.env.set("TARNWICK_XDELTA3", "/usr/bin/xdelta3");
  ASSERT_TRUE(f.build(&out, &error, &printed)) << error;
  EXPECT_EQ(read_bytes(f.cache()), f.target);
  EXPECT_NE(printed.find("tarnwick: cached derived disc"), std::string::npos);

  // So is one of another size.
  write_bytes(f.cache(), std::vector<u8>(10));
  ASSERT_TRUE(f.build(&out, &error)) << error;
  EXPECT_EQ(read_bytes(f.cache()), f.target);
}

TEST(ModDerivedDisc, PlanWithoutDerivedDiscTouchesNothing) {
  derived_fixture f;
  f.plan.derived_discs.clear();
  fs::path out = "x";
  std::string error;
  EXPECT_TRUE(f.build(&out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(fs::exists(f.mods));
}

TEST(ModDerivedDisc, FailuresAndTheirTexts) {
  struct failure_case {
    const char* what;
    std::string decoder_body;  // "" = the real decoder
    std::string want;
  };
  derived_fixture probe;
  const std::string short_copy =
      "head -c " + std::to_string(probe.target.size() - 1) + " '" + probe.target_path.string() + "' > \"$9\"";
  const std::string long_copy = "cat '" + probe.target_path.string() + "' > \"$9\"; printf x >> \"$9\"";
  const std::string bad_copy = "head -c " + std::to_string(probe.target.size()) + " /dev/zero > \"$9\"";
  const failure_case cases[] = {
      {"exit 3", "exit 3", "trusted xdelta3 decoder failed with exit code 3"},
      {"one byte short", short_copy, "pkg: derived disc has the wrong output size"},
      {"one byte long", long_copy, "pkg: derived disc has the wrong output size"},
      {"wrong bytes", bad_copy, "pkg: derived disc checksum failed"},
  };
  for (const failure_case& c : cases) {
    derived_fixture f;
    f.env.set("TARNWICK_XDELTA3", fake_decoder(f.dir.path(), "dec", c.decoder_body).string());
    fs::path out;
    std::string error;
    EXPECT_FALSE(f.build(&out, &error)) << c.what;
    EXPECT_EQ(error, c.want) << c.what;
    EXPECT_FALSE(fs::exists(f.cache())) << c.what;
    EXPECT_TRUE(f.no_temporaries()) << c.what;
  }
}

TEST(ModDerivedDisc, PatchChecksumIsCheckedFirst) {
  derived_fixture f;
  f.plan.derived_discs[0].patch_sha256 = std::string(64, '0');
  f.env.set("TARNWICK_XDELTA3", (f.dir.path() / "missing").string());
  fs::path out;
  std::string error;
  EXPECT_FALSE(f.build(&out, &error));
  EXPECT_EQ(error, "pkg: derived-disc patch checksum failed");
  EXPECT_FALSE(fs::exists(f.mods / "cache"));
}

TEST(ModDerivedDisc, MissingDecoderIsNamed) {
  derived_fixture f;
  const fs::path missing = f.dir.path() / "no-such-decoder";
  f.env.set("TARNWICK_XDELTA3", missing.string());
  fs::path out;
  std::string error;
  EXPECT_FALSE(f.build(&out, &error));
  EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + missing.string());
}

TEST(ModDerivedDisc, CacheNameHeldByAFolderCannotBePublished) {
  derived_fixture f;
  fs::create_directories(f.cache() / "held");
  fs::path out;
  std::string error;
  EXPECT_FALSE(f.build(&out, &error));
  EXPECT_EQ(error.rfind("cannot publish derived-disc cache: ", 0), 0u) << error;
  EXPECT_TRUE(f.no_temporaries());
  EXPECT_TRUE(fs::is_directory(f.cache() / "held"));
}

TEST(ModDerivedDisc, StockDataFileComesFromTheCueSheet) {
  derived_fixture f;
  write_text(f.dir.path() / "stock.cue", "REM x\nFILE \"stock.bin\" BINARY\n");
  fs::path out;
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_derived_disc_build(f.plan, f.mods, f.dir.path() / "stock.cue", &out, &error)) << error;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_bytes(out), f.target);
  write_text(f.dir.path() / "empty.cue", "REM nothing\n");
  fs::remove(f.cache());
  EXPECT_FALSE(mod_derived_disc_build(f.plan, f.mods, f.dir.path() / "empty.cue", &out, &error));
  EXPECT_EQ(error, "disc CUE has no source file: " + (f.dir.path() / "empty.cue").string());
}

TEST(ModDerivedDisc, SizeLimitFollowsTheStockDisc) {
  const struct {
    u64 stock, limit;
  } cases[] = {
      {0, MOD_DERIVED_GROWTH_BYTES},
      {200000, 200000 + MOD_DERIVED_GROWTH_BYTES},
      {MOD_DERIVED_CD_MAX_BYTES - MOD_DERIVED_GROWTH_BYTES, MOD_DERIVED_CD_MAX_BYTES},
      {MOD_DERIVED_CD_MAX_BYTES - 1, MOD_DERIVED_CD_MAX_BYTES},
      {MOD_DERIVED_CD_MAX_BYTES + 5, MOD_DERIVED_CD_MAX_BYTES},
      {~u64(0), MOD_DERIVED_CD_MAX_BYTES},
  };
  for (const auto& c : cases) EXPECT_EQ(mod_derived_size_limit(c.stock), c.limit) << c.stock;
  EXPECT_EQ(MOD_DERIVED_CD_MAX_BYTES, 1058400000u);
}

// A manifest that declares a huge output gets no decoder run and no file:
// the fake decoder below would write whatever size it was allowed.
TEST(ModDerivedDisc, OutputLargerThanTheStockDiscAllowsIsRefusedFirst) {
  const u64 stock = 200000;
  const u64 sizes[] = {stock + MOD_DERIVED_GROWTH_BYTES + 1, 1ull << 30, ~u64(0) >> 1};
  for (const u64 size : sizes) {
    derived_fixture f;
    const fs::path ran = f.dir.path() / "ran";
    f.env.set("TARNWICK_XDELTA3",
              fake_decoder(f.dir.path(), "dec", "touch '" + ran.string() + "'\nexec head -c 300000000 /dev/zero > \"$9\"")
                  .string());
    f.plan.derived_discs[0].output_size = size;
    fs::path out;
    std::string error;
    EXPECT_FALSE(f.build(&out, &error)) << size;
    EXPECT_EQ(error, "pkg: derived disc output_size " + std::to_string(size) +
                         " is larger than this stock disc allows (" +
                         std::to_string(stock + MOD_DERIVED_GROWTH_BYTES) + " bytes: 200000 plus 64 MiB, at most a "
                         "100-minute CD)")
        << size;
    EXPECT_FALSE(fs::exists(ran)) << size;
    EXPECT_FALSE(fs::exists(f.mods / "cache")) << size;
  }
  // The largest size allowed still reaches the decoder.
  derived_fixture f;
  f.env.set("TARNWICK_XDELTA3", fake_decoder(f.dir.path(), "dec", "exit 3").string());
  f.plan.derived_discs[0].output_size = stock + MOD_DERIVED_GROWTH_BYTES;
  fs::path out;
  std::string error;
  EXPECT_FALSE(f.build(&out, &error));
  EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 3");
}

TEST(ModDerivedDisc, PruneKeepsOnlyTheSelectedPlansDisc) {
  scratch_dir dir("modrt_prune");
  const fs::path cache = dir.path() / "mods" / "cache";
  fs::create_directories(cache);
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  // A process id no process has: above the kernel's largest.
  const std::string gone = "4194305";
  const std::string alive = std::to_string(static_cast<long>(getpid()));
  for (const std::string& name : {a + ".bin", b + ".bin", c + ".bin", a + ".tmp." + gone, b + ".tmp." + alive,
                                  std::string("notes.txt"), std::string("ABC.bin")})
    write_text(cache / name, "x");
  fs::create_directories(cache / (std::string(64, 'd') + ".bin"));
  fs::create_symlink(cache / "notes.txt", cache / (std::string(64, 'f') + ".bin"));

  testing::internal::CaptureStdout();
  mod_derived_cache_prune(dir.path() / "mods", cache / (b + ".bin"));
  const std::string printed = testing::internal::GetCapturedStdout();
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(cache)) left.insert(e.path().filename().string());
  const std::set<std::string> want = {b + ".bin", b + ".tmp." + alive, "notes.txt", "ABC.bin",
                                      std::string(64, 'd') + ".bin", std::string(64, 'f') + ".bin"};
  EXPECT_EQ(left, want);
  EXPECT_EQ(printed, "tarnwick: removed derived disc cache " + (cache / (a + ".bin")).string() +
                         " (1 bytes; its plan is no longer selected)\n"
                         "tarnwick: removed derived disc cache " + (cache / (a + ".tmp." + gone)).string() +
                         " (1 bytes; its plan is no longer selected)\n"
                         "tarnwick: removed derived disc cache " + (cache / (c + ".bin")).string() +
                         " (1 bytes; its plan is no longer selected)\n");

  // With no derived disc in force every cached one goes; a missing folder
  // is not made.
  testing::internal::CaptureStdout();
  mod_derived_cache_prune(dir.path() / "mods", "");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(cache / (b + ".bin")));
  mod_derived_cache_prune(dir.path() / "other", "");
  EXPECT_FALSE(fs::exists(dir.path() / "other"));
}

}  // namespace
