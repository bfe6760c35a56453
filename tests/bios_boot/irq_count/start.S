/*
 * Start-up of the interrupt-count program (replaces the kit's crt0): calls
 * main(0, 0), stores its result in result word 6 and jumps to pc 0, which
 * ends the guest run at the outermost dispatch level. The BIOS's
 * development entry has set sp and gp and cleared the BSS.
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
    sw      $v0, 24($t0)
    jr      $zero
    nop
    .size _start, . - _start
