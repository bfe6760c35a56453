// Cue sheet reading and disc path resolution.
#include "cdrom/cue_sheet.h"
#include "cdrom/disc_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "disc_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

using namespace disc_test;
namespace fs = std::filesystem;

namespace {

// Exercises the cue sheet parser and the disc path resolver on small sheets and images written
// into scratch folders. Parser tests pass text through this helper, which writes it to s.cue and
// parses it from there, so a second call in the same folder replaces the earlier sheet while
// results already returned are kept by the caller. Resolver tests write named sheets beside image
// files and compare the mount path, flags and exact notice. The last test runs the same entry
// points on other threads, so that a call that blocks on a FIFO is seen as a failure.
cue_sheet parse_text(const fs::path& dir, const std::string& text) {
  write_file(dir / "s.cue", text);
  return cue_parse((dir / "s.cue").string());
}

}  // namespace

TEST(cue_sheet, file_lines) {
  tw_test::scratch_dir dir("cue_file");
  write_file(dir.path() / "My Game (Disc 1).bin", "x");
  struct file_case {
    const char* line;
    std::size_t files;
    const char* name;
    u8 binary;
  };
  // A line without a usable name, such as an unclosed or empty quote, must add no file at all. The
  // type is matched without regard to case, and a missing or different type gives binary 0.
  const file_case cases[] = {
      {"FILE \"My Game (Disc 1).bin\" BINARY", 1, "My Game (Disc 1).bin", 1},
      {"  file game.bin binary", 1, "game.bin", 1},
      {"\tFILE \"a b.wav\" WAVE", 1, "a b.wav", 0},
      {"FILE \"unclosed.bin BINARY", 0, "", 0},
      {"FILE \"\" BINARY", 0, "", 0},
      {"FILE", 0, "", 0},
      {"FILE x.bin", 1, "x.bin", 0},
      // A quote counts only where it opens the name; a quoted type is a type.
      {"FILE game.bin \"BINARY\"", 1, "game.bin", 1},
      {"FILE game.bin \"WAVE\"", 1, "game.bin", 0},
      // A CD-TEXT file line is not a FILE line: the sheet stays usable.
      {"CDTEXTFILE \"game.cdt\"", 0, "", 0},
      {"REM FILE \"x.bin\" BINARY", 0, "", 0},
      {"FILENAME x.bin BINARY", 0, "", 0},
  };
  for (const file_case& c : cases) {
    // The CRLF ending must not end up in the type, or "BINARY\r" would no longer count as BINARY.
    cue_sheet s = parse_text(dir.path(), std::string(c.line) + "\r\n");
    // ok says that the sheet could be read, not that it named anything, so it is 1 even for the
    // lines that give no file.
    EXPECT_EQ(s.ok, 1);
    ASSERT_EQ(s.files.size(), c.files) << c.line;
    // files[0] does not exist for these cases.
    if (c.files == 0) continue;
    EXPECT_EQ(s.files[0].name, c.name) << c.line;
    EXPECT_EQ(s.files[0].binary, c.binary) << c.line;
  }
  cue_sheet s = parse_text(dir.path(), "FILE \"My Game (Disc 1).bin\" BINARY\n");
  // The image was written at the top of the test, so exists and the resolved path can be checked
  // here; the table above looks only at the parsed text.
  EXPECT_EQ(s.files[0].exists, 1);
  EXPECT_EQ(s.files[0].resolved_path, (dir.path() / "My Game (Disc 1).bin").string());
  EXPECT_TRUE(cue_sheet_all_files_usable(s));
  s = parse_text(dir.path(), "FILE \"My Game (Disc 1).bin\" BINARY\nCDTEXTFILE \"g.cdt\"\n");
  EXPECT_TRUE(cue_sheet_all_files_usable(s));
  EXPECT_FALSE(cue_sheet_has_non_binary(s));
  s = parse_text(dir.path(), "FILE \"a.wav\" WAVE\n");
  EXPECT_TRUE(cue_sheet_has_non_binary(s));
  // This file is neither BINARY nor present in the folder, so the sheet cannot be usable.
  EXPECT_FALSE(cue_sheet_all_files_usable(s));
  // A sheet that does not exist is reported through ok and not by an exception.
  EXPECT_EQ(cue_parse((dir.path() / "none.cue").string()).ok, 0);
}

// Lines the reader does not take are listed with their numbers; blank lines
// and the commands that hold nothing a disc needs are not.
TEST(cue_sheet, ignored_lines_are_listed) {
  tw_test::scratch_dir dir("cue_ignored");
  write_file(dir.path() / "g.bin", std::string(2352, '\0'));
  const cue_sheet s = parse_text(dir.path(),
                                 "REM GENRE Game\r\n"          // 1
                                 "TITLE \"A Game\"\r\n"        // 2
                                 "PERFORMER \"Someone\"\r\n"   // 3
                                 "garbage line\r\n"            // 4
                                 "FILE \"g.bin\" BINARY\r\n"   // 5
                                 "\r\n"                        // 6
                                 "  TRACK 01 MODE2/2352\r\n"   // 7
                                 "    FLAGS DCP\r\n"           // 8
                                 "FROB 1 2 3\r\n"              // 9
                                 "    INDEX 01 xx:00:00\r\n"   // 10
                                 "    INDEX 01 00:00:00\r\n"   // 11
                                 "FILE\n"                       // 12
                                 "FILENAME x.bin BINARY\n");    // 13
  ASSERT_EQ(s.files.size(), 1u);
  ASSERT_EQ(s.tracks.size(), 1u);
  const std::vector<std::pair<u32, std::string>> want = {{4, "garbage line"},
                                                         {9, "FROB 1 2 3"},
                                                         {10, "    INDEX 01 xx:00:00"},
                                                         {12, "FILE"},
                                                         {13, "FILENAME x.bin BINARY"}};
  std::vector<std::pair<u32, std::string>> got;
  // Copied into pairs so that one comparison covers order, numbers and text together.
  for (const cue_ignored_line& l : s.ignored) got.emplace_back(l.number, l.text);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(cue_sheet_all_files_usable(s)) << "ignored lines change nothing else";
}

TEST(cue_sheet, track_types_and_indexes) {
  tw_test::scratch_dir dir("cue_tracks");
  cue_sheet s = parse_text(dir.path(),
                           "INDEX 01 00:00:00\n"  // before any FILE: ignored
                           "FILE \"g.bin\" BINARY\n"
                           "  TRACK 01 MODE2/2352\n"
                           "    INDEX 01 00:00:00\n"
                           "    INDEX 01 00:10:00\n"  // a second INDEX 01: ignored
                           "  TRACK 02 AUDIO\n"
                           "    PREGAP 00:02:00\n"
                           "    INDEX 00 01:00:10\n"
                           "    INDEX 01 01:02:10\n"
                           "  TRACK 03 MODE1\n"
                           "    INDEX 01 02:00:00\n"
                           "    POSTGAP 00:01:00\n"
                           "  TRACK 04 MODE1/2048\n"
                           "    POSTGAP 00:03:00\n"  // before its INDEX 01: ignored
                           "    INDEX 01 03:00:00\n"
                           "  TRACK 05 MODE2/2336\n"
                           "    INDEX 01 04:00:00\n"
                           "  TRACK 06 MODE2/1234\n"
                           "    INDEX 01 05:00:00\n"
                           "  TRACK 00 MODE1/2048\n"  // number 0: never added
                           "    INDEX 01 06:00:00\n"
                           "  TRACK 08 AUDIO\n");  // no INDEX 01: never added
  // Eight TRACK lines give six tracks: number 0 is refused, and track 8 never gets the INDEX 01
  // that completes a track.
  ASSERT_EQ(s.tracks.size(), 6u);
  struct want {
    i32 number;
    u8 audio;
    u32 index01, index00, has00, pregap, postgap, size;
  };
  // Times become frames at 75 a second: 01:02:10 is 62 * 75 + 10 = 4660, and PREGAP 00:02:00 is
  // 150. Track 1 keeps 0 from its first INDEX 01, not the 750 of the second. Track 4 has no
  // postgap because the command came before its INDEX 01. The size is 0 where the mode names none,
  // as in plain MODE1, or one that is not accepted, as in MODE2/1234.
  const want w[] = {
      {1, 0, 0, 0, 0, 0, 0, 2352},
      {2, 1, 62 * 75 + 10, 60 * 75 + 10, 1, 150, 0, 2352},
      {3, 0, 120 * 75, 0, 0, 0, 75, 0},
      {4, 0, 180 * 75, 0, 0, 0, 0, 2048},
      {5, 0, 240 * 75, 0, 0, 0, 0, 2336},
      {6, 0, 300 * 75, 0, 0, 0, 0, 0},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    const cue_track& t = s.tracks[i];
    EXPECT_EQ(t.number, w[i].number) << i;
    EXPECT_EQ(t.audio, w[i].audio) << i;
    EXPECT_EQ(t.index01, w[i].index01) << i;
    EXPECT_EQ(t.index00, w[i].index00) << i;
    // has_index00 is needed because index00 is 0 both when it is absent and when it really lies at
    // the start of the file.
    EXPECT_EQ(t.has_index00, w[i].has00) << i;
    EXPECT_EQ(t.pregap, w[i].pregap) << i;
    EXPECT_EQ(t.postgap, w[i].postgap) << i;
    EXPECT_EQ(t.sector_size, w[i].size) << i;
    EXPECT_EQ(t.file_index, 0u);
  }
  // POSTGAP after the next TRACK line is ignored.
  s = parse_text(dir.path(),
                 "FILE g.bin BINARY\nTRACK 1 MODE1/2352\nINDEX 1 0:0:0\nTRACK 2 AUDIO\nPOSTGAP 00:01:00\n"
                 "INDEX 01 00:01:00\n");
  // The numbers without leading zeros, TRACK 1 and INDEX 1 0:0:0, have to be accepted for both
  // tracks to appear.
  ASSERT_EQ(s.tracks.size(), 2u);
  // The POSTGAP stands after TRACK 2 but before its INDEX 01. It is too late for track 1 and too
  // early for track 2, so neither may take it.
  EXPECT_EQ(s.tracks[0].postgap, 0u);
  EXPECT_EQ(s.tracks[1].postgap, 0u);
  // Tracks belong to the last FILE before them; the first data track names
  // the data file.
  s = parse_text(dir.path(),
                 "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                 "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tracks[1].file_index, 1u);
  // The result is an index into files. File 0 holds only an audio track, so the search has to pass
  // over it.
  EXPECT_EQ(cue_sheet_first_data_file(s), 1u);
}

TEST(cue_sheet, member_lookup) {
  tw_test::scratch_dir dir("cue_lookup");
  // The names on disk mix upper and lower case on purpose, so that the lookups below can differ
  // from them in case alone.
  fs::create_directories(dir.path() / "Sub" / "Deeper");
  write_file(dir.path() / "Sub" / "Deeper" / "Track.BIN", "x");
  write_file(dir.path() / "Game.Bin", "x");
  std::string folder = dir.path().string();
  // Sheets may use backslashes between folders. They have to be treated as separators here, or the
  // whole text would be taken for a single file name.
  EXPECT_EQ(cue_resolve_file_path(folder, "Sub\\Deeper\\Track.BIN"), (dir.path() / "Sub/Deeper/Track.BIN").string());
  // When only the case differs, the result has the spelling found on disk, because that is the
  // path that can be opened on a case-sensitive file system.
  EXPECT_EQ(cue_resolve_file_path(folder, "Sub\\Deeper\\track.bin"), (dir.path() / "Sub/Deeper/Track.BIN").string());
  EXPECT_EQ(cue_resolve_file_path(folder, "GAME.BIN"), (dir.path() / "Game.Bin").string());
  // A member that is not found still gives the joined path and not an empty one, even where its
  // folder does not exist.
  EXPECT_EQ(cue_resolve_file_path(folder, "missing.bin"), (dir.path() / "missing.bin").string());
  EXPECT_EQ(cue_resolve_file_path(folder, "nofolder/x.bin"), (dir.path() / "nofolder/x.bin").string());
  std::string abs = (dir.path() / "Game.Bin").string();
  // An absolute name stands by itself, and the sheet's folder must not be put in front of it.
  EXPECT_EQ(cue_resolve_file_path("/elsewhere", abs), abs);
}

TEST(cue_sheet, path_helpers) {
  EXPECT_TRUE(disc_path_has_extension("/a/b.CuE", ".cue"));
  // Only the final extension counts. The next line shows that a file merely called "cue", without
  // a dot, has none.
  EXPECT_FALSE(disc_path_has_extension("/a/b.cue.bin", ".cue"));
  EXPECT_FALSE(disc_path_has_extension("/a/cue", ".cue"));
  EXPECT_EQ(path_file_name("/a/b/c.bin"), "c.bin");
  EXPECT_EQ(path_make_absolute("/x/y"), "/x/y");
  // The result depends on the current folder of the test run, so only its being absolute is
  // checked.
  EXPECT_TRUE(fs::path(path_make_absolute("rel.bin")).is_absolute());
  EXPECT_TRUE(paths_same_file("/a/./b", "/a/b"));
  EXPECT_FALSE(paths_same_file("/a/b", "/a/c"));
}

// Resolution of a user's disc path: substitution of a sheet for a bare
// image, fallbacks from unusable sheets and the notices.
TEST(disc_resolve, bin_beside_a_three_track_cue) {
  tw_test::scratch_dir dir("resolve_three");
  const auto& d = dir.path();
  for (const char* n : {"g.bin", "g2.bin", "g3.bin"}) write_file(d / n, std::string(2352, 0));
  write_file(d / "g.cue",
             "FILE \"g.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
             "FILE \"g2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
             "FILE \"g3.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n");
  disc_resolution r = disc_resolve_image_path((d / "g.bin").string());
  // Given the bare image, the resolver finds the sheet beside it and mounts that, while
  // data_file_path still names the image the user chose.
  EXPECT_EQ(r.mount_path, (d / "g.cue").string());
  EXPECT_EQ(r.data_file_path, (d / "g.bin").string());
  EXPECT_EQ(r.mount_is_cue, 1);
  EXPECT_EQ(r.cue_substituted, 1);
  EXPECT_EQ(r.fell_back, 0);
  // The count in the notice is the number of tracks in the sheet. Several tracks are what makes
  // the substitution worth telling; the one-track case in the next test expects an empty notice.
  EXPECT_EQ(r.notice, "Mounting \"g.cue\" instead of \"g.bin\" so the disc's 3 tracks (including CD audio) are available.");
  // Mounting the sheet itself: no notice, the data file is its first data track's.
  r = disc_resolve_image_path((d / "g.cue").string());
  EXPECT_EQ(r.mount_path, (d / "g.cue").string());
  EXPECT_EQ(r.mount_is_cue, 1);
  // mount_is_cue tells what is mounted and cue_substituted whether the resolver chose it. Naming
  // the sheet directly sets the first and leaves the second at 0.
  EXPECT_EQ(r.cue_substituted, 0);
  EXPECT_EQ(r.notice, "");
}

TEST(disc_resolve, cases) {
  tw_test::scratch_dir dir("resolve_cases");
  const auto& d = dir.path();
  write_file(d / "one.bin", "x");
  // lost.cue below names one.bin too, yet the case for one.bin expects this sheet: the one sharing
  // the image's stem goes before others in the folder.
  write_file(d / "one.cue", "FILE \"one.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
  write_file(d / "other.bin", "x");
  // The sheet spells the name in capitals while the file on disk is other.bin, so finding it also
  // depends on matching without regard to case.
  write_file(d / "Listing.cue", "FILE \"OTHER.BIN\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
  write_file(d / "wave.cue",
             "FILE \"w.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
             "FILE \"w.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
  write_file(d / "w.bin", "x");
  write_file(d / "w.wav", "x");
  write_file(d / "onlywave.cue", "FILE \"ow.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
  // The file is present, so what rules this sheet out is its WAVE type and not a missing payload.
  write_file(d / "ow.wav", "x");
  write_file(d / "lost.cue",
             "FILE \"lost 1.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
             "FILE \"one.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
             "FILE \"lost 3.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n");
  write_file(d / "gone.cue", "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
  // The named file is missing, but stem.img shares the sheet's stem and is taken instead. gone.cue
  // above has no such neighbour, so it ends with a notice and no fallback.
  write_file(d / "stem.cue", "FILE \"nothere.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
  write_file(d / "stem.img", "x");
  write_file(d / "empty.cue", "REM nothing\n");
  write_file(d / "plain.iso", "x");

  struct resolve_case {
    std::string path;
    std::string mount;  // file name of the mount path
    // Expected flags in the order they are checked below. In these cases substituted and fell_back
    // are never both set: the first goes from an image to a sheet, the second from a sheet to an
    // image.
    u8 is_cue, substituted, fell_back;
    std::string notice;
  };
  const resolve_case cases[] = {
      // A one-track sheet beside the image: flags set, no notice.
      {"one.bin", "one.cue", 1, 1, 0, ""},
      // Another sheet in the folder (another stem) references the image.
      {"other.bin", "Listing.cue", 1, 1, 0, ""},
      {"plain.iso", "plain.iso", 0, 0, 0, ""},
      // A WAVE file: fall back to the sheet's BINARY file.
      {"wave.cue", "w.bin", 0, 0, 1,
       "The cue sheet \"wave.cue\" does not resolve to a usable BINARY payload; falling back to \"w.bin\". CD audio "
       "tracks described by the cue will not be available."},
      {"onlywave.cue", "onlywave.cue", 0, 0, 0,
       "The cue sheet \"onlywave.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
       "geometry and cannot be mounted."},
      // The first data file is missing: the first usable one is taken.
      {"lost.cue", "one.bin", 0, 0, 1,
       "The cue sheet \"lost.cue\" does not resolve to a usable BINARY payload; falling back to \"one.bin\". CD "
       "audio tracks described by the cue will not be available."},
      {"gone.cue", "gone.cue", 0, 0, 0,
       "The cue sheet \"gone.cue\" references files that are not next to it: \"a.bin\"."},
      {"stem.cue", "stem.img", 0, 0, 1,
       "The cue sheet \"stem.cue\" does not resolve to a usable BINARY payload; falling back to \"stem.img\". CD "
       "audio tracks described by the cue will not be available."},
      {"empty.cue", "empty.cue", 0, 0, 0, "The cue sheet \"empty.cue\" names no FILE."},
      {"unreadable.cue", "unreadable.cue", 0, 0, 0, "The cue sheet \"unreadable.cue\" could not be read."},
      {"x.chd", "x.chd", 0, 0, 0, ""},
  };
  // All the files share one folder, so each path is resolved with the other sheets around it.
  // unreadable.cue and x.chd are never written: a missing sheet earns a notice, while a missing
  // path that is no sheet passes through unchanged without one.
  for (const resolve_case& c : cases) {
    disc_resolution r = disc_resolve_image_path((d / c.path).string());
    // given_path keeps the user's path even where another file is mounted.
    EXPECT_EQ(r.given_path, (d / c.path).string());
    EXPECT_EQ(path_file_name(r.mount_path), c.mount) << c.path;
    EXPECT_EQ(r.mount_is_cue, c.is_cue) << c.path;
    EXPECT_EQ(r.cue_substituted, c.substituted) << c.path;
    EXPECT_EQ(r.fell_back, c.fell_back) << c.path;
    EXPECT_EQ(r.notice, c.notice) << c.path;
    if (c.fell_back) {
      // After a fallback there is no sheet in use any more, so the image is both what is mounted
      // and where the data comes from.
      EXPECT_EQ(r.data_file_path, r.mount_path) << c.path;
    }
  }
  // A sheet whose files are all missing lists every one of them.
  write_file(d / "all.cue",
             "FILE \"m1.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
             "FILE \"m2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
  EXPECT_EQ(disc_resolve_image_path((d / "all.cue").string()).notice,
            "The cue sheet \"all.cue\" references files that are not next to it: \"m1.bin\", \"m2.bin\".");
  EXPECT_EQ(disc_resolve_image_path("").mount_path, "");
}

// A sheet, or the image a sheet names, that is a FIFO or a folder is refused
// at once: start-up never waits on it for a writer.
TEST(cue_sheet, a_fifo_or_a_folder_is_refused_without_waiting) {
  tw_test::scratch_dir dir("cue_fifo");
  const fs::path& d = dir.path();
  // Opening a FIFO for reading normally blocks until some process opens it for writing. Nothing
  // here ever does, so a plain open would hang.
  ASSERT_EQ(::mkfifo((d / "fifo.cue").c_str(), 0600), 0);
  fs::create_directory(d / "folder.cue");
  ASSERT_EQ(::mkfifo((d / "pipe.bin").c_str(), 0600), 0);
  write_file(d / "to_pipe.cue", "FILE \"pipe.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
  for (const char* name : {"fifo.cue", "folder.cue"}) {
    const fs::path sheet = d / name;
    // std::launch::async forces a separate thread; a deferred task would run inside get() and
    // block the test itself. The lambda holds sheet by reference, which is sound because the
    // future's destructor waits for the task and runs before sheet is destroyed.
    std::future<cue_sheet> parsed = std::async(std::launch::async, [&] { return cue_parse(sheet.string()); });
    // get() comes only after this check, since calling it first would wait without limit on a task
    // that is stuck.
    ASSERT_TRUE(tw_test::finishes_by_itself(parsed, sheet)) << name << ": the read waited on it";
    EXPECT_EQ(parsed.get().ok, 0) << name;
    std::future<disc_resolution> resolved =
        std::async(std::launch::async, [&] { return disc_resolve_image_path(sheet.string()); });
    ASSERT_TRUE(tw_test::finishes_by_itself(resolved, sheet)) << name;
    // The resolver gives a FIFO and a folder the same notice as a sheet that does not exist.
    EXPECT_EQ(resolved.get().notice, std::string("The cue sheet \"") + name + "\" could not be read.");
  }
  // Declared before the future, so it outlives the thread that writes to it through the pointer.
  disc_image image{};
  // Here the sheet is an ordinary file and the FIFO is the image it names, so the wait could come
  // only from opening the payload. That is why the check below is given pipe.bin and not the
  // sheet.
  std::future<bool> opened =
      std::async(std::launch::async, [&] { return disc_image_open(&image, (d / "to_pipe.cue").string()); });
  ASSERT_TRUE(tw_test::finishes_by_itself(opened, d / "pipe.bin")) << "the image open waited on the FIFO";
  EXPECT_FALSE(opened.get());
  // get() above has already joined the result, so the other thread is done with image. Closing
  // after a failed open is part of what is exercised here.
  disc_image_close(&image);
}
