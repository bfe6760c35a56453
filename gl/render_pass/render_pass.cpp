/*
 * Runs a caller's routine in a sandbox that puts the console back afterwards, so that only the
 * picture drawn by the renderer remains. render_pass_run checks the status, opens the renderer and
 * starts the sandbox, which calls back pass_start, watchdog_fire and pass_close; counting, timing
 * and verification follow the restore. A stereo pair is two such runs from one unchanged
 * checkpoint, published together. The state in s, s_stats and s_pair is shared by these paths, and
 * renderer hooks are looked up in s_ops, where a null hook has a fallback answer.
 */
#include "gl/render_pass/render_pass.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/irq_state.h"
#include "core/lockstep.h"
#include "core/nested_clock.h"
#include "core/net_session.h"
#include "devices/dma.h"
#include "gte/gte.h"
#include "widescreen/ws_margin.h"
#include "devices/irq.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gte/geom_correction.h"
#include "gpu/gpu_state.h"
#include "modrt/mod_hooks.h"
#include "platform/host_clock.h"
#include "gl/gl_host_port.h"
#include "gl/gl_state_port.h"
#include "gl/render_pass/render_pass_gl.h"
#include "core/native_gates.h"
#include "gl/render_pass_sandbox_port.h"
#include "platform/host_clock.h"
#include "platform/env_switches.h"

// Counted by class through render_pass_count_refusal and merged into the caller's copy by
// render_pass_stats_copy.
u64 render_pass_refusals[6] = {};

// ---- host counter (nanoseconds) ----
static constexpr double kCounterHz = 1e9;
static u64 counter_now() { return plat_monotonic_ns(); }

struct pass_state {
  u8 executing;               // from the checkpoint to the end of the restore
  cpu_state* context;         // the running pass's context, for log lines
  u8 device_refused;
  // Stays set after the routine so that render_pass_run can name the cause, and is cleared at the
  // end of that run.
  volatile u32 watchdog_fired;
  // Set by a successful render_pass_plan and used up by the next pass the renderer opens, whatever
  // its kind.
  u8 plan_active;
  u32 reuse_allowed;
  u8 local_view;
  u32 dual_override;
  u32 disabled;
  u32 last_plan_frames = 2;
  u64 plan_sequence;
  u64 fp_plan, fp_clock, fp_writes;  // reuse fingerprint after the last restore
  char report[192];
  render_pass_failure failure;
  u32 log_watchdog, log_device, log_rollback, log_verify;
  u8 pair_running;
  u32 budget_skips;
};
static pass_state s;
static render_pass_stats s_stats;
static stereo_pair_stats s_pair;
// A negative value means the environment has not been read yet; the same holds for the verify
// cache.
static i32 s_watchdog_cycles_cache = -1;
static u64 s_watchdog_cycles = 8000000;
static i32 s_verify_cache = -1;

// ---- the renderer ----
static const render_pass_renderer_ops* s_ops = render_pass_gl_ops();
void render_pass_renderer_set(const render_pass_renderer_ops* ops) { s_ops = ops; }
const render_pass_renderer_ops* render_pass_renderer() { return s_ops; }

// Without a renderer or this hook the answer is 1, a nonzero status, so each pass type is refused.
static int r_unavailable(i32 type) { return s_ops && s_ops->unavailable ? s_ops->unavailable(type) : 1; }
static u32 r_leaks() { return s_ops && s_ops->leaks ? s_ops->leaks() : 0; }
static int r_end(i32 kind, u32 phase, int keep) { return s_ops && s_ops->end ? s_ops->end(kind, phase, keep) : 0; }
static void r_begin_diag(render_pass_begin_diag* d) {
  *d = render_pass_begin_diag{};
  if (s_ops && s_ops->begin_diag) s_ops->begin_diag(d);
}

// ---- switches ----
u64 render_pass_watchdog_cycles() {
  if (s_watchdog_cycles_cache >= 0) return s_watchdog_cycles;
  s_watchdog_cycles_cache = 1;
  s_watchdog_cycles = 8000000;
  const char* v = env_switch_value("PSX_RENDER_PASS_WATCHDOG");
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    // The whole text must be a decimal number, and the range only allows lowering the default.
    // "5000" is taken, while "5000x" and "9000000" leave the limit at 8000000.
    if (end != v && *end == '\0' && n >= 1000 && n <= 7999999) {
      s_watchdog_cycles = n;
      std::fprintf(stderr, "tarnwick: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
                   n);
    }
  }
  return s_watchdog_cycles;
}

int render_pass_verify_enabled() {
  if (s_verify_cache < 0) {
    const char* v = env_switch_value("PSX_RENDER_PASS_VERIFY");
    // Only the first character counts, so "01" still means off.
    s_verify_cache = v != nullptr && *v != '\0' && *v != '0' ? 1 : 0;
  }
  return s_verify_cache;
}

void render_pass_switches_reset() {
  s_watchdog_cycles_cache = -1;
  s_verify_cache = -1;
}

// ---- status ----
i32 render_pass_status(i32 type) {
  // The order of the tests decides which reason is reported when several apply. Callers treat 0 as
  // the go-ahead and any other value as a refusal.
  if (s.disabled) return RENDER_PASS_DISABLED;
  const bool net = net_session_active() != 0;
  // A local view needs a net session; the other types are blocked by one unless the dual override
  // is on.
  const bool blocked_by_session = type == RENDER_PASS_TYPE_LOCAL_VIEW ? !net : (net && s.dual_override == 0);
  const gl_state_port& st = gl_state();
  if (blocked_by_session || st.net_resimulating() || st.selfcheck_window_active() || st.rewind_menu_open() != 0 ||
      lockstep_mode != 0 || lockstep_replaying != 0)
    return RENDER_PASS_BLOCKED;
  if (gl_host().fast_forward_active() != 0 ||
      (type == RENDER_PASS_TYPE_LOCAL_VIEW && st.net_local_view_blocked() != 0))
    return RENDER_PASS_FAST_FORWARD;
  const int r = r_unavailable(type);
  if (r != 0) return r;
  // No pass may start inside another one, under the nested clock, in an exception or during a GPU
  // DMA walk, as the console is then in the middle of something.
  if (s.executing || clock_nested_active || cpu_in_exception() || dma_gpu_walk_active())
    return RENDER_PASS_NOT_READY;
  return RENDER_PASS_AVAILABLE;
}
i32 render_pass_available() { return render_pass_status(RENDER_PASS_TYPE_PLAIN); }
i32 stereo_pass_available() {
  // render_pass_status does not look at pair_running, so the pair's own two eye passes still get
  // through while outside callers are told to wait.
  return s.pair_running ? RENDER_PASS_NOT_READY : render_pass_status(RENDER_PASS_TYPE_EYE);
}
i32 render_pass_available_netplay() { return render_pass_status(RENDER_PASS_TYPE_LOCAL_VIEW); }

// Eye passes use the eye index, 0 or 1, as their kind. Code further down tests kind >= 0 for them
// and indexes the s_pair arrays with it.
static i32 type_of(i32 kind) {
  return kind == RENDER_PASS_PLAIN ? RENDER_PASS_TYPE_PLAIN
         : kind == RENDER_PASS_LOCAL_VIEW ? RENDER_PASS_TYPE_LOCAL_VIEW
                                          : RENDER_PASS_TYPE_EYE;
}

// ---- hashing ----
static constexpr u64 kFnvPrime = 0x100000001B3ull;

// Folds eight bytes per step and the remainder singly: 20 bytes take two words and four bytes. The
// result differs from a bytewise FNV-1a and depends on host byte order, so compare it only with
// hashes made by this function on the same layout.
u64 render_pass_fold(u64 h, const void* data, size_t size) {
  const u8* p = static_cast<const u8*>(data);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    u64 w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * kFnvPrime;
  }
  for (; i < size; ++i) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

// ---- faults ----
// The sandbox's watchdog fired; the sandbox then ends the routine.
static void watchdog_fire(void*) {
  ++s_stats.watchdog_faults;
  s.watchdog_fired = 1;
  // Logs at most four times until render_pass_reset clears the counter; the counts in s_stats go
  // on.
  if (s.context != nullptr && s.log_watchdog < 4) {
    ++s.log_watchdog;
    std::fprintf(stderr, "tarnwick: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                 s.context->pc, exec_last_dispatch_key, s.context->gpr[31], exec_store_pc);
  }
}

void render_pass_note_refused_read(u32 address, u32 width) {
  // This flag makes pass_close drop the picture even when the routine itself reports success.
  s.device_refused = 1;
  ++s_stats.device_read_faults;
  s_stats.refused_address = address;
  s_stats.refused_width = width;
  if (s.context != nullptr && s.log_device < 4) {
    ++s.log_device;
    std::fprintf(stderr,
                 "tarnwick: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                 address, s.context->pc, exec_last_dispatch_key, s.context->gpr[31], exec_store_pc);
  }
  s.failure.reason = "device_read";
  // Copied at once because a pass that got this far does not go through refuse, which otherwise
  // fills last_failure.
  s_stats.last_failure = s.failure;
}

static void pass_fault(const char* reason) {
  ++s_stats.rollbacks;
  if (s.log_rollback < 4) {
    ++s.log_rollback;
    const bool has = s_stats.last_fault_report[0] != '\0';
    std::fprintf(stderr, "tarnwick: render pass rolled back (%s%s%s)\n", reason,
                 has ? "; restored skipped exits: " : "", has ? s_stats.last_fault_report : "");
  }
  s.report[0] = '\0';
  // vram_leaks grows by the rise of the renderer's leak counter, not by one per pass. A single
  // pass that raises it by 8 therefore disables all passes until render_pass_reset.
  const u64 faults = s_stats.vram_leaks + s_stats.watchdog_faults + s_stats.device_read_faults;
  if (faults >= 8 && !s.disabled) {
    s.disabled = 1;
    std::fprintf(stderr, "tarnwick: render passes disabled for this session after %u faults\n", 8u);
  }
}

// ---- the pass ----
static int refuse(const char* reason, i32 status) {
  // Returns 0 so that callers can record the failure and leave in one statement.
  s.failure.reason = reason;
  s.failure.status = status;
  s_stats.last_failure = s.failure;
  return 0;
}

// The first sample is taken whole, since an old value of 0 means no history. Afterwards, old 10
// and new 20 at weight 0.1 give 11.
static double smooth(double old_value, double v, double w) { return old_value > 0 ? w * v + (1 - w) * old_value : v; }

static int open_renderer(i32 kind, const render_pass_request* r, int reuse) {
  if (s_ops == nullptr || s_ops->begin == nullptr) return 0;
  // Only a plain pass tells the renderer about an active plan; the other kinds pass 0.
  return s_ops->begin(kind, r->x, r->y, r->width, r->height, kind == RENDER_PASS_PLAIN ? s.plan_active : 0,
                      s.last_plan_frames, reuse);
}

// One pass between its open and its close, as the sandbox's calls see it.
struct pass_run {
  cpu_state* ctx;
  i32 kind;
  u32 phase;
  render_pass_routine routine;
  void* user;
  bool verify;
  // Read after the renderer was opened, so that the difference in pass_close covers this pass
  // alone.
  u32 leaks0;          // outside writes refused before the routine
  bool leaked;         // the routine wrote outside the rectangle
  int result;          // what the pass answers, set by the close
  u64 t1, t2, t3;      // routine start, routine end, renderer closed
};

static int pass_routine(cpu_state* ctx, void* user) {
  const pass_run* run = static_cast<const pass_run*>(user);
  return run->routine(ctx, run->user, run->phase);
}

// Under the nested clock, right before the routine.
static void pass_start(void* user) {
  pass_run* run = static_cast<pass_run*>(user);
  // Ends the checkpoint timing. The context is set only from here to pass_close, and the fault
  // loggers stay silent while it is null.
  run->t1 = counter_now();
  s.context = run->ctx;
  if (run->kind == RENDER_PASS_LOCAL_VIEW) {
    s.local_view = 1;
    ws_set_activated(1);
  }
}

// After the routine, before the console is put back: counts how it ended,
// notes the eye's view key, checks for outside writes and closes the
// renderer (keeping the picture only for a clean pass).
static void pass_close(void* user, const sandbox_outcome* out) {
  pass_run* run = static_cast<pass_run*>(user);
  const i32 kind = run->kind;
  bool ok = out->ok != 0;
  if (out->returned) {
    if (!ok) ++s_stats.routine_failures;
    if (out->nesting_mismatch) {
      ++s_stats.verify_mismatches;
      std::fprintf(stderr, "tarnwick: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
      // Unbalanced nesting costs an eye its picture, while a plain or local pass is only counted
      // and logged.
      if (kind >= 0) ok = false;
    }
  } else {
    ++s_stats.nesting_repairs;
    if (out->report_items > 0) ++s_stats.faults_with_skipped_exits;
    // Copies the full size of s.report, so the sandbox's report buffer must be at least that
    // large.
    std::memcpy(s.report, out->report, sizeof s.report);
    std::memcpy(s_stats.last_fault_report, out->report, sizeof out->report);
    ok = false;
  }
  s_stats.last_routine_cycles = out->routine_cycles;
  if (kind >= 0) {
    s_pair.eye_clock[kind] = out->clock_start;
    s_pair.eye_hash[kind] = out->hash_before;
    geom_view_key k{};
    geom_save_view_key(&k);
    // Both halves go through u32 first, otherwise a negative tx would sign-extend over ty. With tx
    // -1 and ty 2 the key is 0x00000002FFFFFFFF.
    s_pair.eye_key[kind] = static_cast<u64>(static_cast<u32>(k.tx)) | static_cast<u64>(static_cast<u32>(k.ty)) << 32;
    s_pair.eye_flags[kind] = static_cast<u32>(k.tz);
  }
  run->t2 = counter_now();
  s.context = nullptr;
  const u32 leaks1 = r_leaks();
  run->leaked = leaks1 != run->leaks0;
  if (run->leaked) {
    s_stats.vram_leaks += leaks1 - run->leaks0;
    // Phase 0 and keep 0 close the renderer without keeping the picture.
    r_end(kind, 0, 0);
    run->result = 0;
  } else {
    const bool keep = ok && !s.device_refused;
    const int closed = r_end(kind, keep ? run->phase : 0, keep);
    run->result = keep && closed;
    // The first reason recorded wins, here and in pair_fail, so this more exact one survives the
    // general eye failure reported later.
    if (kind >= 0 && keep && !closed && s_pair.reason == nullptr) s_pair.reason = "eye_capture";
  }
  run->t3 = counter_now();
  // Reset for each kind and each outcome, so a local view ended by the watchdog does not leave the
  // widescreen activation on.
  s.local_view = 0;
  ws_set_activated(0);
}

// Returns 1 only if the picture was kept. Refusals return before the routine runs and leave their
// reason in s.failure and s_stats.last_failure.
int render_pass_run(cpu_state* ctx, const render_pass_request* req, render_pass_routine routine, void* user,
                    i32 kind) {
  s.failure = render_pass_failure{};
  s.failure.pass = ++s_stats.attempts;
  s.failure.plan = s.plan_sequence;
  s.failure.clock = clock_cycles;
  const i32 type = type_of(kind);
  if (req != nullptr) {
    s.failure.request_size = req->size;
    // The other fields are read only when the caller's size says they exist.
    if (req->size >= 16) {
      s.failure.phase = req->phase;
      s.failure.x = req->x;
      s.failure.y = req->y;
      s.failure.width = req->width;
      s.failure.height = req->height;
    }
  }
  // Phase is checked for plain passes only, because eyes and local views arrive with phase 0.
  if (req == nullptr || ctx == nullptr || routine == nullptr || req->size < 16 || req->width == 0 ||
      req->height == 0 || (kind == RENDER_PASS_PLAIN && (req->phase < 1 || req->phase > 65535))) {
    ++s_stats.argument_refusals;
    return refuse("arguments", render_pass_status(type));
  }
  const i32 status = render_pass_status(type);
  if (status != 0) {
    ++s_stats.status_refusals;
    return refuse("status", status);
  }
  if (bus_write_observer != nullptr) bus_write_observer(0, 0);
  // Taken again after the observer call, so the record holds the clock at which the pass really
  // starts.
  s.failure.clock = clock_cycles;
  const u64 t0 = counter_now();
  // Reuse requires that plan, clock and raw write count still match the last restore. In a stereo
  // pair, the first eye fails this because the pair has just raised plan_sequence; the second
  // finds all three unchanged and passes. The first plain pass of a plan never reuses.
  const bool reusable = kind >= 0 || (kind == RENDER_PASS_PLAIN && !s.plan_active);
  const int reuse = reusable && s.reuse_allowed && s.fp_plan == s.plan_sequence && s.fp_clock == clock_cycles &&
                    s.fp_writes == bus_raw_write_count;
  if (!open_renderer(kind, req, reuse)) {
    r_begin_diag(&s.failure.begin);
    ++s_stats.open_refusals;
    return refuse(s.failure.begin.reason ? s.failure.begin.reason : "gl_begin", s.failure.begin.status);
  }
  // Cleared only after a successful open, so a refused open leaves the plan to the next attempt.
  s.plan_active = 0;
  pass_run run{};
  run.ctx = ctx;
  run.kind = kind;
  run.phase = req->phase;
  run.routine = routine;
  run.user = user;
  run.verify = render_pass_verify_enabled() != 0;
  run.leaks0 = r_leaks();
  sandbox_policy policy{};
  policy.watchdog_cycles = render_pass_watchdog_cycles();
  policy.verify = run.verify;
  policy.user = &run;
  policy.on_start = pass_start;
  policy.on_watchdog = watchdog_fire;
  policy.before_restore = pass_close;
  // From here render_pass_status answers not ready, which stops a routine from starting a pass of
  // its own.
  s.executing = 1;
  s.device_refused = 0;
  sandbox_outcome out{};
  if (!render_pass_sandbox().run(ctx, pass_routine, &run, &policy, &out)) {
    // Must be cleared before the status is asked for below, or the refusal would report this very
    // pass as the obstacle. The renderer is already open and has to be closed on this path too.
    s.executing = 0;
    r_begin_diag(&s.failure.begin);
    ++s_stats.checkpoint_failures;
    r_end(kind, 0, 0);
    return refuse(out.refusal != nullptr ? out.refusal : "checkpoint_unavailable", render_pass_status(type));
  }
  s.executing = 0;
  int result = run.result;
  // A committed local view forbids reuse by the pass that follows it; any other outcome allows it
  // if the fingerprint matches.
  s.reuse_allowed = !result || kind != RENDER_PASS_LOCAL_VIEW;
  s.fp_plan = s.plan_sequence;
  s.fp_clock = clock_cycles;
  s.fp_writes = bus_raw_write_count;
  const u64 t4 = counter_now();
  const double ms = 1000.0 / kCounterHz;
  // The checkpoint time runs from t0 and so includes opening the renderer; the restore time starts
  // once pass_close is done.
  s_stats.checkpoint_ms = smooth(s_stats.checkpoint_ms, (run.t1 - t0) * ms, 0.1);
  s_stats.routine_ms = smooth(s_stats.routine_ms, (run.t2 - run.t1) * ms, 0.1);
  s_stats.close_ms = smooth(s_stats.close_ms, (run.t3 - run.t2) * ms, 0.1);
  s_stats.restore_ms = smooth(s_stats.restore_ms, (t4 - run.t3) * ms, 0.1);
  if (run.verify) {
    ++s_stats.verify_checks;
    // Without the hook, video memory counts as unchanged and only the state hashes decide.
    const int vram_ok = s_ops && s_ops->verify_vram ? s_ops->verify_vram() : 1;
    if (out.hash_after != out.hash_before || !vram_ok) {
      ++s_stats.verify_mismatches;
      // A mismatch fails an eye, and with it the pair. Other kinds keep their result and are only
      // counted.
      if (kind >= 0) {
        result = 0;
        if (s_pair.reason == nullptr) s_pair.reason = "restore_verify";
      }
      if (s_stats.verify_mismatches <= 8)
        std::fprintf(stderr, "tarnwick: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                     static_cast<unsigned long long>(out.hash_before), static_cast<unsigned long long>(out.hash_after));
    }
  }
  const u64 total = counter_now() - t0;
  s_stats.last_ms = total * ms;
  s_stats.smoothed_ms = smooth(s_stats.smoothed_ms, s_stats.last_ms, 0.1);
  // The cost is passed in counter ticks, which are nanoseconds, not in milliseconds.
  if (kind == RENDER_PASS_PLAIN && s_ops && s_ops->note_cost) s_ops->note_cost(total);
  // Committed local views have their own counter and leave before succeeded is raised; failed ones
  // fall through to the fault handling.
  if (kind == RENDER_PASS_LOCAL_VIEW && result) {
    ++s_stats.local_views_committed;
    s.watchdog_fired = 0;
    return 1;
  }
  // One cause is charged per pass, with an outside write ranking before the watchdog and the
  // watchdog before a device read. A routine that merely fails is discarded, which does not count
  // as a rollback.
  if (result) {
    ++s_stats.succeeded;
  } else if (run.leaked) {
    pass_fault("VRAM write outside the pass rect");
  } else if (s.watchdog_fired) {
    pass_fault("guest-cycle watchdog");
  } else if (s.device_refused) {
    pass_fault("read from an uncheckpointed device");
  } else {
    ++s_stats.discarded;
  }
  s.watchdog_fired = 0;
  if (kind == RENDER_PASS_PLAIN && s_ops && s_ops->service_presents) s_ops->service_presents();
  return result;
}

int render_pass_run_phase(cpu_state* ctx, const render_pass_request* req, render_pass_routine routine, void* user) {
  return render_pass_run(ctx, req, routine, user, RENDER_PASS_PLAIN);
}

int render_pass_run_local_view(cpu_state* ctx, const render_pass_request* req, render_pass_routine routine,
                               void* user) {
  ++s_stats.local_view_requests;
  // The rectangle must end inside 1024 by 512: x 960 with width 64 is accepted, width 65 is not.
  if (req == nullptr || req->size <= 15 || req->x + req->width > 1024 || req->y + req->height > 512) {
    ++s_stats.argument_refusals;
    // Clears the record of an earlier pass so that its fields do not appear next to this refusal.
    s.failure = render_pass_failure{};
    return refuse("arguments", render_pass_status(RENDER_PASS_TYPE_LOCAL_VIEW));
  }
  render_pass_request copy = *req;
  copy.size = 16;
  copy.phase = 0;
  return render_pass_run(ctx, &copy, routine, user, RENDER_PASS_LOCAL_VIEW);
}

// ---- stereo pairs ----
struct eye_call {
  render_pass_eye_routine eye;
  void* user;
  u32 index;
};
// Drops the phase and gives the routine the eye index instead.
static int eye_trampoline(cpu_state* ctx, void* user, u32) {
  const eye_call* c = static_cast<const eye_call*>(user);
  return c->eye(ctx, c->user, c->index);
}

// Every failure after pair_running is set must leave through here, or later pairs would be turned
// away for good. The reason is set only if none was recorded earlier in the pair.
static int pair_fail(u64 number, i32 eye, const char* reason) {
  ++s_pair.failures;
  if (s_pair.reason == nullptr) s_pair.reason = reason;
  s_pair.failed_pair = number;
  s_pair.failed_eye = eye;
  s_pair.failed_reason = s_pair.reason;
  s_pair.failed_last_published = s_pair.last_published;
  if (s_ops && s_ops->stereo_stage_reset) s_ops->stereo_stage_reset();
  s.pair_running = 0;
  return 0;
}

int render_pass_run_stereo_pair(cpu_state* ctx, const render_pass_request* req, render_pass_eye_routine eye,
                                void* user) {
  if (s.pair_running) return 0;
  // Serves as the pair's number as well. Refused and skipped attempts use one up, so published
  // numbers can have gaps.
  const u64 number = ++s_pair.attempts;
  s_pair.current_eye = -1;
  if (ctx == nullptr || req == nullptr || eye == nullptr || req->size < 16 || req->width == 0 || req->height == 0 ||
      req->phase < 1 || req->phase > 8 || req->x + req->width > 1024 || req->y + req->height > 512) {
    ++s_pair.refusals;
    s_pair.reason = "arguments";
    return 0;
  }
  if (render_pass_status(RENDER_PASS_TYPE_EYE) != 0) {
    ++s_pair.refusals;
    s_pair.reason = "status";
    return 0;
  }
  // Allows 80 percent of the time that phase vertical blanks last, at 33868.8 cycles per
  // millisecond. With 564480 cycles per blank and phase 2 that is 33.33 ms, so the budget is about
  // 26.67 ms.
  const double budget_ms = 0.8 * (video_timing.vblank_cycles * double(req->phase) / 33868.8);
  // After 29 skips in a row the next attempt runs regardless. Skipping measures nothing, so
  // without this the average could never fall back under the budget.
  if (s_pair.smoothed_ms > budget_ms && s.budget_skips < 29) {
    ++s.budget_skips;
    ++s_pair.budget_skips;
    return 0;
  }
  s.budget_skips = 0;
  if (bus_write_observer != nullptr) bus_write_observer(0, 0);
  // Both eyes are held to these values, read after the observer call so that its effects are
  // already included.
  const u64 clock0 = clock_cycles, writes0 = bus_raw_write_count;
  const u64 mismatches0 = s_stats.verify_mismatches;
  s_pair.reason = nullptr;
  s_pair.eye_clock[0] = s_pair.eye_clock[1] = 0;
  s_pair.eye_hash[0] = s_pair.eye_hash[1] = 0;
  if (s_ops && s_ops->stereo_stage_reset) s_ops->stereo_stage_reset();
  s.pair_running = 1;
  // A new sequence keeps the first eye from matching the reuse fingerprint of an earlier pass.
  ++s.plan_sequence;
  const u64 t0 = counter_now();
  for (u32 e = 0; e < 2; ++e) {
    s_pair.current_eye = static_cast<i32>(e);
    // The eyes must show the same moment. Any clock step or raw write since the pair began fails
    // it before the next eye runs.
    if (clock_cycles != clock0 || bus_raw_write_count != writes0)
      return pair_fail(number, static_cast<i32>(e), "checkpoint_changed");
    render_pass_request r = *req;
    r.size = 16;
    r.phase = 0;
    eye_call call{eye, user, e};
    const u64 rb = s_stats.rollbacks;
    const int ok = render_pass_run(ctx, &r, eye_trampoline, &call, static_cast<i32>(e));
    // An unchanged rollback count means the eye was refused or discarded; a higher one means it
    // ended in a fault.
    if (!ok) return pair_fail(number, static_cast<i32>(e), s_stats.rollbacks == rb ? "eye_refused_or_discarded" : "eye_abort");
  }
  // The clocks are always compared, the state hashes only while verification is on.
  if (s_stats.verify_mismatches != mismatches0 || s_pair.eye_clock[0] != s_pair.eye_clock[1] ||
      (render_pass_verify_enabled() && s_pair.eye_hash[0] != s_pair.eye_hash[1]))
    return pair_fail(number, 1, "eye_checkpoint_mismatch");
  const double ms = (counter_now() - t0) * 1000.0 / kCounterHz;
  s_pair.last_ms = ms;
  s_pair.smoothed_ms = smooth(s_pair.smoothed_ms, ms, 0.1);
  // Publishing is required: without the hook the pair fails even though both eyes were drawn.
  const int published = s_ops && s_ops->stereo_publish ? s_ops->stereo_publish(number, clock0, s_pair.eye_key, s_pair.eye_flags) : 0;
  if (!published) return pair_fail(number, 1, "pair_publish");
  ++s_pair.published;
  s_pair.last_published = number;
  s_pair.last_published_clock = clock0;
  s.pair_running = 0;
  return 1;
}

// ---- planning ----
u32 render_pass_plan(u32 frames, u32 lead, u32* phases, u32 capacity) {
  // Dropped before the checks, so even a refused call ends the previous plan.
  s.plan_active = 0;
  if (frames < 1 || frames > 8 || lead > 8 || phases == nullptr || capacity == 0 || render_pass_available() != 0)
    return 0;
  if (s_ops == nullptr || s_ops->plan == nullptr) return 0;
  u32 candidates = 0;
  const u32 n = s_ops->plan(frames, lead, phases, capacity, &candidates);
  s_stats.candidate_phases += candidates;
  // Only a plan with passes raises the sequence, which also rules out reuse across plans.
  // Candidates that yield no pass are counted separately.
  if (n > 0) {
    ++s_stats.plans;
    s_stats.planned_passes += n;
    ++s.plan_sequence;
    s.plan_active = 1;
    s.last_plan_frames = frames;
  } else if (candidates > 0) {
    ++s_stats.plans_without_pass;
  }
  return n;
}

// ---- in-pass services ----
int render_pass_view_state_set(const render_pass_view_state* v) {
  // Works only from within a running pass, and the values are validated before any of them reaches
  // the geometry code.
  if (!clock_nested_active || !exec_sandbox_active || !render_pass_view_state_valid(v)) return 0;
  geom_view_state g{};
  g.enable = 1;
  for (int k = 0; k < 9; ++k) g.m[k] = v->rotation[k];
  g.tx = v->translation[0];
  g.ty = v->translation[1];
  g.tz = v->translation[2];
  g.proj_override = static_cast<i32>(v->projection_mode);
  g.href = static_cast<i32>(v->projection_distance);
  g.x_scale = v->focal_x;
  g.y_scale = v->focal_y;
  g.x_offset = v->centre_x;
  g.y_offset = v->centre_y;
  geom_restore_view_state(&g);
  return 1;
}

int render_pass_view_key_set(u32 key_low, u32 key_high, u32 flags) {
  if (!exec_sandbox_active) return 0;
  // The two halves match the packing in pass_close: the low word is tx and the high word is ty.
  const geom_view_key k{static_cast<i32>(key_low), static_cast<i32>(key_high), static_cast<i32>(flags)};
  geom_restore_view_key(&k);
  return 1;
}

int render_pass_run_guest_span(cpu_state* ctx, u32 start, u32 end) {
  const int r = render_pass_sandbox().run_span(ctx, start, end);
  // A negative answer is counted neither as run nor as failed, and the caller sees the same 0 as
  // for a failed span.
  if (r < 0) return 0;
  ++(r ? s_stats.spans_run : s_stats.spans_failed);
  return r;
}

// ---- settings, copies, reset ----
int render_pass_dual_override_set(int on) {
  s.dual_override = on != 0;
  return 1;
}
int render_pass_dual_override() { return static_cast<int>(s.dual_override); }

int render_pass_flip_shown_set(u32 flag) {
  if (flag > 1) return 0;
  if (s_ops && s_ops->set_flip_shown) s_ops->set_flip_shown(static_cast<int>(flag));
  return 1;
}

int render_pass_stereo_presentation_set(u32 mode) {
  if (mode > 1) return 0;
  // Without the hook a valid mode is still reported as accepted.
  return s_ops && s_ops->stereo_set_presentation ? s_ops->stereo_set_presentation(mode) : 1;
}

void render_pass_stats_copy(render_pass_stats* out) {
  if (out == nullptr) return;
  *out = s_stats;
  std::memcpy(out->refused_writes, render_pass_refusals, sizeof render_pass_refusals);
  // Promotions and presents are not tracked in s_stats; they are fetched from the pass diagnostics
  // at the time of the copy.
  pass_diag_record d{};
  pass_diag(&d);
  out->promotions = d.slots_activated;
  out->pass_presents = d.inbetween_presents;
  out->disabled = s.disabled;
  out->watchdog_fired = s.watchdog_fired;
}

void stereo_pair_stats_copy(stereo_pair_stats* out) {
  if (out != nullptr) *out = s_pair;
}

// Tells of local views only; it stays 0 during plain and eye passes.
u8 render_pass_in_progress() { return s.local_view; }

void render_pass_reset() {
  const u32 keep_frames = 2;
  // Also lifts a session-wide disable. The renderer table and the cached switches survive, the
  // latter having their own reset.
  s = pass_state{};
  s.last_plan_frames = keep_frames;
  s_stats = render_pass_stats{};
  s_pair = stereo_pair_stats{};
  s_pair.current_eye = -1;
  std::memset(render_pass_refusals, 0, sizeof render_pass_refusals);
  if (s_ops && s_ops->stereo_reset) s_ops->stereo_reset();
  if (s_ops && s_ops->set_flip_shown) s_ops->set_flip_shown(0);
}

// ---- small utilities ----
u32 fnv1a32_words3(u32 a, u32 b, u32 c) {
  u32 h = 0x811C9DC5u;
  for (u32 w : {a, b, c})
    for (int i = 0; i < 4; ++i) h = (h ^ ((w >> (8 * i)) & 0xFFu)) * 16777619u;
  return h;
}

// The caller owns the result and releases it with span_table_free. A count of 0 still allocates
// one entry per array, because calloc of nothing may return null and would look like a failure.
span_table* span_table_new(u32 count) {
  span_table* t = static_cast<span_table*>(std::calloc(1, sizeof(span_table)));
  if (t == nullptr) return nullptr;
  t->count = count;
  t->first = static_cast<u8*>(std::calloc(count ? count : 1, 64));
  t->second = static_cast<u8*>(std::calloc(count ? count : 1, 64));
  t->third = static_cast<u8*>(std::calloc(count ? count : 1, 8));
  if (t->first == nullptr || t->second == nullptr || t->third == nullptr) {
    // The table was zeroed on allocation, so arrays that could not be allocated are null and free
    // ignores them.
    span_table_free(t);
    return nullptr;
  }
  return t;
}

void span_table_free(span_table* t) {
  if (t == nullptr) return;
  std::free(t->first);
  std::free(t->second);
  std::free(t->third);
  std::free(t);
}

// ---- refused stores ----
void render_pass_count_refusal(int refusal_class) {
  // Classes outside 0 to 5 are dropped silently, which keeps the index inside the array.
  if (refusal_class >= 0 && refusal_class < 6) ++render_pass_refusals[refusal_class];
}
