/*
 * Reads the text manifest beside a shard library into function records and decides whether those
 * records are well formed. The parser takes the text line by line, attaching each range to the
 * function line before it, and then makes a second pass for rules that need a function's complete
 * range list. The record check is separate because the loader applies it again to each candidate
 * it registers. The last function maps a cache directory name to the segment that the loader
 * compares with the manifest's own.
 */
#include "native/ovl_manifest.h"

#include <cstdio>
#include <cstring>

#include "platform/file_read.h"

namespace {

constexpr std::size_t MAX_LINE = 128;
// 16 MiB; a larger file is reported as too large and not parsed.
constexpr std::size_t MAX_FILE = 16u << 20;
const char k_prov_prefix[] = "# tarnwick overlay provenance ";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one hexadecimal number of at most `max_digits` after blanks.
bool read_hex(const char*& p, const char* end, int max_digits, u64* out) {
  while (p < end && blank(*p)) ++p;
  // Leading zeros count as digits, so nine digits fail a limit of eight even when the value would
  // fit. No prefix is accepted: "0x10" reads the 0, meets the x and fails. The output is written
  // only on success.
  int digits = 0;
  u64 v = 0;
  while (p < end && hex_value(*p) >= 0) {
    if (++digits > max_digits) return false;
    v = (v << 4) | static_cast<u64>(hex_value(*p));
    ++p;
  }
  if (digits == 0) return false;
  if (p < end && !blank(*p)) return false;  // a number runs into text
  *out = v;
  return true;
}

bool only_blanks(const char* p, const char* end) {
  while (p < end)
    if (!blank(*p++)) return false;
  return true;
}

bool seg_ok(u32 s) { return s == 0x00000000u || s == 0x80000000u || s == 0xA0000000u; }

bool fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

// Stricter than the parser's own pass: it also demands word alignment, KSEG0 range addresses and
// ranges that do not overlap.
int ovl_manifest_function_valid(const ovl_manifest_function& f) {
  if (f.valid != 1 || f.range_count < 1 || f.range_count > OVL_MAX_RANGES) return 0;
  // The second mask keeps the entry within the low 8 MiB of its segment.
  if (!seg_ok(f.entry & 0xE0000000u) || (f.entry & 0x1F800000u) != 0 || (f.entry & 3u) != 0) return 0;
  for (int i = 0; i < f.range_count; ++i) {
    u32 s = f.range_start[i], l = f.range_len[i];
    // Ranges must be written as KSEG0 addresses whatever the entry's segment, so an entry at
    // 0xA0010000 goes with a range at 0x80010000.
    if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3u) != 0) return 0;
    if (l < 4 || (l & 3u) != 0 || static_cast<u64>(s & 0x1FFFFFFFu) + l > 0x800000u) return 0;
    for (int j = 0; j < i; ++j) {
      u64 a0 = f.range_start[j] & 0x1FFFFFFFu, a1 = a0 + f.range_len[j];
      u64 b0 = s & 0x1FFFFFFFu, b1 = b0 + l;
      // Half-open comparison: ranges that merely touch, such as 0x1000 to 0x1010 and 0x1010 to
      // 0x1020, are accepted.
      if (b0 < a1 && a0 < b1) return 0;
    }
  }
  u32 e = f.entry & 0x7FFFFFu;
  for (int i = 0; i < f.range_count; ++i) {
    u32 s = f.range_start[i] & 0x7FFFFFu;
    // The whole first instruction must fit, not just its first byte, hence the 4 added to the
    // entry.
    if (e >= s && static_cast<u64>(e) + 4 <= static_cast<u64>(s) + f.range_len[i]) return 1;
  }
  return 0;
}

// Fills a local manifest and moves it out at the end, so a failed parse leaves the caller's object
// untouched.
bool overlay_ranges_parse_text(const char* data, std::size_t size, ovl_manifest* out, std::string* why) {
  ovl_manifest m;
  bool seen_f = false, seen_s = false, seen_p = false;
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = eol ? eol : end;
    const char* next = eol ? eol + 1 : end;
    // Drops the carriage return of a CRLF ending before the length is measured, so it does not
    // count towards the 128.
    if (line_end > p && line_end[-1] == '\r') --line_end;
    std::size_t len = static_cast<std::size_t>(line_end - p);
    if (len > MAX_LINE) return fail(why, "line longer than 128 characters");
    for (const char* q = p; q < line_end; ++q)
      if (*q == '\0' || static_cast<unsigned char>(*q) >= 0x80) return fail(why, "NUL or non-ASCII byte");
    const std::size_t plen = sizeof k_prov_prefix - 1;
    if (len >= plen && std::memcmp(p, k_prov_prefix, plen) == 0) {
      std::string tail(p + plen, line_end);
      // A nonzero value means a provenance line came before. Any second one gives -1, even with
      // the same text, and the loader then leaves the manifest out of its pair list.
      if (m.provenance != 0)
        m.provenance = -1;
      else if (tail == "hosted-v1")
        m.provenance = 1;
      else if (tail == "orphan-v1")
        m.provenance = 2;
      else
        m.provenance = -1;
      p = next;
      continue;
    }
    const char* q = p;
    while (q < line_end && blank(*q)) ++q;
    char kind = q < line_end ? *q : '\0';
    // The letter must stand alone, so "S 80000000" is a record while "S80000000" is skipped like a
    // comment instead of being refused.
    bool record = (kind == 'S' || kind == 'F' || kind == 'R' || kind == 'P') &&
                  (q + 1 == line_end || blank(q[1]));
    if (!record) {
      p = next;
      continue;
    }
    ++q;
    u64 a = 0, b = 0;
    switch (kind) {
      case 'S':
        if (!read_hex(q, line_end, 8, &a) || !only_blanks(q, line_end)) return fail(why, "bad S line");
        // The segment has to be settled before the first function, since each F line is tested
        // against it as it is read.
        if (seen_s || seen_f) return fail(why, "S line repeated or after an F line");
        if (!seg_ok(static_cast<u32>(a))) return fail(why, "segment not KUSEG, KSEG0 or KSEG1");
        seen_s = true;
        m.segment = static_cast<u32>(a);
        break;
      case 'F': {
        if (!read_hex(q, line_end, 8, &a) || !read_hex(q, line_end, 8, &b) || !only_blanks(q, line_end))
          return fail(why, "bad F line");
        if ((static_cast<u32>(a) & 0xE0000000u) != m.segment) return fail(why, "function outside the segment");
        ovl_manifest_function f;
        f.entry = static_cast<u32>(a);
        f.crc = static_cast<u32>(b);
        f.valid = 1;
        m.functions.push_back(f);
        seen_f = true;
        break;
      }
      case 'R': {
        if (!read_hex(q, line_end, 8, &a) || !read_hex(q, line_end, 8, &b) || !only_blanks(q, line_end))
          return fail(why, "bad R line");
        if (!seen_f) break;  // a range before any function is ignored
        if (b == 0) return fail(why, "range of length 0");
        ovl_manifest_function& f = m.functions.back();
        // Tested before the store, because the ranges sit in a fixed array.
        if (f.range_count >= OVL_MAX_RANGES) return fail(why, "more than 16 ranges");
        f.range_start[f.range_count] = static_cast<u32>(a);
        f.range_len[f.range_count] = static_cast<u32>(b);
        ++f.range_count;
        break;
      }
      case 'P':
        if (!read_hex(q, line_end, 16, &a) || !only_blanks(q, line_end)) return fail(why, "bad P line");
        if (seen_p) return fail(why, "P line repeated");
        seen_p = true;
        m.has_pair = true;
        m.pair_id = a;
        break;
    }
    p = next;
  }
  if (m.functions.empty()) return fail(why, "no function");
  // Ranges follow their function line, so whether the entry lies inside one can be judged only
  // after all lines are read.
  for (std::size_t i = 0; i < m.functions.size(); ++i) {
    const ovl_manifest_function& f = m.functions[i];
    if (f.range_count == 0) return fail(why, "function without ranges");
    bool entry_inside = false;
    for (int r = 0; r < f.range_count; ++r) {
      u64 s = f.range_start[r] & 0x1FFFFFFFu;
      if (s > 0x7FFFFFu || s + f.range_len[r] > 0x800000u) return fail(why, "range outside RAM");
      u64 e = f.entry & 0x1FFFFFFFu;
      if (e >= s && e < s + f.range_len[r]) entry_inside = true;
    }
    if (!entry_inside) return fail(why, "entry outside its ranges");
    // Compared without segment bits because the loader's table is keyed by the low 29 bits, where
    // 0x80010000 and 0xA0010000 are the same entry.
    for (std::size_t j = 0; j < i; ++j)
      if ((m.functions[j].entry & 0x1FFFFFFFu) == (f.entry & 0x1FFFFFFFu))
        return fail(why, "two functions share an entry");
  }
  if (!ovl_manifest_function_valid(m.functions.back())) return fail(why, "last function fails the record check");
  *out = std::move(m);
  return true;
}

// Symbolic links are followed. A file that cannot be opened and one that is not regular give the
// same "no manifest" reason.
bool overlay_ranges_parse(const std::string& path, ovl_manifest* out, std::string* why) {
  std::string text;
  switch (file_read_capped(path, file_links::follow, MAX_FILE, &text)) {
    case file_read_status::ok: break;
    case file_read_status::cannot_open:
    case file_read_status::link:
    case file_read_status::not_regular: return fail(why, "no manifest");
    case file_read_status::too_large: return fail(why, "manifest too large");
    default: return fail(why, "manifest unreadable");
  }
  return overlay_ranges_parse_text(text.data(), text.size(), out, why);
}

// Looks only at the last path component and ignores letter case. "x/SEG-KSEG1" gives 0xA0000000,
// "x/seg-kuseg" gives 0, and any name not recognised falls back to KSEG0.
u32 ovl_dir_segment(const std::string& dir) {
  std::string::size_type slash = dir.find_last_of('/');
  std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (last.size() == 9) {
    std::string low;
    for (char c : last) low += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (low == "seg-kuseg") return 0x00000000u;
  }
  if (last.size() >= 9) {
    std::string head;
    for (int i = 0; i < 8; ++i) head += static_cast<char>(last[i] >= 'A' && last[i] <= 'Z' ? last[i] + 32 : last[i]);
    // The ninth character alone decides, so longer names starting with seg-kseg1 count as KSEG1
    // and any other ninth character means KSEG0.
    if (head == "seg-kseg") return last[8] == '1' ? 0xA0000000u : 0x80000000u;
  }
  return 0x80000000u;
}
