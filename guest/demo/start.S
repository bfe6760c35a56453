/*
 * Start-up of the demo: clears its BSS, calls main and, when main returns,
 * jumps to pc 0, which ends a headless run at the outermost dispatch level.
 */
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    la      $t0, __bss_start
    la      $t1, __bss_end
1:
    sltu    $t2, $t0, $t1
    beqz    $t2, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:
    addiu   $sp, $sp, -24
    move    $a0, $zero
    jal     main
    move    $a1, $zero
    jr      $zero
    nop
    .size _start, . - _start
