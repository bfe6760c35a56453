/*
 * Parses version texts into numbers plus a prerelease, and builds ordering and requirement tests
 * on that. mod_version_satisfies goes through mod_version_compare for its range operators, so a
 * text that does not parse still has an order there, by bytes.
 */
#include "mods/mod_version.h"

namespace TarnwickV4 {

// A run of ASCII digits within the signed 64-bit range; false otherwise.
static bool parse_number(std::string_view s, std::int64_t* out) {
  if (s.empty()) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    // Tests before multiplying, as signed overflow is undefined. With v = 922337203685477580 the
    // digit 7 still fits and gives INT64_MAX, while 8 is refused.
    if (v > (INT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

ModVersion mod_version_parse(std::string_view text) {
  ModVersion v;
  std::string_view core = text;
  // Splitting at the first dash keeps dots of the prerelease out of the number parsing:
  // "1.2.3-rc-1.0" has core "1.2.3" and prerelease "rc-1.0".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.prerelease = std::string(text.substr(dash + 1));
    core = text.substr(0, dash);
  }
  const std::size_t d1 = core.find('.');
  // Failures return a fresh record, so numbers parsed before the error do not leak out.
  if (d1 == std::string_view::npos || !parse_number(core.substr(0, d1), &v.major)) return ModVersion{};
  const std::size_t d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || !parse_number(core.substr(d1 + 1, d2 - d1 - 1), &v.minor))
    return ModVersion{};
  const std::size_t d3 = core.find('.', d2 + 1);
  const std::string_view patch =
      core.substr(d2 + 1, d3 == std::string_view::npos ? std::string_view::npos : d3 - d2 - 1);
  if (!parse_number(patch, &v.patch)) return ModVersion{};
  // One final "." may follow the patch number, and nothing after it.
  if (d3 != std::string_view::npos && d3 + 1 != core.size()) return ModVersion{};
  v.valid = true;
  return v;
}

static int bytes_compare(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned bytes
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int mod_version_compare(std::string_view a, std::string_view b) {
  const ModVersion va = mod_version_parse(a);
  const ModVersion vb = mod_version_parse(b);
  // Bytes order differently from numbers: "1.10" has no patch number and sorts below "1.9", though
  // "1.10.0" is above "1.9.0".
  if (!va.valid || !vb.valid) return bytes_compare(a, b);
  if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
  if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
  if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
  if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
  // Digits in a prerelease are not read as numbers, so "rc10" sorts below "rc2".
  return bytes_compare(va.prerelease, vb.prerelease);
}

bool mod_version_satisfies(std::string_view version, std::string_view requirement) {
  if (requirement.empty() || requirement == "*") return true;
  const auto rest = [&](std::size_t n) { return requirement.substr(n); };
  // The two-character operators come first; otherwise ">=1.0.0" would be read as ">" with the
  // version "=1.0.0".
  if (requirement.starts_with(">=")) return mod_version_compare(version, rest(2)) >= 0;
  if (requirement.starts_with("<=")) return mod_version_compare(version, rest(2)) <= 0;
  if (requirement.starts_with(">")) return mod_version_compare(version, rest(1)) > 0;
  if (requirement.starts_with("<")) return mod_version_compare(version, rest(1)) < 0;
  // "^1.2.0" accepts 1.9.0 and refuses 2.0.0, 1.1.9 and also 1.2.0-rc, which sorts below its
  // release.
  if (requirement.starts_with("^")) {
    const ModVersion base = mod_version_parse(rest(1));
    const ModVersion have = mod_version_parse(version);
    return base.valid && have.valid && base.major == have.major && mod_version_compare(version, rest(1)) >= 0;
  }
  // Compared as text: "1.0.0." does not meet "1.0.0", although mod_version_compare calls them
  // equal.
  return requirement == version;
}

}  // namespace TarnwickV4
