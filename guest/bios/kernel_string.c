/*
 * A0 string, memory and conversion functions with the C library contracts.
 * Bytes compare as unsigned. A null pointer argument makes a function return
 * 0 (or a null pointer) without touching memory, where the C library would
 * fault. Only byte accesses are used, so no argument alignment is required.
 */
#include "bios_kernel.h"

static u32 kernel_rand_seed;

u32 kernel_strlen(const char *s)
{
    u32 n = 0;
    if (!s)
        return 0;
    while (s[n])
        n++;
    return n;
}

int kernel_strcmp(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    for (;;) {
        u32 ca = (u8)*a++, cb = (u8)*b++;
        if (ca != cb)
            return (int)ca - (int)cb;
        if (!ca)
            return 0;
    }
}

int kernel_strncmp(const char *a, const char *b, u32 n)
{
    if (!a || !b)
        return 0;
    while (n--) {
        u32 ca = (u8)*a++, cb = (u8)*b++;
        if (ca != cb)
            return (int)ca - (int)cb;
        if (!ca)
            return 0;
    }
    return 0;
}

char *kernel_strcpy(char *dst, const char *src)
{
    char *d = dst;
    if (!dst || !src)
        return 0;
    while ((*d++ = *src++) != 0)
        ;
    return dst;
}

char *kernel_strncpy(char *dst, const char *src, u32 n)
{
    u32 i = 0;
    if (!dst || !src)
        return 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    for (; i < n; i++)
        dst[i] = 0;
    return dst;
}

char *kernel_strcat(char *dst, const char *src)
{
    if (!dst || !src)
        return 0;
    kernel_strcpy(dst + kernel_strlen(dst), src);
    return dst;
}

char *kernel_strncat(char *dst, const char *src, u32 n)
{
    char *d;
    if (!dst || !src)
        return 0;
    d = dst + kernel_strlen(dst);
    while (n-- && *src)
        *d++ = *src++;
    *d = 0;
    return dst;
}

char *kernel_strchr(const char *s, int c)
{
    if (!s)
        return 0;
    for (;; s++) {
        if (*s == (char)c)
            return (char *)s;
        if (!*s)
            return 0;
    }
}

char *kernel_strrchr(const char *s, int c)
{
    const char *last = 0;
    if (!s)
        return 0;
    for (;; s++) {
        if (*s == (char)c)
            last = s;
        if (!*s)
            return (char *)last;
    }
}

char *kernel_strpbrk(const char *s, const char *set)
{
    if (!s || !set)
        return 0;
    for (; *s; s++)
        if (kernel_strchr(set, *s))
            return (char *)s;
    return 0;
}

u32 kernel_strspn(const char *s, const char *set)
{
    u32 n = 0;
    if (!s || !set)
        return 0;
    while (s[n] && kernel_strchr(set, s[n]))
        n++;
    return n;
}

u32 kernel_strcspn(const char *s, const char *set)
{
    u32 n = 0;
    if (!s || !set)
        return 0;
    while (s[n] && !kernel_strchr(set, s[n]))
        n++;
    return n;
}

char *kernel_strstr(const char *s, const char *needle)
{
    u32 n;
    if (!s || !needle)
        return 0;
    n = kernel_strlen(needle);
    for (; *s; s++)
        if (kernel_strncmp(s, needle, n) == 0)
            return (char *)s;
    return n == 0 ? (char *)s : 0;
}

int kernel_toupper(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

int kernel_tolower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

void *kernel_memcpy(void *dst, const void *src, u32 n)
{
    u8 *d = dst;
    const u8 *s = src;
    if (!dst || !src)
        return 0;
    while (n--)
        *d++ = *s++;
    return dst;
}

void *kernel_memmove(void *dst, const void *src, u32 n)
{
    u8 *d = dst;
    const u8 *s = src;
    if (!dst || !src)
        return 0;
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        d += n;
        s += n;
        while (n--)
            *--d = *--s;
    }
    return dst;
}

void *kernel_memset(void *dst, int c, u32 n)
{
    u8 *d = dst;
    if (!dst)
        return 0;
    while (n--)
        *d++ = (u8)c;
    return dst;
}

int kernel_memcmp(const void *a, const void *b, u32 n)
{
    const u8 *pa = a, *pb = b;
    if (!a || !b)
        return 0;
    for (; n; n--, pa++, pb++)
        if (*pa != *pb)
            return (int)*pa - (int)*pb;
    return 0;
}

void *kernel_memchr(const void *s, int c, u32 n)
{
    const u8 *p = s;
    if (!s)
        return 0;
    for (; n; n--, p++)
        if (*p == (u8)c)
            return (void *)p;
    return 0;
}

/* bcopy(src, dst, n), bzero(dst, n), bcmp(a, b, n). */
void kernel_bcopy(const void *src, void *dst, u32 n)
{
    kernel_memmove(dst, src, n);
}

void kernel_bzero(void *dst, u32 n)
{
    kernel_memset(dst, 0, n);
}

int kernel_bcmp(const void *a, const void *b, u32 n)
{
    return kernel_memcmp(a, b, n);
}

int kernel_abs(int v)
{
    return v < 0 ? (int)(0u - (u32)v) : v;
}

/* atoi/atol: optional blanks, optional sign, decimal digits; wraps. */
int kernel_atoi(const char *s)
{
    u32 v = 0;
    int neg = 0;
    if (!s)
        return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
        s++;
    if (*s == '-' || *s == '+')
        neg = *s++ == '-';
    while (*s >= '0' && *s <= '9')
        v = v * 10u + (u32)(*s++ - '0');
    return (int)(neg ? 0u - v : v);
}

/* rand: 15-bit results of a 32-bit linear congruential generator. */
int kernel_rand(void)
{
    kernel_rand_seed = kernel_rand_seed * 1103515245u + 12345u;
    return (int)((kernel_rand_seed >> 16) & 0x7FFF);
}

void kernel_srand(u32 seed)
{
    kernel_rand_seed = seed;
}

/* A0:44 FlushCache: does nothing and returns 0. The runtime this BIOS is
   built for keeps no stale instruction-cache copy of rewritten code (its
   code-validity tracking handles rewrites), so there is nothing to discard. */
u32 kernel_flush_cache(void)
{
    return 0;
}
