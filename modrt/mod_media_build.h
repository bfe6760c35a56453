// Putting a resolved mod plan in force on the media side: the stock bytes
// under every guarded disc overlay are proved, the derived disc is built,
// the selection is saved, and the sector maps through which the CD-ROM read
// path finds the plan's disc patches and overlays are made.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"
#include "modrt/mod_derived_disc.h"
#include "mods/mod_plan.h"

// Sector number -> indices into the plan's writes or overlays, in order.
using mod_lba_map = std::map<u32, std::vector<u64>>;

struct mod_lba_maps {
  mod_lba_map raw_patches;    // writes of target 1, by offset / 2352
  mod_lba_map user_patches;   // writes of target 2, by offset / 2048
  mod_lba_map raw_overlays;   // overlays of target 1, every sector they cover
  mod_lba_map user_overlays;  // overlays of target 2
};

// What the media build needs from the rest of the runtime.
struct mod_media_services {
  // Netplay: whether this machine's plan matches the host's (false with text).
  std::function<bool(const TarnwickV4::ModPlan&, std::string*)> match_host_plan;
  // Saves the user's selection state (false with text).
  std::function<bool(std::string*)> save_state;
  // Empties the live hook tables, sector ranges and extents of the old plan.
  std::function<void()> clear_live_tables;
};

struct mod_media_state {
  TarnwickV4::ModPlan launched;  // the last plan handed to the build
  TarnwickV4::ModPlan active;    // the plan in force
  bool has_active = false;
  mod_lba_maps maps;
  std::filesystem::path private_disc;  // the derived disc to mount, or empty
  // The derived disc as it was verified, held open: what the drive mounts
  // (its path() names it), whatever lies at `private_disc` meanwhile.
  std::shared_ptr<const mod_held_file> private_disc_file;
  bool plan_applied = false;           // the RAM writes are in the guest
  bool launched_marked = false;        // `launched` holds a plan that went in force
  std::string last_error;
};

// Fills the four maps from the plan's writes and overlays.
void mod_lba_maps_build(const TarnwickV4::ModPlan& plan, mod_lba_maps* maps);

// SHA-256 (64 lower-case hex digits) of `length` stock bytes at `offset` of
// target 1 (raw, 2352-byte sectors) or 2 (user data, 2048-byte sectors) of
// the disc at `disc_path` (CUE/BIN, ISO or CHD). False with `error` set.
bool mod_stock_range_hash(const std::filesystem::path& disc_path, u32 target, u64 offset, u64 length,
                          std::string* hex, std::string* error);

// Whether every chosen resource of the plan carries verified donor bytes and
// a 64-digit SHA-256; false with the first one that does not named in
// `error` (when given).
bool mod_plan_resources_verified(const TarnwickV4::ModPlan& plan, std::string* error);

// Puts `plan` in force. `persist` saves the selection; `netplay_checks`
// demands verified resources and the host's plan. On failure the state in
// force stays as it was and `state->last_error` (and `error`) say why; the
// plan is recorded as launched only once it is in force.
bool mod_media_build(mod_media_state* state, TarnwickV4::ModPlan plan, const std::filesystem::path& mods_root,
                     const std::filesystem::path& disc_path, bool persist, bool netplay_checks,
                     const mod_media_services& services, std::string* error);
