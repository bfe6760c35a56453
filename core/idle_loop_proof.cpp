// Proof of a counting wait loop's end: one iteration traced from its head.
#include "core/idle_loop_proof.h"

#include <cstring>

#include "core/bus.h"
#include "core/cpu_state.h"

namespace {

constexpr u32 k_ram_phys_end = 0x800000u;
constexpr u32 k_scratch_phys = 0x1F800000u;
constexpr u32 k_rom_phys = 0x1FC00000u;

// The bytes behind a guest address for a side-effect-free read of size
// bytes: RAM (with its mirrors), the scratchpad (not through KSEG1) or the
// BIOS ROM; null elsewhere or when unaligned.
const u8* memory_at(u32 address, u32 size) {
  // size must be a power of two for this alignment test. Addresses from 0xC0000000 up are refused
  // because masking would fold them onto RAM.
  if ((address & (size - 1)) != 0 || address >= 0xC0000000u) return nullptr;
  const u32 phys = address & 0x1FFFFFFFu;
  if (phys < k_ram_phys_end) return bus_ram + (phys & bus_ram_mask);
  // The unsigned subtraction checks both bounds at once: an address below the base wraps to a huge
  // value and fails.
  if (phys - k_scratch_phys < BUS_SCRATCHPAD_SIZE)
    return (address >> 29) == 5 ? nullptr : bus_scratchpad + (phys - k_scratch_phys);
  if (phys - k_rom_phys < BUS_BIOS_SIZE) return bus_bios_rom + (phys - k_rom_phys);
  return nullptr;
}

// One decoded instruction: the registers it reads and the one it writes.
struct decoded {
  u32 reads;       // bit mask of registers read
  u32 write;       // register written (0: none)
  bool transfer;   // a branch or jump (a delay slot follows)
  bool load;       // its written register is a load's
  bool modelled;   // the proof can run it
};

// Stores, calls that link, multiply and divide, and coprocessor instructions come out as not
// modelled, so a loop containing one is refused.
decoded decode(u32 w) {
  const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
  decoded d{0, 0, false, false, true};
  switch (op) {
    case 0x00:
      switch (w & 0x3F) {
        // Shifts by a constant read rt alone; the all-zero word, a NOP, lands here with no
        // register written.
        case 0x00: case 0x02: case 0x03:
          d.reads = 1u << rt; d.write = rd; break;
        case 0x04: case 0x06: case 0x07:
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
        case 0x2A: case 0x2B:
          d.reads = (1u << rs) | (1u << rt); d.write = rd; break;
        case 0x08:
          d.reads = 1u << rs; d.transfer = true; break;
        default:
          d.modelled = false;
      }
      break;
    case 0x01:
      if (rt > 1) d.modelled = false;  // the linking forms
      d.reads = 1u << rs; d.transfer = true;
      break;
    case 0x02:
      d.transfer = true; break;
    case 0x04: case 0x05:
      d.reads = (1u << rs) | (1u << rt); d.transfer = true; break;
    case 0x06: case 0x07:
      d.reads = 1u << rs; d.transfer = true; break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E:
      d.reads = 1u << rs; d.write = rt; break;
    case 0x0F:
      d.write = rt; break;
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25:
      d.reads = 1u << rs; d.write = rt; d.load = true; break;
    default:
      d.modelled = false;
  }
  // Register 0 is constant, so reading it can neither see a late load nor count as a use of the
  // counter.
  d.reads &= ~1u;
  return d;
}

// Runs a modelled non-transfer instruction on r; false when it cannot be
// run faithfully (an overflow trap, a load the proof cannot read).
bool run(u32 w, u32* r, idle_proof_result* why) {
  const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
  // Arithmetic, compares and load offsets take the sign-extended immediate, the logical operations
  // the zero-extended one. SLTIU also sign-extends and then compares unsigned, so 0xFFFF means
  // 0xFFFFFFFF.
  const u32 simm = static_cast<u32>(static_cast<i32>(static_cast<i16>(w & 0xFFFFu)));
  const u32 uimm = w & 0xFFFFu;
  // Operands are taken before the result is written, so an instruction may overwrite its own
  // source.
  const u32 a = r[rs], b = r[rt];
  u32 v = 0, dest = 0;
  switch (op) {
    case 0x00: {
      const u32 sa = (w >> 6) & 31;
      dest = rd;
      switch (w & 0x3F) {
        case 0x00: v = b << sa; break;
        case 0x02: v = b >> sa; break;
        case 0x03: v = static_cast<u32>(static_cast<i32>(b) >> sa); break;
        case 0x04: v = b << (a & 31); break;
        case 0x06: v = b >> (a & 31); break;
        case 0x07: v = static_cast<u32>(static_cast<i32>(b) >> (a & 31)); break;
        case 0x20: {
          i32 s;
          // ADD, SUB and ADDI trap on signed overflow where ADDU, SUBU and ADDIU wrap. The trap
          // would leave the loop, so the proof gives up.
          if (__builtin_add_overflow(static_cast<i32>(a), static_cast<i32>(b), &s)) {
            *why = IDLE_PROOF_INSTRUCTION;
            return false;
          }
          v = static_cast<u32>(s);
          break;
        }
        case 0x21: v = a + b; break;
        case 0x22: {
          i32 s;
          if (__builtin_sub_overflow(static_cast<i32>(a), static_cast<i32>(b), &s)) {
            *why = IDLE_PROOF_INSTRUCTION;
            return false;
          }
          v = static_cast<u32>(s);
          break;
        }
        case 0x23: v = a - b; break;
        case 0x24: v = a & b; break;
        case 0x25: v = a | b; break;
        case 0x26: v = a ^ b; break;
        case 0x27: v = ~(a | b); break;
        case 0x2A: v = static_cast<i32>(a) < static_cast<i32>(b) ? 1u : 0u; break;
        case 0x2B: v = a < b ? 1u : 0u; break;
        default: *why = IDLE_PROOF_INSTRUCTION; return false;
      }
      break;
    }
    case 0x08: {
      i32 s;
      if (__builtin_add_overflow(static_cast<i32>(a), static_cast<i32>(simm), &s)) {
        *why = IDLE_PROOF_INSTRUCTION;
        return false;
      }
      v = static_cast<u32>(s);
      dest = rt;
      break;
    }
    case 0x09: v = a + simm; dest = rt; break;
    case 0x0A: v = static_cast<i32>(a) < static_cast<i32>(simm) ? 1u : 0u; dest = rt; break;
    case 0x0B: v = a < simm ? 1u : 0u; dest = rt; break;
    case 0x0C: v = a & uimm; dest = rt; break;
    case 0x0D: v = a | uimm; dest = rt; break;
    case 0x0E: v = a ^ uimm; dest = rt; break;
    case 0x0F: v = uimm << 16; dest = rt; break;
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25: {
      const u32 size = op == 0x23 ? 4 : (op == 0x21 || op == 0x25) ? 2 : 1;
      const u8* m = memory_at(a + simm, size);
      if (m == nullptr) {
        *why = IDLE_PROOF_LOAD_ADDRESS;
        return false;
      }
      if (size == 4) {
        std::memcpy(&v, m, 4);
      } else if (size == 2) {
        u16 h;
        std::memcpy(&h, m, 2);
        v = op == 0x21 ? static_cast<u32>(static_cast<i32>(static_cast<i16>(h))) : h;
      } else {
        v = op == 0x20 ? static_cast<u32>(static_cast<i32>(static_cast<i8>(*m))) : *m;
      }
      dest = rt;
      break;
    }
    default: *why = IDLE_PROOF_INSTRUCTION; return false;
  }
  // Writes to register 0 are dropped, which keeps r[0] at the zero set by the caller.
  if (dest != 0) r[dest] = v;
  return true;
}

// The next pc of a transfer at pc (its delay slot not yet run).
u32 transfer_target(u32 w, u32 pc, const u32* r) {
  const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
  // Offsets count words from the delay slot: at 0x80010010 an immediate of 0xFFFC is -4 words and
  // gives 0x80010004. An untaken branch continues at pc + 8, past the delay slot.
  const u32 branch = pc + 4 + (static_cast<u32>(static_cast<i32>(static_cast<i16>(w & 0xFFFFu))) << 2);
  bool taken = false;
  switch (op) {
    case 0x00: return r[rs];  // JR
    case 0x01: taken = rt == 0 ? static_cast<i32>(r[rs]) < 0 : static_cast<i32>(r[rs]) >= 0; break;
    case 0x02: return ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
    case 0x04: taken = r[rs] == r[rt]; break;
    case 0x05: taken = r[rs] != r[rt]; break;
    case 0x06: taken = static_cast<i32>(r[rs]) <= 0; break;
    case 0x07: taken = static_cast<i32>(r[rs]) > 0; break;
    default: break;
  }
  return taken ? branch : pc + 8;
}

}  // namespace

// Runs on a copy of the registers and reads memory directly, so neither the guest state nor a
// device is touched. Each instruction is checked first and executed second, until the path comes
// back to head.
idle_proof idle_proof_counting_loop(const cpu_state* ctx, u32 head, u32 counter) {
  idle_proof p{};
  u32 r[32];
  std::memcpy(r, ctx->gpr, sizeof r);
  r[0] = 0;
  const u32 counter_bit = 1u << counter;
  u32 steps = 0;
  // 0 means none, which also covers a load into register 0.
  u32 loaded = 0;  // the register the previous instruction loaded
  u32 pc = head;
  u32 after_delay = 0;
  bool in_delay = false;
  u32 pending_target = 0;
  // A failed proof still carries the instruction count and end values gathered so far; result
  // tells whether they may be used.
  auto fail = [&p](idle_proof_result why) {
    p.result = why;
    return p;
  };
  for (u32 n = 0;; ++n) {
    // n > 0 lets the first instruction run, and a delay slot that happens to lie at head is not
    // taken for the return.
    if (n > 0 && !in_delay && pc == head) break;
    if (n >= IDLE_PROOF_MAX_INSTRUCTIONS) return fail(IDLE_PROOF_TOO_LONG);
    const u8* code = memory_at(pc, 4);
    if (code == nullptr) return fail(IDLE_PROOF_CODE_UNREADABLE);
    u32 w;
    std::memcpy(&w, code, 4);
    const decoded d = decode(w);
    if (!d.modelled || (in_delay && d.transfer)) return fail(IDLE_PROOF_INSTRUCTION);
    // The value of a load arrives one instruction late: the proof runs only
    // paths where that cannot be seen.
    if (loaded != 0 && (((d.reads >> loaded) & 1u) || d.write == loaded)) return fail(IDLE_PROOF_LOAD_DELAY);
    if ((d.reads & counter_bit) || d.write == counter) {
      const u32 op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
      // Two uses of the counter are accepted: ADDIU counter, counter, 1 and an equality branch
      // against a different register. Any other read or write could make the loop depend on the
      // count in a way the end values do not describe.
      if (op == 0x09 && rs == counter && rt == counter && (w & 0xFFFFu) == 1u) {
        ++steps;
      } else if ((op == 0x04 || op == 0x05) && (rs == counter) != (rt == counter)) {
        if (p.end_count == IDLE_PROOF_MAX_ENDS) return fail(IDLE_PROOF_COUNTER_USE);
        // Keeps the value the counter is compared with, as it stands at this point of the traced
        // iteration.
        p.ends[p.end_count++] = r[rs == counter ? rt : rs];
      } else {
        return fail(IDLE_PROOF_COUNTER_USE);
      }
    }
    ++p.instructions;
    if (d.transfer) {
      // Decided before the delay slot runs, because the slot may change the registers the branch
      // tests or JR jumps through.
      pending_target = transfer_target(w, pc, r);
      after_delay = pending_target;
      in_delay = true;
      // The transfer itself was the instruction after the load, so the delay slot already sees the
      // loaded value.
      loaded = 0;
      pc += 4;
      continue;
    }
    idle_proof_result why = IDLE_PROOF_OK;
    if (!run(w, r, &why)) return fail(why);
    loaded = d.load ? d.write : 0;
    if (in_delay) {
      in_delay = false;
      pc = after_delay;
    } else {
      pc += 4;
    }
  }
  // idle_proof_iterations_allowed measures distance in steps of one per iteration, so zero or two
  // steps would make its result wrong.
  if (steps != 1) return fail(IDLE_PROOF_COUNTER_STEP);
  if (p.end_count == 0) return fail(IDLE_PROOF_NO_END);
  p.result = IDLE_PROOF_OK;
  return p;
}

// Iterations that can be skipped before the counter meets an end value. p.result is not checked
// here, and without end values wanted comes back unchanged, so the caller must pass a successful
// proof.
u64 idle_proof_iterations_allowed(const idle_proof& p, u32 c, u64 wanted) {
  u64 m = wanted;
  for (u32 i = 0; i < p.end_count; ++i) {
    // Modulo 2^32, so a wrapping counter works: from 0xFFFFFFFE to 2 is 4.
    const u32 d = p.ends[i] - c;
    if (d == 0) return 0;
    // One less than the distance holds whether the loop tests before or after its step. From 10
    // with end 15, four iterations leave the counter at 14, and the fifth runs normally.
    if (static_cast<u64>(d) - 1 < m) m = static_cast<u64>(d) - 1;
  }
  return m;
}

const char* idle_proof_result_name(idle_proof_result r) {
  // Indexed by the result code, so the order must follow the enum. The 64 in the text has to be
  // changed along with IDLE_PROOF_MAX_INSTRUCTIONS.
  static const char* const k_names[IDLE_PROOF_RESULT_COUNT] = {
      "proven",
      "code outside RAM and ROM",
      "an instruction the proof does not model",
      "a load outside RAM, scratchpad and ROM",
      "a load's value read in its delay slot",
      "no return to the loop head within 64 instructions",
      "the counter used other than by its step and equality tests",
      "not exactly one step of +1 per iteration",
      "the counter is never tested",
  };
  return r < IDLE_PROOF_RESULT_COUNT ? k_names[r] : "?";
}
