// Escaping text into the body of a JSON string.
//
// Every writer of JSON in the program escapes through here. The writers
// differ only in a few choices (how tab and line feed look, whether carriage
// returns and bytes from 0x80 are kept, the case of the hex digits), which
// the style names; a quote and a backslash are always preceded by a
// backslash and the other bytes below 0x20 always become "\u00XX".
#pragma once

#include <cstddef>
#include <string>

struct json_escape_style {
  bool short_tab_lf = false;  // tab and line feed as "\t" and "\n"
  bool drop_cr = false;       // carriage returns left out
  bool escape_high = false;   // bytes from 0x80 as "\u00XX"
  bool upper_hex = false;     // "\u001F" rather than "\u001f"
};

// The escaped form of `size` bytes. With a limit, the output stops before
// the first escaped piece that would make it longer than `limit` bytes.
std::string json_escape(const char* data, std::size_t size, const json_escape_style& style,
                        std::size_t limit = std::string::npos);
// The same for a NUL-ended text (null: empty).
std::string json_escape(const char* text, const json_escape_style& style);
