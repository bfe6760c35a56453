// BIOS modules: backends the native toolchain builds once from the user's own
// BIOS image for one of the known BIOS profiles, cached beside the executable.
//
// Stand-in header: the native-code subsystem's BIOS module toolchain replaces
// it. Until then no toolchain is available, no image belongs to a profile and
// no module is ever built.
#pragma once

#include <cstddef>
#include <string>

#include "core/bios_backend.h"
#include "core/types.h"

// The known BIOS profiles, each a 512 KiB image.
extern const char* const bios_known_profiles[4];
constexpr u32 BIOS_PROFILE_IMAGE_SIZE = 512u * 1024u;

// True when a native backend exists and the toolchain folder beside the
// executable holds its interpreter and a compiler.
bool bios_module_toolchain_available(const std::string& exe_dir);
// The profile name of an image with this CRC-32 and size, or null.
const char* bios_profile_for_crc(u32 crc, u64 size);
// Whether a built module for the image is cached.
bool bios_module_cached_path(const std::string& image_path, const std::string& exe_dir);
// Finds, loads or (with `build`) builds the module of the image; its backend,
// or null with a reason in `error` (at most `error_size` bytes, terminated).
const bios_backend* bios_module_ensure(const std::string& image_path, const std::string& exe_dir,
                                       bool build, char* error, std::size_t error_size);
