// Lockstep reports: the kind names and the JSON objects of the function and
// block checks' first divergence.
#include "core/lockstep.h"
#include "core/text_out.h"

// Position matters: func_divergence stores a bare number that is looked up here, so a name
// inserted in the middle relabels the kinds after it. The capture engine's mismatch kinds 1, 2 and
// 3 arrive as 6, 7 and 5.
static const char* const FUNC_KIND_NAMES[] = {
    "none", "gpr", "hi", "lo", "pc", "write-val", "read-addr", "write-addr",
    "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};
// Not interchangeable with the function table: there is no "pc" entry, so the bus kinds sit one
// lower. Kind 5 is "read-addr" here but "write-val" above.
static const char* const BLOCK_KIND_NAMES[] = {
    "none", "reg", "hi", "lo", "write-val", "read-addr", "write-addr",
    "trace-exhausted", "compiled-extra-ops", "path-cap"};

const char* lockstep_func_kind_name(u32 kind) {
  return kind < sizeof FUNC_KIND_NAMES / sizeof *FUNC_KIND_NAMES ? FUNC_KIND_NAMES[kind] : "none";
}
const char* lockstep_block_kind_name(u32 kind) {
  return kind < sizeof BLOCK_KIND_NAMES / sizeof *BLOCK_KIND_NAMES ? BLOCK_KIND_NAMES[kind]
                                                                   : "none";
}

namespace {

// Closes the whole JSON object, so the caller's text must end in a comma and nothing may follow
// this call.
void put_trace(text_out* o, const lockstep_divergence& d) {
  text_put(o, "\"trace\":[");
  for (u32 i = 0; i < d.trace_count; ++i) {
    // An entry such as ,"W4:00012340=00000005" takes 23 characters, so 48 remaining bytes hold it
    // and the closing brackets; with less room the list is cut short.
    if (o->size - o->len < 48) break;
    const lockstep_trace_op& op = d.trace[i];
    text_put(o, "%s\"%c%d:%08X=%08X\"", i ? "," : "", op.kind ? 'W' : 'R', op.size, op.address,
             op.value);
  }
  text_put(o, "]}");
}

}  // namespace

int lockstep_report_json(char* buffer, int size) {
  text_out o{buffer, size, 0};
  if (buffer && size > 0) buffer[0] = 0;
  const lockstep_divergence& d = lockstep_block_divergence;
  u32 blk_lo = 0, blk_hi = 0;
  lockstep_window_get(&blk_lo, &blk_hi);
  // The register is a fixed 0 because the block replay compares bus operations only. Before a
  // divergence the trace is empty and the kind "none", while the counter and window are current.
  text_put(&o,
      "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
      "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
      "\"reg\":%d,\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d,",
      static_cast<int>(d.found), lockstep_block_kind_name(d.kind), d.frame, d.entry, d.pc, d.addr,
      d.interp_expected, d.compiled_actual, 0,
      static_cast<unsigned long long>(lockstep_blocks_checked), blk_lo, blk_hi, d.div_idx);
  put_trace(&o, d);
  return o.len;
}

int lockstep_func_report_json(char* buffer, int size) {
  text_out o{buffer, size, 0};
  if (buffer && size > 0) buffer[0] = 0;
  const lockstep_divergence& d = lockstep_func_divergence;
  const lockstep_func_counters& c = lockstep_func_stats;
  u32 fn_lo = 0, fn_hi = 0;
  lockstep_func_window_get(&fn_lo, &fn_hi);
  // reg carries meaning for kind "gpr" only; other kinds store 0. trace_ops counts the full
  // capture, but the list holds its first 48 at most: with div_idx 120 the differing operation is
  // not in it.
  text_put(&o,
      "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
      "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
      "\"reg\":%d,\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,"
      "\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,"
      "\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%d,",
      static_cast<int>(d.found), lockstep_func_kind_name(d.kind), d.frame, d.entry, d.pc, d.addr,
      d.interp_expected, d.compiled_actual, d.reg,
      static_cast<unsigned long long>(c.segments_checked),
      static_cast<unsigned long long>(c.skipped_irq),
      static_cast<unsigned long long>(c.skipped_overflow),
      static_cast<unsigned long long>(c.skipped_unhandled),
      static_cast<unsigned long long>(c.skipped_conflict),
      static_cast<unsigned long long>(c.skipped_disabled), fn_lo, fn_hi, d.trace_ops,
      d.replay_ops, d.steps, d.div_idx);
  put_trace(&o, d);
  return o.len;
}
