// The program's PNG writer: 8-bit RGB or RGBA images in stored
// (uncompressed) deflate blocks, so that a screenshot or a texture dump costs
// a copy and two checksums and needs no compression library. Every picture
// the program writes as a file goes through it.
#pragma once

#include <cstdio>
#include <string>

#include "core/types.h"

// Writes `rgb` (height rows of width x 3 bytes, top row first) to `file` as a
// PNG: signature, IHDR, one IDAT holding the zlib stream, IEND. 1 when the
// whole file was written without a stream error, else 0 (also on a zero or
// oversized side, or when the buffer cannot be allocated).
int png_write_rgb_stored(std::FILE* file, const u8* rgb, i32 width, i32 height);
// The same for `rgba` (rows of width x 4 bytes), as colour type 6.
int png_write_rgba_stored(std::FILE* file, const u8* rgba, i32 width, i32 height);
// Writes one chunk: length, type, data, CRC-32 over type and data.
void png_write_chunk(std::FILE* file, const char type[4], const u8* data, u32 length);
// The zlib stream of `raw` in stored blocks (header 0x78 0x01, blocks of at
// most 65,535 bytes, Adler-32): what the IDAT chunk holds.
std::string png_zlib_stored(const u8* raw, size_t size);
// The standard CRC-32 (util_crc32 of platform/hash.h; `crc` chains a previous
// result) and Adler-32.
u32 png_crc32(const u8* data, size_t size, u32 crc = 0);
u32 png_adler32(const u8* data, size_t size);

// Writes the PNG to `path` through a temporary file renamed over it, so a
// reader never sees half a picture. False (with a reason) on failure; the
// target is then untouched.
bool png_save_rgb(const std::string& path, const u8* rgb, i32 width, i32 height,
                  std::string* error);
// The same for a file named relative to the debug output folder
// (platform/output_folder.h: no link followed, nothing outside it); false
// without an output folder or when the name is refused.
bool png_save_rgb_in_output_folder(const std::string& relative, const u8* rgb, i32 width, i32 height);
