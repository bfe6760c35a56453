// What start-up asks of HD texture packs.
//
// Stand-in header: the HD texture module replaces it with its own.
#pragma once

#include <cstddef>

#include "core/types.h"

struct hd_diag_record {
  i32 active;                 // a pack session is open
  i32 replacements;           // replacements are applied
  i32 dump;                   // textures are dumped
  std::size_t replacement_count;  // replacements loaded
};

// Opens a texture-pack session; 0 on failure with the text in `error`.
int texture_pack_open(const char* root, i32 replacements, i32 dump, char* error, std::size_t size);
void hd_diag(hd_diag_record* out);
