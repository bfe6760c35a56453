// Read-only questions a disc reader or a mod asks of a resident pack: its
// counts and records, the bytes of a packed file or derived blob, and
// `resident_pack_read`, which answers a sector read from memory when the
// whole range lies inside one packed file. Beside them, a check that guest
// memory ranges have an expected SHA-256.
//
// Every query accepts a null pack (0 or null) and an index past the end
// (0 or null, outputs untouched); output pointers may be null. Returned
// pointers point into the pack's data area and live as long as the pack.
#pragma once

#include "core/types.h"
#include "modrt/resident_pack.h"

u32 resident_pack_file_count(const resident_pack* pack);
const u8* resident_pack_file_data(const resident_pack* pack, u32 i, u32* size, u32* stored_len);
u32 resident_pack_file_lba(const resident_pack* pack, u32 i);
u32 resident_pack_file_verified(const resident_pack* pack, u32 i);
u32 resident_pack_modified_count(const resident_pack* pack);
u32 resident_pack_derived_count(const resident_pack* pack);
const u8* resident_pack_derived_data(const resident_pack* pack, u32 i, u32* file, u32* value, u8 tag[16],
                                     u32* length);
// The `bytes` bytes from sector `lba` on, when they lie inside one packed
// file's stored sectors (the last sector's tail included); its record
// number in *file.
const u8* resident_pack_read(const resident_pack* pack, u32 lba, u32 bytes, u32* file);

struct resident_guest_range {
  u32 start;
  u32 end;  // exclusive
};
// 1 when the SHA-256 of the ranges' guest bytes, in order, is `expected`
// (64 lower-case hex digits), else 0.
int resident_guest_ranges_match(const resident_guest_range* ranges, u32 count, const char* expected);
