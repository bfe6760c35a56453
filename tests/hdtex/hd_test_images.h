// Image files for the texture-pack tests: real PNG and WebP encodings of
// given pixels, and PNG headers that only claim a size.
#pragma once

#include <webp/encode.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "core/types.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace hd_test {

inline std::vector<u8> rgba_pattern(int w, int h, u32 seed = 1) {
  std::vector<u8> px(static_cast<std::size_t>(w) * h * 4);
  u32 s = seed;
  for (u8& b : px) {
    s = s * 1103515245u + 12345u;
    b = static_cast<u8>(s >> 16);
  }
  return px;
}

inline void append_bytes(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<u8>*>(ctx);
  const u8* p = static_cast<const u8*>(data);
  out->insert(out->end(), p, p + size);
}

inline std::vector<u8> png_encode(int w, int h, const std::vector<u8>& rgba) {
  std::vector<u8> out;
  stbi_write_png_to_func(append_bytes, &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

inline std::vector<u8> jpeg_encode(int w, int h, const std::vector<u8>& rgba) {
  std::vector<u8> out;
  stbi_write_jpg_to_func(append_bytes, &out, w, h, 4, rgba.data(), 90);
  return out;
}

inline std::vector<u8> webp_encode(int w, int h, const std::vector<u8>& rgba) {
  u8* data = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
  std::vector<u8> out(data, data + n);
  WebPFree(data);
  return out;
}

inline void put_be32(std::vector<u8>& b, u32 v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<u8>(v >> (8 * i)));
}

// The PNG signature and an IHDR chunk claiming w x h RGBA; no pixel data.
inline std::vector<u8> png_header_only(u32 w, u32 h) {
  std::vector<u8> b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  put_be32(b, 13);
  const std::size_t type_at = b.size();
  b.insert(b.end(), {'I', 'H', 'D', 'R'});
  put_be32(b, w);
  put_be32(b, h);
  b.insert(b.end(), {8, 6, 0, 0, 0});
  put_be32(b, util_crc32(b.data() + type_at, b.size() - type_at));
  return b;
}

// A small whole image in the format a file name's extension names (PNG,
// JPEG or WebP, any letter case), or "x" for any other name.
inline std::string image_file_text(const std::string& name) {
  std::string ext = name.substr(name.find_last_of('.') == std::string::npos ? name.size() : name.find_last_of('.'));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::vector<u8> b;
  if (ext == ".png") b = png_encode(2, 2, rgba_pattern(2, 2));
  else if (ext == ".jpg" || ext == ".jpeg") b = jpeg_encode(8, 8, rgba_pattern(8, 8));
  else if (ext == ".webp") b = webp_encode(2, 2, rgba_pattern(2, 2));
  else return "x";
  return std::string(b.begin(), b.end());
}

}  // namespace hd_test
