/*
 * 64-bit multiply for the R3000A: one unsigned 32x32->64 product (multu)
 * for the low words plus the two cross products that reach the high word.
 */
#include "runtime.h"

rt_i64 TW_RT(__muldi3)(rt_i64 a, rt_i64 b)
{
    rt_u32 al = (rt_u32)a, ah = (rt_u32)((rt_u64)a >> 32);
    rt_u32 bl = (rt_u32)b, bh = (rt_u32)((rt_u64)b >> 32);
    rt_u64 low = (rt_u64)al * bl;
    rt_u32 hi = (rt_u32)(low >> 32) + al * bh + ah * bl;
    return (rt_i64)(((rt_u64)hi << 32) | (rt_u32)low);
}
