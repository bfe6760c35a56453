/*
 * The program heap: A0:39 InitHeap(addr, size), A0:33 malloc, A0:34 free,
 * A0:37 calloc, A0:38 realloc.
 *
 * The arena is a row of blocks, each with an 8-byte header: the block's
 * size in bytes (header included, a multiple of 8) with bit 0 set while the
 * block is in use, and a check word (size ^ HEAP_CHECK) that free and
 * realloc test before they trust a pointer. malloc takes the first free
 * block that fits (joining runs of free blocks as it walks) and splits off
 * the rest when at least 16 bytes remain. free joins the block with free
 * blocks after it. Pointers are 8-byte aligned. A pointer that is not a
 * block in use is ignored by free and refused (null) by realloc.
 */
#include "bios_kernel.h"
#include "bios_services.h"

#define HEAP_CHECK  0x48454150u   /* "HEAP" */
#define HEAP_USED   1u
#define HEAP_MIN    16u

u32 kernel_heap_start;   /* first header, 0 before InitHeap */
u32 kernel_heap_end;     /* end of the arena */

typedef struct heap_block {
    u32 size;
    u32 check;
} heap_block;

static heap_block *heap_at(u32 a)
{
    return (heap_block *)a;
}

static void heap_set(u32 a, u32 size_flags)
{
    heap_at(a)->size = size_flags;
    heap_at(a)->check = size_flags ^ HEAP_CHECK;
}

/* The block whose data starts at p, or 0 when p is not a block in use. */
static u32 heap_block_of(u32 p)
{
    u32 a = p - 8;
    heap_block *b;
    if (!kernel_heap_start || (p & 7) || a < kernel_heap_start || p > kernel_heap_end)
        return 0;
    b = heap_at(a);
    if (b->check != (b->size ^ HEAP_CHECK) || !(b->size & HEAP_USED))
        return 0;
    if ((b->size & ~7u) > kernel_heap_end - a)
        return 0;
    return a;
}

/* Joins the free blocks that follow the block at a into it. */
static void heap_join(u32 a)
{
    u32 size = heap_at(a)->size;
    for (;;) {
        u32 n = a + size;
        if (n >= kernel_heap_end || (heap_at(n)->size & HEAP_USED))
            break;
        size += heap_at(n)->size;
    }
    heap_set(a, size);
}

u32 kernel_init_heap(u32 addr, u32 size)
{
    u32 start = (addr + 7) & ~7u;
    u32 end = (addr + size) & ~7u;
    if (addr + size < addr || end <= start || end - start < HEAP_MIN) {
        kernel_heap_start = kernel_heap_end = 0;
        return 0;
    }
    kernel_heap_start = start;
    kernel_heap_end = end;
    heap_set(start, end - start);
    return 0;
}

/* Splits the block at a to need bytes when the rest is big enough and
   marks it used. */
static void heap_take(u32 a, u32 need)
{
    u32 size = heap_at(a)->size & ~7u;
    if (size - need >= HEAP_MIN) {
        heap_set(a + need, size - need);
        size = need;
    }
    heap_set(a, size | HEAP_USED);
}

void *kernel_malloc(u32 n)
{
    u32 a, need;
    if (!kernel_heap_start || n == 0 || n > 0x7FFFFFF0u)
        return 0;
    need = ((n + 7) & ~7u) + 8;
    for (a = kernel_heap_start; a < kernel_heap_end; a += heap_at(a)->size & ~7u) {
        if (heap_at(a)->size & HEAP_USED)
            continue;
        heap_join(a);
        if (heap_at(a)->size >= need) {
            heap_take(a, need);
            return (void *)(a + 8);
        }
    }
    return 0;
}

u32 kernel_free(u32 p)
{
    u32 a = heap_block_of(p);
    if (a) {
        heap_set(a, heap_at(a)->size & ~HEAP_USED);
        heap_join(a);
    }
    return 0;
}

void *kernel_calloc(u32 count, u32 size)
{
    u32 n, i;
    u8 *p;
    if (count && size > 0xFFFFFFFFu / count)
        return 0;
    n = count * size;
    p = kernel_malloc(n);
    if (p)
        for (i = 0; i < n; i++)
            p[i] = 0;
    return p;
}

void *kernel_realloc(u32 p, u32 n)
{
    u32 a, old, have, need, i;
    u8 *q;
    if (!p)
        return kernel_malloc(n);
    a = heap_block_of(p);
    if (!a)
        return 0;
    if (n == 0) {
        kernel_free(p);
        return 0;
    }
    if (n > 0x7FFFFFF0u)
        return 0;
    need = ((n + 7) & ~7u) + 8;
    /* Grow in place over free blocks that follow. */
    old = heap_at(a)->size & ~7u;
    heap_set(a, old);
    heap_join(a);
    have = heap_at(a)->size;
    if (have >= need) {
        heap_take(a, need);
        return (void *)p;
    }
    heap_take(a, old);
    q = kernel_malloc(n);
    if (!q)
        return 0;             /* the old block stays as it was */
    for (i = 0; i < old - 8; i++)
        q[i] = ((const u8 *)p)[i];
    kernel_free(p);
    return q;
}
