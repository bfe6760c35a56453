/*
 * Kernel start-up: called once by the reset code after it copied the kernel
 * into RAM and cleared the kernel's BSS. Installs the vector stubs, fills the
 * kernel words at 0x108..0x124, makes TCB 0 the running thread and frees the
 * other TCBs and all EvCBs.
 */
#include "bios_kernel.h"
#include "bios_services.h"

tcb kernel_tcbs[TCB_MAX];
evcb kernel_evcbs[EVCB_MAX];
u32 kernel_tcb_count;
u32 kernel_evcb_count;
pcb kernel_pcb;
u32 kernel_exit_hook;
u32 kernel_exc_stack[KERNEL_EXC_STACK_WORDS] __attribute__((aligned(8)));

extern const u32 kernel_vector_templates[16];

/* Copies one 4-word stub template to its vector address. */
static void kernel_install_stub(u32 vector, const u32 *words)
{
    volatile u32 *dst = (volatile u32 *)vector;
    dst[0] = words[0];
    dst[1] = words[1];
    dst[2] = words[2];
    dst[3] = words[3];
}

/* Sizes the TCB and EvCB tables (SYSTEM.CNF's TCB and EVENT values,
   clamped to 1..TCB_MAX and 1..EVCB_MAX) and frees every entry except the
   running thread's TCB 0. */
void kernel_configure_tables(u32 tcbs, u32 evcbs)
{
    u32 i;
    kernel_tcb_count = tcbs < 1 ? 1 : tcbs > TCB_MAX ? TCB_MAX : tcbs;
    kernel_evcb_count = evcbs < 1 ? 1 : evcbs > EVCB_MAX ? EVCB_MAX : evcbs;
    for (i = 1; i < TCB_MAX; i++)
        kernel_tcbs[i].status = TCB_STATUS_FREE;
    for (i = 0; i < EVCB_MAX; i++)
        kernel_evcbs[i].status = EV_STATUS_FREE;
    KWORD(KVAR_TCB_SIZE) = kernel_tcb_count * TCB_SIZE;
    KWORD(KVAR_EVCB_SIZE) = kernel_evcb_count * EVCB_SIZE;
}

void kernel_init(void)
{
    u32 i;
    kernel_tcb_count = TCB_DEFAULT;
    kernel_evcb_count = EVCB_DEFAULT;
    for (i = 0; i < TCB_COUNT; i++)
        kernel_tcbs[i].status = TCB_STATUS_FREE;
    for (i = 0; i < EVCB_COUNT; i++)
        kernel_evcbs[i].status = EV_STATUS_FREE;

    /* The boot thread: TCB 0, in use, resumed with interrupts enabled. */
    kernel_tcbs[0].status = TCB_STATUS_USED;
    kernel_tcbs[0].sr = SR_IM2 | SR_IEP;
    kernel_pcb.current_tcb = (u32)&kernel_tcbs[0];
    kernel_exit_hook = 0;
    kernel_interrupts_init();

    KWORD(KVAR_PCB_PTR) = (u32)&kernel_pcb;
    KWORD(KVAR_PCB_SIZE) = sizeof(pcb);
    KWORD(KVAR_TCB_BASE) = (u32)&kernel_tcbs[0];
    KWORD(KVAR_TCB_SIZE) = TCB_COUNT * TCB_SIZE;
    KWORD(KVAR_EVCB_BASE) = (u32)&kernel_evcbs[0];
    KWORD(KVAR_EVCB_SIZE) = EVCB_COUNT * EVCB_SIZE;
    KWORD(KVAR_UNRESOLVED_EXC) = (u32)kernel_unresolved_exception;

    /* Call vectors first, the exception vector last: a nonzero word at 0x80
       tells the runtime that an exception handler is installed. */
    kernel_install_stub(KERNEL_VECTOR_A0, &kernel_vector_templates[4]);
    kernel_install_stub(KERNEL_VECTOR_B0, &kernel_vector_templates[8]);
    kernel_install_stub(KERNEL_VECTOR_C0, &kernel_vector_templates[12]);
    kernel_install_stub(KERNEL_VECTOR_EXC, &kernel_vector_templates[0]);
}
