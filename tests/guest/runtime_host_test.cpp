// The guest kit's runtime helpers, built for the host under their tw_host_
// names, against the host's native 64-bit operators and library routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime.h"

namespace {

// Edge values for the 64-bit helpers: zero and one, word boundaries, 16-bit
// boundaries (the divider's fast path), values with high bits set, negative
// values, INT64_MIN and INT64_MAX.
const std::vector<uint64_t> &edge_values()
{
    // Built once and returned by reference, so callers that want to extend the list must work on a
    // copy.
    static const std::vector<uint64_t> values = {
        0, 1, 2, 3, 5, 7, 10, 0xFF, 0xFFFF, 0x10000, 0x10001, 0x12345,
        0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000, 0x100000001, 0x1FFFFFFFF,
        0xFFFF0000FFFF, 0x123456789ABCDEF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
        0x8000000000000001, 0xFFFFFFFF00000000, 0xFFFFFFFF00000001, 0xFFFFFFFFFFFFFFFF,
        0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFF0000, 0xFEDCBA9876543210, 0xDEADBEEFCAFEBABE,
        static_cast<uint64_t>(-10), static_cast<uint64_t>(-1000),
        static_cast<uint64_t>(-0x100000000LL), static_cast<uint64_t>(-0x10000LL),
    };
    return values;
}

// A reproducible spread of operands of every magnitude: each value is an
// LCG draw shifted right by a drawn amount, so short and long values mix.
std::vector<uint64_t> random_values(size_t count)
{
    std::vector<uint64_t> out;
    // The fixed seed makes a failure repeatable. The multiply and add wrap modulo 2^64, which is
    // well defined for unsigned types.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < count; i++) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator are weak, so higher bits are folded into them. The
        // shift comes from the top six bits and stays within 0 to 63; a shift of 63 leaves just 0
        // or 1, so zeros and duplicates can occur.
        uint64_t v = state ^ (state >> 29);
        out.push_back(v >> ((state >> 58) & 63));
    }
    return out;
}

std::vector<uint64_t> all_values()
{
    // Copies the shared list before appending. The 34 edge values and 300 draws give 334 operands,
    // so a loop over pairs makes 111,556 combinations.
    std::vector<uint64_t> v = edge_values();
    std::vector<uint64_t> r = random_values(300);
    v.insert(v.end(), r.begin(), r.end());
    return v;
}

TEST(runtime_div64, unsigned_quotient_and_remainder_match_native)
{
    const std::vector<uint64_t> values = all_values();
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            if (d == 0)
                continue;
            // ASSERT stops at the first mismatch, so a broken helper does not print a message for
            // every pair. Zero divisors are skipped because the native operators used as reference
            // are undefined for them.
            ASSERT_EQ(tw_host___udivdi3(n, d), n / d) << std::hex << n << " / " << d;
            ASSERT_EQ(tw_host___umoddi3(n, d), n % d) << std::hex << n << " % " << d;
        }
    }
}

TEST(runtime_div64, signed_quotient_and_remainder_match_native)
{
    const std::vector<uint64_t> values = all_values();
    for (uint64_t un : values) {
        for (uint64_t ud : values) {
            // The same bit patterns are read as signed, so operands with the top bit set become
            // negative dividends and divisors.
            int64_t n = static_cast<int64_t>(un), d = static_cast<int64_t>(ud);
            if (d == 0 || (n == INT64_MIN && d == -1))
                continue;  // undefined in C; covered below
            ASSERT_EQ(tw_host___divdi3(n, d), n / d) << n << " / " << d;
            ASSERT_EQ(tw_host___moddi3(n, d), n % d) << n << " % " << d;
        }
    }
}

TEST(runtime_div64, signed_edge_cases_follow_c_truncation)
{
    struct div_case {
        int64_t n, d, q, r;
    };
    // The expected results are written out, so this table does not depend on the host's own
    // division. Quotients round toward zero and the remainder takes the sign of the dividend: -7 /
    // 2 is -3 with remainder -1, since 2 * -3 - 1 = -7.
    const div_case cases[] = {
        {7, 2, 3, 1},          {-7, 2, -3, -1},
        {7, -2, -3, 1},        {-7, -2, 3, -1},
        {INT64_MIN, 1, INT64_MIN, 0},
        {INT64_MIN, 2, INT64_MIN / 2, 0},
        {INT64_MIN, INT64_MIN, 1, 0},
        {INT64_MAX, INT64_MIN, 0, INT64_MAX},
        {INT64_MIN, INT64_MAX, -1, -1},
        {-1, INT64_MIN, 0, -1},
    };
    for (const div_case &c : cases) {
        EXPECT_EQ(tw_host___divdi3(c.n, c.d), c.q) << c.n << " / " << c.d;
        EXPECT_EQ(tw_host___moddi3(c.n, c.d), c.r) << c.n << " % " << c.d;
    }
    // INT64_MIN / -1 overflows; the helper wraps like the hardware would.
    EXPECT_EQ(tw_host___divdi3(INT64_MIN, -1), INT64_MIN);
    // The wrapped quotient times -1 gives INT64_MIN again modulo 2^64, so a remainder of 0 is
    // consistent with it.
    EXPECT_EQ(tw_host___moddi3(INT64_MIN, -1), 0);
}

TEST(runtime_mul64, product_matches_native)
{
    // The reference product is unsigned because signed overflow is undefined in C++. The low 64
    // bits are the same for signed and unsigned factors, so the cast of the helper's result is
    // enough for the comparison.
    const std::vector<uint64_t> values = all_values();
    for (uint64_t a : values)
        for (uint64_t b : values)
            ASSERT_EQ(static_cast<uint64_t>(tw_host___muldi3(static_cast<int64_t>(a),
                                                              static_cast<int64_t>(b))),
                      a * b)
                << std::hex << a << " * " << b;
}

TEST(runtime_shift64, shifts_match_native_for_every_count)
{
    for (uint64_t v : all_values()) {
        // Counts stop at 63 because a native shift by 64 is undefined. Count 0 and counts from 32
        // up are the delicate ones for a helper that works on 32-bit halves: at 0 a carry between
        // the halves would need a shift by 32.
        for (int s = 0; s < 64; s++) {
            int64_t sv = static_cast<int64_t>(v);
            ASSERT_EQ(static_cast<uint64_t>(tw_host___ashldi3(sv, s)), v << s) << v << " << " << s;
            ASSERT_EQ(static_cast<uint64_t>(tw_host___lshrdi3(sv, s)), v >> s) << v << " >> " << s;
            ASSERT_EQ(tw_host___ashrdi3(sv, s), sv >> s) << sv << " >> " << s;
        }
    }
}

TEST(runtime_bits, counts_match_builtins)
{
    for (uint64_t v : all_values()) {
        uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
        // Both halves of each value serve as 32-bit operands, so the high words are covered as
        // well.
        for (uint32_t w : {lo, hi}) {
            // The clz and ctz builtins are undefined for 0, so zero is left out here and the
            // helpers' own results for it, the full width, are checked after the loop. The other
            // operations are defined for 0.
            if (w != 0) {
                ASSERT_EQ(tw_host___clzsi2(w), __builtin_clz(w)) << w;
                ASSERT_EQ(tw_host___ctzsi2(w), __builtin_ctz(w)) << w;
            }
            ASSERT_EQ(tw_host___popcountsi2(w), __builtin_popcount(w)) << w;
            ASSERT_EQ(tw_host___paritysi2(w), __builtin_parity(w)) << w;
            ASSERT_EQ(tw_host___ffssi2(w), __builtin_ffs(static_cast<int>(w))) << w;
            ASSERT_EQ(tw_host___bswapsi2(w), __builtin_bswap32(w)) << w;
        }
        if (v != 0) {
            ASSERT_EQ(tw_host___clzdi2(v), __builtin_clzll(v)) << v;
            ASSERT_EQ(tw_host___ctzdi2(v), __builtin_ctzll(v)) << v;
        }
        ASSERT_EQ(tw_host___popcountdi2(v), __builtin_popcountll(v)) << v;
        ASSERT_EQ(tw_host___paritydi2(v), __builtin_parityll(v)) << v;
        ASSERT_EQ(tw_host___ffsdi2(v), __builtin_ffsll(static_cast<long long>(v))) << v;
        ASSERT_EQ(tw_host___bswapdi2(v), __builtin_bswap64(v)) << v;
    }
    EXPECT_EQ(tw_host___clzsi2(0), 32);
    EXPECT_EQ(tw_host___ctzsi2(0), 32);
    EXPECT_EQ(tw_host___clzdi2(0), 64);
    EXPECT_EQ(tw_host___ctzdi2(0), 64);
}

// A 64-byte buffer filled with a pattern, offsets and lengths crossing word
// boundaries on both sides.
struct mem_buffers {
    // Both arrays start out equal, and the tests compare all 64 bytes after an operation, so a
    // write outside the requested range shows up too. The multiplier 29 is odd, which makes the 64
    // pattern bytes distinct, and a byte copied from the wrong offset cannot match by chance.
    unsigned char got[64];
    unsigned char want[64];
    mem_buffers()
    {
        for (int i = 0; i < 64; i++)
            got[i] = want[i] = static_cast<unsigned char>(i * 29 + 3);
    }
};

TEST(runtime_mem, copy_move_and_set_match_the_host_library)
{
    for (size_t dst = 0; dst < 8; dst++) {
        for (size_t src = 0; src < 8; src++) {
            // The largest offset plus the largest length is 7 + 40 = 47, which stays inside the
            // 64-byte buffers and the 48-byte source. Length 0 is included and must change
            // nothing.
            for (size_t len = 0; len <= 40; len++) {
                mem_buffers b;
                tw_host_memmove(b.got + dst, b.got + src, len);  // overlapping both ways
                std::memmove(b.want + dst, b.want + src, len);
                ASSERT_EQ(0, std::memcmp(b.got, b.want, 64)) << dst << " " << src << " " << len;

                mem_buffers c;
                unsigned char source[48];
                for (size_t i = 0; i < sizeof source; i++)
                    source[i] = static_cast<unsigned char>(0xC0 + i);
                // The copy reads from a separate array because memcpy, unlike memmove, does not
                // allow overlap. The return value must be the destination pointer.
                ASSERT_EQ(tw_host_memcpy(c.got + dst, source + src, len), c.got + dst);
                std::memcpy(c.want + dst, source + src, len);
                ASSERT_EQ(0, std::memcmp(c.got, c.want, 64)) << dst << " " << src << " " << len;

                mem_buffers s;
                // The fill value is wider than a byte on purpose: memset uses the low byte, so
                // 0x1A5 must write 0xA5. Here src varies the fill value and is not an offset.
                ASSERT_EQ(tw_host_memset(s.got + dst, 0x1A5 + static_cast<int>(src), len),
                          s.got + dst);
                std::memset(s.want + dst, 0x1A5 + static_cast<int>(src), len);
                ASSERT_EQ(0, std::memcmp(s.got, s.want, 64)) << dst << " " << src << " " << len;
            }
        }
    }
}

TEST(runtime_mem, compare_orders_bytes_as_unsigned)
{
    struct cmp_case {
        const char *a, *b;
        size_t n;
        int sign;
    };
    // The pair 0x80 and 0x7F tells the two readings apart: as unsigned bytes 128 is greater than
    // 127, while as signed ones it would be -128 and less. A length of 0 compares equal whatever
    // the bytes are, and a length of 2 stops before the difference in the third byte.
    const cmp_case cases[] = {
        {"abc", "abc", 3, 0},  {"abc", "abd", 3, -1}, {"abd", "abc", 3, 1},
        {"abc", "abd", 2, 0},  {"x", "y", 0, 0},      {"\x80", "\x7f", 1, 1},
        {"\x01\xff", "\x01\x00", 2, 1},
    };
    for (const cmp_case &c : cases) {
        int r = tw_host_memcmp(c.a, c.b, c.n);
        // C fixes just the sign of the memcmp result, not its size, so the result is reduced to
        // -1, 0 or 1 before the comparison.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

}  // namespace
