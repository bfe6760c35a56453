// The start-up resolution and the media build over the mod runtime record:
// the services they call are the runtime's own (fingerprints, the package
// manager, the counters, the hook tables), and a plan that goes in force
// becomes the runtime's plan with the disc it mounts.
#include <cstring>

#include "cdrom/disc_image.h"
#include "cdrom/mod_disc_sectors.h"
#include "modrt/mod_counters.h"
#include "modrt/mod_host_port.h"
#include "modrt/mod_live_hooks.h"
#include "modrt/mod_patches.h"
#include "modrt/mod_resources.h"
#include "modrt/mod_runtime.h"
#include "modrt/mod_startup_resolve.h"
#include "mods/mod_prepare.h"
#include "mods/mod_state.h"

namespace fs = std::filesystem;
using TarnwickV4::ModPlan;

namespace {

const ModPlan* s_under_check = nullptr;

// Netplay's answer whether this machine's plan is the host's; the plan being
// checked is the one netplay fingerprints meanwhile.
bool match_host_plan(const ModPlan& plan, std::string* error) {
  const mod_host_ops* host = mod_host();
  if (host->match_host_plan == nullptr) return true;  // no netplay layer: no host plan
  struct under_check {
    explicit under_check(const ModPlan* p) { s_under_check = p; }
    ~under_check() { s_under_check = nullptr; }
  } mark(&plan);
  char why[512] = {0};
  if (host->match_host_plan(why, sizeof why) != 0) return true;
  if (error != nullptr) *error = why;
  return false;
}

mod_media_services media_services(mod_runtime* rt) {
  mod_media_services s;
  s.match_host_plan = match_host_plan;
  s.save_state = [rt](std::string* error) {
    // What the state file holds already is not written again: a run that
    // changed nothing of the selection leaves the store as it was (and makes
    // none beside the program).
    if (rt->manager.selections == rt->stored_selections) return true;
    if (!TarnwickV4::mod_state_save(rt->manager, error)) return false;
    rt->stored_selections = rt->manager.selections;
    return true;
  };
  s.clear_live_tables = [] {
    mod_hook_tables_clear();
    mod_disc_clear();
  };
  return s;
}

mod_startup_services startup_services(mod_runtime* rt) {
  mod_startup_services s;
  s.fingerprint = mod_image_fingerprint;
  s.needs_media = [rt] { return TarnwickV4::mod_prepare_needed(rt->manager, rt->game_id); };
  s.prepare_media = [rt](const std::string& disc, const fs::path& imports, std::string* error) {
    return TarnwickV4::mod_prepare_media(rt->manager, rt->game_id, disc, imports, error);
  };
  s.resolve = [rt](const std::string& exe, const std::string& disc) {
    return rt->manager.resolve(rt->game_id, exe, disc);
  };
  s.counter_add = mod_counter_add;
  s.media = media_services(rt);
  return s;
}

// The runtime's fields as the step's record holds them, and back.
mod_startup_state state_of(mod_runtime* rt) {
  mod_startup_state st;
  st.mods_started = rt->mods_started != 0;
  st.disc_path = rt->disc_path;
  st.disc_fingerprint = rt->disc_fingerprint;
  st.exe_fingerprint = rt->exe_fingerprint;
  st.mods_root = rt->manager.root;
  st.media = std::move(rt->media);
  return st;
}

void take_back(mod_runtime* rt, mod_startup_state* st) {
  rt->disc_path = st->disc_path;
  rt->disc_fingerprint = st->disc_fingerprint;
  rt->media = std::move(st->media);
}

bool failed(mod_runtime* rt, const std::string& text, std::string* error) {
  rt->last_error = text;
  if (error != nullptr) *error = text;
  return false;
}

// The plan the media build just put in force becomes the runtime's: its
// disc patches are mapped and their guards checked against the disc that
// will be mounted, which the CD-ROM side's disc services then name.
bool install(mod_runtime* rt, std::string* error) {
  ModPlan plan = std::move(rt->media.active);
  rt->media.active = ModPlan();
  rt->media.has_active = false;  // the runtime's record holds the plan in force from here
  const std::string private_disc = rt->media.private_disc.string();
  // The derived disc is mounted through the descriptor it was verified on.
  const std::string held = rt->media.private_disc_file ? rt->media.private_disc_file->path() : private_disc;
  const std::string mounted = private_disc.empty() ? rt->disc_path : held;
  disc_image image;
  disc_image_init(&image);
  const bool open = !mounted.empty() && disc_image_open(&image, mounted);
  std::string why;
  const bool ok = mod_runtime_set_plan(std::move(plan), open ? mod_disc_image_reader : nullptr,
                                       open ? &image : nullptr, &why);
  if (open) disc_image_close(&image);
  if (!ok) {
    rt->private_disc_path.clear();
    rt->disc->disc_path = rt->disc_path;
    return failed(rt, why, error);
  }
  rt->private_disc_path = private_disc;
  rt->disc->disc_path = mounted;
  rt->last_error.clear();
  return true;
}

}  // namespace

const ModPlan* mod_media_plan_under_check() { return s_under_check; }

bool mod_resolve_startup(const std::string& disc_path, std::string* error, bool persist) {
  mod_runtime* rt = mod_runtime_get();
  rt->blocked = 0;
  mod_startup_state st = state_of(rt);
  const bool ok = mod_resolve_startup(&st, startup_services(rt), disc_path, error, persist);
  take_back(rt, &st);
  if (!st.mods_started) return true;
  if (!ok) return failed(rt, rt->media.last_error, error);
  return install(rt, error);
}

bool mod_runtime_media_build(ModPlan plan, bool persist, bool netplay_checks, std::string* error) {
  mod_runtime* rt = mod_runtime_get();
  if (!mod_media_build(&rt->media, std::move(plan), rt->manager.root, rt->disc_path, persist, netplay_checks,
                       media_services(rt), error))
    return failed(rt, rt->media.last_error, error);
  return install(rt, error);
}
