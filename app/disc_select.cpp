#include "app/disc_select.h"

#include <cstdio>
#include <system_error>

#include "app/file_dialog.h"
#include "app/remembered_path.h"
#include "app/startup.h"
#include "app/startup_lookups.h"
#include "cdrom/cue_sheet.h"
#include "cdrom/disc_bytes.h"
#include "cdrom/disc_inspect.h"
#include "modrt/mod_runtime.h"
#include "platform/exe_path.h"

namespace fs = std::filesystem;

const char* const disc_dialog_filter[5] = {"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)",
                                           "*.cue;*.bin;*.img;*.iso;*.car;*.chd", "All Files (*.*)",
                                           "*.*", nullptr};

static bool is_folder(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

bool disc_verify_for_game(const std::string& path, const std::string& expected_id) {
  if (is_folder(path)) {
    startup_show_error("Disc Image Not Found",
                       (path + " is a folder, not a disc image: select the .cue, .bin, .iso or .chd "
                               "file inside it.")
                           .c_str());
    return false;
  }
  disc_inspection in = disc_inspect(path, expected_id);
  std::string text = in.error;
  if (in.opened && in.iso_found && !in.serial_found && text.empty())
    text = "The disc header is readable, but it does not contain the expected game ID " +
           disc_upper(expected_id) + " in the early disc metadata.";
  if (!in.opened) {
    startup_show_error("Disc Image Not Found",
                       (text + "\n\nSelected path:\n" + fs::path(path).string()).c_str());
    return false;
  }
  bool id_found = expected_id.empty() || in.serial_found;
  if (!in.iso_found) {
    // The BIOS boots from that header: the run goes on only to end with its
    // refusal, so the warning does not promise a run.
    text += "\n\nWithout it the console cannot boot the image: it is not a PlayStation disc image, or it is "
            "damaged.";
    startup_show_error("Disc Image Warning", text.c_str());
  } else if (!id_found) {
    text += "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.";
    startup_show_error("Disc Image Warning", text.c_str());
  }
  return true;
}

std::string disc_dialog_title(const startup_held* held) {
  return "Select " + startup_game_title(held) + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
}

static bool file_exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

void disc_report_resolution(const disc_resolution& res, std::FILE* err) {
  // The sheet the user's path led to: the one given, or the one mounted in
  // place of a bare image.
  std::string sheet;
  if (disc_path_has_extension(res.given_path, ".cue"))
    sheet = res.given_path;
  else if (res.mount_is_cue)
    sheet = res.mount_path;
  if (!sheet.empty()) {
    const cue_sheet s = cue_parse(sheet);
    const std::string name = path_file_name(sheet);
    // A file that is no sheet at all would give a line per line of it.
    constexpr std::size_t shown = 20;
    for (std::size_t i = 0; i < s.ignored.size() && i < shown; ++i) {
      std::string text = s.ignored[i].text;
      if (text.size() > 120) text = text.substr(0, 120) + "...";
      std::fprintf(err, "tarnwick: cue sheet \"%s\" line %u ignored: %s\n", name.c_str(), s.ignored[i].number,
                   text.c_str());
    }
    if (s.ignored.size() > shown)
      std::fprintf(err, "tarnwick: cue sheet \"%s\": %zu more lines ignored\n", name.c_str(),
                   s.ignored.size() - shown);
  }
  // A sheet that cannot be mounted at all has its notice in the refusal.
  if ((res.fell_back || res.cue_substituted) && !res.notice.empty())
    std::fprintf(err, "tarnwick: %s\n", res.notice.c_str());
  std::fflush(err);
}

// Resolves a candidate and verifies it; the resolved path when it passes.
// With `must_exist` a resolved path that does not exist is passed over
// without a message. What the resolution did (a sheet set aside for a bare
// image, a sheet mounted in place of one, lines of a sheet not understood) is
// said first; a candidate that cannot be opened says it in its refusal.
static bool disc_try(const std::string& path, const startup_held* held, bool must_exist,
                     std::string* selected) {
  const disc_resolution res = disc_resolve_image_path(path);
  const std::string& resolved = res.mount_path;
  if (must_exist && !file_exists(resolved)) return false;
  disc_report_resolution(res, stderr);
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
    // The dialog asks again until a chosen image verifies or the user cancels.
    const std::string title = disc_dialog_title(held);
    while (!found) {
      std::string chosen;
      if (!file_dialog_hook(title, disc_dialog_filter, &chosen, "--disc")) break;
      if (disc_try(chosen, held, false, &selected)) {
        remembered_path_write(argv0, "disc.cfg", selected);
        found = true;
      }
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

std::string disc_mount_path(const std::string& selected) {
  const std::string& private_disc = mod_runtime_disc_info();
  if (private_disc.empty()) return selected;
  std::printf("tarnwick: stock disc remains %s; mounting private mod cache %s\n", selected.c_str(),
              private_disc.c_str());
  std::fflush(stdout);
  // The disc as it was verified, not whatever lies at its name now.
  const std::string mount = mod_runtime_disc_mount();
  return mount.empty() ? private_disc : mount;
}

std::string disc_missing_files(const std::string& path) {
  if (is_folder(path)) return path + " is a folder, not a disc image.";
  if (!disc_path_has_extension(path, ".cue")) return {};
  const cue_sheet sheet = cue_parse(path);
  std::string list;
  for (const cue_file& f : sheet.files)
    if (!f.exists) list += "\n" + f.resolved_path;
  return list.empty() ? list : "Missing files:" + list;
}

std::string disc_mount_failure_text(const std::string& mount_path, const std::string& resolved,
                                    const std::string& missing) {
  // "Found and verified" would be untrue when the sheet's files are missing.
  std::string t = missing.empty() ? "The disc image was found and verified, but the CD-ROM drive could not "
                                    "mount it, so the game would boot with an empty drive.\n\nSelected:\n"
                                  : "The disc image could not be mounted, so the game would boot with an "
                                    "empty drive.\n\nSelected:\n";
  t += mount_path;
  if (resolved != mount_path) t += "\nMounted as:\n" + resolved;
  if (!missing.empty()) t += "\n\n" + missing;
  t += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the "
       ".bin directly also works.";
  return t;
}

disc_roster disc_roster_for(const startup_held* held) {
  disc_roster r;
  r.current = held->selected_disc_number < 1 ? 1 : held->selected_disc_number;
  if (held->discs.size() < 2) return r;
  for (const std::string& d : held->discs) r.paths.push_back(disc_resolve_image_path(d).mount_path);
  int at = disc_list_index_of(held->discs, held->selected_disc);
  if (at < 0) at = disc_list_index_of(r.paths, held->selected_disc);
  r.current = at >= 0 ? at + 1 : held->selected_disc_number;
  return r;
}

disc_region_effect disc_region_effect_for(const std::string& region) {
  if (region == "PAL") return {"SCEE", true};
  if (region == "NTSC-J") return {"SCEI", false};
  if (region == "NTSC-U") return {"SCEA", false};
  return {"", false};
}

disc_region_effect startup_disc_region(const startup_held* held, const std::string& mount_path) {
  if (mount_path.empty()) return {"", false};
  disc_toc_requirement req = cfg_disc_toc_requirement_for(mount_path);
  disc_inspection in =
      disc_inspect(mount_path, cfg_disc_serial_for(mount_path, held->game_id), 0, false, false, &req);
  if (!in.region.empty()) {
    std::printf("tarnwick: disc region %s (serial %s)\n", in.region.c_str(), in.serial.c_str());
    std::fflush(stdout);
  }
  return disc_region_effect_for(in.region);
}
