/*
 * Unresolved-exception program: points the word at 0x300 (where the
 * console's A0 table keeps function 0x40, SystemErrorUnresolvedException)
 * at its own handler, then loads a word from an odd address. No record on
 * the interrupt chain takes the address error, so the kernel calls the
 * handler, which counts the call and keeps the cause and pc the kernel
 * saved in the current TCB; the thread then goes on after the load.
 * Results at 0x80100000:
 *   [0] entry marker  [1] handler calls  [2] saved cause  [3] saved pc
 *   [4] the faulting instruction's address  [5] done marker  [11] main's
 *   result
 */
typedef unsigned int u32;

#define UEX_RESULTS  ((volatile u32 *)0x80100000u)
#define UEX_ENTERED  0x55455843u   /* "UEXC" */
#define UEX_DONE     0x444F4E45u   /* "DONE" */
#define A0_SLOT_40   (*(volatile u32 *)0x00000300u)
#define PCB_PTR      (*(volatile u32 *)0x00000108u)
#define TCB_PC       0x88
#define TCB_CAUSE    0x98

extern u32 uex_fault_pc[];

static void handler(void)
{
    u32 tcb = *(volatile u32 *)PCB_PTR;
    UEX_RESULTS[1] = UEX_RESULTS[1] + 1;
    UEX_RESULTS[2] = *(volatile u32 *)(tcb + TCB_CAUSE);
    UEX_RESULTS[3] = *(volatile u32 *)(tcb + TCB_PC);
}

int main(void)
{
    u32 v;
    UEX_RESULTS[0] = UEX_ENTERED;
    UEX_RESULTS[1] = 0;
    A0_SLOT_40 = (u32)handler;
    __asm__ volatile(
        ".set push\n .set noreorder\n"
        " .globl uex_fault_pc\n"
        "uex_fault_pc:\n"
        " lw %0, 1(%1)\n"
        " nop\n"
        ".set pop\n"
        : "=r"(v)
        : "r"(0x80100010u)
        : "memory");
    (void)v;
    UEX_RESULTS[4] = (u32)uex_fault_pc;
    UEX_RESULTS[5] = UEX_DONE;
    return 7;
}
