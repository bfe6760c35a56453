// FLAC decoding for the CHD codecs (see chd_flac.cpp).
#pragma once

#include "core/types.h"

struct chd_flac_state;
void chd_flac_free(chd_flac_state* state);

// Block size the writer used: `pairs` halved until at most `limit`.
u32 chd_flac_block_size(u32 pairs, u32 limit);

// Decodes exactly `pairs` stereo sample pairs of the bare FLAC frames in
// `src` into `out` (4 bytes per pair, samples in the given byte order).
// *state is created on first use. With `consumed`, the number of payload
// bytes the frames took is stored there.
bool chd_flac_decode(chd_flac_state** state, const u8* src, u32 src_bytes, u8* out, u32 pairs,
                     bool big_endian, u32 block_size, u32* consumed);
