// Cue sheets and disc path resolution: the member files and tracks of a
// .cue, and which file a user's disc path actually mounts.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

// One FILE line of a sheet.
struct cue_file {
  std::string name;           // as written in the sheet
  std::string resolved_path;  // the real path next to the sheet
  u8 binary = 0;              // the type word is BINARY (any case)
  u8 exists = 0;              // the resolved path exists and is not a folder
};

// One TRACK that received its INDEX 01. Positions are frames from the start
// of its file (mm:ss:ff = mm*4500 + ss*75 + ff).
struct cue_track {
  i32 number = 0;
  u8 audio = 0;
  u64 file_index = 0;   // into cue_sheet::files: the last FILE before it
  u32 index01 = 0;
  u32 index00 = 0;
  u32 has_index00 = 0;  // 0 or 1
  u32 pregap = 0;       // PREGAP frames (not stored in the file)
  u32 postgap = 0;      // POSTGAP frames (not stored in the file)
  u32 sector_size = 0;  // 2352 for audio; 2048, 2336 or 2352 from "MODEx/n"; 0 = unknown
};

// A line of a sheet the reader did not take: it fits none of the forms it
// reads and is no other cue-sheet command (REM, TITLE, FLAGS and the like,
// which hold nothing a disc needs), or a FILE line that names no file.
struct cue_ignored_line {
  u32 number = 0;    // 1-based line number
  std::string text;  // the line as read (a trailing CR removed)
};

struct cue_sheet {
  u8 ok = 0;  // the sheet file could be opened
  std::vector<cue_file> files;
  std::vector<cue_track> tracks;
  std::vector<cue_ignored_line> ignored;  // in sheet order
};

// What a user's disc path mounts.
struct disc_resolution {
  std::string given_path;      // the caller's path made absolute
  std::string mount_path;      // what the caller should open
  std::string data_file_path;  // the file holding the first data track
  u8 mount_is_cue = 0;
  u8 cue_substituted = 0;      // a sheet found for a bare image is mounted instead
  u8 fell_back = 0;            // the given sheet is unusable; a bare image is mounted
  std::string notice;          // for the user; empty when nothing to tell
};

// Reads a sheet; never fails (ok = 0 when it cannot be opened, malformed
// lines are ignored and listed in `ignored`).
cue_sheet cue_parse(const std::string& path);
// ok, at least one file, and every file BINARY and present.
bool cue_sheet_all_files_usable(const cue_sheet& sheet);
bool cue_sheet_has_non_binary(const cue_sheet& sheet);
// File index of the first data track with a valid file index; 0 when none.
std::size_t cue_sheet_first_data_file(const cue_sheet& sheet);
// The resolved path of the file that holds the sheet's first data track
// (cue_sheet_first_data_file); empty when the sheet names no file.
std::string cue_sheet_data_file_path(const cue_sheet& sheet);
// A FILE name as a path: backslashes as '/', joined to the sheet folder,
// and when missing the folder's entry of the same name in any letter case.
std::string cue_resolve_file_path(const std::string& sheet_folder, const std::string& name);

// The path's extension (dot included) equals `extension` in any letter case.
bool disc_path_has_extension(const std::string& path, const std::string& extension);
// The absolute form; the path itself when already absolute or on failure.
std::string path_make_absolute(const std::string& path);
std::string path_file_name(const std::string& path);
// Both exist and are the same file, or their lexically normal forms equal.
bool paths_same_file(const std::string& a, const std::string& b);
// The sheet is usable and one of its files is the image.
bool cue_sheet_references_image(const std::string& image, const std::string& cue_path);

// Why disc_data_file found no file.
enum class disc_data_file_fault { none, sheet_unreadable, no_file };
// The file that holds the first data track when `path` is mounted, as the
// disc image reads it: for a cue sheet (any case of ".cue") the member file
// of its first data track, its name resolved as cue_resolve_file_path does
// (backslashes, letter case); any other path is its own data file. Empty
// with `*fault` set when the sheet cannot be read or names no file.
std::string disc_data_file(const std::string& path, disc_data_file_fault* fault);

// Which file to mount for `path`; never fails, the notice explains a
// substitution, a fallback or why a sheet cannot be mounted.
disc_resolution disc_resolve_image_path(const std::string& path);
