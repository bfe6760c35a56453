// The command line: start-up choices, process-wide start-up flags and the
// netplay options, read once after the netplay environment and before the
// configuration files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct netplay_config;

// Parse context kept by start-up for the whole run. `values` owns every path
// value built from the arguments; room for one value per argument is reserved
// before parsing, so the list never reallocates and the pointers handed out
// stay valid.
struct cli_context {
  int argc = 0;                     // argument count, the program name included
  char** argv = nullptr;            // argument vector
  std::vector<std::string> values;  // owned path values
};

// Binds the arguments and reserves room for one value per argument.
void cli_context_init(cli_context* ctx, int argc, char** argv);

// Start-up choices the command line fills before the configuration files.
struct startup_choices {
  const char* bios_path = "bios/OpenBIOS.BIN";  // BIOS image path
  bool bios_chosen = false;                     // set by --bios or a bare argument
  const char* game_path = nullptr;              // --game, null = none
  const char* disc_path = nullptr;              // --disc, null = none
  const char* memcard_dir = nullptr;            // --memcard-dir, null = none
  const char* window_title = nullptr;           // --window-title, null = none
  int renderer = -1;                            // -1 none, 0 software, 1 OpenGL, 2 Vulkan
  const char* renderer_refused = nullptr;       // the last --renderer value, when it names none of them
};

// Takes a path value for the option at *index (which must have a following
// argument): argument index+1, extended by the following arguments joined
// with one blank up to the first that begins with "--"; the longest joined
// text that names an existing entry wins, else argument index+1 alone. The
// value is stored in ctx->values; *index becomes the last consumed argument.
const char* cli_path_value(cli_context* ctx, int* index);

// Reads every argument after the program name into `choices`, the start-up
// flags and `net` (may be null). A bare argument after the BIOS choice is
// reported on `err` and dropped; a --renderer value that names no renderer
// changes nothing and is kept in `renderer_refused` for start-up's line;
// nothing is ever refused.
void cli_parse(cli_context* ctx, startup_choices* choices, netplay_config* net, std::FILE* err);

// Sets startup_headless when PSX_HEADLESS is set and its first character is
// neither the end of the text nor "0".
void cli_apply_headless_env();
