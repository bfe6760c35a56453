// The translation text hook, the fixed-address passes and the VRAM patches.
#include "modrt/xlate_hook.h"

#include <cstdlib>
#include <mutex>

#include "core/bus.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "gpu/renderer.h"
#include "modrt/mod_entry_services.h"
#include "modrt/mod_hooks.h"
#include "modrt/xlate_capture.h"
#include "platform/env_switches.h"

// Looks through the four argument registers at guest function entries for strings, hashes each one
// and points the register at an encoded translation below the stack pointer, leaving the source
// text untouched. Every 512th active call also retries the fixed-address passes, which overwrite
// text in place once the expected source bytes are in guest memory. VRAM patches likewise compare
// their source pixels before they write. The tables are shared with the capture code and the debug
// command under `xlate_lock`, which the hook holds only for short steps because the functions it
// calls take it again.
std::atomic<u64> xlate_calls{0};
std::atomic<u64> xlate_hits{0};

static constexpr u32 k_recent_slots = 32;
// Covers the longest replacement, 512 bytes of text and a two-byte terminator, yet stays below the
// 520-byte stride between buffers.
static constexpr u32 k_recent_span = 516;
// Start addresses of the latest scratch buffers; 0 marks an empty slot.
static std::atomic<u32> s_recent[k_recent_slots];
static std::atomic<u32> s_recent_index{0};

// The two switches, read once on first use (-1 = not read yet).
static std::atomic<int> s_little_endian{-1};
static std::atomic<int> s_allow_nul{-1};

static bool env_switch(std::atomic<int>& cached, const char* name) {
  int v = cached.load(std::memory_order_relaxed);
  if (v < 0) {
    const char* e = env_switch_value(name);
    // Only a value that begins with '1' turns a switch on; an unset one or "true" leaves it off.
    v = e != nullptr && e[0] == '1' ? 1 : 0;
    cached.store(v, std::memory_order_relaxed);
  }
  return v != 0;
}

void xlate_hook_test_reset() {
  xlate_calls = 0;
  xlate_hits = 0;
  for (auto& r : s_recent) r = 0;
  s_recent_index = 0;
  s_little_endian = -1;
  s_allow_nul = -1;
}

// ---- guest memory ----

bool xlate_in_window(u32 addr) { return (addr & 0x1F800000u) == 0; }

bool xlate_span_in_window(u32 addr, u64 length) {
  if (length == 0 || !xlate_in_window(addr)) return false;
  // The segment bits are masked off and the sum is 64 bits wide, so it cannot wrap. From
  // 0x807FFFFF a length of 1 gives 0x800000 and passes; a length of 2 does not.
  return (addr & 0x1FFFFFFFu) + length <= k_xlate_window_bytes;
}

u8 xlate_guest_read8(u32 addr) {
  u8* ram = bus_ram_base();
  if (ram == nullptr || !xlate_in_window(addr)) return 0;
  return ram[addr & bus_ram_mask];
}

void xlate_guest_write8(u32 addr, u8 value) {
  u8* ram = bus_ram_base();
  if (ram == nullptr || !xlate_in_window(addr)) return;
  ram[addr & bus_ram_mask] = value;
}

static bool guest_holds(u32 addr, const std::vector<u8>& bytes) {
  // An empty list matches anything, so a glyph label without source bytes is written without a
  // comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (xlate_guest_read8(addr + static_cast<u32>(i)) != bytes[i]) return false;
  return true;
}

// Writes the bytes at addr and tells the pristine executable image about
// them (only when the first byte lies inside the window).
static void guest_write_reported(u32 addr, const std::vector<u8>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) xlate_guest_write8(addr + static_cast<u32>(i), bytes[i]);
  if (!bytes.empty() && xlate_in_window(addr))
    bus_pristine_image_patch(addr & 0x1FFFFFFFu, bytes.data(), static_cast<u32>(bytes.size()));
}

// ---- text encoding ----

u16 xlate_glyph_code(u32 c) {
  if (c >= '0' && c <= '9') return static_cast<u16>(0x824F + (c - '0'));
  if (c >= 'A' && c <= 'Z') return static_cast<u16>(0x8260 + (c - 'A'));
  if (c >= 'a' && c <= 'z') return static_cast<u16>(0x8281 + (c - 'a'));
  switch (c) {
    case '!': return 0x8149;
    case '"': return 0x8168;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case ']': return 0x816E;
    case '_': return 0x8151;
    default: return 0x8140;
  }
}

std::vector<u32> xlate_decode_reduced(const std::string& text) {
  std::vector<u32> out;
  const u8* s = reinterpret_cast<const u8*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const u8 b = s[i];
    u32 cp;
    if (b < 0x80) {
      cp = b;
      i += 1;
    } else if (b >= 0xC0 && b <= 0xDF && i + 1 < n) {
      cp = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n) {
      cp = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
      i += 3;
    } else {
      // Stray continuation bytes, leads with too few bytes after them and four-byte sequences
      // arrive here one byte at a time. A four-byte character therefore becomes four spaces.
      cp = 0x20;
      i += 1;
    }
    // Folding comes before the 0x7F limit, otherwise full-width letters would turn into spaces:
    // 0xFF21 - 0xFEE0 = 0x41, 'A'.
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    else if (cp == 0x3000) cp = 0x20;
    if (cp >= 0x7F) cp = 0x20;
    out.push_back(cp);
  }
  return out;
}

std::vector<u8> xlate_encode_replacement(const std::string& text, u32 term, bool little_endian) {
  std::vector<u8> out;
  for (u32 cp : xlate_decode_reduced(text)) {
    if (cp == 0x0A) {
      if (term == XLATE_TERM_FFFF) {
        out.push_back(0xFE);
        out.push_back(0xFF);
      }
    } else if (cp == 0x0D) {
      // Control pairs keep this byte order whatever `little_endian` says; only glyph codes follow
      // it. 'A' is 0x8260, written as 82 60, or as 60 82 when little-endian.
      out.push_back(0x10);
      out.push_back(0xFC);
    } else if (cp == 0x0C) {
      out.push_back(0x30);
      out.push_back(0xFC);
    } else {
      const u16 g = xlate_glyph_code(cp);
      const u8 hi = static_cast<u8>(g >> 8), lo = static_cast<u8>(g);
      out.push_back(little_endian ? lo : hi);
      out.push_back(little_endian ? hi : lo);
    }
  }
  return out;
}

// The fixed-address passes store codes low byte first regardless of the PSX_XLATE_LE switch, so a
// full-width space lies in memory as 40 81.
static void push_le(std::vector<u8>* out, u16 g) {
  out->push_back(static_cast<u8>(g));
  out->push_back(static_cast<u8>(g >> 8));
}

// ---- the fixed-address passes ----

void xlate_glyph_label_pass(xlate_state& st) {
  // Recounted from zero on each pass, because the hook stops calling a pass once its pending count
  // is 0.
  i32 pending = 0;
  for (xlate_glyph_label& g : st.glyph_labels) {
    if (g.patched || g.text.empty() || g.width == 0) continue;
    // Only whole glyphs are written: a width of 7 uses 6 bytes and leaves the last one alone.
    const u32 w = g.width & ~1u;
    // A label whose source is not in memory yet stays pending and is tried again later. The size
    // tests come first so that the comparison remains within the checked span.
    if (g.width > k_xlate_max_text || !xlate_span_in_window(g.addr, g.width) || g.src.size() > g.width ||
        !guest_holds(g.addr, g.src)) {
      ++pending;
      continue;
    }
    std::vector<u8> out;
    for (u32 cp : xlate_decode_reduced(g.text)) {
      // Longer text is cut at the width, and shorter text is padded to cover the old label: "ABC"
      // in a width of 8 becomes three glyphs and one space.
      if (out.size() + 2 > w) break;
      push_le(&out, xlate_glyph_code(cp));
    }
    while (out.size() + 2 <= w) push_le(&out, 0x8140);
    // A width of 1 rounds down to 0, so no glyph fits and the label is counted as pending.
    if (out.empty() || out.size() > g.width) {
      ++pending;
      continue;
    }
    guest_write_reported(g.addr, out);
    g.patched = true;
  }
  st.glyph_pending = pending;
}

void xlate_msg_inplace_pass(xlate_state& st) {
  i32 pending = 0;
  for (xlate_msg_inplace& m : st.msg_inplace) {
    // The source's size is the room available for the translation, so an entry without a source is
    // passed over and not counted.
    if (m.patched || m.text.empty() || m.src.empty()) continue;
    if (m.src.size() > k_xlate_max_text || !xlate_span_in_window(m.addr, m.src.size()) ||
        !guest_holds(m.addr, m.src)) {
      ++pending;
      continue;
    }
    const u32 s = static_cast<u32>(m.src.size());
    std::vector<u8> out;
    for (u32 cp : xlate_decode_reduced(m.text)) {
      if (out.size() + 2 > s) break;  // the text is cut to the source's length in whole glyphs
      if (cp == 0x0D) push_le(&out, 0xFC10);
      else if (cp == 0x0C) push_le(&out, 0xFC30);
      else if (cp == 0x0A) push_le(&out, 0xFFFE);
      else push_le(&out, xlate_glyph_code(cp));
    }
    // A one-byte source has no room for a glyph. Marking it done without writing keeps it out of
    // later passes.
    if (out.empty()) {
      m.patched = true;
      continue;
    }
    // Padding puts the terminator directly after an even-sized source: 12 source bytes and 4
    // glyphs give 8 + 4 bytes, with the terminator at offset 12. Without a terminator kind, the
    // rest of the source is left standing.
    if (m.term != XLATE_TERM_NONE)
      while (out.size() + 2 <= s) push_le(&out, 0x8140);
    // The terminator goes with the text; only the bytes that land inside the
    // window are written and reported.
    const u32 l = static_cast<u32>(out.size());
    if (m.term == XLATE_TERM_NUL && xlate_in_window(m.addr + l)) {
      out.push_back(0x00);
    } else if (m.term == XLATE_TERM_FFFF && xlate_in_window(m.addr + l + 1)) {
      out.push_back(0xFF);
      out.push_back(0xFF);
    }
    guest_write_reported(m.addr, out);
    m.patched = true;
  }
  st.inplace_pending = pending;
}

void xlate_msg_sep_pass(xlate_state& st) {
  i32 pending = 0;
  for (xlate_msg_sep& s : st.msg_seps) {
    if (s.patched) continue;
    // Looks for a full-width space stored low byte first. Overwriting it with 0xFF 0xFF ends the
    // string at that point, in scan_string's terms.
    if (!xlate_in_window(s.addr) || !xlate_in_window(s.addr + 1) || xlate_guest_read8(s.addr) != 0x40 ||
        xlate_guest_read8(s.addr + 1) != 0x81) {
      ++pending;
      continue;
    }
    guest_write_reported(s.addr, {0xFF, 0xFF});
    s.patched = true;
  }
  st.sep_pending = pending;
}

// ---- the text hook ----

static bool counts_as_char(u8 b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

static bool recent_buffer(u32 h) {
  for (const auto& slot : s_recent) {
    const u32 b = slot.load(std::memory_order_relaxed);
    // A pointer into the middle of a buffer counts too, which keeps translated text from being
    // captured or translated again. Testing `b <= h` first prevents the unsigned difference from
    // wrapping.
    if (b != 0 && b <= h && h - b < k_recent_span) return true;
  }
  return false;
}

// The string at h: its bytes (no terminator) and kind; false when it has no
// terminator within 512 bytes.
static bool scan_string(u32 h, std::vector<u8>* bytes, u32* term, u32* chars, u32* doubles) {
  bytes->clear();
  *chars = 0;
  *doubles = 0;
  for (u32 p = 0;;) {
    // Tested before the terminator is looked for, so 511 bytes of text are accepted and 512 are
    // not.
    if (p >= k_xlate_max_text) return false;
    const u32 a = h + p;
    // The window's end closes a string just as a zero byte does.
    if (!xlate_in_window(a)) {
      *term = XLATE_TERM_NUL;
      return true;
    }
    const u8 b = xlate_guest_read8(a);
    const u8 next = xlate_guest_read8(a + 1);
    if (b == 0xFF && next == 0xFF && xlate_in_window(a + 1)) {
      *term = XLATE_TERM_FFFF;
      return true;
    }
    if (b == 0x00) {
      *term = XLATE_TERM_NUL;
      return true;
    }
    if (xlate_sjis_lead(b) && xlate_sjis_trail(next)) {
      bytes->push_back(b);
      bytes->push_back(next);
      ++*chars;
      ++*doubles;
      p += 2;
    } else {
      bytes->push_back(b);
      // Other single bytes remain in the text, and so in the hash, but do not count towards the
      // caller's minimum length.
      if (counts_as_char(b)) ++*chars;
      p += 1;
    }
  }
}

// A NUL-terminated source may hold no control byte but line feed and 0x10.
static bool nul_source_clean(const std::vector<u8>& s) {
  for (std::size_t p = 0; p < s.size();) {
    if (p + 1 < s.size() && xlate_sjis_lead(s[p]) && xlate_sjis_trail(s[p + 1])) {
      p += 2;
      continue;
    }
    if (s[p] < 0x20 && s[p] != 0x0A && s[p] != 0x10) return false;
    p += 1;
  }
  return true;
}

// Writes the replacement of one string into buffer number `k` of this call;
// the buffer's address, or 0 when nothing was replaced.
static u32 replace(xlate_state& st, u64 hash, const std::vector<u8>& src, u32 found, u32 sp, u32 k) {
  std::string text;
  u32 entry_term;
  {
    // The entry is copied under the lock, so the encoding and guest writes below can run without
    // it and do not depend on the table staying unchanged.
    std::lock_guard<std::mutex> hold(st.xlate_lock);
    auto it = st.entries.find(hash);
    if (it == st.entries.end()) return 0;
    text = it->second.text;
    entry_term = it->second.term;
  }
  if (found == XLATE_TERM_NUL && !env_switch(s_allow_nul, "PSX_XLATE_ALLOW_NUL") && !nul_source_clean(src))
    return 0;
  // An entry marked NUL adopts the terminator found in the guest; any other kind in the entry
  // takes precedence over it.
  const u32 t = entry_term == XLATE_TERM_NUL ? found : entry_term;
  const std::vector<u8> out =
      xlate_encode_replacement(text, t, env_switch(s_little_endian, "PSX_XLATE_LE"));
  const u32 l = static_cast<u32>(out.size());
  // With sp = 0x801FFFF4, buffer 0 starts at 0x801FF6F0 and buffer 1 at 0x801FF4E8.
  const u32 d = (sp & ~7u) - k_xlate_scratch_below_sp - k * k_xlate_buffer_stride;
  // All checks precede the first write, and a translation over 512 bytes is refused whole, not
  // cut. The fourth buffer starts 0xF18 bytes below the aligned sp, so the 0x80001000 minimum
  // keeps `d` from dropping below 0x80000000.
  if (l < 1 || l > k_xlate_max_text || sp < 0x80001000u || !xlate_in_window(d) || !xlate_in_window(d + l + 2))
    return 0;
  for (u32 i = 0; i < l; ++i) xlate_guest_write8(d + i, out[i]);
  if (t == XLATE_TERM_FFFF) {
    xlate_guest_write8(d + l, 0xFF);
    xlate_guest_write8(d + l + 1, 0xFF);
  } else {
    xlate_guest_write8(d + l, 0x00);
  }
  // The slots are reused in turn, so a buffer is forgotten after 32 further replacements.
  const u32 slot = s_recent_index.fetch_add(1, std::memory_order_relaxed) % k_recent_slots;
  s_recent[slot].store(d, std::memory_order_relaxed);
  xlate_hits.fetch_add(1, std::memory_order_relaxed);
  return d;
}

void xlate_hook_args(xlate_state& st, u32 args[4], u32 sp, u32 ra, u32 pc) {
  const bool capture = st.xlate_capture.load(std::memory_order_relaxed);
  const bool apply = st.xlate_apply.load(std::memory_order_relaxed);
  if (!capture && !apply) return;
  if (bus_ram_base() == nullptr) return;
  const u64 n = xlate_calls.fetch_add(1, std::memory_order_relaxed);
  // The count before the increment is used, so the passes are already due on the very first call.
  if (apply && n % 512 == 0) {
    // The pending count is read without the lock, which is taken only when there is work. Each
    // block releases it again before the capture and replacement steps, which lock the same mutex.
    if (st.glyph_pending > 0) {
      std::lock_guard<std::mutex> hold(st.xlate_lock);
      xlate_glyph_label_pass(st);
    }
    if (st.inplace_pending > 0) {
      std::lock_guard<std::mutex> hold(st.xlate_lock);
      xlate_msg_inplace_pass(st);
    }
    if (st.sep_pending > 0) {
      std::lock_guard<std::mutex> hold(st.xlate_lock);
      xlate_msg_sep_pass(st);
    }
  }
  std::vector<u8> bytes;
  u32 buffers = 0;
  for (int r = 0; r < 4; ++r) {
    const u32 h = args[r];
    // Arguments may be plain numbers: 5 also lies inside the window. The first byte, the
    // terminator scan and the minimum length have to sort these out.
    if (!xlate_in_window(h)) continue;
    const u8 first = xlate_guest_read8(h);
    if (!counts_as_char(first) && !xlate_sjis_lead(first)) continue;
    if (recent_buffer(h)) continue;
    u32 term = 0, chars = 0, doubles = 0;
    if (!scan_string(h, &bytes, &term, &chars, &doubles)) continue;
    // Two double-byte characters or three characters of any kind are needed: "AB" is skipped,
    // "ABC" goes on.
    if (doubles < 2 && chars < 3) continue;
    const u64 hash = xlate_text_hash(bytes.data(), bytes.size());
    // Capture precedes the `apply` test, so strings are also recorded while translation is off.
    if (capture) xlate_capture_step(st, h, pc, ra, bytes.data(), bytes.size(), term, hash);
    if (!apply) continue;
    const u32 d = replace(st, hash, bytes, term, sp, buffers);
    if (d != 0) {
      args[r] = d;
      // Counts replaced arguments only, so the buffers of one call follow each other without gaps.
      ++buffers;
    }
  }
}

void xlate_hook_refresh_live() {
  const xlate_state& st = xlate_state_global();
  xlate_entry_hook_live = st.xlate_apply || st.xlate_capture ? 1 : 0;
}

void xlate_on_function_entry(cpu_state* ctx, u32 pc) {
  xlate_state& st = xlate_state_global();
  if (!st.xlate_capture.load(std::memory_order_relaxed) && !st.xlate_apply.load(std::memory_order_relaxed))
    return;
  // The kernel's RAM (its exception vectors and handlers run on their own
  // stack, with the interrupted code's registers) and the BIOS ROM are not
  // the game's functions: their argument registers are left alone.
  const u32 phys = pc & 0x1FFFFFFFu;
  // Segment bits are already gone: 0x80010000 becomes 0x10000, the first address accepted, and
  // 0xBFC00000 becomes 0x1FC00000, which is refused.
  if (phys < 0x10000u || phys >= 0x1FC00000u) return;
  u32 args[4] = {ctx->gpr[4], ctx->gpr[5], ctx->gpr[6], ctx->gpr[7]};
  xlate_hook_args(st, args, ctx->gpr[29], ctx->gpr[31], pc);
  for (int r = 0; r < 4; ++r)
    if (ctx->gpr[4 + r] != args[r]) ctx->gpr[4 + r] = args[r];
}

// ---- VRAM patches ----

i32 xlate_vram_patches_scan(xlate_state& st, i32 x, i32 y, i32 w, i32 h, bool force) {
  i32 applied = 0;
  for (xlate_vram_patch& p : st.vram_patches) {
    // A patch must lie wholly inside the rectangle. One at x 60 with width 8 is skipped for an
    // upload of x 0, width 64, since 68 > 64.
    if (!force && (p.x < x || p.y < y || p.x + p.w > x + w || p.y + p.h > y + h)) continue;
    bool same = true;
    for (i32 row = 0; row < p.h && same; ++row)
      for (i32 col = 0; col < p.w; ++col)
        if (renderer_vram_read(p.x + col, p.y + row) != p.src[static_cast<std::size_t>(row * p.w + col)]) {
          same = false;
          break;
        }
    // No pixel is written until the whole source has matched. Patches carry no done mark, so each
    // upload that brings the source back is replaced again.
    if (!same) continue;
    for (i32 row = 0; row < p.h; ++row)
      for (i32 col = 0; col < p.w; ++col)
        renderer_poke(p.x + col, p.y + row, p.dst[static_cast<std::size_t>(row * p.w + col)]);
    ++p.applied;
    ++applied;
  }
  return applied;
}

void xlate_vram_patches_apply(i32 x, i32 y, i32 w, i32 h) {
  xlate_state& st = xlate_state_global();
  // Checked before locking, so uploads do not touch the mutex when there is nothing to apply.
  if (st.vram_patch_count <= 0 || !st.xlate_apply) return;
  std::lock_guard<std::mutex> hold(st.xlate_lock);
  xlate_vram_patches_scan(st, x, y, w, h, false);
}
