// Replacement images: the probe that recognises PNG, JPEG and WebP by their
// signature, reads the image size from the header and enforces the size
// limits before anything large is allocated, and the decode to 8-bit RGBA.
//
// Limits: encoded size 1..64 MiB; each side 1..8192; at most 0x1000000
// pixels; width x height x 4 at most the caller's RGBA budget.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/types.h"

enum : u32 {
  TEXTURE_IMAGE_PNG = 0,
  TEXTURE_IMAGE_JPEG = 1,
  TEXTURE_IMAGE_WEBP = 2,
};

constexpr std::size_t TEXTURE_IMAGE_MAX_ENCODED = 0x4000000;  // 64 MiB
constexpr u32 TEXTURE_IMAGE_MAX_SIDE = 8192;
constexpr u64 TEXTURE_IMAGE_MAX_PIXELS = 0x1000000;

struct texture_image_info {
  u32 width = 0;
  u32 height = 0;
  u32 format = 0;  // TEXTURE_IMAGE_*
};

struct texture_image {
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> pixels;  // width x height x 4, RGBA, rows top to bottom
};

// 1 when the bytes are an image of a known format within the limits, with
// *out filled; 0 with the reason in *error (either may be null).
int texture_image_probe(const u8* data, std::size_t size, u64 rgba_budget,
                        texture_image_info* out, std::string* error);
// As the probe, but *out and *error are cleared first and *out is written
// only on success.
int texture_image_info_read(const u8* data, std::size_t size, u64 rgba_budget,
                            texture_image_info* out, std::string* error);
// Probes, then decodes to RGBA; 1 with *out filled, 0 with *out empty and the
// reason in *error. Nothing is allocated for the image before the probe has
// passed.
int texture_image_decode_rgba(const u8* data, std::size_t size, u64 rgba_budget,
                              texture_image* out, std::string* error);
// Reads a replacement file whole, as its loader does before decoding it:
// a regular file (opened without blocking, so a FIFO put in its place is
// refused rather than waited on) of 1 byte to the encoded limit, whose
// bytes pass the probe (with a 64 MiB budget) and end where their format
// says (a PNG's IEND chunk, a WebP's RIFF size, a JPEG's end marker in its
// last 4 KiB), so an empty, random or cut file is named for what it is.
// 1 with the bytes in *out (when given), or 0 with the reason in *error:
// "texture image cannot be opened", "texture image is not a regular file",
// "texture image exceeds 64 MiB encoded limit", "texture image cannot be
// read", a probe's reason, or "<format> texture image is cut short (...)".
int texture_image_file_read(const char* path, std::vector<u8>* out, std::string* error);
// A test's view of the reads: `observer` (null for none) is called with the
// path before each file texture_image_file_read opens, on the reading thread.
void texture_image_set_read_observer(void (*observer)(const char* path));
// texture_image_file_read, then texture_image_decode_rgba with the budget:
// 1 with *out filled, 0 with *out empty and the reason in *error.
int texture_image_file_decode(const char* path, u64 rgba_budget, texture_image* out, std::string* error);
