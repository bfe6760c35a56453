// Disc image selection at start-up: the search over the command line, the
// game configuration, the remembered "disc.cfg" and the dialog; the check of
// the chosen image against the game's ID; and what the device reset later
// needs of the selected disc (mount path, mount failure text, the roster of a
// multi-disc game, the region and video standard the disc declares).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/types.h"

struct startup_held;

// Inspects the image for the expected ID (empty = not checked) and reports
// problems: "Disc Image Not Found" (result false) when it cannot be opened,
// "Disc Image Warning" (result true) when its header is unreadable (the
// console cannot boot it, and the warning says so) or lacks the ID.
bool disc_verify_for_game(const std::string& path, const std::string& expected_id);

struct disc_resolution;
// Writes to `err` what resolving the user's disc path did, one line each:
// every line of the cue sheet involved that its reader ignored ("tarnwick:
// cue sheet \"<name>\" line <n> ignored: <text>", at most 20 and a count of
// the rest), then the resolution's notice after "tarnwick: " when it set a
// sheet aside for a bare image or mounts a bare image through its sheet (the
// notice of a sheet that cannot be mounted at all is the refusal's text).
void disc_report_resolution(const disc_resolution& res, std::FILE* err);

// The dialog's title for this game.
std::string disc_dialog_title(const startup_held* held);
extern const char* const disc_dialog_filter[5];

// The path the drive mounts for the selected disc (empty = none). The mod
// runtime's private cache disc takes its place once the mod runtime has one.
std::string disc_mount_path(const std::string& selected);

// The text shown under "Disc Could Not Be Mounted" when the drive reports no
// disc after mounting `mount_path`; `resolved` is the resolved image path,
// `missing` the list of files a cue sheet names that are missing (may be
// empty).
std::string disc_mount_failure_text(const std::string& mount_path, const std::string& resolved,
                                    const std::string& missing);
// The list a mount failure names: "Missing files:" and one line per file a
// cue sheet at `path` names that does not exist (its resolved path), or
// "<path> is a folder, not a disc image." for a folder; empty otherwise.
std::string disc_missing_files(const std::string& path);

// The discs of a multi-disc game as the drive registers them.
struct disc_roster {
  std::vector<std::string> paths;  // resolved; empty when the list has fewer than two entries
  int current = 1;                 // 1-based number of the mounted disc
};
// The roster of the game's disc list for the selected disc; with fewer than
// two entries no paths and the configured number (at least 1).
disc_roster disc_roster_for(const startup_held* held);

// What the disc's region text sets: the drive's region code ("" = unchanged)
// and the video standard.
struct disc_region_effect {
  const char* drive_code;  // "SCEE", "SCEI", "SCEA" or ""
  bool pal;
};
disc_region_effect disc_region_effect_for(const std::string& region);

// Inspects the mounted disc again for its region and serial (with the game
// configuration's expected ID), writes "tarnwick: disc region %s (serial
// %s)" to standard output when the region is known and returns its effect;
// NTSC and no code without a disc.
disc_region_effect startup_disc_region(const startup_held* held, const std::string& mount_path);
