// Program entry: the start-up sequence, one step after the other in its
// binding order. Every step's work lives in the app modules and the
// subsystems; this file only orders them and carries the exit code.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/build_identity.h"
#include "app/cli.h"
#include "app/app_ports.h"
#include "frontend/pacing.h"
#include "config/port_ini.h"
#include "app/startup.h"
#include "app/startup_apply.h"
#include "app/startup_run.h"
#include "config/startup_flags.h"
#include "app/startup_native.h"
#include "config/user_settings.h"
#include "diag/exit_handlers.h"
#include "game_build.h"
#include "modrt/mod_runtime.h"
#include "modrt/mod_startup_resolve.h"
#include "platform/exe_path.h"
#include "state/netplay_config.h"
#include "state/startup_services.h"

namespace fs = std::filesystem;

// Line buffers of standard output and standard error (set up with logging).
static char s_stdout_buf[512];
static char s_stderr_buf[512];

int main(int argc, char** argv) {
  const char* argv0 = argc > 0 ? argv[0] : nullptr;

  // Build identity probe: answered before anything else is touched.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--veldcraft-runtime-info") == 0) {
      std::printf("PS1_VELDCRAFT_BUILD:%s\n", k_build_identity);
      return 0;
    }
  }
  std::printf("PS1_VELDCRAFT_BUILD:%s\n", k_build_identity);
  std::printf("PS1_PGXP_HOOKS:1\n");
  std::fflush(stdout);

  // Port settings file, exported before any switch of the runtime is read.
  port_ini_load(&port_ini, path_next_to_exe(argv0) / "veldcraft-port.ini");
  port_ini_export_env();
  std::printf("PS1_NATIVE_SETTINGS:1\n");

  // Settings probe.
  if (startup_find_arg(argc, argv, "--veldcraft-settings-info") != 0) {
    port_ini_print_probe(&port_ini, stdout);
    std::fflush(stdout);
    return 0;
  }

  // Logging.
  std::fflush(stdout);
  std::fflush(stderr);
  std::setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
  std::setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);
  std::fprintf(stderr, "tarnwick: main() entered\n");
  std::fprintf(stderr, "tarnwick: execution=%s identity=%s\n", "ENHANCED", k_execution_identity);
  std::fflush(stderr);

  // Plug-in audit, before any crash handler exists.
  if (int at = startup_find_arg(argc, argv, "--audit-mod-plugins"); at != 0)
    return startup_plugin_audit(argc, argv, at, stdout);

  // Exit and crash handlers, then every layer's ports (the run report's
  // readers among them), before any setting or configuration is read.
  install_exit_handlers();
  app_install_ports();

  // Parse context: one value text per argument is reserved now.
  cli_context cli;
  cli_context_init(&cli, argc, argv);

  // Netplay configuration: defaults, then the environment.
  netplay_config net;
  net_config_defaults(&net);
  net_config_from_env(&net);

  // Command line, then PSX_HEADLESS.
  startup_choices choices;
  cli_parse(&cli, &choices, &net, stderr);
  cli_apply_headless_env();

  // Game.toml path.
  fs::path game_toml = startup_game_toml_path(&choices, argv0);

  // Built-in values of everything game.toml may set.
  startup_held held;

  // Game configuration: loaded, copied out, destroyed.
  if (!game_toml.empty()) {
    if (int rc = startup_load_game_config(game_toml, &held, stdout, stderr); rc != 0) return rc;
  }

  // Settings.toml over the game's values, then the game's pad lock.
  {
    user_settings settings = startup_read_user_settings(argv0, stderr);
    startup_apply_user_settings(settings, &choices, &held, argv0, stdout, stderr);
  }
  startup_apply_pad_lock(&held);

  // Legacy values that mods own, then the environment overrides.
  startup_clear_mod_owned_values(stdout);
  startup_apply_env_overrides();

  // Writable-state directory.
  fs::path state_dir;
  if (choices.memcard_dir != nullptr) {
    state_dir = path_resolve_against(path_next_to_exe(argv0), choices.memcard_dir).lexically_normal();
    std::error_code ec;
    fs::create_directories(state_dir, ec);
    if (ec || !fs::is_directory(state_dir)) {
      std::string why = ec ? ec.message() : std::string("not a directory");
      std::fprintf(stderr, "tarnwick: cannot create --memcard-dir %s: %s\n", state_dir.string().c_str(),
                   why.c_str());
      return 1;
    }
    std::printf("tarnwick: CLI writable-state directory = %s\n", state_dir.string().c_str());
    held.config.card_path[0].clear();
    held.config.card_path[1].clear();
  }
  if (state_dir.empty()) state_dir = held.config.memcard_dir;
  if (state_dir.empty()) state_dir = path_next_to_exe(argv0);

  // Per-game options: declarations read and the values file armed.
  startup_arm_game_options(&held, state_dir, stdout, stderr);

  // The native code set-up (only with [runtime] overlay_cache), then the
  // mods; without them start-up goes on.
  if (startup_native_setup(held, argv0, stderr) != 0) return 1;
  {
    std::string error;
    const bool mods_on = mods_startup((path_next_to_exe(argv0) / "mods").string(), held.game_id, held.entry_pc,
                                      held.exe_path.string(), &error);
    if (!mods_on) std::fprintf(stderr, "tarnwick: mods unavailable: %s\n", error.c_str());
    // A session's peers must agree on the mods (or run without any).
    if (net.enable && net_startup_mods(mods_on, 4, 3, stderr) != 0) return 1;
  }

  // Disc image.
  if (int rc = startup_select_disc(&choices, &held, argv0); rc != 0) return rc;

  // Mod resolution: the selection resolved for this disc and its media built
  // (a derived disc then takes the stock disc's place in the drive); a
  // netplay launch settled its mods above. The pad hooks start empty, the
  // plan's packages are activated, and the command line's values are applied
  // again over what mods chose.
  if (!net.enable) {
    std::string error;
    if (!mod_resolve_startup(held.selected_disc, &error, true)) {
      // An exit signal ended the decoder's build: the run ends here, as asked.
      if (exit_handlers_origin() != 0) {
        std::fprintf(stderr, "tarnwick: start-up ended by the exit signal: %s\n", error.c_str());
        exit_handlers_poll();
      }
      std::fprintf(stderr, "tarnwick: cannot launch with selected mods: %s\n", error.c_str());
      return 1;
    }
  }
  mod_launch_activate();
  startup_reapply_command_line(&choices, &held, argv0, &state_dir);

  // BIOS image: chosen, activated and loaded into guest memory.
  if (int rc = startup_select_bios(&choices, &held, argv0); rc != 0) return rc;

  // The game's code, translated into this program by the game build, runs
  // from its dispatch table; the interpreter takes everything else.
  game_dispatch_set_table(game_build_table());

  // Renderer and video options, devices with the disc mount and its
  // region, host layer, netplay gate, guest entry and the end of the run.
  return startup_run_guest(&choices, &held, &net, state_dir, argv0);
}
