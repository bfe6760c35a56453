/*
 * The tty: A0:3C putchar / B0:3D putchar, A0:3E puts / B0:3F puts, A0:3F
 * printf, and the system error reports (A0:40, A0:A1, B0:1A..1F), which
 * print their message on the tty.
 *
 * Characters go to the transmit register of the expansion port's serial
 * channel A (HW_TTY_TX); the runtime captures them as tty lines.
 *
 * printf conversions: d i u x X o c s p %, flags - 0 + space #, a width
 * and a precision (digits or *), length modifiers h l (ignored: ints and
 * longs are both 32 bits). As in the console's printf, the flags - + space
 * and # may also follow the width ("%2-d" is "%-2d"). An unknown conversion
 * is printed as it stands. A null string prints "(null)".
 *
 * A kernel call without a function is named once per number:
 * "BIOS: unknown call B0:15h (returns 0)".
 */
#include <stdarg.h>
#include "bios_boot.h"
#include "bios_services.h"

u32 rom_tty_count;          /* characters sent so far */
u32 rom_system_error_count; /* system errors reported */
u32 rom_system_error_last;  /* kind << 16 | code of the last one */

int rom_putchar(int c)
{
    HW_REG8(HW_TTY_TX) = (u8)c;
    rom_tty_count++;
    return c & 0xFF;
}

int rom_puts(const char *s)
{
    if (!s)
        s = "(null)";
    while (*s)
        rom_putchar((u8)*s++);
    rom_putchar('\n');
    return 0;
}

/* One conversion's text: prefix (sign, 0x), zeros, digits, padding. */
typedef struct fmt_spec {
    u32 left, zero, plus, space, alt;
    i32 width, prec;
} fmt_spec;

static u32 fmt_pad(u32 c, i32 n)
{
    u32 k = 0;
    while (n-- > 0) {
        rom_putchar((int)c);
        k++;
    }
    return k;
}

static u32 fmt_number(const fmt_spec *f, u32 v, u32 base, u32 upper, u32 is_signed)
{
    char digits[12];
    char prefix[3];
    u32 nd = 0, np = 0, out = 0, neg = 0, i;
    i32 zeros, len;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    if (is_signed && (i32)v < 0) {
        neg = 1;
        v = 0u - v;
    }
    while (v) {
        digits[nd++] = set[v % base];
        v /= base;
    }
    if (nd == 0 && f->prec != 0)
        digits[nd++] = '0';
    if (neg)
        prefix[np++] = '-';
    else if (is_signed && f->plus)
        prefix[np++] = '+';
    else if (is_signed && f->space)
        prefix[np++] = ' ';
    if (f->alt && base == 16 && nd && !(nd == 1 && digits[0] == '0')) {
        prefix[np++] = '0';
        prefix[np++] = upper ? 'X' : 'x';
    }
    zeros = f->prec > (i32)nd ? f->prec - (i32)nd : 0;
    if (f->alt && base == 8 && zeros == 0 && (nd == 0 || digits[nd - 1] != '0'))
        zeros = 1;
    len = (i32)np + zeros + (i32)nd;
    if (f->zero && !f->left && f->prec < 0 && f->width > len) {
        zeros += f->width - len;
        len = f->width;
    }
    if (!f->left)
        out += fmt_pad(' ', f->width - len);
    for (i = 0; i < np; i++)
        rom_putchar(prefix[i]);
    out += np;
    out += fmt_pad('0', zeros);
    while (nd)
        rom_putchar(digits[--nd]), out++;
    if (f->left)
        out += fmt_pad(' ', f->width - len);
    return out;
}

static u32 fmt_string(const fmt_spec *f, const char *s)
{
    i32 n = 0, i;
    u32 out = 0;
    if (!s)
        s = "(null)";
    while (s[n] && (f->prec < 0 || n < f->prec))
        n++;
    if (!f->left)
        out += fmt_pad(' ', f->width - n);
    for (i = 0; i < n; i++)
        rom_putchar((u8)s[i]);
    out += (u32)n;
    if (f->left)
        out += fmt_pad(' ', f->width - n);
    return out;
}

static int rom_vprintf(const char *fmt, va_list ap)
{
    u32 out = 0;
    if (!fmt)
        return 0;
    while (*fmt) {
        fmt_spec f;
        const char *start = fmt;
        char c = *fmt++;
        if (c != '%') {
            rom_putchar((u8)c);
            out++;
            continue;
        }
        f.left = f.zero = f.plus = f.space = f.alt = 0;
        f.width = 0;
        f.prec = -1;
        for (;; fmt++) {
            if (*fmt == '-') f.left = 1;
            else if (*fmt == '0') f.zero = 1;
            else if (*fmt == '+') f.plus = 1;
            else if (*fmt == ' ') f.space = 1;
            else if (*fmt == '#') f.alt = 1;
            else break;
        }
        if (*fmt == '*') {
            f.width = va_arg(ap, int);
            if (f.width < 0) {
                f.left = 1;
                f.width = -f.width;
            }
            fmt++;
        } else {
            while (*fmt >= '0' && *fmt <= '9')
                f.width = f.width * 10 + (*fmt++ - '0');
        }
        for (;; fmt++) {
            if (*fmt == '-') f.left = 1;
            else if (*fmt == '+') f.plus = 1;
            else if (*fmt == ' ') f.space = 1;
            else if (*fmt == '#') f.alt = 1;
            else break;
        }
        if (*fmt == '.') {
            fmt++;
            f.prec = 0;
            if (*fmt == '*') {
                f.prec = va_arg(ap, int);
                if (f.prec < 0)
                    f.prec = -1;
                fmt++;
            } else {
                while (*fmt >= '0' && *fmt <= '9')
                    f.prec = f.prec * 10 + (*fmt++ - '0');
            }
        }
        while (*fmt == 'h' || *fmt == 'l')
            fmt++;
        c = *fmt;
        if (c)
            fmt++;
        if (c == 'd' || c == 'i')
            out += fmt_number(&f, va_arg(ap, u32), 10, 0, 1);
        else if (c == 'u')
            out += fmt_number(&f, va_arg(ap, u32), 10, 0, 0);
        else if (c == 'x' || c == 'X')
            out += fmt_number(&f, va_arg(ap, u32), 16, c == 'X', 0);
        else if (c == 'o')
            out += fmt_number(&f, va_arg(ap, u32), 8, 0, 0);
        else if (c == 'p') {
            f.alt = 1;
            out += fmt_number(&f, va_arg(ap, u32), 16, 0, 0);
        } else if (c == 'c') {
            char one[2];
            one[0] = (char)va_arg(ap, int);
            one[1] = 0;
            f.prec = 1;
            if (!one[0]) {
                /* a NUL character still counts as one */
                if (!f.left)
                    out += fmt_pad(' ', f.width - 1);
                rom_putchar(0);
                out++;
                if (f.left)
                    out += fmt_pad(' ', f.width - 1);
            } else {
                out += fmt_string(&f, one);
            }
        } else if (c == 's')
            out += fmt_string(&f, va_arg(ap, const char *));
        else if (c == '%') {
            rom_putchar('%');
            out++;
        } else {
            /* unknown: print the text of the conversion as it stands */
            while (start < fmt) {
                rom_putchar((u8)*start++);
                out++;
            }
        }
    }
    return (int)out;
}

int rom_printf(const char *fmt, ...)
{
    va_list ap;
    int n;
    va_start(ap, fmt);
    n = rom_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

/* The kernel's entry of a call without a function (kernel_entry.S):
   table 0 A0, 1 B0, 2 C0. Names each number the first time it is called
   (numbers past the tables share one line per table); returns 0, the
   call's result. */
static u32 rom_unknown_seen[(0xC0 + 0x60 + 0x20) / 32 + 3];

u32 rom_unknown_call(u32 table, u32 number)
{
    static const u32 first[3] = {0, 0xC0, 0xC0 + 0x60};
    static const u32 count[3] = {0xC0, 0x60, 0x20};
    u32 bit;
    if (table > 2)
        return 0;
    bit = number < count[table] ? first[table] + number : 0xC0 + 0x60 + 0x20 + table;
    if (rom_unknown_seen[bit >> 5] & (1u << (bit & 31)))
        return 0;
    rom_unknown_seen[bit >> 5] |= 1u << (bit & 31);
    rom_printf("BIOS: unknown call %c0:%02Xh (returns 0)\n", 'A' + (int)table, number);
    return 0;
}

/* Prints the system error and stops: the calling program cannot go on. */
void rom_system_error_report(u32 kind, u32 code)
{
    rom_system_error_count++;
    rom_system_error_last = (kind << 16) | (code & 0xFFFF);
    rom_printf("SystemError %x %x\n", kind, code);
}

/* A0:A1 SystemError(kind, code). */
void rom_system_error(u32 kind, u32 code)
{
    rom_system_error_report(kind, code);
    rom_halt();
}

/* A0:40 SystemErrorUnresolvedException. */
void rom_system_error_exception(void)
{
    rom_system_error_report(0x40, 0);
    rom_halt();
}
