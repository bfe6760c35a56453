#include "app/startup_run.h"

#include <cstdio>

#include "app/boot_failure.h"
#include "app/cli.h"
#include "app/diag_wiring.h"
#include "app/exit_saves.h"
#include "app/guest_entry.h"
#include "frontend/frontend_values.h"
#include "app/netplay_gate.h"
#include "app/startup.h"
#include "app/startup_apply.h"
#include "app/startup_devices.h"
#include "app/startup_host.h"
#include "app/startup_video.h"
#include "cdrom/cue_sheet.h"
#include "core/cpu_state.h"
#include "debug/debug_server.h"
#include "devices/sio.h"
#include "modrt/mod_runtime.h"
#include "platform/exe_path.h"
#include "state/netplay_config.h"
#include "state/savestate_slots.h"

int startup_run_guest(const startup_choices* choices, const startup_held* held,
                      netplay_config* net, const std::filesystem::path& state_dir,
                      const char* argv0) {
  const bool netplay = netplay_requested(net);
  startup_video_settings* video = &startup_video;
  startup_video_from_frontend(video);
  if (choices->renderer >= 0) video->renderer = choices->renderer;
  video->renderer_refused = choices->renderer_refused;

  // Renderer and video options (the renderer choice asks the GPU's port to
  // the OpenGL layer for its table; the ports are installed since main).
  startup_video_options(video, netplay, stdout, stderr);

  // Devices, disc mount, cards, exit work.
  startup_device_inputs dev;
  dev.mount_path = held->mount_disc;
  dev.held = held;
  dev.game_config_in_use = held->game_config_in_use;
  dev.exe_path = held->exe_path.string();
  dev.load_address = held->load_address;
  dev.game_entry = held->entry_pc;
  dev.state_dir = state_dir.string();
  dev.netplay = netplay;
  const startup_config_held& cfg = held->config;
  for (int p = 0; p < 2; ++p) {
    dev.player_device[p] = cfg.pad_device[p];
    dev.pad_mode[p] = cfg.pad_mode[p];
    dev.card_path[p] = cfg.card_path[p].string();
    dev.card_enabled[p] = cfg.card_enable[p] ? 1u : 0u;
  }
  dev.spu_high_quality = fe.spu_hq;
  dev.disc_speed = cfg.disc_speed;
  dev.instant_budget = static_cast<i32>(cfg.instant_max_per_frame);
  dev.warm_routes = cfg.warm_cd_routes;
  if (int rc = startup_devices_setup(dev, stdout, stderr); rc != 0) return rc;
  // The drive and the disc region are known: disc patches apply from here.
  mod_runtime_mark_booted();

  // Host layer.
  startup_host_inputs host;
  host.exe_path = argv0 != nullptr ? argv0 : "";
  host.window_title = choices->window_title != nullptr ? choices->window_title
                                                       : held->window_title;
  host.game_deadzone = cfg.common_deadzone;
  host.player_deadzone[0] = cfg.pad_deadzone[0];
  host.player_deadzone[1] = cfg.pad_deadzone[1];
  host.anti_deadzone = fe.anti_deadzone;
  host.player_count = fe.player_count;
  host.audio_rate = fe.audio_frequency;
  host.audio_buffer = static_cast<i32>(cfg.audio_buffer_ms);
  static startup_host_state host_state;
  if (int rc = startup_host_bring_up(video, host, &host_state, stdout, stderr); rc != 0) return rc;

  // Netplay gate.
  netplay_gate_inputs gate;
  gate.disc_path = held->selected_disc;
  gate.expected_id = held->game_id;
  if (int rc = netplay_gate(net, gate, stdout, stderr); rc != 0) {
    startup_host_shutdown(&host_state);
    return rc;
  }

  // Guest entry and the guest run.
  guest_entry_inputs entry;
  entry.game_entry = held->entry_pc;
  entry.hle_requested = cfg.bios_hle;
  entry.keep_intro = cfg.bios_hle_keep_intro;
  entry.fast_boot = cfg.fast_boot;
  entry.disc_count = static_cast<i32>(held->discs.size());
  entry.disc_number = held->selected_disc_number;
  entry.state_dir = state_dir.string();
  entry.exe_dir = path_next_to_exe(argv0).string();
  static cpu_state ctx;
  boot_failure_arm(!held->selected_disc.empty() || (choices->disc_path != nullptr && choices->disc_path[0] != '\0') ||
                   !held->configured_disc.empty() || held->game_config_in_use);
  guest_entry_prepare(&ctx, entry, stdout);
  // The debug server, only when the user asked for it.
  startup_debug_server(cfg.debug_port_set, cfg.debug_port);
  guest_run_and_finish(&ctx, stdout);
  debug_server_stop();

  // Host side down; the options and cards are written, and a run that
  // could not save them ends with 1. A disc the BIOS could not boot ends the
  // run with 1 too, named with the reason, and leaves no new card files.
  startup_host_shutdown(&host_state);
  if (const u32 code = boot_failure_code(); code != 0) {
    std::string disc = held->selected_disc;
    if (disc.empty() && choices->disc_path != nullptr) disc = path_make_absolute(choices->disc_path);
    std::fprintf(stderr, "%s\n", boot_failure_line(disc, code).c_str());
    exit_saves_finish(stderr);
    card_remove_new_files();
    savestate_remove_new_files();
    return 1;
  }
  return exit_saves_finish(stderr);
}
