// Reading a debug request line (see debug/dbg_request.h).
#include "debug/dbg_request.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One member value found by the tokenizer.
struct member_value {
  // Points into the request line and is not terminated there, so a reader copies `length` bytes
  // out before using string functions.
  const char* text;  // first character of the value (inside the quotes)
  std::size_t length;
  bool quoted;
};

const char* skip_space(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return p;
}

// Past the end of a string whose opening quote is at p; null when the
// line ends inside it.
const char* skip_string(const char* p) {
  for (++p; *p != '\0'; ++p) {
    if (*p == '\\') {
      // The character after a backslash is stepped over unseen, so an escaped quote does not end
      // the string; a backslash as the last character leaves it unfinished.
      if (p[1] == '\0') return nullptr;
      ++p;
    } else if (*p == '"') {
      return p + 1;
    }
  }
  return nullptr;
}

// Past the end of a value at p (string, nested object or array, bare
// token); null on a broken value.
const char* skip_value(const char* p) {
  if (*p == '"') return skip_string(p);
  if (*p == '{' || *p == '[') {
    int depth = 0;
    while (*p != '\0') {
      // Strings inside a nested value are skipped whole, so a bracket within quotes does not
      // change the depth.
      if (*p == '"') {
        p = skip_string(p);
        if (p == nullptr) return nullptr;
        continue;
      }
      if (*p == '{' || *p == '[') ++depth;
      else if (*p == '}' || *p == ']') {
        if (--depth == 0) return p + 1;
      }
      ++p;
    }
    return nullptr;
  }
  const char* start = p;
  while (*p != '\0' && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\t' && *p != '\r' &&
         *p != '\n')
    ++p;
  // An empty token, as in {"a":,"b":1}, counts as broken and ends the search for later members
  // too.
  return p == start ? nullptr : p;
}

// Finds the first top-level member named `key`.
bool find_member(const char* line, const char* key, member_value* out) {
  if (line == nullptr || key == nullptr) return false;
  const std::size_t key_length = std::strlen(key);
  const char* p = skip_space(line);
  if (*p != '{') return false;
  ++p;
  for (;;) {
    p = skip_space(p);
    // Also the exit for an empty object, where a closing brace stands in place of a name.
    if (*p != '"') return false;
    const char* name = p + 1;
    const char* after = skip_string(p);
    if (after == nullptr) return false;
    // `after` is one past the closing quote, so for "id" the result is 2.
    const std::size_t name_length = static_cast<std::size_t>(after - 1 - name);
    p = skip_space(after);
    if (*p != ':') return false;
    p = skip_space(p + 1);
    const char* end = skip_value(p);
    if (end == nullptr) return false;
    if (name_length == key_length && std::memcmp(name, key, key_length) == 0) {
      if (*p == '"') *out = {p + 1, static_cast<std::size_t>(end - 1 - (p + 1)), true};
      else *out = {p, static_cast<std::size_t>(end - p), false};
      return true;
    }
    p = skip_space(end);
    if (*p == ',') {
      ++p;
      continue;
    }
    return false;
  }
}

// A number at the start of the value in any base, saturated to i32.
bool read_int(const member_value& v, i32* out) {
  if (v.length == 0) return false;
  const char c = v.text[0];
  if (c != '-' && (c < '0' || c > '9')) return false;
  char text[64];
  // The value is cut to 63 characters so that it can be terminated for strtoll, which stops by
  // itself at the first character that is no digit.
  const std::size_t n = v.length < sizeof text - 1 ? v.length : sizeof text - 1;
  std::memcpy(text, v.text, n);
  text[n] = '\0';
  errno = 0;
  // Base 0 lets the prefix choose: "16" gives 16, "0x10" gives 16 and "010" gives 8.
  const long long x = std::strtoll(text, nullptr, 0);
  if (x > INT_MAX || (errno == ERANGE && x > 0)) *out = INT_MAX;
  else if (x < INT_MIN || (errno == ERANGE && x < 0)) *out = INT_MIN;
  else *out = static_cast<i32>(x);
  return true;
}

}  // namespace

const char* dbg_request_arg(const char* line, const char* key, char* out, std::size_t size) {
  member_value v;
  if (out == nullptr || size == 0 || !find_member(line, key, &v)) return nullptr;
  // Only unquoted values qualify; a quoted number is passed on exactly as written.
  bool digits = !v.quoted && v.length > 0;
  for (std::size_t i = 0; digits && i < v.length; ++i) digits = v.text[i] >= '0' && v.text[i] <= '9';
  if (digits) {
    char text[32];
    const std::size_t n = v.length < sizeof text - 1 ? v.length : sizeof text - 1;
    std::memcpy(text, v.text, n);
    text[n] = '\0';
    // A bare 16 becomes "0x10", which reads as 16 in base 16 and in base 0 alike. The quoted
    // string "16" stays as it is and would read as 22 in base 16.
    std::snprintf(out, size, "0x%llX", std::strtoull(text, nullptr, 10));
    return out;
  }
  const std::size_t n = v.length < size - 1 ? v.length : size - 1;
  std::memcpy(out, v.text, n);
  out[n] = '\0';
  return out;
}

void dbg_request_command(const char* line, char out[64]) {
  if (dbg_request_arg(line, "cmd", out, 64) != nullptr) return;
  std::size_t n = 0;
  // Reached when no "cmd" member is found, so an object lacking one yields its own text as the
  // name. A null line gives an empty name, and the limit of 63 leaves room for the terminator.
  while (line != nullptr && line[n] != '\0' && n < 63) {
    out[n] = line[n];
    ++n;
  }
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\r')) --n;
  out[n] = '\0';
}

i32 dbg_request_id(const char* line) { return dbg_arg_int(line, "id", 0); }

i32 dbg_arg_int(const char* line, const char* key, i32 fallback) {
  member_value v;
  i32 x = 0;
  if (!find_member(line, key, &v) || !read_int(v, &x)) return fallback;
  return x;
}

i32 dbg_arg_count(const char* line, const char* key, i32 fallback, i32 max) {
  member_value v;
  i32 x = 0;
  if (!find_member(line, key, &v) || !read_int(v, &x)) return fallback;
  // With a maximum of 100, the values -5 and 0 give 1, 40 stays 40 and 500 gives 100.
  if (x < 2) return 1;
  return x > max ? max : x;
}

bool dbg_arg_hex(const char* line, const char* key, u64* out) {
  char text[32];
  // The lookup has already turned bare decimal digits into hexadecimal text, so one base-16
  // conversion serves both spellings.
  if (dbg_request_arg(line, key, text, sizeof text) == nullptr) return false;
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  *out = std::strtoull(p, nullptr, 16);
  // True says that the member is present; text without a leading hexadecimal digit gives 0.
  return true;
}
