// The GTE's accumulator arithmetic shared by its command files: the 44-bit
// overflow checks of the MAC sums and the IR saturation, each raising its
// FLAG bit in a local flag word (row 1..3).
#pragma once

#include "core/types.h"

namespace gte_arith {

constexpr i64 kMax44 = (i64{1} << 43) - 1;
constexpr i64 kMin44 = -(i64{1} << 43);

inline i64 sext44(i64 x) { return static_cast<i64>(static_cast<u64>(x) << 20) >> 20; }

// Overflow bits of row 1..3 (30/27, 29/26, 28/25), then the 44-bit value.
inline i64 check44(u32& f, int row, i64 sum) {
  if (sum > kMax44) f |= 1u << (31 - row);
  else if (sum < kMin44) f |= 1u << (28 - row);
  return sext44(sum);
}

// IR of row 1..3: the value clamped to [lm ? 0 : -0x8000, 0x7FFF], with bit
// 24, 23 or 22 when clamped.
inline i16 sat_ir(u32& f, int row, i64 value, bool lm) {
  const i64 lo = lm ? 0 : -0x8000;
  if (value < lo) {
    f |= 1u << (25 - row);
    return static_cast<i16>(lo);
  }
  if (value > 0x7FFF) {
    f |= 1u << (25 - row);
    return 0x7FFF;
  }
  return static_cast<i16>(value);
}

}  // namespace gte_arith
