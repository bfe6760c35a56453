// Turning the user's mod selection into the plan a run uses, once the disc
// is chosen: the disc is fingerprinted (again only when its path changes),
// media preparers write imported media into the user's own imports folder,
// the selection is resolved for this game, executable and disc, and the
// media build puts the plan in force.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "modrt/mod_media_build.h"
#include "mods/mod_plan.h"

// The parts of the runtime and the package manager the step calls.
struct mod_startup_services {
  // SHA-256 text of a disc image; an empty path gives true and "".
  std::function<bool(const std::string& path, std::string* fingerprint, std::string* error)> fingerprint;
  // Whether the selection has media preparers to run (null: it has).
  std::function<bool()> needs_media;
  // Runs the selection's media preparers with the imports folder.
  std::function<bool(const std::string& disc_path, const std::filesystem::path& imports, std::string* error)>
      prepare_media;
  // Resolves the selection for the executable and disc fingerprints.
  std::function<TarnwickV4::ModPlan(const std::string& exe_fingerprint, const std::string& disc_fingerprint)> resolve;
  // Adds to a named mod counter.
  std::function<void(const char* name, u64 amount)> counter_add;
  mod_media_services media;
};

struct mod_startup_state {
  bool mods_started = false;
  bool blocked_flag = false;  // own-view netplay: cleared by every resolution
  std::string disc_path;
  std::string disc_fingerprint;
  std::string exe_fingerprint;
  std::filesystem::path mods_root;
  mod_media_state media;
};

// The imports folder: <base>/tarnwick/imports, base = LOCALAPPDATA when set
// and not empty, else XDG_CACHE_HOME (absolute), else ~/.cache. Made with
// mode 0700 and checked to be a real folder of this user that no one else
// may enter (one that others could enter is closed to them, and a line on
// standard error says so); empty with `error` set otherwise.
std::filesystem::path mod_imports_folder(std::string* error);

// The media preparers over the imports folder; true when mods are not
// started or the selection has no preparer to run (the folder is then
// neither made nor required). False with `error` set.
bool mod_prepare_imports(mod_startup_state* state, const mod_startup_services& services, const std::string& disc_path,
                         std::string* error);

// The whole step; true when mods are not started or the plan is in force.
// `persist` is set for an ordinary start (the selection is saved) and clear
// for netplay (whose checks then apply).
bool mod_resolve_startup(mod_startup_state* state, const mod_startup_services& services,
                         const std::string& disc_path, std::string* error, bool persist);

// The step over the mod runtime, as start-up calls it once the disc is
// chosen (persist set) and netplay with persist clear: the runtime's disc
// path and fingerprints, its manager and its media state go through the
// step above, and a plan that goes in force becomes the runtime's plan with
// its disc guards checked against the disc that will be mounted (the derived
// disc when the plan built one). The host-service block is cleared. True
// when mods are not started or the plan is in force; false with `error` and
// the runtime's last error set.
bool mod_resolve_startup(const std::string& disc_path, std::string* error, bool persist);

// The media build over the mod runtime (the own-view path of netplay): the
// plan goes in force as above. False with `error`.
bool mod_runtime_media_build(TarnwickV4::ModPlan plan, bool persist, bool netplay_checks, std::string* error);

// The plan the media build is checking right now (netplay's fingerprint of
// this player's plan), else null.
const TarnwickV4::ModPlan* mod_media_plan_under_check();
