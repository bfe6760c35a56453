// Names of config.yaml-kind replacement images and texture dumps: the name
// record, its validity rule, writing and reading the name text, the canonical
// key the replacement index uses, and the small field parsers of the grammar.
//
// A name looks like
//   texupload-P4-0123456789ABCDEF-00000000000013A7-16x32-8-4-32x16-P1-14
//   texpage-STP8-<texture hash>-<palette hash>-128x256-64-32-96x48-P0-200
//   texupload-C16-00000000000000FF-320x240-0-0-320x240
// kind word, optional "ST" mark with the texel mode, the hashes (16 hex
// digits), the source size in VRAM units, the box position and size in
// texels, and for palette modes the smallest and largest palette index used.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"

struct hd_texture_name {
  u64 texture_hash = 0;   // XXH3-64 of the source words
  u64 palette_hash = 0;   // XXH3-64 of the palette; 0 in mode 2
  u16 source_width = 0;   // source size in VRAM units, 1..1024
  u16 source_height = 0;  // 1..512
  u16 x = 0;              // box position inside the source, texels
  u16 y = 0;              // rows
  u16 width = 0;          // box size, texels, at least 1
  u16 height = 0;         // rows, at least 1
  u8 kind = 0;            // 0 "texupload" (one upload), 1 "texpage" (a 256x256 page)
  u8 mode = 0;            // 0 "P4", 1 "P8", 2 "C16" (the draw's texture depth)
  u8 semi_transparent = 0;  // 1 with the "ST" mark
  u8 palette_min = 0;     // smallest palette index used (modes 0 and 1)
  u8 palette_max = 0;     // largest palette index used (modes 0 and 1)
};

// Callers hold names in buffers of this size (the terminating NUL included).
constexpr std::size_t HD_NAME_CAPACITY = 192;

// 1 when the record obeys every rule of a name (kinds, modes, sizes, texel
// alignment, page shape, palette range).
int hd_texture_name_valid(const hd_texture_name* name);
// Writes the name text; 1 when the record is valid and the text with its NUL
// fits. An invalid record writes nothing; a name that does not fit leaves at
// most capacity - 1 characters of it.
int texture_dump_name(const hd_texture_name* name, char* buffer, std::size_t capacity);
// Reads a file name (an image extension is allowed and ignored); 1 with *out
// written, 0 with *out untouched.
int hd_dump_name_parse(const char* text, hd_texture_name* out);
// The canonical text of a name: what texture_dump_name writes; empty when it
// refuses the record. Two file names name the same replacement when their
// keys are equal.
std::string hd_texture_name_key(const hd_texture_name* name);
// 1 when the file name's extension (from its last '.') is, in lower case,
// ".png", ".jpg", ".jpeg" or ".webp".
int hd_image_extension_ok(const char* path);

// Field parsers: each consumes the whole field or fails (0, nothing written).
// Decimal fields take digits only (leading zeros allowed, no sign or space).
int hd_parse_hex64(const char* text, std::size_t length, u64* out);  // 1..16 hex digits
int hd_parse_u16(const char* text, std::size_t length, u16* out);
int hd_parse_u32(const char* text, std::size_t length, u32* out);
// "<a>x<b>" split at the first lower-case 'x', both u16 and not 0.
int hd_parse_size_pair(const char* text, std::size_t length, u16* a, u16* b);
