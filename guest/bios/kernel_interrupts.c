/*
 * The interrupt chain: C0:02 SysEnqIntRP and C0:03 SysDeqIntRP keep four
 * lists of interrupt records, priority 0 walked first. A record is four
 * words: next record, second function, first function, spare. For every
 * record the exception handler calls the first function; when that returns
 * nonzero, the second function is called with the value.
 *
 * The kernel's own records (enqueued by kernel_init, all at priority 3, in
 * this order):
 *   counters  VBlank and root counters 0-2: delivers 0xF2000003 / 0xF2000000
 *             + n with descriptor 0x0002, acknowledges the line when the counter's
 *             clear flag is set (C0:0A ChangeClearRCnt; default 1 for the
 *             counters, 0 for VBlank, which the pad record acknowledges)
 *   pad/card  at VBlank: runs the VBlank service (the pad reads once
 *             StartPAD ran, then a card request waiting since its call),
 *             acknowledges VBlank unless B0:5B ChangeClearPad(0)
 *   devices   GPU, CD-ROM, DMA, SIO0, SIO1, SPU, lightpen: runs the CD and
 *             SIO services when installed, acknowledges the line (unless
 *             C0:0D SetIrqAutoAck turned it off) and delivers the line's
 *             class with descriptor 0x0002. The CD-ROM line is acknowledged
 *             only when the kernel's CD service took the interrupt: the
 *             kernel's CD-ROM record (kernel_cdrom.c) serves the drive
 *             itself, and a program that took the drive over (A0:72
 *             _96_remove, its own record or exception exit) finds the line
 *             still pending for its handler.
 */
#include "bios_kernel.h"
#include "bios_calls.h"
#include "bios_services.h"

u32 kernel_int_chain[KERNEL_INT_PRIORITIES];
u32 kernel_clear_rcnt[4];
u32 kernel_clear_pad;
u32 kernel_irq_noack;          /* lines C0:0D SetIrqAutoAck left alone */
u32 kernel_vblank_service;     /* pads/cards at VBlank, 0 = none */
u32 kernel_cd_service;         /* CD state machine, 0 = none */
static int_record kernel_counter_record, kernel_pad_record, kernel_device_record;

/* Event class of each device line (descriptor EV_SPEC_INT). */
static const u32 kernel_device_class[IRQ_LINE_COUNT] = {
    0, EV_CLASS_HW(2), EV_CLASS_HW(3), EV_CLASS_HW(4), 0, 0, 0,
    EV_CLASS_HW(8), EV_CLASS_HW(0xB), EV_CLASS_HW(9), EV_CLASS_HW(0xA),
};

static u32 kernel_pending(void)
{
    return HW_REG32(HW_I_STAT) & HW_REG32(HW_I_MASK) & 0x7FF;
}

static void kernel_ack(u32 line)
{
    HW_REG32(HW_I_STAT) = ~(1u << line);
}

/* Counter n (3 = VBlank) on its interrupt line. */
static u32 kernel_counter_line(u32 n)
{
    return n == 3 ? IRQ_VBLANK : IRQ_TMR0 + n;
}

static u32 kernel_counter_check(void)
{
    static const u8 order[4] = {3, 0, 1, 2};
    u32 i;
    for (i = 0; i < 4; i++) {
        u32 n = order[i];
        u32 line = kernel_counter_line(n);
        if (!(kernel_pending() & (1u << line)))
            continue;
        kernel_deliver_event(EV_CLASS_RCNT(n), EV_SPEC_INT);
        if (kernel_clear_rcnt[n])
            kernel_ack(line);
    }
    return 0;
}

static u32 kernel_pad_check(void)
{
    if (!(kernel_pending() & (1u << IRQ_VBLANK)))
        return 0;
    if (kernel_vblank_service)
        ((void (*)(void))kernel_vblank_service)();
    if (kernel_clear_pad)
        kernel_ack(IRQ_VBLANK);
    return 0;
}

static u32 kernel_device_check(void)
{
    u32 line;
    for (line = IRQ_GPU; line < IRQ_LINE_COUNT; line++) {
        u32 cls = kernel_device_class[line];
        if (!cls || !(kernel_pending() & (1u << line)))
            continue;
        if (line == IRQ_CDROM) {
            if (kernel_cd_service) {
                ((void (*)(void))kernel_cd_service)();
                if (!(kernel_irq_noack & (1u << line)))
                    kernel_ack(line);
            }
        } else if (!(kernel_irq_noack & (1u << line))) {
            kernel_ack(line);
        }
        kernel_deliver_event(cls, EV_SPEC_INT);
    }
    return 0;
}

/* Unlinks rec from every list; 1 when it was linked. */
static u32 kernel_int_unlink(int_record *rec)
{
    u32 p, found = 0;
    for (p = 0; p < KERNEL_INT_PRIORITIES; p++) {
        u32 *link = &kernel_int_chain[p];
        while (*link) {
            int_record *r = (int_record *)*link;
            if (r == rec) {
                *link = r->next;
                found = 1;
            } else {
                link = &r->next;
            }
        }
    }
    return found;
}

/* C0:02 SysEnqIntRP(priority, record): links the record first in its list
   (a record already linked moves). Returns 0; a bad priority or a null
   record is refused with 0xFFFFFFFF. */
u32 kernel_sys_enq_int_rp(u32 priority, int_record *rec)
{
    if (priority >= KERNEL_INT_PRIORITIES || !rec)
        return 0xFFFFFFFFu;
    kernel_int_unlink(rec);
    rec->next = kernel_int_chain[priority];
    kernel_int_chain[priority] = (u32)rec;
    return 0;
}

/* C0:03 SysDeqIntRP(priority, record): unlinks it; returns 1 when it was
   linked, else 0. */
u32 kernel_sys_deq_int_rp(u32 priority, int_record *rec)
{
    if (priority >= KERNEL_INT_PRIORITIES || !rec)
        return 0;
    return kernel_int_unlink(rec);
}

/* Walks the chain once; called by the exception handler. For an interrupt
   every record runs; for any other exception only the program's records
   (those outside the BIOS's own RAM below 0x10000), which look at the cause
   themselves. The next record is read before the call, so a function may
   unlink its own record. Returns 1 when a first function answered nonzero. */
u32 kernel_int_chain_run(u32 interrupt)
{
    u32 p, taken = 0;
    for (p = 0; p < KERNEL_INT_PRIORITIES; p++) {
        u32 a = kernel_int_chain[p];
        while (a) {
            int_record *r = (int_record *)a;
            u32 v = 0;
            a = r->next;
            if (!interrupt && ((u32)r & 0x1FFFFFu) < KERNEL_OWN_RAM_END)
                continue;
            if (r->first)
                v = ((u32 (*)(void))r->first)();
            if (v) {
                taken = 1;
                if (r->second)
                    ((void (*)(u32))r->second)(v);
            }
        }
    }
    return taken;
}

/* C0:00 EnqueueTimerAndVblankIrqs(priority): moves the counter record. */
u32 kernel_enqueue_timer_irqs(u32 priority)
{
    return kernel_sys_enq_int_rp(priority, &kernel_counter_record);
}

/* C0:0C InitDefInt(priority): moves the device record. */
u32 kernel_init_def_int(u32 priority)
{
    return kernel_sys_enq_int_rp(priority, &kernel_device_record);
}

/* C0:0A ChangeClearRCnt(counter, flag): returns the previous flag. */
u32 kernel_change_clear_rcnt(u32 n, u32 flag)
{
    u32 old;
    if (n > 3)
        return 0;
    old = kernel_clear_rcnt[n];
    kernel_clear_rcnt[n] = flag ? 1 : 0;
    return old;
}

/* B0:5B ChangeClearPad(flag). */
u32 kernel_change_clear_pad(u32 flag)
{
    kernel_clear_pad = flag ? 1 : 0;
    return 0;
}

/* C0:0D SetIrqAutoAck(line, flag): returns the previous flag. */
u32 kernel_set_irq_auto_ack(u32 line, u32 flag)
{
    u32 bit, old;
    if (line >= IRQ_LINE_COUNT)
        return 0;
    bit = 1u << line;
    old = (kernel_irq_noack & bit) ? 0 : 1;
    if (flag)
        kernel_irq_noack &= ~bit;
    else
        kernel_irq_noack |= bit;
    return old;
}

/* The kernel's records, at priority 3. */
void kernel_interrupts_init(void)
{
    u32 i;
    for (i = 0; i < KERNEL_INT_PRIORITIES; i++)
        kernel_int_chain[i] = 0;
    kernel_clear_rcnt[0] = kernel_clear_rcnt[1] = kernel_clear_rcnt[2] = 1;
    kernel_clear_rcnt[3] = 0;
    kernel_clear_pad = 1;
    kernel_irq_noack = 0;
    kernel_counter_record.first = (u32)kernel_counter_check;
    kernel_pad_record.first = (u32)kernel_pad_check;
    kernel_device_record.first = (u32)kernel_device_check;
    kernel_sys_enq_int_rp(3, &kernel_device_record);
    kernel_sys_enq_int_rp(3, &kernel_pad_record);
    kernel_sys_enq_int_rp(3, &kernel_counter_record);
}
