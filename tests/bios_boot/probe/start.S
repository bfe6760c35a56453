/*
 * Start-up of the boot probe (replaces the kit's crt0): calls main(0, 0),
 * stores its result in result word 11 and jumps to pc 0. A jump to pc 0 at
 * the outermost dispatch level ends the guest run: sched_run returns with
 * its run-ended reason, which is how the boot test stops after the program
 * has finished. The BIOS's development entry has set sp and gp and cleared
 * the BSS.
 */
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    addiu   $sp, $sp, -24
    move    $a0, $zero
    jal     main
    move    $a1, $zero
    lui     $t0, 0x8010
    sw      $v0, 44($t0)
    jr      $zero
    nop
    .size _start, . - _start
