/*
 * Tries the resolved bios_path first and, only when bios_chosen is unset, openbios.bin in the bios
 * folder beside the program. A candidate must pass a size check and then a hash check against the
 * native backend before it is loaded and that backend selected; the first to get through ends the
 * search. Rejections share one reason string, so the last one is what gets printed.
 */
#include "app/startup_bios_bundled.h"

#include <filesystem>
#include <system_error>

#include "app/cli.h"
#include "app/startup_lookups.h"
#include "core/bios_backend.h"
#include "core/bus.h"
#include "core/hash.h"
#include "platform/exe_path.h"

namespace fs = std::filesystem;

static std::string hex(const u8 d[32]) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

int startup_activate_bundled_bios(const startup_choices* c, const char* argv0,
                                  std::string* image_path, std::FILE* err) {
  const fs::path dir = path_next_to_exe(argv0);
  std::vector<fs::path> candidates = {path_resolve_against(dir, c->bios_path)};
  if (!c->bios_chosen) candidates.push_back(dir / "bios" / "openbios.bin");
  const bios_backend* native = bios_backend_find_native();
  std::string why = "no BIOS image found";
  for (const fs::path& p : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    if (fs::file_size(p, ec) != 524288u || ec) {
      why = p.string() + ": not a 524,288-byte BIOS image";
      continue;
    }
    u8 digest[32];
    // A backend that carries no sha256 takes any file of the right size that can be hashed;
    // without a native backend no file is accepted.
    if (native == nullptr || sha256_file(p, digest) != 0 ||
        (native->info->sha256 != nullptr && hex(digest) != native->info->sha256)) {
      why = p.string() + ": not the BIOS image this build was compiled from";
      continue;
    }
    bus_load_bios(p.string().c_str());
    if (!bios_backend_select(native)) {
      why = "the built-in BIOS backend could not be selected";
      break;
    }
    *image_path = p.string();
    return 0;
  }
  std::fprintf(err, "tarnwick: %s\n", why.c_str());
  std::fprintf(err, "tarnwick: no BIOS selected; exiting.\n");
  return 1;
}
