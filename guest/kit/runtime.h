/*
 * Runtime helpers of the guest kit: the library functions gcc calls on its
 * own for a MIPS I target (64-bit divide, modulo, multiply and shifts, bit
 * counts) and the four memory routines freestanding C still needs. They
 * replace the toolchain's libgcc, which is built for MIPS32r2 with an FPU and
 * holds instructions the R3000A does not have.
 *
 * The sources are plain C with 32-bit arithmetic only, so they are also built
 * for the host to be checked against the host's native 64-bit operators.
 * There TW_GUEST_RT_HOST_TEST is defined and every name gets the prefix
 * "tw_host_" so it cannot clash with the host's own C library.
 */
#ifndef TW_GUEST_KIT_RUNTIME_H
#define TW_GUEST_KIT_RUNTIME_H

#ifdef TW_GUEST_RT_HOST_TEST
#define TW_RT(name) tw_host_##name
#else
#define TW_RT(name) name
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int rt_u32;       /* one MIPS word */
typedef int rt_i32;
typedef unsigned long long rt_u64; /* a register pair, low word first */
typedef long long rt_i64;
typedef __SIZE_TYPE__ rt_size;

/* 64-bit division as gcc calls it; a zero divisor raises the same
 * divide-by-zero break (code 7) that gcc puts after a 32-bit divide. */
rt_u64 TW_RT(__udivdi3)(rt_u64 n, rt_u64 d);
rt_u64 TW_RT(__umoddi3)(rt_u64 n, rt_u64 d);
/* Signed forms truncate toward zero; the remainder takes the dividend's sign.
 * INT64_MIN / -1 wraps to INT64_MIN (remainder 0), as the hardware would. */
rt_i64 TW_RT(__divdi3)(rt_i64 n, rt_i64 d);
rt_i64 TW_RT(__moddi3)(rt_i64 n, rt_i64 d);

/* 64-bit product modulo 2^64 (gcc inlines it for MIPS I; kept for -O0 code
 * and other compilers). */
rt_i64 TW_RT(__muldi3)(rt_i64 a, rt_i64 b);

/* 64-bit shifts by 0..63 bits (gcc calls these when optimising for size). */
rt_i64 TW_RT(__ashldi3)(rt_i64 a, int shift);
rt_i64 TW_RT(__ashrdi3)(rt_i64 a, int shift);
rt_i64 TW_RT(__lshrdi3)(rt_i64 a, int shift);

/* Bit helpers behind __builtin_clz/ctz/popcount/parity/ffs/bswap. As in
 * libgcc, clz and ctz of 0 are undefined; these return the word width. */
int TW_RT(__clzsi2)(rt_u32 x);
int TW_RT(__ctzsi2)(rt_u32 x);
int TW_RT(__clzdi2)(rt_u64 x);
int TW_RT(__ctzdi2)(rt_u64 x);
int TW_RT(__popcountsi2)(rt_u32 x);
int TW_RT(__popcountdi2)(rt_u64 x);
int TW_RT(__paritysi2)(rt_u32 x);
int TW_RT(__paritydi2)(rt_u64 x);
int TW_RT(__ffssi2)(rt_u32 x);
int TW_RT(__ffsdi2)(rt_u64 x);
rt_u32 TW_RT(__bswapsi2)(rt_u32 x);
rt_u64 TW_RT(__bswapdi2)(rt_u64 x);

/* The C memory routines with their standard contracts. */
void *TW_RT(memcpy)(void *dst, const void *src, rt_size n);
void *TW_RT(memmove)(void *dst, const void *src, rt_size n);
void *TW_RT(memset)(void *dst, int value, rt_size n);
int TW_RT(memcmp)(const void *a, const void *b, rt_size n);

#ifdef __cplusplus
}
#endif

#endif
