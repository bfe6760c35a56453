// Translation tables: the string hash and hex fields against a Python model
// (xlate_tables_model.py) on seeded strings, and the loader on translation
// folders made for each case.
#include "modrt/xlate_tables.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modrt/xlate_hook.h"
#include "platform/toml_read.h"
#include "tests/modrt/xlate_test_text.h"
#include "tests/support/model_lines.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/env_switch_set.h"

using xlate_test::fields;
using xlate_test::hex_of;

namespace {

// Two bytes of source, as four hex digits.
std::string hex4(std::size_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04zx", v & 0xFFFF);
  return b;
}

TEST(XlateHash, KnownValues) {
  EXPECT_EQ(xlate_text_hash("abc"), 0xE16801510DB89EFDull);
  EXPECT_EQ(xlate_text_hash(""), 0x14650FB0739D0383ull);
}

TEST(XlateHash, HashAndHexAgreeWithModel) {
  const auto lines = tw_test::python_model_lines(std::string(TW_SOURCE_DIR) + "/tests/modrt/xlate_tables_model.py 20261228 400");
  int hashes = 0, hexes = 0, words = 0;
  for (const std::string& line : lines) {
    const auto f = fields(line);
    ASSERT_EQ(f.size(), 3u) << line;
    const std::string text = f[1] == "-" ? std::string() : f[1];
    if (f[0] == "H") {
      const std::vector<u8> bytes = xlate_hex_decode(text);
      char want[17];
      std::snprintf(want, sizeof want, "%016llx", static_cast<unsigned long long>(xlate_text_hash(bytes.data(), bytes.size())));
      EXPECT_EQ(want, f[2]) << line;
      ++hashes;
    } else if (f[0] == "X") {
      EXPECT_EQ(hex_of(xlate_hex_decode(text)), f[2]) << line;
      ++hexes;
    } else if (f[0] == "W") {
      std::string got;
      char t[6];
      for (u16 v : xlate_hex_decode_u16(text)) {
        std::snprintf(t, sizeof t, "%s%04x", got.empty() ? "" : ",", v);
        got += t;
      }
      EXPECT_EQ(got.empty() ? "-" : got, f[2]) << line;
      ++words;
    } else {
      ADD_FAILURE() << "unexpected model line: " << line;
    }
  }
  EXPECT_EQ(hashes, 400);
  EXPECT_EQ(hexes, 400);
  EXPECT_EQ(words, 400);
}

TEST(XlateHex, EdgeCases) {
  struct row {
    const char* text;
    const char* bytes;
  } rows[] = {
      {"", "-"}, {"a", "-"}, {"4142", "4142"}, {"414", "41"}, {"41g2", "-"}, {"zz41", "-"}, {"fF", "ff"},
  };
  for (const row& r : rows) EXPECT_EQ(hex_of(xlate_hex_decode(r.text)), r.bytes) << r.text;
  EXPECT_EQ(xlate_hex_decode_u16("0080"), std::vector<u16>{0x8000});
  EXPECT_TRUE(xlate_hex_decode_u16("00").empty());
  EXPECT_TRUE(xlate_hex_decode_u16("").empty());
}

// A translations folder inside a scratch folder, and a state of its own.
class XlateLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    switch_unsetenv("PSX_LANG");
    switch_unsetenv("PSX_XLATE_CAPTURE");
    dir_ = (scratch_.path() / "translations").string();
    std::filesystem::create_directories(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  xlate_load_summary load(const std::string& lang = "en") {
    st_.xlate_dir = dir_;
    st_.xlate_lang = lang;
    std::lock_guard<std::mutex> hold(st_.xlate_lock);
    return xlate_load_tables(st_);
  }
  static u64 hash_hex(const char* hex) {
    const std::vector<u8> b = xlate_hex_decode(hex);
    return xlate_text_hash(b.data(), b.size());
  }
  tw_test::scratch_dir scratch_{"xlate"};
  std::string dir_;
  xlate_state st_;
};

TEST_F(XlateLoad, EntriesTermsAndLanguageChoice) {
  write("a.toml",
        "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi!\"\n"
        "[[entry]]\nsrc_hex = \"82a4\"\nen = \"english\"\nde = \"deutsch\"\nterm = \"FFFF\"\n"
        "[[entry]]\nsrc_hex = \"82a6\"\nen = \"x\"\nterm = \"none\"\n"
        "[[entry]]\nsrc_hex = \"82a8\"\nen = \"y\"\nterm = \"Nul?\"\n"
        "[[entry]]\nsrc_hex = \"82a\"\nen = \"three digits\"\n"
        "[[entry]]\nsrc_hex = \"82zz\"\nen = \"bad digit\"\n"
        "[[entry]]\nsrc_hex = \"82aa\"\nde = 5\nen = \"ignored: de present with another type\"\n"
        "[[entry]]\nsrc_hex = 7\nen = \"number as src\"\n");
  const xlate_load_summary s = load("de");
  EXPECT_EQ(s.files, 1u);
  EXPECT_EQ(s.entries, 5u);
  ASSERT_EQ(st_.entries.size(), 5u);
  EXPECT_EQ(st_.entries.at(hash_hex("82a082a2")).text, "Hi!");
  EXPECT_EQ(st_.entries.at(hash_hex("82a082a2")).term, XLATE_TERM_NUL);
  EXPECT_EQ(st_.entries.at(hash_hex("82a4")).text, "deutsch");
  EXPECT_EQ(st_.entries.at(hash_hex("82a4")).term, XLATE_TERM_FFFF);
  EXPECT_EQ(st_.entries.at(hash_hex("82a6")).term, XLATE_TERM_NONE);
  EXPECT_EQ(st_.entries.at(hash_hex("82a8")).term, XLATE_TERM_NUL);
  EXPECT_EQ(st_.entries.at(hash_hex("82")).text, "three digits");
  EXPECT_EQ(st_.entries.count(hash_hex("82aa")), 0u);
  EXPECT_TRUE(st_.xlate_apply);
}

TEST_F(XlateLoad, UpperCaseExtensionAndBrokenFilesAreNotRead) {
  write("caps.TOML", "[[entry]]\nsrc_hex = \"4142\"\nen = \"caps\"\n");
  write("broken.toml", "[[entry]\nsrc_hex = ");
  write("notes.txt", "[[entry]]\nsrc_hex = \"4142\"\nen = \"txt\"\n");
  std::filesystem::create_directories(dir_ + "/folder.toml");
  const xlate_load_summary s = load();
  EXPECT_TRUE(s.ran);
  EXPECT_EQ(s.files, 0u);
  EXPECT_TRUE(st_.entries.empty());
  EXPECT_FALSE(st_.xlate_apply);
  // Only the broken .toml file is named; the others are not translation files.
  ASSERT_EQ(s.skipped.size(), 1u);
  EXPECT_NE(s.skipped[0].find(dir_ + "/broken.toml line 1: file skipped: not valid TOML: "), std::string::npos)
      << s.skipped[0];
  EXPECT_EQ(s.skipped[0].find('\n'), std::string::npos) << s.skipped[0];
}

// Each file that is not taken gets one line with its name, its line and why;
// the good file beside it loads.
TEST_F(XlateLoad, FilesNotTakenAreNamedWithLineAndReason) {
  const std::string deep =
      "a = " + std::string(k_toml_max_nesting + 1, '[') + "1" + std::string(k_toml_max_nesting + 1, ']') + "\n";
  const std::string big(k_toml_max_bytes + 1, '#');
  struct row {
    std::string body;
    const char* line;    // " line N" as the message shows it, or "" for none
    const char* reason;  // a part of the reason
  } rows[] = {
      {"[[entry]]\nsrc_hex = \"4142\"\nen = = \"x\"\n", " line 3", "not valid TOML: "},
      {"# note\n[[entry]]\nsrc_hex = \"4142\"\nen = \"\xff\"\n", " line 4", "not valid TOML: ill-formed UTF-8"},
      {deep, " line 1", "nested deeper than"},
      {"\n\nentry = [{src_hex = \"4142\", en = \"x\"},\n 5]\n", " line 4", "an element of \"entry\" is not a table"},
      {big, "", "not valid TOML: larger than"},
  };
  write("good.toml", "[[entry]]\nsrc_hex = \"6162\"\nen = \"kept\"\n");
  for (const row& r : rows) {
    write("bad.toml", r.body);
    const xlate_load_summary s = load();
    ASSERT_EQ(s.skipped.size(), 1u) << r.reason;
    const std::string want = dir_ + "/bad.toml" + r.line + ": file skipped: ";
    EXPECT_EQ(s.skipped[0].rfind("tarnwick: translation file " + want, 0), 0u) << s.skipped[0];
    EXPECT_NE(s.skipped[0].find(r.reason), std::string::npos) << s.skipped[0];
    EXPECT_EQ(s.skipped[0].find('\n'), std::string::npos) << s.skipped[0];
    EXPECT_EQ(s.files, 1u);
    EXPECT_EQ(st_.entries.count(hash_hex("6162")), 1u);
  }
}

// Elements that break their own rules are refused one by one, each named
// with the file and the line of the value at fault (the element's own line
// when no single value is), and the rest of the file loads. A width or a
// length is judged as written: nothing wraps past the top of the address
// space, nothing may leave guest RAM, and no label or in-place source is
// longer than the longest text the hook writes.
TEST_F(XlateLoad, RefusedElementsAreNamedWithFileAndLine) {
  struct row {
    std::string body;  // one element; it starts on line 3 of the file
    const char* reason;
    int line;  // of the value at fault, else of the element
  } rows[] = {
      {"[[glyph_label]]\naddr = 0x80010000\nwidth = 4294967280\nsrc_hex = \"82a0\"\nen = \"Go\"\n",
       "width 4294967280 is not 1 to 512 bytes", 5},
      {"[[glyph_label]]\naddr = 0x80010000\nwidth = 4294967297\nsrc_hex = \"82a0\"\nen = \"Go\"\n",
       "width 4294967297 is not 1 to 512 bytes", 5},
      {"[[glyph_label]]\naddr = 0x80010000\nwidth = -2\nsrc_hex = \"82a0\"\nen = \"Go\"\n",
       "width -2 is not 1 to 512 bytes", 5},
      {"[[glyph_label]]\naddr = 0x80010000\nwidth = 513\nsrc_hex = \"82a0\"\nen = \"Go\"\n",
       "width 513 is not 1 to 512 bytes", 5},
      {"[[glyph_label]]\naddr = 0x807FFF00\nwidth = 512\nsrc_hex = \"82a0\"\nen = \"Go\"\n",
       "the 512 bytes at 0x807FFF00 do not lie inside guest RAM", 4},
      {"[[glyph_label]]\naddr = 0xE07FFFFF\nwidth = 2\nsrc_hex = \"82\"\nen = \"Go\"\n",
       "the 2 bytes at 0xE07FFFFF do not lie inside guest RAM", 4},
      {"[[glyph_label]]\naddr = 0x1F801000\nwidth = 2\nsrc_hex = \"82\"\nen = \"Go\"\n",
       "the 2 bytes at 0x1F801000 do not lie inside guest RAM", 4},
      {"[[glyph_label]]\naddr = 0x80010000\nwidth = 1\nsrc_hex = \"82a0\"\nen = \"Go\"\n",
       "width 1 is less than the 2 bytes of src_hex", 5},
      {"[[glyph_label]]\naddr = \"0x80010000\"\nwidth = 4\nsrc_hex = \"82a0\"\nen = \"Go\"\n", "addr is not an integer", 4},
      {"[[glyph_label]]\nwidth = 4\nsrc_hex = \"82a0\"\nen = \"Go\"\n", "it has no addr", 3},
      {"[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"82a0\"\nen = \"Go\"\n", "width is missing or not an integer", 3},
      {"[[entry]]\nsrc_hex = \"82a0\"\nen = 5\n", "\"en\" is not a string", 5},
      {"[[entry]]\nsrc_hex = 7\nen = \"x\"\n", "src_hex is not a string", 4},
      {"[[entry]]\nsrc_hex = \"82zz\"\nen = \"x\"\n", "src_hex is not an even run of hexadecimal digits", 4},
      {"[[entry]]\nen = \"x\"\n", "it has no src_hex", 3},
      {"[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"x\"\nram_addr = 0x807FFFFE\n",
       "the 4 bytes at 0x807FFFFE do not lie inside guest RAM", 6},
      {"[[entry]]\nsrc_hex = \"" + std::string(1026, 'a') + "\"\nen = \"x\"\nram_addr = 0x80010000\n",
       "has 513 source bytes, more than 512", 4},
      {"[[msg_sep]]\naddr = 0\n", "addr is 0", 4},
      {"[[msg_sep]]\naddr = 0x807FFFFF\n", "the 2 bytes at 0x807FFFFF do not lie inside guest RAM", 4},
      {"[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 1\nsrc_hex = \"0080\"\n", "does not lie inside VRAM", 3},
      {"[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"0080\"\nen_hex = \"00800080\"\n",
       "src_hex holds 1 pixels where w * h is 2", 8},
      {"[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0080\"\nen_hex = \"00800080\"\n",
       "en_hex holds 2 pixels where w * h is 1", 9},
  };
  const std::string good = "[[entry]]\nsrc_hex = \"6162\"\nen = \"kept\"\n";
  for (const row& r : rows) {
    write("e.toml", "# one refused element\n\n" + r.body + good);
    const xlate_load_summary s = load();
    EXPECT_TRUE(s.skipped.empty()) << r.reason;
    ASSERT_EQ(s.refused.size(), 1u) << r.reason;
    const std::string kind = r.body.substr(2, r.body.find(']') - 2);
    EXPECT_EQ(s.refused[0].rfind("tarnwick: translation file " + dir_ + "/e.toml line " + std::to_string(r.line) +
                                      ": " + kind + " skipped: ",
                                  0),
              0u)
        << s.refused[0];
    EXPECT_NE(s.refused[0].find(r.reason), std::string::npos) << s.refused[0];
    EXPECT_EQ(s.files, 1u);
    EXPECT_EQ(s.entries, 1u) << r.reason;
    EXPECT_TRUE(st_.glyph_labels.empty()) << r.reason;
    EXPECT_TRUE(st_.msg_inplace.empty()) << r.reason;
    EXPECT_TRUE(st_.msg_seps.empty()) << r.reason;
    EXPECT_TRUE(st_.vram_patches.empty()) << r.reason;
  }
  // Text given for another language only is no mistake: passed over quietly.
  write("e.toml", "[[entry]]\nsrc_hex = \"82a0\"\nfr = \"x\"\n"
                  "[[glyph_label]]\naddr = 0x80010000\nwidth = 512\nsrc_hex = \"82a0\"\nfr = \"Go\"\n"
                  "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0080\"\nfr_hex = \"0080\"\n");
  xlate_load_summary s = load("de");
  EXPECT_TRUE(s.refused.empty()) << s.refused[0];
  EXPECT_TRUE(st_.entries.empty());
  s = load("fr");
  EXPECT_TRUE(s.refused.empty());
  EXPECT_EQ(s.entries, 1u);
  EXPECT_EQ(s.glyph_labels, 1u);
  EXPECT_EQ(s.vram_patches, 1u);

  // A file of many refused elements names the first few and counts the rest.
  std::string many;
  for (std::size_t i = 0; i < k_xlate_refusals_shown + 5; ++i) many += "[[msg_sep]]\naddr = 0\n";
  write("e.toml", many);
  s = load();
  EXPECT_EQ(s.refused.size(), k_xlate_refusals_shown);
}

// A file that gives the tables nothing is named with why and is not counted
// as loaded; one of the four keys holding no array is named at its line.
TEST_F(XlateLoad, FileThatGivesNothingIsNamedAndNotCounted) {
  struct row {
    std::string body;
    const char* lang;
    std::vector<std::string> refused;  // after "<file> "
    std::string skipped;               // after "<file>: file skipped: "
  } rows[] = {
      {"entry = 3\n", "en", {"line 1: entry skipped: it is an integer, not an array of [[entry]] tables"},
       "it holds no [[entry]], [[glyph_label]], [[vram_patch]] or [[msg_sep]] element"},
      {"# comments only\n\nglyph_label = \"x\"\n", "de",
       {"line 3: glyph_label skipped: it is a string, not an array of [[glyph_label]] tables"},
       "it holds no [[entry]], [[glyph_label]], [[vram_patch]] or [[msg_sep]] element"},
      {"", "en", {}, "it holds no [[entry]], [[glyph_label]], [[vram_patch]] or [[msg_sep]] element"},
      {"[[entry]]\nsrc_hex = \"zz\"\nen = \"x\"\n", "en",
       {"line 2: entry skipped: src_hex is not an even run of hexadecimal digits"}, "none of its 1 element is usable"},
      {"[[entry]]\nsrc_hex = \"4142\"\nfr = \"x\"\n[[entry]]\nsrc_hex = \"4344\"\nfr = \"y\"\n", "de", {},
       "none of its 2 elements has a text for lang=de or en"},
      {"[[entry]]\nsrc_hex = \"4142\"\nfr = \"x\"\n", "en", {}, "none of its 1 element has a text for lang=en"},
      {"[[msg_sep]]\naddr = 0x80020000\n", "jp", {},
       "it holds no [[entry]] element (with lang=jp only entries are read)"},
  };
  write("good.toml", "[[entry]]\nsrc_hex = \"6162\"\nen = \"kept\"\njp = \"kept\"\nde = \"kept\"\n");
  for (const row& r : rows) {
    write("bad.toml", r.body);
    const xlate_load_summary s = load(r.lang);
    const std::string file = "tarnwick: translation file " + dir_ + "/bad.toml";
    std::vector<std::string> refused;
    for (const std::string& x : r.refused) refused.push_back(file + " " + x);
    EXPECT_EQ(s.refused, refused) << r.body;
    EXPECT_EQ(s.skipped, std::vector<std::string>{file + ": file skipped: " + r.skipped}) << r.body;
    EXPECT_EQ(s.files, 1u) << r.body;
    EXPECT_EQ(s.entries, 1u) << r.body;
  }
}

// The folder is bounded as a whole: its translation files, their bytes and
// their elements. The first file past a bound is named, and neither it nor
// any file after it is read (1,500 files of 1 MiB once took 1.58 GB).
TEST_F(XlateLoad, FolderBoundsStopAtTheFirstFilePastThem) {
  // Bytes, at the real bound: 64 files of 1 MiB fill it. They are not
  // valid TOML (a stray byte first), so each is read but quickly refused.
  const std::string mib = "\xff" + std::string(k_toml_max_bytes - 1, '#');
  for (int i = 0; i < 70; ++i) write("big" + std::to_string(i) + ".toml", mib);
  xlate_load_summary s = load();
  ASSERT_EQ(s.skipped.size(), 65u);
  std::size_t stops = 0;
  for (const std::string& line : s.skipped) {
    if (line.find(": not loaded, nor any file after it: ") == std::string::npos) continue;
    ++stops;
    EXPECT_NE(line.find("with it the folder's translation files would hold more than 64 MiB (68157440 bytes)"),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(stops, 1u);
  EXPECT_NE(s.skipped.back().find(": not loaded, nor any file after it: "), std::string::npos)
      << "the stop is the last line: " << s.skipped.back();
  for (int i = 0; i < 70; ++i) std::filesystem::remove(dir_ + "/big" + std::to_string(i) + ".toml");

  // Files, at the real bound.
  for (std::size_t i = 0; i <= k_xlate_folder_files; ++i)
    write("f" + std::to_string(i) + ".toml", "[[entry]]\nsrc_hex = \"" + hex4(i) + "\"\nen = \"t\"\n");
  s = load();
  EXPECT_EQ(s.files, k_xlate_folder_files);
  EXPECT_EQ(st_.entries.size(), k_xlate_folder_files);
  ASSERT_EQ(s.skipped.size(), 1u);
  EXPECT_NE(s.skipped[0].find(": not loaded, nor any file after it: the folder holds more than 4096 translation files"),
            std::string::npos)
      << s.skipped[0];
  for (std::size_t i = 0; i <= k_xlate_folder_files; ++i) std::filesystem::remove(dir_ + "/f" + std::to_string(i) + ".toml");

  // Elements, at a lowered bound: the file that would pass it is not loaded
  // at all, and nothing after it is read.
  st_.bounds.elements = 5;
  for (int i = 0; i < 4; ++i) {
    std::string body;
    for (int k = 0; k < 2; ++k) body += "[[entry]]\nsrc_hex = \"" + hex4(i * 2 + k) + "\"\nen = \"t\"\n";
    write("e" + std::to_string(i) + ".toml", body);
  }
  s = load();
  EXPECT_EQ(s.files, 2u);
  EXPECT_EQ(s.entries, 4u);
  ASSERT_EQ(s.skipped.size(), 1u);
  EXPECT_NE(s.skipped[0].find(": not loaded, nor any file after it: with it the folder's translation files would hold "
                              "more than 5 elements"),
            std::string::npos)
      << s.skipped[0];
}

TEST_F(XlateLoad, VramPatchRectangleBounds) {
  // x = 1000: w = 24 ends exactly at the right edge, w = 25 passes it.
  auto patch = [](int x, int y, int w, int h, const char* extra) {
    std::string px;
    for (int i = 0; i < w * h; ++i) px += "0080";
    return "[[vram_patch]]\nx = " + std::to_string(x) + "\ny = " + std::to_string(y) + "\nw = " + std::to_string(w) +
           "\nh = " + std::to_string(h) + "\nsrc_hex = \"" + px + "\"\nen_hex = \"" + px + "\"\n" + extra;
  };
  write("v.toml", patch(1000, 0, 24, 1, "") + patch(1000, 0, 25, 1, "") + patch(0, 511, 1, 1, "") +
                      patch(0, 511, 1, 2, "") + patch(-1, 0, 1, 1, "") +
                      "[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"00800080\"\nen_hex = \"0080\"\n" +
                      "[[vram_patch]]\nx = 4294967296\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0080\"\nen_hex = \"0080\"\n");
  const xlate_load_summary s = load();
  EXPECT_EQ(s.vram_patches, 2u);
  ASSERT_EQ(st_.vram_patches.size(), 2u);
  EXPECT_EQ(st_.vram_patches[0].x, 1000);
  EXPECT_EQ(st_.vram_patches[0].w, 24);
  EXPECT_EQ(st_.vram_patches[0].src, std::vector<u16>(24, 0x8000));
  EXPECT_EQ(st_.vram_patches[1].y, 511);
  EXPECT_EQ(st_.vram_patch_count.load(), 2);
}

TEST_F(XlateLoad, GlyphLabelsSeparatorsAndInPlaceMessages) {
  write("g.toml",
        "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"82a082a2\"\nen = \"Go\"\nwidth = 4\n"
        "[[glyph_label]]\naddr = 0x80010010\nsrc_hex = \"82a082a2\"\nen = \"Go\"\nwidth = 3\n"
        "[[glyph_label]]\nsrc_hex = \"82a0\"\nen = \"no addr\"\nwidth = 4\n"
        "[[msg_sep]]\naddr = 0x80020000\n[[msg_sep]]\naddr = 0\n"
        "[[entry]]\nsrc_hex = \"82a0\"\nen = \"A\"\nram_addr = 0x80030000\n");
  xlate_load_summary s = load();
  EXPECT_EQ(s.glyph_labels, 1u);
  ASSERT_EQ(st_.glyph_labels.size(), 1u);
  EXPECT_EQ(st_.glyph_labels[0].addr, 0x80010000u);
  ASSERT_EQ(st_.msg_seps.size(), 1u);
  ASSERT_EQ(st_.msg_inplace.size(), 1u);
  EXPECT_EQ(st_.msg_inplace[0].addr, 0x80030000u);
  EXPECT_EQ(s.entries, 1u);
  EXPECT_EQ(s.msg_inplace, 1u);
  EXPECT_EQ(st_.glyph_pending.load(), 1);
  EXPECT_EQ(st_.sep_pending.load(), 1);
  EXPECT_EQ(st_.inplace_pending.load(), 1);

  // "jp", "off" and no language: entries (and their in-place messages) are
  // still loaded, the rest is not, and nothing is applied.
  for (const char* lang : {"jp", "off", ""}) {
    s = load(lang);
    EXPECT_EQ(st_.entries.size(), 1u) << lang;
    EXPECT_EQ(st_.msg_inplace.size(), 1u) << lang;
    EXPECT_TRUE(st_.glyph_labels.empty()) << lang;
    EXPECT_TRUE(st_.msg_seps.empty()) << lang;
    EXPECT_FALSE(st_.xlate_apply) << lang;
  }
}

TEST_F(XlateLoad, LaterEntryWinsAndBothCount) {
  write("d.toml", "[[entry]]\nsrc_hex = \"4142\"\nen = \"first\"\n[[entry]]\nsrc_hex = \"4142\"\nen = \"second\"\n");
  const xlate_load_summary s = load();
  EXPECT_EQ(s.entries, 2u);
  ASSERT_EQ(st_.entries.size(), 1u);
  EXPECT_EQ(st_.entries.begin()->second.text, "second");
}

TEST_F(XlateLoad, WrongKindElementSkipsTheWholeFile) {
  // Every way an element can be of the wrong kind: the file contributes
  // nothing, the message names it and the key, and the other files load.
  struct row {
    const char* body;
    const char* key;
  } rows[] = {
      {"[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\n[[glyph_label]]\naddr = 1\n", nullptr},
      {"entry = [{src_hex = \"4142\", en = \"x\"}, 5]\n", "entry"},
      {"glyph_label = 3\nvram_patch = [\"text\"]\n"
       "[[entry]]\nsrc_hex = \"4344\"\nen = \"y\"\nram_addr = 0x80001000\n",
       "vram_patch"},
      {"msg_sep = [[1, 2]]\n[[entry]]\nsrc_hex = \"4546\"\nen = \"z\"\n", "msg_sep"},
      {"glyph_label = [true]\n", "glyph_label"},
  };
  write("good.toml", "[[entry]]\nsrc_hex = \"6162\"\nen = \"kept\"\n");
  for (const row& r : rows) {
    write("bad.toml", r.body);
    const xlate_load_summary s = load();
    if (r.key == nullptr) {
      EXPECT_TRUE(s.skipped.empty()) << r.body;
      EXPECT_EQ(s.files, 2u);
      continue;
    }
    ASSERT_EQ(s.skipped.size(), 1u) << r.body;
    EXPECT_NE(s.skipped[0].find(dir_ + "/bad.toml"), std::string::npos) << s.skipped[0];
    EXPECT_NE(s.skipped[0].find(std::string("\"") + r.key + "\""), std::string::npos) << s.skipped[0];
    EXPECT_EQ(s.files, 1u);
    EXPECT_EQ(s.entries, 1u);
    EXPECT_EQ(st_.entries.size(), 1u);
    EXPECT_TRUE(st_.msg_inplace.empty());
    EXPECT_EQ(st_.entries.count(hash_hex("6162")), 1u);
  }
  // Under "jp" the three arrays that are not read cannot refuse a file.
  write("bad.toml", "glyph_label = [true]\n[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\n");
  const xlate_load_summary s = load("jp");
  EXPECT_TRUE(s.skipped.empty());
  EXPECT_EQ(st_.entries.size(), 2u);
}

TEST_F(XlateLoad, CaptureFlagsFollowTheEntries) {
  xlate_capture_record rec;
  st_.captures[hash_hex("4142")] = rec;
  st_.captures[hash_hex("4344")] = rec;
  write("c.toml", "[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\n");
  load();
  EXPECT_TRUE(st_.captures.at(hash_hex("4142")).translated);
  EXPECT_FALSE(st_.captures.at(hash_hex("4344")).translated);
  std::filesystem::remove(dir_ + "/c.toml");
  load();
  EXPECT_FALSE(st_.captures.at(hash_hex("4142")).translated);
  EXPECT_EQ(st_.captures.size(), 2u);
}

TEST_F(XlateLoad, InitAndLanguageSwitches) {
  write("l.toml", "[[entry]]\nsrc_hex = \"4142\"\nen = \"english\"\nfr = \"francais\"\nde = \"deutsch\"\n");
  xlate_state a;
  switch_setenv("PSX_XLATE_CAPTURE", "1", 1);
  xlate_tables_init(a, scratch_.path().string(), "fr");
  EXPECT_EQ(a.xlate_lang, "fr");
  EXPECT_EQ(a.xlate_dir, dir_);
  EXPECT_TRUE(a.xlate_capture);
  EXPECT_EQ(a.entries.at(hash_hex("4142")).text, "francais");
  xlate_tables_set_language(a, "de");
  EXPECT_EQ(a.entries.at(hash_hex("4142")).text, "deutsch");

  // A non-empty PSX_LANG wins over both languages given.
  xlate_state b;
  switch_setenv("PSX_LANG", "de", 1);
  switch_setenv("PSX_XLATE_CAPTURE", "0", 1);
  b.xlate_capture = true;
  xlate_tables_init(b, scratch_.path().string(), "fr");
  EXPECT_EQ(b.xlate_lang, "de");
  EXPECT_FALSE(b.xlate_capture);
  xlate_tables_set_language(b, "fr");
  EXPECT_EQ(b.xlate_lang, "de");
  EXPECT_EQ(b.entries.at(hash_hex("4142")).text, "deutsch");
  switch_unsetenv("PSX_LANG");
  switch_unsetenv("PSX_XLATE_CAPTURE");

  // No base directory: everything cleared and translation off.
  xlate_state c;
  c.xlate_apply = true;
  xlate_tables_init(c, "", "");
  EXPECT_EQ(c.xlate_lang, "en");
  EXPECT_TRUE(c.xlate_dir.empty());
  EXPECT_FALSE(c.xlate_apply);
}

}  // namespace
