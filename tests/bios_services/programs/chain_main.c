/*
 * Interrupt chain and root counters: a VBlank record on the interrupt chain
 * (priority 0) counts frames while the main loop waits on counter 2's
 * event (mark mode; counter 2 on the system clock / 8 with target 35280
 * and its interrupt on). PARAMS[0] is the number of counter events that
 * span exactly five frames (the host computes it from the video timing).
 * Then the record is dequeued (frames stop), and the exception exit is
 * taken over: with ChangeClearPad(0) and ChangeClearRCnt(3, 0) VBlank stays
 * pending for the custom exit, which counts and acknowledges it and ends
 * with ReturnFromException.
 * Results: [0] marker [1] frames over the window [2] SysDeqIntRP result
 * [3] frames counted after the dequeue [4] ChangeClearRCnt(2) previous flag
 * [5] frames seen by the custom exit over the window [6] ChangeClearRCnt(3)
 * previous flag [7] SetRCnt/StartRCnt results [8] the unknown calls'
 * results (0) [9] GetRCnt below the target [10] done marker
 */
#include "kcalls.h"

#define HW32(a)  (*(volatile u32 *)(a))
#define I_STAT   HW32(0x1F801070u)
#define I_MASK   HW32(0x1F801074u)
#define RCNT2    0xF2000002u
#define VBLANK   0xF2000003u

static volatile u32 frames, custom_frames;
static u32 record[4];
static u32 exit_buf[12];
static u32 exit_stack[256];

static u32 vblank_pending(void)
{
    return (I_STAT & I_MASK & 1u) ? 1u : 0u;
}

static void on_vblank(u32 v)
{
    (void)v;
    frames++;
}

/* Entered by the kernel's longjmp after the chain has run. */
static void custom_exit(void) __attribute__((noreturn));
static void custom_exit(void)
{
    if (I_STAT & I_MASK & 1u) {
        custom_frames++;
        I_STAT = ~1u;
    }
    k_return_from_exception();
    for (;;)
        ;
}

static void wait_events(u32 ev, u32 n)
{
    u32 i;
    for (i = 0; i < n; i++)
        k_wait_event(ev);
}

int main(void)
{
    u32 m = PARAMS[0], ev, f0, ok = 1, i;
    RESULTS[0] = 0x43484149u;   /* "CHAI" */
    k_syscall(1);
    record[1] = (u32)on_vblank;
    record[2] = (u32)vblank_pending;
    k_sys_enq_int_rp(0, record);
    ev = k_open_event(RCNT2, 0x0002, 0x2000, 0);
    k_enable_event(ev);
    ok &= k_set_rcnt(RCNT2, 35280, 0x1000 | 0x0001) == 1;
    ok &= k_start_rcnt(RCNT2) == 1;
    ok &= k_start_rcnt(VBLANK) == 1;
    ok &= k_set_rcnt(VBLANK, 100, 0x1000) == 0;   /* VBlank has no counter */
    k_syscall(2);

    k_wait_event(ev);
    f0 = frames;
    wait_events(ev, m);
    RESULTS[1] = frames - f0;
    RESULTS[9] = k_get_rcnt(RCNT2) < 35280;

    RESULTS[2] = k_sys_deq_int_rp(0, record);
    f0 = frames;
    wait_events(ev, m);
    RESULTS[3] = frames - f0;
    RESULTS[4] = k_change_clear_rcnt(2, 1);

    k_syscall(1);
    for (i = 0; i < 12; i++)
        exit_buf[i] = 0;
    exit_buf[0] = (u32)custom_exit;
    exit_buf[1] = (u32)&exit_stack[252];
    exit_buf[2] = exit_buf[1];
    k_change_clear_pad(0);
    RESULTS[6] = k_change_clear_rcnt(3, 0);
    k_set_custom_exit(exit_buf);
    k_syscall(2);
    k_wait_event(ev);
    f0 = custom_frames;
    wait_events(ev, m);
    RESULTS[5] = custom_frames - f0;

    k_syscall(1);
    k_set_default_exit();
    k_change_clear_pad(1);
    k_syscall(2);
    wait_events(ev, 2);
    ok &= k_stop_rcnt(RCNT2) == 1;
    RESULTS[7] = ok;
    RESULTS[8] = k_a0_unknown_b5() | k_b0_unknown_5f() | k_c0_unknown_1f();
    RESULTS[10] = MARK_DONE;
    return 11;
}
