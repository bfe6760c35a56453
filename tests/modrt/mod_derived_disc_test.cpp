// The stock image lookup, the decoder launch and the derived-disc cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_image.h"
#include "modrt/mod_decoder.h"
#include "modrt/mod_derived_disc.h"
#include "platform/child_run.h"
#include "tests/modrt/mod_media_kit.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

using namespace tw_test;
using TarnwickV4::ModPlan;
using TarnwickV4::ModPlanDerivedDisc;

namespace {

// Environment variables set for one test and put back after it.
class env_guard {
 public:
  // The old value has to be noted before it is overwritten, so the order of these two calls
  // matters.
  void set(const char* name, const std::string& value) {
    remember(name);
    setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    unsetenv(name);
  }
  // Runs on every normal way out of a test, a failed assertion included, since that returns from
  // the test body. When two guards are alive, as with a fixture made while another exists, the
  // later one goes first and puts back what the earlier one had set.
  ~env_guard() {
    for (auto& [name, value] : saved_)
      if (value.first) setenv(name.c_str(), value.second.c_str(), 1);
      else unsetenv(name.c_str());
  }

 private:
  void remember(const char* name) {
    // The first change of a name is the one recorded. The fixture sets TARNWICK_XDELTA3 and many
    // tests set it again; without this check the second call would save the fixture's value, and
    // the destructor would leave that behind.
    if (saved_.count(name) != 0) return;
    const char* v = std::getenv(name);
    // The flag tells a variable that was unset from one that was empty, because the destructor has
    // to unset the former. The text is copied since the pointer from getenv may not survive the
    // coming setenv.
    saved_[name] = {v != nullptr, v != nullptr ? v : ""};
  }
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

struct cue_case {
  const char* sheet;
  const char* name;  // expected file name in the sheet's folder, "" = none
};

TEST(ModDecoder, CueSheetNamesTheDataFile) {
  // A quoted name runs to its closing quote, so blanks and parentheses belong to it, while a bare
  // name ends at the first blank or tab. A FILE line with an unclosed quote is passed over and the
  // search goes on, which is how second.bin is found. FIL does not match, so that sheet has no
  // source.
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
    // None of the named .bin files is created, so the answer has to come from the sheet's text,
    // joined to the sheet's folder.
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
  // The extension is matched whatever its case, so UP.CUE is read as a sheet. A .chd or .iso path
  // comes back unchanged, though neither file exists here.
  EXPECT_EQ(mod_disc_source_image(dir.path() / "UP.CUE", &error), dir.path() / "up.bin");
  EXPECT_EQ(mod_disc_source_image(dir.path() / "game.chd", &error), dir.path() / "game.chd");
  EXPECT_EQ(mod_disc_source_image(dir.path() / "game.iso", &error), dir.path() / "game.iso");
  EXPECT_TRUE(mod_disc_source_image("", &error).empty());
  // An absolute name in the sheet is taken as it stands and not put under the sheet's folder.
  write_text(dir.path() / "abs.cue", "FILE \"/somewhere/else.bin\" BINARY\n");
  EXPECT_EQ(mod_disc_source_image(dir.path() / "abs.cue", &error), fs::path("/somewhere/else.bin"));
  EXPECT_TRUE(mod_disc_source_image(dir.path() / "missing.cue", &error).empty());
  EXPECT_EQ(error, "cannot open disc CUE: " + (dir.path() / "missing.cue").string());
}

// The file the decoder is given and the file the drive reads the data track
// from are one, whatever the sheet's spelling: each sheet goes through the
// mod runtime's lookup, the disc path resolution and a mount of the disc.
TEST(ModDecoder, StockDataFileIsTheOneTheDiscReaderMounts) {
  struct sheet_case {
    const char* what;
    std::string sheet;
    const char* data;  // the data track's file, relative to the sheet's folder
  };
  const std::string track1 = "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  const sheet_case cases[] = {
      {"upper-case name beside a lower-case file", "FILE \"GAME.BIN\" BINARY\n" + track1, "game.bin"},
      {"backslashes", "FILE \"sub\\t.bin\" BINARY\n" + track1, "sub/t.bin"},
      {"audio file first", "FILE \"music.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "FILE \"game.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n",
       "game.bin"},
      {"quoted type after a bare name", "FILE game.bin \"BINARY\"\n" + track1, "game.bin"},
      {"quoted name with blanks", "FILE \"My Game (Track 1).bin\" BINARY\n" + track1, "My Game (Track 1).bin"},
      {"lower-case keyword and tabs", "file\tgame.bin\tbinary\n" + track1, "game.bin"},
  };
  for (const sheet_case& c : cases) {
    scratch_dir dir("modrt_cue_mount");
    fs::create_directories(dir.path() / "sub");
    // All four files exist in every case, so a wrong lookup would find a file too and has to be
    // told apart by its path. Each holds 20 whole sectors of 2352 bytes, 47040 in all.
    for (const char* name : {"game.bin", "sub/t.bin", "music.bin", "My Game (Track 1).bin"})
      write_bytes(dir.path() / name, random_bytes(2352 * 20, u32(std::string(name).size())));
    const fs::path cue = dir.path() / "disc.cue";
    write_text(cue, c.sheet);
    const fs::path want = dir.path() / c.data;

    std::string error;
    const fs::path decoder_source = mod_disc_source_image(cue, &error);
    // fs::equivalent compares the files themselves, so this holds even where the sheet says
    // GAME.BIN and the folder has game.bin. The two later checks compare the answers as paths.
    EXPECT_TRUE(fs::equivalent(decoder_source, want)) << c.what << ": " << decoder_source << " " << error;

    const disc_resolution res = disc_resolve_image_path(cue.string());
    EXPECT_EQ(res.mount_is_cue, 1) << c.what << ": " << res.notice;
    EXPECT_EQ(fs::path(res.data_file_path), decoder_source) << c.what;

    disc_image image;
    disc_image_init(&image);
    ASSERT_TRUE(disc_image_open(&image, res.mount_path, &error)) << c.what << ": " << error;
    u32 data_start = 0;
    bool found = false;
    // The first track that is not audio is the one to compare. With the audio file listed first
    // that is track 2, and a lookup from the start of track 1 would land in music.bin.
    for (const disc_track& t : image.tracks)
      if (!found && !t.audio) data_start = t.start, found = true;
    ASSERT_TRUE(found) << c.what;
    const disc_extent* e = disc_image_find_extent(&image, data_start);
    ASSERT_NE(e, nullptr) << c.what;
    // A negative index would turn into a huge one in the cast to size_t below, so it is ruled out
    // first.
    ASSERT_GE(e->file, 0) << c.what;
    EXPECT_EQ(fs::path(image.files[std::size_t(e->file)].path), decoder_source) << c.what;
    disc_image_close(&image);
  }
}

// Descriptors opened for one test, closed after it.
struct open_fds {
  std::vector<int> fds;
  // O_CLOEXEC keeps these descriptors from slipping into a child by themselves, so what the
  // decoder sees is the runner's doing. The mode 0600 counts when the flags create the file. A
  // failed open is recorded as -1 as well, and the destructor skips it.
  int add(const fs::path& p, int flags) {
    const int fd = open(p.c_str(), flags | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << p;
    fds.push_back(fd);
    return fd;
  }
  ~open_fds() {
    for (const int fd : fds)
      if (fd >= 0) close(fd);
  }
};

TEST(ModDecoder, OutputSizeCheck) {
  scratch_dir dir("modrt_size");
  write_bytes(dir.path() / "out.bin", std::vector<u8>(99));
  fs::create_directories(dir.path() / "folder");
  open_fds fds;
  const int out = fds.add(dir.path() / "out.bin", O_RDONLY);
  const int folder = fds.add(dir.path() / "folder", O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(mod_derived_size_ok(out, 99));
  EXPECT_FALSE(mod_derived_size_ok(out, 100));
  // A wanted size of 0 must not let a folder or an invalid descriptor through.
  EXPECT_FALSE(mod_derived_size_ok(folder, 0));
  EXPECT_FALSE(mod_derived_size_ok(-1, 0));
}

// The decoder gets the source as its descriptor 3, the patch as 4 and the
// output as its standard output, names no path of ours, and nothing else of
// ours stays open in it.
TEST(ModDecoder, DecoderGetsTheFixedArgumentsAndNothingElse) {
  scratch_dir dir("modrt_argv");
  env_guard env;
  // xdelta3 takes extra options from the XDELTA variable, so one left in the user's environment
  // could change what the decoder does. The script counts such variables in its own environment
  // and has to find 0.
  env.set("XDELTA", "-e -9");
  const fs::path log = dir.path() / "log.txt";
  write_text(dir.path() / "src.bin", "source bytes\n");
  write_text(dir.path() / "patch.vcdiff", "patch bytes\n");
  open_fds fds;
  const int src = fds.add(dir.path() / "src.bin", O_RDONLY);
  const int patch = fds.add(dir.path() / "patch.vcdiff", O_RDONLY);
  const int out = fds.add(dir.path() / "out.bin", O_RDWR | O_CREAT | O_EXCL);
  // A descriptor left open without close-on-exec must not reach the child.
  const int leak = open((dir.path() / "leak").c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY, 0600);
  ASSERT_GE(leak, 0);
  // dup2 gives the copy no close-on-exec flag, so descriptor 50 survives an exec unless the runner
  // closes it. It has to stay open here until the run is over.
  ASSERT_EQ(dup2(leak, 50), 50);
  close(leak);
  // The script logs what it sees, in order: its path and arguments one to a line, the count of
  // XDELTA variables, the state of descriptors 5 and 50, and the bytes behind 3 and 4. Its
  // standard output carries just "decoded", which must end up in out.bin.
  const fs::path dec = fake_decoder(dir.path(), "dec",
                                    "printf '%s\\n' \"$0\" \"$@\" > '" + log.string() +
                                        "'\n"
                                        "env | grep -c '^XDELTA=' >> '" + log.string() +
                                        "'\n"
                                        "for n in 5 50; do if [ -e /proc/$$/fd/$n ]; then echo open; else echo closed; "
                                        "fi; done >> '" + log.string() + "'\n"
                                        "cat /dev/fd/3 /dev/fd/4 >> '" + log.string() + "'\n"
                                        "echo decoded\nexit 3");
  std::string error;
  // Exit code 3 makes the run fail with a known text. What the script had written by then stays in
  // the output file, so removing it is left to the caller.
  EXPECT_FALSE(mod_xdelta3_run(dec, src, patch, out, 100000, 30, &error));
  close(50);
  EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 3");
  const std::string want = dec.string() +
                           "\n-c\n-n\n-D\n-R\n-d\n-s\n/dev/fd/3\n/dev/fd/4\n0\nclosed\nclosed\nsource bytes\npatch bytes\n";
  const std::vector<u8> got = read_bytes(log);
  EXPECT_EQ(std::string(got.begin(), got.end()), want);
  const std::vector<u8> written = read_bytes(dir.path() / "out.bin");
  EXPECT_EQ(std::string(written.begin(), written.end()), "decoded\n");
}

TEST(ModDecoder, SleepingDecoderIsKilledAtTheLimit) {
  scratch_dir dir("modrt_sleep");
  // exec puts sleep in the shell's place, so the process to be killed is the sleeper itself.
  const fs::path dec = fake_decoder(dir.path(), "dec", "exec sleep 30");
  open_fds fds;
  const int out = fds.add(dir.path() / "c", O_RDWR | O_CREAT | O_EXCL);
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  // One descriptor serves as source, patch and output because this decoder reads and writes
  // nothing. The limit is 0.3 seconds; the ten allowed below leave room for a slow machine and are
  // still well short of the 30 the sleep would take.
  EXPECT_FALSE(mod_xdelta3_run(dec, out, out, out, 10, 0.3, &error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(error.find(dec.string()), std::string::npos) << error;
  EXPECT_NE(error.find("was killed"), std::string::npos) << error;
}

TEST(ModDecoder, OutputIsCappedOneBytePastTheExpectedSize) {
  scratch_dir dir("modrt_cap");
  const fs::path dec = fake_decoder(dir.path(), "dec", "exec head -c 100000 /dev/zero");
  open_fds fds;
  const int out = fds.add(dir.path() / "out.bin", O_RDWR | O_CREAT | O_EXCL);
  std::string error;
  // The decoder offers 100000 bytes where 1000 are expected, and at most 1001 may land. The extra
  // byte matters: a cap at exactly 1000 would make an overlong output look like one of the right
  // size.
  EXPECT_FALSE(mod_xdelta3_run(dec, out, out, out, 1000, 30, &error));
  EXPECT_LE(fs::file_size(dir.path() / "out.bin"), 1001u);
  EXPECT_NE(error.find(dec.string()), std::string::npos) << error;
}

TEST(ModDecoder, MissingProgramCannotStart) {
  std::string error;
  EXPECT_FALSE(mod_xdelta3_run("/nonexistent/xdelta3", 0, 0, 1, 1, 5, &error));
  // rfind with position 0 can match at the start alone, so this checks a prefix and leaves the
  // rest of the text open.
  EXPECT_EQ(error.rfind("cannot start trusted xdelta3 decoder /nonexistent/xdelta3", 0), 0u) << error;
}

TEST(ModDecoder, DecoderPathChoice) {
  scratch_dir dir("modrt_decpath");
  env_guard env;
  env.set("TARNWICK_XDELTA3", "/opt/x/xd");
  EXPECT_EQ(mod_decoder_path(dir.path() / "mods"), fs::path("/opt/x/xd"));
  // An empty variable counts as unset. The choice then falls to /usr/bin/xdelta3, until an xdelta3
  // is put beside the mods folder, which is preferred.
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
    // The target is the 200000 stock bytes with 100 of them altered and 777 added, 200777 in all,
    // so both its size and its hash differ from the stock image's.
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
    // The cache file is named after the fingerprint, and cache() spells the same 64 letters again,
    // so the two have to change together.
    plan.fingerprint = std::string(64, 'a');
    plan.derived_discs.push_back(d);
    // Both variables are fixed here so that the settings of whoever runs the tests do not leak in.
    // The tests that decode for real need xdelta3 installed at this path.
    env.set("TARNWICK_XDELTA3", "/usr/bin/xdelta3");
    env.unset("TARNWICK_XDELTA3_SECONDS");
  }
  fs::path cache() const { return mods / "cache" / (std::string(64, 'a') + ".bin"); }
  // Standard output is captured because the printed lines tell a fresh build from a reused disc.
  // gtest allows one capture of a stream at a time, so a caller must not hold one of its own for
  // standard output; standard error is separate.
  bool build(fs::path* out, std::string* error, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    const bool ok = mod_derived_disc_build(plan, mods, stock, out, &held, error);
    const std::string text = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = text;
    return ok;
  }
  // What the drive would read: the disc the last build handed out.
  std::vector<u8> mounted_bytes() const { return held ? read_bytes(held->path()) : std::vector<u8>(); }
  // Filled in by the build and kept between calls. mounted_bytes reads through it and not through
  // cache(), so a test can change what lies at the cache name and still see what was handed out.
  std::shared_ptr<const mod_held_file> held;
  bool no_temporaries() const {
    // With an error_code a missing cache folder gives an empty listing instead of an exception, so
    // a build that made no folder counts as having left no temporary.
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
  // out is emptied so that the check below proves the reuse path fills it in. The reuse prints
  // nothing, unlike the build above.
  out.clear();
  ASSERT_TRUE(f.build(&out, &error, &printed)) << error;
  EXPECT_EQ(out, f.cache());
  EXPECT_EQ(printed, "");

  // A cache file of the right size but damaged content is not reused.
  std::vector<u8> damaged = f.target;
  // One flipped bit keeps the length, so the hash alone can tell. The decoder is still the failing
  // one, and its exit code shows that a rebuild was tried.
  damaged[5] ^= 1;
  write_bytes(f.cache(), damaged);
  EXPECT_FALSE(f.build(&out, &error));
  EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 3");
  f.env.set("TARNWICK_XDELTA3", "/usr/bin/xdelta3");
  // With the real decoder back, the damaged file is replaced: a bad cache file of the user's own
  // costs a rebuild, not a refusal.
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
  // Preset so that the check for an empty path proves that the build clears it when there is no
  // derived disc to hand out.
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
  // The scripts copy probe's target file, so probe has to live through the loop. The short copy is
  // 200776 bytes and the long one 200778. The zeros of bad_copy are exactly 200777, which passes
  // the size check and leaves it to the hash to refuse them.
  const std::string short_copy =
      "head -c " + std::to_string(probe.target.size() - 1) + " '" + probe.target_path.string() + "'";
  const std::string long_copy = "cat '" + probe.target_path.string() + "'; printf x";
  const std::string bad_copy = "head -c " + std::to_string(probe.target.size()) + " /dev/zero";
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
  // Both the patch hash and the decoder path are wrong here. The error names the hash, so that is
  // checked before the decoder is looked for, and no cache folder has been made by then.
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
  // A missing decoder has a text of its own, apart from one that starts and then fails.
  EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + missing.string());
}


uid_t nobody_uid() {
  // Falls back to 65534, the usual number of nobody on Linux, when the user database has no such
  // name. The callers need an owner other than the user running the tests.
  const passwd* pw = getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : uid_t(65534);
}

// Whatever lies at the cache file's name that is not a regular file of this
// user's is refused with its line: nothing is read through it, built or
// written, and the files it leads to keep their bytes.
TEST(ModDerivedDisc, CacheEntryThatIsNotTheUsersRegularFileIsRefused) {
  const std::string keep = "; it is not used (remove it and the disc is built anew)";
  struct entry_case {
    const char* what;
    std::string want_tail;  // after "derived disc cache <path>"
  };
  // The kind of entry and its owner decide, not its content: a link to a perfect copy of the disc
  // is refused as well. A dangling link is called a link and not a missing file, so the entry is
  // judged without following it.
  const entry_case cases[] = {
      {"link to a copy of the disc", " is a symbolic link" + keep},
      {"link to another file", " is a symbolic link" + keep},
      {"dangling link", " is a symbolic link" + keep},
      {"folder", " is not a regular file" + keep},
      {"fifo", " is not a regular file" + keep},
      {"another user's copy of the disc", " belongs to another user" + keep},
  };
  for (const entry_case& c : cases) {
    derived_fixture f;
    fs::create_directories(f.mods / "cache");
    const fs::path copy = f.dir.path() / "my-copy.bin";
    const fs::path other = f.dir.path() / "notes.txt";
    write_bytes(copy, f.target);
    write_text(other, "the user's own notes\n");
    const std::string what = c.what;
    if (what == "link to a copy of the disc") fs::create_symlink(copy, f.cache());
    else if (what == "link to another file") fs::create_symlink(other, f.cache());
    else if (what == "dangling link") fs::create_symlink(f.dir.path() / "nothing-here", f.cache());
    else if (what == "folder") fs::create_directories(f.cache());
    else if (what == "fifo") ASSERT_EQ(mkfifo(f.cache().c_str(), 0600), 0);
    else {
      // The bytes are right and just the owner is wrong. Linux lets a privileged process alone
      // give a file away, so this case needs root.
      write_bytes(f.cache(), f.target);
      ASSERT_EQ(chown(f.cache().c_str(), nobody_uid(), gid_t(-1)), 0);
    }
    fs::path out;
    std::string error, printed;
    EXPECT_FALSE(f.build(&out, &error, &printed)) << what;
    EXPECT_EQ(error, "derived disc cache " + f.cache().string() + c.want_tail) << what;
    EXPECT_EQ(printed, "") << what << ": nothing is built";
    EXPECT_TRUE(out.empty()) << what;
    EXPECT_FALSE(f.held) << what;
    EXPECT_EQ(read_bytes(copy), f.target) << what;
    EXPECT_EQ(tw_test::read_text(other), "the user's own notes\n") << what;
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(f.dir.path() / "nothing-here")) << what;
    EXPECT_TRUE(f.no_temporaries()) << what;
    std::error_code ec;
    // symlink_status looks at the entry itself. A check that follows links would call the dangling
    // one absent although it is still there.
    EXPECT_TRUE(fs::exists(fs::symlink_status(f.cache(), ec))) << what << ": the entry is left as it was";
  }
}

// The build's temporary is made by the program, not by the decoder: a name
// no one can know beforehand, mode 0600, in a cache folder of the user's
// that no one else can enter.
TEST(ModDerivedDisc, TemporaryIsThePrograms) {
  derived_fixture f;
  const fs::path seen = f.dir.path() / "seen.txt";
  // The script looks into the cache folder while the build is under way, since the temporary is
  // gone afterwards. Its findings go to seen.txt because its standard output is the disc being
  // written, and it then hands over to the real xdelta3 so that the build succeeds.
  const fs::path dec = fake_decoder(f.dir.path(), "dec",
                                    "cd '" + (f.mods / "cache").string() + "' && for n in *.tmp.*; do stat -c '%n %a %u' "
                                    "\"$n\"; done >> '" + seen.string() + "'\nstat -c '%a %u' . >> '" + seen.string() +
                                        "'\nexec /usr/bin/xdelta3 \"$@\"");
  f.env.set("TARNWICK_XDELTA3", dec.string());
  fs::path out;
  std::string error;
  ASSERT_TRUE(f.build(&out, &error)) << error;
  // With the cached disc still there, the second build would reuse it and the decoder would not
  // run to record a second name.
  fs::remove(f.cache());
  ASSERT_TRUE(f.build(&out, &error)) << error;
  EXPECT_EQ(f.mounted_bytes(), f.target);
  const std::string text = tw_test::read_text(seen);
  const std::string uid = std::to_string(geteuid());
  // The log holds two rounds of two lines: the temporary's name, mode and owner, then the folder's
  // mode and owner. [0-9a] is enough for the fingerprint, which is the letter a 64 times. The
  // process id is the same in both rounds, so the 16 hexadecimal digits have to make the names
  // differ.
  const std::regex line("([0-9a]{64}\\.tmp\\." + std::to_string(getpid()) + "\\.[0-9a-f]{16}) 600 " + uid +
                        "\n700 " + uid + "\n([0-9a]{64}\\.tmp\\." + std::to_string(getpid()) +
                        "\\.[0-9a-f]{16}) 600 " + uid + "\n700 " + uid + "\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, line)) << text;
  EXPECT_NE(m[1].str(), m[2].str()) << "two builds, two names";
  EXPECT_TRUE(f.no_temporaries());
}

// A link planted where a build's temporary is written while the decoder
// runs (at the name an earlier version used, <plan>.tmp.<pid>, and in place
// of the temporary itself, here by a decoder that does it itself) gets
// nothing written through it and is not published.
TEST(ModDerivedDisc, LinkAtTheTemporarysPlaceWritesNothingThroughIt) {
  derived_fixture f;
  const fs::path victim = f.dir.path() / "card1.mcd";
  const std::vector<u8> card = random_bytes(131072, 9);
  write_bytes(victim, card);
  const fs::path cache = f.mods / "cache";
  const fs::path predictable = cache / (std::string(64, 'a') + ".tmp." + std::to_string(getpid()));
  // The pattern with a second dot after .tmp. matches the build's own temporary but not the link
  // just made at the predictable name. Once the temporary is replaced by a link, the decoder's
  // output descriptor still leads to the removed file, so xdelta3 writes there and the card file
  // keeps its bytes.
  const fs::path dec = fake_decoder(f.dir.path(), "dec",
                                    "ln -s '" + victim.string() + "' '" + predictable.string() + "'\n"
                                    "for n in '" + cache.string() + "'/*.tmp.*.*; do if [ -f \"$n\" ]; then "
                                    "rm -f \"$n\"; ln -s '" + victim.string() + "' \"$n\"; fi; done\n"
                                    "exec /usr/bin/xdelta3 \"$@\"");
  f.env.set("TARNWICK_XDELTA3", dec.string());
  fs::path out;
  std::string error;
  EXPECT_FALSE(f.build(&out, &error));
  EXPECT_EQ(read_bytes(victim), card) << "the link's target keeps its bytes";
  // The decoder itself ends well, and the build fails afterwards because the temporary's name no
  // longer leads to the file the program made.
  const std::string head = "cannot publish derived-disc cache: its temporary file " + cache.string() + "/";
  EXPECT_EQ(error.rfind(head, 0), 0u) << error;
  EXPECT_NE(error.find(" was replaced while the decoder ran"), std::string::npos) << error;
  std::error_code ec;
  EXPECT_FALSE(fs::exists(fs::symlink_status(f.cache(), ec))) << "the link is not the cache entry";
  // The test planted this link, and its name would be counted below as a temporary. That nothing
  // else is found then shows that the build cleared away the link left at its own temporary's
  // name.
  fs::remove(predictable, ec);
  EXPECT_TRUE(f.no_temporaries());
}

// The cache folder is this user's own and closed to others: one open to
// others is made private with a line, one of another user's or a link is
// refused with a line, and nothing is written into either.
TEST(ModDerivedDisc, CacheFolderIsTheUsersAndClosedToOthers) {
  {
    derived_fixture f;
    fs::create_directories(f.mods / "cache");
    // chmod sets the mode exactly, whereas a mode given at creation is reduced by the umask.
    chmod((f.mods / "cache").c_str(), 0777);
    fs::path out;
    std::string error;
    // Standard error is captured here while build captures standard output, which works because
    // gtest keeps the two apart.
    testing::internal::CaptureStderr();
    const bool ok = f.build(&out, &error);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(said, "tarnwick: " + (f.mods / "cache").string() +
                        " was open to other users (mode 0777); made it private (0700)\n");
    struct stat st{};
    ASSERT_EQ(stat((f.mods / "cache").c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits, so none of those may be left either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  {
    derived_fixture f;
    fs::create_directories(f.mods / "cache");
    // Giving the folder away needs root as well. A folder of the user's own is closed and used,
    // but another user's is refused and stays empty.
    ASSERT_EQ(chown((f.mods / "cache").c_str(), nobody_uid(), gid_t(-1)), 0);
    fs::path out;
    std::string error, printed;
    EXPECT_FALSE(f.build(&out, &error, &printed));
    EXPECT_EQ(error, "cannot use the derived-disc cache " + (f.mods / "cache").string() + ": owned by another user");
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(fs::is_empty(f.mods / "cache"));
  }
  {
    derived_fixture f;
    const fs::path elsewhere = f.dir.path() / "shared";
    fs::create_directories(elsewhere);
    fs::create_directories(f.mods);
    // The link leads to a real folder and is still called "not a folder", so the check looks at
    // the link itself.
    fs::create_directory_symlink(elsewhere, f.mods / "cache");
    fs::path out;
    std::string error;
    EXPECT_FALSE(f.build(&out, &error));
    EXPECT_EQ(error, "cannot use the derived-disc cache " + (f.mods / "cache").string() + ": not a folder");
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

// The disc that was verified is the disc the drive reads: a file renamed
// over the cache name after the check, built or reused, changes nothing of
// what the handed-out disc holds.
TEST(ModDerivedDisc, MountedDiscIsTheVerifiedOneWhateverIsRenamedOverItsName) {
  derived_fixture f;
  std::vector<u8> other = f.target;
  // One byte differs and the size does not, so the content alone shows which file is read.
  other[77] ^= 0xFF;
  const fs::path swap = f.dir.path() / "swap.bin";
  fs::path out;
  std::string error, printed;
  ASSERT_TRUE(f.build(&out, &error, &printed)) << error;
  EXPECT_NE(printed, "") << "built";
  write_bytes(swap, other);
  // A rename gives the name to another file and leaves the old file's bytes alone for whoever
  // still holds it. cache() now leads to the altered disc, while f.held has to go on giving the
  // verified one.
  fs::rename(swap, f.cache());
  EXPECT_EQ(f.mounted_bytes(), f.target);

  // Puts the right bytes back under the cache name, so the next build takes the reuse path, which
  // has to hold on to its file in the same way.
  write_bytes(f.cache(), f.target);
  ASSERT_TRUE(f.build(&out, &error, &printed)) << error;
  EXPECT_EQ(printed, "") << "reused";
  write_bytes(swap, other);
  fs::rename(swap, f.cache());
  EXPECT_EQ(f.mounted_bytes(), f.target);
}

// The patch the decoder reads is the patch that was hashed, whatever is
// renamed over its name in between.
TEST(ModDerivedDisc, PatchSwappedAfterItsHashIsNotTheOneDecoded) {
  derived_fixture f;
  std::vector<u8> other = f.target;
  // The second patch is a working one for another disc of the same length. If it were decoded,
  // xdelta3 would succeed but the result would miss the plan's hash, so a successful build shows
  // that the first patch was read.
  for (std::size_t i = 5000; i < 5100; ++i) other[i] ^= 0x33;
  write_bytes(f.dir.path() / "other.bin", other);
  const fs::path evil = f.dir.path() / "evil.vcdiff";
  ASSERT_TRUE(make_vcdiff(f.stock, f.dir.path() / "other.bin", evil));
  // The script runs after the hash check and before xdelta3 reads anything, which is when a swap
  // could count. mv changes what the name leads to, not what the decoder's open descriptor leads
  // to.
  const fs::path dec = fake_decoder(f.dir.path(), "dec",
                                    "mv '" + evil.string() + "' '" + f.patch.string() +
                                        "'\nexec /usr/bin/xdelta3 \"$@\"");
  f.env.set("TARNWICK_XDELTA3", dec.string());
  fs::path out;
  std::string error;
  ASSERT_TRUE(f.build(&out, &error)) << error;
  EXPECT_FALSE(fs::exists(evil)) << "the swap happened";
  EXPECT_EQ(read_bytes(f.cache()), f.target);
  EXPECT_EQ(f.mounted_bytes(), f.target);
}

TEST(ModDerivedDisc, StockDataFileComesFromTheCueSheet) {
  derived_fixture f;
  write_text(f.dir.path() / "stock.cue", "REM x\nFILE \"stock.bin\" BINARY\n");
  fs::path out;
  std::string error;
  testing::internal::CaptureStdout();
  // Called directly because build passes the stock image and not a sheet, so the output is
  // captured by hand as well.
  EXPECT_TRUE(mod_derived_disc_build(f.plan, f.mods, f.dir.path() / "stock.cue", &out, &f.held, &error)) << error;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_bytes(out), f.target);
  write_text(f.dir.path() / "empty.cue", "REM nothing\n");
  // With the cached disc gone the build needs the stock image again, and a sheet without a FILE
  // line ends it with the lookup's own error.
  fs::remove(f.cache());
  EXPECT_FALSE(mod_derived_disc_build(f.plan, f.mods, f.dir.path() / "empty.cue", &out, &f.held, &error));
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
  // The limit is the stock size plus the growth, held at the CD maximum. The third row lands
  // exactly on that maximum and the fourth is cut down to it. In the last row a plain sum would
  // wrap around to 67108863, far below the maximum.
  for (const auto& c : cases) EXPECT_EQ(mod_derived_size_limit(c.stock), c.limit) << c.stock;
  // 100 minutes of 60 seconds, 75 sectors a second and 2352 bytes a sector: 450000 times 2352.
  EXPECT_EQ(MOD_DERIVED_CD_MAX_BYTES, 1058400000u);
}

// A manifest that declares a huge output gets no decoder run and no file:
// the fake decoder below would write whatever size it was allowed.
TEST(ModDerivedDisc, OutputLargerThanTheStockDiscAllowsIsRefusedFirst) {
  // Has to equal the size of the fixture's stock image, from which the build takes its limit.
  const u64 stock = 200000;
  // The limit here is 67308864 bytes. The sizes are one byte past it, then 1 GiB, which is past
  // the CD maximum too, then the largest signed 64-bit value.
  const u64 sizes[] = {stock + MOD_DERIVED_GROWTH_BYTES + 1, 1ull << 30, ~u64(0) >> 1};
  for (const u64 size : sizes) {
    derived_fixture f;
    // The script makes this file as its first act, so its absence proves that the decoder was not
    // started.
    const fs::path ran = f.dir.path() / "ran";
    f.env.set("TARNWICK_XDELTA3",
              fake_decoder(f.dir.path(), "dec", "touch '" + ran.string() + "'\nexec head -c 300000000 /dev/zero")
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
  // Exactly at the limit the size is accepted, and the failing decoder's exit code proves that it
  // was started.
  f.plan.derived_discs[0].output_size = stock + MOD_DERIVED_GROWTH_BYTES;
  fs::path out;
  std::string error;
  EXPECT_FALSE(f.build(&out, &error));
  EXPECT_EQ(error, "trusted xdelta3 decoder failed with exit code 3");
}

// A patch larger than its disc can need is refused by its size alone,
// unread and before anything is made or run (a sparse file of 20 GiB takes
// no room on the disk and would take minutes to hash); one at the bound is
// read and hashed.
TEST(ModDerivedDisc, PatchLargerThanItsDiscCanNeedIsRefusedUnread) {
  derived_fixture probe;
  // For a target of 200777 bytes the limit is 67309641. At the top of the range the sum is held at
  // the largest value, since wrapping around would turn it into a small one.
  const u64 limit = probe.target.size() + MOD_DERIVED_PATCH_MARGIN_BYTES;
  EXPECT_EQ(mod_derived_patch_size_limit(probe.target.size()), limit);
  EXPECT_EQ(mod_derived_patch_size_limit(~u64(0)), ~u64(0));
  const struct {
    u64 size;
    bool refused;  // by its size, else by its checksum
  } cases[] = {{limit + 1, true}, {20ull << 30, true}, {limit, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    derived_fixture f;
    const fs::path ran = f.dir.path() / "ran";
    f.env.set("TARNWICK_XDELTA3", fake_decoder(f.dir.path(), "dec", "touch '" + ran.string() + "'").string());
    // truncate lengthens the real patch with zeros, so its hash no longer matches either. At the
    // limit itself the checksum text therefore shows that the size was accepted and the bytes were
    // read.
    ASSERT_EQ(truncate(f.patch.c_str(), off_t(c.size)), 0);
    fs::path out;
    std::string error;
    EXPECT_FALSE(f.build(&out, &error));
    if (c.refused)
      EXPECT_EQ(error, "pkg: derived-disc patch " + f.patch.string() + " is " + std::to_string(c.size) +
                           " bytes, more than its disc can need (at most " + std::to_string(limit) +
                           " bytes: the output size plus 64 MiB); it is not read");
    else
      EXPECT_EQ(error, "pkg: derived-disc patch checksum failed");
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_FALSE(fs::exists(f.mods / "cache"));
  }
}

// A disc built before is proved by its own size and SHA-256 alone: the
// patch is not read for it (here it no longer matches its checksum), and
// is hashed again only when the disc must be built anew.
TEST(ModDerivedDisc, ReusedDiscIsProvedByItsOwnHashWithoutReadingThePatch) {
  derived_fixture f;
  fs::path out;
  std::string error, printed;
  ASSERT_TRUE(f.build(&out, &error, &printed)) << error;
  ASSERT_EQ(read_bytes(f.cache()), f.target);
  // From here on neither the patch nor the decoder can produce the disc, so a build that succeeds
  // has to have taken the cached one.
  write_bytes(f.patch, random_bytes(5000, 11));
  const fs::path ran = f.dir.path() / "ran";
  f.env.set("TARNWICK_XDELTA3", fake_decoder(f.dir.path(), "dec", "touch '" + ran.string() + "'").string());

  out.clear();
  ASSERT_TRUE(f.build(&out, &error, &printed)) << error;
  EXPECT_EQ(out, f.cache());
  EXPECT_EQ(printed, "");
  EXPECT_EQ(f.mounted_bytes(), f.target);

  // One flipped bit makes the cached disc useless, so the patch is hashed after all. That fails
  // before the building line is printed and before the decoder starts, and the damaged file is
  // left in place.
  std::vector<u8> damaged = f.target;
  damaged[9] ^= 1;
  write_bytes(f.cache(), damaged);
  EXPECT_FALSE(f.build(&out, &error, &printed));
  EXPECT_EQ(error, "pkg: derived-disc patch checksum failed");
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_EQ(read_bytes(f.cache()), damaged);
}

// The run ending while the decoder runs (an exit signal) ends the decoder
// with its group at once and leaves no temporary. In a process of its own:
// the end of the run is never undone.
std::string build_at_the_end_of_the_run_problems() {
  // Problems are gathered as text and returned, empty when there are none, for the caller to judge
  // from outside this process.
  derived_fixture f;
  const fs::path started = f.dir.path() / "started";
  // The script writes some output first, then starts a second process in its group. The sleep's
  // streams lead to /dev/null, so it does not hold the decoder's output open. The process id is
  // written to a side file and renamed into place, so a waiting reader cannot see it half written,
  // and wait keeps the shell alive until it is stopped.
  const fs::path dec = fake_decoder(f.dir.path(), "dec",
                                    "head -c 1000 /dev/zero\n"
                                    "sleep 300 < /dev/null > /dev/null 2>&1 &\n"
                                    "echo $$ > '" + started.string() + ".part'\n"
                                    "mv '" + started.string() + ".part' '" + started.string() + "'\n"
                                    "wait");
  f.env.set("TARNWICK_XDELTA3", dec.string());
  // The build below blocks this thread, so another one has to end the run, and it first waits for
  // the decoder to report that it has started.
  std::thread ender([&started] {
    wait_for_file(started.string(), 30);
    child_run_end_all();
  });
  fs::path out;
  std::string error;
  const bool built = f.build(&out, &error);
  // The thread holds a reference to started, so it has to be joined before the function returns.
  ender.join();
  std::string problems;
  if (built) problems += "the disc was built; ";
  if (error != "trusted xdelta3 decoder " + dec.string() + " was stopped: the run is ending")
    problems += "error: " + error + "; ";
  if (!f.no_temporaries()) problems += "a temporary is left; ";
  if (fs::exists(f.cache())) problems += "a cache file was published; ";
  // Stays 0 when the file is missing or holds no number. The shell's process id is used as the
  // group's id, which holds when the decoder leads its own group; the sleep in that group has to
  // be gone too.
  long group = 0;
  std::ifstream(started) >> group;
  if (group <= 0) problems += "the decoder did not start; ";
  if (group > 0 && !process_group_ends(pid_t(group), 10)) problems += "a process of the decoder's group lives on; ";
  return problems;
}

TEST(ModDerivedDisc, EndOfTheRunStopsTheBuildAndLeavesNoTemporary) {
  expect_no_problems_in_own_process(build_at_the_end_of_the_run_problems);
}

TEST(ModDerivedDisc, PruneKeepsOnlyTheSelectedPlansDisc) {
  scratch_dir dir("modrt_prune");
  const fs::path cache = dir.path() / "mods" / "cache";
  fs::create_directories(cache);
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  // A process id no process has: above the kernel's largest.
  const std::string gone = "4194305";
  // The test's own process is certain to be alive, so a temporary bearing its id counts as one
  // still in use.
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
  // What stays is the selected disc, the living process's temporary, names that are not cache
  // names (ABC.bin lacks the 64-character stem), and a folder and a link that bear such a name but
  // are not regular files.
  const std::set<std::string> want = {b + ".bin", b + ".tmp." + alive, "notes.txt", "ABC.bin",
                                      std::string(64, 'd') + ".bin", std::string(64, 'f') + ".bin"};
  EXPECT_EQ(left, want);
  // The lines are compared as one text, so the removals have to be reported in name order: the
  // .bin of a, its temporary, then the .bin of c.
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
