/*
 * Event control blocks: B0 functions 07-0D and 20. Handles are
 * 0xF1000000 | index; the table lives at the address in the word 0x120 and
 * its size in bytes is in 0x124.
 */
#include "bios_kernel.h"

/* EvCB of a handle, or 0 when the index is outside the table. */
static evcb *kernel_evcb_of(u32 handle)
{
    u32 index = handle & 0xFFFF;
    if (index >= EVCB_COUNT)
        return 0;
    return &kernel_evcbs[index];
}

/* B0:07 DeliverEvent(class, descriptor): calls the handler of every enabled
   EvCB of that class and descriptor in call mode, marks the ones in mark mode. */
void kernel_deliver_event(u32 cls, u32 spec)
{
    u32 i;
    for (i = 0; i < EVCB_COUNT; i++) {
        evcb *e = &kernel_evcbs[i];
        if (e->status != EV_STATUS_ENABLED || e->cls != cls || e->spec != spec)
            continue;
        if (e->mode == EV_MODE_CALL) {
            if (e->handler)
                kernel_call_event_handler(e->handler);
        } else if (e->mode == EV_MODE_MARK) {
            e->status = EV_STATUS_READY;
        }
    }
}

u32 kernel_b0_deliver_event(u32 cls, u32 spec)
{
    kernel_deliver_event(cls, spec);
    return 0;
}

/* B0:08 OpenEvent(class, descriptor, mode, handler): the first free EvCB becomes
   a disabled event; returns its handle or 0xFFFFFFFF when none is free. */
u32 kernel_open_event(u32 cls, u32 spec, u32 mode, u32 handler)
{
    u32 i;
    for (i = 0; i < EVCB_COUNT; i++) {
        evcb *e = &kernel_evcbs[i];
        if (e->status != EV_STATUS_FREE)
            continue;
        e->cls = cls;
        e->spec = spec;
        e->mode = mode;
        e->handler = handler;
        e->status = EV_STATUS_DISABLED;
        return EVENT_HANDLE_BASE | i;
    }
    return 0xFFFFFFFFu;
}

/* B0:09 CloseEvent(handle): frees the EvCB; returns 1 (0 for a bad handle). */
u32 kernel_close_event(u32 handle)
{
    evcb *e = kernel_evcb_of(handle);
    if (!e)
        return 0;
    e->status = EV_STATUS_FREE;
    return 1;
}

/* B0:0A WaitEvent(handle): waits until the event has occurred, re-arms it
   and returns 1; returns 0 at once for a free or disabled event. */
u32 kernel_wait_event(u32 handle)
{
    volatile evcb *e = kernel_evcb_of(handle);
    if (!e)
        return 0;
    for (;;) {
        u32 status = e->status;
        if (status == EV_STATUS_READY) {
            e->status = EV_STATUS_ENABLED;
            return 1;
        }
        if (status != EV_STATUS_ENABLED)
            return 0;
    }
}

/* B0:0B TestEvent(handle): 1 and re-armed when the event has occurred. */
u32 kernel_test_event(u32 handle)
{
    evcb *e = kernel_evcb_of(handle);
    if (!e || e->status != EV_STATUS_READY)
        return 0;
    e->status = EV_STATUS_ENABLED;
    return 1;
}

/* B0:0C EnableEvent / B0:0D DisableEvent: a used EvCB takes the new
   status, a free one stays free; both return 1 (0 for a bad handle). */
static u32 kernel_set_event_status(u32 handle, u32 status)
{
    evcb *e = kernel_evcb_of(handle);
    if (!e)
        return 0;
    if (e->status != EV_STATUS_FREE)
        e->status = status;
    return 1;
}

u32 kernel_enable_event(u32 handle)
{
    return kernel_set_event_status(handle, EV_STATUS_ENABLED);
}

u32 kernel_disable_event(u32 handle)
{
    return kernel_set_event_status(handle, EV_STATUS_DISABLED);
}

/* B0:20 UnDeliverEvent(class, descriptor): occurred mark-mode events of that
   class and descriptor go back to enabled. */
u32 kernel_undeliver_event(u32 cls, u32 spec)
{
    u32 i;
    for (i = 0; i < EVCB_COUNT; i++) {
        evcb *e = &kernel_evcbs[i];
        if (e->status == EV_STATUS_READY && e->cls == cls && e->spec == spec &&
            e->mode == EV_MODE_MARK)
            e->status = EV_STATUS_ENABLED;
    }
    return 0;
}

/* C0:04 get_free_EvCB_slot: index of the first free EvCB, or 0xFFFFFFFF. */
u32 kernel_free_evcb_slot(void)
{
    u32 i;
    for (i = 0; i < EVCB_COUNT; i++)
        if (kernel_evcbs[i].status == EV_STATUS_FREE)
            return i;
    return 0xFFFFFFFFu;
}
