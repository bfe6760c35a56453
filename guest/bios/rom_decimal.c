/*
 * The decimal conversion of A0:32 strtod(s, end) and A0:0B atof(s)
 * (kernel_convert.c enters it): a decimal number (blanks, a sign,
 * digits with an optional point, an optional exponent e/E with its sign)
 * as an IEEE double, returned the way the C compiler returns a double
 * without a floating-point unit: low word in v0, high word in v1. The
 * processor has no FPU, so the work is done on a 64-bit mantissa kept in
 * two words: the first 18 significant digits are taken exactly, then the
 * value is scaled by ten per decimal exponent step with 96-bit
 * intermediates, and rounded to 53 bits (to nearest, ties to even) once at
 * the end; values past the double's range give infinity, values below it
 * 0 or a subnormal. No digits: 0 and *end = s.
 */
#include "bios_hw.h"
#include "bios_number_text.h"

typedef struct wide64 {
    u32 hi, lo;
} wide64;

/* Shifts m left until bit 63 is set (m nonzero); returns the count. */
static u32 wide_normalise(wide64 *m)
{
    u32 n = 0;
    if (!m->hi) {
        m->hi = m->lo;
        m->lo = 0;
        n = 32;
    }
    while (!(m->hi & 0x80000000u)) {
        m->hi = (m->hi << 1) | (m->lo >> 31);
        m->lo <<= 1;
        n++;
    }
    return n;
}

/* m = m * 10 + d (m below 2^60). */
static void wide_mul10_add(wide64 *m, u32 d)
{
    u32 lo8 = m->lo << 3, hi8 = (m->hi << 3) | (m->lo >> 29);
    u32 lo2 = m->lo << 1, hi2 = (m->hi << 1) | (m->lo >> 31);
    u32 lo = lo8 + lo2, hi = hi8 + hi2 + (lo < lo8);
    m->lo = lo + d;
    m->hi = hi + (m->lo < lo);
}

/* Normalised m times ten, normalised again; returns how many places the
   binary exponent grows (3 or 4). The bits below the kept 64 are dropped. */
static u32 wide_times10(wide64 *m)
{
    /* The 68-bit product m * 10 = m * 8 + m * 2 in three words. */
    u32 top = m->hi >> 29, top2 = m->hi >> 31;
    u32 lo8 = m->lo << 3, mid8 = (m->hi << 3) | (m->lo >> 29);
    u32 lo2 = m->lo << 1, mid2 = (m->hi << 1) | (m->lo >> 31);
    u32 lo = lo8 + lo2, c1 = lo < lo8;
    u32 mid = mid8 + mid2, c2 = mid < mid8;
    u32 t = mid + c1;
    u32 shift = 0;
    c2 += t < mid;
    top = top + top2 + c2;            /* 1..9: bits 64..67 of the product */
    mid = t;
    while (top) {                     /* shift right until the top word is empty */
        lo = (lo >> 1) | (mid << 31);
        mid = (mid >> 1) | (top << 31);
        top >>= 1;
        shift++;
    }
    m->hi = mid;
    m->lo = lo;
    return shift;
}

/* Normalised m divided by ten, normalised again with the quotient's extra
   bits; returns how many places the binary exponent falls (3 or 4). */
static u32 wide_div10(wide64 *m)
{
    u32 parts[6], q[6], r = 0, i, n = 0;
    parts[0] = m->hi >> 16;
    parts[1] = m->hi & 0xFFFF;
    parts[2] = m->lo >> 16;
    parts[3] = m->lo & 0xFFFF;
    parts[4] = 0;
    parts[5] = 0;
    for (i = 0; i < 6; i++) {
        u32 cur = (r << 16) | parts[i];
        q[i] = cur / 10;
        r = cur - q[i] * 10;
    }
    m->hi = (q[0] << 16) | q[1];
    m->lo = (q[2] << 16) | q[3];
    {
        u32 rest = (q[4] << 16) | q[5];
        while (!(m->hi & 0x80000000u)) {
            m->hi = (m->hi << 1) | (m->lo >> 31);
            m->lo = (m->lo << 1) | (rest >> 31);
            rest <<= 1;
            n++;
        }
    }
    return n;
}

/* Shifts m right by n with round to nearest, ties to even. */
static void wide_round_shift(wide64 *m, u32 n)
{
    u32 round = 0, sticky = 0;
    while (n--) {
        sticky |= round;
        round = m->lo & 1;
        m->lo = (m->lo >> 1) | (m->hi << 31);
        m->hi >>= 1;
    }
    if (round && (sticky || (m->lo & 1))) {
        m->lo++;
        if (!m->lo)
            m->hi++;
    }
}

unsigned long long rom_strtod(const char *s, const char **end)
{
    const char *p = s;
    wide64 m = {0, 0};
    u32 neg = 0, digits = 0, taken = 0, hi, lo;
    int exp10 = 0, exp2;
    if (!s) {
        if (end)
            *end = s;
        return 0;
    }
    p = number_text_start(p, &neg);
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (taken < 18) {
            if (m.hi || m.lo || *p != '0')
                taken++;
            wide_mul10_add(&m, (u32)(*p - '0'));
        } else {
            exp10++;
        }
    }
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++, digits++) {
            if (taken < 18) {
                if (m.hi || m.lo || *p != '0')
                    taken++;
                wide_mul10_add(&m, (u32)(*p - '0'));
                exp10--;
            }
        }
    }
    if (!digits) {
        if (end)
            *end = s;
        return 0;
    }
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        u32 eneg = 0, e = 0;
        if (*q == '-' || *q == '+')
            eneg = *q++ == '-';
        if (*q >= '0' && *q <= '9') {
            for (; *q >= '0' && *q <= '9'; q++)
                if (e < 100000)
                    e = e * 10 + (u32)(*q - '0');
            exp10 += eneg ? -(int)e : (int)e;
            p = q;
        }
    }
    if (end)
        *end = p;
    hi = neg ? 0x80000000u : 0;
    if (!m.hi && !m.lo)
        return (unsigned long long)hi << 32;
    /* value = m * 2^exp2 with m normalised (bit 63 set). */
    exp2 = -(int)wide_normalise(&m);
    if (exp10 > 400)
        exp10 = 400;
    if (exp10 < -400)
        exp10 = -400;
    for (; exp10 > 0; exp10--)
        exp2 += (int)wide_times10(&m);
    for (; exp10 < 0; exp10++)
        exp2 -= (int)wide_div10(&m);
    /* The double: 1.f * 2^(exp2 + 63); biased exponent exp2 + 63 + 1023. */
    {
        int biased = exp2 + 63 + 1023;
        u32 shift = 11;
        if (biased <= 0) {
            u32 below = (u32)(1 - biased);
            if (below > 53)
                return (unsigned long long)hi << 32;
            shift += below;
            biased = 0;
        }
        wide_round_shift(&m, shift);
        /* A carry out of the mantissa: one more in the exponent. */
        if (m.hi & 0x00200000u) {
            m.lo = (m.lo >> 1) | (m.hi << 31);
            m.hi >>= 1;
            biased++;
        } else if (biased == 0 && (m.hi & 0x00100000u)) {
            biased = 1;   /* a subnormal rounded up to the smallest normal */
        }
        if (biased >= 2047)
            return ((unsigned long long)(hi | 0x7FF00000u)) << 32;
        hi |= ((u32)biased << 20) | (m.hi & 0x000FFFFFu);
        lo = m.lo;
    }
    return ((unsigned long long)hi << 32) | lo;
}
