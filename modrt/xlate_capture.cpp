// Capture of untranslated text and the "xlate" command backend.
#include "modrt/xlate_capture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "diag/recorders.h"
#include "modrt/mod_json_text.h"
#include "modrt/xlate_hook.h"

// A captured string starts right after a terminator (or the window's edge)
// and is at least four bytes long.
static bool capture_position(u32 addr, std::size_t n) {
  // No byte can be read before the window's edge, so length alone decides there. Address 0 takes
  // this path, since 0 - 1 wraps to 0xFFFFFFFF.
  if (!xlate_in_window(addr - 1)) return n >= 4;
  const u8 before = xlate_guest_read8(addr - 1);
  if (before == 0x00) return n >= 4;
  // A single 0xFF is not a terminator; the byte before it must be 0xFF as well.
  if (before == 0xFF) return xlate_in_window(addr - 2) && xlate_guest_read8(addr - 2) == 0xFF && n >= 4;
  return false;
}

// Japanese text: at least two kana, one double-byte character, and mostly
// common characters.
static bool capture_text(const u8* b, std::size_t n) {
  std::size_t doubles = 0, common = 0, kana = 0;
  // A pair is consumed whole so that its trail byte is never tested as a lead. The bound keeps
  // `b[p + 1]` readable, which leaves a final single byte unclassified.
  for (std::size_t p = 0; p + 1 < n;) {
    const u8 lead = b[p], trail = b[p + 1];
    if (xlate_sjis_lead(lead) && xlate_sjis_trail(trail)) {
      ++doubles;
      if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA))
        ++common;
      // The second range starts at 0x824F, so full-width digits and letters count here as well.
      if (lead == 0x83 || (lead == 0x82 && trail >= 0x4F)) ++kana;
      p += 2;
    } else {
      p += 1;
    }
  }
  // These are ratios in whole numbers: at least four fifths of the pairs must be common, and
  // common pairs must fill at least half of the bytes. In 20 bytes with 6 pairs, 5 common ones
  // pass (25 >= 24 and 20 >= 20), while 4 fail (20 < 24).
  return kana >= 2 && doubles >= 1 && 5 * common >= 4 * doubles && 4 * common >= n;
}

void xlate_capture_step(xlate_state& st, u32 addr, u32 pc, u32 ra, const u8* bytes, std::size_t length,
                        u32 term, u64 hash) {
  // Both tests work without the shared state, so a rejected string costs no locking.
  if (!capture_position(addr, length) || !capture_text(bytes, length)) return;
  // The mutex is not recursive: callers must have released it, as xlate_hook_args does before this
  // step.
  std::lock_guard<std::mutex> hold(st.xlate_lock);
  auto it = st.captures.find(hash);
  if (it != st.captures.end()) {
    // A repeat refreshes the count and the latest place. The text, terminator kind and frame
    // remain those of the first sighting.
    ++it->second.count;
    it->second.addr = addr;
    it->second.pc = pc;
    it->second.ra = ra;
    return;
  }
  // Checked after the lookup, so a full table still counts strings it already knows and turns away
  // only new ones.
  if (st.captures.size() >= k_xlate_capture_limit) return;
  xlate_capture_record r;
  // A long string keeps only its beginning here, while `len` records the full length. `stored_len`
  // is a single byte, so the text array may not grow past 255 bytes.
  const std::size_t stored = std::min<std::size_t>(length, sizeof r.text);
  std::memcpy(r.text, bytes, stored);
  r.stored_len = static_cast<u8>(stored);
  r.len = static_cast<u16>(length);
  r.addr = addr;
  r.pc = pc;
  r.ra = ra;
  r.frame = static_cast<u32>(host_frame_count);
  r.count = 1;
  r.term = term;
  r.translated = st.entries.count(hash) != 0;
  st.captures.emplace(hash, r);
}

namespace {

// Bounded printing into the caller's buffer: each step prints into what is
// left and the reported lengths add up.
struct reply {
  char* buf;
  int cap;
  int total = 0;

  // One byte is kept for the terminating zero. Once the total passes the capacity, this stays at
  // the last byte: with a capacity of 100 and a total of 250 it is 99, and later steps print
  // nothing but the zero while the total keeps growing.
  int written() const { return std::min(total, cap - 1); }
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    const int at = written();
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + at, static_cast<std::size_t>(cap - at), fmt, ap);
    va_end(ap);
    if (n > 0) total += n;
  }
};

}  // namespace

static const char* tf(bool v) { return v ? "true" : "false"; }

static void stats(xlate_state& st, reply* r) {
  std::size_t glyph_patched = 0, inplace_patched = 0;
  unsigned long long vram_applied = 0;
  for (const auto& g : st.glyph_labels) glyph_patched += g.patched ? 1 : 0;
  for (const auto& m : st.msg_inplace) inplace_patched += m.patched ? 1 : 0;
  for (const auto& p : st.vram_patches) vram_applied += p.applied;
  r->printf(
      "{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
      "\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,"
      "\"vram_patches\":%zu,\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
      "\"msg_inplace_pending\":%d}",
      st.xlate_lang.c_str(), tf(st.xlate_apply), tf(st.xlate_capture), st.entries.size(), st.captures.size(),
      static_cast<unsigned long long>(xlate_calls.load()), static_cast<unsigned long long>(xlate_hits.load()),
      st.glyph_labels.size(), glyph_patched, st.glyph_pending.load(), st.vram_patches.size(), vram_applied,
      st.msg_inplace.size(), inplace_patched, st.inplace_pending.load());
}

static void glyph_list(xlate_state& st, reply* r) {
  r->printf("[");
  bool first = true;
  for (const auto& g : st.glyph_labels) {
    // Stops before a record when fewer than about 256 bytes remain. A capacity below 256 makes the
    // limit negative, and the list then comes out empty.
    if (r->written() > r->cap - 256) break;
    std::string text;
    resident_json_append_string(&text, g.text);
    r->printf("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":%s}", first ? "" : ",", g.addr, g.width,
              tf(g.patched), text.c_str());
    first = false;
  }
  r->printf("]");
}

static void vpatch_list(xlate_state& st, reply* r) {
  // This view also acts: with translation on, it tries every patch regardless of the rectangle, so
  // the zeros do not matter. It calls the scan directly because xlate_command already holds the
  // lock that xlate_vram_patches_apply would take. Running it first lets the counts below include
  // this pass.
  const int now = st.xlate_apply ? xlate_vram_patches_scan(st, 0, 0, 0, 0, true) : 0;
  r->printf("{\"applied_now\":%d,\"patches\":[", now);
  bool first = true;
  for (const auto& p : st.vram_patches) {
    if (r->written() > r->cap - 160) break;
    r->printf("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
              static_cast<unsigned long long>(p.applied));
    first = false;
  }
  r->printf("]}");
}

static void capture_list(xlate_state& st, reply* r, bool todo) {
  r->printf("[");
  bool first = true;
  for (const auto& kv : st.captures) {
    const xlate_capture_record& c = kv.second;
    if (todo && c.translated) continue;
    if (r->written() > r->cap - 512) break;
    r->printf("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
              "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
              first ? "" : ",", static_cast<unsigned long long>(kv.first), c.addr, c.pc, c.ra,
              static_cast<unsigned>(c.len), static_cast<unsigned long long>(c.count),
              c.term == XLATE_TERM_FFFF ? "ffff" : "nul", tf(c.translated));
    for (u32 i = 0; i < c.stored_len && r->written() < r->cap - 4; ++i) r->printf("%02x", c.text[i]);
    r->printf("\"}");
    first = false;
  }
  r->printf("]");
}

int xlate_command(xlate_state& st, const char* sub, char* out, int capacity) {
  if (out == nullptr || capacity < 1) return 0;
  out[0] = '\0';
  reply r{out, capacity};
  std::unique_lock<std::mutex> hold(st.xlate_lock);
  const std::string s = sub != nullptr ? sub : "stats";
  if (s == "stats") {
    stats(st, &r);
  } else if (s == "reload") {
    // Runs with `xlate_lock` held, so the loader must not lock it again.
    xlate_load_tables(st);
    r.printf("{\"reloaded\":true,\"entries\":%zu}", st.entries.size());
  } else if (s == "glyph") {
    glyph_list(st, &r);
  } else if (s == "vpatch") {
    vpatch_list(st, &r);
  } else {
    capture_list(st, &r, s == "todo");
  }
  // A result equal to or above the capacity means that text was cut. A smaller one does not prove
  // a list complete, because the lists can break off early.
  return r.total;
}

int xlate_command(const char* sub, char* out, int capacity) {
  return xlate_command(xlate_state_global(), sub, out, capacity);
}
