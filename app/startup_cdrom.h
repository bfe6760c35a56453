// The drive's share of the device set-up at start-up: speed policy, mount,
// warm CD routes and the region code GetID reports.
#pragma once

#include <string>

#include "core/types.h"

struct game_runtime_settings;

// The drive region code of a disc region text: "SCEE" for "PAL", "SCEI" for
// "NTSC-J", "SCEA" for "NTSC-U"; null for anything else (code unchanged).
const char* startup_cdrom_region_code(const std::string& region_text);

// The speed divisor of a [runtime] disc_speed text: 0 for "instant", 4 for
// "4x", 2 for "2x", else 1.
i32 startup_cdrom_speed_divisor(const std::string& disc_speed);

// Passes the speed policy, resets the drive over mount_path (empty = an
// empty drive), adds the warm CD routes and sets the region code from the
// disc's region text. True when a disc is present (or none was asked for).
bool startup_cdrom_setup(const game_runtime_settings& settings, const std::string& mount_path,
                         const std::string& region_text);
