// The ".ranges" manifest grammar: a table of manifests accepted and refused,
// the parsed records, and the strict record check.
#include <gtest/gtest.h>

#include <string>

#include "native/ovl_manifest.h"

namespace {

// The text is a std::string and not a C string, because one row holds a NUL byte and others are
// generated.
struct manifest_case {
  const char* name;
  std::string text;
  bool ok;
};

// Gives a comment of exactly n characters, not counting the newline, so 128 and 129 fall on either
// side of the line limit. n must be at least 1, as n - 1 would wrap at 0.
std::string long_line(std::size_t n) { return "#" + std::string(n - 1, 'x') + "\n"; }

// One function with n ranges of 16 bytes, 0x100 apart (0x80010000, 0x80010100, ...). They do not
// overlap and the first holds the entry, so the count is the only thing that can make 17 fail
// where 16 pass.
std::string many_ranges(int n) {
  std::string s = "F 80010000 1234ABCD\n";
  for (int i = 0; i < n; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "R %08X 10\n", 0x80010000u + 0x100u * static_cast<unsigned>(i));
    s += buf;
  }
  return s;
}

TEST(ovl_manifest, edge_case_table) {
  // Some rows need their numbers. "range beyond 8 MiB" ends at 0x807FFF00 + 0x200 = 0x80800100,
  // past 0x80800000. "NUL byte" passes its length, 34 (6 + 13 + 15 characters), because the string
  // would otherwise end at the NUL. The last row has its fault in the final function, where no
  // further F line follows to close the record. In "lower-case hex" the line starting with a small
  // f is not a record and is skipped.
  const manifest_case cases[] = {
      {"one function", "F 80010000 1234ABCD\nR 80010000 100\n", true},
      {"lower-case hex", "f comment\nF 80010000 1234abcd\nR 80010000 100\n", true},
      {"CR LF lines", "F 80010000 1234ABCD\r\nR 80010000 100\r\n", true},
      {"blanks before record", "  \tF 80010000 1234ABCD\n R 80010000 100  \n", true},
      {"comments and blank lines", "# hello\n\nF 80010000 1\nR 80010000 100\nX 1 2\n", true},
      {"R before F ignored", "R 80020000 4\nF 80010000 1\nR 80010000 100\n", true},
      {"S KUSEG", "S 00000000\nF 00010000 1\nR 80010000 100\n", true},
      {"16 ranges", many_ranges(16), true},
      {"P line", "P 0123456789ABCDEF\nF 80010000 1\nR 80010000 100\n", true},
      {"128-character line", long_line(128) + "F 80010000 1\nR 80010000 100\n", true},
      {"R of length 0", "F 80010000 1234ABCD\nR 80010000 0\n", false},
      {"17th R", many_ranges(17), false},
      {"S after F", "F 80010000 1\nR 80010000 100\nS 80000000\n", false},
      {"S of another segment", "S 40000000\nF 80010000 1\nR 80010000 100\n", false},
      {"two S lines", "S 80000000\nS 80000000\nF 80010000 1\nR 80010000 100\n", false},
      {"129-character comment", long_line(129) + "F 80010000 1\nR 80010000 100\n", false},
      {"entry outside its ranges", "F 80010000 1\nR 80020000 100\n", false},
      {"duplicate F", "F 80010000 1\nR 80010000 100\nF 80010000 2\nR 80010000 100\n", false},
      {"duplicate F across segments", "F 80010000 1\nR 80010000 100\nF 80010000 2\nR 80011000 100\n", false},
      {"function of another segment", "F A0010000 1\nR 80010000 100\n", false},
      {"function without ranges", "F 80010000 1\nF 80020000 1\nR 80020000 100\n", false},
      {"range beyond 8 MiB", "F 80010000 1\nR 807FFF00 200\n", false},
      {"nine digits", "F 080010000 1\nR 80010000 100\n", false},
      {"trailing text", "F 80010000 1 x\nR 80010000 100\n", false},
      {"missing number", "F 80010000\nR 80010000 100\n", false},
      {"number into text", "F 80010000 12zz\nR 80010000 100\n", false},
      {"two P lines", "P 1\nP 2\nF 80010000 1\nR 80010000 100\n", false},
      {"17-digit pair", "P 10123456789ABCDEF\nF 80010000 1\nR 80010000 100\n", false},
      {"NUL byte", std::string("# a\0b\nF 80010000 1\nR 80010000 100\n", 34), false},
      {"byte 0x80", "# \x80\nF 80010000 1\nR 80010000 100\n", false},
      {"no function", "# nothing\n", false},
      {"empty", "", false},
      {"last function unaligned range", "F 80010000 1\nR 80010001 100\n", false},
  };
  // The parser gets pointer and size, so an embedded NUL reaches it. The refusal reason is printed
  // when a row gives the wrong answer.
  for (const manifest_case& c : cases) {
    ovl_manifest m;
    std::string why;
    EXPECT_EQ(overlay_ranges_parse_text(c.text.data(), c.text.size(), &m, &why), c.ok) << c.name << ": " << why;
  }
}

// The first manifest uses every record kind at once. Its entries are KUSEG addresses, to agree
// with the S line, while its ranges stay in KSEG0.
TEST(ovl_manifest, records_segment_pair_and_provenance) {
  std::string t =
      "# tarnwick overlay provenance hosted-v1\nS 00000000\nP 00000000DEADBEEF\n"
      "F 00010000 89ABCDEF\nR 80010000 100\nR 80012000 8\nF 00011000 1\nR 80011000 40\n";
  ovl_manifest m;
  std::string why;
  ASSERT_TRUE(overlay_ranges_parse_text(t.data(), t.size(), &m, &why)) << why;
  EXPECT_EQ(m.segment, 0x00000000u);
  EXPECT_TRUE(m.has_pair);
  EXPECT_EQ(m.pair_id, 0xDEADBEEFull);
  EXPECT_EQ(m.provenance, 1);
  ASSERT_EQ(m.functions.size(), 2u);
  EXPECT_EQ(m.functions[0].entry, 0x00010000u);
  EXPECT_EQ(m.functions[0].crc, 0x89ABCDEFu);
  ASSERT_EQ(m.functions[0].range_count, 2);
  EXPECT_EQ(m.functions[0].range_start[1], 0x80012000u);
  EXPECT_EQ(m.functions[0].range_len[1], 8u);

  // Provenance is 0 without a marker, 1 for hosted, 2 for orphan, and -1 for an unknown marker or
  // a repeated one. A bad marker does not fail the parse; only the recorded value shows it.
  const struct {
    const char* head;
    int provenance;
  } prov[] = {
      {"", 0},
      {"# tarnwick overlay provenance orphan-v1\n", 2},
      {"# tarnwick overlay provenance other-v2\n", -1},
      {"# tarnwick overlay provenance hosted-v1\n# tarnwick overlay provenance hosted-v1\n", -1},
  };
  // `m` is reused on purpose of coverage: it still holds segment 0 from the manifest above, so the
  // default of 0x80000000 appears only if the parser resets the record.
  for (const auto& p : prov) {
    std::string text = std::string(p.head) + "F 80010000 1\nR 80010000 100\n";
    ASSERT_TRUE(overlay_ranges_parse_text(text.data(), text.size(), &m, &why)) << p.head;
    EXPECT_EQ(m.provenance, p.provenance) << p.head;
    EXPECT_EQ(m.segment, 0x80000000u);
  }
}

// Records are built by hand here, so the check is tried on values without the parser in front of
// it.
TEST(ovl_manifest, strict_record_check) {
  // Appends each pair at range_count, which relies on a fresh record starting at 0. There is no
  // bound check, so a row must not list more ranges than the record can hold.
  auto rec = [](u32 entry, std::initializer_list<std::pair<u32, u32>> ranges) {
    ovl_manifest_function f;
    f.entry = entry;
    // Set so that the flag itself cannot be what a row is refused for.
    f.valid = 1;
    for (auto r : ranges) {
      f.range_start[f.range_count] = r.first;
      f.range_len[f.range_count] = r.second;
      ++f.range_count;
    }
    return f;
  };
  // Ranges are half-open. 0x80010000 + 0x100 ends at 0x80010100, so an entry at 0x800100FC is the
  // last word inside and one at 0x80010100 is outside; a second range starting at 0x800100FC
  // shares that last word and overlaps. Ending exactly at 0x80800000 is allowed. An entry may be a
  // KSEG1 address, but a KUSEG range start is refused.
  const struct {
    const char* name;
    ovl_manifest_function f;
    int valid;
  } cases[] = {
      {"plain", rec(0x80010000, {{0x80010000, 0x100}}), 1},
      {"KSEG1 entry", rec(0xA0010000, {{0x80010000, 0x100}}), 1},
      {"KUSEG range start", rec(0x80010000, {{0x00010000, 0x100}}), 0},
      {"entry above 8 MiB", rec(0x80800000, {{0x80010000, 0x100}}), 0},
      {"unaligned entry", rec(0x80010002, {{0x80010000, 0x100}}), 0},
      {"length 2", rec(0x80010000, {{0x80010000, 2}}), 0},
      {"overlapping ranges", rec(0x80010000, {{0x80010000, 0x100}, {0x800100FC, 8}}), 0},
      {"entry in last word", rec(0x800100FC, {{0x80010000, 0x100}}), 1},
      {"entry past the end", rec(0x80010100, {{0x80010000, 0x100}}), 0},
      {"ends at 8 MiB", rec(0x807FFFFC, {{0x807FFF00, 0x100}}), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ovl_manifest_function_valid(c.f), c.valid) << c.name;
}

// The segment comes from the last part of the path, also when that is the whole string. The
// upper-case row shows that letter case does not matter, and a folder without a segment name
// counts as KSEG0.
TEST(ovl_manifest, folder_segment) {
  const struct {
    const char* dir;
    u32 seg;
  } cases[] = {{"/a/cg1/seg-kuseg", 0x00000000u}, {"/a/cg1/SEG-KUSEG", 0x00000000u}, {"/a/cg1/seg-kseg1", 0xA0000000u},
               {"/a/cg1/seg-kseg0", 0x80000000u}, {"/a/cg1", 0x80000000u},           {"seg-kuseg", 0x00000000u}};
  for (const auto& c : cases) EXPECT_EQ(ovl_dir_segment(c.dir), c.seg) << c.dir;
}

}  // namespace
