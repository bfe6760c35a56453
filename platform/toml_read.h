// The one way every TOML file of the program is read.
//
// The TOML library trusts its input more than a file from a user's disk
// deserves: ill-formed UTF-8 in a literal string makes it read outside its
// buffer, unbounded nesting recurses until the stack is gone, and a binary
// literal longer than 63 digits wraps silently. So the bytes are checked
// first, and only a file that passes reaches the library:
//   - at most `k_toml_max_bytes` bytes;
//   - strict UTF-8 throughout (no overlong forms, no surrogates, nothing
//     above U+10FFFF);
//   - brackets and braces outside strings and comments nest at most
//     `k_toml_max_nesting` deep, where each dot of a dotted key or table
//     header (and the array of a "[[...]]" header) counts as one level too;
//   - every integer literal (decimal, 0x, 0o, 0b) fits a signed 64-bit value,
//     and a binary one has at most 62 digits (leading zeros included): the
//     library's place value overflows past that;
//   - at most `k_toml_max_line_values` values start on one line. The library
//     copies the whole line for every value it reads there (more than once
//     for a key of an inline table), so a line's cost grows with its values
//     times its length: thousands of inline tables on one line took minutes.
//     Each string, number, boolean, date-time, array and inline table counts
//     once (an array's elements and an inline table's values each count);
//     keys, comments and a value's own length do not, so a long string (a
//     patch's bytes in hexadecimal) stays on one line.
// A file that passes parses exactly as the library alone would parse it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <utility>

#include <toml.hpp>

inline constexpr std::size_t k_toml_max_bytes = 1u << 20;
inline constexpr int k_toml_max_nesting = 64;
inline constexpr int k_toml_max_line_values = 256;

// What a refused or ill-formed file throws: what() is the whole message
// ("TOML syntax error in <name>: <reason>", the library's reason spanning
// several lines); `line` is the line it points at (0 when the refusal has
// none, the size cap) and `brief` the reason as one line without the line
// number, for a reader that reports files in lines of its own.
struct toml_syntax_fault : std::runtime_error {
  toml_syntax_fault(const std::string& what, int line, std::string brief)
      : std::runtime_error(what), line(line), brief(std::move(brief)) {}
  int line;
  std::string brief;
};

// Length of the well-formed UTF-8 sequence that starts at `text[at]` (1 for
// ASCII), or 0 when the bytes there are ill-formed.
std::size_t toml_utf8_sequence(std::string_view text, std::size_t at);

// Checks `bytes` as above. True when it passes; otherwise false with
// `*reason` set to "line N: <what>" (or the size reason, without a line).
bool toml_check(std::string_view bytes, std::string* reason);

// Checks and parses `bytes`; `name` is the file name shown in messages.
// A refusal of the check or a syntax error of the library throws
// `toml_syntax_fault` (a std::runtime_error) "TOML syntax error in <name>:
// <reason>".
toml::value toml_parse_text(std::string_view bytes, const std::string& name);

// Reads the file at `path` (at most one byte past the cap) and parses it as
// toml_parse_text does, with the path's text as the name. A file that
// cannot be opened or read (a folder, say) throws std::runtime_error
// "cannot read <path>".
toml::value toml_parse_file(const std::filesystem::path& path);
