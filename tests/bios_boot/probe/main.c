/*
 * Probe program of the BIOS boot test: the BIOS's development entry starts it
 * after the shell. It calls the kernel through the A0 and B0 vectors (string
 * functions, events, threads) and leaves each result in a word of the result
 * block at PROBE_RESULTS, which the host reads after the run:
 *   [0] entry marker  [1] strlen  [2] strcmp sign  [3] event handle
 *   [4] EnableEvent   [5] TestEvent before DeliverEvent  [6] after it
 *   [7] thread handle [8] word written by the second thread
 *   [9] ChangeThread result back in the first thread  [10] done marker
 *   [11] main's result (the number of result words), stored by start.S,
 *        which then ends the first thread's run by jumping to pc 0
 *   [12] ChangeThread result in the second thread once it runs again
 *
 * How the run ends: main returns to start.S, which jumps to pc 0. The guest
 * run scheduler then hands the processor back to the thread that last
 * switched away through ChangeThread, the second thread; it resumes after
 * its ChangeThread as if that had returned 1, records it and returns to its
 * start return address, 0. With no thread left to hand back to, the run
 * ends.
 */
typedef unsigned int u32;

#define PROBE_RESULTS   ((volatile u32 *)0x80100000u)
#define PROBE_ENTERED   0x50524F42u   /* "PROB" */
#define PROBE_DONE      0x444F4E45u   /* "DONE" */
#define PROBE_THREAD    0x7EADu

/* calls.S: t1 = fn, arguments shifted down, jump to the vector. */
u32 probe_a0(u32 fn, u32 a, u32 b, u32 c);
u32 probe_b0(u32 fn, u32 a, u32 b, u32 c);

static u32 main_thread;
static u32 thread_stack[256];

static void second_thread(void)
{
    PROBE_RESULTS[8] = PROBE_THREAD;
    PROBE_RESULTS[12] = probe_b0(0x10, main_thread, 0, 0);   /* ChangeThread back */
}

int main(void)
{
    static const char name[] = "tarnwick";
    static const char abc[] = "abc", abd[] = "abd";
    u32 gp, ev, th;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    PROBE_RESULTS[0] = PROBE_ENTERED;
    PROBE_RESULTS[1] = probe_a0(0x1B, (u32)name, 0, 0);                     /* strlen */
    PROBE_RESULTS[2] = (int)probe_a0(0x17, (u32)abc, (u32)abd, 0) < 0;      /* strcmp */
    ev = probe_b0(0x08, 0xF0000010u, 0x0002u, 0x2000u);                     /* OpenEvent */
    PROBE_RESULTS[3] = ev;
    PROBE_RESULTS[4] = probe_b0(0x0C, ev, 0, 0);                            /* EnableEvent */
    PROBE_RESULTS[5] = probe_b0(0x0B, ev, 0, 0);                            /* TestEvent */
    probe_b0(0x07, 0xF0000010u, 0x0002u, 0);                                /* DeliverEvent */
    PROBE_RESULTS[6] = probe_b0(0x0B, ev, 0, 0);                            /* TestEvent */
    main_thread = 0xFF000000u;
    th = probe_b0(0x0E, (u32)second_thread, (u32)&thread_stack[252], gp); /* OpenThread */
    PROBE_RESULTS[7] = th;
    PROBE_RESULTS[9] = probe_b0(0x10, th, 0, 0);                            /* ChangeThread */
    PROBE_RESULTS[10] = PROBE_DONE;
    return 11;
}
