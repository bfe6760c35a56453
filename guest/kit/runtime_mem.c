/*
 * memcpy, memmove, memset and memcmp for guest programs. Aligned blocks move
 * a word at a time, the rest byte by byte. This file must be built with
 * -fno-builtin -fno-tree-loop-distribute-patterns, or gcc turns the copy
 * loops back into calls to memcpy and memset, i.e. into endless recursion.
 */
#include "runtime.h"

typedef __UINTPTR_TYPE__ rt_uptr;

/* Whether both addresses are word aligned. */
static int both_aligned(const void *a, const void *b)
{
    return (((rt_uptr)a | (rt_uptr)b) & 3u) == 0;
}

void *TW_RT(memcpy)(void *dst, const void *src, rt_size n)
{
    unsigned char *d = (unsigned char *)dst;
    const unsigned char *s = (const unsigned char *)src;
    if (both_aligned(d, s)) {
        for (; n >= 4; n -= 4, d += 4, s += 4)
            *(rt_u32 *)d = *(const rt_u32 *)s;
    }
    for (; n > 0; n--)
        *d++ = *s++;
    return dst;
}

void *TW_RT(memmove)(void *dst, const void *src, rt_size n)
{
    unsigned char *d = (unsigned char *)dst;
    const unsigned char *s = (const unsigned char *)src;
    if ((rt_uptr)d - (rt_uptr)s >= (rt_uptr)n) {
        /* No harmful overlap: the destination starts before the source or
         * after its end, so a forward copy never overwrites unread bytes. */
        if (both_aligned(d, s)) {
            for (; n >= 4; n -= 4, d += 4, s += 4)
                *(rt_u32 *)d = *(const rt_u32 *)s;
        }
        for (; n > 0; n--)
            *d++ = *s++;
        return dst;
    }
    /* The destination overlaps the source's tail: copy from the end. */
    d += n;
    s += n;
    if (both_aligned(d, s)) {
        for (; n >= 4; n -= 4) {
            d -= 4;
            s -= 4;
            *(rt_u32 *)d = *(const rt_u32 *)s;
        }
    }
    for (; n > 0; n--)
        *--d = *--s;
    return dst;
}

void *TW_RT(memset)(void *dst, int value, rt_size n)
{
    unsigned char *d = (unsigned char *)dst;
    unsigned char b = (unsigned char)value;
    if (((rt_uptr)d & 3u) == 0) {
        rt_u32 w = b;
        w |= w << 8;
        w |= w << 16;
        for (; n >= 4; n -= 4, d += 4)
            *(rt_u32 *)d = w;
    }
    for (; n > 0; n--)
        *d++ = b;
    return dst;
}

int TW_RT(memcmp)(const void *a, const void *b, rt_size n)
{
    const unsigned char *p = (const unsigned char *)a;
    const unsigned char *q = (const unsigned char *)b;
    for (; n > 0; n--, p++, q++) {
        if (*p != *q)
            return *p < *q ? -1 : 1;
    }
    return 0;
}
