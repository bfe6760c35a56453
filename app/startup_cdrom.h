// The drive's share of the device set-up at start-up: mount, the roster of a
// multi-disc game, the warm CD routes, the speed policy and the region code
// GetID reports.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/types.h"

struct warm_cd_route_entry;
struct startup_held;

// The drive region code of a disc region text (disc_region_effect_for's);
// null for a text that leaves the code unchanged.
const char* startup_cdrom_region_code(const std::string& region_text);

// The speed divisor of a [runtime] disc_speed text: 0 for "instant", 4 for
// "4x", 2 for "2x", else 1.
i32 startup_cdrom_speed_divisor(const std::string& disc_speed);

// Resets the drive over mount_path (empty = an empty drive, its shell open).
// True when a disc is present, or none was asked for.
bool startup_cdrom_mount(const std::string& mount_path);

// Registers the roster of a game with two or more discs (resolved paths, the
// selected disc's number); nothing for fewer.
void startup_cdrom_roster(const startup_held* held);

// Registers each warm CD route in order with its "warm CD route armed" line
// on `out`; a route the drive has no room for is named on `err` instead.
void startup_cdrom_arm_routes(const std::vector<warm_cd_route_entry>& routes, std::FILE* out,
                              std::FILE* err);

// The speed policy applied when the game starts: the divisor of the speed
// text and, when above 0, the instant budget; the "disc speed divisor" line
// when the divisor is not 1. Returns the divisor.
i32 startup_cdrom_apply_speed(const std::string& disc_speed, i32 instant_budget, std::FILE* out);
