/*
 * Self-test of the guest kit, run on the guest CPU: checks the 64-bit divide,
 * modulo and shift helpers and the memory routines by identities that need no
 * table of expected results (q * d + r == n with |r| < |d| and r taking n's
 * sign; shifts against repeated single-bit shifts; memory routines against
 * byte loops). main returns 0 when every check holds, else the number of the
 * first failing check; crt0 stores it in tw_exit_code.
 */
typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long i64;

void *memcpy(void *dst, const void *src, unsigned int n);
void *memmove(void *dst, const void *src, unsigned int n);
void *memset(void *dst, int value, unsigned int n);
int memcmp(const void *a, const void *b, unsigned int n);

/* Operands for the division checks: small, 16-bit, 32-bit, high-bit and
 * negative values. volatile keeps gcc from folding the divisions. */
static volatile i64 operands[] = {
    1, 2, 3, 7, 10, 1000, 0xFFFF, 0x10000, 0x12345, 0x7FFFFFFF, 0x80000000LL,
    0xFFFFFFFFLL, 0x100000000LL, 0x123456789ABCDEFLL, 0x7FFFFFFFFFFFFFFFLL,
    -1, -2, -7, -1000, -0x100000000LL, -0x123456789ABCDEFLL,
    (i64)0x8000000000000000ULL, (i64)0xFEDCBA9876543210ULL,
};
#define OPERAND_COUNT (sizeof(operands) / sizeof(operands[0]))

static u64 magnitude(i64 x)
{
    return x < 0 ? 0 - (u64)x : (u64)x;
}

/* Signed checks for one pair; INT64_MIN / -1 is skipped (it overflows). */
static int check_signed(i64 n, i64 d)
{
    if (n == (i64)0x8000000000000000ULL && d == -1)
        return 1;
    i64 q = n / d, r = n % d;
    if (q * d + r != n)
        return 0;
    if (magnitude(r) >= magnitude(d))
        return 0;
    if (r != 0 && (r < 0) != (n < 0))
        return 0;
    return 1;
}

/* Unsigned checks for one pair. */
static int check_unsigned(u64 n, u64 d)
{
    u64 q = n / d, r = n % d;
    return q * d + r == n && r < d;
}

/* Shifts by a variable count against the same number of 1-bit shifts. */
static int check_shifts(u64 x, volatile int count)
{
    u64 l = x, r = x;
    i64 a = (i64)x;
    for (int i = 0; i < count; i++) {
        l <<= 1;
        r >>= 1;
        a >>= 1;
    }
    return (x << count) == l && (x >> count) == r && ((i64)x >> count) == a;
}

static unsigned char src[96], dst[96], ref[96];

/* memcpy, memmove, memset and memcmp on unaligned and overlapping ranges
 * against byte loops. */
static int check_memory(void)
{
    for (int i = 0; i < 96; i++)
        src[i] = (unsigned char)(i * 37 + 11);
    for (int off = 0; off < 4; off++) {
        for (int len = 0; len < 40; len += 3) {
            memset(dst, 0xAA, sizeof dst);
            memcpy(dst + off, src + 1, (unsigned)len);
            for (int i = 0; i < 96; i++)
                ref[i] = (i >= off && i < off + len) ? src[1 + i - off] : 0xAA;
            if (memcmp(dst, ref, sizeof dst) != 0)
                return 0;

            memcpy(dst, src, sizeof dst);
            memcpy(ref, src, sizeof ref);
            memmove(dst + off + 5, dst + 4, (unsigned)len);
            for (int i = len - 1; i >= 0; i--)
                ref[off + 5 + i] = ref[4 + i];
            if (memcmp(dst, ref, sizeof dst) != 0)
                return 0;

            memcpy(dst, src, sizeof dst);
            memcpy(ref, src, sizeof ref);
            memmove(dst + 3, dst + off + 4, (unsigned)len);
            for (int i = 0; i < len; i++)
                ref[3 + i] = ref[off + 4 + i];
            if (memcmp(dst, ref, sizeof dst) != 0)
                return 0;

            memset(dst + off, 0x5C, (unsigned)len);
            for (int i = 0; i < len; i++)
                if (dst[off + i] != 0x5C)
                    return 0;
        }
    }
    return memcmp(src, src + 1, 0) == 0 && memcmp("ab", "ac", 2) < 0 && memcmp("b", "a", 1) > 0;
}

int main(void)
{
    int check = 1;
    for (unsigned i = 0; i < OPERAND_COUNT; i++) {
        for (unsigned j = 0; j < OPERAND_COUNT; j++) {
            if (!check_signed(operands[i], operands[j]))
                return check;
            if (!check_unsigned((u64)operands[i], (u64)operands[j]))
                return check + 1;
        }
    }
    check += 2;
    for (int s = 0; s < 64; s++) {
        if (!check_shifts(0x8123456789ABCDEFULL, s) || !check_shifts(0x0123456789ABCDEFULL, s))
            return check;
    }
    check += 1;
    if (!check_memory())
        return check;
    return 0;
}
