/*
 * Kernel entry points written in assembly: the kernel header, the exception
 * handler, the vector stub templates, the A0/B0/C0 call dispatchers,
 * ChangeThread, the event handler call and the non-local jump routines.
 *
 * The kernel runs from RAM at its KUSEG addresses (0x500 onward), so every
 * address below is a low RAM address. Rules kept by hand here: no ADD/ADDI
 * (only addu/addiu), no BREAK, every load's delay slot holds an instruction
 * that does not read the loaded register, and no jump's delay slot writes the
 * jump register.
 *
 * Labels named openbios_patch_begin_* / openbios_patch_end_*,
 * openbios_exc_return_* and openbios_thread_switch_* are read by the
 * manifest generator (make_manifest.py); see README.md.
 */
#include "bios_kernel.h"
#include "bios_jmpbuf_asm.h"
#include "bios_calls.h"

    .set noreorder
    .set noat

/* ---- kernel header: 64 bytes of data at 0x500, code begins at 0x540 ---- */
    .section .kernel_header, "a", @progbits
    .globl kernel_header
kernel_header:
    .ascii  "OpenBIOS kernel\0"          /* 16 bytes: identification */
    .word   1                            /* header format */
    .word   kernel_init                  /* entry the reset code calls */
    .word   kernel_vector_templates      /* four 16-byte stub templates */
    .word   kernel_exc_stack_top         /* exception stack top */
    .space  0x40 - 32                    /* pad to 0x40 bytes */
    .globl  kernel_header_end
kernel_header_end:

    .text

/*
 * Exception handler, entered from the vector at 0x80 with k0 = its address.
 * Saves the interrupted context into the current TCB, runs the C service on
 * the kernel's exception stack, then resumes the (possibly different) current
 * thread from its TCB with jr k0 + rfe.
 */
    .globl kernel_exception_entry
    .type kernel_exception_entry, @function
kernel_exception_entry:
    lw      $k0, KVAR_PCB_PTR($zero)
    nop
    lw      $k0, 0($k0)
    nop
    sw      $1,  TCB_REG(1)($k0)
    sw      $2,  TCB_REG(2)($k0)
    sw      $3,  TCB_REG(3)($k0)
    sw      $4,  TCB_REG(4)($k0)
    sw      $5,  TCB_REG(5)($k0)
    sw      $6,  TCB_REG(6)($k0)
    sw      $7,  TCB_REG(7)($k0)
    sw      $8,  TCB_REG(8)($k0)
    sw      $9,  TCB_REG(9)($k0)
    sw      $10, TCB_REG(10)($k0)
    sw      $11, TCB_REG(11)($k0)
    sw      $12, TCB_REG(12)($k0)
    sw      $13, TCB_REG(13)($k0)
    sw      $14, TCB_REG(14)($k0)
    sw      $15, TCB_REG(15)($k0)
    sw      $16, TCB_REG(16)($k0)
    sw      $17, TCB_REG(17)($k0)
    sw      $18, TCB_REG(18)($k0)
    sw      $19, TCB_REG(19)($k0)
    sw      $20, TCB_REG(20)($k0)
    sw      $21, TCB_REG(21)($k0)
    sw      $22, TCB_REG(22)($k0)
    sw      $23, TCB_REG(23)($k0)
    sw      $24, TCB_REG(24)($k0)
    sw      $25, TCB_REG(25)($k0)
    sw      $27, TCB_REG(27)($k0)
    sw      $28, TCB_REG(28)($k0)
    sw      $29, TCB_REG(29)($k0)
    sw      $30, TCB_REG(30)($k0)
    sw      $31, TCB_REG(31)($k0)
    mfhi    $k1
    sw      $k1, TCB_HI($k0)
    mflo    $k1
    sw      $k1, TCB_LO($k0)
    mfc0    $k1, $12
    nop
    sw      $k1, TCB_SR($k0)
    mfc0    $k1, $13
    nop
    sw      $k1, TCB_CAUSE($k0)
    mfc0    $k1, $14
    nop
    sw      $k1, TCB_PC($k0)
    /* Patch slot: four words a program may replace with a hook of its own
       (for example a jump to its handler and back); the default is nops. */
    .globl openbios_patch_begin_exception
openbios_patch_begin_exception:
    nop
    nop
    nop
    nop
    .globl openbios_patch_end_exception
openbios_patch_end_exception:
    lui     $sp, %hi(kernel_exc_stack_top)
    addiu   $sp, $sp, %lo(kernel_exc_stack_top)
    jal     kernel_exception
    nop
    /* fall into the resume path */

/*
 * Resumes the current thread from its TCB (also B0:17 ReturnFromException).
 */
    .globl kernel_return_from_exception
kernel_return_from_exception:
    lw      $k0, KVAR_PCB_PTR($zero)
    nop
    lw      $k0, 0($k0)
    nop
    lw      $k1, TCB_HI($k0)
    nop
    mthi    $k1
    lw      $k1, TCB_LO($k0)
    nop
    mtlo    $k1
    lw      $k1, TCB_SR($k0)
    nop
    mtc0    $k1, $12
    lw      $1,  TCB_REG(1)($k0)
    lw      $2,  TCB_REG(2)($k0)
    lw      $3,  TCB_REG(3)($k0)
    lw      $4,  TCB_REG(4)($k0)
    lw      $5,  TCB_REG(5)($k0)
    lw      $6,  TCB_REG(6)($k0)
    lw      $7,  TCB_REG(7)($k0)
    lw      $8,  TCB_REG(8)($k0)
    lw      $9,  TCB_REG(9)($k0)
    lw      $10, TCB_REG(10)($k0)
    lw      $11, TCB_REG(11)($k0)
    lw      $12, TCB_REG(12)($k0)
    lw      $13, TCB_REG(13)($k0)
    lw      $14, TCB_REG(14)($k0)
    lw      $15, TCB_REG(15)($k0)
    lw      $16, TCB_REG(16)($k0)
    lw      $17, TCB_REG(17)($k0)
    lw      $18, TCB_REG(18)($k0)
    lw      $19, TCB_REG(19)($k0)
    lw      $20, TCB_REG(20)($k0)
    lw      $21, TCB_REG(21)($k0)
    lw      $22, TCB_REG(22)($k0)
    lw      $23, TCB_REG(23)($k0)
    lw      $24, TCB_REG(24)($k0)
    lw      $25, TCB_REG(25)($k0)
    lw      $27, TCB_REG(27)($k0)
    lw      $28, TCB_REG(28)($k0)
    lw      $29, TCB_REG(29)($k0)
    lw      $30, TCB_REG(30)($k0)
    lw      $31, TCB_REG(31)($k0)
    lw      $k0, TCB_PC($k0)
    nop
    jr      $k0
    .globl openbios_exc_return_kernel
openbios_exc_return_kernel:
    rfe
    .size kernel_exception_entry, . - kernel_exception_entry

/*
 * Call vector dispatchers, entered from the stubs at 0xA0/0xB0/0xC0 with the
 * function number in t1 and the caller's return address in ra. Each jumps
 * to the table entry without touching ra, so the function returns straight
 * to the caller; numbers beyond the table return 0.
 */
    .globl kernel_a0_dispatch
    .type kernel_a0_dispatch, @function
kernel_a0_dispatch:
    sltiu   $t2, $t1, A0_COUNT
    beqz    $t2, kernel_a0_unknown
    sll     $t2, $t1, 2
    lui     $t0, %hi(kernel_a0_table)
    addu    $t0, $t0, $t2
    lw      $t0, %lo(kernel_a0_table)($t0)
    nop
    jr      $t0
    nop
    .size kernel_a0_dispatch, . - kernel_a0_dispatch

    .globl kernel_b0_dispatch
    .type kernel_b0_dispatch, @function
kernel_b0_dispatch:
    /* The range check comes first so that the function's entry lies outside
       the patch slot and keeps a dispatch row of its own. */
    sltiu   $t2, $t1, B0_COUNT
    /* Patch slot: four words a program may replace to watch B0 calls. */
    .globl openbios_patch_begin_b0
openbios_patch_begin_b0:
    nop
    nop
    nop
    nop
    .globl openbios_patch_end_b0
openbios_patch_end_b0:
    beqz    $t2, kernel_b0_unknown
    sll     $t2, $t1, 2
    lui     $t0, %hi(kernel_b0_table)
    addu    $t0, $t0, $t2
    lw      $t0, %lo(kernel_b0_table)($t0)
    nop
    jr      $t0
    nop
    .size kernel_b0_dispatch, . - kernel_b0_dispatch

    .globl kernel_c0_dispatch
    .type kernel_c0_dispatch, @function
kernel_c0_dispatch:
    sltiu   $t2, $t1, C0_COUNT
    beqz    $t2, kernel_c0_unknown
    sll     $t2, $t1, 2
    lui     $t0, %hi(kernel_c0_table)
    addu    $t0, $t0, $t2
    lw      $t0, %lo(kernel_c0_table)($t0)
    nop
    jr      $t0
    nop
    .size kernel_c0_dispatch, . - kernel_c0_dispatch

/* Entry of every table slot without a function: counts the call in
   kernel_unknown_calls[table], keeps its number in kernel_unknown_last[table]
   and goes on to rom_unknown_call(table, number), which names it on the tty
   the first time and returns 0 to the caller. kernel_call_unknown counts
   nothing. */
    .macro UNKNOWN_CALL name, index
    .globl \name
    .type \name, @function
\name:
    lui     $t3, %hi(kernel_unknown_calls + 4 * \index)
    lw      $t4, %lo(kernel_unknown_calls + 4 * \index)($t3)
    lui     $t5, %hi(kernel_unknown_last + 4 * \index)
    addiu   $t4, $t4, 1
    sw      $t4, %lo(kernel_unknown_calls + 4 * \index)($t3)
    sw      $t1, %lo(kernel_unknown_last + 4 * \index)($t5)
    addiu   $a0, $zero, \index
    move    $a1, $t1
    lui     $t0, %hi(rom_unknown_call)
    addiu   $t0, $t0, %lo(rom_unknown_call)
    jr      $t0
    nop
    .size \name, . - \name
    .endm
    UNKNOWN_CALL kernel_a0_unknown, 0
    UNKNOWN_CALL kernel_b0_unknown, 1
    UNKNOWN_CALL kernel_c0_unknown, 2

    .globl kernel_call_unknown
    .type kernel_call_unknown, @function
kernel_call_unknown:
    jr      $ra
    move    $v0, $zero
    .size kernel_call_unknown, . - kernel_call_unknown

/*
 * B0:10 ChangeThread(handle): switches to the thread through SYSCALL with
 * a0 = 3 and a1 = the TCB address. The running thread is saved with v0 = 1
 * and resumes at ra, as if ChangeThread had returned 1. An invalid handle
 * returns 0 at once.
 */
    .globl kernel_change_thread
    .type kernel_change_thread, @function
kernel_change_thread:
    lui     $t2, 0xFF00
    xor     $t3, $a0, $t2            /* t3 = index when the handle is valid */
    lw      $t4, KVAR_TCB_SIZE($zero)
    lw      $t5, KVAR_TCB_BASE($zero)
    sll     $t6, $t3, 6              /* index * 64 */
    sll     $t7, $t3, 7              /* index * 128 */
    addu    $t6, $t6, $t7            /* index * 192 */
    sltu    $t7, $t6, $t4
    beqz    $t7, 1f
    srl     $t7, $t3, 16             /* the index must fit in 16 bits */
    bnez    $t7, 1f
    addu    $a1, $t5, $t6
    addiu   $v0, $zero, 1
    addiu   $a0, $zero, SYS_CHANGE_THREAD
    syscall 0
    jr      $ra
    nop
1:  jr      $ra
    move    $v0, $zero
    .size kernel_change_thread, . - kernel_change_thread

/*
 * Calls one event handler for DeliverEvent. The handler returns to
 * openbios_deliver_event_return, the anchor at which a host that performs
 * DeliverEvent itself waits for the callback's return.
 */
    .globl kernel_call_event_handler
    .type kernel_call_event_handler, @function
kernel_call_event_handler:
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jalr    $a0
    nop
    .globl openbios_deliver_event_return
openbios_deliver_event_return:
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .size kernel_call_event_handler, . - kernel_call_event_handler

/*
 * A0:13 setjmp(buf): stores ra, sp, fp, s0-s7 and gp; returns 0.
 */
    .globl kernel_setjmp
    .type kernel_setjmp, @function
kernel_setjmp:
    JMPBUF_SAVE $a0
    jr      $ra
    move    $v0, $zero
    .size kernel_setjmp, . - kernel_setjmp

/*
 * A0:14 longjmp(buf, value): reloads ra, sp, fp, s0-s7 and gp from buf and
 * returns value in v0 at the reloaded ra (the non-local jump routine; a
 * thread-switch site when it runs inside an exception).
 */
    .globl kernel_longjmp
    .type kernel_longjmp, @function
kernel_longjmp:
    JMPBUF_RESTORE $a0
    move    $v0, $a1
    .globl openbios_thread_switch_kernel_longjmp
openbios_thread_switch_kernel_longjmp:
    jr      $ra
    nop
    .size kernel_longjmp, . - kernel_longjmp

/*
 * Stub templates copied by kernel_init to the vectors, in this order:
 * 0x80 (exception: k0 = handler), 0xA0, 0xB0, 0xC0 (t0 = dispatcher).
 */
    .section .rodata
    .balign 4
    .globl kernel_vector_templates
kernel_vector_templates:
    lui     $k0, %hi(kernel_exception_entry)
    addiu   $k0, $k0, %lo(kernel_exception_entry)
    jr      $k0
    nop
    lui     $t0, %hi(kernel_a0_dispatch)
    addiu   $t0, $t0, %lo(kernel_a0_dispatch)
    jr      $t0
    nop
    lui     $t0, %hi(kernel_b0_dispatch)
    addiu   $t0, $t0, %lo(kernel_b0_dispatch)
    jr      $t0
    nop
    lui     $t0, %hi(kernel_c0_dispatch)
    addiu   $t0, $t0, %lo(kernel_c0_dispatch)
    jr      $t0
    nop
    .globl kernel_vector_templates_end
kernel_vector_templates_end:
