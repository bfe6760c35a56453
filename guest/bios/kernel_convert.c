/*
 * A0 number conversions of the console's C library beyond atoi: A0:0A
 * todigit, A0:0C strtoul and A0:0D strtol (one function: the value wraps
 * modulo 2^32 either way), A0:12 atob, and the entries of A0:32 strtod and
 * A0:0B atof. Linked after the rest of the kernel (only the kernel's later
 * additions follow), so that the code before it keeps its addresses and
 * its instruction-cache timing.
 */
#include "bios_kernel.h"
#include "bios_services.h"
#include "bios_number_text.h"

/* A0:0A todigit(c): '0'..'9' and 'A'..'Z' (either case) as 0..35, any
   other character 9,999,999 (larger than every base). */
u32 kernel_todigit(u32 c)
{
    c &= 0xFF;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 9999999u;
}

/* A0:0C strtoul / A0:0D strtol(s, end, base): optional blanks, an optional
   sign, then digits of the base (2..36; 0 takes a "0x" prefix as 16, a
   leading 0 as 8, else 10; "0x" is also skipped for 16). The value wraps
   modulo 2^32 (a minus sign negates it). *end (when end is not null) gets
   the character after the last digit, or s itself when there was none. */
u32 kernel_strtoul(const char *s, const char **end, u32 base)
{
    const char *p = s, *digits;
    u32 v = 0, neg = 0, d;
    if (!s) {
        if (end)
            *end = s;
        return 0;
    }
    p = number_text_start(p, &neg);
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        kernel_todigit((u8)p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    if (base < 2 || base > 36) {
        if (end)
            *end = s;
        return 0;
    }
    digits = p;
    while ((d = kernel_todigit((u8)*p)) < base) {
        v = v * base + d;
        p++;
    }
    if (end)
        *end = p == digits ? s : p;
    return neg ? 0u - v : v;
}

/* A0:12 atob(s, num): *num = strtol(s, &end, 10); returns end. */
const char *kernel_atob(const char *s, u32 *num)
{
    const char *end = s;
    u32 v = kernel_strtoul(s, &end, 10);
    if (num)
        *num = v;
    return end;
}

/* A0:32 strtod(s, end) and A0:0B atof(s): the decimal conversion is ROM
   code (rom_decimal.c); the double comes back in v0 (low word) and v1. */
LONG_CALL unsigned long long rom_strtod(const char *s, const char **end);

unsigned long long kernel_strtod(const char *s, const char **end)
{
    return rom_strtod(s, end);
}

unsigned long long kernel_atof(const char *s)
{
    return rom_strtod(s, 0);
}
