/*
 * The decimal conversion of A0:32 strtod(s, end) and A0:0B atof(s)
 * (kernel_convert.c enters it): a decimal number (blanks, a sign,
 * digits with an optional point, an optional exponent e/E with its sign)
 * as an IEEE double, returned the way the C compiler returns a double
 * without a floating-point unit: low word in v0, high word in v1. The
 * processor has no FPU, so the work is done on a 96-bit mantissa kept in
 * three words: the first 18 significant digits are taken exactly, then the
 * value is scaled by ten per decimal exponent step (each step's error
 * below 2^-95 of the value), and rounded to 53 bits (to nearest, ties to
 * even) once at the end; values past the double's range give infinity, values below it
 * 0 or a subnormal. No digits: 0 and *end = s.
 */
#include "bios_hw.h"
#include "bios_number_text.h"

/* The first digits, exactly (below 10^18). */
typedef struct digits64 {
    u32 hi, lo;
} digits64;

/* d = d * 10 + digit. */
static void digits_mul10_add(digits64 *d, u32 digit)
{
    u32 lo8 = d->lo << 3, hi8 = (d->hi << 3) | (d->lo >> 29);
    u32 lo2 = d->lo << 1, hi2 = (d->hi << 1) | (d->lo >> 31);
    u32 lo = lo8 + lo2, hi = hi8 + hi2 + (lo < lo8);
    d->lo = lo + digit;
    d->hi = hi + (d->lo < lo);
}

/* The mantissa: w[0] the most significant word. */
typedef struct wide96 {
    u32 w[3];
} wide96;

static void wide_shl1(wide96 *m, u32 in)
{
    m->w[0] = (m->w[0] << 1) | (m->w[1] >> 31);
    m->w[1] = (m->w[1] << 1) | (m->w[2] >> 31);
    m->w[2] = (m->w[2] << 1) | (in & 1);
}

/* Shifts right by one; returns the bit shifted out. */
static u32 wide_shr1(wide96 *m, u32 in)
{
    u32 out = m->w[2] & 1;
    m->w[2] = (m->w[2] >> 1) | (m->w[1] << 31);
    m->w[1] = (m->w[1] >> 1) | (m->w[0] << 31);
    m->w[0] = (m->w[0] >> 1) | (in << 31);
    return out;
}

/* Shifts m left until bit 95 is set (m nonzero); returns the count. */
static u32 wide_normalise(wide96 *m)
{
    u32 n = 0;
    while (!m->w[0]) {
        m->w[0] = m->w[1];
        m->w[1] = m->w[2];
        m->w[2] = 0;
        n += 32;
    }
    while (!(m->w[0] & 0x80000000u)) {
        wide_shl1(m, 0);
        n++;
    }
    return n;
}

/* a + b + *carry, the carry out left in *carry. */
static u32 add_carry(u32 a, u32 b, u32 *carry)
{
    u32 sum = a + b, c = sum < a;
    sum += *carry;
    c += sum < *carry;
    *carry = c;
    return sum;
}

/* Normalised m times ten, normalised again; returns how many places the
   binary exponent grows (3 or 4). */
static u32 wide_times10(wide96 *m)
{
    u32 w0 = m->w[0], w1 = m->w[1], w2 = m->w[2], carry = 0, top, shift = 0;
    /* m * 10 = m * 8 + m * 2, in four words (top holds bits 96..99). */
    m->w[2] = add_carry(w2 << 3, w2 << 1, &carry);
    m->w[1] = add_carry((w1 << 3) | (w2 >> 29), (w1 << 1) | (w2 >> 31), &carry);
    m->w[0] = add_carry((w0 << 3) | (w1 >> 29), (w0 << 1) | (w1 >> 31), &carry);
    top = (w0 >> 29) + (w0 >> 31) + carry;
    while (top) {
        wide_shr1(m, top & 1);
        top >>= 1;
        shift++;
    }
    return shift;
}

/* Normalised m divided by ten, normalised again with the quotient's next
   32 bits; returns how many places the binary exponent falls (3 or 4). */
static u32 wide_div10(wide96 *m)
{
    u32 q[8], r = 0, i, n = 0, rest;
    for (i = 0; i < 8; i++) {
        u32 part = i < 6 ? (m->w[i / 2] >> (i & 1 ? 0 : 16)) & 0xFFFF : 0;
        u32 cur = (r << 16) | part;
        q[i] = cur / 10;
        r = cur - q[i] * 10;
    }
    m->w[0] = (q[0] << 16) | q[1];
    m->w[1] = (q[2] << 16) | q[3];
    m->w[2] = (q[4] << 16) | q[5];
    rest = (q[6] << 16) | q[7];
    while (!(m->w[0] & 0x80000000u)) {
        wide_shl1(m, rest >> 31);
        rest <<= 1;
        n++;
    }
    return n;
}

/* Shifts m right by n with round to nearest, ties to even. */
static void wide_round_shift(wide96 *m, u32 n)
{
    u32 round = 0, sticky = 0;
    while (n--) {
        sticky |= round;
        round = wide_shr1(m, 0);
    }
    if (round && (sticky || (m->w[2] & 1))) {
        m->w[2]++;
        if (!m->w[2])
            m->w[1]++;
    }
}

unsigned long long rom_strtod(const char *s, const char **end)
{
    const char *p = s;
    digits64 d = {0, 0};
    wide96 m;
    u32 neg = 0, digits = 0, taken = 0, hi;
    int exp10 = 0, exp2;
    if (!s) {
        if (end)
            *end = s;
        return 0;
    }
    p = number_text_start(p, &neg);
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (taken < 18) {
            if (d.hi || d.lo || *p != '0')
                taken++;
            digits_mul10_add(&d, (u32)(*p - '0'));
        } else {
            exp10++;
        }
    }
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++, digits++) {
            if (taken < 18) {
                if (d.hi || d.lo || *p != '0')
                    taken++;
                digits_mul10_add(&d, (u32)(*p - '0'));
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
    if (!d.hi && !d.lo)
        return (unsigned long long)hi << 32;
    /* value = m * 2^exp2 with m normalised (bit 95 set). */
    m.w[0] = d.hi;
    m.w[1] = d.lo;
    m.w[2] = 0;
    exp2 = -32 - (int)wide_normalise(&m);
    if (exp10 > 400)
        exp10 = 400;
    if (exp10 < -400)
        exp10 = -400;
    for (; exp10 > 0; exp10--)
        exp2 += (int)wide_times10(&m);
    for (; exp10 < 0; exp10++)
        exp2 -= (int)wide_div10(&m);
    /* The double: 1.f * 2^(exp2 + 95); biased exponent exp2 + 95 + 1023. */
    {
        int biased = exp2 + 95 + 1023;
        u32 shift = 43;
        if (biased <= 0) {
            u32 below = (u32)(1 - biased);
            if (below > 53)
                return (unsigned long long)hi << 32;
            shift += below;
            biased = 0;
        }
        wide_round_shift(&m, shift);
        /* A carry out of the mantissa: one more in the exponent. */
        if (m.w[1] & 0x00200000u) {
            wide_shr1(&m, 0);
            biased++;
        } else if (biased == 0 && (m.w[1] & 0x00100000u)) {
            biased = 1;   /* a subnormal rounded up to the smallest normal */
        }
        if (biased >= 2047)
            return ((unsigned long long)(hi | 0x7FF00000u)) << 32;
        hi |= ((u32)biased << 20) | (m.w[1] & 0x000FFFFFu);
    }
    return ((unsigned long long)hi << 32) | m.w[2];
}
