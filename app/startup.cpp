#include "app/startup.h"

#include <cstring>
#include <exception>
#include <system_error>

#include "app/remembered_path.h"
#include "app/startup_flags.h"
#include "app/startup_lookups.h"
#include "cdrom/disc_inspect.h"
#include "config/game_config.h"
#include "mods/mod_audit.h"
#include "platform/exe_path.h"

namespace fs = std::filesystem;

int startup_find_arg(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return i;
  return 0;
}

int startup_plugin_audit(int argc, char** argv, int at, std::FILE* out) {
  std::vector<std::string> paths;
  for (int j = at + 1; j < argc && !(argv[j][0] == '-' && argv[j][1] == '-'); ++j)
    paths.emplace_back(argv[j]);
  mod_plugin_audit_result r = mod_plugin_audit_scan(paths);
  std::vector<std::string> registered = mod_registry_ids();
  std::fprintf(out, "mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
               r.manifests, r.declared.size(), registered.size());
  for (const std::string& e : r.errors) std::fprintf(out, "  manifest error: %s\n", e.c_str());
  for (const std::string& id : r.undeclared)
    std::fprintf(out, "  UNDECLARED (can never run): %s\n", id.c_str());
  bool pass = !paths.empty() && r.errors.empty() && r.undeclared.empty();
  std::fprintf(out, "mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
  std::fflush(out);
  return pass ? 0 : 1;
}

std::string startup_game_title(const startup_held* held) {
  return held->game_name.empty() ? std::string("Tarnwick") : held->game_name;
}

fs::path startup_game_toml_path(const startup_choices* c, const char* argv0) {
  if (c->game_path != nullptr) {
    if (path_is_absolute(c->game_path)) return fs::path(c->game_path);
    fs::path found = config_file_locate(c->game_path, argv0);
    return found.empty() ? fs::path(c->game_path) : found;
  }
  return config_file_locate("game.toml", argv0);
}

int startup_load_game_config(const fs::path& path, startup_held* held, std::FILE* out,
                             std::FILE* err) {
  game_config cfg;
  try {
    cfg = cfg_load_game_toml(path);
  } catch (const std::exception& e) {
    std::fprintf(err, "tarnwick: failed to load --game %s: %s\n", path.string().c_str(), e.what());
    return 1;
  }
  held->game_config_in_use = true;
  held->game_config_path = cfg.config_path.empty() ? path : cfg.config_path;
  startup_apply_game_config(cfg, held, out, err);
  std::fprintf(out, "tarnwick: loaded game config %s (%s, %s)\n",
               held->game_config_path.string().c_str(), cfg.name.c_str(), cfg.id.c_str());
  std::fflush(out);
  game_config_destroy(&cfg);
  return 0;
}

// The open-file dialog. No dialog exists on this host yet, so every request
// is refused with the line that tells the user which option supplies it.
static bool file_dialog_open(const std::string& title, const char* option) {
  if (startup_headless || startup_hidden_window)
    std::fprintf(stderr, "tarnwick: headless — cannot prompt for '%s'.\n", title.c_str());
  else
    std::fprintf(stderr, "tarnwick: no file dialog in this build — cannot prompt for '%s'.\n",
                 title.c_str());
  std::fprintf(stderr, "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
               option);
  return false;
}

static std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Inspects a disc for the expected game ID and reports problems; false only
// when the image could not be opened.
static bool disc_verify_for_game(const std::string& path, const std::string& expected_id) {
  disc_inspection in = disc_inspect(path, expected_id);
  std::string text = in.error;
  if (in.opened && in.iso_found && !in.serial_found && text.empty())
    text = "The disc header is readable, but it does not contain the expected game ID " +
           upper_ascii(expected_id) + " in the early disc metadata.";
  if (!in.opened) {
    startup_show_error("Disc Image Not Found", (text + "\n\nSelected path:\n" + path).c_str());
    return false;
  }
  bool id_found = expected_id.empty() || in.serial_found;
  if (!in.iso_found || !id_found) {
    text += "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.";
    startup_show_error("Disc Image Warning", text.c_str());
  }
  return true;
}

static bool file_exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Resolves a candidate and verifies it; the resolved path when it passes.
static bool disc_try(const std::string& path, const startup_held* held, bool must_exist,
                     std::string* selected) {
  std::string resolved = disc_resolve_image_path(path).mount_path;
  if (must_exist && !file_exists(resolved)) return false;
  if (!disc_verify_for_game(resolved, cfg_disc_serial_for(resolved, held->game_id))) return false;
  *selected = resolved;
  return true;
}

int startup_select_disc(const startup_choices* c, startup_held* held, const char* argv0) {
  if (!held->game_config_in_use && c->disc_path == nullptr && held->configured_disc.empty())
    return 0;  // nothing configured: the run goes on with an empty drive
  std::string selected;
  if (c->disc_path != nullptr && c->disc_path[0] != '\0') {
    disc_try(c->disc_path, held, false, &selected);
  } else {
    bool found = false;
    if (!held->configured_disc.empty()) {
      std::string p = held->configured_disc;
      if (!path_is_absolute(p)) {
        fs::path located = config_file_locate(p.c_str(), argv0);
        if (!located.empty()) p = located.string();
      }
      found = disc_try(p, held, true, &selected);
    }
    if (!found) {
      fs::path remembered = remembered_path_read(argv0, "disc.cfg");
      if (!remembered.empty()) found = disc_try(remembered.string(), held, true, &selected);
    }
    if (!found) {
      std::string title = "Select " + startup_game_title(held) +
                          " disc image (.cue / .bin / .img / .iso / .car / .chd)";
      // A chosen image would be verified and stored with remembered_path_write.
      file_dialog_open(title, "--disc");
    }
  }
  held->configured_disc = selected;
  held->selected_disc = selected;
  if (held->game_config_in_use && selected.empty()) {
    std::fprintf(stderr, "tarnwick: no disc image selected; exiting.\n");
    return 1;
  }
  return 0;
}

// Number of BIOS backends registered by the guest execution core. The
// registry is not built yet, so this build has none (a setup build).
static int bios_backend_count() { return 0; }

int startup_select_bios(const startup_choices* c, const startup_held* held, const char* argv0) {
  if (bios_backend_count() == 0) {
    startup_show_error(
        "Setup host — finish Generate & rebuild",
        "This executable is the first-run setup host (no game/BIOS code linked).\n\n"
        "Use Generate & rebuild in the launcher. After that succeeds, open this same shortcut "
        "again — it starts the game from build-release/ (where bios/, mods/, and settings "
        "live).\n\nOr run build-release/<game>.exe directly.");
  }
  // With a registry, the candidate (--bios or "bios.cfg"), the notice and the
  // dialog, and the shipped-BIOS check select and activate the image here.
  std::fprintf(stderr, "tarnwick: no BIOS selected; exiting.\n");
  return 1;
}
