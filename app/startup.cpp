/*
 * Early start-up steps: searching the arguments, auditing mod plug-ins, and finding and loading
 * the game configuration. Loading fills the held record that later steps read, and the parsed
 * configuration is destroyed before the step returns. Failures come back as exit codes for main to
 * return.
 */
#include "app/startup.h"

#include <cstring>
#include <exception>
#include <system_error>

#include "app/startup_lookups.h"
#include "config/game_config.h"
#include "mods/mod_audit.h"
#include "platform/exe_path.h"

namespace fs = std::filesystem;

// The search starts at 1, which leaves 0 free to mean "not found".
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
  // An audit given no paths fails, so a forgotten argument cannot pass. The registered ids are
  // only counted in the report and do not affect this verdict directly.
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
    // A named file that cannot be located is still returned as given: main reads an empty path as
    // "no game configuration" and would skip loading without a word.
    return found.empty() ? fs::path(c->game_path) : found;
  }
  return config_file_locate("game.toml", argv0);
}

int startup_load_game_config(const fs::path& path, startup_held* held, std::FILE* out,
                             std::FILE* err) {
  game_config cfg;
  // A std::exception from the loader becomes exit code 1, with the held record still unchanged.
  try {
    cfg = cfg_load_game_toml(path);
  } catch (const std::exception& e) {
    std::fprintf(err, "tarnwick: failed to load --game %s: %s\n", path.string().c_str(), e.what());
    return 1;
  }
  held->game_config_in_use = true;
  // Set before the loop below, whose messages name this path.
  held->game_config_path = cfg.config_path.empty() ? path : cfg.config_path;
  for (const game_toml_unknown& u : cfg.unknown)
    std::fprintf(err, "tarnwick: %s line %u: %s\n", held->game_config_path.string().c_str(), u.line, u.what.c_str());
  startup_apply_game_config(cfg, held, out, err);
  std::fprintf(out, "tarnwick: loaded game config %s (%s, %s)\n",
               held->game_config_path.string().c_str(), cfg.name.c_str(), cfg.id.c_str());
  std::fflush(out);
  // Comes last because the apply step and the printed line still read the record.
  game_config_destroy(&cfg);
  return 0;
}
