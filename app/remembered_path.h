// Remembered paths: "disc.cfg" and "bios.cfg" next to the executable, each
// holding the last image the user picked in the dialog on its first line.
#pragma once

#include <filesystem>
#include <string>

// The remembered path of `file_name` (next to the executable): the first line
// with trailing "\r"/"\n" removed, a relative value joined to the
// executable's folder. Empty when the file is missing or its line is empty.
std::filesystem::path remembered_path_read(const char* argv0, const char* file_name);

// The line stored for `path`: relative to `exe_dir` when the image lies
// inside it (a relative form not beginning with ".."), else absolute; every
// backslash written as a forward slash; ended by one line feed.
std::string remembered_path_line(const std::filesystem::path& exe_dir,
                                 const std::filesystem::path& path);

// The same two operations on a given folder instead of the executable's.
std::filesystem::path remembered_path_read_in(const std::filesystem::path& exe_dir,
                                              const char* file_name);
bool remembered_path_write_in(const std::filesystem::path& exe_dir, const char* file_name,
                              const std::filesystem::path& path);

// Replaces `file_name` next to the executable with the line for `path`. The
// file is replaced atomically (temporary and rename), so a failed write
// leaves the previous file intact; failures are not reported (false).
bool remembered_path_write(const char* argv0, const char* file_name,
                           const std::filesystem::path& path);
