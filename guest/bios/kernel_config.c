/*
 * A0:9C SetConf(events, threads, stack) and A0:9D GetConf(&events,
 * &threads, &stack): the sizes of the kernel's EvCB and TCB tables and the
 * default stack top of the programs it starts. SetConf sizes the tables
 * as SYSTEM.CNF's EVENT and TCB lines do (clamped to the kernel's room),
 * which frees every event and every thread but the running one. Linked
 * after the other kernel code, so that its addresses stay where they were.
 */
#include "bios_kernel.h"
#include "bios_services.h"
#include "bios_boot.h"

extern u32 kernel_tcb_count, kernel_evcb_count;
extern u32 rom_boot_stack_top;
u32 kernel_conf_stack;   /* SetConf's stack top, 0 = none set */

u32 kernel_set_conf(u32 events, u32 threads, u32 stack)
{
    kernel_configure_tables(threads, events);
    kernel_conf_stack = stack;
    return 0;
}

u32 kernel_get_conf(u32 *events, u32 *threads, u32 *stack)
{
    if (events)
        *events = kernel_evcb_count;
    if (threads)
        *threads = kernel_tcb_count;
    if (stack)
        *stack = kernel_conf_stack  ? kernel_conf_stack
                 : rom_boot_stack_top ? rom_boot_stack_top
                                      : PROGRAM_STACK_TOP;
    return 0;
}
