/*
 * The C half of the exception handler. kernel_exception_entry has saved the
 * interrupted context in the current TCB; this code serves the cause and may
 * change the current TCB (a thread switch) before the entry code resumes the
 * current thread from its TCB.
 *
 * Interrupts: every line pending in I_STAT & I_MASK is acknowledged (its
 * I_STAT bit written as 0) and its event delivered, lowest line first.
 * SYSCALL: resumes after the instruction; codes 1 and 2 enter and leave a
 * critical section (IEc of the interrupted context), code 3 switches to the
 * thread whose TCB is in a1 when that TCB is in use.
 * Any other exception resumes after the faulting instruction.
 */
#include "bios_kernel.h"
#include "bios_calls.h"

/* Event class delivered for each interrupt line (spec EV_SPEC_INT). */
static const u32 kernel_irq_event_class[IRQ_LINE_COUNT] = {
    EV_CLASS_RCNT(3),   /* 0 VBlank: root counter 3 */
    EV_CLASS_HW(2),     /* 1 GPU */
    EV_CLASS_HW(3),     /* 2 CD-ROM */
    EV_CLASS_HW(4),     /* 3 DMA */
    EV_CLASS_RCNT(0),   /* 4 root counter 0 */
    EV_CLASS_RCNT(1),   /* 5 root counter 1 */
    EV_CLASS_RCNT(2),   /* 6 root counter 2 */
    EV_CLASS_HW(8),     /* 7 controllers and memory cards (SIO0) */
    EV_CLASS_HW(0xB),   /* 8 serial port (SIO1) */
    EV_CLASS_HW(9),     /* 9 SPU */
    EV_CLASS_HW(0xA),   /* 10 lightpen / PIO */
};

tcb *kernel_current_tcb(void)
{
    return (tcb *)kernel_pcb.current_tcb;
}

/* Acknowledges and delivers every pending, enabled interrupt line. */
static void kernel_irq_service(void)
{
    u32 pending = HW_REG32(HW_I_STAT) & HW_REG32(HW_I_MASK) & 0x7FF;
    u32 line;
    for (line = 0; line < IRQ_LINE_COUNT; line++) {
        u32 bit = 1u << line;
        if (!(pending & bit))
            continue;
        HW_REG32(HW_I_STAT) = ~bit;
        kernel_deliver_event(kernel_irq_event_class[line], EV_SPEC_INT);
    }
}

/* The TCB a SYSCALL 3 names, or 0 when it is not a TCB in use. */
static tcb *kernel_tcb_from_address(u32 addr)
{
    u32 base = (u32)&kernel_tcbs[0];
    u32 off = addr - base;
    u32 i;
    if (off >= sizeof(kernel_tcbs))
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
        kernel_irq_service();
        if (kernel_exit_hook)
            kernel_longjmp((u32 *)kernel_exit_hook, 1);
    } else if (code == 8) {
        kernel_syscall(cur);
    } else {
        cur->pc += 4;
    }
}
