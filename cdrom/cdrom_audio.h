// The drive's audio paths: the XA-ADPCM decoder, the linear resampler to
// 44,100 Hz and the CD volume matrix, shared by XA and CD-DA.
#pragma once

#include "core/stereo_frame.h"
#include "core/types.h"

constexpr u32 CDROM_XA_MAX_FRAMES = 9408u;

// Decodes the 18 sound groups of a 4-bit XA sector (user data, 2304 bytes)
// into stereo frames (2016 stereo, 4032 mono copied to both sides); the
// history {left s1, left s2, right s1, right s2} moves on. Returns the count.
u32 cdrom_xa_decode(const u8* user, u8 coding, i32 history[4], spu_frame* out);
// Linear resampling from rate to 44,100 Hz; at most 9,408 output frames.
u32 cdrom_xa_resample(const spu_frame* in, u32 count, u32 rate, spu_frame* out);
// The volume matrix {LL, LR, RL, RR}; identity (0x80, 0, 0, 0x80) passes.
void cdrom_apply_volume(spu_frame* frames, u32 n, const u8 volume[4]);
