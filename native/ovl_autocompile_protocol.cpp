/*
 * Turns raw output of the compiler child into a run verdict and a retry time.
 * ovl_line_reader::feed cuts arriving pieces into lines and records results and published paths,
 * and finish closes the stream. ovl_run_failed then weighs the exit code against what the reader
 * saw, and its caller passes the verdict on to ovl_backoff_failure or ovl_backoff_success. State
 * lives in the two structs, so the functions share nothing else.
 */
#include "native/ovl_autocompile_protocol.h"

#include <cstdio>
#include <cstring>

namespace {

const char k_result[] = "PSX_SHARD_RESULT ok=";
const char k_published[] = "PSX_SHARD_PUBLISHED ";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool name_char(char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// An unsigned decimal number that fits 32 bits.
bool read_u32(const char*& p, const char* end, u32* out) {
  if (p >= end || !digit(*p)) return false;
  u64 v = 0;
  while (p < end && digit(*p)) {
    v = v * 10 + static_cast<u64>(*p - '0');
    // Checked after each digit, so v never gets near the 64-bit limit: 4294967295 passes,
    // 4294967296 is refused.
    if (v > 0xFFFFFFFFull) return false;
    ++p;
  }
  *out = static_cast<u32>(v);
  return true;
}

bool literal(const char*& p, const char* end, const char* text) {
  std::size_t n = std::strlen(text);
  // The length test comes first so that memcmp never reads past end.
  if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, text, n) != 0) return false;
  p += n;
  return true;
}

void keep_tail(std::string* tail, const char* data, std::size_t n) {
  tail->append(data, n);
  // 8190 bytes plus 10 new ones make 8200, so the oldest 8 go.
  if (tail->size() > OVL_TAIL_CAP) tail->erase(0, tail->size() - OVL_TAIL_CAP);
}

}  // namespace

bool ovl_result_line_parse(const char* line, std::size_t length, ovl_shard_result* out) {
  const char* p = line;
  const char* end = line + length;
  // Parsed into a local, so a refused line leaves *out unchanged.
  ovl_shard_result r;
  if (!literal(p, end, k_result) || !read_u32(p, end, &r.ok)) return false;
  if (!literal(p, end, " failed=") || !read_u32(p, end, &r.failed)) return false;
  if (!literal(p, end, " skipped=") || !read_u32(p, end, &r.skipped)) return false;
  // Then only blanks and NAME=DIGITS items.
  while (p < end) {
    if (blank(*p)) {
      ++p;
      continue;
    }
    // An item such as ms=250 passes; ms=, =250 and ms=25x each refuse the whole line.
    const char* name = p;
    while (p < end && name_char(*p)) ++p;
    if (p == name || p >= end || *p != '=') return false;
    ++p;
    if (p >= end || !digit(*p)) return false;
    while (p < end && digit(*p)) ++p;
    if (p < end && !blank(*p)) return false;
  }
  *out = r;
  return true;
}

bool ovl_result_tail_parse(const std::string& tail, ovl_shard_result* out) {
  // rfind starts at the last marker, wherever it stands in its line.
  std::size_t at = tail.rfind("PSX_SHARD_RESULT");
  if (at == std::string::npos) return false;
  std::size_t eol = tail.find('\n', at);
  std::string line = tail.substr(at, (eol == std::string::npos ? tail.size() : eol) - at);
  if (line.size() > 255) line.resize(255);
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return ovl_result_line_parse(line.data(), line.size(), out);
}

void ovl_line_reader::feed(const char* data, std::size_t n) {
  // line and overflow persist between calls, because a pipe may split a line anywhere.
  for (std::size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (c == '\r') continue;
    if (c != '\n') {
      if (line.size() >= OVL_LINE_CAP)
        overflow = true;
      else
        line += c;
      continue;
    }
    if (overflow) {
      ++dropped_lines;
    } else {
      ovl_shard_result r;
      if (ovl_result_line_parse(line.data(), line.size(), &r)) {
        result = r;
        result_seen = true;
      }
      const std::size_t plen = sizeof k_published - 1;
      // Strictly longer, so a marker without a path publishes nothing.
      if (line.size() > plen && line.compare(0, plen, k_published) == 0) {
        if (line.size() - plen > OVL_PUBLISH_PATH_CAP)
          ++dropped_lines;
        else
          published.push_back(line.substr(plen));
      }
    }
    line.clear();
    overflow = false;
  }
  // The tail gets the raw bytes, including carriage returns and dropped lines.
  keep_tail(&tail, data, n);
}

void ovl_line_reader::finish() {
  if (!line.empty() || overflow) ++dropped_lines;
  line.clear();
  overflow = false;
}

bool ovl_run_failed(int exit_code, const ovl_line_reader& r, u32 failed_publications) {
  // An exit code of 0 is not enough: a run that reports failed=1 or lost one line still counts as
  // failed.
  return exit_code != 0 || !r.result_seen || r.result.failed != 0 || r.dropped_lines != 0 || failed_publications != 0;
}

u64 ovl_backoff_delay_ms(u32 n) {
  if (n == 0) return 0;
  // Capping the shift at 18 keeps the result within 64 bits for any n. n=1 gives 1000, n=9 gives
  // 256000, and n=10 would give 512000 and so yields 300000.
  u32 e = n - 1 < 18 ? n - 1 : 18;
  u64 d = 1000ull << e;
  return d < 300000ull ? d : 300000ull;
}

std::string ovl_backoff_failure(ovl_backoff* b, u64 now_ms, int last_exit, const std::string& tail) {
  ++b->fails;
  if (b->consecutive <= 30) ++b->consecutive;
  b->retry_not_before = now_ms + ovl_backoff_delay_ms(b->consecutive);
  // warned survives a success, so a later series of three failures stays silent.
  if (b->consecutive != 3 || b->warned) return {};
  b->warned = true;
  char reason[600];
  std::snprintf(reason, sizeof reason,
                "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native "
                "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
                "game.toml: every path in it must resolve from the process working directory.",
                b->consecutive, last_exit);
  if (b->degraded.empty()) b->degraded = reason;
  std::string shown = tail.size() > 8191 ? tail.substr(tail.size() - 8191) : tail;
  if (shown.empty()) shown = "    (no output captured)\n";
  const char* nl = shown.back() == '\n' ? "" : "\n";
  char head[1024];
  std::snprintf(head, sizeof head,
                "tarnwick: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                "  frame times will be far worse than this build is capable of.\n"
                "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
                "  Last compiler output:\n",
                b->consecutive, last_exit);
  return std::string(head) + shown + nl;
}

// fails, warned and degraded are kept; only the current series ends.
void ovl_backoff_success(ovl_backoff* b) {
  b->consecutive = 0;
  b->retry_not_before = 0;
}
