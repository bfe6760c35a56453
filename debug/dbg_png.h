// The PNG writer the picture commands share: 8-bit RGB, no compression
// (stored deflate blocks), one IDAT chunk; the program's own writer
// (diag/png_writer.h) under the name the commands use.
#pragma once

#include <cstdio>

#include "core/types.h"

// Writes `rgb` (width x height x 3 bytes, rows top to bottom) to `file`.
// Nonzero when the whole file was written without a stream error; 0 when
// memory for the image could not be had or a side is out of range.
int dbg_png_write_rgb(std::FILE* file, const u8* rgb, u32 width, u32 height);

// Writes the picture as `relative` inside the debug server's output folder
// (debug/dbg_access.h): encoded in memory, then written beside the target
// and renamed over it, so a failure leaves no partial file. Null on
// success, else "png encode failed" or "cannot open file".
const char* dbg_png_save_output(const char* relative, const u8* rgb, u32 width, u32 height);
