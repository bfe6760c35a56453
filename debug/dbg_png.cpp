// The small PNG writer (see debug/dbg_png.h).
#include "debug/dbg_png.h"

#include <cstdlib>
#include <cstring>
#include <vector>

static u32 s_crc_table[256];
static bool s_crc_ready = false;

static u32 png_crc(const u8* data, std::size_t n, u32 crc = 0xFFFFFFFFu) {
  if (!s_crc_ready) {
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      s_crc_table[i] = c;
    }
    s_crc_ready = true;
  }
  for (std::size_t i = 0; i < n; ++i) crc = s_crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

static void put_be32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v >> 24);
  p[1] = static_cast<u8>(v >> 16);
  p[2] = static_cast<u8>(v >> 8);
  p[3] = static_cast<u8>(v);
}

static void write_chunk(std::FILE* f, const char type[4], const u8* data, std::size_t n) {
  u8 head[8];
  put_be32(head, static_cast<u32>(n));
  std::memcpy(head + 4, type, 4);
  std::fwrite(head, 1, 8, f);
  if (n != 0) std::fwrite(data, 1, n, f);
  u32 crc = png_crc(head + 4, 4);
  crc = png_crc(data, n, crc) ^ 0xFFFFFFFFu;
  u8 tail[4];
  put_be32(tail, crc);
  std::fwrite(tail, 1, 4, f);
}

int dbg_png_write_rgb(std::FILE* f, const u8* rgb, u32 width, u32 height) {
  static const u8 k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(k_signature, 1, 8, f);
  u8 ihdr[13];
  put_be32(ihdr, width);
  put_be32(ihdr + 4, height);
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 2;   // RGB
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filters
  ihdr[12] = 0;  // no interlace
  write_chunk(f, "IHDR", ihdr, sizeof ihdr);
  // Each row: filter byte 0, then its pixels.
  const std::size_t row = static_cast<std::size_t>(width) * 3 + 1;
  const std::size_t raw_size = row * height;
  u8* raw = static_cast<u8*>(std::malloc(raw_size != 0 ? raw_size : 1));
  if (raw == nullptr) return 0;
  for (u32 y = 0; y < height; ++y) {
    raw[y * row] = 0;
    std::memcpy(raw + y * row + 1, rgb + static_cast<std::size_t>(y) * width * 3, row - 1);
  }
  // zlib: header, stored blocks of at most 65,535 bytes, Adler-32.
  const std::size_t blocks = raw_size / 65535 + 1;
  u8* z = static_cast<u8*>(std::malloc(2 + blocks * 5 + raw_size + 4));
  if (z == nullptr) {
    std::free(raw);
    return 0;
  }
  std::size_t n = 0;
  z[n++] = 0x78;
  z[n++] = 0x01;
  std::size_t at = 0;
  do {
    const std::size_t len = raw_size - at < 65535 ? raw_size - at : 65535;
    z[n++] = at + len == raw_size ? 1 : 0;
    z[n++] = static_cast<u8>(len);
    z[n++] = static_cast<u8>(len >> 8);
    z[n++] = static_cast<u8>(~len);
    z[n++] = static_cast<u8>(~len >> 8);
    std::memcpy(z + n, raw + at, len);
    n += len;
    at += len;
  } while (at < raw_size);
  u32 a = 1, b = 0;
  for (std::size_t i = 0; i < raw_size; ++i) {
    a = (a + raw[i]) % 65521u;
    b = (b + a) % 65521u;
  }
  put_be32(z + n, (b << 16) | a);
  n += 4;
  write_chunk(f, "IDAT", z, n);
  write_chunk(f, "IEND", nullptr, 0);
  std::free(z);
  std::free(raw);
  return std::ferror(f) == 0 ? 1 : 0;
}
