// What save states need of HD texture residency: the chunk that records
// which replacement textures are resident in VRAM now, written beside a slot
// file, and its restore after a slot load.
#pragma once

#include <cstddef>
#include <vector>

#include "core/types.h"

// Fills chunk with the residency of the moment; 0 when there is none.
int hd_tracking_save(std::vector<u8>* chunk);
// Restores a chunk written by hd_tracking_save; 0 when it does not fit the
// loaded pack or VRAM.
int hd_tracking_load(const u8* data, std::size_t length);
