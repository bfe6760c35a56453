/*
 * Memory helpers of the ROM code (byte accesses, so any alignment works).
 * The ROM has its own copies because ROM code cannot call the kernel's
 * functions directly.
 */
#include "bios_boot.h"

void rom_memcpy(void *dst, const void *src, u32 n)
{
    u8 *d = dst;
    const u8 *s = src;
    while (n--)
        *d++ = *s++;
}

/* Copies n bytes between areas that may overlap. */
void rom_memmove(void *dst, const void *src, u32 n)
{
    u8 *d = dst;
    const u8 *s = src;
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else if (d > s) {
        d += n;
        s += n;
        while (n--)
            *--d = *--s;
    }
}

void rom_memset(void *dst, u32 c, u32 n)
{
    u8 *d = dst;
    while (n--)
        *d++ = (u8)c;
}

int rom_memeq(const void *a, const void *b, u32 n)
{
    const u8 *pa = a, *pb = b;
    while (n--)
        if (*pa++ != *pb++)
            return 0;
    return 1;
}

int rom_toupper(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

/* Interrupts off around polled device work; the old status register is
   handed back to rom_irq_restore. */
u32 rom_irq_off(void)
{
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr & ~1u));
    return sr;
}

void rom_irq_restore(u32 sr)
{
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
}
