/*
 * Root counters: B0:02 SetRCnt, B0:03 GetRCnt, B0:04 StartRCnt, B0:05
 * StopRCnt, B0:06 ResetRCnt. A counter is named by its event class
 * 0xF2000000 + n (n = 0..2; 3 is VBlank, which only StartRCnt/StopRCnt
 * accept). Their interrupts deliver the class with descriptor 0x0002 (see
 * kernel_interrupts.c).
 *
 * SetRCnt(class, target, mode) mode bits: 0x1000 interrupt at the target,
 * 0x0001 the counter's other clock (dot clock, HBlank, system clock / 8),
 * 0x0010 gate (synchronisation mode 0). The counter always resets at the
 * target and repeats.
 */
#include "bios_kernel.h"

#define RCNT_MODE_INTR   0x1000u
#define RCNT_MODE_SC     0x0001u
#define RCNT_MODE_GATE   0x0010u

#define T_COUNT(n)  HW_REG32(HW_TIMER_BASE + 0x10 * (n))
#define T_MODE(n)   HW_REG32(HW_TIMER_BASE + 0x10 * (n) + 4)
#define T_TARGET(n) HW_REG32(HW_TIMER_BASE + 0x10 * (n) + 8)

/* Counter number of a class, or 4 when it is not a counter class. */
static u32 kernel_rcnt_of(u32 cls)
{
    u32 n = cls - EV_CLASS_RCNT(0);
    return n <= 3 ? n : 4;
}

u32 kernel_set_rcnt(u32 cls, u32 target, u32 mode)
{
    u32 n = kernel_rcnt_of(cls);
    u32 m = 0x0008 | 0x0040;           /* reset at target, repeat */
    if (n > 2)
        return 0;
    T_MODE(n) = 0;
    T_TARGET(n) = target & 0xFFFF;
    if (mode & RCNT_MODE_INTR)
        m |= 0x0010;
    if (mode & RCNT_MODE_SC)
        m |= n == 2 ? 0x0200 : 0x0100;
    if (mode & RCNT_MODE_GATE)
        m |= 0x0001;
    T_MODE(n) = m;
    return 1;
}

u32 kernel_get_rcnt(u32 cls)
{
    u32 n = kernel_rcnt_of(cls);
    if (n > 2)
        return 0;
    return T_COUNT(n) & 0xFFFF;
}

static u32 kernel_rcnt_mask_bit(u32 n)
{
    return n == 3 ? 1u << IRQ_VBLANK : 1u << (IRQ_TMR0 + n);
}

u32 kernel_start_rcnt(u32 cls)
{
    u32 n = kernel_rcnt_of(cls);
    if (n > 3)
        return 0;
    HW_REG32(HW_I_MASK) |= kernel_rcnt_mask_bit(n);
    return 1;
}

u32 kernel_stop_rcnt(u32 cls)
{
    u32 n = kernel_rcnt_of(cls);
    if (n > 3)
        return 0;
    HW_REG32(HW_I_MASK) &= ~kernel_rcnt_mask_bit(n);
    return 1;
}

u32 kernel_reset_rcnt(u32 cls)
{
    u32 n = kernel_rcnt_of(cls);
    if (n > 2)
        return 0;
    T_COUNT(n) = 0;
    return 1;
}
