// Version texts of mod packages: the grammar every manifest, dependency and
// selection uses, and the order in which versions are chosen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TarnwickV4 {

// A parsed version text. Only a record with `valid` set has meaningful fields.
struct ModVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  std::string prerelease;  // everything after the first "-", possibly empty
  bool valid = false;
};

// MAJOR.MINOR.PATCH (each a run of digits within the signed 64-bit range,
// leading zeros ignored), optionally one final ".", optionally "-" and a
// prerelease text of any bytes.
ModVersion mod_version_parse(std::string_view text);

// Negative, 0 or positive. Two valid versions compare by their numbers, then
// a release above any prerelease, then prerelease texts byte by byte; when
// either text is not a valid version the whole texts compare byte by byte.
int mod_version_compare(std::string_view a, std::string_view b);

// Whether `version` meets a requirement: "" or "*" (any), ">=", "<=", ">",
// "<" followed by a version (compared as above, nothing trimmed), "^" plus a
// version (same major number and not lower; both must parse), else the exact
// text. There is no "=" operator: "=1.0.0" matches no version.
bool mod_version_satisfies(std::string_view version, std::string_view requirement);

}  // namespace TarnwickV4
