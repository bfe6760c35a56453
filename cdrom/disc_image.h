// One opened disc: a cue sheet with its BINARY member files, a bare image
// file (.bin, .img, .iso or any other name), or a CHD. Opening builds one
// flat sector address space from LBA 0 (absolute time 00:02:00), the track
// table and the ISO9660 facts of the primary volume descriptor; reads serve
// the 2048 user-data bytes or the whole 2352-byte raw sector.
//
// An image is used by one thread at a time (member streams share a position).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/types.h"

struct disc_chd_backend;  // the CHD reader's state (cdrom/disc_chd.h)

struct disc_track {
  u32 number = 0;        // 1 to 99, as the sheet or the CHD gives it
  u8 audio = 0;          // 1 = audio track
  u32 start = 0;         // LBA of index 01
  u32 pregap_start = 0;  // first LBA of the track's area
};

struct disc_file {
  std::string path;        // resolved path of the member file
  std::FILE* stream = nullptr;
  u32 first_lba = 0;       // where the file's content begins
  u32 sector_count = 0;    // file size / sector size, rounded down
  u8 raw = 0;              // 1 = 2352-byte sectors, 0 = 2048-byte sectors
};

struct disc_extent {
  u32 first_lba = 0;
  u32 count = 0;
  i32 file = -1;           // index into files; -1 = zero-filled gap
  u32 first_sector = 0;    // first sector within that file
};

struct disc_image {
  u8 open = 0;
  std::string volume_id;   // PVD volume identifier without NULs and spaces
  std::string path;        // the opened path; for a sheet its first member
  u32 root_lba = 0;        // ISO9660 root directory extent; 0 without a volume
  u32 root_size = 0;
  std::vector<disc_track> tracks;
  std::vector<disc_file> files;      // empty for CHD
  std::vector<disc_extent> extents;  // contiguous from LBA 0; empty for CHD
  u32 sector_count = 0;              // lead-out LBA of a file-backed image
  disc_chd_backend* chd = nullptr;   // owned; only for a CHD image
  // Set by open when a member file of a cue sheet is shorter than the sheet
  // says (a track starting at or past its end, or a last sector cut short):
  // what the mount reports; empty otherwise.
  std::string short_file;
};

// Life cycle. Open releases first; on failure the image is left closed with
// nothing held and `error`, when given, says why. Open prints nothing.
void disc_image_init(disc_image* image);
bool disc_image_open(disc_image* image, const std::string& path, std::string* error = nullptr);
void disc_image_release_backend(disc_image* image);
void disc_image_close(disc_image* image);

// Queries; a closed image answers 0 or empty.
u8 disc_image_is_open(const disc_image* image);
std::string disc_image_volume_id(const disc_image* image);
std::string disc_image_path(const disc_image* image);
u64 disc_image_root_extent(const disc_image* image);  // root LBA | size << 32
std::size_t disc_image_track_count(const disc_image* image);
// Fields of the first track numbered n; 0 when there is none.
u32 disc_image_track_start(const disc_image* image, u32 n);
u8 disc_image_track_is_audio(const disc_image* image, u32 n);
u32 disc_image_track_pregap_start(const disc_image* image, u32 n);
u32 disc_image_leadout(const disc_image* image);
const disc_extent* disc_image_find_extent(const disc_image* image, u32 lba);

// Sector reads: false for a closed image, a missing buffer, an LBA outside
// every extent, a failed seek or a short read. Gaps read as zeros; raw reads
// of 2048-byte files fail (raw sectors are not synthesised).
bool disc_image_read_user_data(disc_image* image, u32 lba, u8* buffer);  // 2048 bytes
bool disc_image_read_raw(disc_image* image, u32 lba, u8* buffer);        // 2352 bytes
// Why a read of `lba` failed, for the user: past the image's end, the CHD
// hunk and its error, or the member file and byte of a short read. Called
// after a failed read; it may read the image again (for a CHD, the hunk
// into a scratch buffer, so the reader's cache is left as it was).
std::string disc_image_read_failure(disc_image* image, u32 lba);
// Reads the primary volume descriptor at LBA 16 (open calls it).
bool disc_image_find_pvd(disc_image* image);

// Sector-format probe: raw = 2352-byte sectors. hint is the cue's common
// sector size (0 unknown, -1 conflicting); 2336 and -1 are refused.
bool disc_detect_raw_format(std::FILE* stream, u64 size, int hint, bool* raw);
// The format of a bare image, or of the file of a sheet's first data track
// (disc_data_file's) with the sheet's declared sector size as the hint.
bool disc_probe_sector_format(const std::string& path, bool* raw);
