// The interpreter's threaded run: stretches of known code in RAM run
// through the decode cache, one handler per kind with its own dispatch,
// with the same results, counts and timing as the per-instruction step.
#include <cstring>

#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/game_dispatch.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/interp_decode.h"
#include "core/precise_slice.h"
#include "core/interp_sites.h"
#include "core/fn_entry_hook.h"
#include "core/interp_ram_load.h"
#include "core/interp_step.h"
#include "core/load_timing.h"
#include "core/stall_timing.h"

// The instructions that may complete in place from pc, done instructions
// into the run, before a continuation test of the run comes due: the limit,
// the last word of pc's page (its next pc is on the next page) and the word
// before the return address.
static inline u32 seq_left(u32 pc, u32 done, u32 limit, u32 return_pc) {
  u32 n = done < limit ? limit - done : 0;
  const u32 page = (0xFFFu - (pc & 0xFFFu)) >> 2;
  if (page < n) n = page;
  const u32 ahead = return_pc - pc;
  if (return_pc != 0 && ahead != 0 && (ahead & 3u) == 0 && (ahead >> 2) - 1 < n) n = (ahead >> 2) - 1;
  return n;
}

// The one-cycle charge; true when it called nothing (no scheduler run, no
// general charge), so that nothing outside the interpreter can have changed.
// The cycles a RAM load left pending are folded in as interp_charge_one
// folds them.
static inline __attribute__((always_inline)) bool charge_one_quiet() {
  if (__builtin_expect(((clock_ratio_q16 ^ CLOCK_RATIO_ONE) |
                        static_cast<u32>(clock_event_step_conservative)) == 0, 1))
    return clock_commit_pending_first_quiet(1);
  interp_charge_one();
  return false;
}

// Clears the absorb counters of the fields kind names (an ALU or branch
// kind; a constant everywhere but an ALU delay slot).
static inline __attribute__((always_inline)) void clear_fields(u32 kind, u8* a, u32 rs, u32 rt, u32 rd) {
  const u8 f = interp_kind_fields.fields[kind];
  if (f & INTERP_RS) a[rs] = 0;
  if (f & INTERP_RT) a[rt] = 0;
  if (f & INTERP_RD) a[rd] = 0;
}

// A load of the threaded run at an aligned addr, its timing charged; the
// value loaded (sign- or zero-extended). *quiet: it called nothing that
// could have changed what the run tested (a RAM load whose charges only
// deferred or committed nothing).
static inline __attribute__((always_inline)) u32 threaded_load(cpu_state* ctx, const interp_decoded& d, u32 addr,
                                                                bool fast_clock, bool* quiet) {
  const u32 rt = d.rt, touched = 1u << d.rs;
  *quiet = false;
  if (d.kind == IK_LB || d.kind == IK_LBU) {
    const u32 b = cpu_load8_timed(ctx, addr, rt, touched) & 0xFFu;
    return d.kind == IK_LB ? static_cast<u32>(static_cast<i32>(static_cast<i8>(b))) : b;
  }
  const bool half = d.kind != IK_LW;
  u32 v;
  if (!interp_general_load(addr)) {
    // Served from RAM: only the load's charges may call out. While the
    // clock is plain they usually only defer; any call commits cycles.
    bool quiet_load = true;
    if (cpu_load_delay_mode != 0 &&
        !(fast_clock && cpu_load_delay_mode > 0 && interp_ram_load_account_plain(ctx, rt, touched))) {
      const u64 cycles0 = clock_cycles;
      if (cpu_load_delay_mode > 0 || (cpu_load_delay_mode < 0 && cpu_load_delay_enabled()))
        interp_ram_load_account(ctx, rt, touched);
      quiet_load = clock_cycles == cycles0;
    }
    v = half ? interp_ram_half(addr) : interp_ram_word(addr);
    *quiet = quiet_load;
  } else {
    v = half ? cpu_load16_timed(ctx, addr, rt, touched) & 0xFFFFu : cpu_load32_timed(ctx, addr, rt, touched);
  }
  if (d.kind == IK_LH) v = static_cast<u32>(static_cast<i32>(static_cast<i16>(v)));
  return v;
}

// The transfer that just ended the run's last instruction, followed in
// place by the slow path's own steps when it has them and the run may go
// on; true when it was.
static inline bool follow_transfer(interp_seq_state* s, cpu_state* ctx, u32 done, bool quiet, u32 followed) {
  if (s->transfer_in_place == nullptr || done >= s->limit || interp_refusal.flag) return false;
  // The target tests of transfer_in_place depend only on the target and on
  // state that only code outside the run can change.
  s->target_known = quiet && ctx->pc == followed ? 1 : 0;
  const int followed_now = s->transfer_in_place(s, ctx, done);
  s->target_known = 0;
  return followed_now != 0;
}

// The steps of the run, written out in each handler that takes them: the
// run keeps its state in interp_run_threaded's locals, so the steps are
// macros over them. (The same state in a local record with always-inlined
// step functions compiles to slower code: the record's members are given
// worse registers than locals and the hot dispatch spills the decoded
// fields.)

// The record of the word at pc, and its handler.
#define TW_FETCH()                                                   \
  do {                                                               \
    interp_note_pc(pc);                                              \
    phys = pc & 0x1FFFFFFFu;                                         \
    const u32 index_ = (phys & mask) >> 2;                           \
    std::memcpy(&word, bus_ram + (index_ << 2), 4);                  \
    d = interp_decoded_get(index_, word);                            \
    goto* k_labels[d.kind];                                          \
  } while (0)
#define TW_CLOCK_REFRESH()                                                              \
  do {                                                                                  \
    committed = false;                                                                  \
    deadline = clock_next_event;                                                        \
    fast_clock = ((clock_ratio_q16 ^ CLOCK_RATIO_ONE) | clock_pending_cycles |          \
                  static_cast<u32>(clock_event_step_conservative) |                     \
                  static_cast<u32>(clock_scheduler_busy)) == 0 &&                       \
                 deadline != 0;                                                         \
  } while (0)
// The executed-code bitmap and the fetch model's tag test for the instruction at (p, ph).
#define TW_PRE(p, ph)                                                            \
  do {                                                                           \
    if ((ph) < active) {                                                         \
      const u32 w_ = (ph) >> 2;                                                  \
      const u32 bit_ = 1u << (w_ & 31);                                          \
      if (__builtin_expect((interp_insn_bitmap[w_ >> 5] & bit_) == 0, 0)) {      \
        interp_insn_bitmap[w_ >> 5] |= bit_;                                     \
        interp_page_bitmap[(ph) >> 17] |= 1u << (((p) >> 12) & 31);              \
      }                                                                          \
    }                                                                            \
    if (ic > 0 && icache_tags[((p) >> 2) & (ICACHE_WORDS - 1)] != (p)) {         \
      icache_fetch(ctx, p);                                                      \
      recheck = true;                                                            \
      quiet = false;                                                             \
      TW_CLOCK_REFRESH();                                                        \
    }                                                                            \
  } while (0)
// The timing step with the clears given.
#define TW_TIMING(CLEARS)                                 \
  do {                                                    \
    u8& slot_ = a[ctx->absorb_which];                     \
    if (slot_ > 0) {                                      \
      --slot_;                                            \
    } else if (fast_clock) {                              \
      if (++clock_cycles >= deadline) {                   \
        sched_run_due_events();                           \
        recheck = true;                                   \
        quiet = false;                                    \
        TW_CLOCK_REFRESH();                               \
      }                                                   \
    } else if (charge_one_quiet()) {                      \
      TW_CLOCK_REFRESH();                                 \
    } else {                                              \
      recheck = true;                                     \
      quiet = false;                                      \
      committed = false;                                  \
    }                                                     \
    const u8 keep0_ = a[0];                               \
    CLEARS;                                               \
    a[0] = keep0_;                                        \
    if (!committed) {                                     \
      cpu_timing_commit(ctx, ctx->ld_which);              \
      committed = true;                                   \
    }                                                     \
  } while (0)
// After a call that may have run anything: the conditions, and the fetch
// model's switch the run started with.
#define TW_AFTER_CALL()                                                    \
  do {                                                                     \
    recheck = recheck || !interp_threaded_ready() || icache_active != ic ||       \
              bus_ram_mask != mask;                                        \
    quiet = false;                                                         \
    TW_CLOCK_REFRESH();                                                    \
  } while (0)
// left for the run from pc after done instructions.
#define TW_SET_LEFT() left = seq_left(pc, done, limit, return_pc)
// The continuation after an instruction with result 0.
#define TW_NEXT()                                                                          \
  do {                                                                                     \
    const u32 next_ = pc + 4;                                                              \
    if (left == 0 || (may_hand_off && game_can_direct_call_alt(next_))) {                  \
      s->pc = pc;                                                                          \
      s->word = word;                                                                      \
      s->next = next_;                                                                     \
      s->done = done;                                                                      \
      return 0;                                                                            \
    }                                                                                      \
    ++exec_dispatch_count;                                                                 \
    ++done;                                                                                \
    --left;                                                                                \
    pc = next_;                                                                            \
    if (recheck) goto stop;                                                                \
    TW_FETCH();                                                                            \
  } while (0)

// The handler of ALU kind NAME, with its own dispatch at the end.
#define TW_ALU(NAME, ...)                                  \
  k_##NAME:                                                \
  TW_PRE(pc, phys);                                        \
  TW_TIMING(clear_fields(IK_##NAME, a, d.rs, d.rt, d.rd)); \
  interp_alu_exec(IK_##NAME, r, word, d.rs, d.rt, d.rd);   \
  TW_NEXT();
// The handler of branch kind NAME, on to its target and delay slot.
#define TW_BRANCH(NAME, ...)                               \
  k_##NAME:                                                \
  TW_PRE(pc, phys);                                        \
  TW_TIMING(clear_fields(IK_##NAME, a, d.rs, d.rt, d.rd)); \
  taken = interp_branch_taken(IK_##NAME, r, d.rs, d.rt);   \
  goto branch;
// The delay slot of the control transfer at pc, then cpu_state.pc at
// target unless the slot raised an exception; then on to transfer. An ALU
// delay slot runs here; anything else through interp_run_delay_slot (its
// refusal of a control transfer, its exceptions).
#define TW_DELAY_SLOT()                                                                \
  do {                                                                                 \
    const u32 dpc = pc + 4;                                                            \
    const u32 dphys = dpc & 0x1FFFFFFFu;                                               \
    if (!recheck && (dphys >> 16) != 0 && dphys < BUS_RAM_WINDOW) {                    \
      const u32 di = (dphys & mask) >> 2;                                              \
      u32 dword;                                                                       \
      std::memcpy(&dword, bus_ram + (di << 2), 4);                                     \
      if (dword == 0) {  /* NOP (SLL r0, r0, 0): only the fetch and the timing step */ \
        TW_PRE(dpc, dphys);                                                            \
        TW_TIMING((void)0);                                                            \
        ++exec_dispatch_count;                                                         \
        ctx->pc = target;                                                              \
        goto transfer;                                                                 \
      }                                                                                \
      const interp_decoded dd = interp_decoded_get(di, dword);                         \
      if (dd.kind <= IK_LUI) {                                                         \
        TW_PRE(dpc, dphys);                                                            \
        TW_TIMING(clear_fields(dd.kind, a, dd.rs, dd.rt, dd.rd));                      \
        interp_alu_exec(dd.kind, r, dword, dd.rs, dd.rt, dd.rd);                       \
        ++exec_dispatch_count;                                                         \
        ctx->pc = target;                                                              \
        goto transfer;                                                                 \
      }                                                                                \
    }                                                                                  \
    const int raised = interp_run_delay_slot(ctx, pc);                                 \
    recheck = true;                                                                    \
    quiet = false;                                                                     \
    TW_CLOCK_REFRESH();                                                                \
    if (!raised) ctx->pc = target;                                                     \
  } while (0)
// After a control transfer and its delay slot: the slow path's own steps
// for a transfer it follows in place (the run goes on at its target), else
// result 1.
#define TW_TRANSFER()                                            \
  do {                                                           \
    if (follow_transfer(s, ctx, done, quiet, followed)) {        \
      ++done;                                                    \
      pc = ctx->pc;                                              \
      /* It only counted and stamped: the run's conditions stand. */ \
      followed = pc;                                             \
      quiet = true;                                              \
      TW_CLOCK_REFRESH();                                        \
      if (recheck || !interp_threaded_pc(pc)) goto stop;         \
      TW_SET_LEFT();                                             \
      TW_FETCH();                                                \
    }                                                            \
    s->pc = pc;                                                  \
    s->word = word;                                              \
    s->next = pc + 4;                                            \
    s->done = done;                                              \
    return 1;                                                    \
  } while (0)
// LW, LB, LBU, LH or LHU at pc.
#define TW_LOAD()                                                                                \
  do {                                                                                           \
    const u32 addr = r[d.rs] + static_cast<u32>(static_cast<i32>(static_cast<i16>(word)));       \
    /* The address errors are the full table's. */                                               \
    if (d.kind != IK_LB && d.kind != IK_LBU && (addr & (d.kind == IK_LW ? 3u : 1u))) goto other; \
    TW_PRE(pc, phys);                                                                            \
    bool quiet_load;                                                                             \
    const u32 v = threaded_load(ctx, d, addr, fast_clock, &quiet_load);                          \
    r[d.rt] = v;                                                                                 \
    r[0] = 0;                                                                                    \
    if (quiet_load) {                                                                            \
      TW_CLOCK_REFRESH();                                                                        \
      TW_NEXT();                                                                                 \
    }                                                                                            \
    TW_AFTER_CALL();                                                                             \
    TW_NEXT();                                                                                   \
  } while (0)
// MULT or MULTU at pc.
#define TW_MULT()                                                                                      \
  do {                                                                                                 \
    TW_PRE(pc, phys);                                                                                  \
    TW_TIMING((a[d.rs] = 0, a[d.rt] = 0));                                                             \
    const u32 x = r[d.rs], y = r[d.rt];                                                                \
    const bool sign = d.kind == IK_MULT;                                                               \
    const u64 p = sign ? static_cast<u64>(static_cast<i64>(static_cast<i32>(x)) * static_cast<i32>(y)) \
                       : static_cast<u64>(x) * y;                                                      \
    ctx->hi = static_cast<u32>(p >> 32);                                                               \
    ctx->lo = static_cast<u32>(p);                                                                     \
    cpu_muldiv_begin(ctx, sign ? cpu_mult_latency_signed(x) : cpu_mult_latency_unsigned(x));           \
    TW_AFTER_CALL();                                                                                   \
    TW_NEXT();                                                                                         \
  } while (0)
// MFHI or MFLO at pc.
#define TW_MOVE_FROM()                               \
  do {                                               \
    TW_PRE(pc, phys);                                \
    TW_TIMING(a[d.rd] = 0);                          \
    cpu_muldiv_wait(ctx);                            \
    r[d.rd] = d.kind == IK_MFHI ? ctx->hi : ctx->lo; \
    r[0] = 0;                                        \
    TW_AFTER_CALL();                                 \
    TW_NEXT();                                       \
  } while (0)
// SB, SH or SW at pc; align: the low bits of its address that must be 0.
#define TW_STORE()                                                                         \
  do {                                                                                     \
    const u32 addr = r[d.rs] + static_cast<u32>(static_cast<i32>(static_cast<i16>(word))); \
    if (addr & align) goto other;  /* the address error is the full table's */             \
    TW_PRE(pc, phys);                                                                      \
    TW_TIMING((a[d.rs] = 0, a[d.rt] = 0));                                                 \
    exec_store_pc = pc;                                                                    \
    if (align == 0)                                                                        \
      ctx->write8(addr, r[d.rt] & 0xFFu);                                                  \
    else if (align == 1)                                                                   \
      ctx->write16(addr, r[d.rt] & 0xFFFFu);                                               \
    else                                                                                   \
      ctx->write32(addr, r[d.rt]);                                                         \
    TW_AFTER_CALL();                                                                       \
    TW_NEXT();                                                                             \
  } while (0)

// The run's state, in locals the handlers and the steps above share:
// - active: the bound of the executed-code bitmap, 0 while nobody records,
//   so the per-instruction test never takes the bitmap's cache line;
// - recheck: something outside ran: test the conditions again;
// - committed: the pending load timing was committed with no load pending
//   since, so the next commit would store the same values again (an ALU
//   handler touches none of them: its clears name registers below 32 only);
// - quiet: since the last transfer transfer_in_place followed, nothing
//   outside the run's own handlers was called; followed: that target;
// - left: the instructions that may still complete in place before one of
//   the continuation tests of TW_NEXT (the limit, the page end, the return
//   address) comes due; set wherever pc is set other than by pc + 4;
// - fast_clock: the fused clock: while the speed is 1.0, stepping is plain,
//   nothing is pending, no scheduler run is in progress and a deadline is
//   set, a one-cycle charge is the counter's increment and the test against
//   the deadline, which only a call out of the run can move (one of the
//   folds outside the commit rule that clock.h lists).
int interp_run_threaded(cpu_state* ctx, interp_seq_state* s, u32* pc_io, u32* done_io) {
  // ORDER KIND: one label per kind, in the lists' order.
#define TW_LABEL(NAME, ...) &&k_##NAME,
  static void* const k_labels[] = {INTERP_ALU_LIST(TW_LABEL) INTERP_BRANCH_LIST(TW_LABEL)
                                       INTERP_OTHER_LIST(TW_LABEL) &&k_OTHER};
#undef TW_LABEL
  static_assert(sizeof k_labels / sizeof k_labels[0] == IK_COUNT, "one label per kind");
  u32* const r = ctx->gpr;
  u8* const a = ctx->absorb;
  const u32 limit = s->limit;
  const u32 return_pc = s->return_pc;
  const int may_hand_off = s->may_hand_off;
  const u32 active = exec_evidence_on != 0 ? bus_ram_active_size : 0;
  const u32 mask = bus_ram_mask;
  const i32 ic = icache_active;
  u32 pc = *pc_io;
  u32 done = *done_io;
  bool recheck = false, committed = false, quiet = false;
  u32 followed = 0, left;
  bool fast_clock;
  u64 deadline;
  u32 phys, word;
  interp_decoded d;
  int taken;
  u32 target;
  u32 align;  // of a store: 0, 1 or 3

  TW_CLOCK_REFRESH();
  TW_SET_LEFT();
  TW_FETCH();

  INTERP_ALU_LIST(TW_ALU)
  INTERP_BRANCH_LIST(TW_BRANCH)

branch:
  target = taken ? pc + 4 + (static_cast<u32>(static_cast<i32>(static_cast<i16>(word))) << 2)
                 : pc + 8;
  goto delay_slot;
k_J:
  TW_PRE(pc, phys);
  TW_TIMING((void)0);
  target = ((pc + 4) & 0xF0000000u) + ((word & 0x3FFFFFFu) << 2);
  goto delay_slot;
k_JR:
  target = r[d.rs];
  if (target & 3u) goto other;  // the address error is the full table's
  TW_PRE(pc, phys);
  TW_TIMING((a[d.rs] = 0, a[d.rd] = 0));
delay_slot:
  TW_DELAY_SLOT();
transfer:
  TW_TRANSFER();

k_LW: k_LB: k_LBU: k_LH: k_LHU:
  TW_LOAD();
k_MULT: k_MULTU:
  TW_MULT();
k_MFHI: k_MFLO:
  TW_MOVE_FROM();
k_SB:
  align = 0;
  goto store;
k_SH:
  align = 1;
  goto store;
k_SW:
  align = 3;
store:
  TW_STORE();

k_OTHER:
other:
stop:
  *pc_io = pc;
  *done_io = done;
  return -1;
}
#undef TW_FETCH
#undef TW_PRE
#undef TW_TIMING
#undef TW_AFTER_CALL
#undef TW_SET_LEFT
#undef TW_NEXT
#undef TW_ALU
#undef TW_BRANCH
#undef TW_CLOCK_REFRESH
#undef TW_DELAY_SLOT
#undef TW_TRANSFER
#undef TW_LOAD
#undef TW_MULT
#undef TW_MOVE_FROM
#undef TW_STORE
