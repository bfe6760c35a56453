/*
 * Turns a RAM snapshot into capture text and commits it to disk. The page selection marks which
 * pages matter, the text builder joins neighbouring marked pages into regions, and the write
 * hashes that text and uses the hash as its identity. A write goes in a fixed order: the version
 * file, then the latest file, then the history's addendum line. The counters shared between writes
 * decide whether a snapshot is too old for the latest file and whether its text was already
 * appended.
 */
#include "native/ovl_capture_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/code_valid.h"
#include "native/ovl_capture_settings.h"
#include "platform/atomic_file.h"
#include "platform/json_escape.h"
#include "platform/file_read.h"

namespace {

constexpr u32 k_page = 4096;
constexpr u32 k_words_per_page = k_page / 4;

std::mutex s_mu;
// Highest snapshot sequence that reached the latest file; it moves only after a successful
// replacement.
u64 s_last_committed = 0;
// Numbers the addendum lines of one history session, starting at 1.
u32 s_session_sequence = 0;
u64 s_last_appended = 0;
// Tells "nothing appended yet" apart from a real hash in s_last_appended.
bool s_last_appended_valid = false;

// An index past the end of the map reads as clear, so an empty or short map acts as one without
// bits.
bool bit(const std::vector<u32>& map, u32 i) {
  return (i >> 5) < map.size() && ((map[i >> 5] >> (i & 31)) & 1u) != 0;
}

void base64_append(std::string* out, const u8* p, std::size_t n) {
  static const char k_abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const u32 v = (u32{p[i]} << 16) | (u32{p[i + 1]} << 8) | p[i + 2];
    *out += k_abc[v >> 18];
    *out += k_abc[(v >> 12) & 63];
    *out += k_abc[(v >> 6) & 63];
    *out += k_abc[v & 63];
  }
  // One or two bytes left over are padded with '=' to a full group of four. A single page with its
  // guard word is 4,100 bytes, which leaves two over and ends in one '='.
  if (n - i == 1) {
    const u32 v = u32{p[i]} << 16;
    *out += k_abc[v >> 18];
    *out += k_abc[(v >> 12) & 63];
    *out += "==";
  } else if (n - i == 2) {
    const u32 v = (u32{p[i]} << 16) | (u32{p[i + 1]} << 8);
    *out += k_abc[v >> 18];
    *out += k_abc[(v >> 12) & 63];
    *out += k_abc[(v >> 6) & 63];
    *out += '=';
  }
}

// The words in [first, last) whose bit is set in every map given, as a
// JSON list of "0x%08X" strings of word offset | base.
void list_append(std::string* out, u32 first, u32 last, const std::vector<u32>& a, const std::vector<u32>* b,
                 std::size_t b_at, u32 base) {
  bool any = false;
  for (u32 w = first; w < last; ++w) {
    if (!bit(a, w)) continue;
    if (b != nullptr) {
      // The second map holds several segments one after another, so b_at moves the word index to
      // the wanted segment while the printed address still comes from w.
      const u32 j = static_cast<u32>(b_at) + w;
      if ((j >> 5) >= b->size() || (((*b)[j >> 5] >> (j & 31)) & 1u) == 0) continue;
    }
    char text[16];
    // Word 0x4000 is byte offset 0x10000, printed as "0x80010000" with the kseg0 base.
    std::snprintf(text, sizeof text, "\"0x%08X\"", (w * 4) | base);
    if (any) *out += ", ";
    *out += text;
    any = true;
  }
}

// One region of pages [first, last) (page numbers), when a bit lies in it.
void region_append(std::string* out, bool* first_entry, const ovl_capture_snapshot& s, u32 first, u32 last) {
  const u32 ram_size = static_cast<u32>(s.ram.size());
  const u32 start = first * k_page;
  u32 end = last * k_page;
  // The guard word follows the last page when RAM has room for it. A region ending at the top of
  // RAM gets none, which keeps the byte copy inside the snapshot.
  const u32 guard = ram_size >= end + 4 ? 4 : 0;
  end += guard;
  // w1 counts the guard word too, so a bit set on it is listed with this region.
  const u32 w0 = start / 4, w1 = end / 4;
  bool any = false;
  for (u32 w = w0; w < w1 && !any; ++w) any = bit(s.exec, w) || bit(s.entry, w);
  if (!any) return;
  // Each segment covers 8 MiB of address space, which is 0x200000 words, whatever the size of the
  // RAM. The kseg1 bits therefore start at bit 0x400000.
  const std::size_t seg_words = ram_size > 0 ? 0x800000u / 4u : 0;
  if (!*first_entry) *out += ",\n";
  *first_entry = false;
  char line[96];
  *out += "  {\n    \"schema\": \"tarnwick overlay capture v3\",\n";
  // The mask keeps the page address within 8 MiB before the kseg0 base is added: page 16 gives
  // 0x80010000.
  std::snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n", (start & 0x7FF000u) | 0x80000000u);
  *out += line;
  std::snprintf(line, sizeof line, "    \"size\": %u,\n    \"guard_bytes\": %u,\n", end - start, guard);
  *out += line;
  *out += "    \"bytes_b64\": \"";
  base64_append(out, s.ram.data() + start, end - start);
  *out += "\",\n    \"executed_pcs\": [";
  list_append(out, w0, w1, s.exec, nullptr, 0, 0x80000000u);
  *out += "],\n    \"dispatch_entry_pcs\": [";
  list_append(out, w0, w1, s.entry, nullptr, 0, 0x80000000u);
  *out += "],\n    \"dispatch_entry_segments\": {\"kuseg\": [";
  list_append(out, w0, w1, s.entry, &s.segments, 0, 0);
  *out += "], \"kseg0\": [";
  list_append(out, w0, w1, s.entry, &s.segments, seg_words, 0x80000000u);
  *out += "], \"kseg1\": [";
  list_append(out, w0, w1, s.entry, &s.segments, 2 * seg_words, 0xA0000000u);
  *out += "]},\n    \"function_entry_pcs\": [],\n    \"seeds\": [";
  list_append(out, w0, w1, s.entry, nullptr, 0, 0x80000000u);
  *out += "]\n  }";
}

// Compares in 64 KiB pieces, so the stored file is never held in memory whole. A file that cannot
// be opened or read counts as different, and the final length test catches one that is only a
// prefix of the text.
bool file_equals(const std::string& path, const std::string& bytes, bool* readable) {
  *readable = false;
  std::FILE* f = file_open_stream(path, file_links::follow, k_file_any_size);
  if (f == nullptr) return false;
  std::vector<char> piece(64 * 1024);
  std::size_t at = 0;
  bool same = true;
  for (;;) {
    const std::size_t n = std::fread(piece.data(), 1, piece.size(), f);
    if (n == 0) break;
    if (at + n > bytes.size() || std::memcmp(piece.data(), bytes.data() + at, n) != 0) {
      same = false;
      break;
    }
    at += n;
  }
  const bool error = std::ferror(f) != 0;
  std::fclose(f);
  if (error) return false;
  *readable = true;
  return same && at == bytes.size();
}

// lstat does not follow links, so a dangling link still counts as a taken name.
bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Appends one line, first ending an unfinished last line; committed to disk.
bool addendum_append(const std::string& path, const std::string& line) {
  // Reading is needed as well as appending, because the last byte is checked below.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  std::string text;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    char last = 0;
    // A last line without its line feed, as an interrupted append leaves it, gets one first;
    // otherwise the new record would be joined to the broken one.
    if (::pread(fd, &last, 1, size - 1) != 1) ok = false;
    if (last != '\n') text += '\n';
  } else if (size < 0) {
    ok = false;
  }
  text += line;
  const char* p = text.data();
  std::size_t left = text.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // An interrupted call is repeated, and a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::string hex16(u64 v) {
  char t[24];
  std::snprintf(t, sizeof t, "%016" PRIX64, v);
  return t;
}

}  // namespace

// The division rounds up: 2 MiB is 512 pages and needs 16 words, and one page more would need 17.
u32 ovl_capture_page_words(u32 ram_size) { return (ram_size / k_page + 31) / 32; }

void ovl_capture_select_pages(const u32* exec, u32 ram_size, u32 start, u32 end, bool widen,
                              std::vector<u32>* pages) {
  // The map is sized and cleared before the range is checked, so an empty range gives a valid
  // selection with no pages.
  pages->assign(ovl_capture_page_words(ram_size), 0);
  if (end > ram_size) end = ram_size;
  if (start >= end) return;
  // The end is exclusive: with end at 0x11000 the last page is 0x10, not 0x11.
  u32 first = start / k_page, last = (end - 1) / k_page;
  if (widen) {
    if (start >= k_page) --first;
    if ((last + 1) * k_page < ram_size) ++last;
  }
  for (u32 p = first; p <= last; ++p) {
    bool any = false;
    // A page has 1,024 words, so its executed bits fill 32 whole map entries. Pages added by
    // widening must pass this test as well.
    for (u32 i = 0; i < k_words_per_page / 32 && !any; ++i) any = exec[p * 32 + i] != 0;
    if (any) (*pages)[p >> 5] |= 1u << (p & 31);
  }
}

std::string ovl_capture_text(const ovl_capture_snapshot& s, u32 region_floor) {
  const u32 ram_pages = static_cast<u32>(s.ram.size() / k_page);
  // Drops the segment bits: a floor of 0x80098000 becomes offset 0x98000, page 152. A floor below
  // page 16 is raised to 16, which leaves the middle zone empty.
  u32 floor_page = (region_floor & 0x1FFFFFFFu) / k_page;
  if (floor_page < 16) floor_page = 16;
  // Runs are searched zone by zone, so selected pages on both sides of a border become two regions
  // even when they touch.
  const u32 zones[][2] = {{0, 16}, {16, floor_page}, {floor_page, ram_pages}};
  std::string out = "[\n";
  bool first_entry = true;
  for (const auto& z : zones) {
    const u32 zone_end = z[1] < ram_pages ? z[1] : ram_pages;
    u32 p = z[0];
    while (p < zone_end) {
      if (!bit(s.pages, p)) {
        ++p;
        continue;
      }
      u32 q = p;
      while (q < zone_end && bit(s.pages, q)) ++q;
      region_append(&out, &first_entry, s, p, q);
      p = q;
    }
  }
  out += "\n]\n";
  return out;
}

u64 ovl_capture_fnv64(const void* data, std::size_t size) {
  u64 h = 0x14650FB0739D0383ull;
  const u8* p = static_cast<const u8*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

std::string ovl_capture_minified(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Escapes are tracked so that a quote after a backslash does not end the string early and expose
  // its blanks to removal.
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      out += c;
    }
  }
  return out;
}

u64 ovl_capture_store_write(const ovl_capture_snapshot& s, const char* reason) {
  const std::string text = ovl_capture_text(s, overlay_region_floor);
  const u64 hash = ovl_capture_fnv64(text.data(), text.size());
  // 0 is the failure result, so a text with that hash could not be reported as written.
  if (hash == 0) return 0;
  const std::string store = ovl_capture_store_path();

  std::lock_guard<std::mutex> lock(s_mu);
  const std::string folder = store + ".d";
  // A folder left by an earlier write is fine. Any other failure ends the write before a file is
  // touched.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "tarnwick: ERROR: additive capture history write failed: %s\n", folder.c_str());
    return 0;
  }
  // The version: the plain name, then -1, -2 ... past names other texts took.
  std::string version;
  bool history_failed = false;
  for (u32 n = 0;; ++n) {
    std::string name = folder + "/" + hex16(hash) + (n == 0 ? "" : "-" + std::to_string(n)) + ".json";
    if (!exists(name)) {
      version = name;
      std::string error;
      if (!atomic_write_file(name, text.data(), text.size(), true, &error)) {
        std::fprintf(stderr, "tarnwick: ERROR: additive capture history write failed: %s\n", name.c_str());
        history_failed = true;
      }
      break;
    }
    bool readable = false;
    // The same text is already stored under this name, so it is reused and no second copy is made.
    if (file_equals(name, text, &readable)) {
      version = name;
      break;
    }
    if (n == 0xFFFFu) {  // a folder this full is not a history any more
      std::fprintf(stderr, "tarnwick: ERROR: additive capture history write failed: %s\n", name.c_str());
      history_failed = true;
      break;
    }
  }
  // The latest file, unless a newer write was committed already.
  if (s.sequence >= s_last_committed) {
    std::string error;
    if (atomic_write_file(store, text.data(), text.size(), true, &error)) {
      // If sequence 7 commits before 6, then 6 still gets its version file but leaves the latest
      // file alone. An equal sequence may write again.
      s_last_committed = s.sequence;
    } else {
      std::fprintf(stderr, "tarnwick: ERROR: latest capture write failed: %s\n", store.c_str());
    }
  }
  if (history_failed) return 0;

  const ovl_capture_history_state h = ovl_capture_history();
  if (!h.enabled) return hash;
  // Only a repeat of the last appended text is dropped: texts A, A, B, A give three lines.
  if (s_last_appended_valid && s_last_appended == hash) return hash;
  // Counted before the append, so a failed append uses up its number and the next line shows a
  // gap.
  ++s_session_sequence;
  const char* why = reason != nullptr && reason[0] != '\0' ? reason : "snapshot";
  char seq_text[16];
  std::snprintf(seq_text, sizeof seq_text, "%u", s_session_sequence);
  // Everything after the schema's version digit.
  const std::string head = std::string("\",\"game\":\"") + h.game_tag + "\",\"session\":\"" + h.session_id +
                           "\",\"sequence\":" + seq_text + ",\"reason\":\"" + why + "\",\"fnv64\":\"" +
                           hex16(hash) + "\",";
  // The digit put after this text tells the two line forms apart: 2 names an immutable copy by its
  // path, 1 carries the captures inside the line.
  const std::string schema = "{\"schema\":\"tarnwick overlay capture addendum v";
  bool remember = true;
  if (!h.immutable_dir.empty()) {
    char seq[16];
    std::snprintf(seq, sizeof seq, "%04u", s_session_sequence);
    const std::string copy =
        h.immutable_dir + "/" + h.game_tag + "_" + h.session_id + "_" + seq + "_" + hex16(hash) + ".json";
    std::string error;
    if (atomic_write_file(copy, text.data(), text.size(), true, &error)) {
      json_escape_style style;
      style.upper_hex = true;
      const std::string line = schema + "2" + head + "\"snapshot\":\"" + json_escape(copy.c_str(), style) + "\"}\n";
      if (!addendum_append(h.addendum_path, line)) {
        std::fprintf(stderr, "tarnwick: failed to append overlay capture history %s\n", h.addendum_path.c_str());
        return hash;
      }
      s_last_appended = hash;
      s_last_appended_valid = true;
      return hash;
    }
    std::fprintf(stderr, "tarnwick: failed to persist overlay capture snapshot %s\n", copy.c_str());
    // The captures still go into the addendum below, but the hash is not remembered, so the next
    // write of the same text tries the copy again.
    remember = false;
  }
  // Minifying takes out the text's line feeds, which keeps the record on a single line.
  const std::string line = schema + "1" + head + "\"captures\":" + ovl_capture_minified(text) + "}\n";
  if (!addendum_append(h.addendum_path, line)) {
    std::fprintf(stderr, "tarnwick: failed to append overlay capture history %s\n", h.addendum_path.c_str());
    return hash;
  }
  if (remember) {
    s_last_appended = hash;
    s_last_appended_valid = true;
  }
  return hash;
}

// The last committed sequence is kept, so a new history session does not let an older snapshot
// replace the latest file.
void ovl_capture_store_history_reset() {
  std::lock_guard<std::mutex> lock(s_mu);
  s_session_sequence = 0;
  s_last_appended = 0;
  s_last_appended_valid = false;
}

void ovl_capture_store_reset() {
  // This call takes and releases the mutex itself, so it has to come before the lock below; the
  // mutex is not recursive.
  ovl_capture_store_history_reset();
  std::lock_guard<std::mutex> lock(s_mu);
  s_last_committed = 0;
}
