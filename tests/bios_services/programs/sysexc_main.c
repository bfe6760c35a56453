/*
 * SYSCALLs with a code the runtime does not serve go through the kernel's
 * exception handler, which resumes after them; each is followed at once
 * by a misaligned load, an address error the handler also resumes after.
 * The code after each pair must run once per pass.
 * Results: [0] marker [1] passes of the loop counted after the pair
 * [2] the loaded register (unchanged: every load faulted) [3] done marker
 */
#include "kcalls.h"

#define SYSEXC_PASSES 20u

static u32 buf[2] = {0x11223344u, 0x55667788u};

int main(void)
{
    u32 i, v = 0xC0DEu;
    volatile u32 count = 0;
    RESULTS[0] = 0x53595343u;   /* "SYSC" */
    for (i = 0; i < SYSEXC_PASSES; i++) {
        __asm__ volatile(
            ".set noreorder\n"
            "  li    $a0, 0x10\n"
            "  syscall\n"
            "  lw    %0, 1(%1)\n"
            "  nop\n"
            ".set reorder\n"
            : "+r"(v)
            : "r"(buf)
            : "a0", "memory");
        count = count + 1;
    }
    RESULTS[1] = count;
    RESULTS[2] = v;
    RESULTS[3] = MARK_DONE;
    return 0;
}
