#include "hdtex/hd_image.h"

#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/file_read.h"

// stb_image is compiled here with internal linkage, PNG and JPEG only, so it
// cannot clash with other users of the library in the program.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_ASSERT(x) ((void)0)
// Its JPEG decoder takes a scan's Huffman tables from its own allocation
// without checking that a DHT defined them, so a scan naming an undefined
// table decodes through whatever the heap held there: different pictures
// from one file, and symbol indices far outside the table when that memory
// looks like a half-built table. Zeroed allocations make an undefined table
// an empty one, which decodes every code as symbol 0 without reading past it.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
// Its JPEG bit reader shifts by more than the word width and overflows
// signed sums on corrupt streams (garbage pixels, no memory access outside
// its buffers): the undefined-behaviour checker of the fuzz build leaves
// those two kinds alone inside stb_image and keeps every other check.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("shift", "signed-integer-overflow"))), \
                             apply_to = function)
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

static const u8 png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

static int fail(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
  return 0;
}

// stb_image's header query: the size a PNG or JPEG header declares.
static bool stb_header(const u8* data, int len, u64* width, u64* height) {
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return false;
  *width = w > 0 ? static_cast<u64>(w) : 0;
  *height = h > 0 ? static_cast<u64>(h) : 0;
  return true;
}

// Debian's stb_image builds a Huffman table from a DHT segment without
// checking that its 16 code counts add up to at most 256, and writes past
// the table when they do not. Every "FF C4" in the file is read the way the
// decoder would read a DHT there (bytes past the end read as 0); a table of
// more than 256 codes refuses the file before stb_image sees it. Checking
// every occurrence, not only those a marker walk would reach, cannot miss
// one the decoder reaches.
static bool jpeg_tables_safe(const u8* data, std::size_t size) {
  auto at = [&](std::size_t i) -> u32 { return i < size ? data[i] : 0; };
  for (std::size_t m = 0; m + 1 < size; ++m) {
    if (data[m] != 0xFF || data[m + 1] != 0xC4) continue;
    std::size_t pos = m + 2;
    i64 left = static_cast<i64>(at(pos) << 8 | at(pos + 1)) - 2;
    pos += 2;
    while (left > 0 && pos < size) {
      const u32 q = at(pos++);
      if ((q >> 4) > 1 || (q & 15) > 3) break;  // the decoder refuses it
      u32 n = 0;
      for (int i = 0; i < 16; ++i) n += at(pos++);
      if (n > 256) return false;
      pos += n;
      left -= 17 + static_cast<i64>(n);
    }
  }
  return true;
}

// stb_image grows its buffer for a PNG's compressed data to each IDAT
// chunk's declared length before reading it, so a tiny file can ask for
// gigabytes. Every chunk up to IEND must lie inside the file.
static bool png_chunks_fit(const u8* data, std::size_t size) {
  std::size_t pos = 8;
  while (pos + 8 <= size) {
    const u32 length = u32{data[pos]} << 24 | u32{data[pos + 1]} << 16 | u32{data[pos + 2]} << 8 |
                       data[pos + 3];
    if (length > size - pos - 8) return false;
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return true;
    pos += 12 + std::size_t{length};
  }
  return false;
}

int texture_image_probe(const u8* data, std::size_t size, u64 rgba_budget,
                        texture_image_info* out, std::string* error) {
  if (data == nullptr || size == 0) return fail(error, "texture image is empty");
  if (size > TEXTURE_IMAGE_MAX_ENCODED)
    return fail(error, "texture image exceeds 64 MiB encoded limit");
  u32 format;
  u64 width = 0, height = 0;
  const int len = static_cast<int>(size);
  if (size >= 8 && std::memcmp(data, png_signature, 8) == 0) {
    format = TEXTURE_IMAGE_PNG;
    if (!stb_header(data, len, &width, &height))
      return fail(error, "malformed PNG texture image header");
  } else if (size < 2) {
    return fail(error, "texture image must be PNG, JPEG, or WebP");
  } else if (data[0] == 0xFF && data[1] == 0xD8) {
    format = TEXTURE_IMAGE_JPEG;
    if (!jpeg_tables_safe(data, size) || !stb_header(data, len, &width, &height))
      return fail(error, "malformed JPEG texture image header");
  } else if (size > 11 && std::memcmp(data, "RIFF", 4) == 0 &&
             std::memcmp(data + 8, "WEBP", 4) == 0) {
    format = TEXTURE_IMAGE_WEBP;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
      return fail(error, "malformed WebP texture image header");
    if (features.has_animation) return fail(error, "animated WebP texture images are unsupported");
    width = features.width > 0 ? static_cast<u64>(features.width) : 0;
    height = features.height > 0 ? static_cast<u64>(features.height) : 0;
  } else {
    return fail(error, "texture image must be PNG, JPEG, or WebP");
  }
  if (width < 1 || width > TEXTURE_IMAGE_MAX_SIDE || height < 1 || height > TEXTURE_IMAGE_MAX_SIDE)
    return fail(error, "texture image dimensions exceed 8192 pixels per side");
  if (width * height > TEXTURE_IMAGE_MAX_PIXELS || width * height * 4 > rgba_budget)
    return fail(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
  if (out != nullptr) *out = texture_image_info{static_cast<u32>(width), static_cast<u32>(height), format};
  return 1;
}

int texture_image_info_read(const u8* data, std::size_t size, u64 rgba_budget,
                            texture_image_info* out, std::string* error) {
  if (out != nullptr) *out = texture_image_info{};
  if (error != nullptr) error->clear();
  texture_image_info info;
  if (!texture_image_probe(data, size, rgba_budget, &info, error)) return 0;
  if (out != nullptr) *out = info;
  return 1;
}

static int decode(const u8* data, std::size_t size, const texture_image_info& info,
                  texture_image* out, std::string* error) {
  const std::size_t bytes = std::size_t{info.width} * info.height * 4;
  if (info.format == TEXTURE_IMAGE_WEBP) {
    std::vector<u8> pixels(bytes, 0);
    if (WebPDecodeRGBAInto(data, size, pixels.data(), pixels.size(),
                           static_cast<int>(info.width * 4)) == nullptr)
      return fail(error, "malformed WebP texture image payload");
    out->pixels.swap(pixels);
  } else {
    if (info.format == TEXTURE_IMAGE_PNG && !png_chunks_fit(data, size))
      return fail(error, "malformed PNG/JPEG texture image payload");
    int w = 0, h = 0, comp = 0;
    stbi_uc* decoded = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
    if (decoded == nullptr) return fail(error, "malformed PNG/JPEG texture image payload");
    if (static_cast<u32>(w) != info.width || static_cast<u32>(h) != info.height) {
      stbi_image_free(decoded);
      return fail(error, "texture dimensions changed during decode");
    }
    try {
      out->pixels.assign(decoded, decoded + bytes);
    } catch (...) {
      stbi_image_free(decoded);
      throw;
    }
    stbi_image_free(decoded);
  }
  out->width = info.width;
  out->height = info.height;
  return 1;
}

int texture_image_decode_rgba(const u8* data, std::size_t size, u64 rgba_budget,
                              texture_image* out, std::string* error) {
  if (error != nullptr) error->clear();
  if (out != nullptr) *out = texture_image{};
  texture_image_info info;
  if (!texture_image_probe(data, size, rgba_budget, &info, error)) return 0;
  if (out == nullptr) return 0;
  try {
    if (decode(data, size, info, out, error)) return 1;
  } catch (const std::bad_alloc&) {
    fail(error, "texture image allocation failed");
  }
  *out = texture_image{};
  return 0;
}

// Where a whole file's bytes must end for its format: a PNG with its empty
// IEND chunk, a WebP at its RIFF size or later, a JPEG with its end marker
// in its last 4 KiB (some writers pad after it).
static int ends_where_its_format_says(const u8* data, std::size_t size, u32 format, std::string* error) {
  if (format == TEXTURE_IMAGE_PNG) {
    static const u8 iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (size < 8 + sizeof iend || std::memcmp(data + size - sizeof iend, iend, sizeof iend) != 0)
      return fail(error, "PNG texture image is cut short (it does not end with IEND)");
  } else if (format == TEXTURE_IMAGE_WEBP) {
    const u64 riff = u64{data[4]} | u64{data[5]} << 8 | u64{data[6]} << 16 | u64{data[7]} << 24;
    if (riff + 8 > size) return fail(error, "WebP texture image is cut short (shorter than its RIFF size)");
  } else {
    const std::size_t n = std::min<std::size_t>(size, 4096);
    const u8* tail = data + size - n;
    bool end = false;
    for (std::size_t i = 0; i + 1 < n && !end; ++i) end = tail[i] == 0xFF && tail[i + 1] == 0xD9;
    if (!end) return fail(error, "JPEG texture image is cut short (it has no end marker)");
  }
  return 1;
}

static std::atomic<void (*)(const char*)> read_observer{nullptr};

void texture_image_set_read_observer(void (*observer)(const char* path)) { read_observer = observer; }

int texture_image_file_read(const char* path, std::vector<u8>* out, std::string* error) {
  if (error != nullptr) error->clear();
  if (path == nullptr) return fail(error, "texture image cannot be opened");
  if (void (*observer)(const char*) = read_observer.load()) observer(path);
  std::vector<u8> bytes;
  switch (file_read_capped(path, file_links::follow, TEXTURE_IMAGE_MAX_ENCODED, &bytes)) {
    case file_read_status::ok: break;
    case file_read_status::not_regular: return fail(error, "texture image is not a regular file");
    case file_read_status::too_large: return fail(error, "texture image exceeds 64 MiB encoded limit");
    case file_read_status::cannot_read:
    case file_read_status::changed: return fail(error, "texture image cannot be read");
    default: return fail(error, "texture image cannot be opened");
  }
  texture_image_info info;
  if (!texture_image_probe(bytes.data(), bytes.size(), TEXTURE_IMAGE_MAX_PIXELS * 4, &info, error)) return 0;
  if (!ends_where_its_format_says(bytes.data(), bytes.size(), info.format, error)) return 0;
  if (out != nullptr) *out = std::move(bytes);
  return 1;
}

int texture_image_file_decode(const char* path, u64 rgba_budget, texture_image* out, std::string* error) {
  if (out != nullptr) *out = texture_image{};
  try {
    std::vector<u8> bytes;
    if (!texture_image_file_read(path, &bytes, error)) return 0;
    return texture_image_decode_rgba(bytes.data(), bytes.size(), rgba_budget, out, error);
  } catch (const std::bad_alloc&) {
    if (out != nullptr) *out = texture_image{};
    return fail(error, "texture image allocation failed");
  }
}
