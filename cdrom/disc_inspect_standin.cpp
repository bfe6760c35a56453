// Disc path resolution and inspection.
//
// Stand-in until the CD-ROM and disc image subsystem lands and replaces this
// file. No image format is understood yet: a path resolves to itself, and an
// inspection only checks that the file opens; its header is reported as
// unreadable, so start-up warns instead of claiming a verified disc.
#include <cstdio>

#include "cdrom/disc_inspect.h"

disc_resolution disc_resolve_image_path(const std::string& path) { return {path}; }

disc_inspection disc_inspect(const std::string& path, const std::string&) {
  disc_inspection r;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    r.error = "The disc image could not be opened.";
    return r;
  }
  std::fclose(f);
  r.opened = true;
  r.error = "The disc image reader is not available in this build.";
  return r;
}
