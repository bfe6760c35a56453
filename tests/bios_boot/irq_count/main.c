/*
 * Interrupt-count program of the device boot test: started by the BIOS's
 * development entry, it opens call-mode events for VBlank and root counters
 * 0 and 2 with its own handlers, programs the counters (counter 0 on the
 * system clock with target 56448, counter 2 on the 1/8 clock with target
 * 35280, both resetting on the target and repeating), unmasks the three
 * lines and enables interrupts. The handlers count the counter interrupts
 * that arrive between VBlank number IRQC_FIRST and VBlank number
 * IRQC_FIRST + IRQC_FRAMES; then the program stores its counts in the
 * result block at IRQC_RESULTS and ends:
 *   [0] entry marker  [1] VBlanks seen  [2] counter 0 interrupts in the
 *   window  [3] counter 2 interrupts in the window  [4] event handles valid
 *   [5] done marker   [11] main's result, stored by the boot probe's start
 *   (probe/start.S, shared with the boot test), which then jumps to pc 0 and
 *   so ends the guest run
 */
typedef unsigned int u32;

#define IRQC_RESULTS  ((volatile u32 *)0x80100000u)
#define IRQC_ENTERED  0x49525143u   /* "IRQC" */
#define IRQC_DONE     0x444F4E45u   /* "DONE" */
#define IRQC_FIRST    2u
#define IRQC_FRAMES   5u

#define HW32(a)       (*(volatile u32 *)(a))
#define I_MASK        HW32(0x1F801074u)
#define T_COUNT(n)    HW32(0x1F801100u + 16u * (n))
#define T_MODE(n)     HW32(0x1F801104u + 16u * (n))
#define T_TARGET(n)   HW32(0x1F801108u + 16u * (n))

/* Root-counter modes: reset on target, interrupt on target, repeat. */
#define T_MODE_REPEATING_TARGET 0x0058u
#define T_MODE_CLOCK_DIV8       0x0200u

/* calls.S */
u32 irqc_b0(u32 fn, u32 a, u32 b, u32 c, u32 d);
u32 irqc_syscall(u32 code);

static volatile u32 vblanks, counter0, counter2, counting;

static void on_vblank(void)
{
    vblanks++;
    if (vblanks == IRQC_FIRST)
        counting = 1;
    else if (vblanks == IRQC_FIRST + IRQC_FRAMES)
        counting = 0;
}

static void on_counter0(void)
{
    if (counting)
        counter0++;
}

static void on_counter2(void)
{
    if (counting)
        counter2++;
}

static u32 open_call_event(u32 cls, void (*handler)(void))
{
    u32 ev = irqc_b0(0x08, cls, 0x0002u, 0x1000u, (u32)handler);   /* OpenEvent */
    irqc_b0(0x0C, ev, 0, 0, 0);                                     /* EnableEvent */
    return ev;
}

int main(void)
{
    u32 ok = 1, ev;
    IRQC_RESULTS[0] = IRQC_ENTERED;
    irqc_syscall(1);                                   /* enter critical section */
    ev = open_call_event(0xF2000003u, on_vblank);
    ok &= (ev & 0xFFFF0000u) == 0xF1000000u;
    ev = open_call_event(0xF2000000u, on_counter0);
    ok &= (ev & 0xFFFF0000u) == 0xF1000000u;
    ev = open_call_event(0xF2000002u, on_counter2);
    ok &= (ev & 0xFFFF0000u) == 0xF1000000u;
    T_TARGET(0) = 56448u;
    T_MODE(0) = T_MODE_REPEATING_TARGET;
    T_TARGET(2) = 35280u;
    T_MODE(2) = T_MODE_REPEATING_TARGET | T_MODE_CLOCK_DIV8;
    I_MASK = (1u << 0) | (1u << 4) | (1u << 6);
    irqc_syscall(2);                                   /* leave it: interrupts on */
    while (vblanks < IRQC_FIRST + IRQC_FRAMES)
        ;
    irqc_syscall(1);
    IRQC_RESULTS[1] = vblanks;
    IRQC_RESULTS[2] = counter0;
    IRQC_RESULTS[3] = counter2;
    IRQC_RESULTS[4] = ok;
    IRQC_RESULTS[5] = IRQC_DONE;
    return 6;
}
