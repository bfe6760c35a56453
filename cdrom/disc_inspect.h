// Disc image services used at start-up: which file a user's disc path opens
// and what its header says.
#pragma once

#include <string>

// How a user's disc path maps to the image file that is opened.
struct disc_resolution {
  std::string image_path;  // the file actually opened
};

// What start-up learns about a disc image before mounting it.
struct disc_inspection {
  bool opened = false;           // the image file could be opened
  bool metadata_readable = false;  // the early disc metadata (header area) was read
  bool expected_id_found = false;  // the expected game ID was found there
  std::string error;             // why something failed, may be empty
  std::string region;            // "PAL", "NTSC-J", "NTSC-U" or other
  std::string serial;            // serial found in the header
};

disc_resolution disc_resolve_image_path(const std::string& path);

// Inspects the image for the expected game ID (empty = no ID check).
disc_inspection disc_inspect(const std::string& path, const std::string& expected_id);
