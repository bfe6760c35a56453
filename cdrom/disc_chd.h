// The CHD container as seen by disc_image: a CHD file's CD track metadata
// turned into a sector address space and a track table, and raw sector
// reads through a one-hunk cache.
//
// Tracks follow each other in the CHD's frame space, each padded to a
// multiple of 4 frames; a pregap the CHD does not store ("PGTYPE" without a
// leading V) takes disc addresses but no frames and reads as zeros. Audio
// is stored with big-endian samples and is swapped back on read.
#pragma once

#include <string>
#include <vector>

#include "cdrom/chd.h"
#include "cdrom/disc_image.h"
#include "core/types.h"

// Track type codes, from the TYPE word of the track metadata.
enum disc_chd_track_type : u32 {
  DISC_CHD_MODE1 = 0,
  DISC_CHD_MODE1_RAW = 1,
  DISC_CHD_MODE2 = 2,
  DISC_CHD_MODE2_FORM1 = 3,
  DISC_CHD_MODE2_FORM2 = 4,
  DISC_CHD_MODE2_FORM_MIX = 5,
  DISC_CHD_MODE2_RAW = 6,
  DISC_CHD_AUDIO = 7,
};

// One run of disc addresses.
struct disc_chd_extent {
  u32 first_lba;
  u32 count;
  u64 first_frame;  // CHD frame of first_lba (when has_data)
  u32 track_type;   // disc_chd_track_type
  u8 has_data;      // 0: a pregap the CHD does not store, read as zeros
};

struct disc_chd_backend {
  chd_file* chd = nullptr;
  u32 hunk_bytes = 0;
  u32 frames_per_hunk = 0;          // hunk_bytes / 2448
  i32 cached_hunk = -1;             // hunk held in `hunk`, -1 = none
  u32 total_frames = 0;             // lead-out LBA
  std::vector<u8> hunk;             // hunk_bytes long
  std::vector<disc_chd_extent> extents;
  std::vector<disc_track> tracks;   // in disc order, as the metadata gives them

  disc_chd_backend() = default;
  disc_chd_backend(const disc_chd_backend&) = delete;
  disc_chd_backend& operator=(const disc_chd_backend&) = delete;
  ~disc_chd_backend();  // closes the CHD
};

// The interface disc_image uses. Opens a CHD: on success *backend is the
// back end (freed with disc_chd_free), `tracks` the track table in disc
// order and *total_frames the lead-out LBA. On failure nothing is held and
// `error` says why.
bool disc_chd_open(const std::string& path, disc_chd_backend** backend,
                   std::vector<disc_track>* tracks, u32* total_frames, std::string* error);
void disc_chd_free(disc_chd_backend* backend);

// Opens the CHD at `path` and builds its extents and tracks. False (with
// the reason in *error when given) for an unreadable or unsupported CHD, no
// track, tracks out of sequence or of an unknown type; the back end is then
// empty.
bool disc_chd_open_backend(disc_chd_backend* b, const std::string& path, std::string* error);
// Closes the CHD and empties the back end. Safe on an empty one.
void disc_chd_close_backend(disc_chd_backend* b);

// The extent holding `lba`, or null.
const disc_chd_extent* disc_chd_find_extent(const disc_chd_backend* b, u32 lba);
// The 2352 bytes of the frame of `lba` inside extent `e` (which must have
// data), audio swapped to little-endian samples. False when the hunk cannot
// be decoded (the cache is then marked empty).
bool disc_chd_read_sector(disc_chd_backend* b, const disc_chd_extent* e, u32 lba, u8* out);
// Raw 2352-byte sector of any LBA: zeros inside a pregap the CHD does not
// store, false outside every extent or on a decoding error. The track type
// code goes to *type_code when given.
bool disc_chd_read_raw(disc_chd_backend* b, u32 lba, u8* out, u32* type_code = nullptr);
// 2048 bytes of user data: from offset 16 for Mode 1 tracks, else 24.
bool disc_chd_read_user_data(disc_chd_backend* b, u32 lba, u8* out);
