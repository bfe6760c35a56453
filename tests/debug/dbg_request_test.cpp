// Reading request lines: command, id and arguments, as tables of line ->
// value.
#include "debug/dbg_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds literal request lines to the parsing functions and compares what each one gives back. Each
// function gets the raw line afresh, and command and argument texts are written into a buffer the
// caller owns. Only members of the outermost object count as the request's, and a missing or
// unreadable number falls back to a default.
TEST(dbg_request, command_and_id) {
  struct row {
    const char* line;
    const char* cmd;
    // Numbers take C prefixes, so 010 gives 8, and values beyond 32 bits stop at the nearest
    // limit: 99999999999 gives 2147483647.
    i32 id;
  } rows[] = {
      {"{\"cmd\":\"frame\",\"id\":7}", "frame", 7},
      {"frame", "frame", 0},
      {"frame   \r", "frame", 0},
      {"{\"id\":\"12\",\"cmd\":\"frame\"}", "frame", 12},
      {"{\"cmd\":\"frame\",\"id\":\"x\"}", "frame", 0},
      {"{\"cmd\":\"frame\",\"id\":0x1F}", "frame", 31},
      {"{\"cmd\":\"frame\",\"id\":010}", "frame", 8},
      {"{\"cmd\":\"frame\",\"id\":-3}", "frame", -3},
      {"{ \"cmd\" : \"frame\" , \"id\" : 5 }", "frame", 5},
      {"{\"cmd\":\"frame\",\"id\":99999999999}", "frame", 2147483647},
      {"{\"cmd\":\"frame\",\"id\":-99999999999}", "frame", -2147483647 - 1},
      {"{\"cmd\":\"Frame\"}", "Frame", 0},
      // A key inside another value is not a member.
      {"{\"note\":\"\\\"cmd\\\":\\\"quit\\\" \\\"id\\\":9\",\"cmd\":\"frame\",\"id\":2}", "frame", 2},
      // Members of a nested object are not the request's.
      {"{\"args\":{\"cmd\":\"quit\",\"id\":4},\"cmd\":\"frame\"}", "frame", 0},
      // A line that is no object names its command by its text.
      {"{\"id\":1", "{\"id\":1", 1},
      {"", "", 0},
  };
  for (const row& r : rows) {
    char cmd[64];
    dbg_request_command(r.line, cmd);
    EXPECT_STREQ(cmd, r.cmd) << r.line;
    EXPECT_EQ(dbg_request_id(r.line), r.id) << r.line;
  }
  // A bare line keeps its first 63 characters.
  const std::string long_line(100, 'a');
  // 63 characters and the terminating null fill this exactly, so the 100-character line loses its
  // last 37.
  char cmd[64];
  dbg_request_command(long_line.c_str(), cmd);
  EXPECT_EQ(std::string(cmd), std::string(63, 'a'));
}

// An unquoted positive decimal comes back rewritten in hexadecimal, so 2147549184 becomes
// 0x80010000, while quoted text, negative numbers, 0x numbers and words come back as written.
// Escapes stay undecoded, and the first of two equal keys wins.
TEST(dbg_request, argument_values) {
  struct row {
    const char* line;
    const char* key;
    const char* value;  // null: absent
  } rows[] = {
      {"{\"addr\":2147549184}", "addr", "0x80010000"},
      {"{\"addr\":\"2147549184\"}", "addr", "2147549184"},
      {"{\"addr\":0x1000}", "addr", "0x1000"},
      {"{\"addr\":-5}", "addr", "-5"},
      {"{\"addr\":true}", "addr", "true"},
      {"{\"path\":\"a\\\"b\"}", "path", "a\\\"b"},
      {"{\"a\":1,\"b\":2}", "b", "0x2"},
      {"{\"a\":1,\"a\":2}", "a", "0x1"},
      {"{\"a\":[1,{\"b\":2}],\"b\":3}", "b", "0x3"},
      {"{\"x\":\"\\\"b\\\":1\"}", "b", nullptr},
      {"{\"a\":1}", "b", nullptr},
      {"b:1", "b", nullptr},
  };
  for (const row& r : rows) {
    char out[32];
    const char* got = dbg_request_arg(r.line, r.key, out, sizeof out);
    if (r.value == nullptr) {
      EXPECT_EQ(got, nullptr) << r.line;
    } else {
      ASSERT_NE(got, nullptr) << r.line;
      EXPECT_STREQ(got, r.value) << r.line;
    }
  }
  // An over-long value is cut to the buffer.
  char small[4];
  // Four bytes hold three characters and the terminating null.
  EXPECT_STREQ(dbg_request_arg("{\"p\":\"abcdef\"}", "p", small, sizeof small), "abc");
}

TEST(dbg_request, integer_count_and_hex_arguments) {
  struct row {
    const char* line;
    i32 integer;  // default 77
    // A readable count is brought into 1 to 100 and does not fall back to the default: 0 and -5
    // give 1, and 1000 gives 100.
    i32 count;    // default 10, max 100
  } rows[] = {
      {"{}", 77, 10},
      {"{\"count\":0}", 0, 1},
      {"{\"count\":-5}", -5, 1},
      {"{\"count\":1}", 1, 1},
      {"{\"count\":2}", 2, 2},
      {"{\"count\":\"12\"}", 12, 12},
      {"{\"count\":12}", 12, 12},
      {"{\"count\":1000}", 1000, 100},
      {"{\"count\":abc}", 77, 10},
      {"{\"count\":\"x\"}", 77, 10},
      {"{\"count\":0x20}", 32, 32},
  };
  for (const row& r : rows) {
    EXPECT_EQ(dbg_arg_int(r.line, "count", 77), r.integer) << r.line;
    EXPECT_EQ(dbg_arg_count(r.line, "count", 10, 100), r.count) << r.line;
  }
  struct hex_row {
    const char* line;
    bool present;
    // Quoted digits are read as hexadecimal and bare digits as decimal: "1000" gives 4096, while
    // 1000 stays 1000.
    u64 value;
  } hex_rows[] = {
      {"{\"addr\":\"1000\"}", true, 0x1000},
      {"{\"addr\":1000}", true, 1000},
      {"{\"addr\":\"0x80010000\"}", true, 0x80010000u},
      {"{\"addr\":\"0XFF\"}", true, 0xFF},
      {"{}", false, 0},
  };
  for (const hex_row& r : hex_rows) {
    u64 v = 0;
    EXPECT_EQ(dbg_arg_hex(r.line, "addr", &v), r.present) << r.line;
    if (r.present) {
      EXPECT_EQ(v, r.value) << r.line;
    }
  }
}

}  // namespace
