// The executable's folder and names resolved against it.
//
// Every file that lives next to the program (the port settings file, the
// remembered-path files, the BIOS folder, input files, the native toolchain)
// is found through these routines, never through the working folder.
#pragma once

#include <filesystem>
#include <string>

// True when `text` is an absolute path: it begins with "/" (this machine's
// form), with a drive letter, a colon and a separator ("C:\", "c:/"), or with
// two separators followed by a character that is not one ("\\server"). A
// separator is a slash or a backslash. Every other text is relative.
bool path_is_absolute(const std::string& text);

// The folder that holds the running executable. The operating system's path
// of the executable (/proc/self/exe here) comes first; when it is not
// available, `APPIMAGE` (when set and not empty), then `argv0` (when not null
// and not empty), each made absolute against the current folder, give the
// folder as their parent; when all fail the folder is ".".
std::filesystem::path path_next_to_exe(const char* argv0);

// The folder rule above with its sources given: `os_exe_path` is the path the
// operating system reported (null or empty = not obtainable), `appimage` the
// value of `APPIMAGE` (null = unset). path_next_to_exe calls this.
std::filesystem::path path_exe_folder_from(const char* os_exe_path, const char* appimage,
                                           const char* argv0);

// `name` itself when it is absolute (path_is_absolute), else `base` joined
// with `name`; a result that is still relative is made absolute against the
// current folder.
std::filesystem::path path_resolve_against(const std::filesystem::path& base,
                                           const std::string& name);

// An empty path for an empty name, else path_resolve_against of the
// executable's folder (path_next_to_exe of `argv0`) and `name`.
std::filesystem::path exe_relative_path(const char* argv0, const std::string& name);
