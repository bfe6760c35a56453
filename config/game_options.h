// Per-game options: guest-memory locations whose contents are kept from one
// run to the next.
//
// "game_options.toml" (next to game.toml) declares the locations; the values
// file "<ID>.options" in the writable-state folder keeps their contents.
// Start-up registers the fields and reads the values file once
// (`game_options_load`); the exit hook writes the current guest values back
// (`game_options_save`, through the atomic writer). Ranges are 64-bit so an
// unsigned 32-bit bound keeps its value.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/types.h"

inline constexpr int k_game_options_max_fields = 32;
inline constexpr int k_game_options_max_path = 1023;
inline constexpr int k_game_options_max_name = 31;

// One [[option]] table of the declarations file, in file order.
struct game_option_decl {
  std::string name;
  u32 addr = 0;           // guest address
  i32 size = 1;           // 1 or 2 bytes
  u32 init_store_pc = 0;  // 0 when absent; read but not used
  bool has_range = false;
  i64 min = 0;
  i64 max = 0;
};

// One registered field.
struct game_option_field {
  u32 addr = 0;
  u8 size = 1;
  char name[k_game_options_max_name + 1] = {};
  i64 min = 0;
  i64 max = 0;
  i64 loaded = 0;      // last accepted value from the file
  bool valid = false;  // a value was accepted
};

// The process's persistent options (one instance).
struct game_options_state {
  char path[k_game_options_max_path + 1] = {};
  i32 count = 0;
  game_option_field fields[k_game_options_max_fields];
  bool values_loaded = false;     // at least one value was accepted
  bool file_opened = false;       // the values file could be opened
  i32 matched = 0;                // accepted value lines
  i32 rejected = 0;               // known names with an out-of-range value
  bool version_rejected = false;  // the file declared a newer format
};
extern game_options_state game_options;

// Reads the declarations. An empty path or a missing file gives an empty
// list; any error (TOML syntax, a missing or mistyped key, a bad hex address,
// a size other than 1 or 2, max below min) throws with its message.
std::vector<game_option_decl> cfg_load_game_option_decls(const std::filesystem::path& path);

// Registers `count` fields (at most 32 are kept) from the parallel arrays
// (`names`, `mins` and `maxs` may be null) and reads the values file `path`.
// A path longer than 1023 characters registers nothing.
void game_options_load(const char* path, const u32* addrs, const u8* sizes, const char* const* names,
                       const i64* mins, const i64* maxs, int count);

// Registers the declarations (a declaration without a range accepts every
// 32-bit value) and reads the values file `path`.
void game_options_load_decls(const std::string& path, const std::vector<game_option_decl>& decls);

// Writes the current guest values of the registered fields to the values
// file through the atomic writer. Nothing is written without fields, or when
// every value is 0 and nothing was loaded at start-up.
void game_options_save();
// Whether the last `game_options_save` failed to write the values file; its
// path and the writer's error then go to `path` and `reason`.
bool game_options_unsaved(std::string* path, std::string* reason);

// The loaded value of the field at `addr` (segment bits ignored), else
// `fallback`.
u32 game_options_value(u32 addr, u32 fallback);

// The JSON body of the "game_options" debug command into `buf` (`size`
// bytes); returns the length the whole text needs (snprintf-style; larger
// than `size` when the buffer was full). Names and the path are escaped.
int game_options_json(char* buf, int size);

// The values file of the game `id` inside `dir`: "<id>.options", or
// "game.options" for an empty id. An id with a character outside
// [A-Za-z0-9_.-], or a path longer than 1023 characters, is refused: false
// with `error` set, nothing else happens.
bool game_options_values_path(const std::filesystem::path& dir, const std::string& id,
                              std::filesystem::path* out, std::string* error);

// Clears the registered fields (tests).
void game_options_reset();
