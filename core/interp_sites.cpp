// Code-site analysis caches of the interpreter (see interp_sites.h).
#include "core/interp_sites.h"

#include <cstring>

#include "core/bus.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/interp.h"
#include "core/geometry_gates.h"
#include "core/geometry_port.h"

interp_site_cache_entry interp_screen_bound_cache[INTERP_SITE_CACHE_ENTRIES];
interp_site_cache_entry interp_screen_compare_cache[INTERP_SITE_CACHE_ENTRIES];
interp_site_cache_entry interp_backdrop_site_cache[INTERP_SITE_CACHE_ENTRIES];
interp_site_window_record interp_site_window = {};
interp_site_stats_record interp_site_stats = {};

constexpr u32 SCREEN_WINDOW_EXTRA = 0x200u;
constexpr u32 BACKDROP_WINDOW_EXTRA = 0x204u;
constexpr u32 BACKDROP_SCRATCH_ADDR = 0x1F800176u;  // scratchpad halfword of this game
constexpr u32 BACKDROP_DIVISOR_MAGIC = 0x66666667u;
constexpr u32 BACKDROP_SITES_MAX = 32;

// ---- instruction fields ----
static inline u32 f_op(u32 w) { return w >> 26; }
static inline int f_rs(u32 w) { return static_cast<int>((w >> 21) & 31); }
static inline int f_rt(u32 w) { return static_cast<int>((w >> 16) & 31); }
static inline int f_rd(u32 w) { return static_cast<int>((w >> 11) & 31); }
static inline u32 f_fn(u32 w) { return w & 0x3Fu; }
static inline u32 f_sa(u32 w) { return (w >> 6) & 31; }
static inline i32 f_simm(u32 w) { return static_cast<i16>(w & 0xFFFFu); }

// ---- the window ----

// Window bounds of pc: physical start and end (end exclusive for the copy
// rule); false when pc is not in RAM.
static bool window_bounds(u32 pc, u32 extra, u32* p_out, u32* start, u32* end) {
  const u32 phys = pc & 0x1FFFFFFFu;
  if (phys >= BUS_RAM_WINDOW) return false;
  const u32 p = phys & bus_ram_mask & ~3u;
  *p_out = p;
  *start = p < 0x200u ? 0 : p - 0x200u;
  const u32 e = p + extra;
  *end = e < bus_ram_active_size ? e : bus_ram_active_size;
  return true;
}

// Write generation of the pages under pc's window.
static u32 window_generation(u32 pc, u32 extra) {
  u32 p, start, end;
  if (!window_bounds(pc, extra, &p, &start, &end) || end <= start) return 0;
  return bus_ram_write_generation(start, end - start);
}

int interp_site_window_fill(u32 pc, u32 extra) {
  interp_site_window_record& w = interp_site_window;
  w.count = 0;
  w.start = 0;
  w.pc_index = 0;
  u32 p, start, end;
  if (!window_bounds(pc, extra, &p, &start, &end)) return 0;
  w.start = start;
  w.pc_index = static_cast<int>((p - start) / 4);
  if (start + 4 > end) return 0;
  for (u32 a = start; a + 8 <= end && w.count < static_cast<int>(INTERP_SITE_WINDOW_WORDS); a += 4)
    std::memcpy(&w.words[w.count++], bus_ram + a, 4);
  return w.count;
}

// The word now in RAM at pc (0xFFFFFFFF outside RAM and ROM).
static inline u32 word_now(u32 pc) { return interp_read_code_word(pc); }

// Looks pc up in a cache: the entry when it is a hit, else null (and the
// slot and current key for the caller to fill).
static interp_site_cache_entry* cache_slot(interp_site_cache_entry* cache, u32 pc, u32 extra,
                                           u32* gen, u32* word, bool* hit) {
  interp_site_cache_entry* e = &cache[(pc & 0x7FFCu) / 4];
  *gen = window_generation(pc, extra);
  *word = word_now(pc);
  *hit = e->filled && e->pc == pc && e->generation == *gen && e->word == *word;
  return e;
}

static void cache_fill(interp_site_cache_entry* e, u32 pc, u32 gen, u32 word, int result, i32 amount) {
  e->pc = pc;
  e->generation = gen;
  e->word = word;
  e->result = static_cast<i8>(result);
  e->filled = 1;
  e->amount = static_cast<i16>(amount);
}

// ---- screen caches ----

int interp_screen_bound_site(u32 pc) {
  u32 gen, word;
  bool hit;
  interp_site_cache_entry* e = cache_slot(interp_screen_bound_cache, pc, SCREEN_WINDOW_EXTRA, &gen, &word, &hit);
  if (hit) return e->result;
  ++interp_site_stats.screen_bound;
  int result = 0;
  const int n = interp_site_window_fill(pc, SCREEN_WINDOW_EXTRA);
  const core_geometry_port& g = core_geometry();
  if (n > 0 && g.code_compares_screen_wh(interp_site_window.words, n) &&
      g.code_is_signed_x_bound(interp_site_window.words, n, interp_site_window.pc_index))
    result = 1;
  cache_fill(e, pc, gen, word, result, 0);
  return result;
}

int interp_screen_compare_site(u32 pc) {
  u32 gen, word;
  bool hit;
  interp_site_cache_entry* e =
      cache_slot(interp_screen_compare_cache, pc, SCREEN_WINDOW_EXTRA, &gen, &word, &hit);
  if (hit) return e->result;
  ++interp_site_stats.screen_compare;
  const int n = interp_site_window_fill(pc, SCREEN_WINDOW_EXTRA);
  const int result =
      n > 0 && core_geometry().code_compares_screen_wh(interp_site_window.words, n) ? 1 : 0;
  cache_fill(e, pc, gen, word, result, 0);
  return result;
}

// ---- backward register tracers ----

// What word w writes, for the backward scan: the written register (-1 none),
// and in *call whether it is a call (JAL, JALR).
static int written_register(u32 w, bool* call) {
  *call = false;
  const u32 op = f_op(w);
  if (op == 3) {
    *call = true;
    return 31;
  }
  if (op == 0) {
    const u32 fn = f_fn(w);
    if (fn == 9) {
      *call = true;
      return f_rd(w);
    }
    if (fn <= 7 || fn == 0x10 || fn == 0x12 || (fn >= 0x20 && fn <= 0x2B)) return f_rd(w);
    return -1;
  }
  if (op >= 8 && op <= 15) return f_rt(w);
  if (op >= 0x20 && op <= 0x26) return f_rt(w);
  if ((op == 0x10 || op == 0x12) && f_rs(w) <= 2) return f_rt(w);
  return -1;
}

static inline bool is_cond_branch(u32 w) {
  const u32 op = f_op(w);
  return op == 1 || (op >= 4 && op <= 7);
}

// Finds, backward from index toward floor (exclusive), the word that writes
// reg; returns its index or -1 (no writer, a call that clobbers reg, an
// unresolvable jump join, or depth used up). A J's delay slot at k means the
// code after it is reached only by a branch: exactly one branch in the
// window targeting k + 1 continues the scan from that branch's delay slot
// with one less depth.
static int find_writer(int index, int floor, int reg, int* depth) {
  const u32* win = interp_site_window.words;
  const int n = interp_site_window.count;
  int k = index - 1;
  while (k > floor) {
    if (k >= 1 && k - 1 < n && f_op(win[k - 1]) == 2) {
      int found = -1, hits = 0;
      for (int b = k - 2; b > floor; --b) {
        if (is_cond_branch(win[b]) && b + 1 + f_simm(win[b]) == k + 1) {
          found = b;
          ++hits;
        }
      }
      if (hits != 1) return -1;
      if (--*depth <= 0) return -1;
      k = found + 1;  // the branch's delay slot runs before its target
      continue;
    }
    if (k >= n) {
      --k;
      continue;
    }
    bool call = false;
    const int wr = written_register(win[k], &call);
    if (call) {
      if (reg >= 16 && reg <= 23) {
        --k;
        continue;
      }
      return -1;
    }
    if (wr == reg) return k;
    --k;
  }
  return -1;
}

int interp_scan_reg_const(int index, int floor, int reg, int depth, u32* value) {
  if (reg == 0) {
    if (value) *value = 0;
    return 1;
  }
  if (depth <= 0 || index <= floor) return 0;
  int d = depth;
  const int k = find_writer(index, floor, reg, &d);
  if (k < 0) return 0;
  const u32 w = interp_site_window.words[k];
  const u32 op = f_op(w);
  u32 v = 0;
  if (op == 0x0F) {  // LUI
    v = (w & 0xFFFFu) << 16;
  } else if (op == 0x0D) {  // ORI
    if (!interp_scan_reg_const(k, floor, f_rs(w), d - 1, &v)) return 0;
    v |= w & 0xFFFFu;
  } else if (op == 0x09) {  // ADDIU
    if (!interp_scan_reg_const(k, floor, f_rs(w), d - 1, &v)) return 0;
    v += static_cast<u32>(f_simm(w));
  } else if (op == 0 && (f_fn(w) == 0x21 || f_fn(w) == 0x25) && ((f_rs(w) == 0) != (f_rt(w) == 0))) {
    return interp_scan_reg_const(k, floor, f_rs(w) != 0 ? f_rs(w) : f_rt(w), d - 1, value);
  } else {
    return 0;
  }
  if (value) *value = v;
  return 1;
}

int interp_scan_reg_from_scratch(int index, int floor, int reg, int budget) {
  if (reg == 0 || budget <= 0 || index <= floor) return 0;
  int d = budget;
  const int k = find_writer(index, floor, reg, &d);
  if (k < 0) return 0;
  const int left = d - 1;
  const u32 w = interp_site_window.words[k];
  const u32 op = f_op(w);
  if (op == 0x08 || op == 0x09) return interp_scan_reg_from_scratch(k, floor, f_rs(w), left);
  if (op == 0x21 || op == 0x25) {  // LH, LHU
    u32 base = 0;
    return interp_scan_reg_const(k, floor, f_rs(w), 4, &base) &&
                   base + static_cast<u32>(f_simm(w)) == BACKDROP_SCRATCH_ADDR
               ? 1
               : 0;
  }
  if (op == 0) {
    const u32 fn = f_fn(w);
    if (fn == 0x21)
      return interp_scan_reg_from_scratch(k, floor, f_rs(w), left) ||
                     interp_scan_reg_from_scratch(k, floor, f_rt(w), left)
                 ? 1
                 : 0;
    if (fn == 0x23) return interp_scan_reg_from_scratch(k, floor, f_rs(w), left);
    if (fn == 0x25 && ((f_rs(w) == 0) != (f_rt(w) == 0)))
      return interp_scan_reg_from_scratch(k, floor, f_rs(w) != 0 ? f_rs(w) : f_rt(w), left);
  }
  return 0;
}

// ---- backdrop detector ----

struct backdrop_site {
  u32 address;    // physical address of the ADDIU/ADDU
  u32 direction;  // 1 or 2
  u32 amount;     // |first - second|
};
struct backdrop_list {
  backdrop_site sites[BACKDROP_SITES_MAX];
  u32 count;
};

static void list_add(backdrop_list& list, u32 address, u32 direction, u32 amount) {
  for (u32 i = 0; i < list.count; ++i)
    if (list.sites[i].address == address) return;
  if (list.count >= BACKDROP_SITES_MAX) return;
  list.sites[list.count++] = {address, direction, amount};
}

// A move: ADDU or OR with exactly one nonzero source; that source or -1.
static int move_source(u32 w) {
  if (f_op(w) != 0 || (f_fn(w) != 0x21 && f_fn(w) != 0x25)) return -1;
  const int a = f_rs(w), b = f_rt(w);
  if ((a == 0) == (b == 0)) return -1;
  return a != 0 ? a : b;
}

// The sign-extension idiom after a move of R into d at m.
static bool idiom_at(const u32* win, int m, int R, int d) {
  const u32 sll = (static_cast<u32>(R) << 16) | (static_cast<u32>(R) << 11) | (16u << 6);
  const u32 bgez = (1u << 26) | (static_cast<u32>(R) << 21) | (1u << 16) | 3u;
  const u32 addu = (static_cast<u32>(d) << 11) | 0x21u;
  const u32 addiu = win[m + 3];
  const bool addiu_ok = f_op(addiu) == 0x09 && f_rt(addiu) == R && f_rs(addiu) == d;
  return win[m + 1] == sll && win[m + 2] == bgez && addiu_ok && win[m + 4] == addu &&
         win[m + 5] == addiu;
}

// The offset scan after the SRA into R at k: the two additions of R.
static void offset_scan(backdrop_list& list, int k, int R) {
  const u32* win = interp_site_window.words;
  const int n = interp_site_window.count;
  const u32 base = interp_site_window.start;
  int limit = k + 9 < n ? k + 9 : n;
  bool s1 = false, s2 = false;
  u32 a1 = 0, a2 = 0;
  int reg1 = -1;
  i32 imm1 = 0, imm2 = 0;
  for (int m = k + 1; m < limit; ++m) {
    const u32 w = win[m];
    const u32 op = f_op(w);
    const u32 fn = f_fn(w);
    if (op == 2) {
      if (m + 2 < limit) limit = m + 2;  // only its delay slot follows
      continue;
    }
    if (op == 3 || op == 1 || (op >= 4 && op <= 7) || (op == 0 && (fn == 8 || fn == 9))) break;
    const int src = move_source(w);
    if (src >= 0 && src == R) {
      const int d = f_rd(w);
      if (d == R) break;
      if (!s1) {
        if (limit > m + 6 && idiom_at(win, m, R, d)) {
          s1 = s2 = false;
          limit = m + 14 < n ? m + 14 : n;
          m += 5;  // the loop's step lands on m + 6
          continue;
        }
        s1 = true;
        a1 = base + 4u * static_cast<u32>(m);
        reg1 = d;
        imm1 = 0;
      } else if (d != reg1) {
        s2 = true;
        a2 = base + 4u * static_cast<u32>(m);
        imm2 = 0;
      } else {
        break;  // overwrites the first register
      }
    } else if (op == 0 && (fn == 0x21 || fn == 0x23) && src < 0 && (f_rs(w) == R || f_rt(w) == R)) {
      if (s1 || s2) break;
      R = f_rd(w);
    } else if ((op == 0x08 || op == 0x09) && f_rs(w) == R) {
      const int t = f_rt(w);
      if (!s1) {
        if (t == R) return;  // nothing recorded
        s1 = true;
        a1 = base + 4u * static_cast<u32>(m);
        reg1 = t;
        imm1 = f_simm(w);
      } else if (t != reg1) {
        s2 = true;
        a2 = base + 4u * static_cast<u32>(m);
        imm2 = f_simm(w);
      } else {
        break;
      }
    } else if (op == 0) {
      bool call = false;
      const int wr = written_register(w, &call);
      if (wr >= 0 && (wr == R || (s1 && wr == reg1))) break;
    } else if (op >= 8 && op <= 15) {
      const int t = f_rt(w);
      if (t == R || (s1 && t == reg1)) break;
    }
    if (s1 && s2) break;
  }
  if (!(s1 && s2) || imm1 == imm2) return;
  const u32 amount = static_cast<u32>(imm1 > imm2 ? imm1 - imm2 : imm2 - imm1);
  list_add(list, a1, imm2 < imm1 ? 2u : 1u, amount);
  list_add(list, a2, imm2 > imm1 ? 2u : 1u, amount);
}

// Detects the backdrop sites of the window now in interp_site_window.
static void backdrop_detect(backdrop_list& list) {
  const u32* win = interp_site_window.words;
  const int n = interp_site_window.count;
  list.count = 0;
  for (int j = 0; j < n; ++j) {
    const u32 w = win[j];
    if (f_op(w) != 0 || f_fn(w) != 0x18 || f_rs(w) == f_rt(w)) continue;
    const int ops[2][2] = {{f_rs(w), f_rt(w)}, {f_rt(w), f_rs(w)}};
    for (const auto& ab : ops) {
      const int floor = j - 48 > 0 ? j - 48 : 0;
      u32 c = 0;
      if (!interp_scan_reg_const(j, floor, ab[0], 4, &c) || c != BACKDROP_DIVISOR_MAGIC) continue;
      if (!interp_scan_reg_from_scratch(j, floor, ab[1], 8)) continue;
      if (!(j + 1 < n)) continue;
      const int stop = j + 17 < n ? j + 17 : n;
      int q = -1;  // quotient register (MFHI destination)
      for (int k = j + 1; k < stop; ++k) {
        const u32 x = win[k];
        const u32 op = f_op(x);
        if (op == 0 && f_fn(x) == 0x10) q = f_rd(x);
        if ((op >= 1 && op <= 7) || (op == 0 && (f_fn(x) == 8 || f_fn(x) == 9))) break;
        if (op == 0 && f_fn(x) == 3 && f_sa(x) == 5 && q >= 0 && f_rt(x) == q) {
          offset_scan(list, k, f_rd(x));
          break;
        }
      }
    }
  }
}

int interp_backdrop_lookup(u32 pc, i32* amount) {
  u32 gen, word;
  bool hit;
  interp_site_cache_entry* e =
      cache_slot(interp_backdrop_site_cache, pc, BACKDROP_WINDOW_EXTRA, &gen, &word, &hit);
  if (!hit) {
    ++interp_site_stats.backdrop;
    int mode = 0;
    i32 amt = 0;
    if (interp_site_window_fill(pc, BACKDROP_WINDOW_EXTRA) > 0) {
      static backdrop_list list;
      backdrop_detect(list);
      const u32 p = (pc & 0x1FFFFFFFu) & bus_ram_mask & ~3u;
      for (u32 i = 0; i < list.count; ++i) {
        if (list.sites[i].address == p) {
          mode = static_cast<int>(list.sites[i].direction);
          amt = static_cast<i32>(list.sites[i].amount);
          break;
        }
      }
    }
    cache_fill(e, pc, gen, word, mode, amt);
  }
  if (amount) *amount = e->amount;
  return e->result;
}

// ---- the backdrop rewrite ----

int interp_backdrop_site(cpu_state* ctx, u32 pc, u32 word) {
  i32 amount = 0;
  const int mode = interp_backdrop_lookup(pc, &amount);
  if (mode == 0) return 0;
  u32* r = ctx->gpr;
  const u32 op = f_op(word);
  int dest;
  u32 value;
  if (op == 0x08 || op == 0x09) {
    dest = f_rt(word);
    value = r[f_rs(word)] + static_cast<u32>(f_simm(word));
  } else {
    dest = f_rd(word);
    value = f_rt(word) != 0 ? r[f_rt(word)] : r[f_rs(word)];
  }
  ws_backdrop_seen = 1;
  ws_backdrop_records_itself = 1;  // recorded below with the site's context
  const i32 result = core_geometry().extend_backdrop_x(static_cast<i32>(value), mode == 2, amount);
  r[dest] = static_cast<u32>(result);
  r[0] = 0;
  // Data of this game: r23 counts the strips, r20 the strip table, r16 the
  // record whose fourth byte is logged, the scratchpad halfword the width.
  const i32 count = static_cast<i16>(r[23]);
  const u32 scratch = ctx->read32(BACKDROP_SCRATCH_ADDR & ~3u);
  const i32 scratch_half = static_cast<i16>(scratch >> ((BACKDROP_SCRATCH_ADDR & 2u) * 8));
  const u32 byte_at = r[16] + 3;
  const u32 byte = (ctx->read32(byte_at & ~3u) >> ((byte_at & 3u) * 8)) & 0xFFu;
  core_geometry().backdrop_ring_record(pc, mode, amount, static_cast<i32>(value), result, count,
                                       scratch_half, byte, r[20], r[16]);
  if (count >= 1 && count <= 256) {
    ws_backdrop_ref_words[0] = r[20];
    ws_backdrop_ref_words[1] = ctx->read32(r[20] + 4u * static_cast<u32>(count)) + r[20] + 0x400u;
  }
  return 1;
}

u32 interp_ws_clip_edge_load(u32 pc, u32 value) {
  const core_geometry_port& g = core_geometry();
  if (!(g.site_kind(pc) & GEOM_SITE_CLIP_EDGE_X_LOAD)) return value;
  return static_cast<u32>(g.range_widen(static_cast<i32>(value), g.clip_edge_width()));
}

void interp_sites_test_reset() {
  std::memset(interp_screen_bound_cache, 0, sizeof(interp_screen_bound_cache));
  std::memset(interp_screen_compare_cache, 0, sizeof(interp_screen_compare_cache));
  std::memset(interp_backdrop_site_cache, 0, sizeof(interp_backdrop_site_cache));
  interp_site_window = {};
  interp_site_stats = {};
}
