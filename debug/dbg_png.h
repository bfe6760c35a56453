// The small PNG writer the picture commands share: 8-bit RGB, no
// compression (stored deflate blocks), one IDAT chunk.
#pragma once

#include <cstdio>

#include "core/types.h"

// Writes `rgb` (width x height x 3 bytes, rows top to bottom) to `file`.
// Nonzero when the stream reports no error; 0 when memory for the image
// could not be had (the signature and IHDR are then already written).
int dbg_png_write_rgb(std::FILE* file, const u8* rgb, u32 width, u32 height);
