/*
 * tty: every case of printf_table.h is printed with printf, followed by
 * "|" and printf's result and a new line; then puts and B0 putchar.
 * Results: [0] marker [1] cases printed [2] puts result [3] done marker
 */
#include "kcalls.h"
#include "printf_table.h"

int main(void)
{
    u32 cases = 0;
    int n;
    RESULTS[0] = 0x54545921u;   /* "TTY!" */
#define INT_CASE(fmt, a, b, c) \
    n = k_printf(fmt, a, b, c); \
    k_printf("|%d\n", n); \
    cases++;
#define STR_CASE(fmt, s) \
    n = k_printf(fmt, s, s); \
    k_printf("|%d\n", n); \
    cases++;
    PRINTF_INT_CASES(INT_CASE)
    PRINTF_STR_CASES(STR_CASE)
    RESULTS[1] = cases;
    RESULTS[2] = (u32)k_puts("puts line");
    k_b0_putchar('B');
    k_b0_putchar('0');
    k_b0_putchar('\n');
    RESULTS[3] = MARK_DONE;
    return 4;
}
