// The five CPU hooks of precision tracking: after each load, store, ALU
// result, multiply or divide and coprocessor-2 transfer, the destination's
// shadow is rewritten with the new value and the current generation, and
// keeps precise halves only where the rules prove they still describe it.
// In CPU mode whole-register doubles follow additions, shifts, multiplies
// and divides as well.
#include <cmath>

#include "core/aot_abi.h"
#include "gte/pgxp_state.h"

namespace {

pgxp_register_tables& R = pgxp_regs;

// Register fields of a MIPS instruction word: 0x00851021 (ADDU r2, r4, r5) gives rs 4, rt 5 and rd
// 2.
inline u32 rs_of(u32 w) { return (w >> 21) & 31u; }
inline u32 rt_of(u32 w) { return (w >> 16) & 31u; }
inline u32 rd_of(u32 w) { return (w >> 11) & 31u; }

// A half of a shadow: its precise value, validity and fraction flags.
inline i32 half_value(const pgxp_value& s, int half) { return half ? s.y : s.x; }
inline u16 half_valid(int half) { return half ? PGXP_Y_VALID : PGXP_X_VALID; }
inline u16 half_frac(int half) { return half ? PGXP_Y_FRAC : PGXP_X_FRAC; }
inline u32 half_bits(u32 v, int half) { return half ? v >> 16 : v & 0xFFFFu; }

// The half of operand shadow s (for the value v) when it is valid and its
// 16 bits are those of v.
inline bool half_usable(const pgxp_value& s, u32 v, int half) {
  // Each half is matched on its own, so a change to one half leaves the other usable: a shadow of
  // 0x00100020 still serves the low half of 0x00990020 but not its high half.
  return pgxp_current(s) && (s.flags & half_valid(half)) && half_bits(s.value, half) == half_bits(v, half);
}

inline bool z_usable(const pgxp_value* s, u32 v) {
  // Stricter than half_usable, since a depth belongs to the whole vertex: all 32 bits must match,
  // and a stored depth of 0 counts as none. The null test serves immediates, which have no shadow.
  return s != nullptr && pgxp_current(*s) && (s->flags & PGXP_Z_VALID) && s->z != 0 && s->value == v;
}

// ---- CPU-mode doubles ----

struct operand_double {
  double d;
  // False when d is merely the integer converted; the rules below need at least one precise
  // operand before they keep a result.
  bool precise;
};

// The double of register reg holding v: its current double, else one made
// from a shadow with both halves of a 16-bit value, else the integer.
operand_double reg_double(u32 reg, u32 v) {
  if (reg == 0) return {0.0, false};
  const pgxp_float_value& f = R.fgpr[reg];
  if (pgxp_current(f) && f.guest == v) return {f.value, true};
  const pgxp_value& s = R.gpr[reg];
  const i32 sv = static_cast<i32>(v);
  // A halved shadow can stand for a whole register only when the number lies in the low half and
  // the high half is plain sign or zero bits. A packed XY word fails the range test and falls
  // through to the integer.
  if (pgxp_current(s) && (s.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) &&
      s.value == v && ((sv >= -32768 && sv <= 32767) || v <= 0xFFFFu) && s.y == pgxp_fixed(v >> 16)) {
    double d = s.x / 65536.0;
    // X is signed, so a zero-extended value from 0x8000 up needs 65536 added back: v = 0xFFF0 with
    // X = -16.0 gives 65520.0.
    if (v >= 0x8000u && v <= 0xFFFFu) d += 65536.0;
    return {d, true};
  }
  return {static_cast<double>(sv), false};
}

inline i64 s64(u32 v) { return static_cast<i64>(static_cast<i32>(v)); }

// Writes the destination's double, or drops it, on each path, so the old one cannot be taken for
// the new register value. Additions, subtractions and left shifts compare the integer result with
// the same operation done in 64 bits and keep the double only when nothing wrapped.
void alu_double(u32 word, u32 result, u32 a, u32 b, pgxp_float_value* dst) {
  const u32 op = word >> 26, rs = rs_of(word), rt = rt_of(word);
  const i32 simm = pgxp_s16(word);
  if (op == 0x08 || op == 0x09) {
    const operand_double x = reg_double(rs, a);
    // Adding 1 to 0x7FFFFFFF gives 2147483648 in 64 bits but -2147483648 in the register, so the
    // double is dropped there.
    if (rs != 0 && x.precise && s64(a) + simm == s64(result)) return pgxp_set_double(dst, x.d + simm, result);
    return pgxp_drop_double(dst);
  }
  if (op != 0) return pgxp_drop_double(dst);
  const u32 fn = word & 0x3Fu;
  switch (fn) {
    case 0x00: case 0x04: {  // SLL, SLLV
      // For shifts the hook gets rt's value in a and, in the variable forms, the shift amount in
      // b.
      const u32 sh = (fn == 0x00 ? (word >> 6) : b) & 31u;
      const operand_double x = reg_double(rt, a);
      // The 64-bit comparison refuses shifts that push significant bits out. The fraction is
      // scaled along with the integer: 3 tracked as 3.25 and shifted left by 4 gives the integer
      // 48 and the double 52.0.
      if (rt != 0 && x.precise && (s64(a) << sh) == s64(result))
        return pgxp_set_double(dst, std::ldexp(x.d, static_cast<int>(sh)), result);
      return pgxp_drop_double(dst);
    }
    case 0x02: case 0x03: case 0x06: case 0x07: {  // SRL, SRA, SRLV, SRAV
      const u32 sh = (fn <= 0x03 ? (word >> 6) : b) & 31u;
      const bool logical = fn == 0x02 || fn == 0x06;
      const operand_double x = reg_double(rt, a);
      // A logical shift of a negative value brings zeros into the sign, so its result is no longer
      // the operand divided by a power of two. Otherwise the bits shifted out survive as a
      // fraction: 5 >> 1 is 2 in the register and 2.5 in the double.
      if (rt != 0 && x.precise && (!logical || static_cast<i32>(a) >= 0))
        return pgxp_set_double(dst, std::ldexp(x.d, -static_cast<int>(sh)), result);
      return pgxp_drop_double(dst);
    }
    case 0x10: case 0x12: {  // MFHI, MFLO
      const pgxp_float_value& f = R.fgpr[fn == 0x10 ? PGXP_HI : PGXP_LO];
      if (pgxp_current(f) && f.guest == result) return pgxp_set_double(dst, f.value, result);
      return pgxp_drop_double(dst);
    }
    case 0x11: case 0x13: {  // MTHI, MTLO
      const operand_double x = reg_double(rs, a);
      if (rs != 0 && x.precise) return pgxp_set_double(dst, x.d, result);
      return pgxp_drop_double(dst);
    }
    case 0x20: case 0x21: case 0x22: case 0x23: {
      const bool add = fn <= 0x21;
      const operand_double x = reg_double(rs, a), y = reg_double(rt, b);
      const i64 sum = add ? s64(a) + s64(b) : s64(a) - s64(b);
      // One precise operand is enough, the other then contributes its integer value.
      if ((x.precise || y.precise) && sum == s64(result))
        return pgxp_set_double(dst, add ? x.d + y.d : x.d - y.d, result);
      return pgxp_drop_double(dst);
    }
    case 0x25: {  // OR with r0
      // OR with r0 is a register move, so the double passes through unchanged; an OR of two real
      // registers has no meaning as arithmetic and drops it.
      if (rs == 0 || rt == 0) {
        const operand_double x = rs == 0 ? reg_double(rt, b) : reg_double(rs, a);
        if (x.precise) return pgxp_set_double(dst, x.d, result);
      }
      return pgxp_drop_double(dst);
    }
    default:
      return pgxp_drop_double(dst);
  }
}

// ---- the shadow rules ----

// Does the precise half p agree with its integer c (the operand's half h)?
bool logical_agrees(i32 p, u32 h, bool frac) {
  // Held in 64 bits because the upper bound (c + 2) * 65536 passes the 32-bit range when c is near
  // 32767.
  const i64 c = pgxp_s16(h);
  // A half flagged as fractional may lie off its integer, so c = 100 accepts anything strictly
  // between 99.0 and 102.0. Without the flag the floor must equal c.
  if (frac) return p > (c - 1) * 65536 && p < (c + 2) * 65536;
  if ((p >> 16) == c) return true;
  if (!pgxp_opt.preserve_projection) return false;
  // The low 11 bits read as a signed number: h = 0xFFF0 gives 0x7F0, then 0x3F0 after the XOR,
  // then -16.
  const i32 low11 = static_cast<i32>(((h & 0x7FFu) ^ 0x400u)) - 0x400;
  const u32 b10 = (h >> 10) & 1u;
  // Refuses both ends of the 11-bit range, -1024 and 1023, and requires bits 11 and 12 to repeat
  // the sign in bit 10, so that h really holds a small signed coordinate.
  if (low11 < -1023 || low11 > 1022 || ((h >> 11) & 1u) != b10 || ((h >> 12) & 1u) != b10) return false;
  const i64 d = static_cast<i64>(p) - c * 65536;
  // The looser window reaches just under 4 pixels below c and just under 5 above it.
  return d >= -0x3FFFF && d <= 0x4FFFF;
}

// The logical rule for AND, OR, XOR, NOR and their immediates: a half of
// the result keeps the precise value of an operand whose low 11 bits it
// kept (moved by the integer difference).
void logical_rule(pgxp_value* dst, u32 r, const pgxp_value* A, u32 a, const pgxp_value* B, u32 b) {
  pgxp_make_plain(dst, r);
  const pgxp_value* ops[2] = {A, B};
  u32 vals[2] = {a, b};
  // The operand with a usable depth is tried first, so its halves win when both operands would
  // qualify.
  if (z_usable(B, b) && !z_usable(A, a)) {
    ops[0] = B, ops[1] = A;
    vals[0] = b, vals[1] = a;
  }
  // Which operand supplied each half, -1 for none; the depth decision at the end depends on it.
  int from[2] = {-1, -1};
  for (int half = 0; half < 2; ++half) {
    const u32 rh = half_bits(r, half);
    for (int k = 0; k < 2; ++k) {
      const pgxp_value* o = ops[k];
      if (o == nullptr || !half_usable(*o, vals[k], half)) continue;
      const u32 oh = half_bits(vals[k], half);
      const i32 p = half_value(*o, half);
      if (!logical_agrees(p, oh, (o->flags & half_frac(half)) != 0)) continue;
      // The coordinate sits in the low 11 bits, so an operation that altered them has made a
      // different number and the precise value is not carried over.
      if ((oh & 0x7FFu) != (rh & 0x7FFu)) continue;
      // Masking 0xFFF0 (-16) with 0x07FF gives 0x07F0 (2032), a move of 2048, so a precise -15.5
      // becomes 2032.5. Unsigned arithmetic lets the sum wrap without signed overflow.
      const i32 moved = static_cast<i32>(static_cast<u32>(p) +
                                         (static_cast<u32>(pgxp_s16(rh) - pgxp_s16(oh)) << 16));
      (half ? dst->y : dst->x) = moved;
      dst->flags |= half_valid(half) | (o->flags & half_frac(half));
      from[half] = k;
      break;
    }
    // A zero half needs no operand to be known exactly, as when ANDI clears the high half.
    if (from[half] < 0 && rh == 0) {
      (half ? dst->y : dst->x) = 0;
      dst->flags |= half_valid(half);
    }
  }
  if (from[0] >= 0 && from[0] == from[1]) {
    const int k = from[0];
    // Depth passes on only when both halves came from one operand and the other has no usable
    // depth; otherwise it would be unclear whose vertex the result is.
    if (z_usable(ops[k], vals[k]) && !z_usable(ops[1 - k], vals[1 - k])) {
      dst->z = ops[k]->z;
      dst->flags |= PGXP_Z_VALID;
    }
  }
}

// ADDI/ADDIU with a nonzero immediate in CPU mode.
void add_immediate(pgxp_value* dst, u32 r, const pgxp_value& s, u32 a, i32 imm) {
  // The immediate may touch the low half only. With a = 0x00100005 and imm = -6 the low sum is -1,
  // a borrow from Y, and the result becomes plain.
  const i32 low = static_cast<i32>(a & 0xFFFFu) + imm;
  const bool x_ok = half_usable(s, a, 0), y_ok = half_usable(s, a, 1);
  if (!pgxp_current(s) || r != a + static_cast<u32>(imm) || low < 0 || low > 0xFFFF || (!x_ok && !y_ok))
    return pgxp_make_plain(dst, r);
  pgxp_value v{};
  v.value = r;
  v.generation = pgxp_generation;
  // A half without a usable shadow is filled from its integer, so both can be marked valid. With a
  // = 0x00200010, X = 16.5 and imm = 4, X becomes 20.5 and Y stays.
  v.x = static_cast<i32>(static_cast<u32>(x_ok ? s.x : pgxp_fixed(a)) + (static_cast<u32>(imm) << 16));
  v.y = y_ok ? s.y : pgxp_fixed(a >> 16);
  v.flags = PGXP_X_VALID | PGXP_Y_VALID;
  if (x_ok) v.flags |= s.flags & PGXP_X_FRAC;
  if (y_ok) v.flags |= s.flags & PGXP_Y_FRAC;
  if (x_ok && y_ok && z_usable(&s, a)) {
    v.z = s.z;
    v.flags |= PGXP_Z_VALID;
  }
  *dst = v;
}

// ADD, ADDU, SUB, SUBU of two registers in CPU mode.
void add_registers(pgxp_value* dst, u32 r, u32 a, u32 b, u32 rs, u32 rt, bool add, bool plain_add) {
  const pgxp_value &A = R.gpr[rs], &B = R.gpr[rt];
  const i32 la = static_cast<i32>(a & 0xFFFFu), lb = static_cast<i32>(b & 0xFFFFu);
  // As in add_immediate, a carry or borrow between the halves ends tracking, because X and Y are
  // added separately below.
  const i32 low = add ? la + lb : la - lb;
  const u32 sum = add ? a + b : a - b;
  if (low < 0 || low > 0xFFFF || sum != r || (!pgxp_current(A) && !pgxp_current(B)))
    return pgxp_make_plain(dst, r);
  pgxp_value v{};
  v.value = r;
  v.generation = pgxp_generation;
  v.flags = PGXP_X_VALID | PGXP_Y_VALID;
  u32 parts[2][2];
  for (int half = 0; half < 2; ++half) {
    const pgxp_value* ops[2] = {&A, &B};
    const u32 vals[2] = {a, b};
    for (int k = 0; k < 2; ++k) {
      if (half_usable(*ops[k], vals[k], half)) {
        // Kept unsigned so that the sums below wrap instead of overflowing. A tracked 100.25 plus
        // an untracked 3 gives 103.25.
        parts[half][k] = static_cast<u32>(half_value(*ops[k], half));
        v.flags |= ops[k]->flags & half_frac(half);
      } else {
        parts[half][k] = static_cast<u32>(pgxp_fixed(half_bits(vals[k], half)));
      }
    }
  }
  v.x = static_cast<i32>(add ? parts[0][0] + parts[0][1] : parts[0][0] - parts[0][1]);
  v.y = static_cast<i32>(add ? parts[1][0] + parts[1][1] : parts[1][0] - parts[1][1]);
  auto both = [](const pgxp_value& s, u32 x) { return half_usable(s, x, 0) && half_usable(s, x, 1); };
  // A vertex plus an offset without depth keeps the vertex's depth; two operands with depth leave
  // none. In a subtraction only the left operand can pass its depth on, as plain_add is false
  // there.
  if (both(A, a) && z_usable(&A, a) && !z_usable(&B, b)) {
    v.z = A.z;
    v.flags |= PGXP_Z_VALID;
  } else if (plain_add && both(B, b) && z_usable(&B, b) && !z_usable(&A, a)) {
    v.z = B.z;
    v.flags |= PGXP_Z_VALID;
  }
  *dst = v;
}

// A shift by exactly 16 in CPU mode moves a precise half to the other half.
void shift16(pgxp_value* dst, u32 r, const pgxp_value& s, u32 a, bool right) {
  pgxp_make_plain(dst, r);
  if (right) {
    // The old high half becomes X, while the new high half holds only sign or zero bits and is
    // exact as an integer. Assigning the flags outright leaves out depth and perspective, which no
    // longer fit the word.
    if (half_usable(s, a, 1)) {
      dst->x = s.y;
      dst->flags = PGXP_X_VALID | PGXP_Y_VALID | ((s.flags & PGXP_Y_FRAC) ? PGXP_X_FRAC : 0);
    } else {
      dst->flags = PGXP_Y_VALID;
    }
    dst->y = pgxp_fixed(r >> 16);
  } else {
    // The mirror case: the old low half becomes Y, and the low half filled with zeros is exactly
    // 0.
    if (half_usable(s, a, 0)) {
      dst->y = s.x;
      dst->flags = PGXP_X_VALID | PGXP_Y_VALID | ((s.flags & PGXP_X_FRAC) ? PGXP_Y_FRAC : 0);
    } else {
      dst->flags = PGXP_X_VALID;
    }
    dst->x = 0;
  }
}

// floor(d * 65536) when the double d describes the signed 16-bit value c.
inline bool double_describes(const pgxp_float_value& f, u32 guest, i32 c) {
  // Tests only, leaving the floor to the caller. The window is the one logical_agrees uses for
  // fractional halves: c = 10 accepts 9.2 and 11.9 but not 12.0.
  return pgxp_current(f) && f.guest == guest && f.value > c - 1.0 && f.value < c + 2.0;
}

}  // namespace

// The shadow of the loaded register comes from the memory entry for whole words, from one half of
// it for halfword loads, and is plain for the rest. Parentheses around the name keep a
// function-like macro of that name, if one is defined, from expanding.
void(pgxp_on_load)(cpu_state*, u32 word, u32 address, u32 value) {
  if (!pgxp_tracking_live) return;
  const u32 rt = rt_of(word);
  if (rt == 0) return;
  // Memory entries hold no doubles, so a load ends the register's old one; reg_double can still
  // build a new one from the shadow set below.
  pgxp_drop_double(&R.fgpr[rt]);
  pgxp_value* dst = &R.gpr[rt];
  const u32 op = word >> 26;
  const u32 lo2 = address & 3u;
  // LW, and the LWL and LWR alignments that replace the whole register. The other alignments merge
  // with old register bytes and end up plain at the bottom.
  if (op == 0x23 || (op == 0x22 && lo2 == 3) || (op == 0x26 && lo2 == 0)) {
    pgxp_value* m = pgxp_mem_shadow(address);
    if (m == nullptr || !pgxp_current(*m)) return pgxp_make_plain(dst, value);
    // Re-validated in the register first and written back to memory only
    // when it changed: a wide copy right after narrow stores to the same
    // entry would stall the loop that polls a word.
    *dst = *m;
    pgxp_revalidate(dst, value);
    if (dst->flags != m->flags || dst->value != m->value) {
      m->flags = dst->flags;
      m->value = dst->value;
    }
    return;
  }
  if (op == 0x21 || op == 0x25) {
    pgxp_make_plain(dst, value);
    // After LH or LHU the upper half is only sign or zero bits, so its integer value is exact and
    // Y is valid even without a memory shadow.
    dst->y = pgxp_fixed(value >> 16);
    dst->flags = PGXP_Y_VALID;
    // Address bit 1 picks the half. A load of the high half of a packed XY word thus puts the
    // precise Y into the register's X, where reg_double and the store hook look for it.
    const int half = (address >> 1) & 1;
    const pgxp_value* m = pgxp_mem_shadow(address);
    if (m != nullptr && pgxp_current(*m) && (m->flags & half_valid(half)) &&
        half_bits(m->value, half) == (value & 0xFFFFu)) {
      dst->x = half_value(*m, half);
      dst->flags = PGXP_X_VALID | PGXP_Y_VALID | ((m->flags & half_frac(half)) ? PGXP_X_FRAC : 0);
    }
    return;
  }
  pgxp_make_plain(dst, value);
}

// Memory shadows follow stores here. A whole word takes the register's shadow or its double, a
// halfword replaces one half, a byte invalidates the half it hits, and a partial SWL or SWR
// invalidates the entry.
void(pgxp_on_store)(cpu_state*, u32 word, u32 address, u32 value) {
  if (!pgxp_tracking_live) return;
  pgxp_value* m = pgxp_mem_shadow(address);
  if (m == nullptr) return;
  const u32 op = word >> 26, rt = rt_of(word);
  const u32 lo2 = address & 3u;
  const pgxp_value& src = R.gpr[rt];
  const pgxp_float_value& fsrc = R.fgpr[rt];
  if (op == 0x2B || (op == 0x2A && lo2 == 3) || (op == 0x2E && lo2 == 0)) {
    if (rt != 0 && pgxp_current(src)) {
      *m = src;
      pgxp_revalidate(m, value);
    } else {
      pgxp_make_plain(m, value);
    }
    const i32 sv = static_cast<i32>(value);
    // A tracked double outranks the shadow just copied: for a value that fits 16 signed bits, X is
    // rebuilt from the double and Y from the integer's high half.
    if (pgxp_opt.cpu_mode && rt != 0 && sv >= -32768 && sv <= 32767 && double_describes(fsrc, value, sv)) {
      const double fl = std::floor(fsrc.value);
      pgxp_make_plain(m, value);
      m->x = static_cast<i32>(std::floor(fsrc.value * 65536.0));
      m->y = pgxp_fixed(value >> 16);
      // The flag marks a floor that differs from the integer. For 10, a double of 10.75 leaves it
      // clear, while 11.5 sets it and so selects the wider window in logical_agrees.
      m->flags = PGXP_X_VALID | PGXP_Y_VALID | (fl != sv ? PGXP_X_FRAC : 0);
    }
    pgxp_store_ring_write(address, value, 43, static_cast<u8>(rt), &src, *m);
    return;
  }
  if (op == 0x29) {
    const u32 h = value & 0xFFFFu;
    const int half = (address >> 1) & 1;
    // A stale entry is restarted with the stored half in place and zeros in the other, whose real
    // bits this hook is not given.
    if (!pgxp_current(*m)) pgxp_make_plain(m, h << (16 * half));
    m->value = half ? (m->value & 0xFFFFu) | (h << 16) : (m->value & 0xFFFF0000u) | h;
    // Depth and perspective describe the complete vertex, so they go as soon as one half changes;
    // the other half keeps its own flags.
    m->flags &= static_cast<u16>(~(half_valid(half) | half_frac(half) | PGXP_Z_VALID | PGXP_PERSP));
    m->z = 0;
    const i32 c = pgxp_s16(h);
    i32& target = half ? m->y : m->x;
    // SH stores the low 16 bits, so only those are compared. The window then rejects doubles of
    // larger numbers: 0x0001000A matches h = 0x000A, but 65546.0 is far from 10.
    if (pgxp_opt.cpu_mode && rt != 0 && pgxp_current(fsrc) && (fsrc.guest & 0xFFFFu) == h &&
        fsrc.value > c - 1.0 && fsrc.value < c + 2.0) {
      target = static_cast<i32>(std::floor(fsrc.value * 65536.0));
      m->flags |= half_valid(half) | (std::floor(fsrc.value) != c ? half_frac(half) : 0);
    } else if (rt != 0 && pgxp_current(src) && (src.flags & PGXP_X_VALID) && (src.value & 0xFFFFu) == h) {
      target = src.x;
      m->flags |= half_valid(half) | ((src.flags & PGXP_X_FRAC) ? half_frac(half) : 0);
    } else {
      target = 0;
    }
    pgxp_store_ring_write(address, h, 41, static_cast<u8>(rt), &src, *m);
    return;
  }
  if (op == 0x28) {
    // A stale entry can stay as it is. A current one gets the new byte in its value, so the
    // untouched half still matches and remains usable.
    if (!pgxp_current(*m)) return;
    const u32 sh = (address & 3u) * 8u;
    m->value = (m->value & ~(0xFFu << sh)) | ((value & 0xFFu) << sh);
    const int half = (address >> 1) & 1;
    m->flags &= static_cast<u16>(~(half_valid(half) | half_frac(half) | PGXP_Z_VALID | PGXP_PERSP));
    m->z = 0;
    return;
  }
  // Generation 0 marks the entry as stale, since the generation starts at 1 and restarts at 1
  // after a wrap.
  m->generation = 0;
}

void(pgxp_on_alu)(cpu_state*, u32 word, u32 result, u32 a, u32 b) {
  if (!pgxp_tracking_live) return;
  const u32 op = word >> 26, rs = rs_of(word), rt = rt_of(word);
  const u32 fn = word & 0x3Fu;
  u32 dest;
  // R-type results go to rd, except that MTHI and MTLO write HI and LO, which sit in the same
  // table at 32 and 33. Immediate forms write rt.
  if (op == 0)
    dest = fn == 0x11 ? PGXP_HI : fn == 0x13 ? PGXP_LO : rd_of(word);
  else
    dest = rt;
  if (dest == 0) return;
  pgxp_value* dst = &R.gpr[dest];
  const bool cpu = pgxp_opt.cpu_mode != 0;
  const u32 imm = word & 0xFFFFu;
  switch (op) {
    case 0x0F:  // LUI
      pgxp_make_plain(dst, result);
      dst->y = static_cast<i32>(imm << 16);
      dst->flags = PGXP_X_VALID | PGXP_Y_VALID;
      break;
    case 0x08: case 0x09:
      // Adding 0 is a register move and keeps the shadow in both modes; a real addition is
      // followed only in CPU mode.
      if (imm == 0)
        pgxp_copy_or_plain(dst, R.gpr[rs], result);
      else if (cpu)
        add_immediate(dst, result, R.gpr[rs], a, pgxp_s16(imm));
      else
        pgxp_make_plain(dst, result);
      break;
    case 0x0C: case 0x0D: case 0x0E:
      logical_rule(dst, result, &R.gpr[rs], a, nullptr, imm);
      // Completes the LUI and ORI pair that builds a constant: with a zero low half in a, the
      // result's low half is the immediate itself, so 0x00100000 | 0x0020 gives X = 32.0.
      if (op == 0x0D && (a & 0xFFFFu) == 0 && !(dst->flags & PGXP_X_VALID)) {
        dst->x = static_cast<i32>(imm << 16);
        dst->flags |= PGXP_X_VALID;
      }
      break;
    case 0x00:
      switch (fn) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: {
          const u32 sh = (fn <= 0x03 ? (word >> 6) : b) & 31u;
          // Only a shift by 16 moves one half exactly onto the other; for other amounts the halves
          // are lost and just the double can follow.
          if (cpu && sh == 16 && pgxp_current(R.gpr[rt]))
            shift16(dst, result, R.gpr[rt], a, fn != 0x00 && fn != 0x04);
          else
            pgxp_make_plain(dst, result);
          break;
        }
        case 0x10: case 0x12:
          if (cpu)
            pgxp_copy_or_plain(dst, R.gpr[fn == 0x10 ? PGXP_HI : PGXP_LO], result);
          else
            pgxp_make_plain(dst, result);
          break;
        case 0x11: case 0x13:
          if (cpu && rs != 0)
            pgxp_copy_or_plain(dst, R.gpr[rs], result);
          else
            pgxp_make_plain(dst, result);
          break;
        case 0x20: case 0x21: case 0x22: case 0x23: {
          const bool add = fn <= 0x21;
          // Subtracting r0 is a move as well, but r0 minus a register is a negation, hence the add
          // test on the rs case only.
          if (rt == 0)
            pgxp_copy_or_plain(dst, R.gpr[rs], result);
          else if (add && rs == 0)
            pgxp_copy_or_plain(dst, R.gpr[rt], result);
          else if (cpu)
            add_registers(dst, result, a, b, rs, rt, add, add);
          else
            pgxp_make_plain(dst, result);
          break;
        }
        case 0x25:
          if (rs == 0 || rt == 0) {
            pgxp_copy_or_plain(dst, rs == 0 ? R.gpr[rt] : R.gpr[rs], result);
            break;
          }
          logical_rule(dst, result, &R.gpr[rs], a, &R.gpr[rt], b);
          break;
        case 0x24: case 0x26: case 0x27:
          logical_rule(dst, result, &R.gpr[rs], a, &R.gpr[rt], b);
          break;
        default:
          pgxp_make_plain(dst, result);
          break;
      }
      break;
    default:
      pgxp_make_plain(dst, result);
      break;
  }
  // The doubles are written last and nowhere earlier in this hook, so alu_double still finds the
  // operand's double when the destination is also a source.
  if (cpu) alu_double(word, result, a, b, &R.fgpr[dest]);
}

// HI and LO lose their old shadows and doubles in either mode. In CPU mode LO may then gain a new
// double; HI gets none here, since neither a product's upper word nor a remainder is followed.
void(pgxp_on_muldiv)(cpu_state*, u32 word, u32 hi, u32 lo, u32 a, u32 b) {
  if (!pgxp_tracking_live) return;
  pgxp_make_plain(&R.gpr[PGXP_HI], hi);
  pgxp_make_plain(&R.gpr[PGXP_LO], lo);
  pgxp_drop_double(&R.fgpr[PGXP_HI]);
  pgxp_drop_double(&R.fgpr[PGXP_LO]);
  if (!pgxp_opt.cpu_mode) return;
  const u32 fn = word & 0x3Fu;
  const bool unsigned_op = fn == 0x19 || fn == 0x1B;
  // reg_double reads a register as signed, so an unsigned operand with its top bit set would be
  // off by 2^32.
  if (unsigned_op && (static_cast<i32>(a) < 0 || static_cast<i32>(b) < 0)) return;
  const operand_double x = reg_double(rs_of(word), a), y = reg_double(rt_of(word), b);
  if (!x.precise && !y.precise) return;
  if (fn == 0x18 || fn == 0x19) {
    const i64 p = unsigned_op ? static_cast<i64>(static_cast<u64>(a) * b) : s64(a) * s64(b);
    // LO alone must hold the full product. With a = 3 tracked as 3.5 and b = 100, LO is 300 and
    // its double 350.0.
    if (p == s64(lo)) pgxp_set_double(&R.fgpr[PGXP_LO], x.d * y.d, lo);
  } else if (b != 0 && y.d != 0.0 && !(b == 0xFFFFFFFFu && a == 0x80000000u)) {
    pgxp_set_double(&R.fgpr[PGXP_LO], x.d / y.d, lo);
  }
}

void(pgxp_on_cop2_transfer)(cpu_state*, u32 word, u32 value, u32 address) {
  if (!pgxp_tracking_live) return;
  const u32 op = word >> 26, rt = rt_of(word);
  const bool cpu = pgxp_opt.cpu_mode != 0;
  // Registers 14 and 15 show the same SXY word, so a write to either copies its shadow to the
  // other.
  auto sxy_follow = [](u32 n) {
    if (n == 15) R.data[14] = R.data[15];
    if (n == 14) R.data[15] = R.data[14];
  };
  if (op == 0x12) {
    const u32 n = rd_of(word);
    switch (rs_of(word)) {
      case 0:  // MFC2
        // A move to r0 is discarded by the CPU, so no shadow may be set for it.
        if (rt == 0) return;
        pgxp_copy_or_plain(&R.gpr[rt], R.data[n], value);
        if (cpu && pgxp_current(R.fdata[n]) && R.fdata[n].guest == value)
          R.fgpr[rt] = R.fdata[n];
        else
          pgxp_drop_double(&R.fgpr[rt]);
        return;
      case 2:  // CFC2
        if (rt == 0) return;
        // Control registers carry shadows only in CPU mode; otherwise both directions leave the
        // destination plain.
        if (cpu) {
          pgxp_copy_or_plain(&R.gpr[rt], R.ctrl[n], value);
          if (pgxp_current(R.fctrl[n]) && R.fctrl[n].guest == value)
            R.fgpr[rt] = R.fctrl[n];
          else
            pgxp_drop_double(&R.fgpr[rt]);
        } else {
          pgxp_make_plain(&R.gpr[rt], value);
          pgxp_drop_double(&R.fgpr[rt]);
        }
        return;
      case 4: {  // MTC2
        if (rt != 0)
          pgxp_copy_or_plain(&R.data[n], R.gpr[rt], value);
        else
          pgxp_make_plain(&R.data[n], value);
        pgxp_drop_double(&R.fdata[n]);
        const i32 sv = static_cast<i32>(value);
        // Only registers 8 to 11, IR0-IR3, accept a double, and only for values their 16 signed
        // bits can hold. The drop above covers the other cases.
        if (cpu && n >= 8 && n <= 11 && rt != 0 && pgxp_current(R.fgpr[rt]) && R.fgpr[rt].guest == value &&
            sv >= -32768 && sv <= 32767)
          R.fdata[n] = R.fgpr[rt];
        sxy_follow(n);
        return;
      }
      case 6:  // CTC2
        if (cpu && rt != 0) {
          pgxp_copy_or_plain(&R.ctrl[n], R.gpr[rt], value);
          if (pgxp_current(R.fgpr[rt]) && R.fgpr[rt].guest == value)
            R.fctrl[n] = R.fgpr[rt];
          else
            pgxp_drop_double(&R.fctrl[n]);
        } else {
          pgxp_make_plain(&R.ctrl[n], value);
          pgxp_drop_double(&R.fctrl[n]);
        }
        return;
      default:
        return;
    }
  }
  // LWC2 and SWC2 name the GTE register in the rt field, unlike the moves above, where rd names it
  // and rt is the CPU register.
  const u32 n = rt;
  if (op == 0x3A) {  // SWC2
    pgxp_value* m = pgxp_mem_shadow(address);
    if (m == nullptr) return;
    // A projected vertex usually reaches memory this way, straight from the SXY shadow and in both
    // modes.
    pgxp_copy_or_plain(m, R.data[n], value);
    pgxp_store_ring_write(address, value, 58, static_cast<u8>(n), &R.data[n], *m);
    return;
  }
  if (op == 0x32) {  // LWC2
    const pgxp_value* m = pgxp_mem_shadow(address);
    if (m != nullptr)
      pgxp_copy_or_plain(&R.data[n], *m, value);
    else
      pgxp_make_plain(&R.data[n], value);
    // Memory entries have no double to offer, so the register's old one must not survive the load.
    pgxp_drop_double(&R.fdata[n]);
    sxy_follow(n);
  }
}

const pgxp_hooks pgxp_hook_table = {
    .on_load = pgxp_on_load,
    .on_store = pgxp_on_store,
    .on_alu = pgxp_on_alu,
    .on_muldiv = pgxp_on_muldiv,
    .on_cop2_transfer = pgxp_on_cop2_transfer,
};
