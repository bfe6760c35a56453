/*
 * Checks how start-up chooses, verifies and describes a disc image, by calling the disc functions
 * directly and comparing the exact text they print. A startup_held receives the outcome, such as
 * the selected path, and also supplies the configured number and disc list the roster is worked
 * out from. k_iso is the disc that opens; paths under /nonexistent-tw are the ones that do not.
 * startup_headless is set during static initialisation, before the first test, so messages reach
 * standard error, where the tests capture them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/startup_flags.h"
#include "app/disc_select.h"
#include "app/file_dialog.h"
#include "app/startup.h"
#include "app/startup_lookups.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// No message box in these tests.
const bool k_no_boxes = (startup_headless = true);

// Adjacent literals are joined here, so TW_BINARY_DIR must be a string literal. The image has to
// be a PAL disc with serial SLES-99173, since the region and verify tests expect both.
const std::string k_iso = TW_BINARY_DIR "/tests/cdrom/discs/test.iso";

TEST(DiscRegion, Table) {
  struct region_case {
    const char* region;
    const char* code;
    bool pal;
  };
  // The last two rows are the fallback: an empty region and a lower-case "pal" both give an empty
  // drive code and no PAL, so regions match by exact case.
  const region_case cases[] = {{"PAL", "SCEE", true}, {"NTSC-J", "SCEI", false},
                               {"NTSC-U", "SCEA", false}, {"", "", false}, {"pal", "", false}};
  for (const region_case& c : cases) {
    disc_region_effect e = disc_region_effect_for(c.region);
    EXPECT_STREQ(e.drive_code, c.code) << c.region;
    EXPECT_EQ(e.pal, c.pal) << c.region;
  }
}

TEST(DiscRegion, MountedDiscLine) {
  startup_held held;
  testing::internal::CaptureStdout();
  disc_region_effect e = startup_disc_region(&held, k_iso);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: disc region PAL (serial SLES-99173)\n");
  EXPECT_TRUE(e.pal);
  EXPECT_STREQ(e.drive_code, "SCEE");
  testing::internal::CaptureStdout();
  // held has already been through the PAL disc; an empty path must still print nothing and give
  // pal false, so the first result does not carry over.
  e = startup_disc_region(&held, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(e.pal) << "no disc: NTSC";
}

TEST(DiscVerify, Boxes) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(disc_verify_for_game(k_iso, "SLES-99173"));
  EXPECT_TRUE(disc_verify_for_game(k_iso, ""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "matching or no expected ID: no message";
  testing::internal::CaptureStderr();
  // A wrong ID only warns: the result stays true and the run may go on. The ID goes in as
  // "scus-00001" and is shown in upper case.
  EXPECT_TRUE(disc_verify_for_game(k_iso, "scus-00001"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Disc Image Warning: The disc header is readable, but it does not contain the expected game "
            "ID SCUS-00001 in the early disc metadata.\n\nThis may be the wrong game or a corrupt image. "
            "The runtime will try to run it anyway.\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(disc_verify_for_game("/nonexistent-tw/game.iso", ""));
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(err.rfind("Disc Image Not Found: ", 0), 0u) << err;
  EXPECT_NE(err.find("\n\nSelected path:\n/nonexistent-tw/game.iso\n"), std::string::npos) << err;
}

// What a resolution did is said before the disc is used: a sheet set aside
// for the image beside it (with its own notice), and each line of a sheet
// that was not understood.
TEST(DiscSelect, ResolutionNoticesAndIgnoredCueLinesAreSaid) {
  tw_test::scratch_dir dir("disc_notices");
  fs::copy_file(k_iso, dir.path() / "game.iso");
  // Writing "" still creates the file, with zero bytes: a sheet that names no payload, which makes
  // the resolution fall back to game.iso. The temporary stream closes at the end of the statement,
  // so the file is complete before it is read.
  std::ofstream(dir.path() / "game.cue") << "";
  fs::copy_file(k_iso, dir.path() / "other.iso");
  std::ofstream(dir.path() / "other.cue") << "garbage line\nFILE \"other.iso\" BINARY\n  TRACK 01 MODE1/2048\n"
                                             "FROB 1 2 3\n    INDEX 01 00:00:00\n";
  struct notice_case {
    std::string disc;
    std::string selected;
    std::string err;
  };
  const notice_case cases[] = {
      {(dir.path() / "game.cue").string(), (dir.path() / "game.iso").string(),
       "tarnwick: The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to "
       "\"game.iso\". CD audio tracks described by the cue will not be available.\n"},
      {(dir.path() / "other.cue").string(), (dir.path() / "other.cue").string(),
       "tarnwick: cue sheet \"other.cue\" line 1 ignored: garbage line\n"
       "tarnwick: cue sheet \"other.cue\" line 4 ignored: FROB 1 2 3\n"},
      // The bare image mounted through its one-track sheet: no notice, but
      // the sheet's stray lines.
      {(dir.path() / "other.iso").string(), (dir.path() / "other.cue").string(),
       "tarnwick: cue sheet \"other.cue\" line 1 ignored: garbage line\n"
       "tarnwick: cue sheet \"other.cue\" line 4 ignored: FROB 1 2 3\n"},
  };
  for (const notice_case& c : cases) {
    SCOPED_TRACE(c.disc);
    startup_held held;
    startup_choices choices;
    // disc_path is a bare pointer into c.disc, which lives in cases for the whole loop.
    choices.disc_path = c.disc.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(startup_select_disc(&choices, &held, "/nonexistent-tw/tarnwick"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(held.selected_disc, c.selected);
  }
}

TEST(DiscSelect, HeadlessRefusalEndsWithoutDisc) {
  startup_held held;
  held.game_config_in_use = true;
  held.game_name = "Test Game";
  startup_choices choices;
  testing::internal::CaptureStderr();
  // No disc path was given but a game configuration is in use, so a disc must be asked for.
  // Headless, the question becomes this text, with game_name inside the dialog's title, and the
  // result 1 ends start-up.
  EXPECT_EQ(startup_select_disc(&choices, &held, nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: headless — cannot prompt for 'Select Test Game disc image (.cue / .bin / .img / "
            ".iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>   (or set it in "
            "game.toml).\ntarnwick: no disc image selected; exiting.\n");
  startup_held none;
  EXPECT_EQ(startup_select_disc(&choices, &none, nullptr), 0) << "nothing configured: the step is skipped";
}

// A dialog that offers an image that cannot be opened, then is cancelled.
int g_dialog_calls = 0;
bool unopenable_then_cancel(const std::string&, const char* const*, std::string* out, const char* option) {
  EXPECT_STREQ(option, "--disc");
  // The first call sees 0 and goes on to offer a path; the second sees 1 and returns false, which
  // counts as a cancel and ends the asking.
  if (g_dialog_calls++ > 0) return false;
  *out = "/nonexistent-tw/picked.cue";
  return true;
}

TEST(DiscSelect, UnopenableChoiceAsksAgain) {
  startup_held held;
  held.game_config_in_use = true;
  startup_choices choices;
  file_dialog_hook = unopenable_then_cancel;
  testing::internal::CaptureStderr();
  EXPECT_EQ(startup_select_disc(&choices, &held, nullptr), 1);
  std::string err = testing::internal::GetCapturedStderr();
  file_dialog_hook = file_dialog_open;
  EXPECT_EQ(g_dialog_calls, 2) << "shown again after the refused image";
  EXPECT_EQ(err.rfind("Disc Image Not Found: ", 0), 0u) << err;
  // The refused path must not stay behind as the selection.
  EXPECT_TRUE(held.selected_disc.empty());
}

TEST(DiscMount, FailureText) {
  // With the selected and mounted paths equal there is no "Mounted as:" part, and an empty third
  // argument gives the "found and verified" wording.
  EXPECT_EQ(disc_mount_failure_text("/d/game.bin", "/d/game.bin", ""),
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game "
            "would boot with an empty drive.\n\nSelected:\n/d/game.bin\n\nIf this is a .cue, check that "
            "every FILE line it names exists next to it; selecting the .bin directly also works.");
  // With files missing the image was not verified, and the text says so.
  EXPECT_EQ(disc_mount_failure_text("/d/game.bin", "/d/game.cue", "missing: /d/track2.bin"),
            "The disc image could not be mounted, so the game would boot with an empty drive.\n\n"
            "Selected:\n/d/game.bin\nMounted as:\n/d/game.cue\n\n"
            "missing: /d/track2.bin\n\nIf this is a .cue, check that every FILE line it names exists "
            "next to it; selecting the .bin directly also works.");
}

// What a mount failure lists: the files a cue names that are missing (their
// resolved paths), a folder as a folder, nothing for a bare image.
TEST(DiscMount, MissingFilesAreListed) {
  tw_test::scratch_dir dir("disc_missing");
  const fs::path cue = dir.path() / "game.cue";
  // Of the three files named, only music.bin gets made, so game.bin and gone.bin are listed, in
  // sheet order. The CRLF line ends must not become part of the names.
  std::ofstream(cue) << "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                        "FILE \"music.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                        "FILE \"gone.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n";
  std::ofstream(dir.path() / "music.bin") << std::string(2352, '\0');
  EXPECT_EQ(disc_missing_files(cue.string()),
            "Missing files:\n" + (dir.path() / "game.bin").string() + "\n" + (dir.path() / "gone.bin").string());
  EXPECT_EQ(disc_missing_files(dir.path().string()), dir.path().string() + " is a folder, not a disc image.");
  EXPECT_EQ(disc_missing_files((dir.path() / "music.bin").string()), "");
}

TEST(DiscRoster, PositionOfTheSelectedDisc) {
  startup_held held;
  // The configured number is the fallback for current, used when the selected disc cannot be
  // placed in a roster.
  held.selected_disc_number = 3;
  held.discs = {"/d/disc1.iso"};
  disc_roster r = disc_roster_for(&held);
  EXPECT_TRUE(r.paths.empty()) << "a single disc registers no roster";
  EXPECT_EQ(r.current, 3);
  held.discs = {"/d/disc1.iso", "/d/disc2.iso"};
  // Matches the second entry although the case differs, and that position, counted from 1, wins
  // over the configured 3. The roster keeps the paths as they were listed.
  held.selected_disc = "/D/DISC2.ISO";
  r = disc_roster_for(&held);
  EXPECT_EQ(r.paths, (std::vector<std::string>{"/d/disc1.iso", "/d/disc2.iso"}));
  EXPECT_EQ(r.current, 2);
  held.selected_disc = "/d/other.iso";
  // The configured 3 is returned as it is, even though the roster holds two discs.
  EXPECT_EQ(disc_roster_for(&held).current, 3) << "not listed: the configured number";
  // With neither a list nor a configured number, current is 1, never 0.
  held.selected_disc_number = 0;
  held.discs = {};
  EXPECT_EQ(disc_roster_for(&held).current, 1);
}

}  // namespace
