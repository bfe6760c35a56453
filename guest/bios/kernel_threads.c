/*
 * Threads: B0:0E OpenThread and B0:0F CloseThread (ChangeThread is in
 * kernel_entry.S), and the exception exit hook of B0:18/19. Handles are
 * 0xFF000000 | TCB index.
 */
#include "bios_kernel.h"

/* B0:0E OpenThread(pc, sp, gp): the first free TCB becomes a thread that
   starts at pc with that stack and gp and interrupts enabled; returns its
   handle or 0xFFFFFFFF when every TCB is in use. */
u32 kernel_open_thread(u32 pc, u32 sp, u32 gp)
{
    u32 i, r;
    for (i = 0; i < TCB_COUNT; i++) {
        tcb *t = &kernel_tcbs[i];
        if (t->status == TCB_STATUS_USED)
            continue;
        for (r = 0; r < 32; r++)
            t->reg[r] = 0;
        t->reg[28] = gp;
        t->reg[29] = sp;
        t->reg[30] = sp;
        t->pc = pc;
        t->hi = 0;
        t->lo = 0;
        t->sr = SR_IM2 | SR_IEP;
        t->cause = 0;
        t->status = TCB_STATUS_USED;
        return THREAD_HANDLE_BASE | i;
    }
    return 0xFFFFFFFFu;
}

/* B0:0F CloseThread(handle): frees the TCB; returns 1 (0 for a bad handle). */
u32 kernel_close_thread(u32 handle)
{
    u32 index = handle & 0xFFFF;
    if ((handle & 0xFFFF0000u) != THREAD_HANDLE_BASE || index >= TCB_COUNT)
        return 0;
    kernel_tcbs[index].status = TCB_STATUS_FREE;
    return 1;
}

/* B0:18 ResetEntryInt: exceptions end by resuming the current thread. */
u32 kernel_reset_entry_int(void)
{
    kernel_exit_hook = 0;
    return 0;
}

/* B0:19 HookEntryInt(buf): after an interrupt has been served, the handler
   continues with longjmp(buf, 1) instead of resuming the thread; the hooked
   code ends the exception with B0:17 ReturnFromException. */
u32 kernel_hook_entry_int(u32 buf)
{
    kernel_exit_hook = buf;
    return 0;
}

/* C0:05 get_free_TCB_slot: index of the first free TCB, or 0xFFFFFFFF. */
u32 kernel_free_tcb_slot(void)
{
    u32 i;
    for (i = 0; i < TCB_COUNT; i++)
        if (kernel_tcbs[i].status != TCB_STATUS_USED)
            return i;
    return 0xFFFFFFFFu;
}
