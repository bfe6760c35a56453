// The CHD container as seen by disc_image: the reader opens the file, builds
// the track table and serves raw 2352-byte frames by LBA.
#pragma once

#include <string>
#include <vector>

#include "cdrom/disc_image.h"
#include "core/types.h"

// Opens a CHD. On success *backend is the reader's state (freed with
// disc_chd_free), `tracks` the track table in disc order and *total_frames
// the lead-out LBA. On failure nothing is held and `error` says why.
bool disc_chd_open(const std::string& path, disc_chd_backend** backend, std::vector<disc_track>* tracks,
                   u32* total_frames, std::string* error);
void disc_chd_free(disc_chd_backend* backend);
// The raw sector at LBA (zeros for a pregap the CHD does not store) and its
// track type code (0 MODE1 ... 7 AUDIO); false outside every track or when
// a hunk cannot be decoded.
bool disc_chd_read_raw(disc_chd_backend* backend, u32 lba, u8* buffer, u32* type_code);
