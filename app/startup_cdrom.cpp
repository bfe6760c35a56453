// The drive's share of the device set-up at start-up.
#include "app/startup_cdrom.h"

#include "app/disc_select.h"
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_state.h"
#include "config/runtime_settings.h"

// An empty drive_code becomes null here, so a caller tests one pointer instead of looking into the
// string.
const char* startup_cdrom_region_code(const std::string& region_text) {
  const char* code = disc_region_effect_for(region_text).drive_code;
  return code[0] != '\0' ? code : nullptr;
}

i32 startup_cdrom_speed_divisor(const std::string& disc_speed) {
  if (disc_speed == "instant") return 0;
  if (disc_speed == "4x") return 4;
  if (disc_speed == "2x") return 2;
  return 1;
}

bool startup_cdrom_mount(const std::string& mount_path) {
  cdrom_init(mount_path.empty() ? nullptr : mount_path.c_str());
  // An empty path counts as success without asking the drive; only a named disc that is not
  // present gives false.
  return mount_path.empty() || cdrom_disc_present();
}

void startup_cdrom_roster(const startup_held* held) {
  const disc_roster r = disc_roster_for(held);
  if (r.paths.empty()) return;
  // These pointers borrow the strings held by r, which stays alive and unchanged until
  // disc_roster_set returns.
  std::vector<const char*> paths;
  for (const std::string& p : r.paths) paths.push_back(p.c_str());
  disc_roster_set(paths.data(), static_cast<i32>(paths.size()), r.current);
}

void startup_cdrom_arm_routes(const std::vector<warm_cd_route_entry>& routes, std::FILE* out,
                              std::FILE* err) {
  // cdrom_init removes every route, so they are added after the mount.
  for (const warm_cd_route_entry& r : routes) {
    if (!cdrom_add_warm_route(static_cast<i32>(r.arm_lba), r.lbas.data(), static_cast<u32>(r.lbas.size()),
                              r.instant_max_per_frame)) {
      std::fprintf(err, "tarnwick: warm CD route at LBA %d not armed (the drive keeps at most %u routes)\n",
                   static_cast<int>(r.arm_lba), CDROM_MAX_WARM_ROUTES);
      // One refused route does not end the loop: later routes are still tried, and each refusal
      // gets its own line.
      continue;
    }
    std::fprintf(out, "tarnwick: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n",
                 static_cast<int>(r.arm_lba), r.lbas.size(), static_cast<int>(r.instant_max_per_frame));
  }
}

i32 startup_cdrom_apply_speed(const std::string& disc_speed, i32 instant_budget, std::FILE* out) {
  const i32 divisor = startup_cdrom_speed_divisor(disc_speed);
  cdrom_set_speed_divisor(divisor);
  // A budget of 0 or less leaves the drive's present value in place. This runs before the line is
  // printed because that line reads the budget back from the drive instead of repeating the
  // argument.
  if (instant_budget > 0) cdrom_set_instant_max_per_frame(instant_budget);
  if (divisor != 1)
    std::fprintf(out, "tarnwick: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                 cdrom_instant_max_per_frame());
  return divisor;
}
