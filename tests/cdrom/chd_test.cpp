// CHD reader: chdman and test-writer images decode to the discs they were
// made from; hand-made maps cover the run-length forms; damaged files are
// refused with the reason.
#include "cdrom/chd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdrom/chd_internal.h"
#include "tests/cdrom/chd_test_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

// Checks the CHD reader in two ways: by comparing its output with bytes built separately from the
// raw disc image, and by feeding it hand-made maps and altered files. The fixture tests take
// stored images through open, header, hunk reads, metadata and close, with expected_frames() as
// the reference. The map tests get their input from make_map_image(), which encodes a symbol
// stream and also expands it, so that the map CRC it stores fits. The refusal tests change a few
// bytes of a good image and expect a particular error code, often with part of the message. A
// successful open is paired with chd_close(), and a refused one must leave the handle null.
const std::string k_dir = TW_CHD_FIXTURES;

// A file that cannot be opened gives an empty vector and no error, so callers have to notice the
// missing data through a later size check or a failing open.
std::vector<u8> load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

// Reads n bytes from position at, most significant first: 0x01 0x02 gives 0x0102. Nothing checks
// the range, so at + n must stay within b, and n may be at most 8 before the earliest bytes are
// shifted out of the result.
u64 get_be(const std::vector<u8>& b, u64 at, int n) {
  u64 v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

// The CHD frame space of the generated disc: each track's sectors from the
// BIN (audio samples big-endian), zero subcode, padded to 4 frames.
struct track_layout {
  u32 bin_first;
  u32 frames;
  bool audio;
};
// The ranges follow on from one another in the BIN (0 + 301 = 301, 301 + 383 = 684). Padding
// frames exist only in the CHD frame space, so bin_first does not count them.
const track_layout k_disc_tracks[] = {{0, 301, false}, {301, 383, true}, {684, 50, false}};

// Builds the reference by appending frames track by track. With the table above the running frame
// count goes 301, padded to 304, then 687, padded to 688, then 738, padded to 740, which is the
// size the fixture test asserts.
std::vector<u8> expected_frames() {
  std::vector<u8> bin = load(k_dir + "/disc.bin");
  std::vector<u8> out;
  for (const track_layout& t : k_disc_tracks) {
    for (u32 i = 0; i < t.frames; ++i) {
      // s points into bin, which does not change size here, so it stays valid while out is
      // reallocated below.
      const u8* s = bin.data() + u64(t.bin_first + i) * 2352;
      size_t at = out.size();
      // The resize fills the new frame with zeros and the copy below writes only its first 2352
      // bytes, so the rest of the frame stays zero as the subcode.
      out.resize(at + k_chd_frame_bytes, 0);
      // j ^ 1 swaps the two bytes of a sample: output byte 0 comes from input byte 1 and byte 1
      // from byte 0. Data tracks are copied unchanged.
      for (u32 j = 0; j < 2352; ++j) out[at + j] = t.audio ? s[j ^ 1] : s[j];
    }
    while ((out.size() / k_chd_frame_bytes) % 4) out.resize(out.size() + k_chd_frame_bytes, 0);
  }
  return out;
}

// name serves both as the fixture's file name without .chd and as the suffix of the generated test
// name, so it has to be unique and keep to letters, digits and underscores, as GoogleTest
// requires.
struct fixture_case {
  const char* name;
  u32 hunk_bytes;
  u32 codec0;
};

class ChdFixture : public ::testing::TestWithParam<fixture_case> {};

TEST_P(ChdFixture, EveryHunkEqualsTheDiscItWasMadeFrom) {
  const fixture_case& c = GetParam();
  // Being static, the reference is built once and shared by all parameter cases run in this
  // process.
  static const std::vector<u8> want = expected_frames();
  ASSERT_EQ(want.size(), 740u * k_chd_frame_bytes);
  chd_file* chd = nullptr;
  std::string msg;
  ASSERT_EQ(chd_open(k_dir + "/" + c.name + ".chd", &chd, &msg), CHD_ERR_NONE) << msg;
  const chd_header* h = chd_get_header(chd);
  EXPECT_EQ(h->version, 5u);
  EXPECT_EQ(h->hunk_bytes, c.hunk_bytes);
  EXPECT_EQ(h->codecs[0], c.codec0);
  EXPECT_EQ(h->logical_bytes, want.size());
  std::vector<u8> hunk(h->hunk_bytes);
  for (u32 i = 0; i < h->hunk_count; ++i) {
    ASSERT_EQ(chd_read(chd, i, hunk.data()), CHD_ERR_NONE) << c.name << " hunk " << i;
    u64 at = u64(i) * h->hunk_bytes;
    // The last hunk may reach past the logical data. With 19584-byte hunks (8 frames), 740 frames
    // fill 92 hunks and leave 4 frames for hunk 92, so n is 9792 there and the loop below expects
    // the other 9792 bytes to be zero. With one-frame hunks n is always the full hunk.
    u64 n = std::min<u64>(h->hunk_bytes, want.size() - at);
    ASSERT_EQ(std::memcmp(hunk.data(), want.data() + at, n), 0) << c.name << " hunk " << i;
    for (u64 j = n; j < h->hunk_bytes; ++j) ASSERT_EQ(hunk[j], 0) << "tail of last hunk";
  }
  char text[128] = {};
  u32 len = 0;
  // Indexes count from 0 among the items with this tag, so index 1 is the entry for track 2. The
  // last two outputs are not wanted here and are passed as null.
  ASSERT_EQ(chd_get_metadata(chd, k_chd_tag_cht2, 1, text, sizeof text, &len, nullptr, nullptr),
            CHD_ERR_NONE);
  EXPECT_STREQ(text,
               "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:383 PREGAP:150 PGTYPE:VAUDIO PGSUB:NONE "
               "POSTGAP:0");
  // The reported length includes the terminating zero byte that is stored with the text.
  EXPECT_EQ(len, std::strlen(text) + 1);
  chd_close(chd);
}

const u32 k_cdlz = k_chd_codec_cdlz;
// The list crosses codecs with hunk sizes of 1, 8 and 30 frames (2448, 19584 and 73440 bytes). 740
// is not a multiple of 8 or 30, so the larger sizes also cover a partly filled last hunk.
INSTANTIATE_TEST_SUITE_P(
    Images, ChdFixture,
    ::testing::Values(fixture_case{"default", 19584, k_cdlz}, fixture_case{"none", 19584, 0},
                      fixture_case{"none_hs2448", 2448, 0},
                      fixture_case{"none_hs73440", 73440, 0},
                      fixture_case{"cdzl", 19584, k_chd_codec_cdzl},
                      fixture_case{"cdlz", 19584, k_cdlz},
                      fixture_case{"cdfl", 19584, k_chd_codec_cdfl},
                      fixture_case{"hs2448", 2448, k_cdlz}, fixture_case{"hs73440", 73440, k_cdlz},
                      fixture_case{"hs73440_cdzl", 73440, k_chd_codec_cdzl},
                      fixture_case{"hs73440_cdfl", 73440, k_chd_codec_cdfl},
                      fixture_case{"generic", 19584, k_chd_codec_lzma},
                      fixture_case{"huff", 19584, k_chd_codec_huff},
                      fixture_case{"flac", 19584, k_chd_codec_flac},
                      fixture_case{"cdzs", 19584, k_chd_codec_cdzs},
                      fixture_case{"zstd", 19584, k_chd_codec_zstd},
                      fixture_case{"hs73440_cdzs", 73440, k_chd_codec_cdzs}),
    [](const ::testing::TestParamInfo<fixture_case>& i) { return std::string(i.param.name); });

// The fixtures exercise the storage forms they are meant to.
TEST(ChdFixtures, UseTheExpectedHunkForms) {
  struct want {
    const char* name;
    u32 kinds;  // bit per chd_hunk_kind that must occur
  };
  const want cases[] = {
      {"default", (1u << CHD_HUNK_CODEC0) | (1u << CHD_HUNK_CODEC2) | (1u << CHD_HUNK_SELF)},
      {"none_hs2448", (1u << CHD_HUNK_RAW) | (1u << CHD_HUNK_ZERO)},
      {"hs2448", (1u << CHD_HUNK_SELF)},
      {"cdzs", (1u << CHD_HUNK_CODEC0) | (1u << CHD_HUNK_RAW) | (1u << CHD_HUNK_SELF)},
      {"zstd", (1u << CHD_HUNK_CODEC0) | (1u << CHD_HUNK_SELF)},
  };
  // Guards the fixtures themselves: if an image were regenerated without, say, any copied hunks,
  // the content test above would still pass while no longer reaching that path.
  for (const want& w : cases) {
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open(k_dir + "/" + w.name + ".chd", &chd, nullptr), CHD_ERR_NONE) << w.name;
    u32 seen = 0;
    chd_hunk_info info;
    for (u32 i = 0; i < chd_get_header(chd)->hunk_count; ++i) {
      ASSERT_EQ(chd_get_hunk_info(chd, i, &info), CHD_ERR_NONE);
      // Gathers one bit per kind met, so the check after the loop asks only that the wanted kinds
      // are present. Other kinds may occur as well.
      seen |= 1u << info.kind;
    }
    EXPECT_EQ(seen & w.kinds, w.kinds) << w.name;
    chd_close(chd);
  }
}

TEST(ChdMetadata, ByTagAndIndexWithNamedNotFound) {
  chd_file* chd = nullptr;
  ASSERT_EQ(chd_open(k_dir + "/default.chd", &chd, nullptr), CHD_ERR_NONE);
  char text[16] = {};
  u32 len = 0, tag = 0;
  u8 flags = 0;
  // A short buffer gets the first bytes; the full length is reported.
  ASSERT_EQ(chd_get_metadata(chd, k_chd_tag_any, 0, text, 7, &len, &tag, &flags), CHD_ERR_NONE);
  // The length is given explicitly because the 7 copied bytes are the start of a longer text and
  // carry no terminator of their own.
  EXPECT_EQ(std::string(text, 7), "TRACK:1");
  EXPECT_EQ(len, 90u);
  EXPECT_EQ(tag, k_chd_tag_cht2);
  EXPECT_EQ(flags, 1);
  // The disc has three tracks, so their entries are indexes 0 to 2 and index 3 is the first that
  // must not be found. The next check asks for a tag this image does not hold.
  EXPECT_EQ(chd_get_metadata(chd, k_chd_tag_cht2, 3, text, 16, &len, nullptr, nullptr),
            CHD_ERR_METADATA_NOT_FOUND);
  EXPECT_EQ(chd_get_metadata(chd, k_chd_tag_chtr, 0, text, 16, &len, nullptr, nullptr),
            CHD_ERR_METADATA_NOT_FOUND);
  std::vector<u8> hunk(chd_get_header(chd)->hunk_bytes);
  // hunk_count is one past the last valid index, the smallest number that must be refused.
  EXPECT_EQ(chd_read(chd, chd_get_header(chd)->hunk_count, hunk.data()),
            CHD_ERR_HUNK_OUT_OF_RANGE);
  chd_close(chd);
}

TEST(ChdCrc16, CheckValues) {
  // 0x29B1 is the well-known check value for CRC-16 with polynomial 0x1021 and initial value
  // 0xFFFF. The all-zero buffer then guards the initial value, since starting from 0 would give 0
  // for any number of zero bytes.
  EXPECT_EQ(chd_crc16("123456789", 9), 0x29B1);
  std::vector<u8> zeros(19584, 0);
  EXPECT_EQ(chd_crc16(zeros.data(), zeros.size()), 0xEF26);
}

// Bits as a string of '0'/'1' packed MSB first.
std::vector<u8> bits_of(const std::string& s) {
  // The size is rounded up to whole bytes and unused low bits stay zero, so "001" becomes the
  // single byte 0x20.
  std::vector<u8> b((s.size() + 7) / 8, 0);
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '1') b[i / 8] |= u8(0x80 >> (i % 8));
  return b;
}

TEST(ChdHuffman, MapTreeGivesTheCanonicalCodes) {
  // Lengths 2,2,4,6,0,2,0,5,0,6,3 for symbols 0-10, then a run of five
  // zero lengths: the code of a default chdman map.
  const u8 tree[] = {0x22, 0x46, 0x02, 0x05, 0x06, 0x31, 0x02};
  chd_bit_reader bits(tree, sizeof tree);
  chd_huffman h;
  h.reset(16, 8);
  ASSERT_TRUE(h.import_tree_rle(&bits));
  // The tree is 14 four-bit fields, 56 bits. Eleven are plain lengths; the last three, 1, 0 and 2,
  // are the run: an escape, the repeated length 0, and a count stored less 3, so 2 stands for
  // five. 11 + 5 fills the 16 symbols.
  EXPECT_EQ(bits.position, 56u);
  // Codes are handed out from the longest length to the shortest, in symbol order within a length,
  // and the running code is halved between lengths. Two 6-bit codes leave 2, halved to 1, so
  // symbol 7 gets 00001; one 5-bit code again leaves 2, so symbol 2 gets 0001, and so on.
  const struct {
    const char* code;
    int symbol;
  } codes[] = {{"000000", 3}, {"000001", 9}, {"00001", 7}, {"0001", 2},
               {"001", 10},   {"01", 0},     {"10", 1},    {"11", 5}};
  for (const auto& c : codes) {
    std::vector<u8> b = bits_of(c.code);
    chd_bit_reader r(b.data(), b.size());
    EXPECT_EQ(h.decode(&r), c.symbol) << c.code;
    // The reader holds a whole padded byte, so this shows that decoding used up only the bits of
    // the code and left the padding alone.
    EXPECT_EQ(r.position, std::strlen(c.code)) << c.code;
  }
}

TEST(ChdHuffman, RejectsOverSubscribedAndMissesUnusedCodes) {
  chd_huffman h;
  h.reset(16, 8);
  h.lengths[0] = h.lengths[1] = h.lengths[2] = 1;  // three 1-bit codes
  EXPECT_FALSE(h.build());
  h.reset(16, 8);
  h.lengths[0] = 1;
  h.lengths[1] = 2;  // 01 and 1 taken... by the rule: odd count at length 2
  // One code at length 2 leaves the running code at 1, which does not halve evenly for length 1,
  // so the table is refused even though the two codes would fit the code space.
  EXPECT_FALSE(h.build());
  h.reset(16, 8);
  h.lengths[4] = h.lengths[5] = 2;  // codes 00 and 01; nothing starts with 1
  ASSERT_TRUE(h.build());
  std::vector<u8> b = bits_of("10000000");
  chd_bit_reader r(b.data(), b.size());
  // Two 2-bit codes pass build() with half the code space unassigned. A bit pattern in that half
  // has to give -1 and not some neighbouring symbol.
  EXPECT_EQ(h.decode(&r), -1);
  b = bits_of("01000000");
  chd_bit_reader r2(b.data(), b.size());
  EXPECT_EQ(h.decode(&r2), 5);
}

TEST(ChdBitReader, ZeroBitsPastTheEndAreCounted) {
  const u8 data[] = {0xA5};
  chd_bit_reader r(data, 1);
  EXPECT_EQ(r.read(4), 0xAu);
  // After the first read only the bits 0101 are left. The missing four come in as zeros, giving
  // 0101 0000 = 0x50, and the reader remembers that it ran past the end.
  EXPECT_EQ(r.read(8), 0x50u);
  EXPECT_TRUE(r.overflowed());
}

// A hand-made image of `types` (stream symbols, 4-bit codes) over hunks of
// one frame: NONE hunks hold 2448 bytes of value (hunk index + 1); SELF
// hunks copy `self_target`.
std::vector<u8> make_map_image(const std::vector<int>& types, u32 hunks, u32 self_target) {
  const u32 hb = k_chd_frame_bytes;
  std::vector<u8> file(k_chd_header_bytes, 0);
  std::memcpy(file.data(), "MComprHD", 8);
  tw_test::put_be(file, 8, 124, 4);
  tw_test::put_be(file, 12, 5, 4);
  // A codec has to be named so that the image counts as compressed and its map is read in the
  // compressed form, although no hunk made here uses the codec.
  tw_test::put_be(file, 16, k_chd_codec_zstd, 4);
  tw_test::put_be(file, 32, u64(hunks) * hb, 8);
  tw_test::put_be(file, 56, hb, 4);
  tw_test::put_be(file, 60, hb, 4);
  // Expand the stream the way the format defines, to know what to store.
  std::vector<int> per_hunk;
  // Holds the symbol a run repeats. Run symbols do not change it, so two runs in a row would
  // repeat the same type.
  int last = 0;
  for (size_t i = 0; i < types.size() && per_hunk.size() < hunks; ++i) {
    int s = types[i];
    if (s == 7) {
      // One further symbol gives runs of 3 to 18. Types are cut off at the hunk count, so a run
      // longer than the remaining hunks is allowed here.
      int run = 3 + types[++i];
      while (run-- > 0 && per_hunk.size() < hunks) per_hunk.push_back(last);
    } else if (s == 8) {
      // Two further symbols, high one first, give 19 to 274: 15 and 15 make 19 + 240 + 15. The
      // declarators are evaluated in order, so hi really is the earlier symbol.
      int hi = types[++i], lo = types[++i];
      int run = 19 + 16 * hi + lo;
      while (run-- > 0 && per_hunk.size() < hunks) per_hunk.push_back(last);
    } else {
      per_hunk.push_back(s);
      last = s;
    }
  }
  tw_test::bit_writer bits;
  // Sixteen code lengths of 4 form the tree. With equal lengths the canonical code of symbol s is
  // s itself, which is why the types can be written as plain 4-bit values next.
  for (int s = 0; s < 16; ++s) bits.put(4, 4);
  for (int s : types) bits.put(u64(s), 4);
  std::vector<u8> expanded;
  u64 first = file.size(), cur = first;
  u64 last_self = 0;
  // Fields follow the type stream in hunk order. A type 4 hunk adds 16 bits of CRC, type 5 adds
  // its 16-bit target, and the others add nothing. The same loop builds the 12-byte records that
  // the map CRC is taken over.
  for (u32 h = 0; h < per_hunk.size(); ++h) {
    int t = per_hunk[h];
    u64 length = 0, offset = 0;
    u16 crc = 0;
    if (t == 4) {
      // Filling with h + 1 makes the stored hunks tell themselves apart, so a copy shows which
      // hunk it came from.
      std::vector<u8> data(hb, u8(h + 1));
      file.insert(file.end(), data.begin(), data.end());
      crc = chd_crc16(data.data(), hb);
      bits.put(crc, 16);
      length = hb;
      offset = cur;
      cur += hb;
    } else {
      if (t == 5) {
        bits.put(self_target, 16);
        last_self = self_target;
      } else if (t == 10) {
        // The short forms work on the previous target: type 10 moves it on by one, while type 9
        // falls through and uses it again.
        ++last_self;
      }
      offset = last_self;
      // The record holds the resolved form, a plain type 5 with its target hunk, because the CRC
      // covers the expanded map and not the symbols as they were coded.
      t = 5;
    }
    u8 rec[12] = {u8(t), u8(length >> 16), u8(length >> 8), u8(length), 0, 0,
                  u8(offset >> 24), u8(offset >> 16), u8(offset >> 8), u8(offset),
                  u8(crc >> 8), u8(crc)};
    expanded.insert(expanded.end(), rec, rec + 12);
  }
  u64 map_at = file.size();
  tw_test::put_be(file, 40, map_at, 8);
  file.resize(map_at + 16);
  tw_test::put_be(file, map_at, bits.bytes().size(), 4);
  tw_test::put_be(file, map_at + 4, first, 6);
  // Length, first hunk position and CRC sit in the 16-byte map header, which is filled in before
  // the bit stream is appended behind it.
  tw_test::put_be(file, map_at + 10, chd_crc16(expanded.data(), expanded.size()), 2);
  file[map_at + 12] = 12;
  // Must agree with the 16 bits used to write self_target above, or the reader would lose its
  // place in the bit stream.
  file[map_at + 13] = 16;
  file.insert(file.end(), bits.bytes().begin(), bits.bytes().end());
  return file;
}

TEST(ChdMap, RunLengthsCoverExactlyTheirHunks) {
  // NONE, SELF -> 0, SELF_0, a run of SELF_0 of the given length, then
  // NONE.
  const struct {
    int run;
    std::vector<int> symbols;
  } cases[] = {
      {3, {7, 0}}, {18, {7, 15}}, {19, {8, 0, 0}}, {274, {8, 15, 15}},
  };
  for (const auto& c : cases) {
    std::vector<int> types = {4, 5, 9};
    types.insert(types.end(), c.symbols.begin(), c.symbols.end());
    types.push_back(4);
    // Three leading hunks, the run and one closing hunk. For a run of 3 that is 7 hunks: 0 to 2
    // from the first symbols, 3 to 5 from the run, and 6 stored. The four lengths are the smallest
    // and largest of both run forms.
    u32 hunks = 3 + u32(c.run) + 1;
    std::vector<u8> file = make_map_image(types, hunks, 0);
    chd_file* chd = nullptr;
    std::string msg;
    ASSERT_EQ(chd_open_memory(file.data(), file.size(), "runs.chd", &chd, &msg), CHD_ERR_NONE)
        << c.run << ": " << msg;
    std::vector<u8> hunk(k_chd_frame_bytes);
    chd_hunk_info info;
    for (u32 h = 1; h < hunks - 1; ++h) {
      ASSERT_EQ(chd_get_hunk_info(chd, h, &info), CHD_ERR_NONE);
      EXPECT_EQ(info.kind, CHD_HUNK_SELF) << c.run << " hunk " << h;
      ASSERT_EQ(chd_read(chd, h, hunk.data()), CHD_ERR_NONE);
      EXPECT_EQ(hunk[100], 1) << "copy of hunk 0";
    }
    ASSERT_EQ(chd_read(chd, hunks - 1, hunk.data()), CHD_ERR_NONE);
    // A run decoded one too long or too short would move this hunk. Its fill value wraps as a
    // byte: with a run of 274 there are 278 hunks and the value is 278 - 256 = 22.
    EXPECT_EQ(hunk[0], u8(hunks)) << "the hunk after the run is its own";
    chd_close(chd);
  }
}

TEST(ChdMap, RunPastTheLastHunkStopsThereAndSelfOneCounts) {
  // NONE, NONE, SELF -> 0, SELF_1 (-> 1), then a run of 274 that the last
  // two hunks cut short.
  std::vector<u8> file = make_map_image({4, 4, 5, 10, 8, 15, 15}, 6, 0);
  chd_file* chd = nullptr;
  std::string msg;
  ASSERT_EQ(chd_open_memory(file.data(), file.size(), "cut.chd", &chd, &msg), CHD_ERR_NONE)
      << msg;
  // The run repeats the SELF_1 symbol: hunks 4 and 5 copy hunks 2 and 3,
  // which are copies of hunks 0 and 1.
  std::vector<u8> hunk(k_chd_frame_bytes);
  const u8 want[6] = {1, 2, 1, 2, 1, 2};
  // The offset reported for a copy is the hunk where the data is finally stored. Hunk 4 names hunk
  // 2, itself a copy of hunk 0, so 0 is expected.
  const u64 target[6] = {0, 0, 0, 1, 0, 1};
  chd_hunk_info info;
  for (u32 h = 0; h < 6; ++h) {
    ASSERT_EQ(chd_get_hunk_info(chd, h, &info), CHD_ERR_NONE);
    // Hunks 0 and 1 are stored, so their offset is a place in the file and not a hunk number.
    if (h >= 2) {
      EXPECT_EQ(info.kind, CHD_HUNK_SELF) << h;
      EXPECT_EQ(info.offset, target[h]) << h;
    }
    ASSERT_EQ(chd_read(chd, h, hunk.data()), CHD_ERR_NONE);
    EXPECT_EQ(hunk[7], want[h]) << h;
  }
  chd_close(chd);
}

TEST(ChdMap, CopyOfALaterHunkIsRefused) {
  std::vector<u8> file = make_map_image({4, 5, 4}, 3, 1);  // hunk 1 copies itself
  chd_file* chd = nullptr;
  std::string msg;
  EXPECT_EQ(chd_open_memory(file.data(), file.size(), "self.chd", &chd, &msg),
            CHD_ERR_INVALID_MAP);
  EXPECT_EQ(chd, nullptr);
  EXPECT_NE(msg.find("self.chd: hunk 1 copies"), std::string::npos) << msg;
}

TEST(ChdMap, ParentHunksAndUnknownTypesAreRefused) {
  const struct {
    int type;
    chd_error want;
  } cases[] = {{6, CHD_ERR_REQUIRES_PARENT},  {11, CHD_ERR_REQUIRES_PARENT},
               {12, CHD_ERR_REQUIRES_PARENT}, {13, CHD_ERR_REQUIRES_PARENT},
               {14, CHD_ERR_INVALID_MAP},     {15, CHD_ERR_INVALID_MAP}};
  for (const auto& c : cases) {
    // Hunk 1 carries the type under test, and hunk 0 is an ordinary stored one. Types 7 and 8 are
    // left out because they are runs and not hunk types.
    std::vector<u8> file = make_map_image({4, c.type}, 2, 0);
    chd_file* chd = nullptr;
    EXPECT_EQ(chd_open_memory(file.data(), file.size(), "t.chd", &chd, nullptr), c.want)
        << c.type;
    EXPECT_EQ(chd, nullptr);
  }
}

// ---- refusals -----------------------------------------------------------

struct damage_case {
  const char* name;
  const char* fixture;
  chd_error want;
  const char* reason;  // part of the message
  void (*damage)(std::vector<u8>& file);
};

u64 map_offset(const std::vector<u8>& f) { return get_be(f, 40, 8); }

// Positions are fixed header and map offsets, with numbers big-endian. Byte 15 is the low byte of
// the version, 28 starts the fourth codec slot, and 59 is the low byte of the hunk size: 0x4C80
// becomes 0x4C90, or 19600, no longer a whole number of 2448-byte frames. The map of "none" has 4
// bytes per hunk, so map offset + 12 is hunk 3.
const damage_case k_damage[] = {
    {"Version4", "default", CHD_ERR_UNSUPPORTED_VERSION, "version 4",
     [](std::vector<u8>& f) { f[15] = 4; }},
    {"ParentHash", "default", CHD_ERR_REQUIRES_PARENT, "needs a parent",
     [](std::vector<u8>& f) { f[110] = 0x5A; }},
    {"UnknownCodec", "default", CHD_ERR_UNSUPPORTED_CODEC, "unknown codec 'abcd'",
     [](std::vector<u8>& f) { std::memcpy(f.data() + 28, "abcd", 4); }},
    {"NotChd", "default", CHD_ERR_NOT_CHD, "not a CHD", [](std::vector<u8>& f) { f[0] = 'X'; }},
    {"HunkSizeNotFrames", "default", CHD_ERR_INVALID_HEADER, "hunk size",
     [](std::vector<u8>& f) { f[59] ^= 0x10; }},
    {"MapCrcFlipped", "default", CHD_ERR_MAP_CRC, "CRC",
     [](std::vector<u8>& f) { f[map_offset(f) + 11] ^= 0x04; }},
    {"MapPastEnd", "default", CHD_ERR_INVALID_MAP, "past the end",
     [](std::vector<u8>& f) { tw_test::put_be(f, 40, f.size() - 8, 8); }},
    {"FirstHunkPastEnd", "default", CHD_ERR_INVALID_MAP, "past the end",
     [](std::vector<u8>& f) { tw_test::put_be(f, map_offset(f) + 4, f.size() - 100, 6); }},
    {"TruncatedCompressed", "default", CHD_ERR_INVALID_MAP, "past the end",
     [](std::vector<u8>& f) { f.pop_back(); }},
    {"TruncatedUncompressed", "none", CHD_ERR_INVALID_MAP, "past the end",
     [](std::vector<u8>& f) { f.resize(f.size() - 1); }},
    {"SlotPastEnd", "none", CHD_ERR_INVALID_MAP, "hunk 3 lies past the end",
     [](std::vector<u8>& f) { tw_test::put_be(f, map_offset(f) + 12, 0x00FFFFFF, 4); }},
    {"MetadataLoops", "default", CHD_ERR_INVALID_METADATA, "loops",
     [](std::vector<u8>& f) {
       // An item keeps the position of the next one 8 bytes in. Pointing the second item back at
       // the first, at 124, makes a loop of two; the following case makes a loop of one.
       u64 second = get_be(f, 124 + 8, 8);
       tw_test::put_be(f, second + 8, 124, 8);
     }},
    {"MetadataPointsAtItself", "default", CHD_ERR_INVALID_METADATA, "loops",
     [](std::vector<u8>& f) { tw_test::put_be(f, 124 + 8, 124, 8); }},
    {"MetadataPastEnd", "default", CHD_ERR_INVALID_METADATA, "past the end",
     [](std::vector<u8>& f) { tw_test::put_be(f, 124 + 5, 0xFFFFFF, 3); }},
};

class ChdDamage : public ::testing::TestWithParam<damage_case> {};

TEST_P(ChdDamage, IsRefusedWithTheReason) {
  const damage_case& c = GetParam();
  std::vector<u8> file = load(k_dir + "/" + c.fixture + ".chd");
  // Stops here if the fixture did not load, before the damage functions index into the data
  // unchecked.
  ASSERT_GT(file.size(), 1000u);
  c.damage(file);
  tw_test::scratch_dir dir("chd_damage");
  std::string path = (dir.path() / "bad.chd").string();
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before chd_open() reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              std::streamsize(file.size()));
  chd_file* chd = nullptr;
  std::string msg;
  EXPECT_EQ(chd_open(path, &chd, &msg), c.want) << msg;
  EXPECT_EQ(chd, nullptr);
  // rfind() with start 0 can match only at the beginning, so this demands that the message opens
  // with the path.
  EXPECT_EQ(msg.rfind(path + ": ", 0), 0u) << msg;
  EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
}

INSTANTIATE_TEST_SUITE_P(Files, ChdDamage, ::testing::ValuesIn(k_damage),
                         [](const ::testing::TestParamInfo<damage_case>& i) {
                           return std::string(i.param.name);
                         });

TEST(ChdRefusal, ChildImageNeedsItsParentAndOnlyFilesOpen) {
  chd_file* chd = nullptr;
  std::string msg;
  EXPECT_EQ(chd_open(k_dir + "/child.chd", &chd, &msg), CHD_ERR_REQUIRES_PARENT);
  EXPECT_NE(msg.find("child.chd: needs a parent CHD"), std::string::npos) << msg;
  EXPECT_EQ(chd_open(k_dir + "/missing.chd", &chd, &msg), CHD_ERR_FILE_NOT_FOUND);
  EXPECT_NE(msg.find("missing.chd"), std::string::npos) << msg;
  EXPECT_EQ(chd_open(k_dir, &chd, &msg), CHD_ERR_FILE_NOT_FOUND);
  EXPECT_NE(msg.find("not a regular file"), std::string::npos) << msg;
  // One check serves all three opens, since none of them may have set the handle.
  EXPECT_EQ(chd, nullptr);
}

TEST(ChdRefusal, DamagedHunksFailTheirRead) {
  // A raw hunk with one flipped bit: CRC mismatch. A compressed hunk with
  // one flipped bit: its decoder or its CRC catches it.
  std::vector<u8> file = load(k_dir + "/cdzs.chd");
  chd_file* chd = nullptr;
  ASSERT_EQ(chd_open_memory(file.data(), file.size(), "cdzs", &chd, nullptr), CHD_ERR_NONE);
  const chd_header* h = chd_get_header(chd);
  // -1 means not found yet. The signed type lets the two asserts after the loop tell that apart
  // from hunk 0.
  long raw = -1, packed = -1;
  chd_hunk_info info;
  for (u32 i = 0; i < h->hunk_count; ++i) {
    chd_get_hunk_info(chd, i, &info);
    if (info.kind == CHD_HUNK_RAW && raw < 0) raw = i;
    if (info.kind == CHD_HUNK_CODEC0 && packed < 0 && i > 20) packed = i;
  }
  ASSERT_GE(raw, 0);
  ASSERT_GE(packed, 0);
  chd_hunk_info raw_info, packed_info;
  chd_get_hunk_info(chd, u32(raw), &raw_info);
  chd_get_hunk_info(chd, u32(packed), &packed_info);
  chd_close(chd);

  std::vector<u8> bad = file;
  // For a raw hunk the offset is its place in the file, and 1000 bytes on is still inside it. The
  // map is untouched, so the open succeeds and the damage shows only when the hunk is read.
  bad[raw_info.offset + 1000] ^= 0x10;
  ASSERT_EQ(chd_open_memory(bad.data(), bad.size(), "raw", &chd, nullptr), CHD_ERR_NONE);
  std::vector<u8> hunk(h ? 19584 : 0);
  EXPECT_EQ(chd_read(chd, u32(raw), hunk.data()), CHD_ERR_HUNK_CRC);
  chd_close(chd);

  bad = file;
  bad[packed_info.offset + packed_info.length / 2] ^= 0x10;
  ASSERT_EQ(chd_open_memory(bad.data(), bad.size(), "packed", &chd, nullptr), CHD_ERR_NONE);
  chd_error e = chd_read(chd, u32(packed), hunk.data());
  // Which error comes depends on where the flipped bit lands: the decoder may reject the stream,
  // or decode it to wrong bytes that the CRC then catches.
  EXPECT_TRUE(e == CHD_ERR_HUNK_CRC || e == CHD_ERR_DECOMPRESSION) << chd_error_text(e);
  chd_close(chd);

  // The same for a chdman LZMA hunk.
  file = load(k_dir + "/default.chd");
  ASSERT_EQ(chd_open_memory(file.data(), file.size(), "default", &chd, nullptr), CHD_ERR_NONE);
  chd_get_hunk_info(chd, 3, &info);
  // The edit below relies on this: offset and length describe packed bytes in the file only for a
  // stored hunk, not for a copy.
  ASSERT_EQ(info.kind, CHD_HUNK_CODEC0);
  chd_close(chd);
  file[info.offset + info.length / 2] ^= 0x01;
  ASSERT_EQ(chd_open_memory(file.data(), file.size(), "default", &chd, nullptr), CHD_ERR_NONE);
  e = chd_read(chd, 3, hunk.data());
  EXPECT_TRUE(e == CHD_ERR_HUNK_CRC || e == CHD_ERR_DECOMPRESSION) << chd_error_text(e);
  chd_close(chd);
}

TEST(ChdRefusal, HunkOfTheWrongSizeFailsItsRead) {
  tw_test::scratch_dir dir("chd_short");
  std::string out = (dir.path() / "short.chd").string();
  tw_test::chd_write_options opt;
  // The writer packs hunk 5 without its last frame but keeps the CRC of the full hunk, so the
  // payload is a valid zstd stream of 17136 bytes instead of 19584.
  opt.short_hunk = 5;
  std::string err;
  ASSERT_TRUE(tw_test::chd_rewrite(k_dir + "/none.chd", out, opt, &err)) << err;
  chd_file* chd = nullptr;
  ASSERT_EQ(chd_open(out, &chd, &err), CHD_ERR_NONE) << err;
  std::vector<u8> hunk(19584);
  EXPECT_EQ(chd_read(chd, 4, hunk.data()), CHD_ERR_NONE);
  EXPECT_EQ(chd_read(chd, 5, hunk.data()), CHD_ERR_DECOMPRESSION);
  // Reading the next hunk after the failure shows that one bad hunk does not spoil the open
  // handle.
  EXPECT_EQ(chd_read(chd, 6, hunk.data()), CHD_ERR_NONE);
  chd_close(chd);
}

}  // namespace
