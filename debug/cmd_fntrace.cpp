// The function-entry trace: which guest functions the entry hook records,
// restarting the trace, and reading it newest first or by sequence range.
#include <cstdlib>
#include <string>

#include "core/fn_entry_hook.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"

using ull = unsigned long long;

// Turns client requests into calls on the entry hook's trace and formats what it holds as JSON.
// Two kinds of state are handled apart: the list of armed targets, and the recorded entries
// numbered by fntrace_seq. The dump reads that counter once, derives from it which sequence
// numbers can still be in the ring, and walks them either upwards over a range or backwards from
// the newest. An explicit target of 0 is a valid arm request with a shorter reply, while a missing
// target is an error.
void dbg_cmd_fntrace_arm(i32 id, const char* line) {
  u64 target = 0;
  if (!dbg_arg_hex(line, "target", &target)) {
    dbg_reply_error(id, "missing target");
    return;
  }
  const u32 t = static_cast<u32>(target);
  fntrace_arm(t);
  if (t == 0) {
    dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, t, fntrace_count());
}

void dbg_cmd_fntrace_arm_clear(i32 id, const char*) {
  fntrace_clear();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_fntrace_armed(i32 id, const char*) {
  std::string text;
  text.reserve(2048);
  const u32 n = fntrace_count();
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
  for (u32 i = 0; i < n; ++i) dbg_textf(&text, "%s\"0x%08X\"", dbg_sep(i == 0), fntrace_armed_at(i));
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_fntrace_clear(i32 id, const char*) {
  // Restarts the sequence, from which the dump takes its total; the armed targets are handled by
  // fntrace_clear instead.
  fntrace_reset_seq();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_fntrace_dump(i32 id, const char* line) {
  u64 target_lo = 0, target_hi = 0xFFFFFFFFu;
  dbg_arg_hex(line, "target_lo", &target_lo);
  dbg_arg_hex(line, "target_hi", &target_hi);
  u64 seq_lo = 0, seq_hi = 0;
  const bool have_lo = dbg_arg_u64_at(line, "seq_lo", &seq_lo);
  const bool have_hi = dbg_arg_u64_at(line, "seq_hi", &seq_hi);
  // One sequence bound is enough to select range order, oldest first. With neither, the walk is
  // newest first and the reply shows seq_lo and seq_hi as 0.
  const bool range = have_lo || have_hi;
  const i32 count = dbg_arg_count(line, "count", 256, static_cast<i32>(FNTRACE_ENTRIES));
  const u64 total = fntrace_seq;
  const u64 available = total < FNTRACE_ENTRIES ? total : FNTRACE_ENTRIES;
  u64 lo = 0, hi = 0;
  if (range) {
    // Sequence numbers below total - available have been overwritten, so lo starts there. With
    // 1000 entries, all still held, bounds 900 and 950 list 900 to 949; bounds 990 and 950 pull lo
    // down to 950 and list nothing. A seq_hi of 0 or beyond total means total.
    lo = total - available;
    if (have_lo && seq_lo > lo) lo = seq_lo;
    hi = (have_hi && seq_hi > 0 && seq_hi <= total) ? seq_hi : total;
    if (lo > hi) lo = hi;
  }
  std::string text;
  if (!dbg_text_reserve(id, &text, 4u << 20, "oom")) return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
            "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
            id, static_cast<ull>(total), static_cast<ull>(available), static_cast<ull>(lo), static_cast<ull>(hi),
            static_cast<u32>(target_lo), static_cast<u32>(target_hi), fntrace_count());
  int emitted = 0;
  auto visit = [&](u64 seq) {
    const fntrace_entry* e = fntrace_entry_at(seq);
    // The target range excludes its upper end. Skipped entries do not count towards emitted, so a
    // narrow filter may walk the whole range.
    if (e == nullptr || e->target < target_lo || e->target >= target_hi) return;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
              "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              dbg_sep(emitted == 0), static_cast<ull>(seq), e->target, e->ra, e->a0, e->a1, e->a2, e->a3, e->s3,
              e->sp, e->frame);
    ++emitted;
  };
  if (range) {
    // The size limit is the 4194304 reserved bytes less 256, which leaves room for one more entry
    // of about 200 characters and the closing text.
    for (u64 s = lo; s < hi && emitted < count && text.size() <= 4194048; ++s) visit(s);
  } else {
    for (u64 k = 0; k < available && emitted < count && text.size() <= 4194048; ++k) visit(total - 1 - k);
  }
  dbg_textf(&text, "],\"emitted\":%d}\n", emitted);
  dbg_reply_append(text.c_str());
}
