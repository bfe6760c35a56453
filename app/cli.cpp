/*
 * Turns argv into start-up choices, global flags and netplay fields in one left-to-right pass.
 * cli_context_init must run first, and the context must outlive the choices, because path option
 * values are pointers into its list; other text values point straight into argv. A repeated path
 * option replaces the earlier value, while a bare argument becomes the BIOS path if none was
 * chosen before it.
 */
#include "app/cli.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/startup_flags.h"
#include "state/netplay_config.h"
#include "platform/env_switches.h"

void cli_context_init(cli_context* ctx, int argc, char** argv) {
  ctx->argc = argc;
  ctx->argv = argv;
  ctx->values.clear();
  ctx->values.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 1);
}

static bool starts_with_dashes(const char* a) { return a[0] == '-' && a[1] == '-'; }

static bool entry_exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(name), ec);
}

// Rejoins a path that was split at blanks. For "--disc My Game.cue --headless", argv[2] is "My"
// and argv[3] is "Game.cue"; if "My Game.cue" exists, *index becomes 3 and parsing goes on at
// "--headless". If it does not, "My" alone is consumed and "Game.cue" is parsed as a separate
// argument.
const char* cli_path_value(cli_context* ctx, int* index) {
  int first = *index + 1;
  // The first argument is taken unchecked, even if it begins with dashes or names no file.
  std::string candidate = ctx->argv[first];
  std::string value = candidate;
  int last = first;
  // The loop never stops at the first match: the longest existing name wins.
  for (int j = first + 1; j < ctx->argc && !starts_with_dashes(ctx->argv[j]); ++j) {
    candidate += ' ';
    candidate += ctx->argv[j];
    if (entry_exists(candidate)) {
      value = candidate;
      last = j;
    }
  }
  *index = last;
  // One value per argument at most, so the reservation always holds.
  ctx->values.push_back(std::move(value));
  return ctx->values.back().c_str();
}

// Options that take one plain argument and set a netplay field.
static bool net_option(const char* opt, const char* val, netplay_config* net) {
  if (!std::strcmp(opt, "--net-slot")) {
    if (net) net->slot = std::atoi(val);
  } else if (!std::strcmp(opt, "--net-input-player")) {
    if (net) net->input_player = std::atoi(val);
  } else if (!std::strcmp(opt, "--net-delay")) {
    if (net) net->delay = std::atoi(val);
  } else if (!std::strcmp(opt, "--net-session-id")) {
    if (net) net->session_id = static_cast<u32>(std::strtoul(val, nullptr, 10));
  } else if (!std::strcmp(opt, "--net-bind")) {
    if (net) net_config_set_address(net, false, val, "--net-bind");
  } else if (!std::strcmp(opt, "--net-peer")) {
    if (net) net_config_set_address(net, true, val, "--net-peer");
  } else {
    return false;
  }
  // Each option matched above switches netplay on, even without --netplay.
  if (net) net->enable = 1;
  return true;
}

// The renderer a --renderer value names, -1 for none.
static int renderer_from_name(const char* name) {
  if (!std::strcmp(name, "software")) return 0;
  if (!std::strcmp(name, "opengl")) return 1;
  if (!std::strcmp(name, "vulkan")) return 2;
  return -1;
}

static bool is_path_option(const char* a) {
  return !std::strcmp(a, "--bios") || !std::strcmp(a, "--game") || !std::strcmp(a, "--disc") ||
         !std::strcmp(a, "--memcard-dir");
}

// A new option that takes a plain value must be listed here; otherwise its value is parsed as a
// bare argument and may become the BIOS path.
static bool is_plain_value_option(const char* a) {
  static const char* const k_names[] = {
      "--renderer",    "--window-title", "--net-slot",   "--net-input-player",
      "--net-delay",   "--net-session-id", "--net-bind", "--net-peer",
      "--debug-port",  "--netplay-query",
  };
  for (const char* n : k_names)
    if (!std::strcmp(a, n)) return true;
  return false;
}

void cli_parse(cli_context* ctx, startup_choices* c, netplay_config* net, std::FILE* err) {
  for (int i = 1; i < ctx->argc; ++i) {
    const char* a = ctx->argv[i];
    bool has_next = i + 1 < ctx->argc;
    if (is_path_option(a)) {
      if (!has_next) continue;  // a value option at the end is ignored
      const char* v = cli_path_value(ctx, &i);
      if (!std::strcmp(a, "--bios")) {
        c->bios_path = v;
        c->bios_chosen = true;
      } else if (!std::strcmp(a, "--game")) {
        c->game_path = v;
      } else if (!std::strcmp(a, "--disc")) {
        c->disc_path = v;
      } else {
        c->memcard_dir = v;
      }
    } else if (is_plain_value_option(a)) {
      if (!has_next) continue;
      const char* v = ctx->argv[++i];
      if (!std::strcmp(a, "--renderer")) {
        // A value naming no renderer leaves the request as it was; start-up
        // names it once the renderer of the run is known.
        const int renderer = renderer_from_name(v);
        if (renderer >= 0) c->renderer = renderer;
        // The last --renderer decides this field: "foo" then "opengl" gives renderer 1 and no
        // refusal, while "opengl" then "foo" keeps 1 and records "foo".
        c->renderer_refused = renderer >= 0 ? nullptr : v;
      }
      else if (!std::strcmp(a, "--window-title"))
        c->window_title = v;
      else
        net_option(a, v, net);  // --debug-port and --netplay-query only skip their value
    } else if (!std::strcmp(a, "--headless")) {
      startup_headless = true;
    } else if (!std::strcmp(a, "--headless-opengl")) {
      startup_headless = true;
      startup_headless_opengl = true;
    } else if (!std::strcmp(a, "--hidden-window")) {
      startup_hidden_window = true;
    } else if (!std::strcmp(a, "--netplay")) {
      if (net) net->enable = 1;
    } else if (a[0] == '-') {
      // Unknown options (and --launcher / --no-launcher) are ignored silently.
    } else if (!c->bios_chosen) {
      c->bios_path = a;
      c->bios_chosen = true;
    } else {
      std::fprintf(err, "tarnwick: ignoring unexpected positional argument after BIOS selection: %s\n", a);
    }
  }
}

void cli_apply_headless_env() {
  const char* v = env_switch_value("PSX_HEADLESS");
  // Tests the first character alone, so "01" leaves the flag as it is while "false" sets it.
  // Nothing is cleared here, so an earlier --headless still holds.
  if (v != nullptr && v[0] != '\0' && v[0] != '0') startup_headless = true;
}
