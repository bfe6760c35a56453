// The one JSON escaper and the styles its writers use: the debug replies'
// (control bytes as lower-case "\u00xx"), the autocompile status's (tab and
// line feed short, carriage returns dropped, bytes from 0x80 escaped, a
// length limit) and the capture addendum's (upper-case hex).
#include <gtest/gtest.h>

#include "platform/json_escape.h"

namespace {

TEST(json_escape, StylesTable) {
  json_escape_style plain;
  json_escape_style status;
  status.short_tab_lf = status.drop_cr = status.escape_high = true;
  json_escape_style upper;
  upper.upper_hex = true;
  const std::string in = std::string("a\"b\\c\td\ne\rf\x1F") + "\xC3\xA9" + "g";
  struct row {
    const json_escape_style* style;
    std::string want;
  } rows[] = {
      {&plain, "a\\\"b\\\\c\\u0009d\\u000ae\\u000df\\u001f\xC3\xA9g"},
      {&status, "a\\\"b\\\\c\\td\\nef\\u001f\\u00c3\\u00a9g"},
      {&upper, "a\\\"b\\\\c\\u0009d\\u000Ae\\u000Df\\u001F\xC3\xA9g"},
  };
  for (const row& r : rows) EXPECT_EQ(json_escape(in.data(), in.size(), *r.style), r.want);
  EXPECT_EQ(json_escape(nullptr, plain), "");
  EXPECT_EQ(json_escape("x\"y", plain), "x\\\"y");
}

TEST(json_escape, TheLimitNeverSplitsAPiece) {
  json_escape_style st;
  EXPECT_EQ(json_escape("abcd", 4, st, 3), "abc");
  EXPECT_EQ(json_escape("ab\"", 3, st, 3), "ab");        // the two-byte piece does not fit
  EXPECT_EQ(json_escape("a\x01", 2, st, 6), "a");        // nor the six-byte one
  EXPECT_EQ(json_escape("a\x01", 2, st, 7), "a\\u0001");
}

}  // namespace
