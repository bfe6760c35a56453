// Finding a BIOS file by name: the key a file name matches by, and the
// search of a folder (and its "bios" folder) for a file of that key. The
// BIOS profile's image path and the start-up's BIOS choice both use it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The matching key of a BIOS file name: the stem's text after its last "-"
// (the whole stem without one), in upper case.
std::string bios_name_key(const std::filesystem::path& path);
// True when `file` has the extension ".bin" or ".rom" (any letter case) and
// the key `key`.
bool bios_name_matches(const std::filesystem::path& file, const std::string& key);
// Regular files of `dir` (one level, in listing order) that match `key`.
std::vector<std::filesystem::path> bios_dir_scan(const std::filesystem::path& dir, const std::string& key);
// An existing non-folder `path` as is; else the first matching file in its
// folder, then in that folder's "bios"; else `path` unchanged.
std::filesystem::path bios_dir_lookup(const std::filesystem::path& path);
