// Lockstep verification: the capture engine, the bus hooks, and the function
// and block checks (their reports: core/lockstep_report.cpp).
#include "core/lockstep.h"

#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/clock.h"
#include "core/interp.h"
#include "core/bios_dispatch.h"
#include "core/irq_state.h"
#include "diag/recorders.h"

i32 lockstep_mode = 0;
i32 lockstep_replaying = 0;
i32 lockstep_recording = 0;
i32 lockstep_capture_busy = 0;
i32 lockstep_capture_suspended = 0;

lockstep_divergence lockstep_func_divergence = {};
lockstep_divergence lockstep_block_divergence = {};
lockstep_func_counters lockstep_func_stats = {};
u64 lockstep_blocks_checked = 0;

// The capture engine's state (one instance).
struct capture_engine {
  lockstep_trace_op ops[LOCKSTEP_TRACE_OPS];  // the trace
  i32 count;            // operations recorded
  i32 index;            // replay position
  i32 state;            // begin/end interface: 0 idle, 1 recording, 2 replaying
  u8 overflow;          // a 65,537th operation was offered
  u8 isolated;          // a store with the cache isolated during a begin/end recording
  u8 irq;               // interrupt delivery during a begin/end recording
  u8 mismatch;          // a replay mismatch was found
  u8 past_end;          // the replay asked beyond the trace
  i32 mismatch_kind;    // 1 read differs, 2 write address/kind differs, 3 write value differs
  u32 mm_pc, mm_addr, mm_expected, mm_actual;  // the first mismatch
  u32 replay_pc;        // pc of the instruction being replayed
};
static capture_engine s_cap;

// Function check settings and state.
struct func_check_state {
  u32 lo, hi;         // host frame window; hi 0 = off
  i32 record_only;    // count without replaying
  u8 armed;           // gate passed
  u8 disturbed;       // an interrupt was delivered while armed
  u8 started;         // the capture started
  u32 entry_pc;       // pc given to the gate
  u32 entry_key;      // replay start (pc | 0x80000000 when started at a boundary)
  u32 frame;          // host frame of the check
  cpu_state saved;    // state at the capture start
};
static func_check_state s_fn;

// Block check settings and state.
struct block_check_state {
  u32 lo, hi;         // host frame window; hi 0 = off
  i32 record_only;    // count without replaying
  u8 in_progress;     // a block capture runs
  u32 block_pc;       // physical pc of the captured block
  cpu_state saved;    // state at the block start
};
static block_check_state s_blk;

constexpr u32 FUNC_STEP_CAP = 250000;
constexpr u32 BLOCK_STEP_CAP = 512;

// Sets the mode and the two flags derived from it.
static void set_mode(i32 m) {
  lockstep_mode = m;
  lockstep_recording = m == 1 ? 1 : 0;
  lockstep_replaying = m == 2 ? 1 : 0;
}

static u32 frame_now() { return static_cast<u32>(host_frame_count); }

static void clear_trace() {
  s_cap.count = 0;
  s_cap.index = 0;
  s_cap.overflow = 0;
  s_cap.mismatch = 0;
  s_cap.mismatch_kind = 0;
  s_cap.past_end = 0;
}

static void clear_replay_flags() {
  s_cap.index = 0;
  s_cap.mismatch = 0;
  s_cap.mismatch_kind = 0;
  s_cap.past_end = 0;
}

// The real run's uncommitted clock state, parked while the interpreter
// replays. A replay charges no time (clock_add drops it), but the replayed
// loads pay through the pending-first commit, which would take the real
// run's pending cycles with it: they are set aside for the replay and put
// back afterwards, so the run goes on exactly as it would without the check.
struct parked_clock {
  u32 pending;
  u32 limit;
  u32 fraction;
};

static parked_clock park_clock() {
  const parked_clock c{clock_pending_cycles, clock_pending_limit, clock_ratio_fraction};
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  return c;
}

static void unpark_clock(const parked_clock& c) {
  clock_pending_cycles = c.pending;
  clock_pending_limit = c.limit;
  clock_ratio_fraction = c.fraction;
}

static parked_clock s_replay_clock;  // the begin/end interface's parked state

// ---- capture engine ----

int lockstep_record_begin() {
  if (s_cap.state != 0 || lockstep_mode != 0 || lockstep_replaying || s_fn.armed ||
      s_blk.in_progress)
    return 0;
  clear_trace();
  s_cap.isolated = 0;
  s_cap.irq = 0;
  s_cap.state = 1;
  set_mode(1);
  return 1;
}

int lockstep_record_end(i32* op_count, i32* irq_disturbed) {
  if (s_cap.state != 1) return 0;
  set_mode(0);
  s_cap.state = 0;
  if (op_count) *op_count = s_cap.count;
  if (irq_disturbed) *irq_disturbed = s_cap.irq;
  return !s_cap.overflow && !s_cap.isolated ? 1 : 0;
}

int lockstep_replay_begin() {
  if (s_cap.state != 0 || lockstep_mode != 0 || lockstep_replaying || s_cap.overflow ||
      s_cap.isolated)
    return 0;
  clear_replay_flags();
  s_replay_clock = park_clock();
  s_cap.state = 2;
  set_mode(2);
  return 1;
}

int lockstep_replay_end(i32* replayed, i32* mismatch_kind, u32* pc, u32* addr, u32* expected,
                        u32* actual) {
  if (s_cap.state != 2) return 0;
  set_mode(0);
  s_cap.state = 0;
  unpark_clock(s_replay_clock);
  if (replayed) *replayed = s_cap.index;
  if (mismatch_kind) *mismatch_kind = s_cap.mismatch ? s_cap.mismatch_kind : 0;
  if (pc) *pc = s_cap.mm_pc;
  if (addr) *addr = s_cap.mm_addr;
  if (expected) *expected = s_cap.mm_expected;
  if (actual) *actual = s_cap.mm_actual;
  return s_cap.index == s_cap.count && !s_cap.past_end && !s_cap.mismatch ? 1 : 0;
}

void lockstep_reset() {
  set_mode(0);
  s_cap.state = 0;
  s_cap.irq = 0;
}

// ---- bus hooks ----

static void append(u8 kind, u32 address, u32 size, u32 value) {
  if (s_cap.count >= static_cast<i32>(LOCKSTEP_TRACE_OPS)) {
    s_cap.overflow = 1;
    return;
  }
  s_cap.ops[s_cap.count++] = {kind, static_cast<u8>(size), address, value};
}

static void note_mismatch(i32 kind, u32 addr, u32 expected, u32 actual) {
  if (s_cap.mismatch) return;
  s_cap.mismatch = 1;
  s_cap.mismatch_kind = kind;
  s_cap.mm_pc = s_cap.replay_pc;
  s_cap.mm_addr = addr;
  s_cap.mm_expected = expected;
  s_cap.mm_actual = actual;
}

u32 lockstep_read_op(u32 address, u32 size, u32 value) {
  if (lockstep_mode == 1) {
    append(0, address, size, value);
    return value;
  }
  if (lockstep_mode != 2) return value;
  if (s_cap.index >= s_cap.count) {
    s_cap.past_end = 1;
    return 0;
  }
  const lockstep_trace_op& op = s_cap.ops[s_cap.index];
  if (op.kind == 0 && op.size == size && op.address == address) {
    ++s_cap.index;
    return op.value;
  }
  note_mismatch(1, address, address, op.address);
  return 0;
}

void lockstep_write_op(u32 address, u32 size, u32 value) {
  if (lockstep_mode == 1) {
    append(1, address, size, value);
    return;
  }
  if (lockstep_mode != 2) return;
  if (s_cap.index >= s_cap.count) {
    s_cap.past_end = 1;
    return;
  }
  const lockstep_trace_op& op = s_cap.ops[s_cap.index];
  if (op.kind == 1 && op.size == size && op.address == address) {
    if (op.value != value) note_mismatch(3, address, value, op.value);
    ++s_cap.index;
    return;
  }
  note_mismatch(2, address, address, op.address);
}

void lockstep_capture_suspend() { ++lockstep_capture_suspended; }
void lockstep_capture_resume() {
  if (lockstep_capture_suspended > 0) --lockstep_capture_suspended;
}

void lockstep_note_irq() {
  if (s_fn.armed) s_fn.disturbed = 1;
  if (s_cap.state == 1) s_cap.irq = 1;
}

void lockstep_note_isolated_write() {
  if (s_cap.state == 1) s_cap.isolated = 1;
}

// ---- settings ----

void lockstep_func_window_set(u32 lo, u32 hi) {
  s_fn.lo = lo;
  s_fn.hi = hi;
}
void lockstep_func_skip_set(i32 record_only) { s_fn.record_only = record_only; }
void lockstep_window_set(u32 lo, u32 hi) {
  s_blk.lo = lo;
  s_blk.hi = hi;
}
void lockstep_skip_set(i32 record_only) { s_blk.record_only = record_only; }
void lockstep_func_window_get(u32* lo, u32* hi) {
  *lo = s_fn.lo;
  *hi = s_fn.hi;
}
void lockstep_window_get(u32* lo, u32* hi) {
  *lo = s_blk.lo;
  *hi = s_blk.hi;
}

// ---- replay helpers ----

// What a replay leaves behind for the caller to restore.
struct replay_saved {
  interp_refusal_record refusal;
  u32 store_pc;
  u32 last_key;
  parked_clock clock;
};

static replay_saved replay_enter() {
  replay_saved s{interp_refusal, exec_store_pc, exec_last_dispatch_key, park_clock()};
  clear_replay_flags();
  set_mode(2);
  return s;
}

static void replay_leave(const replay_saved& s) {
  set_mode(0);
  interp_refusal = s.refusal;
  exec_store_pc = s.store_pc;
  exec_last_dispatch_key = s.last_key;
  unpark_clock(s.clock);
}

static void copy_trace(lockstep_divergence* d) {
  const u32 n = s_cap.count < static_cast<i32>(LOCKSTEP_DIV_TRACE)
                    ? static_cast<u32>(s_cap.count)
                    : LOCKSTEP_DIV_TRACE;
  std::memcpy(d->trace, s_cap.ops, n * sizeof(lockstep_trace_op));
  d->trace_count = n;
}

static bool in_ram_window(u32 pc) {
  const u32 phys = pc & 0x1FFFFFFFu;
  return phys >= 0x10000u && phys < bus_ram_size();
}

// ---- function check ----

void lockstep_func_gate(cpu_state* ctx, u32 pc) {
  if (ctx == nullptr || s_fn.hi == 0 || lockstep_func_divergence.found) return;
  if (s_cap.state != 0 || lockstep_mode != 0 || lockstep_replaying || s_fn.armed) {
    ++lockstep_func_stats.skipped_conflict;
    return;
  }
  if (cpu_in_exception()) {
    ++lockstep_func_stats.skipped_irq;
    return;
  }
  const u32 f = frame_now();
  if (f < s_fn.lo || f > s_fn.hi) {
    ++lockstep_func_stats.skipped_disabled;
    return;
  }
  if (!in_ram_window(pc)) return;
  s_fn.entry_pc = pc;
  s_fn.entry_key = pc;
  s_fn.frame = f;
  s_fn.disturbed = 0;
  s_fn.started = 0;
  s_fn.armed = 1;
}

void lockstep_func_finish(cpu_state* ctx, u32 pc) { lockstep_func_finish_dispatched(ctx, pc, 1); }

void lockstep_func_finish_dispatched(cpu_state* ctx, u32 pc, int dispatched) {
  if (!s_fn.armed) return;
  set_mode(0);
  s_fn.armed = 0;
  if (pc != s_fn.entry_pc) {
    s_fn.started = 0;
    ++lockstep_func_stats.skipped_conflict;
    return;
  }
  if (!s_fn.started || ctx == nullptr || !dispatched) {
    s_fn.started = 0;
    ++lockstep_func_stats.skipped_unhandled;
    return;
  }
  s_fn.started = 0;
  if (s_fn.disturbed) {
    ++lockstep_func_stats.skipped_irq;
  } else if (s_cap.overflow) {
    ++lockstep_func_stats.skipped_overflow;
  } else if (s_fn.record_only) {
    ++lockstep_func_stats.segments_checked;
  } else {
    lockstep_func_check(ctx, s_fn.frame, s_fn.entry_key);
  }
}

// Fills the function divergence (first one only).
static void func_divergence(u32 kind, u32 frame, u32 entry, u32 pc, u32 addr, u32 expected,
                            u32 actual, i32 reg, u32 steps) {
  lockstep_divergence& d = lockstep_func_divergence;
  if (d.found) return;
  d.found = 1;
  d.kind = kind;
  d.frame = frame;
  d.entry = entry;
  d.pc = pc;
  d.addr = addr;
  d.interp_expected = expected;
  d.compiled_actual = actual;
  d.reg = reg;
  d.trace_ops = static_cast<u32>(s_cap.count);
  d.replay_ops = static_cast<u32>(s_cap.index);
  d.steps = steps;
  d.div_idx = s_cap.index;
  copy_trace(&d);
}

void lockstep_func_check(cpu_state* ctx, u32 frame, u32 entry_key) {
  static cpu_state s_priv;  // the replayed state (kept off the host stack)
  s_priv = s_fn.saved;
  const u32 end_pc = ctx->pc;
  const replay_saved saved = replay_enter();

  u32 pc = entry_key;
  u32 steps = 0;
  bool capped = false;
  bool refused = false;
  u32 refused_pc = 0, refused_word = 0;
  for (;;) {
    // The replay ends where the compiled function went. Reaching that pc with
    // operations left over also ends it (classified "trace-leftover").
    if (end_pc != 0 && ((pc ^ end_pc) & 0x1FFFFFFFu) == 0) break;
    if (steps >= FUNC_STEP_CAP) {
      capped = true;
      break;
    }
    s_cap.replay_pc = pc;
    interp_refusal.flag = 0;
    const u32 word = interp_read_code_word(pc);
    u32 next = pc + 4;
    const int r = interp_run(&s_priv, pc, word, &next);
    ++steps;
    if (interp_refusal.flag) {
      refused = true;
      refused_pc = pc;
      refused_word = word;
      break;
    }
    if (s_cap.mismatch || s_cap.past_end) break;
    pc = r ? s_priv.pc : next;
  }
  replay_leave(saved);
  ++lockstep_func_stats.segments_checked;

  if (lockstep_func_divergence.found) return;
  if (refused) {
    func_divergence(11, frame, entry_key, refused_pc, 0, 0, refused_word, 0, steps);
    return;
  }
  if (s_cap.mismatch) {
    const u32 kind = s_cap.mismatch_kind == 1 ? 6 : s_cap.mismatch_kind == 2 ? 7 : 5;
    func_divergence(kind, frame, entry_key, s_cap.mm_pc, s_cap.mm_addr, s_cap.mm_expected,
                    s_cap.mm_actual, 0, steps);
    return;
  }
  if (s_cap.past_end) {
    func_divergence(8, frame, entry_key, s_cap.replay_pc, 0, static_cast<u32>(s_cap.count),
                    static_cast<u32>(s_cap.index), 0, steps);
    return;
  }
  if (capped) {
    func_divergence(10, frame, entry_key, s_cap.replay_pc, 0, end_pc, s_cap.replay_pc, 0, steps);
    return;
  }
  if (s_cap.index != s_cap.count) {
    func_divergence(9, frame, entry_key, pc, 0, static_cast<u32>(s_cap.count),
                    static_cast<u32>(s_cap.index), 0, steps);
    return;
  }
  if (((pc ^ ctx->pc) & 0x1FFFFFFFu) != 0) {
    func_divergence(4, frame, entry_key, pc, 0, pc, ctx->pc, 0, steps);
    return;
  }
  for (u32 r = 0; r < 32; ++r) {
    if (s_priv.gpr[r] != ctx->gpr[r]) {
      func_divergence(1, frame, entry_key, pc, r, s_priv.gpr[r], ctx->gpr[r],
                      static_cast<i32>(r), steps);
      return;
    }
  }
  if (s_priv.hi != ctx->hi) {
    func_divergence(2, frame, entry_key, pc, 0, s_priv.hi, ctx->hi, 0, steps);
    return;
  }
  if (s_priv.lo != ctx->lo) func_divergence(3, frame, entry_key, pc, 0, s_priv.lo, ctx->lo, 0, steps);
}

// ---- block-boundary operation ----

// Starts the capture of an armed function check.
static void func_capture_start(u32 pc, const cpu_state* state) {
  if (state == nullptr || s_fn.started || lockstep_func_divergence.found || lockstep_mode != 0)
    return;
  s_fn.saved = *state;
  s_fn.entry_key = pc | 0x80000000u;
  clear_trace();
  s_fn.started = 1;
  set_mode(1);
}

// Replays the captured block up to the boundary at pc.
static void block_replay(u32 pc) {
  static cpu_state s_priv;  // the replayed state
  s_priv = s_blk.saved;
  const replay_saved saved = replay_enter();
  u32 cur = s_blk.block_pc | 0x80000000u;
  for (u32 steps = 0; steps < BLOCK_STEP_CAP; ++steps) {
    s_cap.replay_pc = cur;
    interp_refusal.flag = 0;
    u32 next = cur + 4;
    const int r = interp_run(&s_priv, cur, interp_read_code_word(cur), &next);
    if (r == 1 || s_cap.mismatch || s_cap.past_end) break;
    cur = next;
    if ((cur & 0x1FFFFFFFu) == pc) break;
  }
  replay_leave(saved);
  ++lockstep_blocks_checked;
  lockstep_divergence& d = lockstep_block_divergence;
  if (s_cap.mismatch && !d.found) {
    d.found = 1;
    d.kind = s_cap.mismatch_kind == 1 ? 5 : s_cap.mismatch_kind == 2 ? 6 : 4;
    d.frame = frame_now();
    d.entry = s_blk.block_pc;
    d.pc = s_cap.mm_pc;
    d.addr = s_cap.mm_addr;
    d.interp_expected = s_cap.mm_expected;
    d.compiled_actual = s_cap.mm_actual;
    d.reg = 0;
    d.trace_ops = static_cast<u32>(s_cap.count);
    d.replay_ops = static_cast<u32>(s_cap.index);
    d.div_idx = s_cap.index;
    copy_trace(&d);
  }
}

void lockstep_block_boundary(u32 pc, const cpu_state* state) {
  if (s_fn.armed) {
    func_capture_start(pc, state);
    return;
  }
  if (state == nullptr || s_blk.hi == 0 || lockstep_replaying || s_cap.state == 2 ||
      lockstep_block_divergence.found)
    return;
  const u32 f = frame_now();
  if (f < s_blk.lo || f > s_blk.hi) {
    if (s_blk.in_progress) {
      set_mode(0);
      s_blk.in_progress = 0;
    }
    return;
  }
  if (s_blk.in_progress) {
    set_mode(0);
    s_blk.in_progress = 0;
    if (s_blk.record_only) {
      ++lockstep_blocks_checked;
    } else {
      block_replay(pc);
      if (s_cap.mismatch) return;
    }
  }
  if (pc >= 0x10000u && pc < bus_ram_size() && lockstep_mode == 0 && s_cap.state == 0) {
    s_blk.saved = *state;
    s_blk.block_pc = pc;
    clear_trace();
    s_blk.in_progress = 1;
    set_mode(1);
  }
}

void lockstep_test_reset() {
  set_mode(0);
  lockstep_capture_busy = 0;
  lockstep_capture_suspended = 0;
  std::memset(&s_cap, 0, sizeof s_cap);
  std::memset(&s_fn, 0, sizeof s_fn);
  std::memset(&s_blk, 0, sizeof s_blk);
  lockstep_func_divergence = {};
  lockstep_block_divergence = {};
  lockstep_func_stats = {};
  lockstep_blocks_checked = 0;
}
