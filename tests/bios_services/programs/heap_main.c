/*
 * Heap: InitHeap over ARENA_SIZE bytes at ARENA, then PARAMS[1] (0: HEAP_OPS)
 * randomised operations (xorshift32 from PARAMS[0]) on HEAP_SLOTS slots: an empty slot
 * gets malloc or calloc of 1..HEAP_MAX_SIZE bytes (calloc'ed bytes must be
 * 0), a full one is freed or realloc'ed. Every block is filled with its
 * slot's byte pattern, checked before free and over the kept part after
 * realloc (both ends of a block and every 32nd byte; calloc's zeros the same way). Every 64 operations the live blocks are checked to lie in the
 * arena, 8-byte aligned and without overlap. At the end every slot is
 * freed and one malloc of the whole arena must succeed (the free blocks
 * joined again).
 * Results: [0] marker [1] operations done [2] pattern errors [3] invariant
 * errors [4] calloc non-zero bytes [5] failed allocations [6] hash of all
 * returned addresses (FNV-1a over the offsets from the arena) [7] whole-
 * arena malloc offset from the arena (0xFFFFFFFF when null) [8] malloc(0)
 * and bad-pointer results [9] done marker
 */
#include "kcalls.h"
#include "heap_params.h"

static void *slot_ptr[HEAP_SLOTS];
static u32 slot_size[HEAP_SLOTS];
static u32 rng;

static u32 next_rand(void)
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

static u32 hash = 2166136261u;
static void hash_word(u32 v)
{
    u32 i;
    for (i = 0; i < 4; i++) {
        hash ^= (v >> (8 * i)) & 0xFF;
        hash *= 16777619u;
    }
}

static void note(void *p)
{
    hash_word(p ? (u32)p - ARENA : 0xFFFFFFFFu);
}

static u32 pattern_errors, invariant_errors, calloc_dirty, failures;

/* The bytes a block's pattern covers: both ends (16 bytes each) and every
   32nd byte between; next_sample steps from one to the next (n = the end). */
static u32 next_sample(u32 i, u32 n)
{
    u32 j = i + 1;
    if (j < 16 || j + 16 >= n)
        return j;
    j = (j + 31) & ~31u;
    return j + 16 < n ? j : n - 16;
}

static void fill(u32 s, u32 to)
{
    u8 *p = slot_ptr[s];
    u32 i;
    for (i = 0; i < to; i = next_sample(i, to))
        p[i] = (u8)(s * 7 + i);
}

/* Checks the first n bytes of the pattern laid over slot_size[s] bytes. */
static void check(u32 s, u32 n)
{
    const u8 *p = slot_ptr[s];
    u32 i;
    for (i = 0; i < n; i = next_sample(i, slot_size[s]))
        if (p[i] != (u8)(s * 7 + i)) {
            pattern_errors++;
            return;
        }
}

static void check_invariants(void)
{
    u32 i, j;
    for (i = 0; i < HEAP_SLOTS; i++) {
        u32 a = (u32)slot_ptr[i];
        if (!a)
            continue;
        if ((a & 7) || a < ARENA || a + slot_size[i] > ARENA + ARENA_SIZE)
            invariant_errors++;
        for (j = i + 1; j < HEAP_SLOTS; j++) {
            u32 b = (u32)slot_ptr[j];
            if (b && a < b + slot_size[j] && b < a + slot_size[i])
                invariant_errors++;
        }
    }
}

int main(void)
{
    u32 op, s, n, ops = PARAMS[1] ? PARAMS[1] : HEAP_OPS;
    u8 *whole;
    RESULTS[0] = 0x48454150u;   /* "HEAP" */
    rng = PARAMS[0];
    k_init_heap((void *)ARENA, ARENA_SIZE);
    for (op = 0; op < ops; op++) {
        u32 r = next_rand();
        s = r % HEAP_SLOTS;
        n = 1 + (next_rand() % HEAP_MAX_SIZE);
        if (!slot_ptr[s]) {
            if (r & 0x100) {
                u32 i;
                const u8 *q;
                slot_ptr[s] = k_calloc(n, 1);
                q = slot_ptr[s];
                if (q)
                    for (i = 0; i < n; i = next_sample(i, n))
                        if (q[i])
                            calloc_dirty++;
            } else {
                slot_ptr[s] = k_malloc(n);
            }
            note(slot_ptr[s]);
            if (!slot_ptr[s]) {
                failures++;
                continue;
            }
            slot_size[s] = n;
            fill(s, n);
        } else if (r & 0x200) {
            void *q = k_realloc(slot_ptr[s], n);
            note(q);
            if (!q) {
                failures++;
                check(s, slot_size[s]);
                continue;
            }
            slot_ptr[s] = q;
            check(s, n < slot_size[s] ? n : slot_size[s]);
            slot_size[s] = n;
            fill(s, n);
        } else {
            check(s, slot_size[s]);
            k_free(slot_ptr[s]);
            slot_ptr[s] = 0;
        }
        if ((op & 63) == 63)
            check_invariants();
    }
    RESULTS[1] = op;
    for (s = 0; s < HEAP_SLOTS; s++) {
        if (slot_ptr[s]) {
            check(s, slot_size[s]);
            k_free(slot_ptr[s]);
            slot_ptr[s] = 0;
        }
    }
    RESULTS[2] = pattern_errors;
    RESULTS[3] = invariant_errors;
    RESULTS[4] = calloc_dirty;
    RESULTS[5] = failures;
    RESULTS[6] = hash;
    whole = k_malloc(ARENA_SIZE - 8);
    RESULTS[7] = whole ? (u32)whole - ARENA : 0xFFFFFFFFu;
    k_free(whole);
    /* malloc(0) is null; freeing a pointer that is no block changes nothing
       and realloc refuses it. */
    k_free((void *)(ARENA + 12));
    RESULTS[8] = (u32)k_malloc(0) | (u32)k_realloc((void *)(ARENA + 12), 4);
    RESULTS[9] = MARK_DONE;
    return 10;
}
