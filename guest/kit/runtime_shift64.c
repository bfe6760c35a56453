/*
 * 64-bit shifts for the R3000A, built from word shifts (gcc calls these when
 * it optimises for size). Shift counts are 0..63 as in C; other counts are
 * undefined there and give an unspecified value here.
 */
#include "runtime.h"

/* The two words of a 64-bit value joined, high word first. */
static rt_u64 join(rt_u32 hi, rt_u32 lo)
{
    return ((rt_u64)hi << 32) | lo;
}

rt_i64 TW_RT(__ashldi3)(rt_i64 a, int s)
{
    rt_u32 lo = (rt_u32)a, hi = (rt_u32)((rt_u64)a >> 32);
    s &= 63;
    if (s == 0)
        return a;
    if (s >= 32)
        return (rt_i64)join(lo << (s - 32), 0);
    return (rt_i64)join((hi << s) | (lo >> (32 - s)), lo << s);
}

rt_i64 TW_RT(__lshrdi3)(rt_i64 a, int s)
{
    rt_u32 lo = (rt_u32)a, hi = (rt_u32)((rt_u64)a >> 32);
    s &= 63;
    if (s == 0)
        return a;
    if (s >= 32)
        return (rt_i64)join(0, hi >> (s - 32));
    return (rt_i64)join(hi >> s, (lo >> s) | (hi << (32 - s)));
}

rt_i64 TW_RT(__ashrdi3)(rt_i64 a, int s)
{
    rt_u32 lo = (rt_u32)a, hi = (rt_u32)((rt_u64)a >> 32);
    /* Sign fill of the high word: all ones for a negative value. */
    rt_u32 fill = (hi & 0x80000000u) ? 0xFFFFFFFFu : 0;
    s &= 63;
    if (s == 0)
        return a;
    if (s >= 32) {
        rt_u32 t = hi >> (s - 32);
        if (s > 32)
            t |= fill << (64 - s);
        return (rt_i64)join(fill, t);
    }
    return (rt_i64)join((hi >> s) | (fill << (32 - s)), (lo >> s) | (hi << (32 - s)));
}
