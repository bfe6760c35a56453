// Bad media and saves that fail, run through the built program: a disc that
// cannot be booted ends the run at once with exit 1 and names the disc (and
// the sector or file); a card file that is not one card is left untouched;
// a card that could not be saved makes the run fail and is named.
#include "program_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cdrom/chd.h"

namespace {

const char* const k_bios = TW_BINARY_DIR "/bios/openbios.bin";
const char* const k_demo_dir = TW_BINARY_DIR "/guest/demo/disc";
const char* const k_demo_game = TW_BINARY_DIR "/guest/demo/game.toml";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class ProgramMedia : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    media_ = root_ / "media";
    fs::create_directory(media_);
    // The bundled BIOS, which runs under a game configuration.
    fs::create_directory(dir_ / "bios");
    fs::copy_file(k_bios, dir_ / "bios" / "openbios.bin");
  }
  std::string demo(const char* name) const { return (fs::path(k_demo_dir) / name).string(); }
  // Makes the next runs see the folder `cards` read-only, for root too: it
  // is bound read-only onto itself in a mount namespace of the run's own
  // (unshare -m). False where no such namespace can be made.
  bool cards_read_only(const fs::path& cards) {
    if (access("/usr/bin/unshare", X_OK) != 0 ||
        std::system(("/usr/bin/unshare -m sh -c 'mount --bind -o ro " + cards.string() + " " + cards.string() +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
      return false;
    prefix_ = {"/usr/bin/unshare", "-m", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
               cards.string()};
    return true;
  }

  fs::path media_;
};

// The table of discs that cannot be booted. Each run ends by itself within
// seconds (the bound of 20 s is only a safety net), with exit 1, a line that
// names the disc, and nothing written next to the program but the exit trace.
TEST_F(ProgramMedia, BadDiscEndsTheRunWithItsNameAndExit1) {
  if (!fs::exists(demo("demo.chd"))) GTEST_SKIP() << "no demo disc in this build";
  struct disc_case {
    const char* name;
    std::function<fs::path()> make;
    std::vector<std::string> said;  // parts of standard error, {disc} = the disc's path
  };
  const std::vector<disc_case> cases = {
      {"random 248 KiB .iso",
       [&] {
         std::mt19937 rng(248);
         std::string b(248 * 1024, '\0');
         for (char& c : b) c = static_cast<char>(rng());
         const fs::path p = media_ / "random.iso";
         std::ofstream(p, std::ios::binary) << b;
         return p;
       },
       {"tty: BIOS: cannot boot the disc: it holds no ISO9660 volume",
        "tarnwick: cannot boot the disc {disc}: it holds no ISO9660 volume"}},
      {"BIN cut at 100,000 bytes",
       [&] {
         const fs::path p = media_ / "cut.bin";
         std::ofstream(p, std::ios::binary) << slurp(demo("demo.bin")).substr(0, 100000);
         return p;
       },
       {"cdrom: cannot read sector ", " of {disc}: past the end of the image (it has 42 sectors)",
        "tty: BIOS: cannot boot the disc: repeated read errors (sector ",
        "tarnwick: cannot boot the disc {disc}: sectors of the disc cannot be read"}},
      {"CHD with an inverted hunk",
       [&] {
         // The hunk holding sector 16 (the volume descriptor), its stored
         // bytes inverted.
         std::string b = slurp(demo("demo.chd"));
         chd_file* chd = nullptr;
         EXPECT_EQ(chd_open(demo("demo.chd"), &chd, nullptr), CHD_ERR_NONE);
         const u32 hunk = 16 / (chd_get_header(chd)->hunk_bytes / k_chd_frame_bytes);
         chd_hunk_info info{};
         EXPECT_EQ(chd_get_hunk_info(chd, hunk, &info), CHD_ERR_NONE);
         chd_close(chd);
         EXPECT_LT(info.kind, CHD_HUNK_SELF);
         EXPECT_GT(info.length, 0u);
         for (u32 i = 0; i < info.length; ++i) b[info.offset + i] = static_cast<char>(~b[info.offset + i]);
         const fs::path p = media_ / "damaged.chd";
         std::ofstream(p, std::ios::binary) << b;
         return p;
       },
       {"cdrom: cannot read sector 16 of {disc}: CHD hunk ",
        "tty: BIOS: cannot boot the disc: repeated read errors (sector 16)",
        "tarnwick: cannot boot the disc {disc}: sectors of the disc cannot be read"}},
      {"cue whose BIN is missing",
       [&] {
         const fs::path p = media_ / "game.cue";
         std::ofstream(p) << "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
         return p;
       },
       {"Disc Could Not Be Mounted: The disc image could not be mounted",
        "Missing files:\n" + (root_ / "media" / "game.bin").string() + "\n"}},
      {"folder",
       [&] {
         const fs::path p = media_ / "GAME";
         fs::create_directory(p);
         return p;
       },
       {"{disc} is a folder, not a disc image",
        "tarnwick: cannot boot the disc {disc}: it could not be opened, so the drive is empty"}},
  };
  for (const disc_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path disc = c.make();
    const std::set<std::string> media_before = names_in(media_);
    run_result r = run({"--headless", "--bios", k_bios, "--disc", disc.string()}, {}, 120000);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_FALSE(r.stopped) << "the run ends by itself";
    EXPECT_FALSE(has(r.err, "found and verified")) << r.err;
    for (std::string part : c.said) {
      for (size_t at; (at = part.find("{disc}")) != std::string::npos;) part.replace(at, 6, disc.string());
      EXPECT_TRUE(has(r.err, part)) << "missing: " << part << "\n" << r.err;
    }
    std::set<std::string> written = names_in(dir_);
    written.erase("tarnwick");
    written.erase("bios");
    written.erase("psx_cps_exit_trace.json");
    // Every run leaves its run report, and the watchdog its heartbeat.
    EXPECT_EQ(written.erase("psx_last_run_report.json"), 1u);
    written.erase("psx_freeze_heartbeat.json");
    EXPECT_TRUE(written.empty()) << "written: " << *written.begin();
    EXPECT_EQ(names_in(media_), media_before);
    std::ifstream report_in(dir_ / "psx_last_run_report.json");
    const std::string report((std::istreambuf_iterator<char>(report_in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(report, "\"reason\": \"atexit\"")) << report.substr(0, 300);
    fs::remove(dir_ / "psx_cps_exit_trace.json");
    fs::remove(dir_ / "psx_last_run_report.json");
    fs::remove(dir_ / "psx_freeze_heartbeat.json");
  }
}

// Under the game's configuration too, a disc that does not boot leaves the
// card folder as it was: no new cards, no save-state folder, no marker.
TEST_F(ProgramMedia, BadDiscUnderTheGameConfigCreatesNothingInTheCardFolder) {
  if (!fs::exists(demo("demo.cue"))) GTEST_SKIP() << "no demo disc in this build";
  std::mt19937 rng(248);
  std::string b(248 * 1024, '\0');
  for (char& c : b) c = static_cast<char>(rng());
  const fs::path disc = media_ / "random.iso";
  std::ofstream(disc, std::ios::binary) << b;
  const fs::path cards = dir_ / "cards";
  fs::create_directory(cards);
  run_result r = run({"--headless", "--game", k_demo_game, "--disc", disc.string(), "--memcard-dir", "cards"},
                     {}, 20000);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "tarnwick: cannot boot the disc " + disc.string())) << r.err;
  const std::set<std::string> left = names_in(cards);
  EXPECT_TRUE(left.empty()) << "created: " << *left.begin();
}

// Card files that are not one 131,072-byte card are never cut or formatted:
// the demo, which saves on card 1, runs with that card left out, and one
// line says why. Without the card the demo's save finds no card at once:
// the run ends by itself after its 301 frames, with exit 0 and the card check
// failed, and the file (or folder) is as it was.
TEST_F(ProgramMedia, CardFileThatIsNotOneCardIsLeftAsItIs) {
  if (!fs::exists(demo("demo.cue"))) GTEST_SKIP() << "no demo disc in this build";
  struct card_case {
    const char* name;
    size_t size;  // 0: a folder
    std::string why;
  };
  const fs::path card = dir_ / "card1.mcd";
  const std::vector<card_case> cases = {
      {"1,000 bytes", 1000, card.string() + " is 1000 bytes, not a 131,072-byte card image"},
      {"131,136 bytes", 131136, card.string() + " is 131136 bytes, not a 131,072-byte card image"},
      {"200,000 bytes", 200000, card.string() + " is 200000 bytes, not a 131,072-byte card image"},
      {"a folder", 0, "cannot read " + card.string() + ": Is a directory"},
  };
  for (const card_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content(c.size, '\0');
    std::mt19937 rng(static_cast<u32>(c.size));
    for (char& ch : content) ch = static_cast<char>(rng());
    if (c.size == 131136) content.replace(64, 2, "MC");  // a card behind a 64-byte header
    if (c.size == 0) {
      fs::create_directory(card);
      write("card1.mcd/inside", "kept");
    } else {
      write("card1.mcd", content);
    }
    run_result r = run({"--headless", "--game", k_demo_game, "--disc", demo("demo.cue")}, {}, 120000);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(r.stopped) << "the run ends by itself";
    // The result block comes only from a run that ended by itself, and its
    // VBlank count is the 301 frames of a run with the card: the save found
    // no card at once instead of waiting frames for one.
    EXPECT_TRUE(has(r.err, "tty: demo: VBLANK ok 00000000 0000012D")) << r.err;
    EXPECT_TRUE(has(r.err, "tty: demo: CARD FAILED ")) << r.err;
    EXPECT_TRUE(has(r.err, "tty: demo: 11/12 checks passed")) << r.err;
    if (c.size == 0) {
      EXPECT_TRUE(fs::is_directory(card));
      EXPECT_EQ(names_in(card), std::set<std::string>{"inside"});
      EXPECT_EQ(slurp(card / "inside"), "kept");
    } else {
      EXPECT_EQ(slurp(card), content) << "the file's bytes are unchanged";
    }
    EXPECT_TRUE(has(r.err, "memory card 1: " + c.why + "; the card is not inserted for this run")) << r.err;
    EXPECT_FALSE(has(r.err, "memory card 1 was NOT saved")) << "a refused file is not a lost save";
    fs::remove_all(card);
  }
}

// A card file of one card's size that holds no formatted card (random
// bytes): the demo formats the card and saves on it, but the file's old
// bytes are first copied beside it, and one line says where.
TEST_F(ProgramMedia, CardFileThatHoldsNoFormattedCardIsCopiedBeforeTheGameWritesIt) {
  if (!fs::exists(demo("demo.cue"))) GTEST_SKIP() << "no demo disc in this build";
  std::string noise(131072, '\0');
  std::mt19937 rng(131072);
  for (char& ch : noise) ch = static_cast<char>(rng());
  noise[0] = 'X';  // not "MC"
  write("card1.mcd", noise);
  run_result r = run({"--headless", "--game", k_demo_game, "--disc", demo("demo.cue")}, {}, 60000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "tty: demo: 12/12 checks passed")) << r.err;
  const fs::path card = dir_ / "card1.mcd";
  EXPECT_TRUE(has(r.err, "memory card 1: " + card.string() + " held no formatted card; its contents are kept in " +
                             card.string() + ".unformatted before the first write to it\n"))
      << r.err;
  EXPECT_EQ(slurp(dir_ / "card1.mcd.unformatted"), noise) << "the file's bytes are kept";
  const std::string now = slurp(card);
  EXPECT_EQ(now.size(), 131072u);
  EXPECT_EQ(now.substr(0, 2), "MC") << "the demo's card is in the file";
}

// A card kept private stays so: a 0600 file that holds no card is copied
// 0600 and written 0600 by the run, a card the user made 0640 keeps 0640 in
// the next run, and the card file the run makes takes the umask's 0644.
TEST_F(ProgramMedia, CardFilesAndTheirCopiesKeepTheirMode) {
  if (!fs::exists(demo("demo.cue"))) GTEST_SKIP() << "no demo disc in this build";
  auto mode = [](const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
  };
  std::string noise(131072, '\0');
  std::mt19937 rng(600);
  for (char& ch : noise) ch = static_cast<char>(rng());
  noise[0] = 'X';  // not "MC"
  write("card1.mcd", noise);
  const fs::path card = dir_ / "card1.mcd";
  ASSERT_EQ(chmod(card.c_str(), 0600), 0);
  const mode_t old_mask = umask(022);
  run_result first = run({"--headless", "--game", k_demo_game, "--disc", demo("demo.cue")}, {}, 60000);
  EXPECT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_TRUE(has(first.err, "tty: demo: 12/12 checks passed")) << first.err;
  EXPECT_EQ(slurp(dir_ / "card1.mcd.unformatted"), noise);
  EXPECT_EQ(mode(dir_ / "card1.mcd.unformatted"), 0600u) << "the copy is as private as the file";
  EXPECT_EQ(slurp(card).substr(0, 2), "MC");
  EXPECT_EQ(mode(card), 0600u) << "the written card stays private";
  EXPECT_EQ(mode(dir_ / "card2.mcd"), 0644u) << "a new card takes the umask";
  ASSERT_EQ(chmod(card.c_str(), 0640), 0);
  run_result second = run({"--headless", "--game", k_demo_game, "--disc", demo("demo.cue")}, {}, 60000);
  umask(old_mask);
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_TRUE(has(second.err, "tty: demo: 12/12 checks passed")) << second.err;
  EXPECT_EQ(mode(card), 0640u);
}

// A card folder that refuses writes, for root too: the folder is bound
// read-only onto itself in a mount namespace of the run's own (unshare -m).
// The demo's save stays in memory, and at the end the run names the card
// that was not saved and exits 1; the same run in the writable folder exits
// 0. Skipped where no mount namespace can be made.
TEST_F(ProgramMedia, CardFolderThatRefusesWritesFailsTheRun) {
  if (!fs::exists(demo("demo.cue"))) GTEST_SKIP() << "no demo disc in this build";
  const std::vector<std::string> args = {"--headless", "--game", k_demo_game, "--disc", demo("demo.cue"),
                                         "--memcard-dir", "cards"};
  run_result ok = run(args, {}, 60000);
  ASSERT_EQ(ok.code, 0) << ok.out << ok.err;
  EXPECT_TRUE(has(ok.err, "tty: demo: 12/12 checks passed")) << ok.err;
  EXPECT_FALSE(has(ok.err, "NOT saved")) << ok.err;
  const fs::path cards = dir_ / "cards";
  const std::string card1 = slurp(cards / "card1.mcd");
  ASSERT_EQ(card1.size(), 131072u);

  if (!cards_read_only(cards)) GTEST_SKIP() << "no mount namespace with a read-only bind mount here";
  run_result r = run(args, {}, 60000);
  prefix_.clear();
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "tarnwick: memory card 1 was NOT saved: cannot create temporary for " +
                             (cards / "card1.mcd").string() + ": Read-only file system"))
      << r.err;
  EXPECT_TRUE(has(r.err, "memory card 1: no lock can be had (cannot make " + (cards / "card1.mcd.lock").string() +
                             ": Read-only file system); the card is inserted without one"))
      << r.err;
  EXPECT_EQ(slurp(cards / "card1.mcd"), card1);
  // The run that ends with 1 for its cards writes its run report too.
  EXPECT_TRUE(has(slurp(dir_ / "psx_last_run_report.json"), "\"reason\": \"atexit\"")) << "no run report";
}

// The same read-only folder with no card in it yet: the cards cannot be
// made, so they are not inserted, and the end of the run says so in the
// same words (not that a card of the run was lost); the run ends with 1 and
// writes its run report.
TEST_F(ProgramMedia, CardThatCannotBeMadeIsNamedAsNotInsertedAndTheRunReportIsWritten) {
  if (!fs::exists(demo("demo.cue"))) GTEST_SKIP() << "no demo disc in this build";
  const fs::path cards = dir_ / "cards";
  fs::create_directory(cards);
  if (!cards_read_only(cards)) GTEST_SKIP() << "no mount namespace with a read-only bind mount here";
  run_result r = run({"--headless", "--game", k_demo_game, "--disc", demo("demo.cue"), "--memcard-dir", "cards"},
                     {}, 60000);
  prefix_.clear();
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  for (int n = 1; n <= 2; ++n) {
    const std::string card = (cards / ("card" + std::to_string(n) + ".mcd")).string();
    const std::string why = "cannot create temporary for " + card + ": Read-only file system";
    EXPECT_TRUE(has(r.err, "memory card " + std::to_string(n) + ": " + why + "; the card is not inserted for this run\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "tarnwick: memory card " + std::to_string(n) +
                               " was not inserted, as its file could not be made, so this run saved nothing on it: " +
                               why + "\n"))
        << r.err;
  }
  EXPECT_FALSE(has(r.err, "NOT saved")) << r.err;
  EXPECT_FALSE(has(r.err, "no lock can be had")) << "no line of a lock for a card that is not in";
  EXPECT_TRUE(names_in(cards).empty());
  EXPECT_TRUE(has(slurp(dir_ / "psx_last_run_report.json"), "\"reason\": \"atexit\"")) << "no run report";
}

// A headless run opens no texture pack: a pack asked for gets one line that
// says so, and a mistyped folder is not made.
TEST_F(ProgramMedia, HeadlessRunNamesTheTexturePackItDoesNotOpen) {
  const fs::path typo = media_ / "pakc";
  run_result r = run({"--headless", "--bios", k_bios}, {"PS1_VELDCRAFT_HD_TEXTURE_ROOT=" + typo.string()}, 4000);
  EXPECT_TRUE(has(r.err, "VELDCRAFT_TEXTURES not opened: a headless run draws with the software renderer, which "
                         "keeps the console's texels (PS1_VELDCRAFT_HD_TEXTURE_ROOT=" +
                             typo.string() + ")\n"))
      << r.err;
  EXPECT_FALSE(fs::exists(typo));
}

}  // namespace
