// The drive's share of the device set-up at start-up.
#include "app/startup_cdrom.h"

#include "cdrom/cdrom.h"
#include "config/runtime_settings.h"

const char* startup_cdrom_region_code(const std::string& region_text) {
  if (region_text == "PAL") return "SCEE";
  if (region_text == "NTSC-J") return "SCEI";
  if (region_text == "NTSC-U") return "SCEA";
  return nullptr;
}

i32 startup_cdrom_speed_divisor(const std::string& disc_speed) {
  if (disc_speed == "instant") return 0;
  if (disc_speed == "4x") return 4;
  if (disc_speed == "2x") return 2;
  return 1;
}

bool startup_cdrom_setup(const game_runtime_settings& settings, const std::string& mount_path,
                         const std::string& region_text) {
  cdrom_set_speed_divisor(settings.disc_speed_set ? startup_cdrom_speed_divisor(settings.disc_speed)
                                                  : 1);
  if (settings.instant_max_per_frame_set && settings.instant_max_per_frame > 0)
    cdrom_set_instant_max_per_frame(static_cast<i32>(settings.instant_max_per_frame));
  cdrom_init(mount_path.empty() ? nullptr : mount_path.c_str());
  // cdrom_init removes every route, so they are added after it.
  for (const warm_cd_route_entry& r : settings.warm_cd_routes)
    (void)cdrom_add_warm_route(static_cast<i32>(r.arm_lba), r.lbas.data(),
                               static_cast<u32>(r.lbas.size()), r.instant_max_per_frame);
  if (const char* code = startup_cdrom_region_code(region_text)) cdrom_set_region_code(code);
  return mount_path.empty() || cdrom_disc_present();
}
