// Checked TOML reading: the byte checks that stand before the TOML library,
// and the file and text entry points every TOML reader goes through.
#include "platform/toml_read.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "core/types.h"
#include "platform/file_read.h"

namespace {

// Offset of the first byte that does not start a well-formed UTF-8 sequence,
// or npos.
size_t utf8_fault(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = toml_utf8_sequence(s, i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '+' || c == '-' || c == '.' || c == ':';
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Null when `t` is no integer literal (floats, dates, words) or an integer
// literal the library reads safely; else the reason to refuse it.
const char* integer_fault(std::string_view t) {
  size_t k = 0;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) negative = t[k++] == '-';
  u64 base = 10;
  if (t.size() >= k + 2 && t[k] == '0' && (t[k + 1] == 'x' || t[k + 1] == 'o' || t[k + 1] == 'b')) {
    base = t[k + 1] == 'x' ? 16 : t[k + 1] == 'o' ? 8 : 2;
    k += 2;
  } else {
    // A decimal integer is digits and underscores only.
    bool digit = false;
    for (size_t j = k; j < t.size(); ++j) {
      if (t[j] >= '0' && t[j] <= '9') digit = true;
      else if (t[j] != '_') return nullptr;
    }
    if (!digit) return nullptr;
  }
  const u64 limit = u64(INT64_MAX) + (base == 10 && negative ? 1 : 0);
  u64 v = 0;
  int digits = 0;
  for (; k < t.size(); ++k) {
    if (t[k] == '_') continue;
    const u64 d = u64(digit_value(t[k]));
    if (d >= base) break;  // the library refuses what follows
    if (v > (limit - d) / base) return "integer literal does not fit in 64 bits";
    v = v * base + d;
    ++digits;
  }
  // The library doubles a signed place value once per binary digit, leading
  // zeros included, which overflows from the 63rd digit on.
  if (base == 2 && digits > 62) return "binary literal longer than 62 digits";
  return nullptr;
}

struct frame {
  char kind;  // '[' array, '{' inline table
  int depth;  // nesting of the container itself
};

class structure_scan {
 public:
  explicit structure_scan(std::string_view s) : s_(s) {}

  // True when the nesting, the values per line and the integer literals
  // pass; else the reason.
  bool run(std::string* reason) {
    reason_ = reason;
    const size_t n = s_.size();
    bool line_start = true;  // top level, before the line's key or header
    while (i_ < n) {
      const char c = s_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
        if (frames_.empty()) line_start = true, in_key_ = false, value_expected_ = false;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
        continue;
      }
      if (c == '#') {
        while (i_ < n && s_[i_] != '\n') ++i_;
        continue;
      }
      if (line_start && frames_.empty()) {
        line_start = false;
        if (c == '[') {
          if (!header()) return false;
          continue;
        }
        begin_key();
      }
      if (c == '"' || c == '\'') {
        if (!in_key_ && !value_starts()) return false;
        skip_string();
        continue;
      }
      if (in_key_ && c == '.') {
        ++key_parts_;
        ++i_;
        continue;
      }
      if (in_key_ && c == '=') {
        in_key_ = false;
        value_depth_ = (frames_.empty() ? header_depth_ : frames_.back().depth) + key_parts_ - 1;
        if (value_depth_ > k_toml_max_nesting) return too_deep();
        value_expected_ = true;
        ++i_;
        continue;
      }
      switch (c) {
        case '[':
        case '{': {
          if (in_key_) break;  // not a value; the library refuses it
          const int depth = value_depth_ + 1;
          if (depth > k_toml_max_nesting) return too_deep();
          if (!value_starts()) return false;
          frames_.push_back({c, depth});
          value_depth_ = depth;
          if (c == '{') begin_key();
          else value_expected_ = true;  // the array's first element
          ++i_;
          continue;
        }
        case ']':
        case '}':
          if (!frames_.empty()) frames_.pop_back();
          in_key_ = false;
          value_expected_ = false;
          if (!frames_.empty() && frames_.back().kind == '[') value_depth_ = frames_.back().depth;
          ++i_;
          continue;
        case ',':
          if (!frames_.empty()) {
            if (frames_.back().kind == '{') {
              begin_key();
            } else {
              value_depth_ = frames_.back().depth;
              value_expected_ = true;
            }
          }
          ++i_;
          continue;
        default:
          break;
      }
      if (token_char(c) && !in_key_) {
        if (!value_starts()) return false;
        const size_t start = i_;
        while (i_ < n && token_char(s_[i_])) ++i_;
        const std::string_view t = s_.substr(start, i_ - start);
        if (const char* fault = integer_fault(t)) {
          *reason_ = fmt::format("line {}: {}: {}{}", line_, fault, t.substr(0, 80), t.size() > 80 ? "..." : "");
          return false;
        }
        continue;
      }
      ++i_;
    }
    return true;
  }

 private:
  void begin_key() {
    in_key_ = true;
    key_parts_ = 1;
    value_expected_ = false;
  }

  // Counts a value that starts here, where one is due (after "=", "[" or an
  // array's ","; the second word of a date-time is no value of its own).
  // False, with the reason, for one past the line's bound.
  bool value_starts() {
    if (!value_expected_) return true;
    value_expected_ = false;
    if (line_ != values_line_) values_line_ = line_, line_values_ = 0;
    if (++line_values_ <= k_toml_max_line_values) return true;
    *reason_ = fmt::format("line {}: more than {} values on one line; an array can spread its values over several lines",
                           line_, k_toml_max_line_values);
    return false;
  }

  bool too_deep() {
    *reason_ = fmt::format("line {}: nested deeper than {} levels", line_, k_toml_max_nesting);
    return false;
  }

  // A table header "[a.b]" or "[[a.b]]" at the start of a line.
  bool header() {
    const size_t n = s_.size();
    ++i_;
    const bool array = i_ < n && s_[i_] == '[';
    if (array) ++i_;
    int parts = 1;
    while (i_ < n && s_[i_] != '\n') {
      const char c = s_[i_];
      if (c == '"' || c == '\'') {
        skip_string();
        continue;
      }
      ++i_;
      if (c == '.') ++parts;
      if (c == ']') {
        if (array && i_ < n && s_[i_] == ']') ++i_;
        break;
      }
    }
    header_depth_ = parts - 1 + (array ? 1 : 0);
    if (header_depth_ > k_toml_max_nesting) return too_deep();
    return true;
  }

  // Skips a basic, literal or multi-line string starting at the quote.
  void skip_string() {
    const size_t n = s_.size();
    const char q = s_[i_];
    const bool escapes = q == '"';
    if (n - i_ >= 3 && s_[i_ + 1] == q && s_[i_ + 2] == q) {
      i_ += 3;
      while (i_ < n) {
        if (escapes && s_[i_] == '\\') {
          ++i_;
          if (i_ < n && s_[i_] == '\n') ++line_;
          if (i_ < n) ++i_;
          continue;
        }
        if (s_[i_] == '\n') ++line_;
        if (n - i_ >= 3 && s_[i_] == q && s_[i_ + 1] == q && s_[i_ + 2] == q) {
          i_ += 3;
          // Up to two more quotes belong to the content.
          for (int k = 0; k < 2 && i_ < n && s_[i_] == q; ++k) ++i_;
          return;
        }
        ++i_;
      }
      return;
    }
    ++i_;
    while (i_ < n && s_[i_] != '\n') {
      const char c = s_[i_];
      if (escapes && c == '\\') {
        ++i_;
        if (i_ < n && s_[i_] != '\n') ++i_;
        continue;
      }
      ++i_;
      if (c == q) return;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  int line_ = 1;
  std::string* reason_ = nullptr;
  std::vector<frame> frames_;
  bool in_key_ = false;
  int key_parts_ = 1;
  int header_depth_ = 0;
  int value_depth_ = 0;
  bool value_expected_ = false;
  int values_line_ = 0;  // the line `line_values_` counts on
  int line_values_ = 0;
};

// `reason` is one of the check's ("line N: what", or a text without a line).
[[noreturn]] void check_refused(const std::string& name, const std::string& reason) {
  int line = 0;
  std::string brief = reason;
  if (reason.rfind("line ", 0) == 0) {
    const size_t colon = reason.find(": ");
    if (colon != std::string::npos) {
      line = std::atoi(reason.c_str() + 5);
      brief = reason.substr(colon + 2);
    }
  }
  throw toml_syntax_fault(fmt::format("TOML syntax error in {}: {}", name, reason), line, brief);
}

// The library's message: its first line, without the "[error] " tag, is the
// brief reason; the line number is the one its location names.
[[noreturn]] void library_refused(const std::string& name, const toml::syntax_error& e) {
  std::string brief = e.what();
  brief = brief.substr(0, brief.find('\n'));
  if (brief.rfind("[error] ", 0) == 0) brief = brief.substr(8);
  throw toml_syntax_fault(fmt::format("TOML syntax error in {}: {}", name, e.what()), int(e.location().line()),
                          brief);
}

}  // namespace

size_t toml_utf8_sequence(std::string_view s, size_t i) {
  const u8 c = u8(s[i]);
  if (c < 0x80) return 1;
  size_t len;
  u32 cp, min;
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1Fu, min = 0x80;
  else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0Fu, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07u, min = 0x10000;
  else return 0;
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const u8 b = u8(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool toml_check(std::string_view bytes, std::string* reason) {
  if (bytes.size() > k_toml_max_bytes) {
    *reason = fmt::format("larger than {} bytes", k_toml_max_bytes);
    return false;
  }
  const size_t bad = utf8_fault(bytes);
  if (bad != std::string_view::npos) {
    const auto line = 1 + std::count(bytes.begin(), bytes.begin() + std::ptrdiff_t(bad), '\n');
    *reason = fmt::format("line {}: ill-formed UTF-8", line);
    return false;
  }
  return structure_scan(bytes).run(reason);
}

toml::value toml_parse_text(std::string_view bytes, const std::string& name) {
  std::string reason;
  if (!toml_check(bytes, &reason)) check_refused(name, reason);
  std::istringstream in{std::string(bytes)};
  try {
    return toml::parse(in, name);
  } catch (const toml::syntax_error& e) {
    library_refused(name, e);
  }
}

toml::value toml_parse_file(const std::filesystem::path& path) {
  // A manifest or a settings file can be something other than a file (a
  // FIFO would hold the open for ever): opened without blocking, checked
  // on its descriptor, read through it, bounded.
  const std::string name = path.string();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(fmt::format("cannot read {}", name));
  std::string bytes;
  const file_read_status st = file_read_capped(path, file_links::follow, k_toml_max_bytes, &bytes);
  switch (st) {
    case file_read_status::ok:
      break;
    case file_read_status::too_large:
      check_refused(name, fmt::format("larger than {} bytes", k_toml_max_bytes));
    case file_read_status::not_regular:
      throw std::runtime_error(fmt::format("cannot read {}: it is not a regular file", name));
    default:
      throw std::runtime_error(fmt::format("cannot read {}", name));
  }
  return toml_parse_text(bytes, name);
}
