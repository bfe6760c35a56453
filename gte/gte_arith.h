// The GTE's accumulator arithmetic shared by its command files: the 44-bit
// overflow checks of the MAC sums and the IR saturation, each raising its
// FLAG bit in a local flag word (row 1..3). Written without branches: the
// data decide them, and mispredicted branches cost more than the sums.
#pragma once

#include "core/types.h"

namespace gte_arith {

constexpr i64 kMax44 = (i64{1} << 43) - 1;
constexpr i64 kMin44 = -(i64{1} << 43);

inline i64 sext44(i64 x) { return static_cast<i64>(static_cast<u64>(x) << 20) >> 20; }

// Overflow bits of row 1..3 (30/27, 29/26, 28/25), then the 44-bit value.
inline i64 check44(u32& f, int row, i64 sum) {
  f |= static_cast<u32>(sum > kMax44) << (31 - row);
  f |= static_cast<u32>(sum < kMin44) << (28 - row);
  return sext44(sum);
}

// IR of row 1..3: the value clamped to [lm ? 0 : -0x8000, 0x7FFF], with bit
// 24, 23 or 22 when clamped.
inline i16 sat_ir(u32& f, int row, i64 value, bool lm) {
  const i64 lo = lm ? 0 : -0x8000;
  const i64 c = value < lo ? lo : (value > 0x7FFF ? 0x7FFF : value);
  f |= static_cast<u32>(c != value) << (25 - row);
  return static_cast<i16>(c);
}

}  // namespace gte_arith
