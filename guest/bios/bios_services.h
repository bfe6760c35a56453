/*
 * The kernel services beyond events and threads: the interrupt chain, the
 * root counters, the heap (kernel code, kernel_*.c) and the tty and system
 * errors (ROM code, rom_*.c). The kernel runs at low RAM addresses and the
 * ROM at 0xBFC00000, too far apart for jal, so functions one side calls on
 * the other are declared long_call.
 */
#ifndef OPENBIOS_SERVICES_H
#define OPENBIOS_SERVICES_H

#include "bios_hw.h"

#define LONG_CALL __attribute__((long_call))

/* Transmit register of the expansion port's serial channel A. */
#define HW_TTY_TX 0x1F802023

#define KERNEL_INT_PRIORITIES 4

/* One interrupt chain record (SysEnqIntRP). */
typedef struct int_record {
    u32 next;          /* next record of the same priority, 0 = last */
    u32 second;        /* called with the first's result when nonzero */
    u32 first;         /* called for every interrupt */
    u32 spare;
} int_record;

/* kernel_interrupts.c */
extern u32 kernel_int_chain[KERNEL_INT_PRIORITIES];
extern u32 kernel_clear_rcnt[4];
extern u32 kernel_clear_pad;
extern u32 kernel_vblank_service;
extern u32 kernel_cd_service;
void kernel_interrupts_init(void);
u32 kernel_int_chain_run(u32 interrupt);
LONG_CALL u32 kernel_sys_enq_int_rp(u32 priority, int_record *rec);
LONG_CALL u32 kernel_sys_deq_int_rp(u32 priority, int_record *rec);

/* kernel_cdrom.c */
#define KERNEL_CD_RESPONSE_MAX 16
extern u32 kernel_cd_last_int;
extern u32 kernel_cd_int_count;
extern u32 kernel_cd_status;
extern u32 kernel_cd_response_len;
extern u8 kernel_cd_response[KERNEL_CD_RESPONSE_MAX];
extern u32 kernel_cd_mode_changed;
LONG_CALL u32 kernel_enqueue_cd_intr(void);
LONG_CALL u32 kernel_dequeue_cd_intr(void);
LONG_CALL u32 kernel_cd_async_busy(void);

/* kernel_events.c (B0:07, for the ROM side) */
LONG_CALL u32 kernel_b0_deliver_event(u32 cls, u32 spec);

/* kernel_init.c */
LONG_CALL void kernel_configure_tables(u32 tcbs, u32 evcbs);

/* kernel_heap.c */
LONG_CALL void *kernel_malloc(u32 n);
LONG_CALL u32 kernel_free(u32 p);

/* kernel_entry.S: unknown call counts per table (a0, b0, c0) and the last
   unknown number of each. */
extern u32 kernel_unknown_calls[3];
extern u32 kernel_unknown_last[3];

/* rom_tty.c */
extern u32 rom_tty_count;
extern u32 rom_system_error_count;
extern u32 rom_system_error_last;
LONG_CALL int rom_putchar(int c);
LONG_CALL int rom_puts(const char *s);
LONG_CALL int rom_printf(const char *fmt, ...);
LONG_CALL void rom_system_error(u32 kind, u32 code);
LONG_CALL void rom_system_error_exception(void);

#endif
