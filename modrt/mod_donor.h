// Donor media a mod package relies on (a disc image, a cartridge ROM or any
// file the user owns): read into memory in one normal form and proved
// against the size and SHA-256 the package's manifest gives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/types.h"

struct disc_image;

using mod_donor_bytes = std::shared_ptr<const std::vector<u8>>;

// True when the donor at `path` of `format` ("psx-disc", "file", "n64-rom")
// holds `size` bytes with SHA-256 `sha256` once normalised (a disc's first
// track as 2048-byte user data, a ROM in big-endian order); `*out` then holds
// those bytes. False with `*out` empty and `error` set otherwise.
bool mod_verify_donor_media(const std::string& path, const std::string& format, u64 size, const std::string& sha256,
                            mod_donor_bytes* out, std::string* error);

// Copies the 2048 user-data bytes of sector `lba`; throws std::runtime_error
// for a sector that is no data sector or cannot be read.
void mod_donor_read_sector(disc_image* image, u32 lba, u8* out);
