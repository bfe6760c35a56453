// The start-up mod resolution and the imports folder.
#include "modrt/mod_startup_resolve.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modrt/mod_derived_disc.h"
#include "modrt/mod_launch_timings.h"
#include "modrt/mod_private_folder.h"
#include "platform/env_switches.h"

namespace fs = std::filesystem;

static std::string env_text(const char* name) {
  const char* v = env_switch_value(name);
  return v != nullptr ? std::string(v) : std::string();
}

static fs::path imports_base() {
  const std::string local = env_text("LOCALAPPDATA");
  if (!local.empty()) return local;
  const std::string xdg = env_text("XDG_CACHE_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = env_text("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(geteuid())) home = pw->pw_dir != nullptr ? pw->pw_dir : "";
  }
  return home.empty() ? fs::path() : fs::path(home) / ".cache";
}

// A folder made 0700 when missing; one already there must be a real folder
// (no link) of this user, and is closed to others.
static bool private_folder(const fs::path& p, std::string* why) {
  const int fd = mod_private_folder_open(p, why);
  if (fd < 0) return false;
  close(fd);
  return true;
}

fs::path mod_imports_folder(std::string* error) {
  const fs::path base = imports_base();
  if (base.empty()) {
    if (error != nullptr) *error = "cannot find a folder for imported mod media (no home folder)";
    return {};
  }
  const fs::path folder = base / "tarnwick" / "imports";
  std::error_code ec;
  fs::create_directories(base, ec);
  std::string why;
  if (!fs::is_directory(base)) {
    why = ec ? "cannot make " + base.string() + ": " + ec.message() : base.string() + " is not a folder";
    if (error != nullptr) *error = "cannot use the imports folder " + folder.string() + ": " + why;
    return {};
  }
  if (!private_folder(base / "tarnwick", &why) || !private_folder(folder, &why)) {
    if (error != nullptr) *error = "cannot use the imports folder " + folder.string() + ": " + why;
    return {};
  }
  return folder;
}

bool mod_prepare_imports(mod_startup_state* st, const mod_startup_services& services, const std::string& disc_path,
                         std::string* error) {
  launch_timing_guard step(LAUNCH_PHASE_PREPARE_RESOURCES);
  if (!st->mods_started || (services.needs_media && !services.needs_media())) {
    step.scope.done = 1;
    return true;
  }
  std::string why;
  const fs::path imports = mod_imports_folder(&why);
  if (imports.empty() || !services.prepare_media || !services.prepare_media(disc_path, imports, &why)) {
    st->media.last_error = why;
    if (error != nullptr) *error = why;
    return false;
  }
  step.scope.done = 1;
  return true;
}

bool mod_resolve_startup(mod_startup_state* st, const mod_startup_services& services, const std::string& disc_path,
                         std::string* error, bool persist) {
  // Every step has its own launch-timing scope inside the whole call's; a
  // step's scope is marked done only when the step succeeded.
  launch_timing_guard commit(LAUNCH_PHASE_COMMIT);
  st->blocked_flag = false;
  if (!st->mods_started) {
    commit.scope.done = 1;
    return true;
  }
  if (disc_path != st->disc_path) {
    launch_timing_guard hash(LAUNCH_PHASE_DISC_HASH);
    if (!disc_path.empty() && services.counter_add) services.counter_add("startup.disc_hash", 1);
    std::string fingerprint, ignored;
    if (services.fingerprint && services.fingerprint(disc_path, &fingerprint, &ignored)) hash.scope.done = 1;
    else fingerprint.clear();
    st->disc_path = disc_path;
    st->disc_fingerprint = fingerprint;
  }
  if (!mod_prepare_imports(st, services, disc_path, error)) return false;
  TarnwickV4::ModPlan plan;
  {
    launch_timing_guard resolve(LAUNCH_PHASE_RESOLVE);
    if (services.resolve) plan = services.resolve(st->exe_fingerprint, st->disc_fingerprint);
    else plan.errors.push_back("mods cannot be resolved in this build");
    resolve.scope.done = plan.ok ? 1 : 0;
  }
  const bool ok = mod_media_build(&st->media, std::move(plan), st->mods_root, st->disc_path, persist, !persist,
                                  services.media, error);
  // The derived discs of plans no longer selected would stay on the disk for
  // good: an ordinary start that put its plan in force keeps only its own.
  if (ok && persist) mod_derived_cache_prune(st->mods_root, st->media.private_disc);
  commit.scope.done = ok ? 1 : 0;
  return ok;
}
