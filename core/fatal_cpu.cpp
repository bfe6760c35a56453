// Fatal CPU exceptions, the unknown-target handler with its thunk emulation,
// the misaligned-dispatch report, the crash file and the hot-loop sampler.
#include "core/fatal_cpu.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/aot_abi.h"
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "diag/diag.h"
#include "diag/recorders.h"
#include "diag/capture.h"
#include "diag/run_report.h"
#include "platform/atomic_file.h"
#include "platform/env.h"

i32 fatal_address_error_hits = 0;
u64 dispatch_unknown_target_count = 0;
u64 dispatch_unknown_sentinel_hits = 0;
u64 dispatch_unknown_thunks = 0;

hotloop_entry hotloop_table[HOTLOOP_ENTRIES];
u32 hotloop_distinct = 0;
hotloop_first_record hotloop_first;
hotloop_event_record hotloop_event;

// PSX_FAIL_FAST_UNKNOWN_DISPATCH: on unless its first character is '0'.
static env_flag s_fail_fast{"PSX_FAIL_FAST_UNKNOWN_DISPATCH", env_on_test::on_unless_zero};

bool dispatch_fail_fast_enabled() { return env_flag_on(&s_fail_fast); }

// ---- crash line ----

bool crash_file_write(const char* text) {
  std::string line = text ? text : "";
  line += '\n';
  return atomic_write_file(CRASH_FILE_NAME, line.data(), line.size(), false, nullptr);
}

void crash_file_and_halt(const char* reason) {
  crash_file_write(reason);
  fatal_halt(reason);
}

// ---- fatal exceptions ----

void cpu_break_fatal(cpu_state* ctx, u32 code, u32 pc) {
  (void)ctx;
  char reason[128];
  std::snprintf(reason, sizeof reason, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
  crash_file_and_halt(reason);
}

void cpu_overflow_fatal(cpu_state* ctx) {
  char reason[128];
  std::snprintf(reason, sizeof reason, "OVERFLOW @ PC=0x%08X", ctx->pc);
  crash_file_and_halt(reason);
}

// Appends printf-formatted text to a fixed buffer, never past its end.
struct text_buf {
  char* data;     // the buffer
  size_t cap;     // its size
  size_t len;     // bytes used (excluding the terminator)
};

static void tb_add(text_buf* t, const char* fmt, ...) {
  if (t->len + 1 >= t->cap) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(t->data + t->len, t->cap - t->len, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  t->len += static_cast<size_t>(n);
  if (t->len >= t->cap) t->len = t->cap - 1;
}

void cpu_address_error_fatal(cpu_state* ctx, u32 address, u32 pc) {
  char reason[1024];
  text_buf t{reason, sizeof reason, 0};
  reason[0] = 0;
  ++fatal_address_error_hits;
  tb_add(&t,
         "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
         "  Callback table at 0x%08X:",
         address, pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25],
         fatal_address_error_hits, FATAL_CALLBACK_TABLE);
  for (u32 i = 0; i < 11; ++i)
    tb_add(&t, " [%d]=0x%08X", static_cast<int>(i), ctx->read32(FATAL_CALLBACK_TABLE + 4u * i));
  tb_add(&t, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", ctx->read32(FATAL_CALLBACK_MASK),
         ctx->gpr[16], ctx->gpr[17], ctx->gpr[18]);
  crash_file_and_halt(reason);
}

// ---- unknown dispatch targets ----

// Size of the misaligned report and the limits at which its lists stop.
constexpr size_t MISALIGNED_REPORT_BYTES = 16384;
constexpr size_t MISALIGNED_TAIL_LIMIT = 16336;
constexpr size_t MISALIGNED_SCAN_LIMIT = 16319;

// Lists the RAM words equal to value (at most 16).
static void scan_ram_for(text_buf* t, u32 value) {
  tb_add(t, "\n  RAM scan for 0x%08X:\n", value);
  const u8* ram = bus_ram_base();
  const u32 size = bus_ram_active_size;
  u32 found = 0;
  if (size >= 4) {
    for (u32 off = 0; off + 4 <= size && found < 16; off += 4) {
      u32 w;
      std::memcpy(&w, ram + off, 4);
      if (w != value) continue;
      if (t->len > MISALIGNED_SCAN_LIMIT) break;
      tb_add(t, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, value);
      ++found;
    }
  }
  if (found == 0) tb_add(t, "    (not found in live PSX RAM)\n");
}

[[noreturn]] static void misaligned_report(cpu_state* ctx, u32 pc, u32 phys) {
  static char report[MISALIGNED_REPORT_BYTES];
  text_buf t{report, sizeof report, 0};
  report[0] = 0;
  tb_add(&t,
         "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n"
         "  physical:     0x%08X\n  cpu->pc:      0x%08X\n  $ra:          0x%08X\n"
         "  $t9:          0x%08X\n  $v0:          0x%08X\n  $a0:          0x%08X\n"
         "  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
         "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
         pc, pc & ~3u, phys, ctx->pc, ctx->gpr[31], ctx->gpr[25], ctx->gpr[2], ctx->gpr[4],
         ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->cop0[COP0_EPC], ctx->cop0[COP0_SR],
         ctx->cop0[COP0_CAUSE]);
  const u64 total = dbg_dispatch_tail_total();
  const u64 n = total < 32 ? total : 32;
  tb_add(&t, "\n  dispatch_tail (last %d of %llu):\n", static_cast<int>(n),
         static_cast<unsigned long long>(total));
  for (u64 i = 0; i < n && t.len <= MISALIGNED_TAIL_LIMIT; ++i)
    tb_add(&t, "    [%3d] 0x%08X\n", static_cast<int>(i),
           dbg_dispatch_tail_at(static_cast<u16>(total - n + i)));
  scan_ram_for(&t, pc);
  if ((pc & ~3u) != pc) scan_ram_for(&t, pc & ~3u);
  std::fputs(report, stderr);
  std::fflush(stderr);
  crash_file_and_halt(report);
}

static inline u32 sext16(u32 w) { return static_cast<u32>(static_cast<i32>(static_cast<i16>(w & 0xFFFFu))); }
static inline u32 op_of(u32 w) { return w >> 26; }
static inline u32 rs_of(u32 w) { return (w >> 21) & 31u; }
static inline u32 rt_of(u32 w) { return (w >> 16) & 31u; }
static inline u32 rd_of(u32 w) { return (w >> 11) & 31u; }
// jr r: SPECIAL, function 8, no other fields.
static inline bool is_jr(u32 w, u32 r) { return (w & 0xFC1FFFFFu) == 8u && rs_of(w) == r; }

// The thunk forms whose target follows from the guest words alone. Returns
// true with *target set (and any delay-slot register write made) when pc
// holds one. A jump is emulated only when its delay slot does nothing (a
// nop), or is the one delay-slot form the constant-load thunk allows, so the
// result is what the guest code itself would give; anything else counts as
// unknown.
static bool emulate_thunk(cpu_state* ctx, u32 pc, u32* target) {
  const u32 w0 = ctx->read32(pc);
  const u32 w1 = ctx->read32(pc + 4u);
  const u32 w2 = ctx->read32(pc + 8u);
  const u32 op = op_of(w0);
  if (op == 0 && (w0 & 0x3Fu) == 8u) {  // jr rs; delay slot w1
    if (w1 != 0) return false;
    *target = ctx->gpr[rs_of(w0)];
    return true;
  }
  if (op == 2) {  // j target; delay slot w1
    if (w1 != 0) return false;
    *target = (pc & 0xF0000000u) + (w0 & 0x3FFFFFFu) * 4u;
    return true;
  }
  if (op == 9 && rs_of(w0) == 0) {  // addiu rt, r0, imm; jr rt; delay slot w2
    const u32 rt = rt_of(w0);
    if ((w1 & 0xFC1FFFFFu) != 8u || rs_of(w1) != rt) return false;
    if (w2 != 0 && (w2 & 0xFFE00000u) != 0x24000000u) return false;
    *target = sext16(w0);
    if (w2 != 0) {
      const u32 rx = rt_of(w2);
      if (rx != 0) ctx->gpr[rx] = sext16(w2);
    }
    return true;
  }
  if (op == 15) {  // lui rt, hi; ori/addiu rt, rt, lo
    const u32 rt = rt_of(w0);
    u32 v;
    if (op_of(w1) == 0x0Du && rs_of(w1) == rt && rt_of(w1) == rt)
      v = (w0 << 16) | (w1 & 0xFFFFu);
    else if (op_of(w1) == 9u && rs_of(w1) == rt && rt_of(w1) == rt)
      v = (w0 << 16) + sext16(w1);
    else
      return false;
    const u32 w3 = ctx->read32(pc + 12u);
    if (is_jr(w2, rt)) {  // delay slot w3
      if (w3 != 0) return false;
      *target = v;
      return true;
    }
    // Jump through a table: sll rd, rs2, 2; addu rt, rt, rd; lw rt, off(rt);
    // [nop;] jr rt; delay slot.
    const u32 w4 = ctx->read32(pc + 16u);
    const u32 w5 = ctx->read32(pc + 20u);
    if ((w2 & 0xFC0007FFu) != 0x80u) return false;
    const u32 rd = rd_of(w2);
    const u32 rs2 = rt_of(w2);
    if ((w3 & 0xFC0007FEu) != 0x20u || rs_of(w3) != rt || rt_of(w3) != rd || rd_of(w3) != rt)
      return false;
    if ((w4 & 0xFFFF0000u) != (0x8C000000u | (rt << 21) | (rt << 16))) return false;
    u32 delay;
    if (is_jr(w5, rt)) {
      delay = ctx->read32(pc + 24u);
    } else if (w5 == 0 && is_jr(ctx->read32(pc + 24u), rt)) {
      delay = ctx->read32(pc + 28u);
    } else {
      return false;
    }
    if (delay != 0) return false;
    *target = ctx->read32(v + 4u * ctx->gpr[rs2] + sext16(w4));
    return true;
  }
  return false;
}

void dispatch_unknown_target(cpu_state* ctx, u32 pc, u32 phys) {
  ++dispatch_unknown_target_count;
  // The exception sentinel ends a delivery; outside one it is a target
  // like any other (but never the quiet null stop).
  if (pc == EXC_SENTINEL) {
    if (cpu_in_exception()) {
      ctx->pc = 0;
      cpu_exception_abort();
      return;  // no delivery frame to unwind to
    }
    ++dispatch_unknown_sentinel_hits;
  } else if (pc == 0) {
    // A jump to 0 stops the run quietly.
    ctx->pc = 0;
    return;
  }
  // So does the quiet stop key.
  if (phys == FATAL_QUIET_STOP_KEY) {
    ctx->pc = 0;
    return;
  }
  // A misaligned target ends the run with its report.
  if ((pc & 3u) != 0) misaligned_report(ctx, pc, phys);
  // A jump-table thunk of the known shape is followed to its target.
  u32 target = 0;
  if (emulate_thunk(ctx, pc, &target)) {
    ++dispatch_unknown_thunks;
    ctx->pc = target;
    return;
  }
  // Anything else is a miss, noted for the diagnostics.
  dbg_dispatch_miss_note(pc, phys, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
  // A jump into the ROM where the BIOS in use has no code: the program
  // expects another BIOS there, and nothing can run it.
  if ((phys - 0x1FC00000u) < BUS_BIOS_SIZE) {
    write_last_run_report("bios_rom_non_entry", 0);
    char reason[256];
    std::snprintf(reason, sizeof reason,
                  "the program jumped into the BIOS ROM at 0x%08X (ra=0x%08X), where the BIOS in "
                  "use has no entry: the program expects another BIOS's code there",
                  pc, ctx->gpr[31]);
    crash_file_and_halt(reason);
  }
  if (dispatch_fail_fast_enabled()) {
    write_last_run_report("fail_fast_unknown_dispatch", 0);
    char reason[1024];
    std::snprintf(reason, sizeof reason,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X "
                  "a1=0x%08X \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: "
                  "if addr is BIOS ROM, seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and "
                  "regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                  pc, phys, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
    crash_file_and_halt(reason);
  }
  ctx->pc = 0;
}

// ---- hot-loop sampler ----

void hotloop_sample(u32 a, u32 v, u32 b, u32 w) {
  const u32 frame = static_cast<u32>(host_frame_count);
  if (!hotloop_first.taken) {
    hotloop_first = {a, b, v, w, frame, static_cast<u8>(cpu_in_exception() ? 1 : 0), 1};
  }
  const u32 h = (a * 433u) ^ (b * 567u);
  const u32 home = h & (HOTLOOP_ENTRIES - 1u);
  for (u32 i = 0; i < HOTLOOP_PROBES; ++i) {
    hotloop_entry& e = hotloop_table[(home + i) & (HOTLOOP_ENTRIES - 1u)];
    if (!e.used) {
      e = {a, b, v, w, 1, frame, 1};
      ++hotloop_distinct;
      return;
    }
    if (e.a == a && e.b == b) {
      ++e.count;
      return;
    }
  }
  ++hotloop_table[home].count;
}

void hotloop_max_entry(u32* a, u32* b, u32* v, u32* w, u64* count, u32* distinct) {
  const hotloop_entry* best = nullptr;
  for (u32 i = 0; i < HOTLOOP_ENTRIES; ++i) {
    const hotloop_entry& e = hotloop_table[i];
    if (e.used && (best == nullptr || e.count > best->count)) best = &e;
  }
  if (a) *a = best ? best->a : 0;
  if (b) *b = best ? best->b : 0;
  if (v) *v = best ? best->v : 0;
  if (w) *w = best ? best->w : 0;
  if (count) *count = best ? best->count : 0;
  if (distinct) *distinct = hotloop_distinct;
}

void hotloop_first_event(cpu_state* ctx, u32 a, u32 v, u32 w) {
  if (hotloop_event.taken || a == 1 || ctx->gpr[31] != 1) return;
  hotloop_event = {w, v, a, static_cast<u32>(host_frame_count),
                   static_cast<u8>(cpu_in_exception() ? 1 : 0), ctx->gpr[29], 1};
}

void fatal_cpu_reset() {
  fatal_address_error_hits = 0;
  dispatch_unknown_target_count = 0;
  dispatch_unknown_sentinel_hits = 0;
  dispatch_unknown_thunks = 0;
  std::memset(hotloop_table, 0, sizeof hotloop_table);
  hotloop_distinct = 0;
  hotloop_first = {};
  hotloop_event = {};
}

void fatal_cpu_test_reset() {
  fatal_cpu_reset();
  env_flag_forget(&s_fail_fast);
}
