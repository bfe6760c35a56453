/*
 * The kernel's own memory: B0:00 alloc_kernel_memory(size) and B0:01
 * free_kernel_memory(p), served from an arena in the kernel's BSS with the
 * program heap's allocator (kernel_heap.c: first fit, 8-byte headers, a
 * check word), so they never touch the program's heap. Linked after the
 * other kernel code, so that its addresses stay where they were.
 */
#include "bios_kernel.h"
#include "bios_services.h"

#define KERNEL_MEMORY_BYTES 0x1000u

extern u32 kernel_heap_start, kernel_heap_end;
u32 kernel_init_heap(u32 addr, u32 size);
LONG_CALL u32 rom_irq_off(void);
LONG_CALL void rom_irq_restore(u32 sr);

static u32 kernel_memory_arena[KERNEL_MEMORY_BYTES / 4];
u32 kernel_memory_start, kernel_memory_end;   /* the arena's bounds, 0 before first use */

/* Exchanges the program heap's bounds with the kernel arena's, so the
   allocator works on the other one (with interrupts off around the pair
   of exchanges, so an event handler's malloc never lands in the kernel's
   arena). */
static void kernel_memory_swap(void)
{
    u32 s = kernel_heap_start, e = kernel_heap_end;
    kernel_heap_start = kernel_memory_start;
    kernel_heap_end = kernel_memory_end;
    kernel_memory_start = s;
    kernel_memory_end = e;
}

void *kernel_alloc_kernel_memory(u32 size)
{
    void *p;
    u32 sr = rom_irq_off();
    if (!kernel_memory_start) {
        u32 s = kernel_heap_start, e = kernel_heap_end;
        kernel_init_heap((u32)kernel_memory_arena, KERNEL_MEMORY_BYTES);
        kernel_memory_start = kernel_heap_start;
        kernel_memory_end = kernel_heap_end;
        kernel_heap_start = s;
        kernel_heap_end = e;
    }
    kernel_memory_swap();
    p = kernel_malloc(size);
    kernel_memory_swap();
    rom_irq_restore(sr);
    return p;
}

u32 kernel_free_kernel_memory(u32 p)
{
    u32 sr;
    if (!kernel_memory_start)
        return 0;
    sr = rom_irq_off();
    kernel_memory_swap();
    kernel_free(p);
    kernel_memory_swap();
    rom_irq_restore(sr);
    return 0;
}
