// Small watches on guest execution: the instruction freeze and its
// snapshot, the interpreter's call/return window, the register-load and s3
// smear watches and the gate window of the dirty-code instruction log.
// Every reply ends with a line break of its own.
#include <cstring>
#include <new>
#include <string>

#include "core/interp.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "diag/guest_watch.h"

using ull = unsigned long long;

// Indexed by MIPS register number, so the order is fixed: entry 29 is "sp" and entry 31 is "ra".
static const char* const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                            "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                            "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Writes the 32 members without braces; the caller opens the "regs" object before the call and
// closes it afterwards. `regs` must hold at least 32 values.
static void regs_text(std::string* text, const u32* regs) {
  for (int i = 0; i < 32; ++i) dbg_textf(text, "%s\"%s\":\"0x%08X\"", dbg_sep(i == 0), k_reg_names[i], regs[i]);
}

// Each bound is set on its own, and an absent key keeps the old one, so a call without keys only
// reports the window. Values are cut to 32 bits.
void dbg_cmd_dirty_insn_gate(i32 id, const char* line) {
  u64 v = 0;
  if (dbg_arg_hex(line, "lo", &v)) guest_watches.gate_lo = static_cast<u32>(v);
  if (dbg_arg_hex(line, "hi", &v)) guest_watches.gate_hi = static_cast<u32>(v);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id,
                   guest_watches.gate_lo, guest_watches.gate_hi);
}

// Every call arms the freeze again, even one without keys: the address then stays the same and
// "nth" goes back to 1. To look without touching it, use dbg_cmd_insn_freeze_status.
void dbg_cmd_insn_freeze(i32 id, const char* line) {
  u64 addr = 0;
  const u32 nth = static_cast<u32>(dbg_arg_int(line, "nth", 1));
  const u32 at = dbg_arg_hex(line, "addr", &addr) ? static_cast<u32>(addr) : insn_freeze.addr;
  insn_freeze_arm(at, nth);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, insn_freeze.addr,
                   insn_freeze.nth);
}

void dbg_cmd_insn_freeze_status(i32 id, const char*) {
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,\"insn_log_seq\":%llu}\n",
      id, insn_freeze.addr, insn_freeze.nth, insn_freeze.count, static_cast<int>(insn_freeze.frozen),
      static_cast<ull>(insn_log_seq));
}

// Drops the freeze and marks the snapshot as not valid even when no "target" is given, so a bare
// call clears the last capture and keeps the old target.
void dbg_cmd_insn_freeze_target(i32 id, const char* line) {
  u64 target = 0;
  if (dbg_arg_hex(line, "target", &target)) guest_watches.freeze.target = static_cast<u32>(target);
  insn_freeze.frozen = 0;
  guest_watches.freeze.valid = 0;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, guest_watches.freeze.target);
}

// "lo" decides between setting and reporting: without it, "hi" and "excl" are ignored and the last
// capture is kept.
void dbg_cmd_s3_smear_watch(i32 id, const char* line) {
  guest_watch_smear& w = guest_watches.smear;
  u64 lo = 0;
  if (dbg_arg_hex(line, "lo", &lo)) {
    // Absent keys become 0 instead of keeping their old values. With lo=0x1000 alone, hi is 0, so
    // lo < hi fails and the watch is reported as not armed.
    u64 hi = 0, excl = 0;
    dbg_arg_hex(line, "hi", &hi);
    dbg_arg_hex(line, "excl", &excl);
    w.lo = static_cast<u32>(lo);
    w.hi = static_cast<u32>(hi);
    w.excl = static_cast<u32>(excl);
    // The earlier capture belongs to the old window, so it no longer counts.
    w.valid = 0;
  }
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\",\"valid\":%d,"
      "\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\","
      "\"frame\":%u}\n",
      id, w.lo < w.hi ? "true" : "false", w.lo, w.hi, w.excl, static_cast<int>(w.valid), w.pc, w.insn, w.s3_old,
      w.s3_new, w.call_target, w.frame);
}

// "disarm" is true or a non-zero number.
static bool disarm_asked(const char* line) {
  char text[32];
  if (dbg_request_arg(line, "disarm", text, sizeof text) == nullptr) return false;
  // The word "true" has to be caught before the number parse below, which handles forms such as 1
  // and 0.
  if (std::strcmp(text, "true") == 0) return true;
  return dbg_arg_int(line, "disarm", 0) != 0;
}

// One command with four uses: "disarm" stops the watch and wins over the other keys, "lo" with
// "hi" sets a window, "lo" alone is an error or the old way to disarm, and without "lo" the
// recorded entries are listed.
void dbg_cmd_callret_watch(i32 id, const char* line) {
  callret_watch_ring_record& w = callret_watch_ring;
  if (disarm_asked(line)) {
    callret_watch_arm(0, 0);
    dbg_reply_printf("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
    return;
  }
  u64 lo = 0, hi = 0;
  if (dbg_arg_hex(line, "lo", &lo)) {
    if (dbg_arg_hex(line, "hi", &hi)) {
      callret_watch_arm(static_cast<u32>(lo), static_cast<u32>(hi));
      // The window is kept as given, also an empty one.
      w.lo = static_cast<u32>(lo);
      w.hi = static_cast<u32>(hi);
      // Restarting the sequence hides the entries of the earlier window: the listing below derives
      // its count from seq, so old slots needn't be erased.
      w.seq = 0;
      // The window counts as armed only if lo is below hi; lo and hi both 0x80010000 are stored,
      // but reported as not armed, with a note.
      const bool armed = w.lo < w.hi;
      dbg_reply_printf("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, w.lo, w.hi,
                       armed ? "true" : "false", armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
      return;
    }
    // A non-zero lo without hi is refused before anything has changed, so a running watch goes on
    // with its window. Only lo=0 falls through to disarming.
    if (lo != 0) {
      dbg_reply_printf(
          "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
          "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
          id, w.lo < w.hi ? "true" : "false", w.lo, w.hi);
      return;
    }
    callret_watch_arm(0, 0);
    dbg_reply_printf(
        "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\",\"note\":\"disarmed "
        "(legacy lo=0 spelling; prefer disarm=true)\"}\n",
        id);
    return;
  }
  // At most the ring's size can be listed, although "total" counts every entry recorded since the
  // window was set.
  const u64 n = w.seq < CALLRET_WATCH_ENTRIES ? w.seq : CALLRET_WATCH_ENTRIES;
  const std::size_t cap = static_cast<std::size_t>(n) * 512;
  std::string text;
  if (!dbg_text_reserve(id, &text, cap + 512, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[",
            id, w.lo < w.hi ? "true" : "false", w.lo, w.hi, static_cast<ull>(w.seq));
  // Goes from oldest to newest and stops when fewer than about 88 characters are left below the
  // cap, so a cut would lose the newest entries.
  for (u64 s = w.seq - n; s < w.seq && text.size() + 88 < cap; ++s) {
    const callret_watch_entry& e = w.entries[s % CALLRET_WATCH_ENTRIES];
    dbg_textf(&text,
              "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
              "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
              "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
              "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
              dbg_sep(s == w.seq - n), static_cast<ull>(e.cyc), e.f, e.pc, e.tgt, e.path, e.sp_b, e.ra_b, e.s0_b,
              e.s3_b, e.pc_a, e.ra_a, e.sp_a, e.s0_a, e.s3_a, e.v0_a, e.bail, e.rfe, e.esc, e.in_exc, e.dstatic,
              e.dblocks, e.dexc, e.last_func);
  }
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

// Only reads. The registers are sent even when "valid" is 0, and setting a new target clears that
// flag without wiping them, so a client must check it first.
void dbg_cmd_insn_freeze_snapshot(i32 id, const char*) {
  const guest_watch_snapshot& s = guest_watches.freeze;
  std::string text;
  // Room for the whole reply: the 32 registers take 577 characters with their separators, and the
  // rest is short.
  text.reserve(2048);
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
            "\"target\":\"0x%08X\",\"regs\":{",
            id, static_cast<int>(s.valid), s.pc, s.insn, s.tcb, s.target);
  regs_text(&text, s.regs);
  text += "}}\n";
  dbg_reply_append(text.c_str());
}

// A given "value" becomes the watched one and discards the last capture; without it the command
// only reports, so results can be read repeatedly.
void dbg_cmd_ra_load_watch(i32 id, const char* line) {
  guest_watch_ra_load& w = guest_watches.ra_load;
  u64 value = 0;
  if (dbg_arg_hex(line, "value", &value)) {
    w.value = static_cast<u32>(value);
    w.valid = 0;
  }
  std::string text;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
            "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
            id, w.value, static_cast<int>(w.valid), w.load_pc, w.insn, w.before_ra, w.src_addr);
  regs_text(&text, w.regs);
  text += "}}\n";
  dbg_reply_append(text.c_str());
}
