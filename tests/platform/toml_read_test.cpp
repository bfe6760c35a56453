// The checked TOML reader: what it refuses before the library sees it, and
// that valid files parse exactly as the library alone parses them.
#include "platform/toml_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "mods/mod_manager.h"
#include "modrt/xlate_tables.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

namespace fs = std::filesystem;

namespace {

// Turns the outcome into text, so that a wrongly accepted input shows up as a readable mismatch.
// Only std::runtime_error is caught; an exception of another kind leaves the function and fails
// the test.
std::string refusal(const std::string& text) {
  try {
    toml_parse_text(text, "t.toml");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(accepted)";
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// "k0 = 1, k1 = 1, ..." with `n` keys.
std::string keys(size_t n) {
  // The separator goes before each key but the first, so there is no trailing comma, which a TOML
  // 1.0 inline table does not allow. For example, keys(2) gives "k0 = 1, k1 = 1".
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? ", k" : "k") + std::to_string(i) + " = 1";
  return out;
}

const std::string k_line_values =
    "line 1: more than 256 values on one line; an array can spread its values over several lines";

struct refusal_row {
  const char* what;
  std::string text;
  std::string reason;  // after "TOML syntax error in t.toml: "
};

// Each text is refused with an exact message, including the line, so a refusal for some other
// reason fails too. The limits are approached from just outside here;
// ValidFilesParseAsTheLibraryParsesThem holds the largest accepted cases, and the two tables
// should change together.
TEST(TomlRead, RefusesWhatTheLibraryMishandles) {
  const refusal_row rows[] = {
      {"bad byte in a literal string", "a='\xff'\n", "line 1: ill-formed UTF-8"},
      {"Latin-1 in a multi-line literal", "a='''\xe9'''\n", "line 1: ill-formed UTF-8"},
      {"bad byte in a quoted key", "'\xff'=1\n", "line 1: ill-formed UTF-8"},
      {"overlong slash", "a='\xc0\xaf'\n", "line 1: ill-formed UTF-8"},
      {"overlong three-byte form", "a='\xe0\x80\xaf'\n", "line 1: ill-formed UTF-8"},
      {"surrogate", "x=1\na='\xed\xa0\x80'\n", "line 2: ill-formed UTF-8"},
      {"above U+10FFFF", "a='\xf4\x90\x80\x80'\n", "line 1: ill-formed UTF-8"},
      {"cut-off sequence at the end", "a=1 # \xe2\x82", "line 1: ill-formed UTF-8"},
      {"Latin-1 window title", "[runtime]\nwindow_title = 'Brimv\xe5le'\n", "line 2: ill-formed UTF-8"},
      {"bad byte in a basic string", "a=\"\xff\"\n", "line 1: ill-formed UTF-8"},
      {"4,000 open brackets", "a=" + repeat("[", 4000), "line 1: nested deeper than 64 levels"},
      {"4,000 open braces", "a=" + repeat("{b=", 4000), "line 1: nested deeper than 64 levels"},
      {"65 nested arrays", "a=" + repeat("[", 65) + repeat("]", 65) + "\n", "line 1: nested deeper than 64 levels"},
      {"a dotted key of 66 parts", "a" + repeat(".a", 65) + "=1\n", "line 1: nested deeper than 64 levels"},
      {"a header of 66 parts", "[a" + repeat(".a", 65) + "]\n", "line 1: nested deeper than 64 levels"},
      {"65-digit binary", "debug_port = 0b1" + repeat("0", 64) + "1\n",
       "line 1: integer literal does not fit in 64 bits: 0b1" "0000000000000000000000000000000000000000000000000000000000000000" "1"},
      {"binary just past the top", "a = 0b1" + repeat("0", 63) + "\n",
       "line 1: integer literal does not fit in 64 bits: 0b1000000000000000000000000000000000000000000000000000000000000000"},
      {"63 binary digits, most of them leading zeros", "a = 0b" + repeat("0", 62) + "1\n",
       "line 1: binary literal longer than 62 digits: 0b" + repeat("0", 62) + "1"},
      {"a binary literal run into a key", "a = 0b1" + repeat("0", 62) + "debug_port = 1\n",
       "line 1: binary literal longer than 62 digits: 0b1" + repeat("0", 62) + "debug_port"},
      {"hexadecimal past the top", "a = 0x8000_0000_0000_0000\n",
       "line 1: integer literal does not fit in 64 bits: 0x8000_0000_0000_0000"},
      {"octal past the top", "a = 0o1777777777777777777777\n",
       "line 1: integer literal does not fit in 64 bits: 0o1777777777777777777777"},
      {"decimal past the top", "a = 9223372036854775808\n",
       "line 1: integer literal does not fit in 64 bits: 9223372036854775808"},
      {"decimal past the bottom", "a = [1,\n-9223372036854775809]\n",
       "line 2: integer literal does not fit in 64 bits: -9223372036854775809"},
      {"in an inline table", "a = {b = 99999999999999999999}\n",
       "line 1: integer literal does not fit in 64 bits: 99999999999999999999"},
      {"an array of 256 numbers on one line (257 values with the array)", "a = [" + repeat("1,", 256) + "]\n",
       k_line_values},
      {"inline tables on the third line", "x = 1\n\nnotes = [" + repeat("{a=\"00000000\",b=\"B\"},", 86) + "]\n",
       "line 3" + k_line_values.substr(6)},
      {"an inline table of 256 keys", "t = {" + keys(256) + "}\n", k_line_values},
      {"strings, each a value", "a = [" + repeat("'x', \"y\", ", 128) + "]\n", k_line_values},
      {"257 values after a multi-line string, on its closing line",
       "b = [\"\"\"\nx\n\"\"\", " + repeat("true,", 257) + "]\n", "line 3" + k_line_values.substr(6)},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's description tells which one
  // failed.
  for (const auto& row : rows)
    EXPECT_EQ(refusal(row.text), std::string("TOML syntax error in t.toml: ") + row.reason) << row.what;
}

// Errors found by the library itself get the same prefix as the checker's own, with the library's
// text kept after it. Searching with rfind from position 0 is a test for a prefix.
TEST(TomlRead, LibrarySyntaxErrorsKeepTheirText) {
  const std::string e = refusal("a = \n");
  EXPECT_EQ(e.rfind("TOML syntax error in t.toml: ", 0), 0u) << e;
  EXPECT_NE(e.find("[error]"), std::string::npos) << e;
}

// Valid files: the checked read and the library agree value for value.
TEST(TomlRead, ValidFilesParseAsTheLibraryParsesThem) {
  // These sit at the edge of what is allowed or look like something refused: the extreme 64-bit
  // integers, 62 binary digits, 64 nested arrays, 65-part keys, and 255 values plus their
  // container. Long runs of digits are legal as bare keys, and brackets inside strings and
  // comments are not nesting. An array spread over lines may hold more than 256 values in total,
  // because the count starts again on each line.
  const std::string texts[] = {
      "a = 9223372036854775807\nb = -9223372036854775808\nc = 0x7FFF_FFFF_FFFF_FFFF\n"
      "d = 0o777777777777777777777\ne = 0b" + repeat("1", 62) + "\nf = +17\ng = 1_000\nh = 0b1_0\n",
      "0b" + repeat("1", 80) + " = 'a bare key made of digits'\n" + repeat("9", 30) + ".x = 2\n",
      "a = " + repeat("[", 64) + repeat("]", 64) + "\n",
      "a" + repeat(".a", 64) + " = 1\n[b" + repeat(".b", 64) + "]\nc = 2\n[[d" + repeat(".d", 63) + "]]\n",
      "s = \"[[[ { # not nesting \\\" ]\"\nt = '''\n[[[[\n''' # [[[[\nu = \"\"\"\nx\\\"\"\"\"\"\" \nv = 1\n",
      "dt = 1979-05-27T07:32:00.999999-07:00\nd = 1979-05-27\nt = 07:32:00\nf = 6.626e-34\n"
      "big = 1e400\ninf1 = -inf\n",
      "[[fruit]]\nname = 'apple'\n[fruit.physical]\ncolor = 'red'\n[[fruit]]\nname = 'banana'\n"
      "inline = { a = [1, 2, {b = 3}], 'q.k' = 'v' }\n",
      "title = 'Brimv\xc3\xa5le \xe2\x82\xac \xf0\x9f\x8e\xae'\n",
      // At the bound of values on a line: 256 with the array or table itself.
      "a = [" + repeat("1,", 255) + "]\nt = {" + keys(255) + "}\n",
      "a = [\n" + repeat(repeat("1, ", 256) + "\n", 3) + "]\nb = [\"\"\"\nx\n\"\"\", " + repeat("true,", 256) + "]\n",
      // A date-time with a space is one value.
      "d = [" + repeat("1979-05-27 07:32:00, ", 200) + "]\n",
      // A value's own length does not count: a patch's bytes stay on one line.
      "p = {expected = \"" + std::string(400000, 'a') + "\", replace = \"" + std::string(400000, 'b') + "\"}\n",
  };
  for (const std::string& text : texts) {
    std::istringstream in(text);
    toml::value expected;
    try {
      // The library's own result is the reference, so no expected values need to be written out.
      expected = toml::parse(in, "t.toml");
    } catch (const std::exception& e) {
      // Keeps a mistake in the fixture apart from a fault of the reader, and goes on with the next
      // text.
      ADD_FAILURE() << "the fixture itself is not valid: " << e.what() << "\n" << text;
      continue;
    }
    toml::value got;
    ASSERT_NO_THROW(got = toml_parse_text(text, "t.toml")) << text;
    // Compares the whole tree, types included. A NaN is unequal even to itself, so a text holding
    // one could not be checked this way.
    EXPECT_TRUE(got == expected) << text;
  }
}

TEST(TomlRead, SizeCap) {
  // Two characters of "# " and the final line feed account for the 3 taken off, which makes the
  // text exactly k_toml_max_bytes long. The cap is inclusive: this size is accepted, and one more
  // byte is refused.
  std::string at_cap = "# " + std::string(k_toml_max_bytes - 3, 'x') + "\n";
  ASSERT_EQ(at_cap.size(), k_toml_max_bytes);
  EXPECT_NO_THROW(toml_parse_text(at_cap, "t.toml"));
  EXPECT_EQ(refusal(at_cap + "\n"), "TOML syntax error in t.toml: larger than 1048576 bytes");
}

TEST(TomlRead, Files) {
  tw_test::scratch_dir dir("toml_read");
  const fs::path big = dir.path() / "big.toml";
  // Past its first line the file is one long comment and thus valid TOML, so only its size can be
  // the reason for the refusal. The temporary stream is destroyed at the end of the statement,
  // which flushes and closes the file before it is read.
  std::ofstream(big, std::ios::binary) << "a = 1\n" << std::string(3u << 20, '#');
  try {
    toml_parse_file(big);
    // Does not throw, so the handler below cannot mistake this failure for the expected refusal.
    ADD_FAILURE() << "a 3 MiB file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "TOML syntax error in " + big.string() + ": larger than 1048576 bytes");
  }
  const fs::path good = dir.path() / "good.toml";
  std::ofstream(good, std::ios::binary) << "[x]\ny = 'z'\n";
  EXPECT_EQ(toml::find<std::string>(toml_parse_file(good), "x", "y"), "z");
  // A directory and a missing file get the same short message, without the prefix used for syntax
  // errors.
  for (const fs::path& p : {dir.path(), dir.path() / "missing.toml"}) {
    try {
      toml_parse_file(p);
      ADD_FAILURE() << p;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot read " + p.string());
    }
  }
}

// A TOML file that is a FIFO (a package's manifest.toml, say) is refused
// at once as not a regular file; the read never waits for a writer.
TEST(TomlRead, FifoIsRefusedWithoutBlocking) {
  tw_test::scratch_dir dir("toml_read_fifo");
  const fs::path fifo = dir.path() / "manifest.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Reads on another thread, because opening a FIFO for reading normally blocks until a writer
  // appears. Both outcomes come back as strings, so the result can be compared after the wait.
  std::future<std::string> done = std::async(std::launch::async, [&] {
    try {
      toml_parse_file(fifo);
      return std::string("read");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  });
  // Has to come before done.get(), which would itself wait without limit for a read that is stuck.
  ASSERT_TRUE(tw_test::finishes_by_itself(done, fifo)) << "the read waited on the FIFO";
  EXPECT_EQ(done.get(), "cannot read " + fifo.string() + ": it is not a regular file");
}

// game.toml goes through the same check.
TEST(TomlRead, GameTomlLoaderRefusesIllFormedUtf8) {
  tw_test::scratch_dir dir("toml_read_game");
  const fs::path p = dir.path() / "game.toml";
  // The byte 0xE5 opens a three-byte UTF-8 sequence, but the letter "l" follows it. The title is
  // on the fifth line of the file, counting the two table headers, and the message has to name
  // that line.
  std::ofstream(p, std::ios::binary) << "[game]\nname = 'x'\nexe = 'a.exe'\n[runtime]\nwindow_title = 'Brimv\xe5le'\n";
  try {
    cfg_load_game_toml(p);
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "TOML syntax error in " + p.string() + ": line 5: ill-formed UTF-8");
  }
}

// A line of inline tables as long as a file may be, in each kind of file the
// program reads at start-up: each reader refuses it at the check, before
// the library reads a value (which took minutes), and names the file and
// the line.
TEST(TomlRead, EveryReaderRefusesALineOfTooManyValues) {
  tw_test::scratch_dir dir("toml_read_line_values");
  // One table is 21 bytes, so the loop ends at most 80 bytes below the cap, and the closing
  // bracket and line feed bring that to 78. The longest head below is 36 bytes, so each whole file
  // still fits under the cap.
  std::string notes = "notes = [";
  while (notes.size() < k_toml_max_bytes - 100) notes += "{a=\"00000000\",b=\"B\"},";
  notes += "]\n";
  const std::string reason = "line 3" + k_line_values.substr(6);
  struct reader {
    const char* what;
    fs::path file;
    std::string head;  // the two lines before the long one
    // The readers report failure in different ways: an error string, a list of skipped files, a
    // flag in the result, or an exception. Each function reduces that to one text, and a
    // successful read gives a text in parentheses that matches no expected message.
    std::function<std::string(const fs::path&)> read;  // what the reader says
    std::string want;
  };
  // The two directories above the manifest repeat the id and version written in its head.
  const fs::path manifest = dir.path() / "mods" / "other.game" / "1.0.0" / "manifest.toml";
  const fs::path translation = dir.path() / "translations" / "notes.toml";
  const fs::path settings = dir.path() / "settings.toml";
  const fs::path game = dir.path() / "game.toml";
  const reader readers[] = {
      {"manifest", manifest, "id = \"other.game\"\nversion = \"1.0.0\"\n",
       [](const fs::path& p) {
         TarnwickV4::ModPackage package;
         // Stays as it is if the reader succeeds without touching the error, which then shows as a
         // mismatch.
         std::string error = "(read)";
         TarnwickV4::ModPackageManager::read_manifest(p, package, &error);
         return error;
       },
       manifest.string() + ": line 3: not valid TOML" + reason.substr(6)},
      {"translation file", translation, "# notes\n\n",
       [](const fs::path& p) {
         xlate_state st;
         st.xlate_dir = p.parent_path().string();
         // The state's lock is taken here, before the tables are loaded into it, and is held until
         // the summary has been turned into text.
         std::lock_guard<std::mutex> hold(st.xlate_lock);
         const xlate_load_summary s = xlate_load_tables(st);
         // Exactly one skipped file is expected. Any other count is reported as a number, which
         // also avoids indexing an empty list.
         return s.skipped.size() == 1 ? s.skipped[0] : "(" + std::to_string(s.skipped.size()) + " lines)";
       },
       "tarnwick: translation file " + translation.string() + " line 3: file skipped: not valid TOML" +
           reason.substr(6)},
      {"settings.toml", settings, "[video]\nscanlines = true\n",
       [](const fs::path& p) {
         const user_settings s = cfg_load_user_settings(p);
         // Settings that cannot be parsed do not raise an exception here; the loader still returns
         // a value, with the failure recorded in it.
         return s.parse_failed ? s.parse_error : std::string("(read)");
       },
       reason},
      {"game.toml", game, "[game]\nname = 'x'\n",
       [](const fs::path& p) {
         // This loader does throw, so the message is taken from the exception.
         try {
           cfg_load_game_toml(p);
         } catch (const std::runtime_error& e) {
           return std::string(e.what());
         }
         return std::string("(read)");
       },
       "TOML syntax error in " + game.string() + ": " + reason},
  };
  for (const reader& r : readers) {
    SCOPED_TRACE(r.what);
    fs::create_directories(r.file.parent_path());
    std::ofstream(r.file, std::ios::binary) << r.head << notes;
    // Makes sure that the size cap cannot be what refuses the file, since that would hide whether
    // the count of values works.
    ASSERT_LE(fs::file_size(r.file), k_toml_max_bytes);
    EXPECT_EQ(r.read(r.file), r.want);
  }
}

}  // namespace
