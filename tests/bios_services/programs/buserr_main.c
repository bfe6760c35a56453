/*
 * A program's own bus-error handler: a record on the interrupt chain
 * (priority 0) whose first function answers 1 for the bus error of an
 * instruction fetch (Cause code 6) and moves the interrupted thread's pc to
 * its ra; the program then jumps into the scratchpad with ra set to the way
 * back, twice. Address errors are left to the kernel, which steps over them.
 * Results: [0] marker [1] handler calls for code 6 [2] EPC of the first
 * [3] the second function's calls [4] passes back from the scratchpad
 * [5] SysEnqIntRP result [6] the loaded register after an address error
 * (unchanged) [7] SysDeqIntRP result [8] done marker
 */
#include "kcalls.h"

#define PCB_PTR  (*(volatile u32 *)0x80000108u)
#define TCB_PC_WORD     (0x88 / 4)
#define TCB_CAUSE_WORD  (0x98 / 4)
#define TCB_RA_WORD     ((0x08 + 4 * 31) / 4)

static u32 record[4];
static volatile u32 fetch_errors, first_epc, taken;

static u32 on_exception(void)
{
    volatile u32 *tcb = (volatile u32 *)(*(volatile u32 *)PCB_PTR | 0x80000000u);
    if (((tcb[TCB_CAUSE_WORD] >> 2) & 31) != 6)
        return 0;
    if (fetch_errors++ == 0)
        first_epc = tcb[TCB_PC_WORD];
    tcb[TCB_PC_WORD] = tcb[TCB_RA_WORD];
    return 1;
}

static void on_taken(u32 v)
{
    taken += v;
}

static u32 buf[2] = {0x11223344u, 0x55667788u};

int main(void)
{
    u32 i, v = 0xC0DEu;
    volatile u32 back = 0;
    RESULTS[0] = 0x42555345u;   /* "BUSE" */
    record[1] = (u32)on_taken;
    record[2] = (u32)on_exception;
    RESULTS[5] = k_sys_enq_int_rp(0, record);
    for (i = 0; i < 2; i++) {
        __asm__ volatile(
            ".set noreorder\n"
            "  lui   $t0, 0x1F80\n"
            "  la    $ra, 1f\n"
            "  jr    $t0\n"
            "  nop\n"
            "1:\n"
            ".set reorder\n"
            :
            :
            : "t0", "ra", "memory");
        back = back + 1;
    }
    __asm__ volatile(
        ".set noreorder\n"
        "  lw    %0, 1(%1)\n"
        "  nop\n"
        ".set reorder\n"
        : "+r"(v)
        : "r"(buf)
        : "memory");
    RESULTS[1] = fetch_errors;
    RESULTS[2] = first_epc;
    RESULTS[3] = taken;
    RESULTS[4] = back;
    RESULTS[6] = v;
    RESULTS[7] = k_sys_deq_int_rp(0, record);
    RESULTS[8] = MARK_DONE;
    return 0;
}
