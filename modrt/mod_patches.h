// Guest patch plans: the plan's guarded byte patches of the game's
// executable in RAM, of raw disc sectors and of disc user data, and its disc
// overlays. A plan is all or nothing: one expected byte that differs, in RAM
// at the entry pc or on the stock disc when the plan is put in force,
// rejects every patch of it and the game boots unmodified.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"
#include "mods/mod_plan.h"

struct mod_runtime;

// Reads one stock sector for the disc guard check: raw = 1 for the 2,352
// bytes, 0 for the 2,048 bytes of user data. False when it cannot.
using mod_disc_sector_reader = bool (*)(void* user, u32 lba, int raw, u8* buffer);
// A reader over an open disc_image (user = the disc_image).
bool mod_disc_image_reader(void* user, u32 lba, int raw, u8* buffer);

// Registers the plan's disc patches under every sector they touch (a patch
// that crosses a sector boundary gets one piece per sector) and its overlays
// under every sector they overlap, into the runtime's four maps. False with
// `error` for a patch or overlay past the addressable disc.
bool mod_disc_maps_build(mod_runtime* rt, std::string* error);
// Checks every disc patch's expected bytes against the stock sectors. On the
// first difference prints the plan rejection, rejects the whole plan and
// returns false; a sector that cannot be read is left to the read-time
// guard.
bool mod_disc_guards_check(mod_runtime* rt, mod_disc_sector_reader reader, void* user);

// Puts a resolved plan in force: the maps are built, the disc guards checked
// through `reader` (null: at read time only) and the entry step armed. False
// with `error` (no plan in force) when the maps cannot be built; a failed
// guard is not an error: the plan stays, rejected, and the game boots
// unmodified.
bool mod_runtime_set_plan(TarnwickV4::ModPlan plan, mod_disc_sector_reader reader, void* user,
                          std::string* error);

// Rejects the whole plan: prints "tarnwick: mod plan <name> rejected at
// 0x<position> (expected-byte guard failed; booting unmodified)", switches
// disc patching off and the RAM step to done without writes.
void mod_plan_reject(mod_runtime* rt, u64 position);

// Writes one RAM patch (target 0) through the host write path and marks the
// range dirty.
void mod_patch_apply_ram(const TarnwickV4::ModPlanWrite& patch);
// After a save-state load: guards the RAM against the plan (the patched
// bytes are accepted too), writes the patches again and runs the packages'
// after-restore handlers.
void mod_reapply_after_restore();
