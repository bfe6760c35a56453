/*
 * 64-bit division and modulo for the R3000A, which divides only 32 by 32
 * bits. Written with 32-bit words and 64-bit add, subtract, compare and
 * constant shifts, all of which gcc expands inline for MIPS I, so no helper
 * here calls another libgcc routine.
 */
#include "runtime.h"

/* The two words of a 64-bit value joined, high word first. */
static rt_u64 join(rt_u32 hi, rt_u32 lo)
{
    return ((rt_u64)hi << 32) | lo;
}

/* Stops on a zero divisor the way a 32-bit divide built by gcc does: the
 * MIPS divide-by-zero break, code 7. */
static void divide_by_zero(void)
{
#if defined(__mips__) && !defined(TW_GUEST_RT_HOST_TEST)
    __asm__ volatile("break 7");
#else
    __builtin_trap();
#endif
}

/* Number of leading zero bits of a non-zero word. */
static int leading_zeros32(rt_u32 x)
{
    int n = 0;
    if ((x & 0xFFFF0000u) == 0) { n += 16; x <<= 16; }
    if ((x & 0xFF000000u) == 0) { n += 8; x <<= 8; }
    if ((x & 0xF0000000u) == 0) { n += 4; x <<= 4; }
    if ((x & 0xC0000000u) == 0) { n += 2; x <<= 2; }
    if ((x & 0x80000000u) == 0) { n += 1; }
    return n;
}

/* Number of leading zero bits of a non-zero 64-bit value. */
static int leading_zeros64(rt_u64 x)
{
    rt_u32 hi = (rt_u32)(x >> 32);
    return hi ? leading_zeros32(hi) : 32 + leading_zeros32((rt_u32)x);
}

/* x shifted left by 0..63 bits, built from word shifts. */
static rt_u64 shift_left(rt_u64 x, int s)
{
    rt_u32 lo = (rt_u32)x, hi = (rt_u32)(x >> 32);
    if (s == 0)
        return x;
    if (s >= 32)
        return join(lo << (s - 32), 0);
    return join((hi << s) | (lo >> (32 - s)), lo << s);
}

/* Unsigned n / d with the remainder in *rem. Divisors that fit in 16 bits
 * take three hardware divides (digits of 16 bits keep each partial dividend
 * below 2^32); other cases align the divisor under the dividend's top bit and
 * produce one quotient bit per step. A zero divisor breaks, and if the break
 * handler returns gives the quotient all ones and the remainder n, as the
 * divide unit leaves them. */
static rt_u64 unsigned_divide(rt_u64 n, rt_u64 d, rt_u64 *rem)
{
    rt_u32 nh = (rt_u32)(n >> 32), nl = (rt_u32)n;
    rt_u32 dh = (rt_u32)(d >> 32), dl = (rt_u32)d;

    if (dh == 0) {
        if (dl == 0) {
            divide_by_zero();
            *rem = n;
            return ~(rt_u64)0;
        }
        if (nh == 0) {
            *rem = nl % dl;
            return nl / dl;
        }
        if (dl <= 0xFFFFu) {
            rt_u32 qh = nh / dl, r = nh % dl;
            rt_u32 t = (r << 16) | (nl >> 16);
            rt_u32 q1 = t / dl;
            r = t % dl;
            t = (r << 16) | (nl & 0xFFFFu);
            rt_u32 q0 = t / dl;
            *rem = t % dl;
            return join(qh, (q1 << 16) | q0);
        }
    }
    if (n < d) {
        *rem = n;
        return 0;
    }

    int steps = leading_zeros64(d) - leading_zeros64(n);
    rt_u64 ds = shift_left(d, steps);
    rt_u64 q = 0;
    for (int i = 0; i <= steps; i++) {
        q <<= 1;
        if (n >= ds) {
            n -= ds;
            q |= 1;
        }
        ds >>= 1;
    }
    *rem = n;
    return q;
}

/* Magnitude of a signed 64-bit value as unsigned (INT64_MIN gives 2^63). */
static rt_u64 magnitude(rt_i64 x)
{
    return x < 0 ? 0 - (rt_u64)x : (rt_u64)x;
}

rt_u64 TW_RT(__udivdi3)(rt_u64 n, rt_u64 d)
{
    rt_u64 r;
    return unsigned_divide(n, d, &r);
}

rt_u64 TW_RT(__umoddi3)(rt_u64 n, rt_u64 d)
{
    rt_u64 r;
    unsigned_divide(n, d, &r);
    return r;
}

rt_i64 TW_RT(__divdi3)(rt_i64 n, rt_i64 d)
{
    rt_u64 r;
    rt_u64 q = unsigned_divide(magnitude(n), magnitude(d), &r);
    return (rt_i64)(((n < 0) != (d < 0)) ? 0 - q : q);
}

rt_i64 TW_RT(__moddi3)(rt_i64 n, rt_i64 d)
{
    rt_u64 r;
    unsigned_divide(magnitude(n), magnitude(d), &r);
    return (rt_i64)(n < 0 ? 0 - r : r);
}
