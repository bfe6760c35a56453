// The dispatch slow path (see dispatch_slow.h; span runs: core/dispatch_span.cpp).
#include "core/dispatch_slow.h"

#include <cstring>

#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/game_dispatch.h"
#include "core/interp.h"
#include "core/precise_slice.h"
#include "core/interp_sites.h"
#include "core/fn_entry_hook.h"
#include "diag/guest_watch.h"
#include "core/hot_addr.h"
#include "core/lockstep.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/segment_miss.h"
#include "diag/diag.h"
#include "diag/event_ring.h"
#include "diag/debug_poll_port.h"
#include "diag/recorders.h"
#include "core/mod_hook_gates.h"
#include "core/mod_hook_port.h"
#include "core/native_gates.h"
#include "platform/env.h"

i32 dispatch_slow_active = 0;
i32 exec_phase_code = EXEC_PHASE_NONE;
u64 dispatch_slow_calls = 0;
u32 dispatch_slow_last_pc = 0;
int (*dispatch_slow_test_handler)(cpu_state*, u32, u32) = nullptr;

dispatch_entry_stat dispatch_entry_stats[DISPATCH_ENTRY_STATS];
dispatch_refusal_record dispatch_slow_refusal = {};
u32 dispatch_last_exit_pc = 0;
u64 exec_slow_dispatch_count = 0;
u64 exec_slow_interp_entries = 0;
u64 exec_interp_dispatch_count = 0;
u64 dispatch_handoffs = 0;
u64 dispatch_guard_yields = 0;
u64 dispatch_late_refusals = 0;
u64 dispatch_sentinel_hits = 0;
u64 dispatch_sentinel_outside = 0;
u64 dispatch_pc0_restored = 0;
u64 dispatch_forced_services = 0;
u64 dispatch_largest_gap = 0;
i32 dispatch_follow_off = 0;
u64 dispatch_pc0_exits = 0;
dispatch_pc0_first_record dispatch_pc0_first = {};
u32 dispatch_entry_poll_counter = 0;
u32 dispatch_entry_bitmap[EXEC_WORD_BITMAP_WORDS];
u32 dispatch_segment_bitmaps[3][EXEC_WORD_BITMAP_WORDS];

static int s_guard_tripped = 0;

static i32 s_recursion_limit = 0;  // 0 until read
static env_flag s_dirty_poll{"PSX_DIRTY_ENTRY_POLL", env_on_test::on_unless_zero};

i32 exec_phase() { return exec_phase_code; }

i32 dispatch_recursion_limit_get() {
  if (s_recursion_limit == 0) {
    static env_number limit{"PSX_RECURSION_LIMIT", 256, 10};
    env_number_forget(&limit);
    i64 v = env_number_get(&limit);
    if (v < 33) v = 32;  // "raised to 32 when below 33"
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    s_recursion_limit = static_cast<i32>(v);
  }
  return s_recursion_limit;
}

int dispatch_dirty_entry_poll_enabled() { return env_flag_on(&s_dirty_poll) ? 1 : 0; }

static inline bool in_span(u32 phys) {
  u32 start = 0, end = 0;
  dispatch_span_bounds(&start, &end);
  return end != 0 && phys >= start && phys < end;
}

// Folds a physical address below 8 MiB into the active RAM size.
static inline u32 fold(u32 phys) { return phys < BUS_RAM_WINDOW ? (phys & bus_ram_mask) : phys; }

// The entry-statistics slot of pc (claimed when free), or null.
static dispatch_entry_stat* entry_stat(u32 pc, u32 phys) {
  const u32 h = pc * 227761u;
  for (u32 i = 0; i < 128; ++i) {
    dispatch_entry_stat& e = dispatch_entry_stats[(h + i) & (DISPATCH_ENTRY_STATS - 1)];
    if (e.pc == phys) return &e;
    if (e.pc == 0) {
      e = {};
      e.pc = phys;
      return &e;
    }
  }
  return nullptr;
}

// The interrupt service with the given check pc and site, unless the quiet
// pass (which reads neither) stands for it.
static void service_at(cpu_state* ctx, u32 pc, u32 site) {
  if (cpu_irq_quiet_pass(ctx)) return;
  cpu_irq_service_at(ctx, pc, site);
}

// The instruction word at pc: RAM inline, everything else through the
// interpreter's reader.
static inline u32 code_word(u32 pc) {
  const u32 phys = pc & 0x1FFFFFFFu;
  if (phys >= BUS_RAM_WINDOW) return interp_read_code_word(pc);
  u32 w;
  std::memcpy(&w, bus_ram + (phys & bus_ram_mask & ~3u), 4);
  return w;
}

// Per-call state shared by the steps below.
struct slow_call {
  cpu_state* ctx;
  u32 entry_pc;
  i32 saved_active;
  i32 saved_phase;
  u64 stamp;  // exec_dispatch_count at the last service
  interp_position saved_at;  // the position of an outer run, put back at the end
};

// The common end of every result-1 exit.
static int finish(slow_call& c) {
  cpu_state* ctx = c.ctx;
  interp_load_delay_commit(ctx->gpr);
  if (ctx->pc == 0) {
    if (dispatch_pc0_exits++ == 0) {
      dispatch_pc0_first = {1, c.entry_pc, ctx->gpr[31], static_cast<u32>(cpu_in_exception()),
                            cpu_irq_check_pc};
    }
  }
  const u64 gap = exec_dispatch_count - c.stamp;
  if (gap > dispatch_largest_gap) dispatch_largest_gap = gap;
  if (gap >= 4096 && exec_dispatch_reentry == 0) {
    c.stamp = exec_dispatch_count;
    exec_irq_check_stamp = exec_dispatch_count;
    ++dispatch_forced_services;
    const u32 pc = ctx->pc;
    service_at(ctx, pc, 6);
    if (ctx->pc == 0 && pc != 0) {
      ctx->pc = pc;
      ++dispatch_pc0_restored;
    }
  }
  dispatch_slow_active = c.saved_active;
  exec_phase_code = c.saved_phase;
  interp_at = c.saved_at;
  return 1;
}

static int decline(slow_call& c) {
  dispatch_slow_active = c.saved_active;
  exec_phase_code = c.saved_phase;
  interp_at = c.saved_at;
  return 0;
}

// Whether the address is code the interpreter may run.
static bool interpretable(u32 phys, u32 f, bool in_game) {
  if (bus_addr_needs_interp(phys) || in_game) return true;
  if (f >= bus_ram_active_size) return false;
  if (f < overlay_region_floor && (f < 0x10000u || f >= text_image_lo)) return false;
  if (!interp_decodable(interp_read_code_word(phys))) return false;
  bus_mark_dirty(f, 4);  // the page counts as dirty: interpreted from now on
  return true;
}

// The interrupt check at a control-transfer target p (site 1 or 2). Returns
// 1 when the loop must end (bail, or the service redirected execution).
static int transfer_check(slow_call& c, u32 p, u32 site) {
  cpu_state* ctx = c.ctx;
  c.stamp = exec_dispatch_count;
  exec_irq_check_stamp = exec_dispatch_count;
  if (!cpu_irq_checked_here(p)) service_at(ctx, p, site);
  if (exec_dispatch_reentry != 0) return 1;
  if (ctx->pc == 0) {
    ctx->pc = p;
    ++dispatch_pc0_restored;
  }
  if (((ctx->pc ^ p) & 0x1FFFFFFFu) != 0) return 1;
  ctx->pc = p;
  return 0;
}

// JAL, JALR, BLTZAL and BGEZAL: the transfers that enter a function.
static bool is_call(u32 word) {
  const u32 op = word >> 26;
  return op == 3u || (op == 0u && (word & 0x3Fu) == 9u) || (op == 1u && ((word >> 16) & 0x1Eu) == 0x10u);
}

// The entry bits of the executed-code evidence for a dispatch of pc (f its
// folded RAM offset), while the overlay capture records.
static void note_entry_evidence(u32 pc, u32 f) {
  if (exec_evidence_on == 0 || f >= BUS_RAM_WINDOW) return;
  const u32 idx = f >> 7;
  const u32 bit = 1u << ((pc >> 2) & 31);
  dispatch_entry_bitmap[idx] |= bit;
  const u32 seg = pc >> 29;
  const int which = seg == 0 ? 0 : seg == 4 ? 1 : seg == 5 ? 2 : -1;
  if (which >= 0) dispatch_segment_bitmaps[which][idx] |= bit;
}

// The steps below for a branch or jump of a sequential run whose target t
// the loop would go on at in place, done for interp_run_seq: the target is
// neither pc 0, the return address, low RAM, a native overlay entry nor a
// possible compiled entry, is interpreted code, and its interrupt check is
// the quiet pass (or already ran there); no re-entry, exception return,
// mod hook or debug poll is due. Then only the instruction count, the check
// stamps and the quiet pass remain, and they are done here in their order.
// 0 (nothing done) for anything else: the loop handles it itself.
static int follow_in_place(interp_seq_state* s, cpu_state* ctx, u32 done) {
  const u32 t = ctx->pc;
  if (t == 0 || t == s->return_pc || exec_dispatch_reentry != 0 || exc_return_armed != 0 ||
      mod_function_entry_hook_count != 0 || ((s->n_base + done + 1) & 0xFFFu) == 0)
    return 0;
  const bool checked = cpu_irq_checked_here(t);
  if (!checked && !cpu_irq_quiet_pass_ready(ctx)) return 0;
  // The tests of the target alone, unless the run vouches that they passed
  // for this target and nothing that could change them ran since.
  if (!s->target_known) {
    const u32 tphys = t & 0x1FFFFFFFu;
    if (fold(tphys) < 0x10000u) return 0;
    if (!bus_addr_needs_interp(tphys) || native_has_entry(fold(tphys))) return 0;
    if (s->may_hand_off && (t == INTERP_HOT_ADDRESS || game_dispatch_row(t) != nullptr)) return 0;
  }
  slow_call& c = *static_cast<slow_call*>(s->user);
  ++exec_dispatch_count;
  // A followed transfer is a dispatch of its target: the capture's entries
  // (its compile seeds) must see it as the slow path's own entry would.
  note_entry_evidence(t, fold(t & 0x1FFFFFFFu));
  c.stamp = exec_dispatch_count;
  exec_irq_check_stamp = exec_dispatch_count;
  if (!checked) cpu_irq_quiet_pass_take();
  return 1;
}

// The refusal record of a run from entry_pc that stopped after n
// instructions at pc (word) for the reason given.
static void record_refusal(const cpu_state* ctx, u32 entry_pc, u32 n, u32 pc, u32 word, const char* message) {
  dispatch_slow_refusal.count++;
  dispatch_slow_refusal.entry_pc = entry_pc;
  dispatch_slow_refusal.r31 = ctx->gpr[31];
  dispatch_slow_refusal.r29 = ctx->gpr[29];
  dispatch_slow_refusal.instructions = n;
  dispatch_slow_refusal.pc = pc;
  dispatch_slow_refusal.word = word;
  dispatch_slow_refusal.message = message;
}

// The other executors (a translated function, a native overlay), outside a
// span. True when one of them ran pc; *in_game says whether pc lies in the
// game's translated range.
static bool run_elsewhere(cpu_state* ctx, u32 pc, bool* in_game) {
  if (game_can_direct_call(pc)) {
    ++exec_mixed_depth;
    lockstep_func_gate(ctx, pc);
    exec_phase_code = EXEC_PHASE_CALLED;
    const int ran = game_dispatch(ctx, pc);
    exec_phase_code = EXEC_PHASE_SLOW_PATH;
    lockstep_func_finish_dispatched(ctx, pc, ran);
    --exec_mixed_depth;
    if (ran) return true;
  }
  *in_game = game_code_in_range(pc) != 0;
  if (*in_game)
    dispatch_alias_resolve(pc, game_is_entry, ctx->gpr[31], ctx->gpr[29], static_cast<u32>(host_frame_count));
  return native_dispatch(ctx, pc) != 0;
}

// The entry's counts, statistics and evidence. False when a mod's
// function-entry hook took the call.
static bool note_entry(cpu_state* ctx, u32 pc, u32 phys, u32 f, dispatch_entry_stat** stat_out) {
  if (phys < 0x10000u) {
    ++exec_slow_interp_entries;
  } else if (phys >= overlay_region_floor || bus_addr_needs_interp(phys)) {
    ++exec_slow_interp_entries;
    ++exec_interp_dispatch_count;
  }
  if (mod_function_entry_hook_count != 0 && core_mods().function_entry(ctx, pc)) return false;
  dispatch_entry_stat* stat = entry_stat(pc, phys);
  *stat_out = stat;
  if (stat) ++stat->entries;
  interp_block_note(ctx->gpr, pc, static_cast<u32>(host_frame_count));
  note_entry_evidence(pc, f);
  if (pc != dispatch_last_exit_pc && stat) {
    ++stat->guarded;
    u8 result = 0;
    stat->last_guard_crc = native_calls().last_guard_crc(phys, &result);
    stat->last_guard_result = result;
    stat->last_r31 = ctx->gpr[31];
  }
  return true;
}

// The dirty-entry poll: a block-exit service at the entry when an
// interrupt is pending and enabled, or on every 64th entry. True when the
// service sent execution elsewhere.
static bool entry_poll_diverted(slow_call& c, u32 pc) {
  cpu_state* ctx = c.ctx;
  const u32 sr = ctx->cop0[COP0_SR];
  bool poll = (irq_status & irq_mask) != 0 && (sr & 0x401u) == 0x401u && !cpu_in_exception();
  if (!poll) poll = ((++dispatch_entry_poll_counter) & 63u) == 0;
  if (!poll) return false;
  ctx->pc = pc;
  c.stamp = exec_dispatch_count;
  cpu_block_exit_hook(ctx, pc);
  if (ctx->pc == 0) ctx->pc = pc;
  return ((ctx->pc ^ pc) & 0x1FFFFFFFu) != 0;
}

// The interpreter's walk from the entry.
struct slow_walk {
  u32 p;            // the instruction to run next
  u32 n;            // instructions run
  int dirty;        // p lies in code that must be interpreted
  int low;          // the entry lies in low RAM (the kernel's)
  bool may_hand_off;
  u32 return_pc;
};

// After a control transfer to ctx->pc: the interrupt check at the target,
// then the run goes on there in place, or hands off to a native or
// translated entry or a mod hook, or leaves. True to leave.
static bool after_transfer(slow_call& c, slow_walk& w, u32 word) {
  cpu_state* ctx = c.ctx;
  if (exec_dispatch_reentry != 0) return true;
  cpu_exception_return_unwind_if_armed(ctx);
  const u32 t = ctx->pc;
  if (t == 0 || transfer_check(c, t, 1)) return true;
  const u32 tphys = t & 0x1FFFFFFFu;
  // A call the run goes on at without the dispatcher gets the translation
  // text hook here (the dispatcher runs it for the rest).
  const bool stays = !(t == w.return_pc || w.low || fold(tphys) < 0x10000u || !bus_addr_needs_interp(tphys));
  if (stays && xlate_entry_hook_live != 0 && is_call(word)) core_mods().translate_entry(ctx, t);
  if (!stays) return true;
  if ((native_has_entry(fold(tphys)) && native_dispatch(ctx, t)) ||
      (w.may_hand_off && interp_enter_compiled(ctx, t))) {
    ++dispatch_handoffs;
    return true;
  }
  if (mod_function_entry_hook_count != 0 && core_mods().function_entry(ctx, t)) return true;
  w.dirty = 1;
  if ((w.n & 0xFFFu) == 0) debug_server_poll_at(t);
  w.p = t;
  return false;
}

// After an instruction that went on to q: a translated entry, the return
// address (with its interrupt check), a blessed kernel patch, more
// interpreted code, or a leave to the dispatcher. True to leave.
static bool after_sequential(slow_call& c, slow_walk& w, u32 q) {
  cpu_state* ctx = c.ctx;
  const u32 qphys = q & 0x1FFFFFFFu;
  if (w.may_hand_off && game_can_direct_call_alt(q) && interp_enter_compiled(ctx, q)) {
    ++dispatch_handoffs;
    return true;
  }
  if (w.return_pc != 0 && q == w.return_pc) {
    ctx->pc = w.return_pc;
    c.stamp = exec_dispatch_count;
    exec_irq_check_stamp = exec_dispatch_count;
    if (!cpu_irq_checked_here(w.return_pc)) service_at(ctx, w.return_pc, 2);
    if (ctx->pc == 0) {
      ctx->pc = w.return_pc;
      ++dispatch_pc0_restored;
    }
    return true;
  }
  if (qphys < 0x10000u && !interp_load_delay.active && bus_kernel_patch_range_end(qphys) &&
      bus_kernel_bless_check(qphys)) {
    ctx->pc = q;
    ++dispatch_handoffs;
    return true;
  }
  if (w.dirty && (q >> 12) == (w.p >> 12)) {
    w.p = q;
    return false;
  }
  if (bus_addr_needs_interp(qphys)) {
    if ((q >> 12) != (w.p >> 12)) w.dirty = 1;
    w.p = q;
    return false;
  }
  if (game_code_in_range(q) && !game_can_direct_call(q)) {
    w.dirty = 0;
    w.p = q;
    return false;
  }
  ctx->pc = q;
  interp_irq_check_site(ctx, q, 3);
  return true;
}

// The instruction guard: the run yields where interpretation would go on,
// with a forced service when none ran for 4096 instructions.
static void guard_yield(slow_call& c, const slow_walk& w) {
  cpu_state* ctx = c.ctx;
  record_refusal(ctx, c.entry_pc, w.n, w.p, interp_read_code_word(w.p), "instruction guard");
  ++dispatch_guard_yields;
  ctx->pc = w.p;
  if (exec_dispatch_count - c.stamp < 4096) return;
  c.stamp = exec_dispatch_count;
  exec_irq_check_stamp = exec_dispatch_count;
  interp_load_delay_commit(ctx->gpr);
  service_at(ctx, w.p, 4);
  if (ctx->pc == 0) {
    ctx->pc = w.p;
    ++dispatch_pc0_restored;
  }
}

// MTC0 to SR that leaves a software interrupt pending and enabled: the
// service runs at once, at the instruction after it.
static void service_after_sr_write(cpu_state* ctx, u32 word, int r, u32 p, u32 next) {
  if ((word & 0xFFE0F000u) != 0x40806000u) return;
  const u32 sr = ctx->cop0[COP0_SR];
  if ((sr & ctx->cop0[COP0_CAUSE] & 0x300u) == 0 || (sr & 1u) == 0) return;
  const u32 q = (r == 0 && next != 0) ? next : p + 4;
  ctx->pc = q;
  interp_load_delay_commit(ctx->gpr);
  service_at(ctx, q, cpu_irq_check_site);
}

// The interpreter loop from the entry: sequential runs through the
// threaded interpreter where the code is known to be interpreted, single
// steps elsewhere. Returns 0 to decline (refused at once), 1 when done.
static int interpret_from(slow_call& c, slow_walk& w, dispatch_entry_stat* stat) {
  cpu_state* ctx = c.ctx;
  for (;;) {
    u32 word;
    u32 next = 0;
    int r;
    interp_note_pc(w.p);
    if (w.dirty) {
      // Known interpreted code: the sequential run stays in the interpreter.
      interp_seq_state s{w.p, code_word(w.p), 0, DISPATCH_INSN_GUARD - 1 - w.n, w.return_pc,
                         w.may_hand_off ? 1 : 0, 0, w.n,
                         w.low || dispatch_follow_off ? nullptr : follow_in_place, &c, 0};
      r = interp_run_seq(ctx, &s);
      w.n += s.done;
      w.p = s.pc;
      word = s.word;
      next = s.next;
    } else {
      word = code_word(w.p);
      r = interp_run(ctx, w.p, word, &next);
    }
    if (interp_refusal.flag) {
      if (w.n == 0) return decline(c);
      record_refusal(ctx, c.entry_pc, w.n, interp_refusal.pc, interp_refusal.word, interp_refusal.message);
      ++dispatch_late_refusals;
      ctx->pc = 0;
      return finish(c);
    }
    ++exec_dispatch_count;
    service_after_sr_write(ctx, word, r, w.p, next);
    ++w.n;
    const bool leave = r != 0 ? after_transfer(c, w, word) : after_sequential(c, w, next);
    if (leave) break;
    if (w.n >= DISPATCH_INSN_GUARD) {
      guard_yield(c, w);
      break;
    }
  }
  ++exec_slow_dispatch_count;
  if (stat) stat->interpreted += w.n;
  dispatch_last_exit_pc = ctx->pc;
  return finish(c);
}

int dispatch_slow_path(cpu_state* ctx, u32 pc, u32 return_pc) {
  ++dispatch_slow_calls;
  dispatch_slow_last_pc = pc;
  if (dispatch_slow_test_handler) return dispatch_slow_test_handler(ctx, pc, return_pc);

  const u32 phys = pc & 0x1FFFFFFFu;
  const u32 f = fold(phys);
  if (__builtin_expect(dbg_dispatch_probe_on != 0, 0) && dbg_dispatch_probe(ctx, phys) != 0) fntrace_freeze = 1;

  // Recursion guard.
  if (!s_guard_tripped && bios_dispatch_depth > dispatch_recursion_limit_get()) {
    s_guard_tripped = 1;
    fatal_halt(
        "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + dirty_block "
        "cycle for the recursing PC)");
  }
  // Game start, hot addresses.
  exec_check_game_entry(ctx, pc);
  if (pc == 0x80046264u || pc == 0x8001A954u) hot_address_note(pc);
  // Phase words.
  slow_call c{ctx, pc, dispatch_slow_active, exec_phase_code, exec_irq_check_stamp, interp_at};
  interp_at = {0, exec_nesting_depth};
  dispatch_slow_active = 1;
  exec_phase_code = EXEC_PHASE_SLOW_PATH;

  // The exception sentinel.
  if (pc == EXC_SENTINEL) {
    ++dispatch_sentinel_hits;
    if (!cpu_in_exception()) ++dispatch_sentinel_outside;
    ctx->pc = 0;
    if (cpu_in_exception()) cpu_exception_abort();
    return finish(c);
  }

  const bool spanned = in_span(phys);
  bool in_game = true;
  if (!spanned && run_elsewhere(ctx, pc, &in_game)) return finish(c);

  // Interpretable? The scratchpad is data memory only: an instruction
  // fetch from it is a bus error on the console.
  if (interp_fetch_bus_error(phys)) {
    interp_guest_exception(ctx, pc, EXC_CODE_IBE);
    return finish(c);
  }
  if (!interpretable(phys, f, in_game)) return decline(c);

  interp_refusal.flag = 0;
  // Without a game table no compiled entry exists to hand off to.
  slow_walk w{pc, 0, 0, 1, !spanned && in_game && game_dispatch_active_table() != nullptr, return_pc};
  dispatch_entry_stat* stat = nullptr;
  if (!spanned) {
    w.low = f < 0x10000u;
    if (!note_entry(ctx, pc, phys, f, &stat)) return finish(c);
  }
  dispatch_last_exit_pc = 0;
  // Whether the entry lies in code that must be interpreted.
  w.dirty = bus_addr_needs_interp(phys);

  if (dispatch_dirty_entry_poll_enabled() && entry_poll_diverted(c, pc)) {
    ++exec_slow_dispatch_count;
    dispatch_last_exit_pc = ctx->pc;
    return finish(c);
  }
  return interpret_from(c, w, stat);
}

void dispatch_slow_reset() {
  dispatch_slow_active = 0;
  exec_phase_code = EXEC_PHASE_NONE;
  dispatch_slow_calls = 0;
  dispatch_slow_last_pc = 0;
  for (dispatch_entry_stat& e : dispatch_entry_stats) e = {};
  dispatch_slow_refusal = {};
  dispatch_last_exit_pc = 0;
  exec_slow_dispatch_count = 0;
  exec_slow_interp_entries = 0;
  exec_interp_dispatch_count = 0;
  dispatch_handoffs = 0;
  dispatch_guard_yields = 0;
  dispatch_late_refusals = 0;
  dispatch_sentinel_hits = 0;
  dispatch_sentinel_outside = 0;
  dispatch_pc0_restored = 0;
  dispatch_forced_services = 0;
  dispatch_largest_gap = 0;
  dispatch_pc0_exits = 0;
  dispatch_pc0_first = {};
  dispatch_entry_poll_counter = 0;
  dispatch_span_reset();
  s_guard_tripped = 0;
  s_recursion_limit = 0;
}

void dispatch_slow_test_reset() {
  dispatch_slow_reset();
  dispatch_slow_test_handler = nullptr;
  env_flag_forget(&s_dirty_poll);
}
