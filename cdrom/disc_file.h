// Single files of the disc the mod runtime considers mounted, read through
// the disc mod patches the game's own reads receive. Each call opens a
// private disc_image on the mod runtime's disc path and closes it before it
// returns; paths may be of any depth, with '/' or '\' between components.
#pragma once

#include <string>
#include <vector>

#include "cdrom/disc_image.h"
#include "core/types.h"

// Largest file these services read: 360,000 sectors of 2048 bytes.
constexpr u32 k_disc_file_max_bytes = 737280000u;

// 2048 user-data bytes with the disc mod patches applied; fails for sectors
// that are neither Mode 1 nor Mode 2 Form 1, and once the overlay is disabled.
bool disc_file_read_sector(disc_image* image, u32 lba, u8* buffer);
// The entry a path names, from the root (an empty path is the root itself).
bool disc_file_walk(disc_image* image, const std::string& path, u32* lba, u32* size, u8* directory);

// LBA and size of a file; both outs are 0 unless it succeeds.
bool disc_file_locate(const std::string& name, u32* lba, u32* size);
// The whole file into `buffer` (at least its size), or with no buffer and a
// length of 0 only its size; *length is 0 unless it succeeds.
bool disc_file_read(const std::string& name, u8* buffer, std::size_t buffer_length, std::size_t* length);
// The file's whole sectors into `data` (size rounded up to 2048); `max_size`
// 0 = no limit of the caller's. Failures are explained in `error` when given.
bool disc_file_read_vector(const std::string& name, u32 max_size, std::vector<u8>* data, u32* lba, u32* size,
                           std::string* error);
// *error = name + ": " + message, when error is given.
void disc_file_report_error(std::string* error, const std::string& name, const std::string& message);
