// Folders of the mod runtime that hold what only this user may read or
// replace: imported media and derived discs.
#pragma once

#include <filesystem>
#include <string>

// Opens the folder `path` as one of this user's that no one else may enter:
// made with mode 0700 when missing; one already there must be a real folder
// (no link) owned by this user, and is closed to others when it is not
// (mode 0700, with the line "tarnwick: <path> was open to other users (mode
// <mode>); made it private (0700)" on standard error). Every check is made
// on the descriptor returned (O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, the
// caller's to close), so a link or folder put in its place afterwards
// changes nothing. -1 with `why` set otherwise ("not a folder", "owned by
// another user" or the system's text).
int mod_private_folder_open(const std::filesystem::path& path, std::string* why);
