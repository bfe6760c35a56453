// The mod runtime record, the start of the mod system and its accessors.
#include "modrt/mod_runtime.h"

#include <cstdio>
#include <system_error>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_image.h"
#include "core/fn_entry_hook.h"
#include "mods/mod_edit.h"
#include "mods/mod_effective.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_entry_services.h"
#include "modrt/mod_hooks.h"
#include "modrt/mod_host_port.h"
#include "modrt/mod_live_hooks.h"
#include "modrt/mod_netplay_services.h"
#include "modrt/mod_resources.h"
#include "platform/hash.h"

namespace fs = std::filesystem;
using namespace TarnwickV4;

// Keeps the one mod runtime record, starts the mod system into it and answers questions from it.
// mods_startup clears what an earlier start left, scans the mods folder, loads the selection,
// readies texture-pack folders and hashes the executable, and sets mods_started only after all of
// that. The accessors read the same record, so mods count as active only once a later step has
// also put a valid plan there. The disc side reads its own copy of the flags, which
// mod_runtime_sync_flags must refresh after each change.
mod_runtime* mod_runtime_get() {
  // A function-local static: built once even if two threads arrive together,
  // destroyed with the process's other statics at exit.
  static mod_runtime runtime;
  return &runtime;
}

mod_disc_state* mod_runtime_disc() { return mod_runtime_get()->disc; }

bool mod_runtime_mods_active() {
  const mod_runtime* rt = mod_runtime_get();
  return rt->mods_started != 0 && rt->plan.ok;
}

const ModPlanPlugin* mod_current_owner() {
  const mod_runtime* rt = mod_runtime_get();
  const std::size_t n = rt->plan.plugins.size();
  // owner counts from 1: with three plugins, 3 gives plugins[2], while 0 and 4 give null. The
  // pointer leads into the plan itself, so it must not be kept once the plan is replaced.
  return rt->owner > 0 && static_cast<std::size_t>(rt->owner) <= n ? &rt->plan.plugins[rt->owner - 1] : nullptr;
}

void mod_runtime_sync_flags(mod_runtime* rt) {
  rt->disc->mods_active = (rt->mods_started != 0 && rt->plan.ok) ? 1 : 0;
  // Unlike mods_active, this does not look at plan.ok: the entry step stays pending from the start
  // until plan_applied is set.
  mod_ram_plan_pending = (rt->mods_started != 0 && rt->plan_applied == 0) ? 1 : 0;
}

static std::string hex_digest(const u8 digest[32]) {
  static const char digits[] = "0123456789abcdef";
  // Two digits per byte, high half first: 0xA7 at index 0 gives "a7" in the first two places.
  std::string s(64, '0');
  for (int i = 0; i < 32; ++i) {
    s[2 * i] = digits[digest[i] >> 4];
    s[2 * i + 1] = digits[digest[i] & 15];
  }
  return s;
}

bool mod_image_fingerprint(const std::string& path, std::string* out, std::string* error) {
  // Cleared before any work, so each failing return leaves an empty text and not an old
  // fingerprint.
  out->clear();
  if (path.empty()) return true;
  const disc_resolution res = disc_resolve_image_path(path);
  // The mount path decides which format is read and the data path which file is hashed. When the
  // resolution leaves them empty, they fall back to the given path and to the mount path.
  const std::string image_path = res.mount_path.empty() ? path : res.mount_path;
  const std::string data_path = res.data_file_path.empty() ? image_path : res.data_file_path;
  u8 digest[32];
  if (disc_path_has_extension(image_path, ".chd")) {
    disc_image image;
    disc_image_init(&image);
    if (!disc_image_open(&image, image_path)) {
      if (error != nullptr) *error = "cannot decode image fingerprint: " + image_path;
      return false;
    }
    sha256_ctx ctx;
    util_sha256_init(&ctx);
    u8 sector[2352];
    const u32 leadout = disc_image_leadout(&image);
    bool ok = true;
    // Sectors go through the hash one at a time, so the whole image is never held in memory. The
    // first failed read ends the loop, and the image is closed before the result is judged, so
    // both outcomes release it.
    for (u32 lba = 0; lba < leadout && ok; ++lba) {
      ok = disc_image_read_raw(&image, lba, sector);
      if (ok) util_sha256_update(&ctx, sector, sizeof sector);
    }
    disc_image_close(&image);
    if (!ok) {
      if (error != nullptr) *error = "cannot finish decoding image fingerprint: " + image_path;
      return false;
    }
    util_sha256_final(&ctx, digest);
  } else {
    const int rc = sha256_file(data_path, digest);
    if (rc == SHA256_FILE_CANNOT_OPEN) {
      if (error != nullptr) *error = "cannot fingerprint image: " + data_path;
      return false;
    }
    if (rc != SHA256_FILE_OK) {
      if (error != nullptr) *error = "cannot finish fingerprinting image: " + data_path;
      return false;
    }
  }
  *out = hex_digest(digest);
  return true;
}

std::string mod_texture_pack_key(const std::string& game_id) {
  std::string key = game_id;
  for (char& c : key) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    // The test is per byte: "AB.12" becomes "AB_12", and a two-byte UTF-8 letter becomes two
    // underscores. Different ids can therefore share a key.
    if (!keep) c = '_';
  }
  return key.empty() ? std::string("game") : key;
}

static bool targets_game(const ModPackage& package, const std::string& game_id) {
  // A target of "*" matches whatever game is running.
  for (const ModTarget& t : package.targets)
    if (t.game_id == game_id || t.game_id == "*") return true;
  return false;
}

static constexpr char k_hd_textures_handler[] = "psx.hd-textures";

// Gives every HD-texture feature of a package for this game a pack folder
// under "texture-packs/<key>" unless the user chose one.
static void prepare_texture_pack_folders(mod_runtime* rt) {
  const std::string key = mod_texture_pack_key(rt->game_id);
  for (const auto& [id, versions] : rt->manager.catalog) {
    const ModPackage* package = mod_manager_find_package(rt->manager, id);
    if (package == nullptr || !targets_game(*package, rt->game_id)) continue;
    for (const ModPlugin& plugin : package->plugins) {
      if (plugin.id != k_hd_textures_handler) continue;
      const std::string& feature = plugin.feature;
      // A path that is already set is the user's choice and stays untouched.
      if (!mod_feature_resource_path(rt->manager, id, feature, "pack").empty()) continue;
      const ModResource* pack = mod_find_resource(package->resources, feature, "pack");
      if (pack == nullptr || (pack->format != "folder" && pack->format != "directory")) continue;
      std::error_code ec;
      // The folder depends on the game only, so all features prepared here share it. Each later
      // step runs only while ec is clear, which lets one check report whichever failed; the
      // failure skips this feature and the loop goes on.
      const fs::path folder = fs::absolute(rt->manager.root / "texture-packs" / key, ec);
      if (!ec) fs::create_directories(folder / "replacements", ec);
      if (!ec) fs::create_directories(folder / "dumps", ec);
      if (ec) {
        std::fprintf(stderr, "tarnwick: texture pack folder: %s\n", ec.message().c_str());
        continue;
      }
      std::string why;
      if (!mod_manager_select_resource(rt->manager, id, feature, "pack", folder, &why))
        std::fprintf(stderr, "tarnwick: texture pack folder: %s\n", why.c_str());
    }
  }
}

bool mods_startup(const std::string& mods_folder, const std::string& game_id, u32 game_entry,
                  const std::string& exe_image_path, std::string* error) {
  mod_runtime* rt = mod_runtime_get();
  if (mod_host()->netplay_profile_reset != nullptr) mod_host()->netplay_profile_reset();
  mod_runtime_bump_generation();
  mod_saved_manager_destroy();
  mod_plan_text_set(std::string());

  // Forget everything of an earlier start.
  rt->manager.mod_manager_set_root(fs::path());
  mod_hook_tables_clear();
  mod_resources_clear();
  rt->plan = ModPlan();
  rt->raw_patches.clear();
  rt->user_patches.clear();
  rt->raw_overlays.clear();
  rt->user_overlays.clear();
  rt->game_id.clear();
  rt->stored_selections.clear();
  rt->last_error.clear();
  rt->exe_fingerprint.clear();
  rt->disc_fingerprint.clear();
  rt->disc->disc_path.clear();
  rt->disc_path.clear();
  rt->private_disc_path.clear();
  rt->media = mod_media_state{};
  rt->entry_pc = 0;
  rt->mods_started = 0;
  rt->plan_applied = 0;
  rt->ram_written = 0;
  rt->plan_rejected = 0;
  rt->disc->booted = 0;
  rt->disc->disc_overlay_disabled = 0;
  rt->disc->activation_open = 0;
  // Copies the cleared flags out before the scan, so a failing return below leaves the disc side
  // with mods inactive.
  mod_runtime_sync_flags(rt);

  rt->manager.mod_manager_set_root(fs::path(mods_folder));
  rt->game_id = game_id;
  // Drops the top three address bits, so 0x80010000 becomes 0x00010000 and the cached and uncached
  // mirrors of an address compare equal.
  rt->entry_pc = game_entry & 0x1FFFFFFFu;

  std::string why;
  // The selection is loaded only after a successful scan, and both report through the same text.
  if (!rt->manager.mod_scan_packages(&why) || !mod_state_load(rt->manager, &why)) {
    rt->last_error = why;
    if (error != nullptr) *error = why;
    return false;
  }
  // Later saves are skipped while the selection equals this copy. It is taken before the
  // texture-pack step, so whatever that step changes in the selection still counts as unsaved.
  rt->stored_selections = rt->manager.selections;
  for (const std::string& text : rt->manager.ignored_manifests)
    std::fprintf(stderr, "tarnwick: mod manifest ignored: %s\n", text.c_str());
  for (const std::string& text : rt->manager.scan_notes) std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
  for (const std::string& id : mod_ids_outside_catalog(rt->manager))
    std::printf("tarnwick: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());

  prepare_texture_pack_folders(rt);

  if (!mod_image_fingerprint(exe_image_path, &rt->exe_fingerprint, &rt->last_error)) {
    // An unreadable executable does not stop the start: the error is dropped and the fingerprint
    // stays empty.
    rt->exe_fingerprint.clear();
    rt->last_error.clear();
  }
  rt->mods_started = 1;
  mod_runtime_sync_flags(rt);
  return true;
}

const std::string& mod_active_plan_name() { return mod_runtime_get()->plan.fingerprint; }
const std::string& mod_runtime_disc_info() { return mod_runtime_get()->private_disc_path; }
std::string mod_runtime_disc_mount() {
  const mod_runtime* rt = mod_runtime_get();
  // disc_path also names the stock disc when no private one is mounted, so private_disc_path
  // decides whether it may be returned.
  return rt->private_disc_path.empty() ? std::string() : rt->disc->disc_path;
}
int mod_game_started() { return exec_game_started(); }

// Kept outside the record, so mods_startup does not reset it.
static bool s_content_negotiation = false;
void mods_set_content_negotiation(bool on) { s_content_negotiation = on; }
bool mods_content_negotiation() { return s_content_negotiation; }
