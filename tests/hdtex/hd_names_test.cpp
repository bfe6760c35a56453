// Replacement and dump names: the three written forms, the canonical key,
// and a table of names the reader must refuse or accept.
#include "hdtex/hd_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The three builders here give the records behind the rows of ExamplesWriteAndReadBack, so a
// change to a field needs the same change in the expected text. Kind 0 with mode 0 is written
// "texupload-P4". semi_transparent is left to the default of hd_texture_name and must come out as
// 0, since the text has no "ST".
hd_texture_name p4_upload() {
  hd_texture_name n;
  n.kind = 0;
  n.mode = 0;
  n.texture_hash = 0x0123456789ABCDEFull;
  n.palette_hash = 0x13A7;
  n.source_width = 16;
  n.source_height = 32;
  n.x = 8;
  n.y = 4;
  n.width = 32;
  n.height = 16;
  n.palette_min = 1;
  n.palette_max = 14;
  return n;
}

// Sets semi_transparent to cover the "ST" prefix, which is joined straight to the mode as "STP8".
// The rectangle has to stay inside the 256 texel width of a page: 64 + 96 = 160.
hd_texture_name p8_page() {
  hd_texture_name n;
  n.kind = 1;
  n.mode = 1;
  n.semi_transparent = 1;
  n.texture_hash = 0xFEDCBA9876543210ull;
  n.palette_hash = 0xABCDEF;
  n.source_width = 128;
  n.source_height = 256;
  n.x = 64;
  n.y = 32;
  n.width = 96;
  n.height = 48;
  n.palette_min = 0;
  n.palette_max = 200;
  return n;
}

// A direct-colour record with no palette, so its name ends after the rectangle size. The position
// is left to the defaults and is still written, as "0-0".
hd_texture_name c16_upload() {
  hd_texture_name n;
  n.kind = 0;
  n.mode = 2;
  n.texture_hash = 255;
  n.source_width = 320;
  n.source_height = 240;
  n.width = 320;
  n.height = 240;
  return n;
}

// Compares field by field, as the padding bytes of a struct need not match. A field added to
// hd_texture_name has to be added here too, or the round trip would not notice its loss.
bool same(const hd_texture_name& a, const hd_texture_name& b) {
  return a.texture_hash == b.texture_hash && a.palette_hash == b.palette_hash &&
         a.source_width == b.source_width && a.source_height == b.source_height && a.x == b.x &&
         a.y == b.y && a.width == b.width && a.height == b.height && a.kind == b.kind &&
         a.mode == b.mode && a.semi_transparent == b.semi_transparent &&
         a.palette_min == b.palette_min && a.palette_max == b.palette_max;
}

}  // namespace

TEST(HdNames, ExamplesWriteAndReadBack) {
  const struct {
    hd_texture_name record;
    const char* text;
  } cases[] = {
      {p4_upload(), "texupload-P4-0123456789ABCDEF-00000000000013A7-16x32-8-4-32x16-P1-14"},
      {p8_page(), "texpage-STP8-FEDCBA9876543210-0000000000ABCDEF-128x256-64-32-96x48-P0-200"},
      {c16_upload(), "texupload-C16-00000000000000FF-320x240-0-0-320x240"},
  };
  for (const auto& c : cases) {
    char buffer[HD_NAME_CAPACITY];
    // ASSERT stops the test before buffer is read, since a refused write may leave it without any
    // text.
    ASSERT_EQ(texture_dump_name(&c.record, buffer, sizeof buffer), 1) << c.text;
    EXPECT_STREQ(buffer, c.text);
    // The canonical key is the same text as the dump name, without an extension.
    EXPECT_EQ(hd_texture_name_key(&c.record), c.text);
    hd_texture_name parsed;
    ASSERT_EQ(hd_dump_name_parse(c.text, &parsed), 1) << c.text;
    EXPECT_TRUE(same(parsed, c.record)) << c.text;
    // The extension must not reach the key, so a file found on disk and a record made in memory
    // meet under one key.
    const std::string with_ext = std::string(c.text) + ".png";
    ASSERT_EQ(hd_dump_name_parse(with_ext.c_str(), &parsed), 1);
    EXPECT_EQ(hd_texture_name_key(&parsed), c.text);
  }
}

// Names typed by hand may differ in hex case, zero padding and extension case. The reader turns
// them into numbers and the key is written anew from those, so "08" becomes 8 and both spellings
// end at one key.
TEST(HdNames, CaseLeadingZerosAndExtensionShareTheKey) {
  hd_texture_name parsed;
  ASSERT_EQ(hd_dump_name_parse(
                "texupload-P4-0123456789abcdef-00000000000013a7-16x32-08-4-32x16-P1-14.PNG", &parsed),
            1);
  const hd_texture_name expect = p4_upload();
  EXPECT_EQ(hd_texture_name_key(&parsed), hd_texture_name_key(&expect));
  // "ST" in front of the mode sets the flag and leaves the mode as it is.
  ASSERT_EQ(hd_dump_name_parse("texupload-STC16-00000000000000FF-320x240-0-0-320x240", &parsed), 1);
  EXPECT_EQ(parsed.semi_transparent, 1);
  EXPECT_EQ(parsed.mode, 2);
}

TEST(HdNames, ReaderTable) {
  const std::string long_name(193, 'a');
  const std::string max_ok = "texupload-C16-00000000000000FF-320x240-0-0-320x240";
  // The refused rows mostly change one detail of an accepted name. The rectangle is measured in
  // texels but the source width in 16-bit units: a width of 16 is 64 texels in P4 and 32 in P8. A
  // rectangle at x 8 that is 32 wide ends at 40, so it fits P4 and is refused for P8, while at x 0
  // it fits P8 as well.
  const struct {
    std::string text;
    int ok;
  } cases[] = {
      {"texupload-ST-00000000000000FF-320x240-0-0-320x240", 0},  // "ST" alone
      {"texupload-P4-0123456789ABCDEF-00000000000013A7-16x32-8-4-32x16-P1-16", 0},  // P4 max 15
      {"texupload-P8-0123456789ABCDEF-00000000000013A7-16x32-0-4-32x16-P1-16", 1},
      {"texupload-P8-0123456789ABCDEF-00000000000013A7-16x32-0-4-32x16-P1-256", 0},
      {"texupload-P8-0123456789ABCDEF-00000000000013A7-16x32-8-4-32x16-P1-16", 0},  // past 32 texels
      {"texpage-C16-00000000000000FF-128x256-0-0-64x64", 0},   // C16 page is 256 wide
      {"texpage-C16-00000000000000FF-256x256-0-0-64x64", 1},
      {"texupload-P4-0123456789ABCDEF-00000000000013A7-16x32-2-4-32x16-P1-14", 0},  // x % 4
      {"texupload-C16-0000000000000FF-320x240-0-0-320x240", 0},    // 15 digits
      {"texupload-C16-000000000000000FF-320x240-0-0-320x240", 0},  // 17 digits
      {"texupload-C16-00000000000000FG-320x240-0-0-320x240", 0},
      {"texupload-P4-0123456789ABCDEF-00000000000013A7-16X32-8-4-32x16-P1-14", 0},  // 16X32
      {"texupload-C16-00000000000000FF-0x32-0-0-1x1", 0},
      {"texupload-C16-00000000000000FF-320x240-0-0-320x240-1", 0},  // 8 fields
      {"texupload-C16-00000000000000FF-320x240--0-320x240", 0},     // empty field
      {max_ok + ".png.txt", 0},
      {"texupload-C16-00000000000000FF-320x240-0-0-320x240.txt.png", 1},
      {"dumps/" + max_ok, 0},
      {"dumps\\" + max_ok, 0},
      {long_name, 0},
      {"Texupload-C16-00000000000000FF-320x240-0-0-320x240", 0},
      {"texupload-C16-00000000000000FF-320x240-+0-0-320x240", 0},
      {"texupload-C16-00000000000000FF-1025x240-0-0-320x240", 0},
      {"texupload-C16-00000000000000FF-320x240-0-0-321x240", 0},  // past the source
      {"texupload-P4-0123456789ABCDEF-00000000000013A7-16x32-8-4-32x16-1-14", 0},  // no 'P'
      {"texupload-P4-0123456789ABCDEF-00000000000013A7-16x32-8-4-32x16-P5-4", 0},   // min > max
      {"texupload-C16-00000000000000FF-320x240-0-0-320x240", 1},
  };
  int row = 0;
  for (const auto& c : cases) {
    hd_texture_name out;
    // A marker that no accepted row holds as its hash. If it is still there after a refusal, the
    // reader has not stored a half-read hash in the caller's record.
    out.texture_hash = 77;
    EXPECT_EQ(hd_dump_name_parse(c.text.c_str(), &out), c.ok) << "row " << row << ": " << c.text;
    if (!c.ok) {
      EXPECT_EQ(out.texture_hash, 77u) << "row " << row << " wrote on refusal";
    }
    ++row;
  }
  // The "txt.png" name is read only up to its first '.'.
  hd_texture_name out;
  // The ending decides whether the name is taken, so ".txt.png" passes here while ".png.txt" is
  // refused in the table.
  ASSERT_EQ(hd_dump_name_parse("texupload-C16-00000000000000FF-320x240-0-0-320x240.txt.png", &out),
            1);
  EXPECT_EQ(out.width, 320);
}

TEST(HdNames, WriterRefusalsAndTruncation) {
  hd_texture_name n = c16_upload();
  n.palette_hash = 1;  // mode 2 carries no palette
  char buffer[HD_NAME_CAPACITY];
  // Fills the buffer with a known letter so that a write by the refused call would show.
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(texture_dump_name(&n, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 'z');  // nothing written
  // With no status to return, the key function reports a record it cannot name as an empty string.
  EXPECT_EQ(hd_texture_name_key(&n), "");
  const hd_texture_name ok = c16_upload();
  // Ten bytes hold the nine letters of "texupload" and the terminator. The call still returns 0,
  // so a caller must go by the result and not by the text in the buffer.
  EXPECT_EQ(texture_dump_name(&ok, buffer, 10), 0);
  EXPECT_STREQ(buffer, "texupload");
  EXPECT_EQ(texture_dump_name(nullptr, buffer, sizeof buffer), 0);
  // With a capacity of 0 there is no room even for a terminator, so the call has to fail.
  EXPECT_EQ(texture_dump_name(&ok, buffer, 0), 0);
}

// The parsers take a pointer and a length, as they work on pieces of a longer name that are not
// terminated. They are tried at the largest value of their type and one above it.
TEST(HdNames, FieldParsers) {
  u16 a = 0, b = 0;
  u32 v = 0;
  u64 h = 0;
  EXPECT_EQ(hd_parse_u16("65535", 5, &a), 1);
  EXPECT_EQ(a, 65535);
  EXPECT_EQ(hd_parse_u16("65536", 5, &a), 0);
  // Thirteen digits are fine because the limit is on the value and not on the digit count.
  EXPECT_EQ(hd_parse_u16("0000000000012", 13, &a), 1);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(hd_parse_u16("", 0, &a), 0);
  EXPECT_EQ(hd_parse_u16("-1", 2, &a), 0);
  EXPECT_EQ(hd_parse_u32("4294967295", 10, &v), 1);
  EXPECT_EQ(hd_parse_u32("4294967296", 10, &v), 0);
  EXPECT_EQ(hd_parse_u32(" 1", 2, &v), 0);
  EXPECT_EQ(hd_parse_hex64("fFfFfFfFfFfFfFfF", 16, &h), 1);
  EXPECT_EQ(h, ~0ull);
  EXPECT_EQ(hd_parse_size_pair("16x32", 5, &a, &b), 1);
  // Checks both numbers in one comparison: 16 * 100 + 32 = 1632. Swapped outputs would give 3216.
  EXPECT_EQ(a * 100 + b, 1632);
  EXPECT_EQ(hd_parse_size_pair("16x32x1", 7, &a, &b), 0);
  // A size of zero is refused, although hd_parse_u16 alone has no such rule in its name.
  EXPECT_EQ(hd_parse_size_pair("16x0", 4, &a, &b), 0);
  EXPECT_EQ(hd_image_extension_ok("a/b.PNG"), 1);
  EXPECT_EQ(hd_image_extension_ok("a/b.JpEg"), 1);
  EXPECT_EQ(hd_image_extension_ok("b.webp"), 1);
  EXPECT_EQ(hd_image_extension_ok("b.gif"), 0);
  // The dot belongs to a folder here, so the file itself has no extension.
  EXPECT_EQ(hd_image_extension_ok("a.png/b"), 0);
}
