// One interpreted instruction: interp_run and its execution table, the
// delayed-load slot, refusals, address errors and the executed-code bitmaps.
#include <cstring>

#include "core/aot_abi.h"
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
#include "core/irq_service.h"
#include "core/load_timing.h"
#include "core/stall_timing.h"
#include "geometry/widescreen_services.h"
#include "modrt/mod_entry_hooks.h"

interp_load_delay_state interp_load_delay = {};
interp_refusal_record interp_refusal = {};
u64 exec_dispatch_count = 0;
u64& exec_interp_insn_count = exec_dispatch_count;
u32 interp_insn_bitmap[EXEC_WORD_BITMAP_WORDS];
u32 interp_page_bitmap[64];

// Set while interp_delay_slot runs its instruction; an address error raised
// there is noted so that the branch keeps the exception instead of jumping.
// The precision hooks, called only while the tracker records.
#define PGXP_alu(...) (pgxp_tracking_live ? pgxp_on_alu(__VA_ARGS__) : void())
#define PGXP_load(...) (pgxp_tracking_live ? pgxp_on_load(__VA_ARGS__) : void())
#define PGXP_store(...) (pgxp_tracking_live ? pgxp_on_store(__VA_ARGS__) : void())
#define PGXP_muldiv(...) (pgxp_tracking_live ? pgxp_on_muldiv(__VA_ARGS__) : void())
#define PGXP_cop2_transfer(...) (pgxp_tracking_live ? pgxp_on_cop2_transfer(__VA_ARGS__) : void())

static int s_in_delay_slot = 0;
static int s_delay_slot_exception = 0;

// ---- touched-register table: bit 0 rs, 1 rt, 2 rd, 3 r31 ----
enum : u8 { T_RS = 1, T_RT = 2, T_RD = 4, T_RA = 8 };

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

// SPECIAL functs the execution table names.
static constexpr u64 k_special_known =
    (1ull << 0x00) | (1ull << 0x02) | (1ull << 0x03) | (1ull << 0x04) | (1ull << 0x06) |
    (1ull << 0x07) | (1ull << 0x08) | (1ull << 0x09) | (1ull << 0x0C) | (1ull << 0x0D) |
    (1ull << 0x10) | (1ull << 0x11) | (1ull << 0x12) | (1ull << 0x13) | (1ull << 0x18) |
    (1ull << 0x19) | (1ull << 0x1A) | (1ull << 0x1B) | (0xFFull << 0x20) | (1ull << 0x2A) |
    (1ull << 0x2B);
// Primary opcodes interp_decodable accepts (besides SPECIAL and REGIMM).
static constexpr u64 k_primary_known =
    (0x7FFFull << 0x02) /* 0x02..0x10 */ | (1ull << 0x12) | (0x7Full << 0x20) /* 0x20..0x26 */ |
    (0xFull << 0x28) | (1ull << 0x2E) | (1ull << 0x30) | (1ull << 0x32) | (1ull << 0x38) |
    (1ull << 0x3A);

static inline u32 touched_mask(u32 word) {
  const u32 op = word >> 26;
  u32 f;
  if (op == 0) {
    f = k_flags.fn[word & 0x3F];
  } else if (op == 1) {
    const u32 rt = (word >> 16) & 31;
    f = T_RS | ((rt == 16 || rt == 17) ? T_RA : 0);
  } else {
    f = k_flags.op[op];
  }
  u32 m = 0;
  if (f & T_RS) m |= 1u << ((word >> 21) & 31);
  if (f & T_RT) m |= 1u << ((word >> 16) & 31);
  if (f & T_RD) m |= 1u << ((word >> 11) & 31);
  if (f & T_RA) m |= 1u << 31;
  return m & ~1u;
}

u32 interp_touched_mask(u32 word) { return touched_mask(word); }

int interp_decodable(u32 word) {
  if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return 0;
  const u32 op = word >> 26;
  if (op > 0x3A) return 0;
  if (op == 0) return (k_special_known >> (word & 0x3F)) & 1 ? 1 : 0;
  if (op == 1) {
    const u32 rt = (word >> 16) & 31;
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  return (k_primary_known >> op) & 1 ? 1 : 0;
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
static int refuse(u32 pc, u32 word, const char* message) {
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

// An exception raised by the instruction at pc, delivered to the guest; in
// a delay slot the branch then keeps it (EPC = the branch, Cause.BD).
static int raise_exception(cpu_state* ctx, u32 pc, u32 code) {
  interp_guest_exception(ctx, pc, code);
  if (s_in_delay_slot) s_delay_slot_exception = 1;
  return 1;
}

// Address error (code 4 load or jump, 5 store) delivered to the guest.
static int address_error(cpu_state* ctx, u32 pc, u32 address, u32 code) {
  ctx->cop0[COP0_BADVADDR] = address;
  return raise_exception(ctx, pc, code);
}

// The software-interrupt check after a write to SR or Cause.
static int cop0_irq_check(cpu_state* ctx, u32 pc) {
  const u32 sr = ctx->cop0[COP0_SR];
  if ((ctx->cop0[COP0_CAUSE] & 0x300u & sr) == 0 || (sr & 1u) == 0) return 0;
  const u32 resume = pc + 4;
  cpu_irq_check_pc = resume;
  ctx->pc = resume;
  cpu_irq_service(ctx);
  cpu_irq_check_pc = 0;
  return ctx->pc != resume ? 1 : 0;
}

// ---- the one-cycle charge of the timing step ----
static inline __attribute__((always_inline)) void charge_one_inline() {
  // The common case first: speed 1.0, nothing pending, plain stepping.
  if (__builtin_expect(((clock_ratio_q16 ^ CLOCK_RATIO_ONE) | clock_pending_cycles |
                        static_cast<u32>(clock_event_step_conservative)) == 0, 1)) {
    (void)clock_advance_to_deadline(1);
    return;
  }
  if (clock_ratio_q16 != CLOCK_RATIO_ONE) {
    interp_charge_cycles_scaled(1);
    return;
  }
  clock_commit_pending_first_inline(1);  // the caller has ruled out lockstep replay
}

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
    charge_one_inline();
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
    refuse(pc, word, "control-transfer in delay slot");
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

// Runs the delay slot of the control transfer at pc; 1 when an address
// error raised there is being delivered (EPC = the branch with Cause.BD, pc
// at the vector), so the transfer must not overwrite cpu_state.pc.
static int run_delay_slot(cpu_state* ctx, u32 pc) {
  s_delay_slot_exception = 0;
  interp_delay_slot(ctx, pc + 4);
  if (!s_delay_slot_exception) return 0;
  s_delay_slot_exception = 0;
  ctx->cop0[COP0_EPC] = pc;
  ctx->cop0[COP0_CAUSE] |= 0x80000000u;
  return 1;
}

// A conditional branch after its condition was decided.
static inline int branch(cpu_state* ctx, u32 pc, u32 word, int taken) {
  if (run_delay_slot(ctx, pc)) return 1;
  ctx->pc = taken ? pc + 4 + (static_cast<u32>(static_cast<i32>(static_cast<i16>(word))) << 2)
                  : pc + 8;
  return 1;
}

// The branch-keep rule: a taken branch at a keep site is not taken while the
// widescreen margin is active.
static inline int branch_keep(u32 pc, int taken) {
  if (taken && ws_interp_sites_live && ws_is_branch_keep_site(pc) && ws_cull_margin() >= 1) return 0;
  return taken;
}

// Step 4: the draw-distance clamp of the site of (pc, word), if any.
static __attribute__((noinline)) void drawdist_clamp_apply(u32* r, u32 pc, u32 word) {
  u32 reg = 0;
  i32 limit = 0;
  if (drawdist_clamp_lookup(pc, word, &reg, &limit) && game_code_in_range(pc) && reg < 32) {
    if (static_cast<i32>(r[reg]) > limit) r[reg] = static_cast<u32>(limit);
    r[0] = 0;
  }
}

static int execute_full(cpu_state* ctx, u32 pc, u32 word, u32* next_pc, u32 op, u32 rs, u32 rt,
                        u32 rd, bool delay_emul, u32 old_value, u32 cop0_before);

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
  u32* const r = ctx->gpr;
  const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(word & 0xFFFFu)));
  const u32 uimm = word & 0xFFFFu;
  const u32 sa = (word >> 6) & 31;
  // One dispatch: the primary opcode, or 0x40 + the function of SPECIAL.
  switch (op != 0 ? op : 0x40u | (word & 0x3Fu)) {
    case 0x40: return put(r, rd, r[rt] << sa);
    case 0x42: return put(r, rd, r[rt] >> sa);
    case 0x43: return put(r, rd, static_cast<u32>(static_cast<i32>(r[rt]) >> sa));
    case 0x44: return put(r, rd, r[rt] << (r[rs] & 31));
    case 0x46: return put(r, rd, r[rt] >> (r[rs] & 31));
    case 0x47: return put(r, rd, static_cast<u32>(static_cast<i32>(r[rt]) >> (r[rs] & 31)));
    case 0x60: case 0x61: return put(r, rd, r[rs] + r[rt]);
    case 0x62: case 0x63: return put(r, rd, r[rs] - r[rt]);
    case 0x64: return put(r, rd, r[rs] & r[rt]);
    case 0x65: return put(r, rd, r[rs] | r[rt]);
    case 0x66: return put(r, rd, r[rs] ^ r[rt]);
    case 0x67: return put(r, rd, ~(r[rs] | r[rt]));
    case 0x6A: return put(r, rd, static_cast<i32>(r[rs]) < static_cast<i32>(r[rt]));
    case 0x6B: return put(r, rd, r[rs] < r[rt]);
    case 0x04: return branch(ctx, pc, word, r[rs] == r[rt]);
    case 0x05: return branch(ctx, pc, word, r[rs] != r[rt]);
    case 0x06: return branch(ctx, pc, word, static_cast<i32>(r[rs]) <= 0);
    case 0x07: return branch(ctx, pc, word, static_cast<i32>(r[rs]) > 0);
    case 0x08: case 0x09: return put(r, rt, r[rs] + simm);
    case 0x0A: return put(r, rt, static_cast<i32>(r[rs]) < static_cast<i32>(simm));
    case 0x0B: return put(r, rt, r[rs] < simm);
    case 0x0C: return put(r, rt, r[rs] & uimm);
    case 0x0D: return put(r, rt, r[rs] | uimm);
    case 0x0E: return put(r, rt, r[rs] ^ uimm);
    case 0x0F: return put(r, rt, uimm << 16);
    case 0x23: {  // LW
      const u32 addr = r[rs] + simm;
      if (addr & 3u) return -1;
      return put(r, rt, interp_load32_timed(ctx, addr, rt, 1u << rs));
    }
    default: return -1;
  }
}

// One instruction, steps 1 to 12; interp_run and interp_run_seq share it.
static inline __attribute__((always_inline)) int run_one(cpu_state* ctx, u32 pc, u32 word,
                                                         u32* next_pc) {
  u32* const r = ctx->gpr;
  const u32 op = word >> 26;
  const u32 rs = (word >> 21) & 31;
  const u32 rt = (word >> 16) & 31;
  const u32 rd = (word >> 11) & 31;
  const u32 phys = pc & 0x1FFFFFFFu;

  // 1. The pending delayed load.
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
  // 2. Mod instruction-site hooks.
  if (__builtin_expect(mod_instruction_site_hook_count != 0, 0)) mod_instruction_site_hook(ctx, pc, word);
  // 3. Old value for the load-delay emulation.
  const bool is_load = op >= 0x20 && op <= 0x26;
  const bool delay_emul =
      is_load && rt != 0 && (phys < 0x10000u || (phys - 0x1FC00000u) < BUS_BIOS_SIZE);
  const u32 old_value = delay_emul ? r[rt] : 0;
  // 4. Draw-distance clamp.
  if (__builtin_expect(drawdist_clamp_live != 0, 0)) drawdist_clamp_apply(r, pc, word);
  // 5. Executed-code bitmaps.
  if ((pc & 3u) == 0 && phys < bus_ram_active_size) {
    const u32 w = phys >> 2;
    const u32 bit = 1u << (w & 31);
    if (__builtin_expect((interp_insn_bitmap[w >> 5] & bit) == 0, 0)) {
      interp_insn_bitmap[w >> 5] |= bit;
      interp_page_bitmap[phys >> 17] |= 1u << ((pc >> 12) & 31);
    }
  }
  // 6. Next pc; COP0 read value as it is now.
  *next_pc = pc + 4;
  const u32 cop0_before = (op == 0x10 && (rs == 0 || rs == 2)) ? ctx->cop0[rd] : 0;
  // 7. Instruction fetch timing.
  if (!lockstep_replaying && icache_active != 0) {
    if (icache_active < 0)
      cpu_fetch_hook(ctx, pc);
    else if (icache_tags[(pc >> 2) & (ICACHE_WORDS - 1)] != pc)  // a hit costs nothing
      icache_fetch(ctx, pc);
  }
  // 8. Timing step (loads do their own).
  if (!is_load) timing_step(ctx, word, op, rs, rt, rd);
  // 9. Backdrop extension.
  if (__builtin_expect(ws_interp_sites_live != 0, 0) &&
      (op == 0x08 || op == 0x09 || (op == 0 && ((word & 0x3F) == 0x21 || (word & 0x3F) == 0x25))) &&
      ws_backdrop_extension_on() && interp_backdrop_site(ctx, pc, word))
    return 0;

  // 10. Decode and execute: the plain forms of the common instructions here
  // (no widescreen sites, no precision tracking, no delayed-load emulation),
  // everything else in the full table.
  if (__builtin_expect((ws_interp_sites_live | pgxp_tracking_live) == 0, 1) && !delay_emul) {
    const int fr = execute_plain(ctx, pc, word, op, rs, rt, rd);
    if (fr >= 0) return fr;
  }
  // The full table gets a next pc of its own, so that the caller's stays in
  // a register on the common path.
  u32 full_next = *next_pc;
  const int fr = execute_full(ctx, pc, word, &full_next, op, rs, rt, rd, delay_emul, old_value,
                               cop0_before);
  *next_pc = full_next;
  return fr;
}

int interp_run(cpu_state* ctx, u32 pc, u32 word, u32* next_pc) {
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

// ---- the threaded run over the decode cache ----
// While no delayed load is pending, no instruction hook, clamp, widescreen
// site or precision tracking is live, no lockstep replay runs, the fetch
// model's switch has been read and no refusal is pending, the steps of an
// instruction of a handled kind reduce to the executed-code bitmap, the
// fetch model's tag test, the timing step and the operation: the threaded
// handlers do exactly those, in that order.
static inline bool threaded_ready() {
  return (interp_threaded_enabled != 0) & (interp_load_delay.active == 0) &
         (mod_instruction_site_hook_count == 0) & (drawdist_clamp_live == 0) &
         ((ws_interp_sites_live | pgxp_tracking_live) == 0) & !lockstep_replaying &
         (icache_active >= 0) & (interp_refusal.flag == 0);
}
// A pc the threaded run takes: word-aligned RAM outside the first 64 KiB
// (whose loads the delayed-load emulation needs).
static inline bool threaded_pc(u32 pc) {
  const u32 phys = pc & 0x1FFFFFFFu;
  return (pc & 3u) == 0 && phys >= 0x10000u && phys < BUS_RAM_WINDOW;
}

// The one-cycle charge; true when it called nothing (no scheduler run, no
// general charge), so that nothing outside the interpreter can have changed.
// The cycles a RAM load left pending are folded in as charge_one_inline
// folds them.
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

static inline __attribute__((always_inline)) bool charge_one_quiet() {
  if (__builtin_expect(((clock_ratio_q16 ^ CLOCK_RATIO_ONE) |
                        static_cast<u32>(clock_event_step_conservative)) == 0, 1)) {
    const u32 p = clock_pending_cycles;
    if (__builtin_expect(p == 0, 1)) return clock_advance_to_deadline(1);
    if (p != 0xFFFFFFFFu) {
      clock_pending_cycles = 0;
      clock_pending_limit = 0;
      return clock_advance_to_deadline(p + 1);
    }
  }
  charge_one_inline();
  return false;
}

// The ALU kinds (SLL .. LUI): the operation, and the registers whose absorb
// counters the timing step clears (the touched-register table by kind).
static inline __attribute__((always_inline)) void alu_exec(u32 kind, u32* r, u32 word, u32 rs,
                                                           u32 rt, u32 rd) {
  const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(word & 0xFFFFu)));
  const u32 uimm = word & 0xFFFFu;
  const u32 sa = (word >> 6) & 31;
  switch (kind) {
    case IK_SLL: r[rd] = r[rt] << sa; break;
    case IK_SRL: r[rd] = r[rt] >> sa; break;
    case IK_SRA: r[rd] = static_cast<u32>(static_cast<i32>(r[rt]) >> sa); break;
    case IK_SLLV: r[rd] = r[rt] << (r[rs] & 31); break;
    case IK_SRLV: r[rd] = r[rt] >> (r[rs] & 31); break;
    case IK_SRAV: r[rd] = static_cast<u32>(static_cast<i32>(r[rt]) >> (r[rs] & 31)); break;
    case IK_ADDU: r[rd] = r[rs] + r[rt]; break;
    case IK_SUBU: r[rd] = r[rs] - r[rt]; break;
    case IK_AND: r[rd] = r[rs] & r[rt]; break;
    case IK_OR: r[rd] = r[rs] | r[rt]; break;
    case IK_XOR: r[rd] = r[rs] ^ r[rt]; break;
    case IK_NOR: r[rd] = ~(r[rs] | r[rt]); break;
    case IK_SLT: r[rd] = static_cast<i32>(r[rs]) < static_cast<i32>(r[rt]); break;
    case IK_SLTU: r[rd] = r[rs] < r[rt]; break;
    case IK_ADDIU: r[rt] = r[rs] + simm; break;
    case IK_SLTI: r[rt] = static_cast<i32>(r[rs]) < static_cast<i32>(simm); break;
    case IK_SLTIU: r[rt] = r[rs] < simm; break;
    case IK_ANDI: r[rt] = r[rs] & uimm; break;
    case IK_ORI: r[rt] = r[rs] | uimm; break;
    case IK_XORI: r[rt] = r[rs] ^ uimm; break;
    default: r[rt] = uimm << 16; break;  // IK_LUI
  }
  r[0] = 0;
}
static inline __attribute__((always_inline)) void alu_clear(u32 kind, u8* a, u32 rs, u32 rt,
                                                            u32 rd) {
  if (kind <= IK_SRA) {
    a[rt] = 0;
    a[rd] = 0;
  } else if (kind <= IK_SLTU) {
    a[rs] = 0;
    a[rt] = 0;
    a[rd] = 0;
  } else if (kind <= IK_XORI) {
    a[rs] = 0;
    a[rt] = 0;
  } else {
    a[rt] = 0;
  }
}
static_assert(IK_SLL == 0 && IK_LUI == 20, "ALU kinds are SLL .. LUI");

// Runs from *pc_io through the decode cache while the conditions above hold
// and the instructions are of handled kinds, with the same continuation
// rules, counts and results as the per-instruction loop below. Returns the
// run's result with s filled when the run ended, or -1 when it stopped
// before the instruction at *pc_io (nothing of it done), which the caller
// then runs through the per-instruction step.
static int run_threaded(cpu_state* ctx, interp_seq_state* s, u32* pc_io, u32* done_io) {
  // ORDER KIND
  static void* const k_labels[IK_COUNT] = {
      &&k_SLL, &&k_SRL, &&k_SRA, &&k_SLLV, &&k_SRLV, &&k_SRAV, &&k_ADDU, &&k_SUBU, &&k_AND,
      &&k_OR, &&k_XOR, &&k_NOR, &&k_SLT, &&k_SLTU, &&k_ADDIU, &&k_SLTI, &&k_SLTIU, &&k_ANDI,
      &&k_ORI, &&k_XORI, &&k_LUI, &&k_beq, &&k_bne, &&k_blez, &&k_bgtz, &&k_bltz, &&k_bgez,
      &&k_j, &&k_jr, &&k_lw, &&k_sb, &&k_sh, &&k_sw, &&k_lb, &&k_lbu, &&k_lh, &&k_lhu,
      &&k_mult, &&k_multu, &&k_mfhi, &&k_mflo, &&k_other};
  static_assert(IK_COUNT == 42, "one label per kind");
  u32* const r = ctx->gpr;
  u8* const a = ctx->absorb;
  const u32 limit = s->limit;
  const u32 return_pc = s->return_pc;
  const int may_hand_off = s->may_hand_off;
  const u32 active = bus_ram_active_size;
  const u32 mask = bus_ram_mask;
  const i32 ic = icache_active;
  u32 pc = *pc_io;
  u32 done = *done_io;
  bool recheck = false;  // something outside ran: test the conditions again
  // The pending load timing was committed with no load pending since: the
  // next commit would store the same values again (an ALU handler touches
  // none of them: its clears name registers below 32 only).
  bool committed = false;
  // Since the last transfer transfer_in_place followed, nothing outside the
  // run's own handlers was called; followed is that transfer's target.
  bool quiet = false;
  u32 followed = 0;
  // Instructions that may still complete in place before one of the
  // continuation tests of TW_NEXT (the limit, the page end, the return
  // address) comes due; set wherever pc is set other than by pc + 4.
  u32 left;
  // The fused clock: while the speed is 1.0, stepping is plain, nothing is
  // pending, no scheduler run is in progress and a deadline is set, a
  // one-cycle charge is the counter's increment and the test against the
  // deadline, which only a call out of the run can move.
  bool fast_clock;
  u64 deadline;
  u32 phys, word;
  interp_decoded d;
  int taken;
  u32 target;
  u32 align;  // of a store: 0, 1 or 3

// The record of the word at pc, and its handler.
#define TW_FETCH()                                                   \
  do {                                                               \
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
// Steps 5 and 7 for the instruction at (p, ph).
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
// Step 8 with the clears given.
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
    recheck = recheck || !threaded_ready() || icache_active != ic ||       \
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

  TW_CLOCK_REFRESH();
  TW_SET_LEFT();
  TW_FETCH();

// One handler per ALU kind, each with its own dispatch at the end.
#define TW_ALU(K)                                        \
  k_##K:                                                 \
  TW_PRE(pc, phys);                                      \
  TW_TIMING(alu_clear(IK_##K, a, d.rs, d.rt, d.rd));     \
  alu_exec(IK_##K, r, word, d.rs, d.rt, d.rd);           \
  TW_NEXT();
  TW_ALU(SLL) TW_ALU(SRL) TW_ALU(SRA) TW_ALU(SLLV) TW_ALU(SRLV) TW_ALU(SRAV) TW_ALU(ADDU)
  TW_ALU(SUBU) TW_ALU(AND) TW_ALU(OR) TW_ALU(XOR) TW_ALU(NOR) TW_ALU(SLT) TW_ALU(SLTU)
  TW_ALU(ADDIU) TW_ALU(SLTI) TW_ALU(SLTIU) TW_ALU(ANDI) TW_ALU(ORI) TW_ALU(XORI) TW_ALU(LUI)
#undef TW_ALU

k_beq:
  TW_PRE(pc, phys);
  TW_TIMING((a[d.rs] = 0, a[d.rt] = 0));
  taken = r[d.rs] == r[d.rt];
  goto branch;
k_bne:
  TW_PRE(pc, phys);
  TW_TIMING((a[d.rs] = 0, a[d.rt] = 0));
  taken = r[d.rs] != r[d.rt];
  goto branch;
k_blez:
  TW_PRE(pc, phys);
  TW_TIMING(a[d.rs] = 0);
  taken = static_cast<i32>(r[d.rs]) <= 0;
  goto branch;
k_bgtz:
  TW_PRE(pc, phys);
  TW_TIMING(a[d.rs] = 0);
  taken = static_cast<i32>(r[d.rs]) > 0;
  goto branch;
k_bltz:
  TW_PRE(pc, phys);
  TW_TIMING(a[d.rs] = 0);
  taken = static_cast<i32>(r[d.rs]) < 0;
  goto branch;
k_bgez:
  TW_PRE(pc, phys);
  TW_TIMING(a[d.rs] = 0);
  taken = static_cast<i32>(r[d.rs]) >= 0;
  goto branch;
branch:
  target = taken ? pc + 4 + (static_cast<u32>(static_cast<i32>(static_cast<i16>(word))) << 2)
                 : pc + 8;
  goto delay_slot;
k_j:
  TW_PRE(pc, phys);
  TW_TIMING((void)0);
  target = ((pc + 4) & 0xF0000000u) + ((word & 0x3FFFFFFu) << 2);
  goto delay_slot;
k_jr:
  target = r[d.rs];
  if (target & 3u) goto other;  // the address error is the full table's
  TW_PRE(pc, phys);
  TW_TIMING((a[d.rs] = 0, a[d.rd] = 0));
  goto delay_slot;

delay_slot: {
  // An ALU delay slot runs here; anything else through interp_delay_slot
  // (its refusal of a control transfer, its exceptions).
  const u32 dpc = pc + 4;
  const u32 dphys = dpc & 0x1FFFFFFFu;
  if (!recheck && (dphys >> 16) != 0 && dphys < BUS_RAM_WINDOW) {
    const u32 di = (dphys & mask) >> 2;
    u32 dword;
    std::memcpy(&dword, bus_ram + (di << 2), 4);
    if (dword == 0) {  // NOP (SLL r0, r0, 0): only the fetch and the timing step
      TW_PRE(dpc, dphys);
      TW_TIMING((void)0);
      ++exec_dispatch_count;
      ctx->pc = target;
      goto transfer;
    }
    const interp_decoded dd = interp_decoded_get(di, dword);
    if (dd.kind <= IK_LUI) {
      TW_PRE(dpc, dphys);
      TW_TIMING(alu_clear(dd.kind, a, dd.rs, dd.rt, dd.rd));
      alu_exec(dd.kind, r, dword, dd.rs, dd.rt, dd.rd);
      ++exec_dispatch_count;
      ctx->pc = target;
      goto transfer;
    }
  }
  const int raised = run_delay_slot(ctx, pc);
  recheck = true;
  quiet = false;
  TW_CLOCK_REFRESH();
  if (!raised) ctx->pc = target;
}
transfer:
  // Result 1: the slow path's own steps for a transfer it follows in place.
  if (s->transfer_in_place != nullptr && done < limit && !interp_refusal.flag) {
    // The target tests of transfer_in_place depend only on the target and on
    // state that only code outside the run can change.
    s->target_known = quiet && ctx->pc == followed ? 1 : 0;
    const int followed_now = s->transfer_in_place(s, ctx, done);
    s->target_known = 0;
    if (followed_now) {
      ++done;
      pc = ctx->pc;
      // It only counted and stamped: the run's conditions stand.
      followed = pc;
      quiet = true;
      TW_CLOCK_REFRESH();
      if (recheck || !threaded_pc(pc)) goto stop;
      TW_SET_LEFT();
      TW_FETCH();
    }
  }
  s->pc = pc;
  s->word = word;
  s->next = pc + 4;
  s->done = done;
  return 1;

k_lw:
k_lb:
k_lbu:
k_lh:
k_lhu: {
  const u32 addr = r[d.rs] + static_cast<u32>(static_cast<i32>(static_cast<i16>(word)));
  const u32 rt = d.rt, touched = 1u << d.rs;
  u32 v;
  if (d.kind == IK_LB || d.kind == IK_LBU) {
    TW_PRE(pc, phys);
    const u32 b = cpu_load8_timed(ctx, addr, rt, touched) & 0xFFu;
    v = d.kind == IK_LB ? static_cast<u32>(static_cast<i32>(static_cast<i8>(b))) : b;
  } else {
    const bool half = d.kind != IK_LW;
    if (addr & (half ? 1u : 3u)) goto other;  // the address errors are the full table's
    TW_PRE(pc, phys);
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
      if (d.kind == IK_LH) v = static_cast<u32>(static_cast<i32>(static_cast<i16>(v)));
      if (quiet_load) {
        r[rt] = v;
        r[0] = 0;
        TW_CLOCK_REFRESH();
        TW_NEXT();
      }
    } else {
      v = half ? cpu_load16_timed(ctx, addr, rt, touched) & 0xFFFFu
               : cpu_load32_timed(ctx, addr, rt, touched);
      if (d.kind == IK_LH) v = static_cast<u32>(static_cast<i32>(static_cast<i16>(v)));
    }
  }
  r[rt] = v;
  r[0] = 0;
  TW_AFTER_CALL();
  TW_NEXT();
}
k_mult:
k_multu: {
  TW_PRE(pc, phys);
  TW_TIMING((a[d.rs] = 0, a[d.rt] = 0));
  const u32 x = r[d.rs], y = r[d.rt];
  const bool sign = d.kind == IK_MULT;
  const u64 p = sign ? static_cast<u64>(static_cast<i64>(static_cast<i32>(x)) * static_cast<i32>(y))
                     : static_cast<u64>(x) * y;
  ctx->hi = static_cast<u32>(p >> 32);
  ctx->lo = static_cast<u32>(p);
  cpu_muldiv_begin(ctx, sign ? cpu_mult_latency_signed(x) : cpu_mult_latency_unsigned(x));
  TW_AFTER_CALL();
  TW_NEXT();
}
k_mfhi:
k_mflo:
  TW_PRE(pc, phys);
  TW_TIMING(a[d.rd] = 0);
  cpu_muldiv_wait(ctx);
  r[d.rd] = d.kind == IK_MFHI ? ctx->hi : ctx->lo;
  r[0] = 0;
  TW_AFTER_CALL();
  TW_NEXT();

k_sb:
  align = 0;
  goto store;
k_sh:
  align = 1;
  goto store;
k_sw:
  align = 3;
  goto store;
store: {
  const u32 addr = r[d.rs] + static_cast<u32>(static_cast<i32>(static_cast<i16>(word)));
  if (addr & align) goto other;  // the address error is the full table's
  TW_PRE(pc, phys);
  TW_TIMING((a[d.rs] = 0, a[d.rt] = 0));
  exec_store_pc = pc;
  if (align == 0)
    ctx->write8(addr, r[d.rt] & 0xFFu);
  else if (align == 1)
    ctx->write16(addr, r[d.rt] & 0xFFFFu);
  else
    ctx->write32(addr, r[d.rt]);
  TW_AFTER_CALL();
  TW_NEXT();
}

k_other:
other:
stop:
  *pc_io = pc;
  *done_io = done;
  return -1;
#undef TW_FETCH
#undef TW_PRE
#undef TW_TIMING
#undef TW_AFTER_CALL
#undef TW_NEXT
#undef TW_CLOCK_REFRESH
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
    if (threaded_ready() && threaded_pc(pc)) {
      const int tr = run_threaded(ctx, s, &pc, &done);
      if (tr >= 0) return tr;
      word = interp_read_code_word(pc);
    }
    u32 next = 0;
    const int r = run_one(ctx, pc, word, &next);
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

// The full execution table (step 10) and the delayed-load emulation of
// loads (step 12).
static __attribute__((noinline)) int execute_full(cpu_state* ctx, u32 pc, u32 word, u32* next_pc,
                                                  u32 op, u32 rs, u32 rt, u32 rd, bool delay_emul,
                                                  u32 old_value, u32 cop0_before) {
  u32* const r = ctx->gpr;
  interp_load_delay_state& dl = interp_load_delay;
  const bool ws = ws_interp_sites_live != 0;
  const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(word & 0xFFFFu)));
  const u32 uimm = word & 0xFFFFu;
  switch (op) {
    case 0x00: {  // SPECIAL
      const u32 a = r[rs], b = r[rt];
      u32 v;
      switch (word & 0x3F) {
        case 0x00: v = b << ((word >> 6) & 31); PGXP_alu(ctx, word, v, b, (word >> 6) & 31); break;
        case 0x02: v = b >> ((word >> 6) & 31); PGXP_alu(ctx, word, v, b, (word >> 6) & 31); break;
        case 0x03:
          v = static_cast<u32>(static_cast<i32>(b) >> ((word >> 6) & 31));
          PGXP_alu(ctx, word, v, b, (word >> 6) & 31);
          break;
        case 0x04: v = b << (a & 31); PGXP_alu(ctx, word, v, b, a); break;
        case 0x06: v = b >> (a & 31); PGXP_alu(ctx, word, v, b, a); break;
        case 0x07: v = static_cast<u32>(static_cast<i32>(b) >> (a & 31)); PGXP_alu(ctx, word, v, b, a); break;
        case 0x08: {  // JR
          if (a & 3u) return address_error(ctx, pc, a, 4);
          if (run_delay_slot(ctx, pc)) return 1;
          ctx->pc = a;
          return 1;
        }
        case 0x09: {  // JALR
          if (a & 3u) return address_error(ctx, pc, a, 4);
          const u32 sp = r[29];
          if (rd != 0) r[rd] = pc + 8;
          if (run_delay_slot(ctx, pc)) return 1;
          // A call into the scratchpad fails at its first fetch: the bus
          // error is taken here, in the caller's frame (EPC = the target).
          if (interp_fetch_bus_error(a)) {
            interp_guest_exception(ctx, a, EXC_CODE_IBE);
            return 1;
          }
          return interp_call(ctx, pc, a, sp, 1, rd, next_pc);
        }
        case 0x0C:  // SYSCALL
          ctx->pc = pc;
          hle_syscall(ctx);
          return ctx->pc != 0 ? 1 : 0;
        case 0x0D:  // BREAK
          ctx->pc = 0;
          cpu_break_fatal(ctx, (word >> 6) & 0xFFFFFu, pc);
          return 1;
        case 0x10:
          cpu_muldiv_wait(ctx);
          v = ctx->hi;
          PGXP_alu(ctx, word, v, ctx->hi, 0);
          break;
        case 0x12:
          cpu_muldiv_wait(ctx);
          v = ctx->lo;
          PGXP_alu(ctx, word, v, ctx->lo, 0);
          break;
        case 0x11: ctx->hi = a; PGXP_alu(ctx, word, a, a, 0); return 0;
        case 0x13: ctx->lo = a; PGXP_alu(ctx, word, a, a, 0); return 0;
        case 0x18: {
          const i64 p = static_cast<i64>(static_cast<i32>(a)) * static_cast<i32>(b);
          ctx->hi = static_cast<u32>(static_cast<u64>(p) >> 32);
          ctx->lo = static_cast<u32>(p);
          cpu_muldiv_begin(ctx, cpu_mult_latency_signed(a));
          PGXP_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
          return 0;
        }
        case 0x19: {
          const u64 p = static_cast<u64>(a) * b;
          ctx->hi = static_cast<u32>(p >> 32);
          ctx->lo = static_cast<u32>(p);
          cpu_muldiv_begin(ctx, cpu_mult_latency_unsigned(a));
          PGXP_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
          return 0;
        }
        case 0x1A: {
          const i32 n = static_cast<i32>(a), d = static_cast<i32>(b);
          if (d == 0) {
            ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
            ctx->hi = a;
          } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
            ctx->lo = 0x80000000u;
            ctx->hi = 0;
          } else {
            ctx->lo = static_cast<u32>(n / d);
            ctx->hi = static_cast<u32>(n % d);
          }
          cpu_muldiv_begin(ctx, 37);
          PGXP_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
          return 0;
        }
        case 0x1B:
          if (b == 0) {
            ctx->lo = 0xFFFFFFFFu;
            ctx->hi = a;
          } else {
            ctx->lo = a / b;
            ctx->hi = a % b;
          }
          cpu_muldiv_begin(ctx, 37);
          PGXP_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
          return 0;
        case 0x20:
        case 0x21: v = a + b; PGXP_alu(ctx, word, v, a, b); break;
        case 0x22:
        case 0x23:
          if (rs == 0 && ws && ws_is_negsub_site(pc))
            v = static_cast<u32>(-(ws_cull_margin() + static_cast<i32>(b)));
          else
            v = a - b;
          PGXP_alu(ctx, word, v, a, b);
          break;
        case 0x24: v = a & b; PGXP_alu(ctx, word, v, a, b); break;
        case 0x25: v = a | b; PGXP_alu(ctx, word, v, a, b); break;
        case 0x26: v = a ^ b; PGXP_alu(ctx, word, v, a, b); break;
        case 0x27: v = ~(a | b); PGXP_alu(ctx, word, v, a, b); break;
        case 0x2A:
        case 0x2B: {
          const bool slt = (word & 0x3F) == 0x2A;
          u32 res = slt ? (static_cast<i32>(a) < static_cast<i32>(b)) : (a < b);
          if (ws && !ws_compare_site(pc, word, static_cast<i32>(a), static_cast<i32>(b), &res)) {
            if (!(slt && ws_aspect_cone_site(ctx, pc, word, res, &res)))
              ws_branch_override(pc, word, res, &res);
          }
          v = res;
          PGXP_alu(ctx, word, v, a, b);
          break;
        }
        default:
          return 0;  // functs outside the table: no operation
      }
      r[rd] = v;
      r[0] = 0;
      return 0;
    }
    case 0x01: {  // REGIMM
      const i32 a = static_cast<i32>(r[rs]);
      int taken;
      switch (rt) {
        case 0x00:
          if (ws && (ws_is_bltz_site(pc) ||
                     (ws_screen_bound_detection_on() && interp_screen_bound_site(pc))))
            taken = ws_bltz_compare(a);
          else
            taken = a < 0;
          break;
        case 0x01: taken = (ws && ws_is_bgez_site(pc)) ? ws_bgez_keep(a) : a >= 0; break;
        case 0x10: taken = a < 0; r[31] = pc + 8; break;
        case 0x11: taken = a >= 0; r[31] = pc + 8; break;
        default: return refuse(pc, word, "REGIMM rt");
      }
      taken = branch_keep(pc, taken);
      if (ws) taken = ws_nclip_keep_branch(pc, word, a, taken);
      return branch(ctx, pc, word, taken);
    }
    case 0x02:  // J
    case 0x03: {  // JAL
      const u32 target = ((pc + 4) & 0xF0000000u) + ((word & 0x3FFFFFFu) << 2);
      const u32 sp = r[29];
      if (op == 0x03) r[31] = pc + 8;
      if (run_delay_slot(ctx, pc)) return 1;
      if (op == 0x02) {
        ctx->pc = target;
        return 1;
      }
      return interp_call(ctx, pc, target, sp, 0, 31, next_pc);
    }
    case 0x04:
    case 0x05: {
      int taken = op == 0x04 ? r[rs] == r[rt] : r[rs] != r[rt];
      taken = branch_keep(pc, taken);
      if (op == 0x05 && ws) taken = ws_masked_reject_branch(pc, word, static_cast<i32>(r[rs]), taken);
      return branch(ctx, pc, word, taken);
    }
    case 0x06:
    case 0x07: {
      const i32 a = static_cast<i32>(r[rs]);
      int taken = op == 0x06 ? a <= 0 : a > 0;
      taken = branch_keep(pc, taken);
      if (ws) taken = ws_nclip_keep_branch(pc, word, a, taken);
      return branch(ctx, pc, word, taken);
    }
    case 0x08:
    case 0x09: {  // ADDI, ADDIU (no overflow exception)
      const u32 a = r[rs];
      u32 v = 0;
      if (!ws) {
        v = a + simm;
      } else if (ws_width_imm_site(pc, word, &v)) {
      } else if (op == 0x09 && rs == 0 && rt != 0 && ws_is_imm_push_site(pc, word)) {
        v = ws_push_imm_by_margin(static_cast<i32>(simm));
      } else {
        i32 bias = 0;
        if (ws_is_bias_lower_site(pc))
          bias = -ws_bias_amount();
        else if (ws_is_bias_site(pc))
          bias = ws_bias_amount();
        v = a + simm + static_cast<u32>(bias);
      }
      r[rt] = v;
      r[0] = 0;
      PGXP_alu(ctx, word, v, a, simm);
      return 0;
    }
    case 0x0A: {  // SLTI
      const i32 a = static_cast<i32>(r[rs]);
      u32 res = a < static_cast<i32>(simm);
      if (ws && !ws_aspect_cone_site(ctx, pc, word, res, &res) &&
          !ws_branch_override(pc, word, res, &res)) {
        if (ws_is_depth_site(pc))
          res = a < ws_depth_site_scale(static_cast<i32>(simm));
        else if (ws_is_slti_lower_site(pc))
          res = ws_slti_lower_compare(a, uimm);
        else if (ws_is_slti_site(pc) || (ws_screen_bound_detection_on() && ws_is_screen_w_imm(uimm) &&
                                         interp_screen_compare_site(pc)))
          res = ws_slti_compare(a, uimm);
      }
      r[rt] = res;
      r[0] = 0;
      PGXP_alu(ctx, word, res, static_cast<u32>(a), simm);
      return 0;
    }
    case 0x0B: {  // SLTIU
      const u32 a = r[rs];
      u32 res = a < simm;
      if (ws && !ws_branch_override(pc, word, res, &res)) {
        if (ws_is_depth_site(pc))
          res = a < static_cast<u32>(ws_depth_site_scale(static_cast<i32>(simm)));
        else if (ws_is_vxrange_site(pc))
          res = ws_vxrange_compare(a, uimm);
        else if (ws_is_range_site(pc))
          res = a < simm + 2u * static_cast<u32>(ws_bias_amount());
        else if (ws_screen_bound_detection_on() && ws_is_screen_w_imm(uimm) &&
                 interp_screen_compare_site(pc))
          res = ws_signed_bound_compare(static_cast<i32>(a), uimm);
      }
      r[rt] = res;
      r[0] = 0;
      PGXP_alu(ctx, word, res, a, simm);
      return 0;
    }
    case 0x0C: { const u32 a = r[rs]; r[rt] = a & uimm; r[0] = 0; PGXP_alu(ctx, word, a & uimm, a, uimm); return 0; }
    case 0x0D: {
      const u32 a = r[rs];
      u32 v = a | uimm;
      if (rs == 0 && rt != 0 && ws && ws_is_imm_push_site(pc, word))
        v = ws_push_imm_by_margin(static_cast<i32>(uimm));
      r[rt] = v;
      r[0] = 0;
      PGXP_alu(ctx, word, v, a, uimm);
      return 0;
    }
    case 0x0E: { const u32 a = r[rs]; r[rt] = a ^ uimm; r[0] = 0; PGXP_alu(ctx, word, a ^ uimm, a, uimm); return 0; }
    case 0x0F: {  // LUI
      u32 v = uimm << 16;
      if (ws && ws_is_imm_push_site(pc, word)) v = ws_scale_upper_imm(v);
      r[rt] = v;
      r[0] = 0;
      PGXP_alu(ctx, word, v, uimm, 0);
      return 0;
    }
    case 0x10: {  // COP0
      if (rs == 0 || rs == 2) {  // MFC0, CFC0: treated as a pending load by the timing model
        r[rt] = cop0_before;
        r[0] = 0;
        ctx->ld_absorb = 0;
        ctx->ld_which = static_cast<u8>(rt);
        PGXP_alu(ctx, word, cop0_before, cop0_before, 0);
        return 0;
      }
      if (rs == 4 || rs == 6) {  // MTC0, CTC0
        const u32 v = r[rt];
        if (rd == COP0_CAUSE)
          ctx->cop0[COP0_CAUSE] = (ctx->cop0[COP0_CAUSE] & ~0x300u) | (v & 0x300u);
        else
          ctx->cop0[rd] = v;
        if (rd == COP0_CAUSE || rd == COP0_SR) return cop0_irq_check(ctx, pc);
        return 0;
      }
      if (rs == 16 && (word & 0x3F) == 0x10) {  // RFE
        const u32 sr = ctx->cop0[COP0_SR];
        ctx->cop0[COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        cpu_exception_return_mark();
        return 0;
      }
      // Any other coprocessor-0 operation is a reserved instruction on this
      // processor (it has no TLB); BC0 branches stay refused.
      if (rs != 8) return raise_exception(ctx, pc, EXC_CODE_RI);
      return refuse(pc, word, "COP0 op");
    }
    case 0x12: {  // COP2
      if (rs >= 16) {
        gte_command(ctx, word & 0x1FFFFFFu);
        return 0;
      }
      switch (rs) {
        case 0: {
          cpu_gte_wait_load(ctx, rt);
          const u32 v = gte_read_data(ctx, rd);
          r[rt] = v;
          r[0] = 0;
          PGXP_cop2_transfer(ctx, word, v, 0);
          return 0;
        }
        case 2: {
          cpu_gte_wait_load(ctx, rt);
          const u32 v = gte_read_control(ctx, rd);
          r[rt] = v;
          r[0] = 0;
          PGXP_cop2_transfer(ctx, word, v, 0);
          return 0;
        }
        case 4:
          cpu_gte_wait(ctx);
          gte_write_data(ctx, rd, r[rt]);
          PGXP_cop2_transfer(ctx, word, r[rt], 0);
          return 0;
        case 6:
          cpu_gte_wait(ctx);
          gte_write_control(ctx, rd, r[rt]);
          PGXP_cop2_transfer(ctx, word, r[rt], 0);
          return 0;
        default:
          return refuse(pc, word, "COP2 op");
      }
    }
    case 0x20:
    case 0x24: {  // LB, LBU
      const u32 addr = r[rs] + simm;
      const u32 b = cpu_load8_timed(ctx, addr, rt, 1u << rs) & 0xFFu;
      r[rt] = op == 0x20 ? static_cast<u32>(static_cast<i32>(static_cast<i8>(b))) : b;
      r[0] = 0;
      PGXP_load(ctx, word, addr, r[rt]);
      break;
    }
    case 0x21:
    case 0x25: {  // LH, LHU
      const u32 addr = r[rs] + simm;
      if (addr & 1u) return address_error(ctx, pc, addr, 4);
      const u32 h = interp_load16_timed(ctx, addr, rt, 1u << rs);
      u32 v = op == 0x21 ? static_cast<u32>(static_cast<i32>(static_cast<i16>(h))) : h;
      if (ws) v = interp_ws_clip_edge_load(pc, v);
      r[rt] = v;
      r[0] = 0;
      PGXP_load(ctx, word, addr, v);
      break;
    }
    case 0x23: {  // LW
      const u32 addr = r[rs] + simm;
      if (addr & 3u) return address_error(ctx, pc, addr, 4);
      u32 v = interp_load32_timed(ctx, addr, rt, 1u << rs);
      if (!ws) {
      } else if (ws_is_local_viewport_width_site(pc))
        v = static_cast<u32>(ws_widen_local_viewport_width(static_cast<i32>(v)));
      else if (ws_is_plane_nx_site(pc))
        v = static_cast<u32>(ws_plane_nx_scale(static_cast<i32>(v)));
      else if (ws_is_xclip_load_site(pc))
        v = ws_xclip_disable(v);
      else
        v = interp_ws_clip_edge_load(pc, v);
      r[rt] = v;
      r[0] = 0;
      PGXP_load(ctx, word, addr, v);
      break;
    }
    case 0x22:
    case 0x26: {  // LWL, LWR
      const u32 addr = r[rs] + simm;
      const u32 w = interp_load32_timed(ctx, addr & ~3u, rt, 1u << rs);
      const u32 cur = r[rt];
      u32 v;
      if (op == 0x22) {
        switch (addr & 3u) {
          case 0: v = (cur & 0x00FFFFFFu) | (w << 24); break;
          case 1: v = (cur & 0x0000FFFFu) | (w << 16); break;
          case 2: v = (cur & 0x000000FFu) | (w << 8); break;
          default: v = w; break;
        }
      } else {
        switch (addr & 3u) {
          case 0: v = w; break;
          case 1: v = (cur & 0xFF000000u) | (w >> 8); break;
          case 2: v = (cur & 0xFFFF0000u) | (w >> 16); break;
          default: v = (cur & 0xFFFFFF00u) | (w >> 24); break;
        }
      }
      r[rt] = v;
      r[0] = 0;
      PGXP_load(ctx, word, addr, v);
      break;
    }
    case 0x28: {  // SB
      const u32 addr = r[rs] + simm;
      exec_store_pc = pc;
      ctx->write8(addr, r[rt] & 0xFFu);
      PGXP_store(ctx, word, addr, r[rt]);
      return 0;
    }
    case 0x29: {  // SH
      const u32 addr = r[rs] + simm;
      if (addr & 1u) return address_error(ctx, pc, addr, 5);
      u32 v = r[rt] & 0xFFFFu;
      if (ws && ws_is_unsquash_site(pc))
        v = static_cast<u32>(ws_unsquash_x(static_cast<i16>(r[rt]))) & 0xFFFFu;
      exec_store_pc = pc;
      ctx->write16(addr, v);
      PGXP_store(ctx, word, addr, r[rt]);
      return 0;
    }
    case 0x2B: {  // SW
      const u32 addr = r[rs] + simm;
      if (addr & 3u) return address_error(ctx, pc, addr, 5);
      exec_store_pc = pc;
      ctx->write32(addr, r[rt]);
      PGXP_store(ctx, word, addr, r[rt]);
      return 0;
    }
    case 0x2A:
    case 0x2E: {  // SWL, SWR
      const u32 addr = r[rs] + simm;
      const u32 v = r[rt];
      exec_store_pc = pc;
      const u32 m = ctx->read32(addr & ~3u);
      u32 merged;
      if (op == 0x2A) {
        switch (addr & 3u) {
          case 0: merged = (m & 0xFFFFFF00u) | (v >> 24); break;
          case 1: merged = (m & 0xFFFF0000u) | (v >> 16); break;
          case 2: merged = (m & 0xFF000000u) | (v >> 8); break;
          default: merged = v; break;
        }
      } else {
        switch (addr & 3u) {
          case 0: merged = v; break;
          case 1: merged = (m & 0x000000FFu) | (v << 8); break;
          case 2: merged = (m & 0x0000FFFFu) | (v << 16); break;
          default: merged = (m & 0x00FFFFFFu) | (v << 24); break;
        }
      }
      ctx->write32(addr & ~3u, merged);
      PGXP_store(ctx, word, addr, v);
      return 0;
    }
    case 0x32: {  // LWC2
      const u32 addr = r[rs] + simm;
      cpu_gte_wait(ctx);
      const u32 v = cpu_load32_region_timed(ctx, addr);
      gte_write_data(ctx, rt, v);
      PGXP_cop2_transfer(ctx, word, v, addr);
      return 0;
    }
    case 0x3A: {  // SWC2
      const u32 addr = r[rs] + simm;
      cpu_gte_wait(ctx);
      exec_store_pc = pc;
      const u32 v = gte_read_data(ctx, rt);
      ctx->write32(addr, v);
      gte_swc2_hook(addr, rt);
      PGXP_cop2_transfer(ctx, word, v, addr);
      return 0;
    }
    default:
      return refuse(pc, word, "primary opcode");
  }

  // 12. Loads only: the delayed-load emulation in low RAM and the ROM.
  if (delay_emul && r[rt] != old_value) {
    if (dl.active && dl.reg != rt && dl.reg != 0) r[dl.reg] = static_cast<u32>(dl.value);
    dl.reg = rt;
    dl.value = static_cast<i32>(r[rt]);
    dl.armed = 0;
    dl.active = 1;
    r[rt] = old_value;
    r[0] = 0;
  }
  return 0;
}
