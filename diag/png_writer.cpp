/*
 * Turns raw RGB or RGBA pixels into a PNG without compressing them. Each row gets a filter byte,
 * the rows are wrapped as stored deflate blocks in a zlib stream, and that stream goes out as a
 * single IDAT chunk between the header and end chunks. The whole stream is built in memory first,
 * so the file is touched only once the picture is known to be encodable. The saving functions add
 * where the bytes go: an atomically replaced file or the output folder.
 */
#include "diag/png_writer.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/hash.h"
#include "platform/atomic_file.h"
#include "platform/output_folder.h"

// The inversion on entry undoes the one on exit, so a result can be passed back in to continue
// over more data; starting from 0 gives the all-ones state PNG asks for.
u32 png_crc32(const u8* data, size_t size, u32 crc) {
  return ~util_crc32_update(~crc, data, size);
}

// Empty input gives 1. The single byte 0x61 gives a = 98 and b = 98, so 0x00620062.
u32 png_adler32(const u8* data, size_t size) {
  // Sums modulo 65,521, reduced every 5,552 bytes: the longest run whose
  // sums cannot overflow 32 bits.
  u32 a = 1, b = 0;
  while (size > 0) {
    const size_t run = size < 5552 ? size : 5552;
    for (size_t i = 0; i < run; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521u;
    b %= 65521u;
    data += run;
    size -= run;
  }
  return (b << 16) | a;
}

static void put_be32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v >> 24);
  p[1] = static_cast<u8>(v >> 16);
  p[2] = static_cast<u8>(v >> 8);
  p[3] = static_cast<u8>(v);
}

std::string png_zlib_stored(const u8* raw, size_t size) {
  // Rounds up, as a stored block holds at most 65,535 bytes: 230,640 bytes need 4 blocks, the last
  // with 34,035. Empty input still needs one block to carry the final flag.
  const size_t blocks = size == 0 ? 1 : (size + 65534) / 65535;
  std::string z;
  // Five header bytes per block, plus two for the zlib header and four for the checksum.
  z.reserve(size + 5 * blocks + 6);
  // The zlib header: deflate with a 32 KiB window. Read as one big-endian number the two bytes
  // must divide by 31, and 0x7801 = 30,721 = 31 x 991.
  z.push_back(static_cast<char>(0x78));
  z.push_back(static_cast<char>(0x01));
  size_t at = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t n = size - at < 65535 ? size - at : 65535;
    const u16 len = static_cast<u16>(n), nlen = static_cast<u16>(~len);
    // Bit 0 marks the last block and the type bits stay 0 for stored. The data before it ends on a
    // byte boundary, so the block header fills a whole byte.
    z.push_back(static_cast<char>(b + 1 == blocks ? 1 : 0));
    z.push_back(static_cast<char>(len & 0xFF));
    z.push_back(static_cast<char>(len >> 8));
    z.push_back(static_cast<char>(nlen & 0xFF));
    z.push_back(static_cast<char>(nlen >> 8));
    z.append(reinterpret_cast<const char*>(raw) + at, n);
    at += n;
  }
  u8 adler[4];
  // Taken over the raw bytes, without the block headers, and stored high byte first, unlike the
  // block lengths.
  put_be32(adler, png_adler32(raw, size));
  z.append(reinterpret_cast<const char*>(adler), 4);
  return z;
}

void png_write_chunk(std::FILE* file, const char type[4], const u8* data, u32 length) {
  u8 head[8];
  put_be32(head, length);
  std::memcpy(head + 4, type, 4);
  // The checksum covers the type and the data but not the length, so it starts at head + 4 and is
  // then continued over the data.
  u32 crc = png_crc32(head + 4, 4);
  if (length > 0) crc = png_crc32(data, length, crc);
  u8 tail[4];
  put_be32(tail, crc);
  std::fwrite(head, 1, 8, file);
  if (length > 0) std::fwrite(data, 1, length, file);
  std::fwrite(tail, 1, 4, file);
}

// The PNG as bytes; false for an unusable size or when memory runs out.
// channels: 3 (RGB) or 4 (RGBA).
static bool png_bytes(const u8* pixels, int channels, i32 width, i32 height, std::string* z,
                      u8 ihdr[13]) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  const size_t line = static_cast<size_t>(width) * static_cast<size_t>(channels);
  // One extra byte per row for the filter type: 320 x 240 in RGB gives rows of 961 bytes and
  // 230,640 in all. The product is formed in 64 bits so the size test below sees it unwrapped.
  const u64 row = static_cast<u64>(line) + 1;
  const u64 raw_size = row * static_cast<u64>(height);
  // An IDAT chunk's length is a u32.
  if (raw_size > 0xF0000000ull) return false;
  // Covers both large allocations, the filtered rows and the zlib copy of them.
  try {
    std::vector<u8> raw(static_cast<size_t>(raw_size));
    for (i32 y = 0; y < height; ++y) {
      u8* r = raw.data() + static_cast<size_t>(row) * y;
      r[0] = 0;  // filter: none
      std::memcpy(r + 1, pixels + line * static_cast<size_t>(y), line);
    }
    *z = png_zlib_stored(raw.data(), raw.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  put_be32(ihdr, static_cast<u32>(width));
  put_be32(ihdr + 4, static_cast<u32>(height));
  ihdr[8] = 8;   // bit depth
  ihdr[9] = channels == 4 ? 6 : 2;  // colour type: RGBA or RGB
  ihdr[10] = 0;  // compression
  ihdr[11] = 0;  // filter
  ihdr[12] = 0;  // interlace
  return true;
}

static const u8 k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

static int png_write_stored(std::FILE* file, const u8* pixels, int channels, i32 width,
                            i32 height) {
  if (file == nullptr) return 0;
  std::string z;
  u8 ihdr[13];
  if (!png_bytes(pixels, channels, width, height, &z, ihdr)) return 0;
  std::fwrite(k_signature, 1, 8, file);
  png_write_chunk(file, "IHDR", ihdr, 13);
  png_write_chunk(file, "IDAT", reinterpret_cast<const u8*>(z.data()), static_cast<u32>(z.size()));
  png_write_chunk(file, "IEND", nullptr, 0);
  // The results of the single writes are not looked at; the stream's error flag stays set after a
  // failed one, so one test here covers them.
  return std::ferror(file) == 0 ? 1 : 0;
}

int png_write_rgb_stored(std::FILE* file, const u8* rgb, i32 width, i32 height) {
  return png_write_stored(file, rgb, 3, width, height);
}

int png_write_rgba_stored(std::FILE* file, const u8* rgba, i32 width, i32 height) {
  return png_write_stored(file, rgba, 4, width, height);
}

bool png_save_rgb(const std::string& path, const u8* rgb, i32 width, i32 height,
                  std::string* error) {
  atomic_file f;
  if (!atomic_file_open(&f, path, error)) return false;
  if (png_write_rgb_stored(f.fp, rgb, width, height) != 1) {
    atomic_file_abort(&f);
    // Set after the abort, and the same text serves an unusable size, lack of memory and a failed
    // write.
    if (error != nullptr) *error = "the picture could not be written";
    return false;
  }
  return atomic_file_commit(&f, false, error);
}

bool png_save_rgb_in_output_folder(const std::string& relative, const u8* rgb, i32 width, i32 height) {
  // The callback captures nothing, so the picture's pointer and size travel through the context
  // pointer.
  struct picture {
    const u8* rgb;
    i32 width, height;
  } const p{rgb, width, height};
  return output_folder_write_stream(
      relative.c_str(),
      [](std::FILE* file, const void* context) {
        const picture& q = *static_cast<const picture*>(context);
        return png_write_rgb_stored(file, q.rgb, q.width, q.height) == 1;
      },
      &p);
}
