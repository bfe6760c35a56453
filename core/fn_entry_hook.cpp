// The function-entry hook, game start, the rings, the function trace and the
// draw-distance clamp sites.
#include "core/fn_entry_hook.h"
#include "diag/guest_watch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/device_calls.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/fatal_cpu.h"
#include "core/game_dispatch.h"
#include "core/run_state_port.h"
#include "diag/recorders.h"
#include "diag/parity_trace.h"
#include "core/mod_hook_gates.h"
#include "core/mod_hook_port.h"
#include "platform/env_switches.h"

// Runs the bookkeeping done when a guest function is entered. fn_entry_hook logs the entry and
// large stack changes, feeds the sampler and tracers, and until the game has started passes the pc
// to exec_check_game_entry, which does the one-time start work. The rings and the trace are
// indexed by a running sequence number masked with their size, so sizes must be powers of two and
// new records overwrite the oldest. The clamp sites are a separate sorted table, loaded from
// configuration and searched by address and instruction word.
fn_dispatch_ring_entry fn_dispatch_ring[FN_DISPATCH_RING_ENTRIES];
u64 fn_dispatch_ring_seq = 0;
fn_sp_ring_entry fn_sp_ring[FN_SP_RING_ENTRIES];
u64 fn_sp_ring_seq = 0;
u32 fn_last_sp = 0;

u64 fntrace_seq = 0;
i32 fntrace_freeze = 0;
static fntrace_entry* s_trace = nullptr;  // FNTRACE_ENTRIES, allocated on first use
static u32 s_armed[FNTRACE_ARMED_MAX];
static u32 s_armed_count = 0;
static u8 s_arm_all = 0;
static i32 s_trace_all_cached = -1;  // PSX_FNTRACE_ALL, -1 until read

static u32 s_entry_pc = 0;    // physical entry pc of the game; 0 = none
static i32 s_started = 0;     // the game has started
// Compared with bios_bail_absorbed at each entry; a difference triggers one hot-loop sample,
// however many bails were absorbed in between.
static u64 s_last_absorbed = 0;  // last seen count of absorbed bails

static clamp_site s_sites[DRAWDIST_CLAMP_MAX];
static int s_site_count = 0;
static i32 s_clamp_enabled = 0;
i32 drawdist_clamp_live = 0;

// ---- function trace ----

void fntrace_arm(u32 addr) {
  if (addr == 0xFFFFFFFFu) {
    s_arm_all = 1;
    return;
  }
  if (addr == 0) {
    fntrace_clear();
    return;
  }
  // A duplicate takes no second slot, and an address beyond FNTRACE_ARMED_MAX is dropped silently.
  for (u32 i = 0; i < s_armed_count; ++i)
    if (s_armed[i] == addr) return;
  if (s_armed_count < FNTRACE_ARMED_MAX) s_armed[s_armed_count++] = addr;
}

// Forgets the armed addresses and the arm-all flag; recorded entries and the PSX_FNTRACE_ALL
// setting stay.
void fntrace_clear() {
  s_armed_count = 0;
  s_arm_all = 0;
}
u32 fntrace_count() { return s_armed_count; }
u32 fntrace_armed_at(u32 i) { return i < s_armed_count ? s_armed[i] : 0; }
int fntrace_arm_all() { return s_arm_all; }
void fntrace_reset_seq() { fntrace_seq = 0; }
int fntrace_allocated() { return s_trace != nullptr; }

static bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';';
}

void fntrace_init_from_env(const char* name) {
  const char* s = name ? env_switch_value(name) : nullptr;
  if (s == nullptr) return;
  while (*s) {
    if (is_separator(*s)) {
      ++s;
      continue;
    }
    // The tests short-circuit, so a short token is never read past its terminator. "allx" fails
    // the last test and is then skipped as no number.
    if (std::tolower(static_cast<unsigned char>(s[0])) == 'a' &&
        std::tolower(static_cast<unsigned char>(s[1])) == 'l' &&
        std::tolower(static_cast<unsigned char>(s[2])) == 'l' && (s[3] == 0 || is_separator(s[3]))) {
      s_arm_all = 1;
      s += 3;
      continue;
    }
    char* end = nullptr;
    // Base 0 accepts 0x for hex and a leading 0 for octal. A token of 0 reaches fntrace_arm as the
    // clear request, undoing the tokens before it.
    const unsigned long v = std::strtoul(s, &end, 0);
    if (end != s) fntrace_arm(static_cast<u32>(v));
    // The rest of the token (or a token that is no number) is skipped.
    s = end != s ? end : s;
    while (*s && !is_separator(*s)) ++s;
  }
}

const fntrace_entry* fntrace_entry_at(u64 seq) {
  // Only the last FNTRACE_ENTRIES records still exist. With fntrace_seq at FNTRACE_ENTRIES + 5,
  // sequence 4 is already overwritten and 5 is the oldest one returned.
  if (s_trace == nullptr || seq >= fntrace_seq || fntrace_seq - seq > FNTRACE_ENTRIES)
    return nullptr;
  return &s_trace[seq & (FNTRACE_ENTRIES - 1)];
}

static bool trace_wanted(u32 pc) {
  if (s_trace_all_cached < 0) {
    // On when set and its first character is neither empty nor "0".
    const char* v = env_switch_value("PSX_FNTRACE_ALL");
    s_trace_all_cached = v != nullptr && v[0] != 0 && v[0] != '0' ? 1 : 0;
  }
  if (s_trace_all_cached || s_arm_all) return true;
  // The match is exact, segment bits included: arming 0x00012340 does not trace an entry at
  // 0x80012340.
  for (u32 i = 0; i < s_armed_count; ++i)
    if (s_armed[i] == pc) return true;
  return false;
}

static void trace_write(const cpu_state* ctx, u32 pc) {
  if (s_trace == nullptr) {
    s_trace = static_cast<fntrace_entry*>(std::calloc(FNTRACE_ENTRIES, sizeof(fntrace_entry)));
    // The sequence number does not advance, and the next wanted entry tries the allocation again.
    if (s_trace == nullptr) return;  // no memory: the trace stays empty
  }
  const u32* g = ctx->gpr;
  s_trace[fntrace_seq & (FNTRACE_ENTRIES - 1)] = {
      static_cast<u32>(host_frame_count), pc, g[31], g[4], g[5], g[6], g[7], g[19], g[29]};
  ++fntrace_seq;
}

// ---- the hook ----

static u32 read_via_slot(void* ctx, u32 address) {
  return static_cast<cpu_state*>(ctx)->read32(address);
}

static u32 current_tcb() {
  // Two reads: the word at 0x108 points to a cell whose first word is the result. The mask turns
  // that pointer into a physical address; a null pointer gives 0.
  const u32 p = bus_read32(0x108u);
  return p != 0 ? bus_read32(p & 0x1FFFFFFFu) : 0;
}

void fn_entry_hook(cpu_state* ctx, u32 pc) {
  if (__builtin_expect(mod_ram_plan_pending != 0, 0)) core_mods().ram_plan_at_entry(pc);

  const u32 ra = ctx->gpr[31];
  const u32 sp = ctx->gpr[29];
  fn_dispatch_ring[fn_dispatch_ring_seq & (FN_DISPATCH_RING_ENTRIES - 1)] = {clock_now(), pc, ra,
                                                                             sp};
  ++fn_dispatch_ring_seq;

  // Tests for a change of 64 KiB block, not for distance: 0x801FFFF8 to 0x80200000 counts,
  // 0x80100000 to 0x8010FFF0 does not.
  if ((sp ^ fn_last_sp) >= 0x10000u) {
    // The first stack pointer after a reset only sets the baseline, as there is no earlier value
    // to report.
    if (fn_last_sp != 0) {
      fn_sp_ring[fn_sp_ring_seq & (FN_SP_RING_ENTRIES - 1)] = {
          fn_sp_ring_seq, clock_now(), fn_last_sp, sp, pc, ra, current_tcb(),
          static_cast<u32>(host_frame_count)};
      ++fn_sp_ring_seq;
    }
    fn_last_sp = sp;
  }

  if (__builtin_expect(xlate_entry_hook_live != 0, 0)) core_mods().translate_entry(ctx, pc);

  if (parity_armed())
    parity_record_transition(0, pc, ctx->gpr[31], ctx->gpr[29], pc, read_via_slot, ctx);

  if (bios_bail_absorbed != s_last_absorbed) {
    s_last_absorbed = bios_bail_absorbed;
    hotloop_sample(exec_last_dispatch_key, ctx->gpr[29], pc, ctx->gpr[31]);
  }

  if (!s_started && s_entry_pc != 0) exec_check_game_entry(ctx, pc);

  // Taken before the freeze below, so the entry that triggers it can still be traced as the last
  // record.
  const i32 was_frozen = fntrace_freeze;
  // True for physical addresses 0 to 0x3F in any segment: 0x8000003C matches, 0x80000040 does not.
  if ((pc & 0x1FFFFFC0u) == 0) {
    fntrace_freeze = 1;
    insn_freeze_set();
  }
  if (!was_frozen && trace_wanted(pc)) trace_write(ctx, pc);
}

// ---- game start ----

void exec_set_game_entry_pc(u32 pc) {
  // Stored without segment bits, as exec_check_game_entry compares it; setting it also rearms the
  // start detection.
  s_entry_pc = pc & 0x1FFFFFFFu;
  s_started = 0;
}
int exec_game_started() { return s_started; }
void exec_set_game_started(int flag) { s_started = flag != 0 ? 1 : 0; }

void exec_check_game_entry(cpu_state* ctx, u32 pc) {
  if (s_started || s_entry_pc == 0) return;
  const bool at_entry = (pc & 0x1FFFFFFFu) == s_entry_pc;
  // Without an exact hit, an entry into directly callable game code also counts as the start,
  // provided a pristine image exists.
  if (!at_entry &&
      !(bus_has_pristine_image() && game_code_in_range(pc) && game_can_direct_call(pc)))
    return;
  // Set before the work below, so a nested call returns at once.
  s_started = 1;
  bus_clean_image_pages();
  bus_clear_low_words();
  cdrom_apply_speed_divisor();
  run_state().entry_dump(ctx);
}

u32 exec_frame_number() { return static_cast<u32>(host_frame_count); }

// ---- draw-distance clamp sites ----

int drawdist_clamp_load(const clamp_site* sites, int count) {
  // A null list or a count of zero or less empties the table, which also turns drawdist_clamp_live
  // off.
  int n = count > 0 && sites != nullptr ? count : 0;
  if (n > static_cast<int>(DRAWDIST_CLAMP_MAX)) {
    std::fprintf(stderr, "tarnwick: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n",
                 n, static_cast<int>(DRAWDIST_CLAMP_MAX));
    n = static_cast<int>(DRAWDIST_CLAMP_MAX);
  }
  for (int i = 0; i < n; ++i) {
    s_sites[i] = sites[i];
    s_sites[i].address &= 0x1FFFFFFFu;
  }
  // Sites of one address keep their configuration order.
  if (n > 1)
    std::stable_sort(s_sites, s_sites + n,
                     [](const clamp_site& a, const clamp_site& b) { return a.address < b.address; });
  s_site_count = n;
  // Computed here and in drawdist_clamp_set_enabled, so loading and enabling may come in either
  // order.
  drawdist_clamp_live = s_clamp_enabled && n > 0 ? 1 : 0;
  return n;
}

void drawdist_clamp_set_enabled(int on) {
  s_clamp_enabled = on != 0 ? 1 : 0;
  drawdist_clamp_live = on != 0 && s_site_count > 0 ? 1 : 0;
}

const clamp_site* drawdist_clamp_lookup(u32 pc, u32 word) {
  const u32 a = pc & 0x1FFFFFFFu;
  int lo = 0, hi = s_site_count;
  // Lower-bound search for the first site not below a. For 0x200 in {0x100, 0x200, 0x200, 0x300},
  // hi drops to 2, then 1, and lo ends at 1.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (s_sites[mid].address < a) lo = mid + 1;
    else hi = mid;
  }
  // The word must match too, so other code now at that address is not clamped.
  if (lo < s_site_count && s_sites[lo].address == a && s_sites[lo].word == word)
    return &s_sites[lo];
  return nullptr;
}

int drawdist_clamp_lookup(u32 pc, u32 word, u32* reg, i32* limit) {
  const clamp_site* s = drawdist_clamp_lookup(pc, word);
  // On a miss reg and limit keep the caller's values.
  if (s == nullptr) return 0;
  if (reg) *reg = s->reg;
  if (limit) *limit = s->max;
  return 1;
}

int drawdist_clamp_count() { return s_site_count; }

// Keeps the entry pc, the clamp sites, the cached switch and the trace buffer.
void fn_entry_reset() {
  std::memset(fn_dispatch_ring, 0, sizeof fn_dispatch_ring);
  std::memset(fn_sp_ring, 0, sizeof fn_sp_ring);
  fn_dispatch_ring_seq = fn_sp_ring_seq = 0;
  fn_last_sp = 0;
  fntrace_seq = 0;
  fntrace_freeze = 0;
  fntrace_clear();
  s_started = 0;
  // Starts from the current count, not 0, so bails absorbed before the reset cause no sample at
  // the next entry.
  s_last_absorbed = bios_bail_absorbed;
}

void fn_entry_test_reset() {
  fn_entry_reset();
  s_trace_all_cached = -1;
  s_entry_pc = 0;
  s_site_count = 0;
  s_clamp_enabled = 0;
  drawdist_clamp_live = 0;
}
