/*
 * Start-up of the interpreter's guest programs: calls main(0, 0), stores its
 * result in mailbox word 0 and jumps to pc 0, which ends the guest run. The
 * host loader sets sp; the BSS is already zero (RAM is cleared before the
 * program is loaded).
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
    lui     $t0, 0x801F
    sw      $v0, 0($t0)
    jr      $zero
    nop
    .size _start, . - _start
