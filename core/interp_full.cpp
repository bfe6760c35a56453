// The interpreter's full execution table: every instruction with the
// widescreen site hooks and the precision tracker's notes, and the
// delayed-load emulation of loads in low RAM and the ROM. The ALU
// operations and branches take their values from the instruction list
// (core/interp_decode.h); the hooks adjust those values at their sites.
#include <cstring>

#include "core/aot_abi.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/game_dispatch.h"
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
#include "core/geometry_gates.h"
#include "core/geometry_port.h"

// The precision hooks, called only while the tracker records.
#define PGXP_alu(...) (pgxp_tracking_live ? pgxp_on_alu(__VA_ARGS__) : void())
// The arguments are evaluated only when tracking is on, since they sit in the taken arm of the
// conditional. They must therefore carry no side effects the instruction depends on.
#define PGXP_load(...) (pgxp_tracking_live ? pgxp_on_load(__VA_ARGS__) : void())
#define PGXP_store(...) (pgxp_tracking_live ? pgxp_on_store(__VA_ARGS__) : void())
#define PGXP_muldiv(...) (pgxp_tracking_live ? pgxp_on_muldiv(__VA_ARGS__) : void())
#define PGXP_cop2_transfer(...) (pgxp_tracking_live ? pgxp_on_cop2_transfer(__VA_ARGS__) : void())

// The branch-keep rule: a taken branch at a keep site is not taken while the
// widescreen margin is active.
static inline int branch_keep(u32 pc, int taken) {
  // The rule works one way only: it can turn a taken branch into a not-taken one, but a branch
  // that is not taken passes through unchanged.
  if (!taken || !ws_interp_sites_live) return taken;
  const core_geometry_port& g = core_geometry();
  if ((g.site_kind(pc) & GEOM_SITE_BRANCH_KEEP) && g.cull_margin() >= 1) return 0;
  return taken;
}

// The widescreen sites of the ALU kinds: the value v the list gives for the
// instruction, adjusted where (pc, word) is a site; the operands are read
// before the destination is written. Kinds without sites keep v.
static inline __attribute__((always_inline)) u32 ws_alu_value(u32 kind, cpu_state* ctx, u32 pc, u32 word,
                                                              u32 rs, u32 rt, u32 v) {
  const u32* const r = ctx->gpr;
  const core_geometry_port& g = core_geometry();
  const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(word & 0xFFFFu)));
  const u32 uimm = word & 0xFFFFu;
  switch (kind) {
    case IK_SUBU:
      // With rs as register 0 the instruction is a plain negation, and the margin is added before
      // the sign flips. With a margin of 40 and r[rt] = 160 the result is -200 instead of -160.
      if (rs == 0 && (g.site_kind(pc) & GEOM_SITE_NEGSUB))
        return static_cast<u32>(-(g.cull_margin() + static_cast<i32>(r[rt])));
      return v;
    case IK_SLT:
    case IK_SLTU: {
      const i32 a = static_cast<i32>(r[rs]), b = static_cast<i32>(r[rt]);
      u32 res = v;
      // The hooks form a chain: each may write res and report that it handled the site, and the
      // first that does ends the search. The aspect-cone test applies to the signed compare only.
      // If none claims the instruction, res still holds the list's value v.
      if (!g.compare_site(pc, word, a, b, &res)) {
        if (!(kind == IK_SLT && g.aspect_cone_site(ctx, pc, word, res, &res)))
          g.branch_override(pc, word, res, &res);
      }
      return res;
    }
    case IK_ADDIU: {
      u32 w = 0;
      // A width site replaces the whole sum, so it is asked first and neither the push rule nor
      // the bias below is applied to its result.
      if (g.width_imm_site(pc, word, &w)) return w;
      // Adding to register 0 loads a constant, and that constant is what the margin moves. The
      // test for primary opcode 0x09 limits this to ADDIU itself; another opcode sharing this kind
      // would go on to the bias step.
      if ((word >> 26) == 0x09 && rs == 0 && rt != 0 && g.is_imm_push_site(pc, word))
        return g.push_imm_by_margin(static_cast<i32>(simm));
      i32 bias = 0;
      const u32 site = g.site_kind(pc);
      if (site & GEOM_SITE_BIAS_LOWER)
        bias = -g.bias_amount();
      else if (site & GEOM_SITE_BIAS)
        bias = g.bias_amount();
      // The cast makes the addition wrap modulo 2^32, so a negative bias subtracts: -16 becomes
      // 0xFFFFFFF0, and 100 plus that is 84. At a place that is no bias site the bias is 0 and v
      // is returned as it came.
      return v + static_cast<u32>(bias);
    }
    case IK_SLTI: {
      const i32 a = static_cast<i32>(r[rs]);
      u32 res = v;
      // Both hooks come before the site flags; only when neither claims the compare are the flags
      // read, in the order depth, lower bound, upper bound. The last case also accepts an
      // unflagged compare, if detection is on, the immediate counts as a screen width and the
      // place passes the screen-compare test.
      if (!g.aspect_cone_site(ctx, pc, word, res, &res) && !g.branch_override(pc, word, res, &res)) {
        const u32 site = g.site_kind(pc);
        if (site & GEOM_SITE_DEPTH)
          res = a < g.depth_site_scale(static_cast<i32>(simm));
        else if (site & GEOM_SITE_SLTI_LOWER)
          res = g.slti_lower_compare(a, uimm);
        else if ((site & GEOM_SITE_SLTI) || (g.screen_bound_detection_on() && g.is_screen_w_imm(uimm) &&
                                        interp_screen_compare_site(pc)))
          res = g.slti_compare(a, uimm);
      }
      return res;
    }
    case IK_SLTIU: {
      const u32 a = r[rs];
      u32 res = v;
      if (!g.branch_override(pc, word, res, &res)) {
        // The same order as for SLTI, but the depth and range cases compare unsigned. A range site
        // widens the limit by the bias on both sides: with an immediate of 320 and a bias of 16
        // the limit is 352, which accepts -16 to 335 once the value itself has been raised by 16.
        const u32 site = g.site_kind(pc);
        if (site & GEOM_SITE_DEPTH)
          res = a < static_cast<u32>(g.depth_site_scale(static_cast<i32>(simm)));
        else if (site & GEOM_SITE_VXRANGE)
          res = g.vxrange_compare(a, uimm);
        else if (site & GEOM_SITE_RANGE)
          res = a < simm + 2u * static_cast<u32>(g.bias_amount());
        else if (g.screen_bound_detection_on() && g.is_screen_w_imm(uimm) &&
                 interp_screen_compare_site(pc))
          res = g.signed_bound_compare(static_cast<i32>(a), uimm);
      }
      return res;
    }
    case IK_ORI:
      // ORI zero-extends its immediate, so the push takes uimm here where ADDIU takes simm: 0xFFFF
      // means 65535 in this case and -1 in the other.
      if (rs == 0 && rt != 0 && g.is_imm_push_site(pc, word))
        return g.push_imm_by_margin(static_cast<i32>(uimm));
      return v;
    case IK_LUI:
      if (g.is_imm_push_site(pc, word)) return g.scale_upper_imm(v);
      return v;
    default:
      return v;
  }
}

// SPECIAL functions other than the ALU operations; functions outside the
// table do nothing.
static inline int execute_special(cpu_state* ctx, u32 pc, u32 word, u32* next_pc, u32 key, u32 rs,
                                  u32 rt, u32 rd) {
  u32* const r = ctx->gpr;
  // Both operands are copied before anything is written. A jump keeps its target in a even if its
  // delay slot, or the link write of JALR with rd equal to rs, changes the source register.
  const u32 a = r[rs], b = r[rt];
  switch (key) {
    case 0x48: {  // JR
      // A target that is not word aligned raises the address error with code 4, the one for loads
      // and fetches, before the delay slot has run.
      if (a & 3u) return interp_address_error(ctx, pc, a, 4);
      // A nonzero result means the delay slot has already diverted control, so the instruction
      // ends here and ctx->pc is not overwritten with the jump target.
      if (interp_run_delay_slot(ctx, pc)) return 1;
      ctx->pc = a;
      return 1;
    }
    case 0x49: {  // JALR
      if (a & 3u) return interp_address_error(ctx, pc, a, 4);
      // The stack pointer is saved before the delay slot, which often adjusts it; interp_call gets
      // the value from before that change.
      const u32 sp = r[29];
      // The link is written before the delay slot runs, so the slot already sees the new value.
      // The test keeps register 0 at zero.
      if (rd != 0) r[rd] = pc + 8;
      if (interp_run_delay_slot(ctx, pc)) return 1;
      // A call into the scratchpad fails at its first fetch: the bus
      // error is taken here, in the caller's frame (EPC = the target).
      if (interp_fetch_bus_error(a)) {
        interp_guest_exception(ctx, a, EXC_CODE_IBE);
        return 1;
      }
      return interp_call(ctx, pc, a, sp, 1, rd, next_pc);
    }
    case 0x4C:  // SYSCALL
      // The handler starts with ctx->pc at the SYSCALL itself. A nonzero pc afterwards returns 1,
      // while zero returns 0 as for an ordinary instruction.
      ctx->pc = pc;
      hle_syscall(ctx);
      return ctx->pc != 0 ? 1 : 0;
    case 0x4D:  // BREAK
      ctx->pc = 0;
      // The break code is the 20-bit field above the function bits: the word 0x000001CD gives 7.
      cpu_break_fatal(ctx, (word >> 6) & 0xFFFFFu, pc);
      return 1;
    case 0x50:    // MFHI
    case 0x52: {  // MFLO
      // HI and LO receive their values as soon as the multiply or divide executes; only the time
      // is modelled separately. This wait charges what is left of it before the result is read.
      cpu_muldiv_wait(ctx);
      const u32 v = key == 0x50 ? ctx->hi : ctx->lo;
      PGXP_alu(ctx, word, v, v, 0);
      r[rd] = v;
      r[0] = 0;
      return 0;
    }
    case 0x51:  // MTHI
      ctx->hi = a;
      PGXP_alu(ctx, word, a, a, 0);
      return 0;
    case 0x53:  // MTLO
      ctx->lo = a;
      PGXP_alu(ctx, word, a, a, 0);
      return 0;
    case 0x58: {  // MULT
      // Both operands are sign-extended to 64 bits before multiplying: -2 times 3 gives hi =
      // 0xFFFFFFFF and lo = 0xFFFFFFFA. The latency is chosen from rs alone.
      const i64 p = static_cast<i64>(static_cast<i32>(a)) * static_cast<i32>(b);
      ctx->hi = static_cast<u32>(static_cast<u64>(p) >> 32);
      ctx->lo = static_cast<u32>(p);
      cpu_muldiv_begin(ctx, cpu_mult_latency_signed(a));
      PGXP_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
      return 0;
    }
    case 0x59: {  // MULTU
      // The same bits taken as unsigned differ only in the high word: 0xFFFFFFFE times 3 gives hi
      // = 2 and lo = 0xFFFFFFFA.
      const u64 p = static_cast<u64>(a) * b;
      ctx->hi = static_cast<u32>(p >> 32);
      ctx->lo = static_cast<u32>(p);
      cpu_muldiv_begin(ctx, cpu_mult_latency_unsigned(a));
      PGXP_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
      return 0;
    }
    case 0x5A: {  // DIV
      const i32 n = static_cast<i32>(a), d = static_cast<i32>(b);
      // Division by zero raises no guest exception but leaves fixed results, and it must be caught
      // here because the host division would be undefined. The quotient is -1 for a dividend of
      // zero or more and 1 for a negative one; the remainder is the dividend.
      if (d == 0) {
        ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
        ctx->hi = a;
      } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        // The quotient 2^31 does not fit in an i32, so the host division would be undefined here
        // as well.
        ctx->lo = 0x80000000u;
        ctx->hi = 0;
      } else {
        // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 by 2
        // gives lo = -3 and hi = -1.
        ctx->lo = static_cast<u32>(n / d);
        ctx->hi = static_cast<u32>(n % d);
      }
      cpu_muldiv_begin(ctx, 37);
      PGXP_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
      return 0;
    }
    case 0x5B:  // DIVU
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
    default:
      return 0;
  }
}

// MTC0 and LWC0: only Cause bits 8-9 (the software interrupts) are
// writable; a write to Cause or SR may let a pending interrupt in.
static int cop0_move_in(cpu_state* ctx, u32 pc, u32 reg, u32 v) {
  if (reg == COP0_CAUSE)
    ctx->cop0[COP0_CAUSE] = (ctx->cop0[COP0_CAUSE] & ~0x300u) | (v & 0x300u);
  else
    ctx->cop0[reg] = v;
  // The check follows the write so that it sees the new mask and pending bits. Writes to other
  // registers cannot unmask an interrupt and skip it.
  if (reg == COP0_CAUSE || reg == COP0_SR) return interp_cop0_irq_check(ctx, pc);
  return 0;
}

// COP0: moves, RFE, and the words that name no operation.
static inline int execute_cop0(cpu_state* ctx, u32 pc, u32 word, u32 rs, u32 rt, u32 rd,
                               u32 cop0_before) {
  u32* const r = ctx->gpr;
  if (rs == 0 || rs == 2) {  // MFC0, CFC0: treated as a pending load by the timing model
    // The value comes from the argument cop0_before and not from ctx->cop0, so a change made to
    // the register after the caller captured it does not show here.
    r[rt] = cop0_before;
    r[0] = 0;
    ctx->ld_absorb = 0;
    ctx->ld_which = static_cast<u8>(rt);
    PGXP_alu(ctx, word, cop0_before, cop0_before, 0);
    return 0;
  }
  if (rs == 4 || rs == 6) return cop0_move_in(ctx, pc, rd, r[rt]);  // MTC0, CTC0
  if (rs == 16 && (word & 0x3F) == 0x10) {  // RFE
    // RFE pops the mode stack: bits 2-5 move down to bits 0-3, and bits 4-5 keep their value. Low
    // bits of 0x14 become 0x15.
    const u32 sr = ctx->cop0[COP0_SR];
    ctx->cop0[COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    cpu_exception_return_mark();
    return 0;
  }
  // The words that name no operation execute as nothing, as on the
  // console (coprocessor-unusable in user mode with CU0 clear); BC0
  // branches stay refused.
  if (interp_cop0_no_operation(word)) {
    // The usability test applies even to words that do nothing, so user-mode code still gets its
    // exception.
    if (!interp_cop0_usable(ctx->cop0[COP0_SR])) return interp_cop_unusable(ctx, pc, 0);
    return 0;
  }
  return interp_refuse(pc, word, "COP0 op");
}

// COP2: the GTE's commands and register moves.
static inline int execute_cop2(cpu_state* ctx, u32 pc, u32 word, u32 rs, u32 rt, u32 rd) {
  u32* const r = ctx->gpr;
  // Bit 25 of the word separates commands from moves: with it set, rs is 16 or more and the low 25
  // bits are the command.
  if (rs >= 16) {
    gte_command(ctx, word & 0x1FFFFFFu);
    return 0;
  }
  switch (rs) {
    case 0:    // MFC2
    case 2: {  // CFC2
      // Reads wait until the GTE has finished, or they would cost no time for a command still
      // running. This variant also takes rt, the register being loaded; the moves into the GTE use
      // the plain wait.
      cpu_gte_wait_load(ctx, rt);
      const u32 v = rs == 0 ? gte_read_data(ctx, rd) : gte_read_control(ctx, rd);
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
      return interp_refuse(pc, word, "COP2 op");
  }
}

// Stores and the GTE's memory transfers.
static inline int execute_store(cpu_state* ctx, u32 pc, u32 word, u32 op, u32 rs, u32 rt, bool ws) {
  u32* const r = ctx->gpr;
  // The offset is sign-extended and then added unsigned, so 0xFFFC steps back 4 bytes and an
  // address past the top wraps.
  const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(word & 0xFFFFu)));
  switch (op) {
    case 0x28: {  // SB
      const u32 addr = r[rs] + simm;
      // The address of the storing instruction is published before the write, so that code reached
      // from the write can already read it. The other stores keep the same order.
      exec_store_pc = pc;
      ctx->write8(addr, r[rt] & 0xFFu);
      PGXP_store(ctx, word, addr, r[rt]);
      return 0;
    }
    case 0x29: {  // SH
      const u32 addr = r[rs] + simm;
      // The alignment test comes before any memory access, so a faulting store changes nothing.
      // Code 5 is the address error for stores.
      if (addr & 1u) return interp_address_error(ctx, pc, addr, 5);
      u32 v = r[rt] & 0xFFFFu;
      // The stored half-word is adjusted as a signed number and cut back to 16 bits. The register
      // keeps its value, and the tracker is given the register and not the adjusted half.
      if (ws && (core_geometry().site_kind(pc) & GEOM_SITE_UNSQUASH))
        v = static_cast<u32>(core_geometry().unsquash_x(static_cast<i16>(r[rt]))) & 0xFFFFu;
      exec_store_pc = pc;
      ctx->write16(addr, v);
      PGXP_store(ctx, word, addr, r[rt]);
      return 0;
    }
    case 0x2B: {  // SW
      const u32 addr = r[rs] + simm;
      if (addr & 3u) return interp_address_error(ctx, pc, addr, 5);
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
      // The partial stores are done as read, merge and write of the aligned word, so no address is
      // misaligned for them. With memory 0x11223344, register 0xAABBCCDD and an address ending in
      // 1, SWL writes 0x1122AABB and SWR writes 0xBBCCDD44.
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
    case 0x30:  // LWC0: a word from memory into a coprocessor-0 register, as MTC0 writes it
      // Usability is tested before the address is used, so a refused transfer neither reads memory
      // nor touches the register.
      if (!interp_cop_usable(ctx->cop0[COP0_SR], 0)) return interp_cop_unusable(ctx, pc, 0);
      return cop0_move_in(ctx, pc, rt, cpu_load32_region_timed(ctx, r[rs] + simm));
    case 0x38:  // SWC0: a coprocessor-0 register to memory
      if (!interp_cop_usable(ctx->cop0[COP0_SR], 0)) return interp_cop_unusable(ctx, pc, 0);
      exec_store_pc = pc;
      ctx->write32(r[rs] + simm, ctx->cop0[rt]);
      return 0;
    case 0x32: {  // LWC2
      const u32 addr = r[rs] + simm;
      // The GTE must be idle before its data register is replaced, so the wait comes before the
      // load is timed.
      cpu_gte_wait(ctx);
      const u32 v = cpu_load32_region_timed(ctx, addr);
      gte_write_data(ctx, rt, v);
      PGXP_cop2_transfer(ctx, word, v, addr);
      return 0;
    }
    case 0x3A: {  // SWC2
      const u32 addr = r[rs] + simm;
      // The wait precedes the register read, so the time of a running command is charged before
      // its result is stored. The hook runs after the write, when memory already holds the word.
      cpu_gte_wait(ctx);
      exec_store_pc = pc;
      const u32 v = gte_read_data(ctx, rt);
      ctx->write32(addr, v);
      gte_swc2_hook(addr, rt);
      PGXP_cop2_transfer(ctx, word, v, addr);
      return 0;
    }
    default:
      return interp_refuse(pc, word, "primary opcode");
  }
}

// Executes one instruction. Only the loads leave the switch by break and reach the delay step at
// the end; all other cases return directly, as does a load that faults. For that step old_value
// must be the content of r[rt] from before the instruction. A result of 0 lets execution go on in
// sequence, and 1 reports that control has moved.
int interp_execute_full(cpu_state* ctx, u32 pc, u32 word, u32* next_pc, u32 op, u32 rs, u32 rt,
                        u32 rd, bool delay_emul, u32 old_value, u32 cop0_before) {
  u32* const r = ctx->gpr;
  interp_load_delay_state& dl = interp_load_delay;
  const bool ws = ws_interp_sites_live != 0;
  const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(word & 0xFFFFu)));
  // One number covers three encodings: primary opcodes stay below 0x40, SPECIAL functions start at
  // 0x40 and REGIMM rt values at 0x80. JR, function 8, is therefore 0x48, and BGEZAL, rt 0x11, is
  // 0x91.
  const u32 key = interp_op_key(word);
  switch (key) {
    // The ALU operations of the list: SPECIAL's note the precision operands
    // before writing rd, the immediate forms after writing rt.
#define FULL_PUT_rd(v, pa, pb) \
  PGXP_alu(ctx, word, v, pa, pb); \
  r[rd] = v;                      \
  r[0] = 0;                       \
  return 0;
#define FULL_PUT_rt(v, pa, pb) \
  r[rt] = v;                      \
  r[0] = 0;                       \
  PGXP_alu(ctx, word, v, pa, pb); \
  return 0;
// Each list entry becomes one case, and DEST selects the rd or rt ending by token pasting. The
// operands pa and pb are copied before the destination is written, so an instruction that
// overwrites its own source still reports the old value. The entry's A and B may name sa or uimm;
// the void casts cover entries that use neither.
#define FULL_ALU(NAME, KEYS, DEST, FIELDS, A, B, VALUE)                         \
  INTERP_CASES KEYS {                                                           \
    const u32 sa = (word >> 6) & 31, uimm = word & 0xFFFFu;                     \
    (void)sa, (void)uimm;                                                       \
    const u32 pa = (A), pb = (B);                                               \
    u32 v = interp_alu_value(IK_##NAME, r, word, rs, rt);                       \
    if (ws) v = ws_alu_value(IK_##NAME, ctx, pc, word, rs, rt, v);              \
    FULL_PUT_##DEST(v, pa, pb)                                                  \
  }
    INTERP_ALU_LIST(FULL_ALU)
#undef FULL_ALU
#undef FULL_PUT_rd
#undef FULL_PUT_rt

    // The branches of the list, with their widescreen sites.
    case 0x04: {  // BEQ
      // The condition is settled from the registers as they are now, before interp_branch is
      // entered, so later register writes cannot change the decision.
      const int taken = branch_keep(pc, interp_branch_taken(IK_BEQ, r, rs, rt));
      return interp_branch(ctx, pc, word, taken);
    }
    case 0x05: {  // BNE
      int taken = branch_keep(pc, interp_branch_taken(IK_BNE, r, rs, rt));
      // This hook runs after the keep rule and sees its outcome, so it has the last word on BNE.
      if (ws) taken = core_geometry().masked_reject_branch(pc, word, static_cast<i32>(r[rs]), taken);
      return interp_branch(ctx, pc, word, taken);
    }
    case 0x06:    // BLEZ
    case 0x07:    // BGTZ
    case 0x80:    // BLTZ
    case 0x81:    // BGEZ
    case 0x90:    // BLTZAL
    case 0x91: {  // BGEZAL
      const i32 a = static_cast<i32>(r[rs]);
      int taken;
      if (key == 0x06) {
        taken = interp_branch_taken(IK_BLEZ, r, rs, rt);
      } else if (key == 0x07) {
        taken = interp_branch_taken(IK_BGTZ, r, rs, rt);
      } else if (key == 0x80) {
        taken = interp_branch_taken(IK_BLTZ, r, rs, rt);
        if (ws) {
          const core_geometry_port& g = core_geometry();
          // The site compare replaces the plain sign test with one of its own on the same operand;
          // the keep rule below still applies to the new outcome.
          if ((g.site_kind(pc) & GEOM_SITE_BLTZ) ||
              (g.screen_bound_detection_on() && interp_screen_bound_site(pc)))
            taken = g.bltz_compare(a);
        }
      } else if (key == 0x81) {
        taken = interp_branch_taken(IK_BGEZ, r, rs, rt);
        if (ws && (core_geometry().site_kind(pc) & GEOM_SITE_BGEZ)) taken = core_geometry().bgez_keep(a);
      } else {
        taken = interp_branch_taken(key == 0x90 ? IK_BLTZ : IK_BGEZ, r, rs, rt);
        // The link is written whether or not the branch is taken, as MIPS defines it. It comes
        // after the condition has been computed, which matters when rs is register 31.
        r[31] = pc + 8;
      }
      taken = branch_keep(pc, taken);
      if (ws) taken = core_geometry().nclip_keep_branch(pc, word, a, taken);
      return interp_branch(ctx, pc, word, taken);
    }

    case 0x02:  // J
    case 0x03: {  // JAL
      // The top four bits come from the address of the delay slot and the rest from the word. At
      // pc 0x80010000 the word 0x0C004100 gives 0x80010400. The shifted field stays below 2^28, so
      // the addition cannot carry into the top bits.
      const u32 target = ((pc + 4) & 0xF0000000u) + ((word & 0x3FFFFFFu) << 2);
      const u32 sp = r[29];
      if (op == 0x03) r[31] = pc + 8;
      if (interp_run_delay_slot(ctx, pc)) return 1;
      if (op == 0x02) {
        ctx->pc = target;
        return 1;
      }
      return interp_call(ctx, pc, target, sp, 0, 31, next_pc);
    }
    case 0x10:  // COP0
      return execute_cop0(ctx, pc, word, rs, rt, rd, cop0_before);
    case 0x11:    // COP1
    case 0x13:    // COP3
    case 0x31:    // LWC1
    case 0x33:    // LWC3
    case 0x39:    // SWC1
    case 0x3B: {  // SWC3
      // Coprocessors 1 and 3 do not exist: with their SR usable bit clear
      // the instruction is coprocessor-unusable, with it set it does
      // nothing.
      const u32 n = op & 3u;
      if (!interp_cop_usable(ctx->cop0[COP0_SR], n)) return interp_cop_unusable(ctx, pc, n);
      return 0;
    }
    case 0x12:  // COP2
      return execute_cop2(ctx, pc, word, rs, rt, rd);
    case 0x20:
    case 0x24: {  // LB, LBU
      const u32 addr = r[rs] + simm;
      // The timed load is told the destination and a one-bit mask of the base register. The
      // address was computed before r[rt] is written, so a load may overwrite its own base.
      const u32 b = cpu_load8_timed(ctx, addr, rt, 1u << rs) & 0xFFu;
      // LB extends the sign and LBU does not: the byte 0x80 becomes 0xFFFFFF80 or 0x00000080.
      r[rt] = op == 0x20 ? static_cast<u32>(static_cast<i32>(static_cast<i8>(b))) : b;
      r[0] = 0;
      PGXP_load(ctx, word, addr, r[rt]);
      break;
    }
    case 0x21:
    case 0x25: {  // LH, LHU
      const u32 addr = r[rs] + simm;
      if (addr & 1u) return interp_address_error(ctx, pc, addr, 4);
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
      if (addr & 3u) return interp_address_error(ctx, pc, addr, 4);
      u32 v = interp_load32_timed(ctx, addr, rt, 1u << rs);
      if (ws) {
        const core_geometry_port& g = core_geometry();
        // At most one adjustment is applied, in this order of flags; the clip-edge rule is tried
        // only when none of the three flags is set.
        const u32 site = g.site_kind(pc);
        if (site & GEOM_SITE_LOCAL_VIEWPORT_WIDTH)
          v = static_cast<u32>(g.widen_local_viewport_width(static_cast<i32>(v)));
        else if (site & GEOM_SITE_PLANE_NX)
          v = static_cast<u32>(g.plane_nx_scale(static_cast<i32>(v)));
        else if (site & GEOM_SITE_XCLIP_LOAD)
          v = g.xclip_disable(v);
        else
          v = interp_ws_clip_edge_load(pc, v);
      }
      r[rt] = v;
      r[0] = 0;
      PGXP_load(ctx, word, addr, v);
      break;
    }
    case 0x22:
    case 0x26: {  // LWL, LWR
      const u32 addr = r[rs] + simm;
      const u32 w = interp_load32_timed(ctx, addr & ~3u, rt, 1u << rs);
      // The bytes the load does not cover come from the current register, so a pair of LWL and LWR
      // builds one unaligned word. With register 0x11223344, memory word 0xAABBCCDD and an address
      // ending in 1, LWL gives 0xCCDD3344 and LWR gives 0x11AABBCC.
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
    case 0x28:  // SB
    case 0x29:  // SH
    case 0x2B:  // SW
    case 0x2A:  // SWL
    case 0x2E:  // SWR
    case 0x30:  // LWC0
    case 0x38:  // SWC0
    case 0x32:  // LWC2
    case 0x3A:  // SWC2
      return execute_store(ctx, pc, word, op, rs, rt, ws);
    default:
      // The order of these tests matters: REGIMM keys are also above 0x40 and would otherwise be
      // run as SPECIAL functions.
      if (key >= 0x80) return interp_refuse(pc, word, "REGIMM rt");
      if (key >= 0x40) return execute_special(ctx, pc, word, next_pc, key, rs, rt, rd);
      return interp_refuse(pc, word, "primary opcode");
  }

  // Loads only: the delayed-load emulation in low RAM and the ROM.
  if (delay_emul && r[rt] != old_value) {
    // There is one pending slot, so an earlier load to another register is committed before the
    // slot is reused. An earlier load to the same register is dropped, as the new one replaces it.
    if (dl.active && dl.reg != rt && dl.reg != 0) r[dl.reg] = static_cast<u32>(dl.value);
    dl.reg = rt;
    dl.value = static_cast<i32>(r[rt]);
    dl.armed = 0;
    dl.active = 1;
    // The register gets its old value back while the loaded one waits in the slot. If r8 held 5
    // and the load read 9, r8 reads 5 for now and the slot holds register 8 with value 9.
    r[rt] = old_value;
    r[0] = 0;
  }
  return 0;
}
