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
