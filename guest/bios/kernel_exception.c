/*
 * The C half of the exception handler. kernel_exception_entry has saved the
 * interrupted context in the current TCB; this code serves the cause and may
 * change the current TCB (a thread switch) before the entry code resumes the
 * current thread from its TCB.
 *
 * Interrupts: the interrupt chain is walked once (kernel_interrupts.c); its
 * records acknowledge lines and deliver events. Then the exception ends by
 * resuming the current thread, or, after B0:19 HookEntryInt
 * (SetCustomExitFromException), by longjmp(buffer, 1).
 * SYSCALL: resumes after the instruction; codes 1 and 2 enter and leave a
 * critical section (IEc of the interrupted context), code 3 switches to the
 * thread whose TCB is in a1 when that TCB is in use.
 * Any other exception is offered to the program's records on the chain (a
 * program's own handler for bus or address errors, say, is such a record).
 * When no record took it, the handler in the word at 0x300 is called, as
 * the console's kernel calls its A0 table's function 0x40: a program may
 * point that word at its own handler. The thread resumes where its pc then
 * stands, which a handler may move; when the pc is unchanged, after the
 * faulting instruction.
 */
#include "bios_kernel.h"
#include "bios_calls.h"
#include "bios_services.h"

tcb *kernel_current_tcb(void)
{
    return (tcb *)kernel_pcb.current_tcb;
}

/* The TCB a SYSCALL 3 names, or 0 when it is not a TCB in use. */
static tcb *kernel_tcb_from_address(u32 addr)
{
    u32 base = (u32)&kernel_tcbs[0];
    u32 off = addr - base;
    u32 i;
    if (off >= TCB_COUNT * TCB_SIZE)
        return 0;
    for (i = 0; i < TCB_COUNT; i++) {
        if (off == i * TCB_SIZE)
            return kernel_tcbs[i].status == TCB_STATUS_USED ? &kernel_tcbs[i] : 0;
    }
    return 0;
}

static void kernel_syscall(tcb *cur)
{
    u32 code = cur->reg[4];
    cur->pc += 4;
    if (code == SYS_ENTER_CRITICAL) {
        cur->reg[2] = (cur->sr & SR_IEP) ? 1 : 0;
        cur->sr &= ~SR_IEP;
    } else if (code == SYS_EXIT_CRITICAL) {
        cur->sr |= SR_IEP | SR_IM2;
    } else if (code == SYS_CHANGE_THREAD) {
        tcb *next = kernel_tcb_from_address(cur->reg[5]);
        if (next)
            kernel_pcb.current_tcb = (u32)next;
    }
}

void kernel_exception(void)
{
    tcb *cur = kernel_current_tcb();
    u32 code = (cur->cause >> 2) & 0x1F;
    if (code == 0) {
        kernel_int_chain_run(1);
        if (kernel_exit_hook)
            kernel_longjmp((u32 *)kernel_exit_hook, 1);
    } else if (code == 8) {
        kernel_syscall(cur);
    } else {
        u32 pc = cur->pc;
        if (!kernel_int_chain_run(0)) {
            u32 handler = *(volatile u32 *)KVAR_UNRESOLVED_EXC;
            if (handler)
                ((void (*)(void))handler)();
            if (cur->pc == pc)
                cur->pc += 4;
        }
    }
}

void kernel_unresolved_exception(void)
{
}
