/*
 * ROM entry points: the reset vector at 0xBFC00000, the identification
 * block at 0xBFC00100, the boot exception handler at 0xBFC00180, the reset
 * code, the ROM's non-local jump routines and the jump into a loaded
 * program. Same hand-written rules as kernel_entry.S (addu/addiu only, no
 * BREAK, load delay slots filled, no jump delay slot writes its register).
 */
#include "bios_hw.h"
#include "bios_kernel.h"
#include "bios_jmpbuf_asm.h"

    .set noreorder
    .set noat

/* ---- 0xBFC00000: reset vector ---- */
    .section .rom_vector, "ax", @progbits
    .globl rom_reset_vector
    .type rom_reset_vector, @function
rom_reset_vector:
    j       rom_reset
    nop
    .size rom_reset_vector, . - rom_reset_vector

/* ---- 0xBFC00100: identification block (data) ---- */
    .section .rom_ident, "a", @progbits
    .globl openbios_data_begin_rom_ident
openbios_data_begin_rom_ident:
    .ascii  "OpenBIOS for tarnwick\0"
    .balign 4
    .ascii  "The project's own open BIOS image\0"
    .balign 4
    .globl openbios_data_end_rom_ident
openbios_data_end_rom_ident:

/* ---- 0xBFC00180: exception handler while SR.BEV is set ---- */
    .section .rom_bev, "ax", @progbits
    .globl rom_bev_exception
    .type rom_bev_exception, @function
rom_bev_exception:
    /* The reset code never enables interrupts while BEV is set, so only a
       SYSCALL (or a fault) can arrive here: resume after the instruction. */
    mfc0    $k0, $14
    nop
    addiu   $k0, $k0, 4
    jr      $k0
    .globl openbios_exc_return_rom_bev
openbios_exc_return_rom_bev:
    rfe
    .size rom_bev_exception, . - rom_bev_exception

    .text
/*
 * Reset code: status register with BEV and nothing else, clear cause, stack
 * in low RAM, clear the ROM's BSS, then rom_main (which does not return).
 */
    .globl rom_reset
    .type rom_reset, @function
rom_reset:
    lui     $t0, %hi(SR_BEV)
    mtc0    $t0, $12
    mtc0    $zero, $13
    lui     $sp, %hi(rom_stack_top)
    addiu   $sp, $sp, %lo(rom_stack_top)
    lui     $t0, %hi(__rom_bss_start)
    addiu   $t0, $t0, %lo(__rom_bss_start)
    lui     $t1, %hi(__rom_bss_end)
    addiu   $t1, $t1, %lo(__rom_bss_end)
1:  sltu    $t2, $t0, $t1
    beqz    $t2, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  jal     rom_main
    nop
    .globl rom_halt
rom_halt:
    b       rom_halt
    nop
    .size rom_reset, . - rom_reset

/* ROM setjmp(buf) / longjmp(buf, value): same buffer layout as the kernel's. */
    .globl rom_setjmp
    .type rom_setjmp, @function
rom_setjmp:
    JMPBUF_SAVE $a0
    jr      $ra
    move    $v0, $zero
    .size rom_setjmp, . - rom_setjmp

    .globl rom_longjmp
    .type rom_longjmp, @function
rom_longjmp:
    JMPBUF_RESTORE $a0
    move    $v0, $a1
    .globl openbios_thread_switch_rom_longjmp
openbios_thread_switch_rom_longjmp:
    jr      $ra
    nop
    .size rom_longjmp, . - rom_longjmp

/*
 * rom_enter_program(pc, sp, gp): starts a loaded program with sp and fp at
 * its stack, gp set, a0 = a1 = 0 and ra = rom_program_return, interrupts
 * enabled.
 */
    .globl rom_enter_program
    .type rom_enter_program, @function
rom_enter_program:
    move    $t0, $a0
    move    $sp, $a1
    move    $fp, $a1
    move    $gp, $a2
    move    $a0, $zero
    move    $a1, $zero
    lui     $ra, %hi(rom_program_return)
    addiu   $ra, $ra, %lo(rom_program_return)
    addiu   $t1, $zero, (SR_IM2 | SR_IEC)
    mtc0    $t1, $12
    jr      $t0
    nop
    .size rom_enter_program, . - rom_enter_program

/*
 * rom_program_return: where a started program returns to when it ends.
 * Keeps v0 in rom_program_result, sets rom_boot_stage to
 * BOOT_STAGE_RETURNED and jumps to pc 0, which ends the guest run (a pc of
 * 0 at the outermost dispatch level ends the host's dispatcher loop).
 */
    .globl rom_program_return
    .type rom_program_return, @function
rom_program_return:
    lui     $t0, %hi(rom_program_result)
    sw      $v0, %lo(rom_program_result)($t0)
    addiu   $t1, $zero, 8            /* BOOT_STAGE_RETURNED (bios_boot.h) */
    lui     $t0, %hi(rom_boot_stage)
    sw      $t1, %lo(rom_boot_stage)($t0)
    jr      $zero
    nop
    .size rom_program_return, . - rom_program_return

/*
 * rom_end_run: ends the guest run when the disc cannot be booted and the
 * host asked for it (the boot report port, bios_hw.h): jumps to pc 0 as
 * rom_program_return does, rom_boot_stage already BOOT_STAGE_FAILED.
 */
    .globl rom_end_run
    .type rom_end_run, @function
rom_end_run:
    jr      $zero
    nop
    .size rom_end_run, . - rom_end_run

/* rom_call(fn): calls a function at a RAM address (kernel_init, the shell). */
    .globl rom_call
    .type rom_call, @function
rom_call:
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jalr    $a0
    nop
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .size rom_call, . - rom_call
