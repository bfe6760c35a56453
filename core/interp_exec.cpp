// One interpreted instruction: interp_run with its steps, the plain forms
// of the common instructions, the delayed-load slot, refusals, address
// errors, the executed-code bitmaps and interp_run_seq's per-instruction
// loop (the full table is core/interp_full.cpp, the threaded run
// core/interp_threaded.cpp).
#include <cstring>
#include <initializer_list>

#include "core/aot_abi.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/game_dispatch.h"
#include "core/guest_threads.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/interp_decode.h"
#include "core/precise_slice.h"
#include "core/interp_sites.h"
#include "core/fn_entry_hook.h"
#include "core/interp_ram_load.h"
#include "core/interp_step.h"
#include "core/irq_service.h"
#include "core/load_timing.h"
#include "core/stall_timing.h"
#include "diag/guest_watch.h"
#include "diag/recorders.h"
#include "core/geometry_gates.h"
#include "core/geometry_port.h"
#include "core/mod_hook_gates.h"
#include "core/mod_hook_port.h"

interp_load_delay_state interp_load_delay = {};
interp_refusal_record interp_refusal = {};
u64 exec_dispatch_count = 0;
interp_position interp_at = {0, 0};
u64& exec_interp_insn_count = exec_dispatch_count;
u32 interp_insn_bitmap[EXEC_WORD_BITMAP_WORDS];
u32 interp_page_bitmap[64];

// Set while interp_delay_slot runs its instruction; an address error raised
// there is noted so that the branch keeps the exception instead of jumping.
static int s_in_delay_slot = 0;
static int s_delay_slot_exception = 0;

// ---- touched-register table: bit 0 rs, 1 rt, 2 rd, 3 r31 ----
enum : u8 { T_RS = INTERP_RS, T_RT = INTERP_RT, T_RD = INTERP_RD, T_RA = INTERP_RA };

static constexpr u8 op_flag(u32 op) {
  if (op == 0x03) return T_RA;
  if (op == 0x04 || op == 0x05) return T_RS | T_RT;
  if (op == 0x06 || op == 0x07) return T_RS;
  if (op >= 0x08 && op <= 0x0E) return T_RS | T_RT;
  if (op == 0x0F) return T_RT;
  if (op >= 0x20 && op <= 0x26) return T_RS;
  if ((op >= 0x28 && op <= 0x2B) || op == 0x2E) return T_RS | T_RT;
  return 0;  // SPECIAL, J, COP0, COP2, LWC2, SWC2, others; REGIMM separately
}
static constexpr u8 fn_flag(u32 fn) {
  if (fn == 0x00 || fn == 0x02 || fn == 0x03) return T_RT | T_RD;
  if (fn == 0x04 || fn == 0x06 || fn == 0x07) return T_RS | T_RT | T_RD;
  if (fn == 0x08 || fn == 0x09) return T_RS | T_RD;
  if (fn == 0x10 || fn == 0x12) return T_RD;
  if (fn == 0x11 || fn == 0x13) return T_RS;
  if (fn >= 0x18 && fn <= 0x1B) return T_RS | T_RT;
  if ((fn >= 0x20 && fn <= 0x27) || fn == 0x2A || fn == 0x2B) return T_RS | T_RT | T_RD;
  return 0;
}
struct flag_tables {
  u8 op[64];
  u8 fn[64];
};
static constexpr flag_tables make_flag_tables() {
  flag_tables t{};
  for (u32 i = 0; i < 64; ++i) {
    t.op[i] = op_flag(i);
    t.fn[i] = fn_flag(i);
  }
  return t;
}
static constexpr flag_tables k_flags = make_flag_tables();

// The instruction list names the same fields as this table.
static constexpr bool list_fields_agree() {
  bool ok = true;
  const auto fields_of_key = [](u32 key) -> u8 {
    if (key >= 0x80) return T_RS;  // REGIMM without a link
    return key >= 0x40 ? k_flags.fn[key & 0x3F] : k_flags.op[key];
  };
#define AGREE_ALU(NAME, KEYS, DEST, FIELDS, ...) \
  for (u32 key : {INTERP_KEYS_ KEYS}) ok = ok && fields_of_key(key) == (FIELDS);
#define AGREE_BRANCH(NAME, KEY, FIELDS, ...) ok = ok && fields_of_key(KEY) == (FIELDS);
#define INTERP_KEYS_(...) __VA_ARGS__
  INTERP_ALU_LIST(AGREE_ALU)
  INTERP_BRANCH_LIST(AGREE_BRANCH)
#undef INTERP_KEYS_
#undef AGREE_ALU
#undef AGREE_BRANCH
  return ok;
}
static_assert(list_fields_agree(), "the instruction list and the touched-register table differ");

// SPECIAL functs the execution table names.
static constexpr u64 k_special_known =
    (1ull << 0x00) | (1ull << 0x02) | (1ull << 0x03) | (1ull << 0x04) | (1ull << 0x06) |
    (1ull << 0x07) | (1ull << 0x08) | (1ull << 0x09) | (1ull << 0x0C) | (1ull << 0x0D) |
    (1ull << 0x10) | (1ull << 0x11) | (1ull << 0x12) | (1ull << 0x13) | (1ull << 0x18) |
    (1ull << 0x19) | (1ull << 0x1A) | (1ull << 0x1B) | (0xFFull << 0x20) | (1ull << 0x2A) |
    (1ull << 0x2B);
// Primary opcodes interp_decodable accepts (besides SPECIAL and REGIMM).
static constexpr u64 k_primary_known =
    (0x7FFFull << 0x02) /* 0x02..0x10 */ | (0x7ull << 0x11) /* COP1..COP3 */ |
    (0x7Full << 0x20) /* 0x20..0x26 */ | (0xFull << 0x28) | (1ull << 0x2E) |
    (0xFull << 0x30) /* LWC0..LWC3 */ | (0xFull << 0x38) /* SWC0..SWC3 */;

int interp_decodable(u32 word) {
  if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return 0;
  const u32 op = word >> 26;
  if (op > 0x3B) return 0;
  if (op == 0) return (k_special_known >> (word & 0x3F)) & 1 ? 1 : 0;
  if (op == 1) {
    const u32 rt = (word >> 16) & 31;
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  return (k_primary_known >> op) & 1 ? 1 : 0;
}

u32 interp_current_pc() {
  const u32 pc = __atomic_load_n(&interp_at.pc, __ATOMIC_RELAXED);
  return pc != 0 && interp_at.depth == exec_nesting_depth ? pc : 0u;
}

u32 interp_read_code_word(u32 pc) {
  const u32 phys = pc & 0x1FFFFFFFu;
  u32 w;
  if (phys < BUS_RAM_WINDOW) {
    std::memcpy(&w, bus_ram + (phys & bus_ram_mask & ~3u), 4);
    return w;
  }
  if ((phys - 0x1FC00000u) < BUS_BIOS_SIZE) {
    std::memcpy(&w, bus_bios_rom + ((phys - 0x1FC00000u) & ~3u), 4);
    return w;
  }
  return 0xFFFFFFFFu;  // no code outside RAM and ROM: refused, never executed
}

// ---- delayed-load slot ----
void interp_load_delay_clear() { interp_load_delay = {}; }
void interp_load_delay_save(interp_load_delay_state* out) {
  if (out) *out = interp_load_delay;
}
void interp_load_delay_restore(const interp_load_delay_state* in) {
  if (in) interp_load_delay = *in;
}
void interp_load_delay_commit(u32* gpr) {
  interp_load_delay_state& d = interp_load_delay;
  if (d.active && d.reg != 0) gpr[d.reg] = static_cast<u32>(d.value);
  d.active = 0;
  d.armed = 0;
  gpr[0] = 0;
}
int interp_load_delay_pending() { return interp_load_delay.active; }

// ---- refusals and exceptions ----
int interp_refuse(u32 pc, u32 word, const char* message) {
  interp_refusal.flag = 1;
  ++interp_refusal.count;
  interp_refusal.pc = pc;
  interp_refusal.word = word;
  interp_refusal.message = message;
  return 1;
}

void interp_guest_exception(cpu_state* ctx, u32 pc, u32 code) {
  u32* c0 = ctx->cop0;
  c0[COP0_CAUSE] = (c0[COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
  const u32 sr = c0[COP0_SR];
  c0[COP0_SR] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
  c0[COP0_EPC] = pc;
  ctx->pc = (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
}

int interp_raise_exception(cpu_state* ctx, u32 pc, u32 code) {
  interp_guest_exception(ctx, pc, code);
  if (s_in_delay_slot) s_delay_slot_exception = 1;
  return 1;
}

int interp_address_error(cpu_state* ctx, u32 pc, u32 address, u32 code) {
  ctx->cop0[COP0_BADVADDR] = address;
  return interp_raise_exception(ctx, pc, code);
}

int interp_cop_unusable(cpu_state* ctx, u32 pc, u32 n) {
  ctx->cop0[COP0_CAUSE] = (ctx->cop0[COP0_CAUSE] & ~0x30000000u) | (n & 3u) << 28;
  return interp_raise_exception(ctx, pc, EXC_CODE_CPU);
}

int interp_cop0_irq_check(cpu_state* ctx, u32 pc) {
  const u32 sr = ctx->cop0[COP0_SR];
  if ((ctx->cop0[COP0_CAUSE] & 0x300u & sr) == 0 || (sr & 1u) == 0) return 0;
  const u32 resume = pc + 4;
  cpu_irq_check_pc = resume;
  ctx->pc = resume;
  cpu_irq_service(ctx);
  cpu_irq_check_pc = 0;
  return ctx->pc != resume ? 1 : 0;
}

// ---- the timing step ----
// The timing step of one instruction: absorb or pay one cycle, clear the
// absorb counters of the registers it names (never r0's), commit the pending
// load timing. The four clears are unconditional stores to the named
// register or to slot 0, whose value is put back afterwards.
static inline __attribute__((always_inline)) void timing_step(cpu_state* ctx, u32 word, u32 op,
                                                              u32 rs, u32 rt, u32 rd) {
  u8* const a = ctx->absorb;
  u8& slot = a[ctx->absorb_which];
  if (slot > 0) {
    --slot;
  } else if (!lockstep_replaying) {
    interp_charge_one();
  }
  u32 f;
  if (op == 0)
    f = k_flags.fn[word & 0x3F];
  else if (op == 1)
    f = T_RS | ((rt & 0x1E) == 0x10 ? T_RA : 0);
  else
    f = k_flags.op[op];
  const u8 keep0 = a[0];
  a[(f & T_RS) ? rs : 0] = 0;
  a[(f & T_RT) ? rt : 0] = 0;
  a[(f & T_RD) ? rd : 0] = 0;
  a[(f & T_RA) ? 31 : 0] = 0;
  a[0] = keep0;
  cpu_timing_commit(ctx, ctx->ld_which);
}

// One instruction (below); the delay slot runs it in place.
static inline __attribute__((always_inline)) int run_one(cpu_state* ctx, u32 pc, u32 word,
                                                         u32* next_pc);

void interp_delay_slot(cpu_state* ctx, u32 pc) {
  const u32 word = interp_read_code_word(pc);
  const u32 op = word >> 26;
  const u32 fn = word & 0x3F;
  if ((op >= 1 && op <= 7) || (op == 0 && (fn == 8 || fn == 9))) {
    interp_refuse(pc, word, "control-transfer in delay slot");
    return;
  }
  u32 next = 0;
  const int outer = s_in_delay_slot;
  s_in_delay_slot = 1;
  run_one(ctx, pc, word, &next);
  s_in_delay_slot = outer;
  ++exec_dispatch_count;
}

void interp_sandbox_unwound() {
  s_in_delay_slot = 0;
  s_delay_slot_exception = 0;
}

int interp_run_delay_slot(cpu_state* ctx, u32 pc) {
  s_delay_slot_exception = 0;
  interp_delay_slot(ctx, pc + 4);
  if (!s_delay_slot_exception) return 0;
  s_delay_slot_exception = 0;
  ctx->cop0[COP0_EPC] = pc;
  ctx->cop0[COP0_CAUSE] |= 0x80000000u;
  return 1;
}

// The draw-distance clamp of the site of (pc, word), if any.
static __attribute__((noinline)) void drawdist_clamp_apply(u32* r, u32 pc, u32 word) {
  u32 reg = 0;
  i32 limit = 0;
  if (drawdist_clamp_lookup(pc, word, &reg, &limit) && game_code_in_range(pc) && reg < 32) {
    if (static_cast<i32>(r[reg]) > limit) r[reg] = static_cast<u32>(limit);
    r[0] = 0;
  }
}

// The plain forms of the common instructions, valid only while no widescreen
// site list is live and the precision tracker is off, and never for a load
// under the delayed-load emulation: exactly what the full table does then.
// Returns the step's result, or -1 for an instruction left to the full table.
static inline __attribute__((always_inline)) int put(u32* r, u32 d, u32 v) {
  r[d] = v;
  r[0] = 0;
  return 0;
}

static inline __attribute__((always_inline)) int execute_plain(cpu_state* ctx, u32 pc, u32 word,
                                                               u32 op, u32 rs, u32 rt, u32 rd) {
  (void)op, (void)rd;
  u32* const r = ctx->gpr;
  // One dispatch on the instruction's key; the ALU operations and branches
  // from the instruction list.
  switch (interp_op_key(word)) {
#define PLAIN_ALU(NAME, KEYS, DEST, ...) \
  INTERP_CASES KEYS return put(r, DEST, interp_alu_value(IK_##NAME, r, word, rs, rt));
#define PLAIN_BRANCH(NAME, KEY, ...) \
  case KEY:                         \
    return interp_branch(ctx, pc, word, interp_branch_taken(IK_##NAME, r, rs, rt));
    INTERP_ALU_LIST(PLAIN_ALU)
    INTERP_BRANCH_LIST(PLAIN_BRANCH)
#undef PLAIN_ALU
#undef PLAIN_BRANCH
    case 0x23: {  // LW
      const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(word & 0xFFFFu)));
      const u32 addr = r[rs] + simm;
      if (addr & 3u) return -1;
      return put(r, rt, interp_load32_timed(ctx, addr, rt, 1u << rs));
    }
    default: return -1;
  }
}

// One instruction; interp_run and interp_run_seq share it.
static inline __attribute__((always_inline)) int run_one(cpu_state* ctx, u32 pc, u32 word,
                                                         u32* next_pc) {
  u32* const r = ctx->gpr;
  const u32 op = word >> 26;
  const u32 rs = (word >> 21) & 31;
  const u32 rt = (word >> 16) & 31;
  const u32 rd = (word >> 11) & 31;
  const u32 phys = pc & 0x1FFFFFFFu;

  // The pending delayed load.
  interp_load_delay_state& dl = interp_load_delay;
  if (__builtin_expect(dl.active != 0, 0)) {
    if (dl.armed) {
      dl.active = 0;
      if (dl.reg != 0) r[dl.reg] = static_cast<u32>(dl.value);
      r[0] = 0;
    } else if ((op & 0x3B) == 0x22 && rt == dl.reg) {
      dl.active = 0;  // LWL/LWR of the same register merges into the new value
      if (dl.reg != 0) r[dl.reg] = static_cast<u32>(dl.value);
      r[0] = 0;
    } else {
      dl.armed = 1;
    }
  }
  // Mod instruction-site hooks.
  if (__builtin_expect(mod_instruction_site_hook_count != 0, 0)) core_mods().instruction_site(ctx, pc, word);
  // Old value for the load-delay emulation.
  const bool is_load = op >= 0x20 && op <= 0x26;
  const bool delay_emul =
      is_load && rt != 0 && (phys < 0x10000u || (phys - 0x1FC00000u) < BUS_BIOS_SIZE);
  const u32 old_value = delay_emul ? r[rt] : 0;
  // Draw-distance clamp.
  if (__builtin_expect(drawdist_clamp_live != 0, 0)) drawdist_clamp_apply(r, pc, word);
  // Executed-code bitmaps (only while the overlay capture records).
  if (__builtin_expect(exec_evidence_on != 0, 0) && (pc & 3u) == 0 && phys < bus_ram_active_size) {
    const u32 w = phys >> 2;
    const u32 bit = 1u << (w & 31);
    if (__builtin_expect((interp_insn_bitmap[w >> 5] & bit) == 0, 0)) {
      interp_insn_bitmap[w >> 5] |= bit;
      interp_page_bitmap[phys >> 17] |= 1u << ((pc >> 12) & 31);
    }
  }
  // Next pc; COP0 read value as it is now.
  *next_pc = pc + 4;
  const u32 cop0_before = (op == 0x10 && (rs == 0 || rs == 2)) ? ctx->cop0[rd] : 0;
  // Instruction fetch timing.
  if (!lockstep_replaying && icache_active != 0) {
    if (icache_active < 0)
      cpu_fetch_hook(ctx, pc);
    else if (icache_tags[(pc >> 2) & (ICACHE_WORDS - 1)] != pc)  // a hit costs nothing
      icache_fetch(ctx, pc);
  }
  // Timing step (loads do their own).
  if (!is_load) timing_step(ctx, word, op, rs, rt, rd);
  // Backdrop extension.
  if (__builtin_expect(ws_interp_sites_live != 0, 0) &&
      (op == 0x08 || op == 0x09 || (op == 0 && ((word & 0x3F) == 0x21 || (word & 0x3F) == 0x25))) &&
      core_geometry().backdrop_extension_on() && interp_backdrop_site(ctx, pc, word))
    return 0;

  // Decode and execute: the plain forms of the common instructions here
  // (no widescreen sites, no precision tracking, no delayed-load emulation),
  // everything else in the full table.
  if (__builtin_expect((ws_interp_sites_live | pgxp_tracking_live) == 0, 1) && !delay_emul) {
    const int fr = execute_plain(ctx, pc, word, op, rs, rt, rd);
    if (fr >= 0) return fr;
  }
  // The full table gets a next pc of its own, so that the caller's stays in
  // a register on the common path.
  u32 full_next = *next_pc;
  const int fr = interp_execute_full(ctx, pc, word, &full_next, op, rs, rt, rd, delay_emul, old_value,
                               cop0_before);
  *next_pc = full_next;
  return fr;
}

// The target an instruction names: J and JAL their region address, a
// branch its offset, JR and JALR their register; 0 for any other.
static u32 named_target(const cpu_state* ctx, u32 pc, u32 word) {
  const u32 op = word >> 26;
  if (op == 2 || op == 3) return ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
  if (op == 1 || (op >= 4 && op <= 7))
    return pc + 4 + (static_cast<u32>(static_cast<i32>(static_cast<i16>(word))) << 2);
  if (op == 0 && ((word & 0x3Fu) == 0x08 || (word & 0x3Fu) == 0x09)) return ctx->gpr[(word >> 21) & 31];
  return 0;
}

// One instruction with the last-instruction and last-transfer records
// kept (the debug server asks for them).
static __attribute__((noinline)) int run_recorded(cpu_state* ctx, u32 pc, u32 word, u32* next_pc) {
  const u32 target = named_target(ctx, pc, word);
  const u32 s0 = ctx->gpr[16];
  const int r = run_one(ctx, pc, word, next_pc);
  const u32* g = ctx->gpr;
  const u32 frame = static_cast<u32>(host_frame_count);
  interp_insn_last = {interp_insn_count++, pc, word, r != 0 ? ctx->pc : *next_pc, target, s0, g[16], g[29],
                      g[31], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[1], g[26], g[27],
                      hle_current_tcb(ctx), 0, 0, 0, frame, r != 0 ? 1u : 0u};
  const u32 op = word >> 26;
  const bool transfer = (op >= 1 && op <= 7) || (op == 0 && ((word & 0x3Fu) == 0x08 || (word & 0x3Fu) == 0x09));
  if (r != 0 && transfer)
    interp_flow_last = {interp_flow_count++, pc, ctx->pc, g[31], g[4], g[5], g[6], g[7], g[29], frame};
  return r;
}

int interp_run(cpu_state* ctx, u32 pc, u32 word, u32* next_pc) {
  if (__builtin_expect(interp_last_records_on != 0, 0)) return run_recorded(ctx, pc, word, next_pc);
  return run_one(ctx, pc, word, next_pc);
}

// J, BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ and JR: the transfers that neither
// link nor leave the interpreter by themselves.
static inline bool local_transfer(u32 word) {
  const u32 op = word >> 26;
  if (op == 2 || (op >= 4 && op <= 7)) return true;
  if (op == 1) return ((word >> 16) & 0x1Eu) == 0;
  return op == 0 && (word & 0x3Fu) == 0x08;
}

// Runs instructions one after another while the slow path would go on at
// the next one in place (result 0, no refusal, no MTC0 to SR, next pc in the
// same 4 KiB page, above 0xFFFF, not the return address, not a compiled
// entry to hand off to, the instruction guard not reached), counting each
// completed one in exec_dispatch_count exactly as the slow path does, and
// past the branches and jumps that transfer_in_place follows. The last
// instruction run is left to the caller's own per-instruction steps.
// Stretches of handled kinds go through the threaded run; every other
// instruction through the per-instruction step.
int interp_run_seq(cpu_state* ctx, interp_seq_state* s) {
  u32 pc = s->pc;
  u32 word = s->word;
  u32 done = 0;
  const u32 limit = s->limit;
  const u32 return_pc = s->return_pc;
  const int may_hand_off = s->may_hand_off;
  for (;;) {
    if (interp_threaded_ready() && interp_threaded_pc(pc)) {
      const int tr = interp_run_threaded(ctx, s, &pc, &done);
      if (tr >= 0) return tr;
      word = interp_read_code_word(pc);
    }
    u32 next = 0;
    interp_note_pc(pc);
    const int r = __builtin_expect(interp_last_records_on != 0, 0) ? run_recorded(ctx, pc, word, &next)
                                                                    : run_one(ctx, pc, word, &next);
    if (r != 0 && s->transfer_in_place != nullptr && done < limit && !interp_refusal.flag &&
        local_transfer(word) && s->transfer_in_place(s, ctx, done)) {
      ++done;
      pc = ctx->pc;
      word = interp_read_code_word(pc);
      continue;
    }
    if (r != 0 || interp_refusal.flag || done >= limit || (word & 0xFFE0F000u) == 0x40806000u ||
        ((next ^ pc) >> 12) != 0 || (next & 0x1FFFFFFFu) < 0x10000u ||
        (return_pc != 0 && next == return_pc) ||
        (may_hand_off && game_can_direct_call_alt(next))) {
      s->pc = pc;
      s->word = word;
      s->next = next;
      s->done = done;
      return r;
    }
    ++exec_dispatch_count;
    ++done;
    pc = next;
    word = interp_read_code_word(pc);
  }
}

