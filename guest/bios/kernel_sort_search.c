/*
 * The console C library's token, sort and search calls: A0:23 strtok,
 * A0:31 qsort, A0:35 lsearch and A0:36 bsearch. The comparison functions
 * are the caller's, called with pointers to the elements (key first for
 * the searches). Linked after the other kernel code, so that its addresses
 * stay where they were.
 */
#include "bios_kernel.h"
#include "bios_hw.h"

typedef int (*compare_fn)(const void *a, const void *b);

static char *strtok_next;   /* where the next strtok(0, ...) goes on */

static int in_set(char c, const char *set)
{
    for (; *set; set++)
        if (*set == c)
            return 1;
    return 0;
}

/* A0:23 strtok(s, delim): the next token of s (of the string the last
   call worked on when s is null), delimiters before it skipped and the
   one after it replaced by 0; null when no token is left. */
char *kernel_strtok(char *s, const char *delim)
{
    char *tok;
    if (!s)
        s = strtok_next;
    if (!s || !delim)
        return 0;
    while (*s && in_set(*s, delim))
        s++;
    if (!*s) {
        strtok_next = 0;
        return 0;
    }
    tok = s;
    while (*s && !in_set(*s, delim))
        s++;
    if (*s)
        *s++ = 0;
    strtok_next = s;
    return tok;
}

static void swap_bytes(u8 *a, u8 *b, u32 n)
{
    while (n--) {
        u8 t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Moves the element at i down the heap of n elements to its place. */
static void sift_down(u8 *base, u32 i, u32 n, u32 width, compare_fn cmp)
{
    for (;;) {
        u32 child = 2 * i + 1, big = i;
        if (child < n && cmp(base + child * width, base + big * width) > 0)
            big = child;
        if (child + 1 < n && cmp(base + (child + 1) * width, base + big * width) > 0)
            big = child + 1;
        if (big == i)
            return;
        swap_bytes(base + i * width, base + big * width, width);
        i = big;
    }
}

/* A0:31 qsort(base, count, width, cmp): sorts in place in ascending order
   of cmp (a heap sort: no recursion, no memory of its own; the order of
   equal elements is not kept). */
void kernel_qsort(void *base, u32 count, u32 width, compare_fn cmp)
{
    u8 *b = base;
    u32 i;
    if (!b || !cmp || count < 2 || width == 0)
        return;
    for (i = count / 2; i-- > 0;)
        sift_down(b, i, count, width, cmp);
    for (i = count - 1; i > 0; i--) {
        swap_bytes(b, b + i * width, width);
        sift_down(b, 0, i, width, cmp);
    }
}

/* A0:35 lsearch(key, base, count, width, cmp): the first element that
   compares equal to the key, null when none does (the table is not
   extended). */
void *kernel_lsearch(const void *key, void *base, u32 count, u32 width, compare_fn cmp)
{
    u8 *p = base;
    if (!p || !cmp)
        return 0;
    for (; count; count--, p += width)
        if (cmp(key, p) == 0)
            return p;
    return 0;
}

/* A0:36 bsearch(key, base, count, width, cmp): an element of the sorted
   table that compares equal to the key, null when none does. */
void *kernel_bsearch(const void *key, void *base, u32 count, u32 width, compare_fn cmp)
{
    u8 *b = base;
    u32 lo = 0, hi = count;
    if (!b || !cmp)
        return 0;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        int c = cmp(key, b + mid * width);
        if (c == 0)
            return b + mid * width;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}
