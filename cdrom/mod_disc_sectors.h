// Disc content mods add: Mode 2 sectors of 2336 bytes appended after the
// disc's lead-out, and up to 98 replacement tracks in an address space of
// their own from LBA 150 (each either a resource of raw 2352-byte sectors or
// a window onto one of the disc's audio tracks).
//
// Registration works only while mods are being activated (the mod runtime's
// activation window); queries and reads answer "none" until the mod runtime
// has booted. Resource bytes are referenced, not copied.
#pragma once

#include <cstddef>
#include <vector>

#include "core/types.h"

constexpr u32 MOD_DISC_SECTOR_BYTES = 2336u;  // subheader (twice) + data + EDC/ECC
constexpr u32 MOD_DISC_LBA_END = 449850u;     // appended sectors end here at most
constexpr u32 MOD_DISC_TRACK_LBA_END = 449849u;
constexpr u32 MOD_DISC_MAX_TRACKS = 98u;
constexpr u32 MOD_DISC_TRACK_BASE = 150u;

struct mod_disc_appended_extent {
  u32 first_lba;
  u32 count;
  const u8* data;  // the first 2336-byte sector
};

struct mod_disc_track {
  u32 first_lba;
  u32 count;
  u32 source_lba;  // disc LBA of the window's first sector (data == null)
  const u8* data;  // 2352-byte sectors, or null for a window onto the disc
};

// One record of mod_disc_define_tracks (24 bytes on the mod side).
struct mod_disc_track_record {
  const char* resource;  // null = a window onto disc track `disc_track`
  u64 offset;            // byte offset into the resource
  u32 sector_count;
  i32 disc_track;
};

// Finds a named resource of the running mod (mod_resource_lookup).
using mod_disc_resource_fn = bool (*)(const char* name, const u8** data, std::size_t* size);

// Empties both lists and the base (start of each mod activation).
void mod_disc_clear();

// Appends count sectors of the resource from offset; *first_lba gets their
// first LBA (0 on failure). All or nothing.
bool mod_disc_append_sectors(const char* resource, u64 offset, u32 count, u32* first_lba);
bool mod_disc_append_sectors_with(mod_disc_resource_fn lookup, const char* resource, u64 offset,
                                  u32 count, u32* first_lba);
u32 mod_disc_appended_base();
u32 mod_disc_extend_leadout(u32 leadout);
// Raw (2352 bytes with a synthesised header) or user data (2048 bytes).
bool mod_disc_read_appended(u32 lba, int raw, u8* buffer, std::size_t length);

// Adds a replacement track; the out gets its first LBA (0 on failure).
bool mod_disc_add_extent(u32 count, u32 source_lba, const u8* data, u32* first_lba);
// Defines count replacement tracks; all or nothing (on failure the list is
// cut back and both out arrays are zero).
bool mod_disc_define_tracks(const mod_disc_track_record* records, u32 count, u32* lbas,
                            u32* counts);
bool mod_disc_define_tracks_with(mod_disc_resource_fn lookup, const mod_disc_track_record* records,
                                 u32 count, u32* lbas, u32* counts);
u32 mod_disc_track_count();
u32 mod_disc_track_lba(u32 index);
// 1 = buffer filled from the track's data, 2 = *disc_lba names the disc
// sector to read instead, 0 = no replacement track holds lba.
int mod_disc_read_track_sector(u32 lba, u8* buffer, std::size_t length, u32* disc_lba);
