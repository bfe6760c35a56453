// The drive's save block, the boost after a slot load, reinsert and the
// roster of up to eight discs of a multi-disc game.
#pragma once

#include "core/types.h"

// ---- save block ----
u32 cdrom_state_size();  // 4935
// Writes the block; the buffer holds at least cdrom_state_size() bytes.
void cdrom_state_save(void* buffer);
// False, with nothing changed, for a missing buffer, a size other than
// 4935 or a block whose counts, slot size, read position or positions are
// out of range.
// True when cdrom_state_load would take the block; changes nothing.
bool cdrom_state_check(const void* buffer, u32 size);
bool cdrom_state_load(const void* buffer, u32 size);

// ---- boost after a slot load ----
void cdrom_savestate_boost();
void cdrom_savestate_boost_tick();  // once per host frame
bool cdrom_savestate_boost_pending();
i32 cdrom_savestate_boost_left();
void cdrom_savestate_boost_cancel();  // no boost left (a console reset)

// ---- lid and discs ----
// Opens the lid with the disc left in; it closes two seconds later.
void cdrom_reinsert();
constexpr i32 DISC_ROSTER_MAX = 8;
constexpr u32 DISC_ROSTER_PATH = 1024u;
// Registers the first eight entries in order (null entries skipped); a path
// longer than DISC_ROSTER_PATH - 1 keeps its number with an empty slot, named
// on standard error.
void disc_roster_set(const char* const* paths, i32 count, i32 selected);
i32 disc_roster_count();
i32 disc_roster_selected();
const char* disc_roster_path(i32 n);  // 1-based; null outside the roster
// Changes to disc n (1-based); false when n is outside the roster, its path
// is empty or the image cannot be mounted (the drive is then left empty).
bool disc_roster_select(i32 n);
u32 cdrom_disc_sector_count();
i32 cdrom_disc_track_count();
