/*
 * Bit-count helpers behind gcc's __builtin_clz, ctz, popcount, parity, ffs
 * and bswap; MIPS I has no instruction for any of them.
 */
#include "runtime.h"

/* Counts leading or trailing zeros by halving the searched width, and counts bits or parity by
   folding the word onto itself. The 64-bit forms combine results of the 32-bit ones, and ffs
   builds on ctz. */
int TW_RT(__clzsi2)(rt_u32 x)
{
    int n = 0;
    if (x == 0)
        return 32;
    /* For 0x00010000 the steps add 0, 8, 4, 2 and 1, giving 15. */
    if ((x & 0xFFFF0000u) == 0) { n += 16; x <<= 16; }
    if ((x & 0xFF000000u) == 0) { n += 8; x <<= 8; }
    if ((x & 0xF0000000u) == 0) { n += 4; x <<= 4; }
    if ((x & 0xC0000000u) == 0) { n += 2; x <<= 2; }
    if ((x & 0x80000000u) == 0) { n += 1; }
    return n;
}

int TW_RT(__ctzsi2)(rt_u32 x)
{
    int n = 0;
    if (x == 0)
        return 32;
    if ((x & 0x0000FFFFu) == 0) { n += 16; x >>= 16; }
    if ((x & 0x000000FFu) == 0) { n += 8; x >>= 8; }
    if ((x & 0x0000000Fu) == 0) { n += 4; x >>= 4; }
    if ((x & 0x00000003u) == 0) { n += 2; x >>= 2; }
    if ((x & 0x00000001u) == 0) { n += 1; }
    return n;
}

int TW_RT(__clzdi2)(rt_u64 x)
{
    rt_u32 hi = (rt_u32)(x >> 32);
    return hi ? TW_RT(__clzsi2)(hi) : 32 + TW_RT(__clzsi2)((rt_u32)x);
}

int TW_RT(__ctzdi2)(rt_u64 x)
{
    rt_u32 lo = (rt_u32)x;
    /* A zero low word adds its 32 bits; x = 0 therefore gives 64. */
    return lo ? TW_RT(__ctzsi2)(lo) : 32 + TW_RT(__ctzsi2)((rt_u32)(x >> 32));
}

int TW_RT(__popcountsi2)(rt_u32 x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    /* Two nibble counts sum to at most 8, so masking after the addition loses no carry. */
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    x = x + (x >> 8);
    x = x + (x >> 16);
    /* Upper bytes still hold partial sums; six bits are enough for the maximum, 32. */
    return (int)(x & 0x3Fu);
}

int TW_RT(__popcountdi2)(rt_u64 x)
{
    return TW_RT(__popcountsi2)((rt_u32)x) + TW_RT(__popcountsi2)((rt_u32)(x >> 32));
}

int TW_RT(__paritysi2)(rt_u32 x)
{
    x ^= x >> 16;
    x ^= x >> 8;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return (int)(x & 1u);
}

int TW_RT(__paritydi2)(rt_u64 x)
{
    /* Bits set in both halves cancel in pairs, leaving parity unchanged. */
    return TW_RT(__paritysi2)((rt_u32)x ^ (rt_u32)(x >> 32));
}

int TW_RT(__ffssi2)(rt_u32 x)
{
    return x ? TW_RT(__ctzsi2)(x) + 1 : 0;
}

int TW_RT(__ffsdi2)(rt_u64 x)
{
    /* Without the zero test, 0 would give 65. */
    return x ? TW_RT(__ctzdi2)(x) + 1 : 0;
}

rt_u32 TW_RT(__bswapsi2)(rt_u32 x)
{
    return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24);
}

rt_u64 TW_RT(__bswapdi2)(rt_u64 x)
{
    rt_u32 lo = TW_RT(__bswapsi2)((rt_u32)x);
    rt_u32 hi = TW_RT(__bswapsi2)((rt_u32)(x >> 32));
    /* The swapped low word becomes the high word. */
    return ((rt_u64)lo << 32) | hi;
}
