#include "app/startup_devices.h"

#include <cstdlib>

#include "app/disc_select.h"
#include "app/exit_saves.h"
#include "frontend/pacing.h"
#include "app/startup.h"
#include "app/startup_cdrom.h"
#include "app/startup_lookups.h"
#include "app/text_guard.h"
#include "cdrom/cdrom.h"
#include "cdrom/cue_sheet.h"
#include "config/game_options.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/fn_entry_hook.h"
#include "core/game_rules.h"
#include "devices/devices.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "diag/freeze_watchdog.h"
#include "frontend/host_pads.h"
#include "frontend/host_services.h"
#include "widescreen/widescreen_services.h"
#include "gl/render_pass/render_pass.h"
#include "gpu/gpu.h"

i32 startup_device_kind(const std::string& setting, std::string* name) {
  size_t b = setting.find_first_not_of(" \t\r\n");
  size_t e = setting.find_last_not_of(" \t\r\n");
  std::string t = b == std::string::npos ? std::string() : setting.substr(b, e - b + 1);
  std::string lower = t;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name != nullptr) name->clear();
  if (lower.empty() || lower == "none") return 0;
  if (lower == "keyboard") return 1;
  if (lower == "auto" || lower == "gamepad" || lower == "controller") return 2;
  if (name != nullptr) *name = t.substr(0, 39);
  return 2;
}

static bool s_exit_work_registered = false;

int startup_devices_setup(const startup_device_inputs& in, std::FILE* out, std::FILE* err) {
  // Device installation in the clock's and the bus's tables (the BIOS
  // selection's run reset put every device in its start state). The ports
  // were installed at the start of main (app_install_ports).
  devices_install();
  gpu_install_io();
  sched_conservative_from_env();

  // Player devices and controller ports.
  std::string names[2];
  const i32 kind[2] = {startup_device_kind(in.player_device[0], &names[0]),
                       startup_device_kind(in.player_device[1], &names[1])};
  if (in.netplay) {
    pad_reset_slots();
  } else {
    pad_set_connected(0, input_dev_enabled() != 0 || kind[0] != 0);
    pad_set_connected(1, kind[1] != 0);
    // The host pads start from the same devices; the port settings' player
    // keys, read when the host side starts, may change them.
    for (i32 slot = 0; slot < 2; ++slot) input_player_device_set(slot, kind[slot], names[slot].c_str());
    for (u32 slot = 0; slot < 2; ++slot) {
      pad_set_analog(slot, in.pad_mode[slot] == 1, 128, 128, 128, 128);
      pad_set_config_capable(slot, in.pad_mode[slot] != 2);
    }
  }

  // SPU.
  spu_shadow_set_default(in.spu_high_quality ? 1 : 0);
  if (in.spu_high_quality) std::fprintf(out, "tarnwick: SPU float-shadow enabled (verified-enhancement)\n");
  spu_reset();

  // Disc mount, the roster of a multi-disc game, the warm CD routes.
  if (!startup_cdrom_mount(in.mount_path)) {
    const std::string resolved = disc_resolve_image_path(in.mount_path).mount_path;
    std::string missing = disc_missing_files(in.mount_path);
    if (missing.empty() && resolved != in.mount_path) missing = disc_missing_files(resolved);
    startup_show_error("Disc Could Not Be Mounted",
                       disc_mount_failure_text(in.mount_path, resolved, missing).c_str());
    return 1;
  }
  if (in.held != nullptr) startup_cdrom_roster(in.held);
  startup_cdrom_arm_routes(in.warm_routes, out, err);

  // Region: the drive's code and the video standard from the disc, then
  // the host pacing follows it.
  const disc_region_effect region =
      in.held != nullptr ? startup_disc_region(in.held, in.mount_path) : disc_region_effect{"", false};
  if (region.drive_code != nullptr && region.drive_code[0] != '\0') cdrom_set_region_code(region.drive_code);
  gpu_set_pal(region.pal ? 1 : 0);
  video_standard_pacing();

  // Text-image guard. Without a game configuration, or when the game
  // code was translated from another executable, none of it applies: the
  // disc's program runs interpreted wherever its code lies in RAM.
  bool foreign = false;
  if (in.game_config_in_use && text_image_guard_arm(in.exe_path, in.load_address, in.mount_path, out))
    foreign = text_image_guard_note_foreign_game(out);
  bus_program_ram_interpreted = (!in.game_config_in_use || foreign) ? 1 : 0;
  // The one game's own rules hold only when its configuration is in use and
  // its own code runs.
  game_rules_select(in.game_config_in_use && !foreign && in.held != nullptr ? in.held->game_id.c_str() : nullptr);

  // Disc speed, applied when the game starts.
  startup_cdrom_apply_speed(in.disc_speed, in.instant_budget, out);

  // Memory cards.
  card_config cards{in.card_path[0].empty() ? nullptr : in.card_path[0].c_str(), in.card_enabled[0],
                    in.card_path[1].empty() ? nullptr : in.card_path[1].c_str(), in.card_enabled[1]};
  card_init(in.state_dir.c_str(), &cards);

  // Exit work, once per process: the persistent game options are written
  // first, then the cards, and what could not be written is reported. The
  // watchdog starts first, so its stop at exit comes after the saves.
  if (!s_exit_work_registered) {
    s_exit_work_registered = true;
    watchdog_start("psx-runtime");
    exit_saves_register();
  }

  // Game entry.
  if (in.game_entry != 0) exec_set_game_entry_pc(in.game_entry);
  return 0;
}
