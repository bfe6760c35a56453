// The PNG writer: exact bytes of the smallest picture, the stored-block
// split, and files that a reader built on zlib (tests/frontend/png_read.py)
// decodes to the same pixels, from 15-bit and 24-bit console pictures.
#include "core/png_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/soft/soft.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<u8> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

TEST(gl_png, one_pixel_picture_is_byte_exact) {
  // Made by a model written with Python's zlib.crc32 and zlib.adler32.
  const std::vector<u8> expected = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
      0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x00, 0xF8,
      0x00, 0x9D, 0xF8, 0xD7, 0x64, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  tw_test::scratch_dir dir("png1");
  const std::string path = dir.path().string() + "/one.png";
  const u8 rgb[3] = {0x12, 0x34, 0x56};
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(png_write_rgb_stored(f, rgb, 1, 1), 1);
  std::fclose(f);
  EXPECT_EQ(file_bytes(path), expected);
}

TEST(gl_png, stored_blocks_hold_at_most_65535_bytes) {
  struct {
    size_t raw;
    int blocks;
  } cases[] = {{0, 1}, {4, 1}, {65535, 1}, {65536, 2}, {131070, 2}, {131071, 3}};
  for (auto c : cases) {
    std::vector<u8> raw(c.raw);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<u8>(i * 7);
    const std::string z = png_zlib_stored(raw.data(), raw.size());
    EXPECT_EQ(z.size(), 2 + raw.size() + 5 * c.blocks + 4) << c.raw;
    // Walk the blocks: only the last one is final, LEN and NLEN agree.
    size_t at = 2, total = 0;
    int blocks = 0;
    for (;;) {
      const u8 head = static_cast<u8>(z[at]);
      const u32 len = static_cast<u8>(z[at + 1]) | static_cast<u8>(z[at + 2]) << 8;
      const u32 nlen = static_cast<u8>(z[at + 3]) | static_cast<u8>(z[at + 4]) << 8;
      EXPECT_EQ(len ^ 0xFFFFu, nlen);
      ++blocks;
      total += len;
      at += 5 + len;
      if (head == 1) break;
      ASSERT_EQ(head, 0);
    }
    EXPECT_EQ(blocks, c.blocks) << c.raw;
    EXPECT_EQ(total, c.raw);
  }
  // Pictures of exactly those raw sizes: 28 x 771 (65,535) and 85 x 256 (65,536).
  std::vector<u8> a(28 * 771 * 3, 9), b(85 * 256 * 3, 9);
  tw_test::scratch_dir dir("png2");
  std::string why;
  ASSERT_TRUE(png_save_rgb(dir.path().string() + "/a.png", a.data(), 28, 771, &why)) << why;
  ASSERT_TRUE(png_save_rgb(dir.path().string() + "/b.png", b.data(), 85, 256, &why)) << why;
  const size_t fixed = 8 + 25 + 12 + 12 + 2 + 4;
  EXPECT_EQ(file_bytes(dir.path().string() + "/a.png").size(), fixed + 65535 + 5);
  EXPECT_EQ(file_bytes(dir.path().string() + "/b.png").size(), fixed + 65536 + 10);
}

// A picture of 21,846 one-pixel rows is 87,384 bytes of image data: one full
// block that is not final and a final block of the rest.
TEST(gl_png, tall_one_pixel_picture_splits_into_two_blocks) {
  std::vector<u8> rgb(21846 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<u8>(i * 13);
  tw_test::scratch_dir dir("png5");
  std::string why;
  const std::string path = dir.path().string() + "/tall.png";
  ASSERT_TRUE(png_save_rgb(path, rgb.data(), 1, 21846, &why)) << why;
  const std::vector<u8> f = file_bytes(path);
  // Signature 8, IHDR 25, IDAT header 8, zlib header 2: the first block.
  size_t at = 8 + 25 + 8 + 2;
  ASSERT_GT(f.size(), at + 5);
  EXPECT_EQ(f[at], 0);
  EXPECT_EQ(f[at + 1] | f[at + 2] << 8, 65535);
  EXPECT_EQ(f[at + 3] | f[at + 4] << 8, 0);
  at += 5 + 65535;
  ASSERT_GT(f.size(), at + 5);
  EXPECT_EQ(f[at], 1);
  EXPECT_EQ(f[at + 1] | f[at + 2] << 8, 21849);
  EXPECT_EQ((f[at + 3] | f[at + 4] << 8), 0xFFFF ^ 21849);
  // Then the checksum, the IDAT CRC and the 12-byte IEND.
  EXPECT_EQ(f.size(), at + 5 + 21849 + 4 + 4 + 12);
}

TEST(gl_png, checksums_match_the_standard_values) {
  const std::string s = "123456789";
  EXPECT_EQ(png_crc32(reinterpret_cast<const u8*>(s.data()), s.size()), 0xCBF43926u);
  EXPECT_EQ(png_adler32(reinterpret_cast<const u8*>(s.data()), s.size()), 0x091E01DEu);
  // Longer than one 5,552-byte run of sums.
  std::vector<u8> big(100000, 0xFF);
  u32 a = 1, b = 0;
  for (u8 v : big) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(png_adler32(big.data(), big.size()), (b << 16) | a);
}

TEST(gl_png, bad_arguments_write_nothing) {
  tw_test::scratch_dir dir("png3");
  const u8 rgb[3] = {};
  std::string why;
  EXPECT_FALSE(png_save_rgb(dir.path().string() + "/z.png", rgb, 0, 1, &why));
  EXPECT_FALSE(png_save_rgb(dir.path().string() + "/z.png", nullptr, 1, 1, &why));
  EXPECT_FALSE(std::ifstream(dir.path().string() + "/z.png").good()) << "no half-written file";
  EXPECT_EQ(png_write_rgb_stored(nullptr, rgb, 1, 1), 0);
}

// Writes the picture and its expected bytes, and has the zlib reader check them.
void read_back(const std::string& dir, const char* name, const std::vector<u8>& rgb, i32 w, i32 h) {
  const std::string png = dir + "/" + name + ".png", expected = dir + "/" + name + ".rgb";
  std::string why;
  ASSERT_TRUE(png_save_rgb(png, rgb.data(), w, h, &why)) << why;
  std::ofstream(expected, std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()),
                                                  static_cast<std::streamsize>(rgb.size()));
  const std::string cmd = "python3 " TW_SOURCE_DIR "/tests/frontend/png_read.py " + png + " " + expected + " " +
                          std::to_string(w) + " " + std::to_string(h) + " > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
}

TEST(gl_png, files_read_back_to_the_same_pixels) {
  tw_test::scratch_dir dir("png4");
  // 1 x 1 and odd widths of a pattern.
  for (i32 w : {1, 3, 7, 321}) {
    const i32 h = w == 1 ? 1 : 5;
    std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<u8>(i * 31 + 7);
    read_back(dir.path().string(), ("odd" + std::to_string(w)).c_str(), rgb, w, h);
  }
  // A 15-bit console picture, expanded as the display shows it.
  const i32 w15 = 257, h15 = 3;
  std::vector<u8> rgb15;
  for (i32 i = 0; i < w15 * h15; ++i) {
    const u32 argb = soft_rgb32(static_cast<u16>(i * 129 + 5));
    rgb15.push_back(static_cast<u8>(argb >> 16));
    rgb15.push_back(static_cast<u8>(argb >> 8));
    rgb15.push_back(static_cast<u8>(argb));
  }
  read_back(dir.path().string(), "bits15", rgb15, w15, h15);
  // A 24-bit picture: every byte value appears.
  const i32 w24 = 341, h24 = 3;
  std::vector<u8> rgb24(static_cast<size_t>(w24) * h24 * 3);
  for (size_t i = 0; i < rgb24.size(); ++i) rgb24[i] = static_cast<u8>(i);
  read_back(dir.path().string(), "bits24", rgb24, w24, h24);
}

}  // namespace
