// A minimal read-only view of the ISO9660 file system of an open disc_image:
// listings of the root and of its subfolders, and files found in the root or
// one folder below it. Every read goes through disc_image_read_user_data.
#pragma once

#include <string>
#include <vector>

#include "cdrom/disc_image.h"
#include "core/types.h"

// A directory record, as read. Layout (little-endian):
//   0 record length (0 = no more records in this sector)
//   2 extent LBA (u32)      10 data length (u32)
//  25 flags (bit 1 = directory)
//  32 name length           33 name; 0x00 is ".", 0x01 is ".."
struct iso_dir_entry {
  std::string name;  // as stored, cut before the first ';'
  u32 lba = 0;
  u32 size = 0;
  u8 directory = 0;
};

// At most this much of one directory is read, whatever size the disc claims.
constexpr u32 k_iso_max_directory_bytes = 1u << 20;

// Parses the record at `record` with `available` bytes in reach; false when
// its length is below 33 or beyond reach, its name is empty or runs past the
// record.
bool iso_parse_dir_record(const u8* record, std::size_t available, iso_dir_entry* entry);
// The entries of a directory extent without "." and "..".
std::vector<iso_dir_entry> iso_list_directory(disc_image* image, u32 lba, u32 size);
// The root for an empty name, else the root's subfolder of that name (any
// letter case); empty when closed or missing.
std::vector<iso_dir_entry> iso_list_named_directory(disc_image* image, const std::string& name);
// "NAME" or "DIR/NAME" (either separator, one folder level), any letter case.
bool disc_image_find_file(disc_image* image, const std::string& path, iso_dir_entry* entry);
// Reads up to `max` bytes of the file; the bytes read (0 when not found).
std::size_t disc_image_read_file(disc_image* image, const std::string& path, u8* buffer, std::size_t max);
u32 disc_image_file_size(disc_image* image, const std::string& path);
