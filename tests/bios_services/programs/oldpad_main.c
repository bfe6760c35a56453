/*
 * The older pad start as programs built with an SDK call it: B0:15h with a
 * button word, then a wait for that word to change at each VBlank (the host
 * sets a new button word on pad 1 every VBlank). Unknown kernel calls are
 * made twice each (their tty line comes once), printf gets the console's
 * flag-after-width forms, and the conversion calls todigit, strtoul and
 * strtol the cases of CONVERT_CASES.
 * Results: [0] marker [1..1+OLDPAD_FRAMES) the button word after each
 * VBlank event [11] main's result (start.S) [12..12+OLDPAD_FRAMES) B0:16h
 * at the same time [20] B0:15h's result [21] the unknown calls' results
 * ORed [22] done marker [23..) per conversion case its value and how far
 * its end pointer moved (-1 for a null end)
 */
#include "kcalls.h"
#include "convert_table.h"

#define OLDPAD_FRAMES 8u

static volatile u32 buttons;

int main(void)
{
    u32 ev, f, unknown = 0;
    RESULTS[0] = 0x4F4C4450u;   /* "OLDP" */
    k_syscall(1);
    ev = k_open_event(0xF2000003u, 0x0002, 0x2000, 0);
    k_enable_event(ev);
    buttons = 0xDEADBEEFu;
    RESULTS[20] = k_pad_init_start_old(0x20000001u, &buttons);
    k_syscall(2);
    for (f = 0; f < OLDPAD_FRAMES; f++) {
        k_wait_event(ev);
        RESULTS[1 + f] = buttons;
        RESULTS[12 + f] = k_pad_get_old();
    }
    unknown |= k_b0_unknown_5f();
    unknown |= k_b0_unknown_5f();
    unknown |= k_a0_unknown_b5();
    unknown |= k_c0_unknown_1f();
    unknown |= k_a0_unknown_b5();
    RESULTS[21] = unknown;
    k_printf("[%2-d][%5-x][%3+d]\n", 7, 0xAB, 4);
    k_printf("[%ld][%lu][%hd][%lx]\n", -3, 7, 4, 0xBEEF);
    {
        u32 k = 23;
        const char *end;
#define CONVERT_CASE(call, text, base)                                      \
        end = 0;                                                           \
        RESULTS[k++] = k_##call(text, &end, base);                         \
        RESULTS[k++] = end ? (u32)(end - (const char *)(text)) : 0xFFFFFFFFu;
        CONVERT_CASES(CONVERT_CASE)
        RESULTS[k++] = k_todigit('b');
        RESULTS[k++] = k_todigit('Z');
        RESULTS[k++] = k_todigit('#');
    }
    RESULTS[22] = MARK_DONE;
    return 0;
}
