/*
 * The kernel's records and its fixed words in low RAM. The runtime reads
 * several of them directly, so offsets and sizes here are part of the
 * kernel's contract:
 *   0x080  exception vector: lui k0 / addiu k0 / jr k0 / nop
 *   0x0A0, 0x0B0, 0x0C0  call vectors: lui t0 / addiu t0 / jr t0 / nop
 *   0x108  address of the process control block (its first word: current TCB)
 *   0x10C  size of the process control block table in bytes
 *   0x110  TCB table base, 0x114 its size in bytes (192-byte TCBs)
 *   0x120  EvCB table base, 0x124 its size in bytes (28-byte EvCBs)
 *   0x300  the unresolved-exception handler: the word where the console's
 *          A0 table keeps function 0x40 (table at 0x200, four bytes a
 *          function); programs point it at their own handler
 * Usable from C and from assembly (offsets only).
 */
#ifndef OPENBIOS_KERNEL_H
#define OPENBIOS_KERNEL_H

#define KVAR_PCB_PTR        0x108
#define KVAR_PCB_SIZE       0x10C
#define KVAR_TCB_BASE       0x110
#define KVAR_TCB_SIZE       0x114
#define KVAR_EVCB_BASE      0x120
#define KVAR_EVCB_SIZE      0x124
#define KVAR_UNRESOLVED_EXC 0x300

#define KERNEL_VECTOR_EXC   0x080
#define KERNEL_VECTOR_A0    0x0A0
#define KERNEL_VECTOR_B0    0x0B0
#define KERNEL_VECTOR_C0    0x0C0

/* The BIOS's own RAM (vectors, kernel, ROM code's BSS, boot stack) ends
   here; programs load above it. */
#define KERNEL_OWN_RAM_END  0x10000

/* TCB word offsets (bytes). */
#define TCB_STATUS          0x00
#define TCB_REG(r)          (0x08 + 4 * (r))
#define TCB_PC              0x88
#define TCB_HI              0x8C
#define TCB_LO              0x90
#define TCB_SR              0x94
#define TCB_CAUSE           0x98
#define TCB_SIZE            192
#define TCB_STATUS_FREE     0x1000
#define TCB_STATUS_USED     0x4000
#define TCB_DEFAULT         8      /* TCBs without a SYSTEM.CNF TCB line */
#define TCB_MAX             16     /* room in the kernel's BSS */
#define THREAD_HANDLE_BASE  0xFF000000u

/* EvCB fields and values. */
#define EVCB_SIZE           28
#define EVCB_DEFAULT        32     /* EvCBs without a SYSTEM.CNF EVENT line */
#define EVCB_MAX            64
#define EV_STATUS_FREE      0x0000
#define EV_STATUS_DISABLED  0x1000
#define EV_STATUS_ENABLED   0x2000
#define EV_STATUS_READY     0x4000
#define EV_MODE_CALL        0x1000
#define EV_MODE_MARK        0x2000
#define EVENT_HANDLE_BASE   0xF1000000u

/* Event classes and descriptors the interrupt service delivers. */
#define EV_CLASS_HW(n)      (0xF0000000u | (n))   /* hardware line class */
#define EV_CLASS_RCNT(n)    (0xF2000000u | (n))   /* root counter n; 3 = VBlank */
#define EV_SPEC_INT         0x0002
#define EV_SPEC_CD_ACK        0x0010   /* CD-ROM: command acknowledged */
#define EV_SPEC_CD_COMPLETE   0x0020   /* CD-ROM: command complete */
#define EV_SPEC_CD_DATA_READY 0x0040   /* CD-ROM: sector ready */
#define EV_SPEC_CD_DATA_END   0x0080   /* CD-ROM: end of data */
#define EV_SPEC_CD_ERROR      0x8000   /* CD-ROM: error */

/* Non-local jump buffer: ra, sp, fp, s0..s7, gp (12 words). */
#define JMPBUF_RA           0x00
#define JMPBUF_SP           0x04
#define JMPBUF_FP           0x08
#define JMPBUF_S(n)         (0x0C + 4 * (n))
#define JMPBUF_GP           0x2C
#define JMPBUF_WORDS        12

/* Kernel stacks (top addresses, KUSEG; the kernel's BSS lies below). */
#define KERNEL_EXC_STACK_WORDS 256

#ifndef __ASSEMBLER__
#include "bios_hw.h"

/* One thread control block; the runtime copies registers in and out of it. */
typedef struct tcb {
    u32 status;        /* TCB_STATUS_FREE or TCB_STATUS_USED */
    u32 reserved;      /* kernel's own; unused */
    u32 reg[32];       /* r0..r31; r0 is never written */
    u32 pc;            /* resume pc */
    u32 hi;            /* HI */
    u32 lo;            /* LO */
    u32 sr;            /* status register with the KU/IE stack pushed */
    u32 cause;         /* cause register */
    u32 spare[9];      /* pads the record to 192 bytes */
} tcb;

/* One event control block (28 bytes). */
typedef struct evcb {
    u32 cls;           /* event class */
    u32 status;        /* EV_STATUS_* */
    u32 spec;          /* event descriptor */
    u32 mode;          /* EV_MODE_CALL or EV_MODE_MARK */
    u32 handler;       /* function called in EV_MODE_CALL, 0 = none */
    u32 spare[2];      /* unused */
} evcb;

/* The process control block: the word the runtime follows from 0x108. */
typedef struct pcb {
    u32 current_tcb;   /* address of the running thread's TCB */
} pcb;

/* Low-RAM kernel word. */
#define KWORD(a) (*(volatile u32 *)(a))

/* Kernel globals (kernel BSS). */
extern tcb kernel_tcbs[TCB_MAX];
extern evcb kernel_evcbs[EVCB_MAX];
/* TCBs and EvCBs in use (the table sizes at 0x114 and 0x124 follow them). */
extern u32 kernel_tcb_count;
extern u32 kernel_evcb_count;
#define TCB_COUNT  kernel_tcb_count
#define EVCB_COUNT kernel_evcb_count
extern pcb kernel_pcb;
extern u32 kernel_exit_hook;     /* jump buffer of HookEntryInt, 0 = default exit */

/* Assembly helpers (kernel_entry.S). */
void kernel_call_event_handler(u32 handler);
int kernel_setjmp(u32 *buf);
void kernel_longjmp(u32 *buf, int value) __attribute__((noreturn));
void kernel_return_from_exception(void) __attribute__((noreturn));

/* C parts of the kernel. */
void kernel_init(void);
void kernel_exception(void);
/* The handler KVAR_UNRESOLVED_EXC holds after start-up: does nothing, so the
   thread resumes after the faulting instruction. */
void kernel_unresolved_exception(void);
void kernel_deliver_event(u32 cls, u32 spec);
tcb *kernel_current_tcb(void);
#endif

#endif
