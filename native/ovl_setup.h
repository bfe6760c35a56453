// Native code set-up: what start-up runs once when the game configuration
// turns the overlay cache on. It decides where overlay captures are stored
// (the environment, then ".tarnwick.env"/".env" in the project root and
// ".tarnwick.env" beside the executable), configures the capture history,
// starts the native overlay runtime with its block list, finds the toolchain
// folder beside the executable, resolves the compiler backend and builds the
// autocompile command as an argument vector (no shell ever reads it).
//
// ovl_setup_run runs the set-up on a thread of its own and joins it at once,
// so start-up waits for it; the one error it can end with comes back in the
// result.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

struct ovl_setup_inputs {
  std::string exe_dir;        // the executable's folder (E)
  std::string project_root;   // base of relative paths; the child's default folder
  std::string game_id;
  bool history_on = false;    // [runtime] overlay_capture_history
  std::string history_dir;    // [runtime] overlay_capture_persist_dir
  u32 config_hash = 0;
  std::vector<u32> block_list;  // [runtime] overlay_native_block
  std::string backend_wish;     // [runtime] overlay_backend
  std::string config_file;      // empty: "game.toml"
  bool gcc_cmd_given = false;
  std::string gcc_cmd;
  bool tcc_cmd_given = false;
  std::string tcc_cmd;
  // The cache root handed to overlay_native_init and the child; empty: the
  // per-user cache (ovl_cache_default_root).
  std::string cache_root;
};

enum : int { OVL_BACKEND_AUTO = 0, OVL_BACKEND_GCC = 1, OVL_BACKEND_TCC = 3, OVL_BACKEND_AUTO_NO_GCC = 4 };

struct ovl_setup_result {
  bool ok = false;
  std::string error;           // "overlay capture path exceeds runtime limit" when !ok
  std::string capture_path;    // P
  std::string cache_root;
  std::string toolchain_dir;   // T
  bool interpreter_present = false;
  std::string compiler_path;   // first line of T/"compiler.txt", when it names a file
  bool gcc_available = false;
  int backend = OVL_BACKEND_GCC;
  std::vector<std::string> command;  // the autocompile command; empty: none
  std::string cwd;                   // the child's working folder
  bool autocompile_on = false;
  std::string degraded;              // what the command checks found first (ovl_command_check.h)
  std::vector<std::string> log;      // the lines printed, in order ("!" first: standard error)
};

// The whole set-up on its own thread, joined before it returns.
ovl_setup_result ovl_setup_run(const ovl_setup_inputs& in);
// The set-up on the calling thread (what the set-up thread runs).
ovl_setup_result ovl_setup_thread(const ovl_setup_inputs& in);

// `value` when it is absolute, else `base`/`value`.
std::string ovl_path_resolve(const std::string& base, const std::string& value);

// One environment file: the value of `key` (quotes of a quoted value
// removed), or false when the file does not open or lacks a non-empty value.
bool ovl_env_file_value(const std::string& file, const char* key, std::string* out);

// The backend for a configuration wish ("", "gcc", "tcc", "auto-no-gcc";
// any other word counts as none); PSX_OVERLAY_BACKEND may override it.
int ovl_autocompile_backend_resolve(const std::string& wish, bool gcc_available);
// True for a wish the resolution understands: none, "gcc", "tcc", "auto" or
// "auto-no-gcc". The set-up names any other in one line of standard error
// ("tarnwick: [runtime] overlay_backend "<wish>" not understood (...); the
// run uses <backend>").
bool ovl_backend_wish_known(const std::string& wish);
const char* ovl_backend_name(int code);
// A gcc-compatible compiler ("gcc", "cc", "clang") is an executable file in
// a PATH folder; computed once per process.
bool ovl_gcc_probe();
// The answer of ovl_gcc_probe for a given PATH text (not cached).
bool ovl_gcc_probe_path(const char* path_text);

// The default autocompile command of the bundled toolchain.
std::vector<std::string> ovl_autocompile_default_cmd(const std::string& toolchain_dir,
                                                     const std::string& capture_path,
                                                     const std::string& config_file,
                                                     const std::string& cache_root,
                                                     const std::string& compiler_path, const char* compiler);
// A configured command text split into words: blanks separate words, double
// or single quotes group them (and are removed); nothing else is special.
// False (with the reason) on an unterminated quote or an empty command.
bool ovl_command_split(const std::string& text, std::vector<std::string>* out, std::string* why);
