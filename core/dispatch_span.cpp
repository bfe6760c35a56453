// Span runs: a bounded span re-run entirely in the interpreter through the
// dispatch slow path (see dispatch_slow.h).
#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/interp.h"

// A nonzero s_span_end marks a run in progress. dispatch_slow_path reads these physical bounds
// and, for a pc inside them, skips translated code, native overlays and mod entry hooks, so the
// span is interpreted.
static u32 s_span_start = 0;
static u32 s_span_end = 0;
static dispatch_span_record s_span_record = {};

void dispatch_span_bounds(u32* start, u32* end) {
  if (start) *start = s_span_start;
  if (end) *end = s_span_end;
}
void dispatch_span_bounds_set(u32 start, u32 end) {
  s_span_start = start;
  s_span_end = end;
}
void dispatch_span_stats(dispatch_span_record* out) {
  if (out) *out = s_span_record;
}

void dispatch_span_reset() {
  s_span_start = 0;
  s_span_end = 0;
  s_span_record = {};
}

int dispatch_run_span(cpu_state* ctx, u32 start, u32 end, u64 budget) {
  // Refuses before touching ctx: a nested run, unaligned bounds, a reversed span, or bounds in
  // different segments (0x80010000 ^ 0xA0010000 = 0x20000000).
  if (ctx == nullptr || s_span_end != 0 || (start ^ end) > 0x1FFFFFFFu || ((start | end) & 3u) ||
      (start & 0x1FFFFFFFu) > (end & 0x1FFFFFFFu)) {
    // An empty span (start == end) is reached at once and succeeds below.
    s_span_record = {6, start, start, end, 0, 0, 0};
    return 0;
  }
  const u32 sphys = start & 0x1FFFFFFFu;
  const u32 ephys = end & 0x1FFFFFFFu;
  s_span_end = ephys;
  s_span_start = sphys;
  const u64 base = exec_dispatch_count;
  ctx->pc = start;
  u32 pc = start;
  u32 ra = ctx->gpr[31];
  u32 outcome = 0;
  u32 stray = 0;
  while (pc != end) {
    if (pc == 0) {
      outcome = 1;
      break;
    }
    if (exec_dispatch_reentry != 0) {
      outcome = 3;
      break;
    }
    const u32 phys = pc & 0x1FFFFFFFu;
    if (phys >= sphys && phys < ephys) {
      // Tested only between slow-path calls, so one call can overshoot the budget by up to
      // DISPATCH_INSN_GUARD instructions.
      if (exec_dispatch_count - base > budget) {
        outcome = 4;
        break;
      }
      // Passing end as the return pc makes the interpreter stop there.
      if (dispatch_slow_path(ctx, pc, end) == 0) {
        outcome = 5;
        break;
      }
      pc = ctx->pc;
      ra = ctx->gpr[31];
      continue;
    }
    // Left the span: only a call whose return lands back in it is accepted.
    const u32 s = (ra - 8) & 0x1FFFFFFFu;
    const u32 raphys = ra & 0x1FFFFFFFu;
    // A JAL at 0x80010020 leaves ra = 0x80010028, so ra - 8 finds the call again.
    const u32 call = interp_read_code_word(ra - 8);
    const bool is_call = (call >> 26) == 3 || ((call >> 26) == 0 && (call & 0x3F) == 9);
    // ra == end is accepted separately because the end is exclusive.
    if (!(s >= sphys && s < ephys) || !(ra == end || (raphys >= sphys && raphys < ephys)) ||
        !is_call) {
      outcome = 2;
      break;
    }
    // With pc zeroed first, 0 or ra afterwards counts as a normal return.
    ctx->pc = 0;
    bios_backend_call(ctx, pc, ra);
    if (exec_dispatch_reentry != 0) {
      outcome = 3;
      break;
    }
    if (ctx->pc != 0 && ctx->pc != ra) {
      stray = ctx->pc;
      outcome = 7;
      break;
    }
    ctx->pc = ra;
    pc = ra;
    ra = ctx->gpr[31];
  }
  // Cleared on every outcome, otherwise the next run would be refused as nested.
  s_span_end = 0;
  s_span_start = 0;
  interp_load_delay_commit(ctx->gpr);
  if (outcome != 0) {
    // Success leaves the previous record in place.
    s_span_record = {outcome, pc, start, end, ra, stray, exec_dispatch_count - base};
    return 0;
  }
  return 1;
}
