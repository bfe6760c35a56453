/*
 * The console C library's calls that SDK-built programs use beyond the
 * string basics, and the kernel's own memory and card waits:
 * A0:23 strtok, A0:31 qsort, A0:36 bsearch, A0:35 lsearch, A0:12 atob,
 * A0:32 strtod and A0:0B atof on the cases of DECIMAL_CASES, B0:00/B0:01
 * alloc/free_kernel_memory beside the program heap, and B0:5C/B0:5D
 * _card_status/_card_wait around _card_info and _card_read, and A0:9D
 * GetConf around A0:9C SetConf.
 * Parameters (host): [0] count n (up to 24) of words to sort, [1..1+n)
 * the words and one more, [64..64+6*8) eight 6-byte records (u16 key
 * first), [128..) 32 decimal texts in 32-byte slots. They are copied
 * first: the results overwrite them.
 * Results: [0] marker [1..5) strtok: token offsets from the buffer start
 * (-1 null) [5] done marker [11] main's result (start.S) [12..12+n) the
 * sorted words [38..48) bsearch of the first eight words and two absent keys
 * (index or -1) [49..61) the sorted records [61] atob value [62] atob end
 * offset [63..69) kernel memory: three blocks, the reused one, program
 * malloc, free's result [69..77) card: status after info, wait, status,
 * after read, wait, status, frame 0's first word, the status of a bad
 * slot [77..80) lsearch of the third word, an absent key and the word
 * after the n (index or -1; only the n words are searched) [80..) per decimal case:
 * strtod low word, high word, end offset, atof low word, high word
 * [180..183) GetConf's events, threads and stack [183..186) the same after
 * SetConf(12, 5, 0x801F0000) [186..282) per random decimal: strtod low
 * word, high word, end offset.
 */
#include "kcalls.h"
#include "decimal_table.h"

static int cmp_u32(const void *a, const void *b)
{
    u32 x = *(const u32 *)a, y = *(const u32 *)b;
    return x < y ? -1 : x > y;
}

static int cmp_record(const void *a, const void *b)
{
    const u8 *x = a, *y = b;
    u32 kx = x[0] | (x[1] << 8), ky = y[0] | (y[1] << 8);
    return kx < ky ? -1 : kx > ky;
}

#define RANDOM_DECIMALS 32u
#define DECIMAL_SLOT 32u

static u32 words[32];
static u32 unsorted[32];
static char random_text[RANDOM_DECIMALS * DECIMAL_SLOT];
static u8 records[48];
static u8 card_buf[128];
static u32 heap_area[256];

int main(void)
{
    u32 n = PARAMS[0], i, k;
    char text[] = "  alpha,beta;;gamma  ";
    RESULTS[0] = 0x4C494243u;   /* "LIBC" */

    /* The parameters are copied first: the results overwrite them. */
    if (n > 24)
        n = 24;
    for (i = 0; i < n + 1; i++)
        unsorted[i] = PARAMS[1 + i];
    for (i = 0; i < 48; i++)
        records[i] = ((volatile u8 *)&PARAMS[64])[i];
    for (i = 0; i < sizeof random_text; i++)
        random_text[i] = ((volatile char *)&PARAMS[128])[i];

    /* strtok */
    {
        char *t = k_strtok(text, " ,;");
        for (i = 0; i < 4; i++) {
            RESULTS[1 + i] = t ? (u32)(t - text) : 0xFFFFFFFFu;
            t = k_strtok(0, " ,;");
        }
    }

    /* qsort, bsearch, lsearch on the host's words */
    for (i = 0; i < n; i++)
        words[i] = unsorted[i];
    k_qsort(words, n, 4, cmp_u32);
    for (i = 0; i < n; i++)
        RESULTS[12 + i] = words[i];
    for (i = 0; i < 10; i++) {
        u32 key = i < 8 ? unsorted[i] : (i == 8 ? 0xFFFFFFFFu : 0u);
        u32 *at = k_bsearch(&key, words, n, 4, cmp_u32);
        RESULTS[38 + i] = at ? (u32)(at - words) : 0xFFFFFFFFu;
    }
    for (i = 0; i < 3; i++) {
        u32 key = i == 0 ? unsorted[2] : i == 1 ? 0xFFFFFFFFu : unsorted[n];
        u32 *at = k_lsearch(&key, unsorted, n, 4, cmp_u32);
        RESULTS[77 + i] = at ? (u32)(at - unsorted) : 0xFFFFFFFFu;
    }
    k_qsort(records, 8, 6, cmp_record);
    for (i = 0; i < 48; i += 4)
        RESULTS[49 + i / 4] = records[i] | (records[i + 1] << 8) | (records[i + 2] << 16) |
                              ((u32)records[i + 3] << 24);

    /* atob */
    {
        const char *s = "  -1234xyz";
        u32 v = 0;
        const char *end = k_atob(s, &v);
        RESULTS[61] = v;
        RESULTS[62] = (u32)(end - s);
    }

    /* kernel memory beside the program heap */
    {
        void *a, *b, *c;
        k_init_heap(heap_area, sizeof heap_area);
        a = k_alloc_kernel_memory(40);
        b = k_alloc_kernel_memory(100);
        c = k_alloc_kernel_memory(24);
        RESULTS[63] = (u32)a;
        RESULTS[64] = (u32)b;
        RESULTS[65] = (u32)c;
        RESULTS[68] = k_free_kernel_memory(b);
        RESULTS[66] = (u32)k_alloc_kernel_memory(96);
        RESULTS[67] = (u32)k_malloc(16);
    }

    /* card status and wait */
    k_syscall(1);
    RESULTS[69] = k_card_info(0x00);
    RESULTS[69] = (RESULTS[69] << 16) | k_card_status(0);
    RESULTS[70] = k_card_wait(0);
    RESULTS[71] = k_card_status(0);
    RESULTS[72] = (k_card_read(0x00, 0, card_buf) << 16) | k_card_status(0);
    RESULTS[73] = k_card_wait(0);
    RESULTS[74] = k_card_status(0);
    RESULTS[75] = card_buf[0] | (card_buf[1] << 8);
    RESULTS[76] = k_card_status(2);
    k_syscall(2);

    /* strtod and atof */
    k = 80;
#define DECIMAL_CASE(text)                                          \
    {                                                               \
        const char *end = 0;                                        \
        unsigned long long d = k_strtod(text, &end);                \
        RESULTS[k++] = (u32)d;                                      \
        RESULTS[k++] = (u32)(d >> 32);                              \
        RESULTS[k++] = end ? (u32)(end - (const char *)(text)) : 0xFFFFFFFFu; \
        d = k_atof(text);                                           \
        RESULTS[k++] = (u32)d;                                      \
        RESULTS[k++] = (u32)(d >> 32);                              \
    }
    DECIMAL_CASES(DECIMAL_CASE)

    /* the kernel's configuration before and after SetConf */
    k_get_conf((u32 *)&RESULTS[180], (u32 *)&RESULTS[181], (u32 *)&RESULTS[182]);
    k_set_conf(12, 5, 0x801F0000u);
    k_get_conf((u32 *)&RESULTS[183], (u32 *)&RESULTS[184], (u32 *)&RESULTS[185]);

    /* strtod on the host's random decimals */
    for (i = 0; i < RANDOM_DECIMALS; i++) {
        const char *text = &random_text[i * DECIMAL_SLOT], *end = 0;
        unsigned long long v = k_strtod(text, &end);
        RESULTS[186 + 3 * i] = (u32)v;
        RESULTS[187 + 3 * i] = (u32)(v >> 32);
        RESULTS[188 + 3 * i] = (u32)(end - text);
    }
    RESULTS[5] = MARK_DONE;
    return 0;
}
