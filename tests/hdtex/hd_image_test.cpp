// The texture image probe and decode: every refusal message from the bytes
// that cause it, the size limits at their edges, and decodes of real PNG and
// WebP files back to their pixels.
#include "hdtex/hd_image.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hdtex/hd_test_images.h"
#include "tests/support/scratch_dir.h"

namespace {

const u64 budget = 64ull << 20;

std::string probe_message(const std::vector<u8>& bytes, u64 rgba_budget = budget) {
  texture_image_info info;
  std::string error;
  if (texture_image_probe(bytes.data(), bytes.size(), rgba_budget, &info, &error)) return "ok";
  return error;
}

std::vector<u8> riff_webp(std::size_t total) {
  std::vector<u8> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  b.resize(total, 0);
  return b;
}

}  // namespace

TEST(HdImage, ProbeMessages) {
  const std::vector<u8> png_sig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  const struct {
    std::vector<u8> bytes;
    u64 budget;
    std::string message;
  } cases[] = {
      {{}, budget, "texture image is empty"},
      {png_sig, budget, "malformed PNG texture image header"},
      {{0x42}, budget, "texture image must be PNG, JPEG, or WebP"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0}, budget, "malformed JPEG texture image header"},
      {riff_webp(12), budget, "malformed WebP texture image header"},
      {riff_webp(11), budget, "texture image must be PNG, JPEG, or WebP"},
      {{'G', 'I', 'F', '8', '9', 'a'}, budget, "texture image must be PNG, JPEG, or WebP"},
      {hd_test::png_header_only(8193, 1), budget,
       "texture image dimensions exceed 8192 pixels per side"},
      {hd_test::png_header_only(8192, 8192), budget,
       "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
      {hd_test::png_header_only(8192, 8192), ~0ull,
       "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
      {hd_test::png_header_only(4096, 4096), budget, "ok"},
      {hd_test::png_header_only(4096, 4096), budget - 1,
       "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
      {hd_test::png_header_only(8192, 2048), budget, "ok"},
  };
  int row = 0;
  for (const auto& c : cases) EXPECT_EQ(probe_message(c.bytes, c.budget), c.message) << "row " << row++;
  std::string error;
  EXPECT_EQ(texture_image_probe(nullptr, 5, budget, nullptr, &error), 0);
  EXPECT_EQ(error, "texture image is empty");
}

TEST(HdImage, JpegHuffmanTableOfMoreThan256CodesIsRefused) {
  // A real JPEG with a DHT segment put in after its start marker whose 16
  // code counts add up to 8 x 34 = 272, all of 9 to 16 bits, so the code
  // lengths themselves are sound; the rest of the file would read.
  const std::vector<u8> good = hd_test::jpeg_encode(8, 8, hd_test::rgba_pattern(8, 8));
  std::vector<u8> dht = {0xFF, 0xC4, 0x01, 0x23, 0x00};
  for (int i = 0; i < 16; ++i) dht.push_back(i < 8 ? 0 : 34);
  dht.resize(dht.size() + 272, 0);
  std::vector<u8> jpeg(good.begin(), good.begin() + 2);
  jpeg.insert(jpeg.end(), dht.begin(), dht.end());
  jpeg.insert(jpeg.end(), good.begin() + 2, good.end());
  EXPECT_EQ(probe_message(jpeg), "malformed JPEG texture image header");
  texture_image img;
  std::string error;
  EXPECT_EQ(texture_image_decode_rgba(jpeg.data(), jpeg.size(), budget, &img, &error), 0);
  EXPECT_EQ(error, "malformed JPEG texture image header");
  EXPECT_EQ(probe_message(good), "ok");
}

TEST(HdImage, AScanOfAnUndefinedHuffmanTableDoesNotReadWhatTheHeapHeld) {
  // A real JPEG whose scan sends its second component's AC codes through
  // table 3, which no DHT defines. The decoder then reads that table from
  // its own allocation: the picture must not depend on what the heap held
  // there. glibc's perturb byte fills every allocation with a different
  // pattern on each pass.
  std::vector<u8> jpeg = hd_test::jpeg_encode(16, 16, hd_test::rgba_pattern(16, 16));
  std::size_t sos = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  ASSERT_NE(sos, 0u);
  ASSERT_EQ(jpeg[sos + 4], 3) << "three components in the scan";
  jpeg[sos + 8] = static_cast<u8>((jpeg[sos + 8] & 0xF0) | 3);
  std::vector<std::vector<u8>> pictures;
  for (int fill : {0x11, 0x5A, 0xA5, 0xEE}) {
    mallopt(M_PERTURB, fill);
    texture_image img;
    std::string error;
    const int decoded = texture_image_decode_rgba(jpeg.data(), jpeg.size(), budget, &img, &error);
    mallopt(M_PERTURB, 0);
    ASSERT_EQ(decoded, 1) << error;
    pictures.push_back(img.pixels);
  }
  for (std::size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], pictures[0]) << "pass " << i;
}

TEST(HdImage, PngChunkLongerThanTheFileIsRefusedBeforeDecoding) {
  // A small image whose IDAT claims 256 MiB: refused without that
  // allocation (the fuzz build's allocation limit would catch one).
  const std::vector<u8> good = hd_test::png_encode(8, 6, hd_test::rgba_pattern(8, 6));
  std::vector<u8> png = good;
  const std::size_t idat = 8 + 25;  // after the signature and IHDR
  ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
  png[idat] = 0x10;
  texture_image img;
  std::string error;
  EXPECT_EQ(texture_image_decode_rgba(png.data(), png.size(), budget, &img, &error), 0);
  EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");
  // Bytes after IEND do not matter.
  png = good;
  png.insert(png.end(), {1, 2, 3});
  EXPECT_EQ(texture_image_decode_rgba(png.data(), png.size(), budget, &img, &error), 1) << error;
}

TEST(HdImage, EncodedSizeLimit) {
  // The size is refused before the bytes are looked at.
  std::vector<u8> big(TEXTURE_IMAGE_MAX_ENCODED + 1, 0);
  EXPECT_EQ(probe_message(big), "texture image exceeds 64 MiB encoded limit");
}

TEST(HdImage, ProbeReportsSizeAndFormat) {
  const std::vector<u8> px = hd_test::rgba_pattern(7, 5);
  texture_image_info info;
  std::string error = "stale";
  const std::vector<u8> png = hd_test::png_encode(7, 5, px);
  ASSERT_EQ(texture_image_info_read(png.data(), png.size(), budget, &info, &error), 1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(info.width, 7u);
  EXPECT_EQ(info.height, 5u);
  EXPECT_EQ(info.format, TEXTURE_IMAGE_PNG);
  const std::vector<u8> webp = hd_test::webp_encode(7, 5, px);
  ASSERT_EQ(texture_image_info_read(webp.data(), webp.size(), budget, &info, &error), 1);
  EXPECT_EQ(info.format, TEXTURE_IMAGE_WEBP);
  EXPECT_EQ(texture_image_info_read(png.data(), png.size(), 7 * 5 * 4 - 1, &info, &error), 0);
  EXPECT_EQ(info.width, 0u);  // cleared on refusal
}

TEST(HdImage, DecodesPngAndWebpExactly) {
  const std::vector<u8> px = hd_test::rgba_pattern(13, 9, 5);
  for (const std::vector<u8>& file : {hd_test::png_encode(13, 9, px), hd_test::webp_encode(13, 9, px)}) {
    texture_image img;
    std::string error;
    ASSERT_EQ(texture_image_decode_rgba(file.data(), file.size(), budget, &img, &error), 1) << error;
    EXPECT_EQ(img.width, 13u);
    EXPECT_EQ(img.height, 9u);
    EXPECT_EQ(img.pixels, px);
  }
}

TEST(HdImage, DecodesJpegToItsSize) {
  const std::vector<u8> jpeg = hd_test::jpeg_encode(11, 7, hd_test::rgba_pattern(11, 7));
  texture_image_info info;
  ASSERT_EQ(texture_image_probe(jpeg.data(), jpeg.size(), budget, &info, nullptr), 1);
  EXPECT_EQ(info.format, TEXTURE_IMAGE_JPEG);
  texture_image img;
  std::string error;
  ASSERT_EQ(texture_image_decode_rgba(jpeg.data(), jpeg.size(), budget, &img, &error), 1) << error;
  EXPECT_EQ(img.width, 11u);
  EXPECT_EQ(img.height, 7u);
  EXPECT_EQ(img.pixels.size(), 11u * 7 * 4);
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels[i], 255);
}

TEST(HdImage, DecodeRefusalsLeaveTheImageEmpty) {
  const std::vector<u8> px = hd_test::rgba_pattern(4, 4);
  std::vector<u8> png = hd_test::png_encode(4, 4, px);
  png.resize(png.size() - 20);  // the pixel data is cut short
  texture_image img;
  img.width = 99;
  std::string error;
  EXPECT_EQ(texture_image_decode_rgba(png.data(), png.size(), budget, &img, &error), 0);
  EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");
  EXPECT_EQ(img.width, 0u);
  EXPECT_TRUE(img.pixels.empty());

  std::vector<u8> webp = hd_test::webp_encode(4, 4, px);
  webp.resize(webp.size() - 4);  // the header still reads
  EXPECT_EQ(texture_image_decode_rgba(webp.data(), webp.size(), budget, &img, &error), 0);
  EXPECT_EQ(error, "malformed WebP texture image payload");
  // A header that claims a size, with nothing behind it.
  const std::vector<u8> header = hd_test::png_header_only(64, 64);
  EXPECT_EQ(texture_image_decode_rgba(header.data(), header.size(), budget, &img, &error), 0);
  EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");
}

// The read a loader makes of each replacement file before it decodes it:
// whole images of the three formats pass (a JPEG whose frame header lies
// past the first 4 KiB too) and come back whole; empty, random and cut files
// fail with their reason, and so do a folder and a FIFO (at once, never
// waited on).
TEST(TextureImageFile, CheckFindsEmptyRandomAndCutFiles) {
  using namespace hd_test;
  const std::vector<u8> png = png_encode(4, 4, rgba_pattern(4, 4));
  const std::vector<u8> jpeg = jpeg_encode(8, 8, rgba_pattern(8, 8));
  const std::vector<u8> webp = webp_encode(4, 4, rgba_pattern(4, 4));
  // A 10 KB APP1 segment between the start marker and the rest.
  std::vector<u8> jpeg_meta = {0xFF, 0xD8, 0xFF, 0xE1, 0x27, 0x12};
  jpeg_meta.resize(jpeg_meta.size() + 0x2710, 0x20);
  jpeg_meta.insert(jpeg_meta.end(), jpeg.begin() + 2, jpeg.end());
  const std::vector<u8> random_bytes = rgba_pattern(50, 1);
  const struct {
    const char* name;
    std::vector<u8> bytes;
    const char* reason;  // "" = passes
  } cases[] = {
      {"png", png, ""},
      {"jpeg", jpeg, ""},
      {"webp", webp, ""},
      {"jpeg after 10 KB of metadata", jpeg_meta, ""},
      {"empty", {}, "texture image is empty"},
      {"random", random_bytes, "texture image must be PNG, JPEG, or WebP"},
      {"png without its last byte", std::vector<u8>(png.begin(), png.end() - 1),
       "PNG texture image is cut short (it does not end with IEND)"},
      {"png cut in half", std::vector<u8>(png.begin(), png.begin() + png.size() / 2),
       "PNG texture image is cut short (it does not end with IEND)"},
      {"webp without its last byte", std::vector<u8>(webp.begin(), webp.end() - 1),
       "WebP texture image is cut short (shorter than its RIFF size)"},
      {"jpeg without its end marker", std::vector<u8>(jpeg.begin(), jpeg.end() - 2),
       "JPEG texture image is cut short (it has no end marker)"},
  };
  tw_test::scratch_dir dir("hdimage_file");
  for (const auto& c : cases) {
    const std::filesystem::path p = dir.path() / "f";
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    std::string why = "x";
    std::vector<u8> bytes = {7};
    EXPECT_EQ(texture_image_file_read(p.c_str(), &bytes, &why), c.reason[0] == 0 ? 1 : 0) << c.name << ": " << why;
    EXPECT_EQ(why, c.reason) << c.name;
    EXPECT_EQ(bytes, c.reason[0] == 0 ? c.bytes : std::vector<u8>{7}) << c.name;
    texture_image decoded;
    EXPECT_EQ(texture_image_file_decode(p.c_str(), TEXTURE_IMAGE_MAX_PIXELS * 4, &decoded, &why),
              c.reason[0] == 0 ? 1 : 0)
        << c.name;
    EXPECT_EQ(why, c.reason) << c.name;
  }
  std::string why;
  EXPECT_EQ(texture_image_file_read((dir.path() / "missing").c_str(), nullptr, &why), 0);
  EXPECT_EQ(why, "texture image cannot be opened");
  EXPECT_EQ(texture_image_file_read(dir.path().c_str(), nullptr, &why), 0);
  EXPECT_EQ(why, "texture image is not a regular file");
  const std::filesystem::path fifo = dir.path() / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(texture_image_file_read(fifo.c_str(), nullptr, &why), 0);
  EXPECT_EQ(why, "texture image is not a regular file");
}
