// Error detection and correction fields of a raw 2352-byte CD-ROM sector.
//
// Layout (Mode 1): 0-11 sync, 12-15 header (BCD minute, second, frame,
// mode), 16-2063 user data, 2064-2067 EDC, 2068-2075 zero, 2076-2247 P
// parity, 2248-2351 Q parity. Mode 2 Form 1 carries an 8-byte subheader at
// 16, data at 24-2071 and its EDC at 2072; its P/Q are computed with the
// four header bytes taken as zero.
#pragma once

#include <cstddef>

#include "core/types.h"

// The 12-byte sync pattern that starts every data sector: 00, ten FF, 00.
extern const u8 k_cd_sync_pattern[12];

// EDC: CRC-32 with the reflected polynomial 0xD8018001, initial value 0, no
// final inversion (stored little-endian after the data it covers).
u32 cd_edc(const u8* data, std::size_t length);

// Computes P (2076-2247) and then Q (2248-2351) of `sector` in place from
// its header and data (header taken as zero when the mode byte is 2).
void cd_ecc_generate(u8 sector[2352]);
// True when the stored P and Q equal the ones computed from the sector.
bool cd_ecc_matches(const u8 sector[2352]);

// Builds in `sector` the Mode 2 Form 1 data sector a mastered disc holds at
// absolute time minute:second:frame (binary values) for 2048 bytes of user
// data: sync, header (the time in BCD, mode 2), a plain data subheader
// (file 0, channel 0, submode 0x08, coding 0, stored twice), the data, its
// EDC and the P/Q parity. Drives use it to give whole sectors of images that
// store only the user data.
void cd_frame_mode2_form1(u8 sector[2352], i32 minute, i32 second, i32 frame, const u8 user[2048]);
