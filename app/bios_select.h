// BIOS image selection and activation at start-up: identifying an image by
// size and CRC-32 against the registered backends, finding the file a BIOS
// path names (also under another letter case or name prefix, in "bios/"), the
// choice among the command line, "bios.cfg", the dialog and the bundled
// image, and the activation that ends with the image in guest memory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/bios_backend.h"
#include "core/types.h"
#include "config/bios_lookup.h"

// Size in bytes of every BIOS image a backend can be made for.
constexpr u64 BIOS_IMAGE_BYTES = 524288;
// The bundled image, relative to the executable.
extern const char* const bios_shipped_path;

// The CRC-32 a backend's image has (the low half of its fingerprint).
u32 bios_backend_image_crc(const bios_backend_info* info);

// The first registered backend whose image has the file's size and CRC-32,
// or null. *size is the file's size; the file is read (and *crc computed)
// only when it is a regular file of exactly BIOS_IMAGE_BYTES, so a huge or
// endless file is never read. An unopenable or empty file gives 0 and 0.
const bios_backend* bios_image_identify(const std::string& path, u32* crc, u64* size);

// Makes the backend of the image at `path` current: a registered one, else a
// BIOS module built for a known profile; on failure shows "BIOS Not
// Prepared" or "BIOS Mismatch" and returns false.
bool bios_activate(const std::string& path);

// The images this build accepts, for messages: module backends by name and
// size, then the known profiles a module could be built for; "(this build
// ships its own BIOS)" when there are none.
std::string bios_accepted_list_text();

// The file a requested BIOS path means (itself, a case or prefix variant, a
// hit searching upward from the executable's folder, under "tarnwick-v4"),
// or the request unchanged.
std::filesystem::path bios_path_resolve(const std::string& requested, const std::filesystem::path& exe_dir);

// The executable's folder as text, kept for the module toolchain.
extern std::string startup_exe_dir_text;
// BIOS loads so far; above 0 before a load marks it a rematch.
extern u32 bios_load_count;

// The run-scoped state reset before every activation: the console's reset
// (console_reset: clock, memory, interrupt service, devices, GPU, drive and
// the run's counters), host frame state, the netplay layer's per-run state,
// the host-frame counter and the native call depth.
void bios_run_reset();
