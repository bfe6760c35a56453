// Start-up lookups and messages: locating configuration files, titled
// refusals, choosing among the game's discs and the per-disc values of the
// game configuration (expected serial, netplay table-of-contents needs).
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "cdrom/disc_inspect.h"
#include "core/types.h"

// Per-disc tables keyed by disc_key of the configured disc path; filled once
// by start-up from the game configuration.
extern std::unordered_map<std::string, std::string> cfg_disc_serials;  // key -> serial
extern std::unordered_map<std::string, std::string> cfg_disc_fps;      // key -> fingerprint
// Requirement for every disc the fingerprint table does not list.
extern disc_toc_requirement cfg_disc_toc_default;

// The comparison form of a disc path: the text through a filesystem path and
// back, ASCII letters in upper case. Nothing else is normalised.
std::string disc_key(const std::string& path);

// Fills a per-disc table from the parallel lists, pair by pair up to the
// shorter list; pairs with an empty value are not added.
void disc_table_fill(std::unordered_map<std::string, std::string>* table,
                     const std::vector<std::string>& discs,
                     const std::vector<std::string>& values);

// The expected serial of a disc: `fallback` when no serial table exists,
// else the listed serial or "" for a disc the table does not list.
std::string cfg_disc_serial_for(const std::string& disc_path, const std::string& fallback);

// The default requirement, with the listed fingerprint of this disc.
disc_toc_requirement cfg_disc_toc_requirement_for(const std::string& disc_path);

// The disc list's entry k (1-based) unless `path` is not empty and names
// the same disc (then `path` as written); `path` for lists of 0 or 1 entries
// and for k out of range.
std::string disc_list_pick(const std::vector<std::string>& discs, int k, const std::string& path);

// 0-based index of the first entry naming the same disc as `path`; -1 when
// `path` is empty or not listed.
int disc_list_index_of(const std::vector<std::string>& discs, const std::string& path);

// The nearest of `start` and its ancestors under which `rel` exists (any kind
// of entry), or an empty path.
std::filesystem::path path_search_upward(const std::filesystem::path& start,
                                         const std::filesystem::path& rel);

// An absolute path of the configuration file `name`: itself when it exists
// (relative to the current folder), else (for a relative name only) next to
// the executable, else under the nearest ancestor of the executable's folder.
// Empty when `name` is null or empty or nothing is found.
std::filesystem::path config_file_locate(const char* name, const char* argv0);

// A titled start-up refusal: "title: text" on standard error, then a modal
// warning box unless the run is headless or the window hidden.
void startup_show_error(const char* title, const char* text);
